/*
 * Answers the "__test/" control requests by turning each one into a few calls on the service's own
 * stores and channels. handle() picks the action from the rest of the path, and the private
 * handlers read the JSON body, act through the shared ServiceContext and wrap the outcome in a
 * ServiceReply. The class holds only references, so the context, the log and the overrides must
 * outlive it. Overrides work ahead of time: reply-once, stall-once and mutate-once just queue an
 * entry, so a test must send them before the request they are meant for.
 */
#include "service/controlroutes.h"

#include "service/channelserver.h"
#include "service/cloudstore.h"
#include "service/emailcodestore.h"
#include "service/noticeroutes.h"
#include "service/pkrooms.h"
#include "service/replyoverrides.h"
#include "service/requestlog.h"
#include "service/scanloginstore.h"
#include "service/servicecontext.h"
#include "service/servicecrypto.h"
#include "service/servicedatabase.h"
#include "service/servicereply.h"
#include "service/servicerequest.h"
#include "service/sessionstore.h"
#include "service/userroutes.h"
#include "service/userstore.h"

#include <QJsonObject>

ControlRoutes::ControlRoutes(ServiceContext &context, RequestLog &log, ReplyOverrides &overrides)
    : m_context(context)
    , m_log(log)
    , m_overrides(overrides)
{}

ServiceReply ControlRoutes::handle(const ServiceRequest &request)
{
    // Cuts the prefix by length without checking it, so the caller must pass only paths that begin
    // with "__test/", with no leading slash. "__test/requests/clear" becomes "requests/clear".
    const QString route = request.path.mid(int(qstrlen("__test/")));
    const bool post = request.method == "POST";
    // The one GET route, so it has to be tested before the POST check below. A POST to "requests"
    // matches nothing further down and ends as not found.
    if (route == QLatin1String("requests") && request.method == "GET")
        return ServiceReply::success(m_log.entries());
    if (!post)
        return ServiceReply::notFound();
    if (route == QLatin1String("user"))
        return user(request);
    if (route == QLatin1String("email-code"))
        return emailCode(request);
    if (route == QLatin1String("scan"))
        return scan(request, false);
    if (route == QLatin1String("confirm"))
        return scan(request, true);
    // reply-once and stall-once share a handler, as scan and confirm do; the flag chooses the
    // variant.
    if (route == QLatin1String("reply-once"))
        return replyOnce(request, false);
    if (route == QLatin1String("stall-once"))
        return replyOnce(request, true);
    if (route == QLatin1String("held"))
        return ServiceReply::success(
            QJsonObject{{QStringLiteral("delayed"), m_overrides.delayed()}});
    if (route == QLatin1String("app-msg"))
        return appMsg(request);
    // Parsed once for the routes below; those above take the request and read the body themselves.
    // A missing key reads as 0, an empty string or an empty array, so each route must cope with
    // those values.
    const QJsonObject body = request.jsonBody();
    if (route == QLatin1String("notice")) {
        // A positive result is the id of the stored notice; zero or less is answered as a storage
        // failure.
        const qint64 id =
            NoticeRoutes::push(m_context, body.value(QStringLiteral("userId")).toInteger(),
                               body.value(QStringLiteral("msg")).toString());
        return id > 0 ? ServiceReply::success(id)
                      : ServiceReply::refusal(500, QStringLiteral("cannot store"));
    }
    if (route == QLatin1String("push-frame"))
        return pushFrame(body);
    if (route == QLatin1String("revoke"))
        return revoke(body);
    if (route == QLatin1String("drop-channels"))
        return dropChannels(body);
    if (route == QLatin1String("channels"))
        return channels(body);
    if (route == QLatin1String("close-room")) {
        return m_context.rooms.close(body.value(QStringLiteral("roomId")).toInteger(),
                                     body.value(QStringLiteral("reason")).toString())
                   ? ServiceReply::success()
                   : ServiceReply::refusal(ServiceReply::CodeNotFound, QStringLiteral("no room"));
    }
    // Passes on the reply of UserRoutes as it is, so errors found there reach the test unchanged.
    if (route == QLatin1String("day-records")) {
        return UserRoutes::addRecords(m_context, body.value(QStringLiteral("userId")).toInteger(),
                                      body.value(QStringLiteral("addList")).toArray());
    }
    if (route == QLatin1String("mutate-once"))
        return mutateOnce(body);
    if (route == QLatin1String("corrupt-text")) {
        return m_context.cloud.damageText(body.value(QStringLiteral("chapId")).toInteger(),
                                          body.value(QStringLiteral("mode")).toString(),
                                          body.value(QStringLiteral("text")).toString())
                   ? ServiceReply::success()
                   : ServiceReply::refusal(ServiceReply::CodeNotFound,
                                           QStringLiteral("no chapter"));
    }
    if (route == QLatin1String("cloud-state"))
        return ServiceReply::success(
            m_context.cloud.state(body.value(QStringLiteral("userId")).toInteger()));
    // total_changes() counts for this one database connection, so a single figure says little.
    // Read it before and after a request: 120 and then 123 means three rows were written in
    // between.
    if (route == QLatin1String("rows-written")) {
        // Rows inserted, changed or deleted since the start: how much a request wrote.
        return ServiceReply::success(
            m_context.db.scalar(QStringLiteral("SELECT total_changes()")).toLongLong());
    }
    if (route == QLatin1String("user-lives")) {
        // Activity lines as the service's own actions write them.
        const qint64 userId = body.value(QStringLiteral("userId")).toInteger();
        const QJsonArray lines = body.value(QStringLiteral("lines")).toArray();
        // Stops at the first insert that fails, so a success reply, with the array's size as its
        // data, means that every line was stored.
        for (const QJsonValue &line : lines) {
            const QJsonObject entry = line.toObject();
            if (!m_context.db.exec(
                    QStringLiteral("INSERT INTO user_lives(user_id, text, created_at)"
                                   " VALUES(?, ?, ?)"),
                    {userId, entry.value(QStringLiteral("text")).toString(),
                     entry.value(QStringLiteral("createdAt")).toInteger()}))
                return ServiceReply::refusal(500, QStringLiteral("cannot store"));
        }
        return ServiceReply::success(int(lines.size()));
    }
    if (route == QLatin1String("requests/clear")) {
        m_log.clear();
        return ServiceReply::success();
    }
    return ServiceReply::notFound();
}

