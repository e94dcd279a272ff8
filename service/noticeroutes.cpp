/*
 * Stores notices, sends them over the notice channel and lets users read them back. push writes
 * the row before it sends the frame, so a user who is not connected can still find the notice
 * through the routes. A notice for everyone is a single row marked is_send_all, not one row per
 * user, and both routes pick it up through the shared MINE condition.
 */
#include "service/noticeroutes.h"

#include "service/channelserver.h"
#include "service/servicecontext.h"
#include "service/servicedatabase.h"
#include "service/servicereply.h"
#include "service/servicerequest.h"
#include "service/servicerouter.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QSqlQuery>

#include <limits>

namespace {

const QString PATH = QStringLiteral("push/notice/");

// The parentheses matter because AND binds tighter than OR: without them the time test in the
// count would apply to notices for everyone only, and all of the user's own would count. Its
// placeholder comes first in both queries, so userId must be the first bound value.
const char *const MINE = "(user_id = ? OR is_send_all = 1)";

} // namespace

// A userId of 0 or less means everyone: -5 is stored as user_id 0 with is_send_all 1. Returns the
// new row's id, or 0 when the insert failed, in which case nothing is sent.
qint64 NoticeRoutes::push(ServiceContext &c, qint64 userId, const QString &msg)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QSqlQuery query(c.db.db());
    if (!c.db.exec(query,
                   QStringLiteral("INSERT INTO notices(user_id, msg, is_send_all, created_at)"
                                  " VALUES(?, ?, ?, ?)"),
                   {qMax<qint64>(0, userId), msg, userId <= 0 ? 1 : 0, now}))
        return 0;
    // Carries the same now as the row's created_at, so the pushed time and the listed time agree.
    const QJsonObject frame{{QStringLiteral("type"), SYSTEM},
                            {QStringLiteral("fromUserId"), 0},
                            {QStringLiteral("toUserId"), qMax<qint64>(0, userId)},
                            {QStringLiteral("msg"), msg},
                            {QStringLiteral("time"), now},
                            {QStringLiteral("equipment"), QString()}};
    if (userId > 0)
        c.notice.send(userId, frame);
    else
        c.notice.sendAll(frame);
    return query.lastInsertId().toLongLong();
}

void NoticeRoutes::addTo(ServiceRouter &router, ServiceContext &c)
{
    using Access = ServiceRouter::Access;
    router.add("GET", PATH + QStringLiteral("getUserNoticeCount"), Access::Login,
               [&c](const ServiceRequest &request, qint64 userId) {
                   qint64 lastTime = 0; // seconds
                   // The upper bound keeps lastTime * 1000 below within the range of qint64.
                   if (!request.intParam(QStringLiteral("lastTime"), &lastTime) || lastTime < 0 ||
                       lastTime > std::numeric_limits<qint64>::max() / 1000)
                       return ServiceReply::badRequest();
                   // Rows hold milliseconds while the client sends seconds. For lastTime
                   // 1700000000 the bound is 1700000000000, so a notice stored at 1700000000500,
                   // in that same second, still counts as new.
                   const QVariant count = c.db.scalar(
                       QStringLiteral("SELECT COUNT(*) FROM notices WHERE %1 AND created_at > ?")
                           .arg(QLatin1String(MINE)),
                       {userId, lastTime * 1000});
                   if (!count.isValid())
                       return ServiceReply::refusal(500, QStringLiteral("服务器内部错误"));
                   return ServiceReply::success(count.toInt());
               });
    router.add("GET", PATH + QStringLiteral("getUserNotice"), Access::Login,
               [&c](const ServiceRequest &request, qint64 userId) {
                   qint64 offset = 0, count = 0;
                   if (!request.intParam(QStringLiteral("offset"), &offset) ||
                       !request.intParam(QStringLiteral("count"), &count) || offset < 0 ||
                       count <= 0)
                       return ServiceReply::badRequest();
                   QSqlQuery query(c.db.db());
                   // The id settles the order of notices created in the same millisecond. At most
                   // 100 rows are returned, so a client moves offset on by the rows it received,
                   // not by the count it asked for.
                   if (!c.db.exec(query,
                                  QStringLiteral("SELECT id, user_id, msg, is_send_all, created_at"
                                                 " FROM notices WHERE %1 ORDER BY created_at DESC,"
                                                 " id DESC LIMIT ? OFFSET ?")
                                      .arg(QLatin1String(MINE)),
                                  {userId, qMin<qint64>(count, 100), offset}))
                       return ServiceReply::refusal(500, QStringLiteral("服务器内部错误"));
                   QJsonArray notices;
                   while (query.next()) {
                       notices.append(
                           QJsonObject{{QStringLiteral("id"), query.value(0).toLongLong()},
                                       {QStringLiteral("userId"), query.value(1).toLongLong()},
                                       {QStringLiteral("msg"), query.value(2).toString()},
                                       {QStringLiteral("isSendAll"), query.value(3).toInt() != 0},
                                       {QStringLiteral("createdAt"), query.value(4).toLongLong()}});
                   }
                   return ServiceReply::success(notices);
               });
}
