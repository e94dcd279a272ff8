/*
 * Answers the follow and fan requests from one follows table, in which a row means that user_id
 * follows follow_user_id. addTo registers the handlers, and the router hands them the session's
 * user id as the acting side, so a request names only the other user; the count route alone takes
 * its subject from the request. Fans and follows are the same rows read from opposite ends, and
 * whether a follow is mutual is worked out at query time, not stored.
 */
#include "service/friendroutes.h"

#include "service/channelserver.h"
#include "service/servicecontext.h"
#include "service/servicedatabase.h"
#include "service/servicereply.h"
#include "service/servicerequest.h"
#include "service/servicerouter.h"
#include "service/userstore.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QSqlQuery>

namespace {

const QString PATH = QStringLiteral("user/friend/");

ServiceReply failed()
{
    return ServiceReply::refusal(500, QStringLiteral("服务器内部错误"));
}

// Zero and negative ids are turned down here, so the callers need no range check of their own.
// They use *followed only after a true result.
bool readFollowed(const ServiceRequest &request, qint64 *followed)
{
    return request.intParam(QStringLiteral("followUserId"), followed) && *followed > 0;
}

ServiceReply follow(ServiceContext &c, const ServiceRequest &request, qint64 userId)
{
    qint64 followed = 0;
    if (!readFollowed(request, &followed))
        return ServiceReply::badRequest();
    if (followed == userId)
        return ServiceReply::refusal(ServiceReply::CodeBadRequest, QStringLiteral("不能关注自己"));
    if (!c.users.exists(followed))
        return ServiceReply::refusal(ServiceReply::CodeNotFound, QStringLiteral("用户不存在"));
    // A repeated follow that meets an existing row is ignored and reported as success. The first
    // created_at stays, so the pair keeps its place in the lists.
    return c.db.exec(QStringLiteral("INSERT OR IGNORE INTO follows(user_id, follow_user_id,"
                                    " created_at) VALUES(?, ?, ?)"),
                     {userId, followed, QDateTime::currentMSecsSinceEpoch()})
               ? ServiceReply::success()
               : failed();
}

// One page of fans (who follow the user) or follows (whom the user follows);
// "isEachOther" is a number, 1 when the follow goes both ways.
ServiceReply page(ServiceContext &c, const ServiceRequest &request, qint64 userId, bool fans)
{
    qint64 offset = 0, count = 0;
    // Both parameters are required, and offset counts rows, not pages. A count of 0 is refused,
    // not answered with an empty list.
    if (!request.intParam(QStringLiteral("offset"), &offset) ||
        !request.intParam(QStringLiteral("count"), &count) || offset < 0 || count <= 0)
        return ServiceReply::badRequest();
    // Each query takes the follows rows with :me at one end and joins the user at the other;
    // EXISTS then looks for the reverse row. If user 7 asks for fans and 9 follows 7, the row is
    // (9, 7) and EXISTS looks for (7, 9). The second sort key fixes the order of rows with equal
    // created_at, which paging by offset relies on.
    const QString sql =
        fans ? QStringLiteral("SELECT u.id, u.name, u.user_img_url, u.vip_over_date,"
                              " EXISTS(SELECT 1 FROM follows b WHERE b.user_id = :me AND"
                              " b.follow_user_id = f.user_id) FROM follows f JOIN users u"
                              " ON u.id = f.user_id WHERE f.follow_user_id = :me"
                              " ORDER BY f.created_at DESC, f.user_id LIMIT :count OFFSET :offset")
             : QStringLiteral("SELECT u.id, u.name, u.user_img_url, u.vip_over_date,"
                              " EXISTS(SELECT 1 FROM follows b WHERE b.user_id = f.follow_user_id"
                              " AND b.follow_user_id = :me) FROM follows f JOIN users u"
                              " ON u.id = f.follow_user_id WHERE f.user_id = :me"
                              " ORDER BY f.created_at DESC, f.follow_user_id"
                              " LIMIT :count OFFSET :offset");
    QSqlQuery query(c.db.db());
    if (!query.prepare(sql))
        return failed();
    query.bindValue(QStringLiteral(":me"), userId);
    // At most 100 rows go out whatever was asked: count 500 at offset 0 returns up to 100, so the
    // next page starts at offset 100, not 500.
    query.bindValue(QStringLiteral(":count"), qMin<qint64>(count, 100));
    query.bindValue(QStringLiteral(":offset"), offset);
    if (!query.exec())
        return failed();
    QJsonArray list;
    while (query.next()) {
        const qint64 id = query.value(0).toLongLong();
        // isOnline is asked of the notice channel at this moment; the other fields come from the
        // query.
        list.append(
            QJsonObject{{QStringLiteral("id"), id},
                        {QStringLiteral("name"), query.value(1).toString()},
                        {QStringLiteral("userImgUrl"), query.value(2).toString()},
                        {QStringLiteral("vipOverDate"), query.value(3).toLongLong()},
                        {QStringLiteral("isEachOther"), query.value(4).toInt() != 0 ? 1 : 0},
                        {QStringLiteral("isOnline"), c.notice.isConnected(id)}});
    }
    return ServiceReply::success(list);
}

} // namespace

