/*
 * Answers the routes under "user/action/": profiles, rankings, writing records, the writing lock,
 * sign-ins and tasks. addTo() registers them with handlers that check the parameters and pass the
 * work to the stores in ServiceContext. The user who acts comes from the session, while a userId
 * parameter only selects whose data is read. Writes that touch several tables run in one
 * transaction and roll back on failure. addRecords() is the central path: it stores records,
 * updates the totals, pays experience, checks word tasks and, after the commit, tells the rooms.
 */
#include "service/userroutes.h"

#include "service/dayrecordstore.h"
#include "service/filestore.h"
#include "service/pkrooms.h"
#include "service/rankings.h"
#include "service/servicecontext.h"
#include "service/servicedatabase.h"
#include "service/servicereply.h"
#include "service/servicerequest.h"
#include "service/servicerouter.h"
#include "service/signinstore.h"
#include "service/userstore.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>

#include <cmath>

namespace {

// Has no leading slash, because ServiceHttpServer strips it from the request path before the
// lookup.
const QString PATH = QStringLiteral("user/action/");

ServiceReply forbidden(const QString &message)
{
    return ServiceReply::refusal(ServiceReply::CodeForbidden, message);
}

ServiceReply failed()
{
    // 500 is the envelope's code; the HTTP status stays 200 as for other refusals.
    return ServiceReply::refusal(500, QStringLiteral("服务器内部错误"));
}

ServiceReply ranking(ServiceContext &c, Rankings::Kind kind)
{
    bool ok = false;
    // The flag separates a failed read from a ranking that is merely empty.
    const QJsonArray list = c.rankings.list(kind, &ok);
    return ok ? ServiceReply::success(list) : failed();
}

ServiceReply place(ServiceContext &c, Rankings::Kind kind, qint64 userId)
{
    bool ok = false;
    const QJsonObject result = c.rankings.place(kind, userId, &ok);
    return ok ? ServiceReply::success(result) : failed();
}

// Experience for writing: one point per 10 words, twice that under the writing lock.
qint64 writingExperience(const QList<DayRecordStore::Record> &records)
{
    qint64 experience = 0;
    // The division rounds down for each record before doubling: 19 words give 1 point, or 2 under
    // the lock, and two records of 9 words give none. A negative count adds nothing.
    for (const DayRecordStore::Record &r : records)
        experience += qMax<qint64>(0, r.count) / 10 * (r.blackHome ? 2 : 1);
    return experience;
}

ServiceReply userLive(ServiceContext &c, const ServiceRequest &request)
{
    qint64 userId = 0, offset = 0, size = 0;
    // Offset 0 is the first page, but a size of 0 is refused. The entries read belong to the user
    // named in the parameter, not to the caller.
    if (!request.intParam(QStringLiteral("userId"), &userId) ||
        !request.intParam(QStringLiteral("offset"), &offset) ||
        !request.intParam(QStringLiteral("size"), &size) || offset < 0 || size <= 0)
        return ServiceReply::badRequest();
    QSqlQuery query(c.db.db());
    // Newest entries come first. A size of 500 is cut to 100, so a client must advance its offset
    // by the number of entries it received.
    if (!c.db.exec(query,
                   QStringLiteral("SELECT id, text, created_at FROM user_lives WHERE user_id = ?"
                                  " ORDER BY id DESC LIMIT ? OFFSET ?"),
                   {userId, qMin<qint64>(size, 100), offset}))
        return failed();
    QJsonArray lives;
    while (query.next()) {
        lives.append(QJsonObject{{QStringLiteral("id"), query.value(0).toLongLong()},
                                 {QStringLiteral("userId"), userId},
                                 {QStringLiteral("text"), query.value(1).toString()},
                                 {QStringLiteral("createdAt"), query.value(2).toLongLong()}});
    }
    return ServiceReply::success(lives);
}

// Only these keys of the sent record change anything; the client sends the
// whole stored record, so every other key is ignored, never applied.
ServiceReply changeInfo(ServiceContext &c, const ServiceRequest &request, qint64 userId)
{
    bool ok = false;
    const QJsonObject body = request.jsonBody(&ok);
    if (!ok)
        return ServiceReply::badRequest();
    struct TextKey
    {
        const char *key;
        int maxLength;
        bool required;
    };
    // Lengths count UTF-16 units after trimming, so a character outside the basic plane takes two.
    static const TextKey TEXT_KEYS[] = {
        {"name", 10, true}, {"QQ", 15, false}, {"weiXin", 30, false}, {"sign", 50, false}};
    // Changes are gathered here and written by one update at the end, so a bad value in a later
    // key leaves the stored record untouched.
    QJsonObject change;
    for (const TextKey &k : TEXT_KEYS) {
        const QString key = QString::fromLatin1(k.key);
        if (!body.contains(key))
            continue;
        const QJsonValue value = body.value(key);
        if (!value.isString())
            return ServiceReply::badRequest();
        const QString text = value.toString().trimmed();
        // An optional text may be sent empty to clear it, but a name of spaces alone trims to
        // nothing and is refused.
        if (text.size() > k.maxLength || (k.required && text.isEmpty()))
            return ServiceReply::refusal(ServiceReply::CodeBadRequest,
                                         QStringLiteral("内容长度不符合要求"));
        change.insert(key, text);
    }
    if (body.contains(QStringLiteral("sex"))) {
        // Only a JSON true or false passes; 1 or "true" does not.
        if (!body.value(QStringLiteral("sex")).isBool())
            return ServiceReply::badRequest();
        change.insert(QStringLiteral("sex"), body.value(QStringLiteral("sex")));
    }
    // Reached with nothing to change when the body holds none of the known keys.
    if (change.isEmpty())
        return ServiceReply::badRequest();
    return c.users.update(userId, change) ? ServiceReply::success() : failed();
}

ServiceReply changeHeadImg(ServiceContext &c, const ServiceRequest &request, qint64 userId)
{
    // The body is the bare Base64 text. Decoding stops at any foreign character, so a trailing
    // newline has to be trimmed off first.
    const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
        request.body.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || !FileStore::isJpeg(*decoded))
        return ServiceReply::refusal(ServiceReply::CodeBadRequest, QStringLiteral("图片格式错误"));
    // The limit applies to the decoded picture, which is about three quarters of the length of the
    // text.
    if (decoded.decoded.size() > FileStore::MAX_BYTES)
        return ServiceReply::refusal(ServiceReply::CodeBadRequest, QStringLiteral("图片太大"));
    // Read before the update below overwrites it, as dropUnused() needs the old address.
    const QString previous =
        c.db.scalar(QStringLiteral("SELECT user_img_url FROM users WHERE id = ?"), {userId})
            .toString();
    if (!c.db.transaction())
        return failed();
    // The picture it replaces goes once no one shows it.
    const QString path = c.files.putJpeg(*decoded);
    const QString url = c.baseUrl + path;
    // The order matters: the user's row points to the new picture before dropUnused() looks at the
    // old one, which this user would otherwise still be showing. An empty path means the picture
    // was not stored.
    if (path.isEmpty() ||
        !c.users.update(userId, QJsonObject{{QStringLiteral("userImgUrl"), url}}) ||
        !c.files.dropUnused(previous) || !c.db.commit()) {
        c.db.rollback();
        return failed();
    }
    return ServiceReply::success(url);
}

