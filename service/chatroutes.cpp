/*
 * Stores each private message in the chats table and then tries to push it over the notice
 * channel. The delivered mark links the two routes: sendChat() sets it when a connection took the
 * frame, and getUserChats() returns the receiver's unmarked rows and marks them. Checks come
 * before the insert, so a refused message leaves no row.
 */
#include "service/chatroutes.h"

#include "service/channelserver.h"
#include "service/servicecontext.h"
#include "service/servicecrypto.h"
#include "service/servicedatabase.h"
#include "service/servicereply.h"
#include "service/servicerequest.h"
#include "service/servicerouter.h"
#include "service/userstore.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>

namespace {

const QString PATH = QStringLiteral("push/chat/");

// Content types a client may send: 0 text, 3 an invitation to a room (its JSON).
const int TEXT = 0;
// An invitation must parse as a JSON object; its fields are not checked here.
const int INVITATION = 3;

ServiceReply failed()
{
    return ServiceReply::refusal(500, QStringLiteral("服务器内部错误"));
}

// The sender is the userId handed in by the router, not a request parameter, so a client cannot
// name another sender.
ServiceReply sendChat(ServiceContext &c, const ServiceRequest &request, qint64 userId)
{
    qint64 type = -1, to = 0;
    const QString content = request.param(QStringLiteral("content"));
    if (!request.intParam(QStringLiteral("type"), &type) ||
        !request.intParam(QStringLiteral("toUserId"), &to) || (type != TEXT && type != INVITATION))
        return ServiceReply::badRequest();
    if (content.trimmed().isEmpty())
        return ServiceReply::refusal(ServiceReply::CodeBadRequest, QStringLiteral("请输入内容"));
    // Counts UTF-16 units of the untrimmed content, so surrounding spaces count and a character
    // outside the basic plane counts as two.
    if (content.size() > ChatRoutes::MAX_CONTENT)
        return ServiceReply::refusal(ServiceReply::CodeBadRequest,
                                     QStringLiteral("不能超过1000个字符"));
    if (type == INVITATION && !QJsonDocument::fromJson(content.toUtf8()).isObject())
        return ServiceReply::badRequest();
    if (to == userId)
        return ServiceReply::refusal(ServiceReply::CodeBadRequest,
                                     QStringLiteral("不能给自己发送消息"));
    if (to <= 0 || !c.users.exists(to))
        return ServiceReply::refusal(ServiceReply::CodeNotFound, QStringLiteral("用户不存在"));

    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QSqlQuery insert(c.db.db());
    if (!c.db.exec(insert,
                   QStringLiteral("INSERT INTO chats(from_id, to_id, type, content, created_at)"
                                  " VALUES(?, ?, ?, ?, ?)"),
                   {userId, to, type, content, now}))
        return failed();
    // The row's id is needed below to mark exactly this message as delivered.
    const qint64 chatId = insert.lastInsertId().toLongLong();
    const QString equipment = QString::fromUtf8(request.header("equipment"));
    QJsonObject frame{
        {QStringLiteral("type"), int(type)}, {QStringLiteral("fromUserId"), userId},
        {QStringLiteral("toUserId"), to},    {QStringLiteral("msg"), content},
        {QStringLiteral("time"), now},       {QStringLiteral("equipment"), equipment}};
    // The row is written before the push, so a message that reaches no connection can still be
    // fetched later.
    if (c.notice.send(to, frame) > 0)
        c.db.exec(QStringLiteral("UPDATE chats SET delivered = 1 WHERE id = ?"), {chatId});
    // The sender's other sessions show the line as their own.
    frame.insert(QStringLiteral("type"), ChatRoutes::SELF_ECHO + int(type));
    // Skips connections opened with the token of this request, as that session already knows what
    // it sent. A text arrives at the others as type 110, an invitation as 113.
    c.notice.send(userId, frame, ServiceCrypto::sha256Hex(request.token().toUtf8()));
    return ServiceReply::success();
}

// The chats that waited for the user, oldest first; handed out once.
ServiceReply getUserChats(ServiceContext &c, qint64 userId)
{
    // Reading and marking form one transaction: if marking or committing fails, it is rolled back
    // and no chats are returned, so they stay waiting.
    if (!c.db.transaction())
        return failed();
    QSqlQuery query(c.db.db());
    if (!c.db.exec(query,
                   QStringLiteral("SELECT id, from_id, type, content, created_at FROM chats"
                                  " WHERE to_id = ? AND delivered = 0 ORDER BY id LIMIT 500"),
                   {userId})) {
        c.db.rollback();
        return failed();
    }
    QJsonArray chats;
    qint64 last = 0;
    while (query.next()) {
        // Rows come in id order, so this ends as the highest id read. With 700 waiting, the first
        // call returns and marks 500; the next gets the remaining 200.
        last = query.value(0).toLongLong();
        // "thisUserId" carries the sender, "toUserId" the user who is asking.
        chats.append(QJsonObject{{QStringLiteral("id"), last},
                                 {QStringLiteral("thisUserId"), query.value(1).toLongLong()},
                                 {QStringLiteral("toUserId"), userId},
                                 {QStringLiteral("type"), query.value(2).toLongLong()},
                                 {QStringLiteral("content"), query.value(3).toString()},
                                 {QStringLiteral("createdAt"), query.value(4).toLongLong()}});
    }
    // Ends the SELECT before the update and commit on the same connection.
    query.finish();
    if (!c.db.exec(QStringLiteral("UPDATE chats SET delivered = 1 WHERE to_id = ? AND"
                                  " delivered = 0 AND id <= ?"),
                   {userId, last}) ||
        !c.db.commit()) {
        c.db.rollback();
        return failed();
    }
    return ServiceReply::success(chats);
}

} // namespace

// The handlers hold the context by reference, so it must outlive the router's routes.
void ChatRoutes::addTo(ServiceRouter &router, ServiceContext &c)
{
    using Access = ServiceRouter::Access;
    router.add("POST", PATH + QStringLiteral("sendChat"), Access::Login,
               [&c](const ServiceRequest &r, qint64 userId) { return sendChat(c, r, userId); });
    router.add("POST", PATH + QStringLiteral("getUserChats"), Access::Login,
               [&c](const ServiceRequest &, qint64 userId) { return getUserChats(c, userId); });
}