// Creates or changes a user, depending on "id". Zero, a negative number or no id creates one
// first; after that both cases run through the same update, password and login steps.
// {"id":7,"name":"A"} only updates user 7, while {"email":"a@b","login":true} creates a user and
// returns a token as well.
ServiceReply ControlRoutes::user(const ServiceRequest &request)
{
    bool ok = false;
    const QJsonObject body = request.jsonBody(&ok);
    // A body reported as bad must stop here: read as an empty object it would give id 0 and go on
    // to create a user.
    if (!ok)
        return ServiceReply::badRequest();
    UserStore &users = m_context.users;
    qint64 id = body.value(QStringLiteral("id")).toInteger();
    if (id > 0 && !users.exists(id))
        return ServiceReply::refusal(ServiceReply::CodeNotFound, QStringLiteral("用户不存在"));
    if (id <= 0) {
        const QString email = body.value(QStringLiteral("email")).toString();
        // Only a given address is checked for duplicates, so a body without "email" goes straight
        // on to create().
        if (!email.isEmpty() && users.idByEmail(email) > 0)
            return ServiceReply::refusal(ServiceReply::CodeForbidden,
                                         QStringLiteral("该邮箱已被注册"));
        id = users.create(email, QString(), body.value(QStringLiteral("name")).toString());
        if (id <= 0)
            return ServiceReply::refusal(500, QStringLiteral("cannot create the user"));
    }
    // Gets the whole body, so update() decides which keys count as user fields.
    if (!users.update(id, body))
        return ServiceReply::refusal(500, QStringLiteral("cannot update the user"));
    // Tests for the key and not for its value: leaving "password" out keeps the present one, while
    // an empty string is digested and set like any other.
    if (body.contains(QStringLiteral("password")) &&
        !users.setPasswordDigest(
            id, UserStore::passwordDigest(body.value(QStringLiteral("password")).toString())))
        return ServiceReply::refusal(500, QStringLiteral("cannot set the password"));
    // Read back after the writes above, so the reply shows the user as now stored.
    QJsonObject data{{QStringLiteral("user"), users.userJson(id, true)}};
    if (body.value(QStringLiteral("login")).toBool())
        data.insert(QStringLiteral("token"), m_context.sessions.create(id));
    return ServiceReply::success(data);
}