// The penalty of a forced exit from the writing lock: one point per minute,
// or per 100 words, still to go (at most the lock's largest target).
ServiceReply decUserExpr(ServiceContext &c, const ServiceRequest &request, qint64 userId)
{
    bool time = false;
    qint64 count = 0;
    if (!request.boolParam(QStringLiteral("type"), &time) ||
        !request.intParam(QStringLiteral("count"), &count) || count < 0)
        return ServiceReply::badRequest();
    // Both forms round up: 61000 ms cost 2 points and 250 words cost 3. Capping the count first
    // limits the penalty to 180 or 200 points and keeps the addition from overflowing.
    const qint64 penalty = time ? (qMin<qint64>(count, 180 * 60000) + 59999) / 60000
                                : (qMin<qint64>(count, 20000) + 99) / 100;
    // reward() returns the change in experience, negative here, so the sign is turned to report
    // the points taken.
    const qint64 taken = -c.users.reward(userId, 0, -penalty);
    return ServiceReply::success(int(taken));
}

// Releasing the writing lock costs 2 coins a unit (a started quarter hour
// or thousand words), token coins first.
ServiceReply cancelWordLock(ServiceContext &c, const ServiceRequest &request, qint64 userId)
{
    bool time = false;
    qint64 units = 0;
    // The type must be valid even though it does not affect the price. The upper limit keeps the
    // price at 2000 coins or less; 3 units cost 6.
    if (!request.boolParam(QStringLiteral("type"), &time) ||
        !request.intParam(QStringLiteral("count"), &units) || units <= 0 || units > 1000)
        return ServiceReply::badRequest();
    Q_UNUSED(time) // the price is the same for both kinds of lock
    if (!c.users.spendCoins(userId, units * 2))
        return forbidden(QStringLiteral("硬币不足"));
    return ServiceReply::success();
}

} // namespace