// The handlers keep a reference to c, so the context must live as long as the router may call
// them.
void FriendRoutes::addTo(ServiceRouter &router, ServiceContext &c)
{
    using Access = ServiceRouter::Access;
    router.add("POST", PATH + QStringLiteral("addUserFriend"), Access::Login,
               [&c](const ServiceRequest &r, qint64 userId) { return follow(c, r, userId); });
    router.add("POST", PATH + QStringLiteral("deleteUserFriend"), Access::Login,
               [&c](const ServiceRequest &request, qint64 userId) {
                   qint64 followed = 0;
                   if (!readFollowed(request, &followed))
                       return ServiceReply::badRequest();
                   // Removing a follow that does not exist deletes no row and still succeeds, so a
                   // client may repeat the request.
                   return c.db.exec(QStringLiteral("DELETE FROM follows WHERE user_id = ? AND"
                                                   " follow_user_id = ?"),
                                    {userId, followed})
                              ? ServiceReply::success()
                              : failed();
               });
    router.add("POST", PATH + QStringLiteral("isFriend"), Access::Login,
               [&c](const ServiceRequest &request, qint64 userId) {
                   qint64 followed = 0;
                   if (!readFollowed(request, &followed))
                       return ServiceReply::badRequest();
                   // Looks in one direction only: whether the session's user follows the other,
                   // not whether the other follows back.
                   return ServiceReply::success(
                       c.db.scalar(QStringLiteral("SELECT 1 FROM follows WHERE user_id = ? AND"
                                                  " follow_user_id = ?"),
                                   {userId, followed})
                           .isValid());
               });
    router.add("POST", PATH + QStringLiteral("userFans"), Access::Login,
               [&c](const ServiceRequest &r, qint64 userId) { return page(c, r, userId, true); });
    router.add("POST", PATH + QStringLiteral("userFollows"), Access::Login,
               [&c](const ServiceRequest &r, qint64 userId) { return page(c, r, userId, false); });
    // Login is required, but the session's id is not used. A user without follows rows, even an
    // unknown id, gets two zeros, not a refusal.
    router.add("GET", PATH + QStringLiteral("userFansAndFollowsCount"), Access::Login,
               [&c](const ServiceRequest &request, qint64) {
                   qint64 userId = 0;
                   if (!request.intParam(QStringLiteral("userId"), &userId) || userId <= 0)
                       return ServiceReply::badRequest();
                   const QVariant fans = c.db.scalar(
                       QStringLiteral("SELECT COUNT(*) FROM follows WHERE follow_user_id = ?"),
                       {userId});
                   const QVariant follows = c.db.scalar(
                       QStringLiteral("SELECT COUNT(*) FROM follows WHERE user_id = ?"), {userId});
                   // COUNT(*) yields a row even when nothing matches, so an invalid value means a
                   // failed query and not zero.
                   if (!fans.isValid() || !follows.isValid())
                       return failed();
                   return ServiceReply::success(
                       QJsonObject{{QStringLiteral("fansCount"), fans.toLongLong()},
                                   {QStringLiteral("followsCount"), follows.toLongLong()}});
               });
}