// Lets a test read a code without a mailbox. EmailCodeStore::latest() compares the address
// exactly, hence the normalising first. It looks across both purposes: after a register code and
// then a reset code, the reset code is returned, with "purpose" telling which it is. Reading does
// not spend the code.
ServiceReply ControlRoutes::emailCode(const ServiceRequest &request)
{
    const QString email =
        UserStore::normaliseEmail(request.jsonBody().value(QStringLiteral("email")).toString());
    QString purpose;
    const QString code = m_context.emailCodes.latest(email, &purpose);
    if (code.isEmpty())
        return ServiceReply::refusal(ServiceReply::CodeNotFound, QStringLiteral("no code"));
    return ServiceReply::success(
        QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("purpose"), purpose}});
}

// Plays the phone's part in a QR login, one step per call. The scan step ties the code to a user;
// the confirm step needs the code alone.
ServiceReply ControlRoutes::scan(const ServiceRequest &request, bool confirm)
{
    const QJsonObject body = request.jsonBody();
    const QString code = body.value(QStringLiteral("code")).toString();
    bool done = false;
    if (confirm) {
        done = m_context.scanLogins.confirm(code);
    } else {
        const qint64 userId = body.value(QStringLiteral("userId")).toInteger();
        // The user is checked first, so an unknown id never reaches the scan login store. That
        // case and a refused scan both answer "wrong state".
        done = m_context.users.exists(userId) && m_context.scanLogins.scan(code, userId);
    }
    return done ? ServiceReply::success()
                : ServiceReply::refusal(ServiceReply::CodeForbidden, QStringLiteral("wrong state"));
}