// Stores a batch of writing records and everything that follows from them as one unit. The reply
// gives the number of records added, which can be smaller than the number sent.
ServiceReply UserRoutes::addRecords(ServiceContext &c, qint64 userId, const QJsonArray &list)
{
    // Checked before any parsing or writing, so a banned user's batch changes nothing.
    if (c.users.isBanned(userId))
        return forbidden(QStringLiteral("账号已被封禁"));
    QList<DayRecordStore::Record> records;
    for (const QJsonValue &value : list) {
        DayRecordStore::Record record;
        if (DayRecordStore::parse(value, &record)) // implausible records are left out
            records.append(record);
    }
    if (!c.db.transaction())
        return failed();
    bool writeFailed = false;
    // The word total, the experience and the room update below count only what add() returns, not
    // what the client sent.
    const QList<DayRecordStore::Record> added = c.records.add(userId, records, &writeFailed);
    qint64 words = 0;
    for (const DayRecordStore::Record &r : added)
        words += r.count;
    qint64 todayWords = 0, todayTime = 0;
    // Read after add() and inside the same transaction, so the totals for today include the new
    // records.
    c.records.today(userId, &todayWords, &todayTime);
    // all_count grows by the added words, while day_count and use_time are overwritten with totals
    // computed afresh, so they need no reset when a new day begins.
    bool ok =
        !writeFailed &&
        c.db.exec(QStringLiteral("UPDATE users SET all_count = all_count + ?, day_count = ?,"
                                 " day_count_date = ?, use_time = ? WHERE id = ?"),
                  {words, todayWords, QDateTime::currentMSecsSinceEpoch(), todayTime, userId});
    // Experience and word tasks are paid before the commit, so a failed commit takes them back as
    // well.
    if (ok) {
        c.users.reward(userId, 0, writingExperience(added));
        c.signIns.checkWordTasks(userId, todayWords);
    }
    if (!ok || !c.db.commit()) {
        c.db.rollback();
        return failed();
    }
    // Comes after the commit, so the rooms do not hear of records that were rolled back.
    c.rooms.onRecords(userId, added);
    return ServiceReply::success(QJsonObject{{QStringLiteral("added"), int(added.size())}});
}

// The handlers keep a reference to the context, so it must outlive the router.
void UserRoutes::addTo(ServiceRouter &router, ServiceContext &c)
{
    using Access = ServiceRouter::Access;
    router.add("GET", PATH + QStringLiteral("userInfo"), Access::Login,
               [&c](const ServiceRequest &request, qint64 userId) {
                   bool ok = false;
                   const qint64 wanted = request.param(QStringLiteral("userId")).toLongLong(&ok);
                   // A missing userId converts to 0 with ok false and is refused here.
                   if (!ok || wanted <= 0)
                       return ServiceReply::badRequest();
                   // Private keys only in the caller's own record.
                   const QJsonObject user = c.users.userJson(wanted, wanted == userId);
                   // An empty object means there is no such user.
                   if (user.isEmpty())
                       return ServiceReply::refusal(ServiceReply::CodeNotFound,
                                                    QStringLiteral("用户不存在"));
                   return ServiceReply::success(user);
               });

    // Pairs the route for a whole ranking with the route for the caller's own place in it; a new
    // kind of ranking needs one more row here.
    const struct
    {
        const char *list;
        const char *place;
        Rankings::Kind kind;
    } RANKS[] = {{"dayCountRank", "userDayCountRank", Rankings::Kind::DayCount},
                 {"allCountRank", "userAllCountRank", Rankings::Kind::AllCount},
                 {"exprRank", "userExprRank", Rankings::Kind::Experience}};
    for (const auto &rank : RANKS) {
        // Copied so that the handlers capture the value; the table itself is gone once addTo()
        // returns.
        const Rankings::Kind kind = rank.kind;
        router.add("POST", PATH + QLatin1String(rank.list), Access::Login,
                   [&c, kind](const ServiceRequest &, qint64) { return ranking(c, kind); });
        router.add(
            "POST", PATH + QLatin1String(rank.place), Access::Login,
            [&c, kind](const ServiceRequest &, qint64 userId) { return place(c, kind, userId); });
    }

    router.add("POST", PATH + QStringLiteral("addDayCount"), Access::Login,
               [&c](const ServiceRequest &request, qint64 userId) {
                   // The records arrive as JSON text inside a form field. A missing field gives
                   // empty text, which is no array and is refused, while an empty array goes
                   // through to addRecords().
                   const QJsonDocument doc =
                       QJsonDocument::fromJson(request.param(QStringLiteral("addList")).toUtf8());
                   if (!doc.isArray())
                       return ServiceReply::badRequest();
                   return addRecords(c, userId, doc.array());
               });
    router.add("POST", PATH + QStringLiteral("getUserTodayRecord"), Access::Login,
               [&c](const ServiceRequest &request, qint64) {
                   // This is the user asked about; the session's user is left unnamed in the
                   // handler because it plays no part.
                   qint64 userId = 0;
                   if (!request.intParam(QStringLiteral("userId"), &userId) || userId <= 0)
                       return ServiceReply::badRequest();
                   return ServiceReply::success(c.records.todayRecords(userId));
               });
    router.add("GET", PATH + QStringLiteral("userLive"), Access::Login,
               [&c](const ServiceRequest &r, qint64) { return userLive(c, r); });
    router.add("POST", PATH + QStringLiteral("changeInfo"), Access::Login,
               [&c](const ServiceRequest &r, qint64 userId) { return changeInfo(c, r, userId); });
    router.add(
        "POST", PATH + QStringLiteral("changeUserHeadImg"), Access::Login,
        [&c](const ServiceRequest &r, qint64 userId) { return changeHeadImg(c, r, userId); });
    router.add("POST", PATH + QStringLiteral("decUserExpr"), Access::Login,
               [&c](const ServiceRequest &r, qint64 userId) { return decUserExpr(c, r, userId); });
    router.add(
        "POST", PATH + QStringLiteral("cancelWordLock"), Access::Login,
        [&c](const ServiceRequest &r, qint64 userId) { return cancelWordLock(c, r, userId); });
    router.add("POST", PATH + QStringLiteral("signInDayCount"), Access::Login,
               [&c](const ServiceRequest &, qint64 userId) {
                   return ServiceReply::success(c.signIns.state(userId));
               });
    router.add("POST", PATH + QStringLiteral("signInDay"), Access::Login,
               [&c](const ServiceRequest &, qint64 userId) {
                   QString summary, message;
                   // A refused or failed sign-in goes out with code 403, and the message tells the
                   // user which it was.
                   if (!c.signIns.signIn(userId, &summary, &message))
                       return forbidden(message);
                   return ServiceReply::success(summary);
               });
    router.add("POST", PATH + QStringLiteral("taskList"), Access::Login,
               [&c](const ServiceRequest &, qint64 userId) {
                   bool ok = false;
                   // Without the flag, a failed query would look like an empty task list.
                   const QJsonArray tasks = c.signIns.tasks(userId, &ok);
                   return ok ? ServiceReply::success(tasks) : failed();
               });
}