// Queues one override for a path. The presence of "body" selects the kind:
// {"path":"/a/b","delayMs":500} delays the ordinary reply, and adding "body":"" makes it a
// literal, empty reply after the same delay value.
ServiceReply ControlRoutes::replyOnce(const ServiceRequest &request, bool stall)
{
    const QJsonObject body = request.jsonBody();
    QString path = body.value(QStringLiteral("path")).toString();
    // Request paths here carry no leading slash, so "/a/b" is stored as "a/b" to match. Only one
    // slash is taken off, and a path of just "/" is refused as empty.
    if (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    if (path.isEmpty())
        return ServiceReply::badRequest();
    ReplyOverride entry;
    if (stall) {
        entry.kind = ReplyOverride::Kind::Stall;
    } else {
        // A negative delay counts as 0, as does a missing one.
        entry.delayMs = qMax(0, body.value(QStringLiteral("delayMs")).toInt());
        entry.kind = body.contains(QStringLiteral("body")) ? ReplyOverride::Kind::Literal
                                                           : ReplyOverride::Kind::Delay;
        entry.httpStatus = body.value(QStringLiteral("status")).toInt(200);
        // "body" must be a JSON string holding the text to send; an object given directly would
        // turn into empty bytes.
        entry.body = body.value(QStringLiteral("body")).toString().toUtf8();
    }
    m_overrides.add(path, entry);
    return ServiceReply::success();
}

// Adds the record, or overwrites the one with the same name. All three other columns are replaced
// together, so a field left out of the request does not keep its old value. The upsert depends on
// a unique key on name.
ServiceReply ControlRoutes::appMsg(const ServiceRequest &request)
{
    const QJsonObject body = request.jsonBody();
    const QString name = body.value(QStringLiteral("name")).toString();
    if (name.isEmpty())
        return ServiceReply::badRequest();
    const bool ok = m_context.db.exec(
        QStringLiteral("INSERT INTO app_msgs(name, value, add_text, add_text2) VALUES(?, ?, ?, ?)"
                       " ON CONFLICT(name) DO UPDATE SET value = excluded.value,"
                       " add_text = excluded.add_text, add_text2 = excluded.add_text2"),
        {name, body.value(QStringLiteral("value")).toString(),
         body.value(QStringLiteral("addText")).toString(),
         body.value(QStringLiteral("addText2")).toString()});
    return ok ? ServiceReply::success()
              : ServiceReply::refusal(500, QStringLiteral("cannot store"));
}

ServiceReply ControlRoutes::pushFrame(const QJsonObject &body)
{
    const QString name = body.value(QStringLiteral("channel")).toString();
    // Has to come before the choice below, which would take any name other than "notice" as pk.
    if (name != QLatin1String("notice") && name != QLatin1String("pk"))
        return ServiceReply::badRequest();
    ChannelServer &channel = name == QLatin1String("notice") ? m_context.notice : m_context.pk;
    const qint64 userId = body.value(QStringLiteral("userId")).toInteger();
    // "text" wins when both keys are present. It goes out as a plain string, so a test can send
    // something that is not a JSON object.
    const int sent = body.contains(QStringLiteral("text"))
                         ? channel.sendText(userId, body.value(QStringLiteral("text")).toString())
                         : channel.send(userId, body.value(QStringLiteral("frame")).toObject());
    return ServiceReply::success(sent);
}

// Ends the session before closing its connections, so a client that reconnects at once comes with
// a token already revoked. The channels find connections by the SHA-256 digest of the token, not
// by the token itself. The number returned is the sum over both channels, one on each giving 2; it
// counts connections, so 0 does not mean that the token was unknown.
ServiceReply ControlRoutes::revoke(const QJsonObject &body)
{
    const QString token = body.value(QStringLiteral("token")).toString();
    if (token.isEmpty())
        return ServiceReply::badRequest();
    m_context.sessions.revoke(token);
    const QString digest = ServiceCrypto::sha256Hex(token.toUtf8());
    return ServiceReply::success(m_context.notice.closeToken(digest) +
                                 m_context.pk.closeToken(digest));
}

// An empty or missing channel name matches both tests and adds up the two counts. A name that is
// neither channel matches none and gives 0, not an error.
ServiceReply ControlRoutes::dropChannels(const QJsonObject &body)
{
    const QString name = body.value(QStringLiteral("channel")).toString();
    const qint64 userId = body.value(QStringLiteral("userId")).toInteger();
    int dropped = 0;
    if (name.isEmpty() || name == QLatin1String("notice"))
        dropped += m_context.notice.drop(userId);
    if (name.isEmpty() || name == QLatin1String("pk"))
        dropped += m_context.pk.drop(userId);
    return ServiceReply::success(dropped);
}

ServiceReply ControlRoutes::channels(const QJsonObject &body)
{
    // Taken before the clearing below, so a call with "clear" still returns the frames it is about
    // to discard.
    const QJsonObject state{{QStringLiteral("notice"), m_context.notice.state()},
                            {QStringLiteral("pk"), m_context.pk.state()}};
    if (body.value(QStringLiteral("clear")).toBool()) {
        m_context.notice.clearReceived();
        m_context.pk.clearReceived();
    }
    return ServiceReply::success(state);
}

// Queues a change to one value of an ordinary reply. The entry is filled in first and checked
// afterwards, but nothing is queued unless both path and pointer are present.
ServiceReply ControlRoutes::mutateOnce(const QJsonObject &body)
{
    QString path = body.value(QStringLiteral("path")).toString();
    if (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    ReplyOverride entry;
    entry.kind = ReplyOverride::Kind::Mutate;
    entry.pointer = body.value(QStringLiteral("pointer")).toString();
    // Kept as a JSON value, so its type survives: 5 stays a number and "5" a string.
    entry.value = body.value(QStringLiteral("value"));
    entry.removeKey = body.value(QStringLiteral("remove")).toBool();
    if (path.isEmpty() || entry.pointer.isEmpty())
        return ServiceReply::badRequest();
    m_overrides.add(path, entry);
    return ServiceReply::success();
}
