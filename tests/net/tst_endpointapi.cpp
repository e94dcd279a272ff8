// The user, social, notice and competition wrappers against the real local
// service: the request each one sends (read from the service's request log)
// and the adapter that builds its result from a literal reply.

#include "net/appmsg.h"
#include "net/chatmsg.h"
#include "net/cloudutil.h"
#include "net/friend.h"
#include "net/notice.h"
#include "net/pkroom.h"
#include "net/signin.h"
#include "net/taskmsg.h"
#include "net/userlive.h"
#include "tests/net/netwait.h"
#include "tests/support/servicefixture.h"
#include "tests/support/testworld.h"

#include <QJsonDocument>
#include <QUrlQuery>

using Call = std::function<void()>;
// A call that reports (ok, a summary of its result) into the given places.
using Runner = std::function<void(bool *ok, QString *summary)>;
// QTest::addColumn and QFETCH carry each value in a QVariant, so both std::function aliases must
// be known to the meta-type system. The macro has to stand at global scope, which is why it comes
// before the unnamed namespace.
Q_DECLARE_METATYPE(Call)
Q_DECLARE_METATYPE(Runner)

using Items = QMap<QString, QString>;

namespace {
// The form or query items of a logged request, decoded.
QMap<QString, QString> items(const QString &encoded)
{
    // The QMap sorts by key, so comparisons do not depend on the order in which items were sent. A
    // key that appears twice keeps its last value, because insert replaces.
    QMap<QString, QString> map;
    const QUrlQuery query(encoded);
    // The string is split at "&" and "=" before each part is decoded, so "content=a%2Bb%26c%3Dd"
    // gives the single item "content" with the value "a+b&c=d". QUrlQuery does not turn a bare "+"
    // into a space.
    for (const auto &item : query.queryItems(QUrl::FullyDecoded))
        map.insert(item.first, item.second);
    return map;
}

// Builds the expected side of a row in the same type that items() returns, so the two compare
// directly. As there, a repeated key keeps the last value.
QMap<QString, QString> map(std::initializer_list<std::pair<QString, QString>> pairs)
{
    QMap<QString, QString> result;
    for (const auto &pair : pairs)
        result.insert(pair.first, pair.second);
    return result;
}
} // namespace

// Each test calls a CloudUtil wrapper and looks at one end of the exchange. The request tests
// ignore the result and read the service's log through waitForRequest; the reply tests plant a
// literal body with "reply-once" and look at what the callback receives. All of them share one
// service and one account, so init() puts the login back and empties the log before each test and
// each data row.
class TestEndpointApi : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs initTestCase once before everything else and init before each test function and
    // each of its rows. A slot whose name ends in "_data" fills the table for the slot of the same
    // name without the suffix.
    void initTestCase();
    void init();
    void requestShapes_data();
    void requestShapes();
    void addDayCountSendsTheRecordsAsCompactJson();
    void bannedUserSendsNoDayCount();
    void headImageIsTheWholeBody();
    void replyAdapters_data();
    void replyAdapters();
    void enterPkRoomCodes_data();
    void enterPkRoomCodes();

private:
    // Waits for the newest request to path; empty when none came.
    QJsonObject waitForRequest(const QString &path);

    // One running service for the whole class. Its request log is shared state, so a test may rely
    // only on requests made since the last init().
    ServiceFixture m_service;
    // The id the service gave the account made in initTestCase; it replaces "<me>" in the expected
    // items.
    qint64 m_userId = 0;
    // Token of that account, stored again by init() and expected in the header of every request
    // that requestShapes checks.
    QString m_token;
};

void TestEndpointApi::initTestCase()
{
    // The service must run before createUser can reach it. If a check fails here, Qt Test skips
    // the test functions instead of letting each one wait for a service that is not there.
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    CloudUtil::init(qApp);
    // With "login" set, the answer has to carry a token next to the id; the check below stops the
    // run if either is missing. A missing id reads as 0, which the "> 0" catches.
    const QJsonObject user =
        m_service.createUser({{QStringLiteral("email"), QStringLiteral("shapes@pennora.test")},
                              {QStringLiteral("password"), QStringLiteral("secret1")},
                              {QStringLiteral("login"), true}});
    m_token = user.value(QStringLiteral("token")).toString();
    m_userId = user.value(QStringLiteral("id")).toInteger();
    QVERIFY(!m_token.isEmpty() && m_userId > 0);
}

void TestEndpointApi::init()
{
    // The record is written anew each time because bannedUserSendsNoDayCount stores one with
    // "banned" set. Without this, that flag would stay in force for the tests that run after it.
    QJsonObject record{{QStringLiteral("id"), m_userId}};
    CloudUtil::saveLogin(m_token, record);
    // Many rows use the same paths. An entry left over from an earlier row would satisfy
    // waitForRequest before the new request had arrived.
    m_service.clearRequests();
}

QJsonObject TestEndpointApi::waitForRequest(const QString &path)
{
    // The wrappers return before their request reaches the service, so the log is polled. The
    // result of waitFor is not used: after a time-out the entry is still the empty object of the
    // last lookup, and callers must check isEmpty() before reading fields.
    QJsonObject entry;
    waitFor([&] {
        entry = lastRequest(m_service, path);
        return !entry.isEmpty();
    });
    return entry;
}

// Each row stores its call as a closure, so nothing is sent while the table is built;
// requestShapes runs it after init(). The callbacks are empty because only the outgoing request
// matters here.
void TestEndpointApi::requestShapes_data()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<QString>("method");
    // Serves twice: as the key for finding the request in the log and as the check that the
    // wrapper used this address.
    QTest::addColumn<QString>("path");
    // "form" (form-encoded items), "query" (URL items) or "json" (raw body, possibly empty).
    QTest::addColumn<QString>("kind");
    // For "form" and "query" these are the complete items, so an extra one fails as well. For
    // "json" only the key "body" is read, and a map without it stands for an empty body.
    QTest::addColumn<Items>("expected");

    const QMap<QString, QString> none;
    // Takes plain literals to keep the rows short. fromLatin1 is enough for method, path and kind,
    // which are ASCII in every row; the expected values may hold Chinese text and are passed as
    // QString.
    auto row = [](const char *name, Call call, const char *method, const char *path,
                  const char *kind, const QMap<QString, QString> &expected) {
        QTest::newRow(name) << call << QString::fromLatin1(method) << QString::fromLatin1(path)
                            << QString::fromLatin1(kind) << expected;
    };

    // Rankings and own places identify the user only by the token header.
    row(
        "dayCountRank", [] { CloudUtil::getDayCountRank({}); }, "POST", "user/action/dayCountRank",
        "json", none);
    row(
        "allCountRank", [] { CloudUtil::getAllCountRank({}); }, "POST", "user/action/allCountRank",
        "json", none);
    row(
        "exprRank", [] { CloudUtil::getExprRank({}); }, "POST", "user/action/exprRank", "json",
        none);
    row(
        "userDayCountRank", [] { CloudUtil::getUserDayCountRank({}); }, "POST",
        "user/action/userDayCountRank", "json", none);
    row(
        "userAllCountRank", [] { CloudUtil::getUserAllCountRank({}); }, "POST",
        "user/action/userAllCountRank", "json", none);
    row(
        "userExprRank", [] { CloudUtil::getUserExprRank({}); }, "POST", "user/action/userExprRank",
        "json", none);
    row(
        "todayRecord", [] { CloudUtil::getUserTodayRecord(77, {}); }, "POST",
        "user/action/getUserTodayRecord", "form", map({{"userId", "77"}}));
    row(
        "userInfo", [] { CloudUtil::getUserInfo(77, {}); }, "GET", "user/action/userInfo", "query",
        map({{"userId", "77"}}));
    // Offset 20 and size 10 differ, so a wrapper that swapped the two arguments would fail.
    row(
        "userLive", [] { CloudUtil::getUserLive(77, 20, 10, {}); }, "GET", "user/action/userLive",
        "query", map({{"userId", "77"}, {"offset", "20"}, {"size", "10"}}));
    row(
        "changeInfo",
        [] {
            // Only the name is set, and the body must hold only that key: fields that were not set
            // are not sent. The text also shows that "&", "<" and Chinese characters go into the
            // JSON as they are, without form encoding.
            User user;
            user.setName(QStringLiteral("新名 & <b>"));
            CloudUtil::changeInfo(user, {});
        },
        "POST", "user/action/changeInfo", "json", map({{"body", R"({"name":"新名 & <b>"})"}}));
    // A bool travels as the word "true" or "false", not as 1 or 0; the next row covers the other
    // value.
    row(
        "decUserExpr", [] { CloudUtil::decUserExpr(true, 30, {}); }, "POST",
        "user/action/decUserExpr", "form", map({{"type", "true"}, {"count", "30"}}));
    row(
        "cancelWordLock", [] { CloudUtil::cancelWordLock(false, 2000, {}); }, "POST",
        "user/action/cancelWordLock", "form", map({{"type", "false"}, {"count", "2000"}}));
    row(
        "signInDayCount", [] { CloudUtil::getSignInDayCount({}); }, "POST",
        "user/action/signInDayCount", "json", none);
    row(
        "signInDay", [] { CloudUtil::signInDay({}); }, "POST", "user/action/signInDay", "json",
        none);
    row(
        "taskList", [] { CloudUtil::getTaskList({}); }, "POST", "user/action/taskList", "json",
        none);

    // One flag picks between two addresses: true deletes the follow, false adds it. Both rows are
    // needed, since the form is the same and only the path tells them apart.
    row(
        "unfollow", [] { CloudUtil::addOrDeleteUserFriend(5, true, {}); }, "POST",
        "user/friend/deleteUserFriend", "form", map({{"followUserId", "5"}}));
    row(
        "follow", [] { CloudUtil::addOrDeleteUserFriend(5, false, {}); }, "POST",
        "user/friend/addUserFriend", "form", map({{"followUserId", "5"}}));
    row(
        "isFriend", [] { CloudUtil::isFriend(5, {}); }, "POST", "user/friend/isFriend", "form",
        map({{"followUserId", "5"}}));
    // Again a flag chooses the path, true for fans and false for follows. The second row uses
    // offset 40 so that a fixed offset of 0 would not pass.
    row(
        "fans", [] { CloudUtil::getUserFansOrFollows(true, 0, 20, {}); }, "POST",
        "user/friend/userFans", "form", map({{"offset", "0"}, {"count", "20"}}));
    row(
        "follows", [] { CloudUtil::getUserFansOrFollows(false, 40, 20, {}); }, "POST",
        "user/friend/userFollows", "form", map({{"offset", "40"}, {"count", "20"}}));
    row(
        "fansAndFollowsCount", [] { CloudUtil::getUserFansAndFollowsCount(77, {}); }, "GET",
        "user/friend/userFansAndFollowsCount", "query", map({{"userId", "77"}}));

    row(
        "userChats", [] { CloudUtil::getUserChats({}); }, "POST", "push/chat/getUserChats", "json",
        none);
    // The content holds the characters that structure a form. Were "&" sent unencoded, the text
    // would break into two items, "content" and "c", and the comparison of the whole map would
    // fail.
    row(
        "sendChat", [] { CloudUtil::sendChat(0, 77, QStringLiteral("你好 a+b&c=d"), {}); }, "POST",
        "push/chat/sendChat", "form",
        map({{"type", "0"}, {"toUserId", "77"}, {"content", "你好 a+b&c=d"}}));
    // "lastTime" in seconds (ten digits today), unlike every other date.
    row(
        "noticeCount",
        [] { CloudUtil::getNoReadNoticeCount(QDateTime::fromSecsSinceEpoch(1700000000), {}); },
        "GET", "push/notice/getUserNoticeCount", "query",
        map({{"lastTime", "1700000000"}, {"userId", "<me>"}}));
    // The only number the caller gives is the count; the offset goes out as 0 and the user id
    // comes from the stored login. requestShapes replaces "<me>" with that id.
    row(
        "notices", [] { CloudUtil::getUserNotice(20, {}); }, "GET", "push/notice/getUserNotice",
        "query", map({{"offset", "0"}, {"count", "20"}, {"userId", "<me>"}}));
    // The caller passes no name: the wrapper asks for "window_version" by itself.
    row(
        "appMsg", [] { CloudUtil::getAppMsg({}); }, "GET", "push/appMsg/getAppMsg", "query",
        map({{"name", "window_version"}}));

    row(
        "pkRooms", [] { CloudUtil::getPkRooms(0, 40, {}); }, "GET", "pk/action/getPkRooms", "query",
        map({{"offset", "0"}, {"count", "40"}}));
    row(
        "createPkRoom",
        [] {
            // The form is built from the values the room holds. No password is set here, so none
            // is expected, while values that are 0 or false are still sent.
            PkRoom room;
            room.setPkType(1);
            room.setPkCount(30);
            room.setPkMsg(QStringLiteral("冲 100%"));
            room.setIsLock(false);
            room.setMaxLen(10);
            room.setCanChat(true);
            room.setEquipmentLimit(0);
            // A key without a setter goes out too. An array has no plain text form, so the item is
            // expected with an empty value and not left out.
            room.setValue(QStringLiteral("extra"), QJsonArray{1});
            CloudUtil::createPkRoom(room, {});
        },
        "POST", "pk/action/createPkRoom", "form",
        map({{"pkType", "1"},
             {"pkCount", "30"},
             {"pkMsg", "冲 100%"},
             {"isLock", "false"},
             {"maxLen", "10"},
             {"canChat", "true"},
             {"equipmentLimit", "0"},
             {"extra", ""}}));
    // Exactly the seven settings, whatever else the room holds.
    row(
        "updatePkRoom",
        [] {
            // The id, the equipment limit and the current length are there to be left out. Since
            // the whole map is compared, any of them in the form would make the row fail.
            PkRoom room(QJsonObject{{QStringLiteral("id"), 100001},
                                    {QStringLiteral("equipmentLimit"), 2},
                                    {QStringLiteral("nowLen"), 3}});
            room.setPkType(0);
            room.setPkCount(3000);
            room.setPkMsg(QStringLiteral("来"));
            room.setIsLock(true);
            // The expected value goes through ServiceFixture::label because the log is compared in
            // that form for passwords, as it is for the token header.
            room.setPassword(QStringLiteral("123456"));
            room.setMaxLen(5);
            room.setCanChat(false);
            CloudUtil::updatePkRoom(room, {});
        },
        "POST", "pk/action/updatePkRoom", "form",
        map({{"pkType", "0"},
             {"pkCount", "3000"},
             {"pkMsg", "来"},
             {"isLock", "true"},
             {"password", ServiceFixture::label(QStringLiteral("123456"))},
             {"maxLen", "5"},
             {"canChat", "false"}}));
    // Entering without a password passes a null QString. The "password" item is still expected in
    // the form.
    row(
        "enterOpenRoom", [] { CloudUtil::enterPkRoom(100001, QString(), {}); }, "POST",
        "pk/action/enterPkRoom", "form",
        map({{"pkRoomId", "100001"}, {"password", ServiceFixture::label(QString())}}));
    row(
        "prepare", [] { CloudUtil::prepare(true, {}); }, "POST", "pk/action/prepare", "form",
        map({{"isReady", "true"}}));
    // A post without parameters falls under "json": the content type is JSON and the body is
    // empty.
    row(
        "startPkRoom", [] { CloudUtil::startPkRoom({}); }, "POST", "pk/action/startPkRoom", "json",
        none);
    row(
        "kickPkUser", [] { CloudUtil::kickPkUser(9, {}); }, "POST", "pk/action/kickPkUser", "form",
        map({{"kickUserId", "9"}}));
    row(
        "leavePkRoom", [] { CloudUtil::leavePkRoom({}); }, "POST", "pk/action/leavePkRoom", "json",
        none);
}

void TestEndpointApi::requestShapes()
{
    // The column "method" is not fetched here, because QTEST further down reads it by name.
    QFETCH(Call, call);
    QFETCH(QString, path);
    QFETCH(QString, kind);
    QFETCH(Items, expected);
    call();
    const QJsonObject entry = waitForRequest(path);
    QVERIFY2(!entry.isEmpty(), qPrintable(path));
    QTEST(entry.value(QStringLiteral("method")).toString(), "method");
    // Checked for every row, whatever its kind, so no wrapper can leave out the login token.
    QCOMPARE(headerValue(entry, QStringLiteral("token")), ServiceFixture::label(m_token));

    const QString body = entry.value(QStringLiteral("body")).toString();
    const QString query = entry.value(QStringLiteral("query")).toString();
    const QString type = headerValue(entry, QStringLiteral("content-type"));
    // QFETCH made a local copy of the map, so the placeholder can be replaced without changing the
    // table.
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        if (it.value() == QLatin1String("<me>"))
            it.value() = QString::number(m_userId);
    }
    if (kind == QLatin1String("query")) {
        // Comparing the maps as a whole finds missing, extra and changed items in one step. The
        // empty body shows that nothing was sent twice.
        QCOMPARE(items(query), expected);
        QVERIFY(body.isEmpty());
    } else if (kind == QLatin1String("form")) {
        // Only the start is compared, because a charset may follow the media type.
        QVERIFY2(type.startsWith(QLatin1String("application/x-www-form-urlencoded")),
                 qPrintable(type));
        QCOMPARE(items(body), expected);
        QVERIFY(query.isEmpty());
    } else {
        QVERIFY2(type.startsWith(QLatin1String("application/json")), qPrintable(type));
        // Looking up "body" in an empty map gives an empty string, so rows without parameters also
        // prove that nothing was sent.
        QCOMPARE(body, expected.value(QStringLiteral("body")));
        QVERIFY(query.isEmpty());
    }
}

void TestEndpointApi::addDayCountSendsTheRecordsAsCompactJson()
{
    // The time 1700000000123 does not fit in 32 bits. It must reach the service with all its
    // digits, as must the zero and the false value.
    const QJsonArray records{QJsonObject{{QStringLiteral("id"), 3},
                                         {QStringLiteral("count"), 120},
                                         {QStringLiteral("createAt"), qint64(1700000000123)},
                                         {QStringLiteral("useTime"), 60000},
                                         {QStringLiteral("isBlackHome"), false},
                                         {QStringLiteral("upload"), 0}}};
    CloudUtil::addDayCount(records, {});
    const QJsonObject entry = waitForRequest(QStringLiteral("user/action/addDayCount"));
    QVERIFY(!entry.isEmpty());
    // The records travel as one form item, not as a JSON body: the array is written as text and
    // then form-encoded. Decoding with items() brings the text back before it is compared.
    const QMap<QString, QString> sent = items(entry.value(QStringLiteral("body")).toString());
    QCOMPARE(sent.keys(), QStringList{QStringLiteral("addList")});
    // Both sides come from the same writer, and QJsonObject keeps its keys sorted, so a comparison
    // of bytes is stable. Indented output would fail.
    QCOMPARE(sent.value(QStringLiteral("addList")).toUtf8(),
             QJsonDocument(records).toJson(QJsonDocument::Compact));
}

void TestEndpointApi::bannedUserSendsNoDayCount()
{
    // Replaces the login that init() stored, with the same id and token, so the "banned" flag is
    // the only difference.
    CloudUtil::saveLogin(
        m_token, QJsonObject{{QStringLiteral("id"), m_userId}, {QStringLiteral("banned"), true}});
    bool called = false;
    // For a banned user the wrapper returns without a request and without calling back. A caller
    // that waits for the callback would therefore wait in vain.
    CloudUtil::addDayCount(QJsonArray{QJsonObject{{QStringLiteral("id"), 1}}},
                           [&](const QJsonValue &, bool, const QString &) { called = true; });
    // A later request shows that the event loop ran past any reply.
    bool later = false;
    CloudUtil::getUserExprRank([&](const QJsonValue &, bool, const QString &) { later = true; });
    QVERIFY(waitFor([&] { return later; }));
    QVERIFY(!called);
    // The callback alone would not prove enough, since a request could have gone out with its
    // answer dropped. The log settles that.
    QVERIFY(lastRequest(m_service, QStringLiteral("user/action/addDayCount")).isEmpty());
}

void TestEndpointApi::headImageIsTheWholeBody()
{
    // Bytes whose Base64 holds "+", "/" and "=".
    const QByteArray image = QByteArray::fromHex("fbff3e00ffd8");
    // The wrapper does the Base64 step itself; the caller passes the raw image bytes.
    CloudUtil::changeUserHeadImg(image, {});
    const QJsonObject entry = waitForRequest(QStringLiteral("user/action/changeUserHeadImg"));
    QVERIFY(!entry.isEmpty());
    // The body is bare Base64 text with no key and no form encoding, so "+" and "/" must arrive
    // unchanged. toLatin1 loses nothing, as Base64 is ASCII.
    QCOMPARE(entry.value(QStringLiteral("body")).toString().toLatin1(), image.toBase64());
    // Guards the sample itself: with other bytes the comparison above could pass without these two
    // characters being tried at all.
    QVERIFY(image.toBase64().contains('+') && image.toBase64().contains('/'));
}

// Each row pairs a literal reply with a Runner that calls the wrapper and boils its typed result
// down to one string. Wrappers with quite different callback types can so share one test body.
void TestEndpointApi::replyAdapters_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<Runner>("run");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("summary");

    // Works for any list whose elements have getId(). An entity built from something without an id
    // shows up as 0, which makes kept and dropped elements easy to tell apart. The runners capture
    // it by value because they run after this function has returned.
    auto ids = [](const auto &list) {
        QStringList out;
        for (const auto &entity : list)
            out << QString::number(entity.getId());
        return out.join(QLatin1Char(','));
    };

    // The null element becomes a User with id 0 instead of vanishing, so the summary is "0,2" and
    // the second entry keeps its place in the list.
    QTest::newRow("ranking keeps a null element as an empty user")
        << QStringLiteral("user/action/dayCountRank")
        << QByteArray(R"({"success":true,"data":[null,{"id":2}]})")
        << Runner([ids](bool *ok, QString *out) {
               CloudUtil::getDayCountRank(
                   [=](const QList<User> &l, bool o, const QString &) { *ok = o, *out = ids(l); });
           })
        << true << QStringLiteral("0,2");
    // Unlike rankings, this list drops elements without content: of three, only the notice with id
    // 7 is left.
    QTest::newRow("notices skip null and empty objects")
        << QStringLiteral("push/notice/getUserNotice")
        << QByteArray(R"({"success":true,"data":[null,{},{"id":7,"msg":"m"}]})")
        << Runner([ids](bool *ok, QString *out) {
               CloudUtil::getUserNotice(20, [=](const QList<Notice> &l, bool o, const QString &) {
                   *ok = o, *out = ids(l);
               });
           })
        << true << QStringLiteral("7");
    QTest::newRow("chats skip empty objects")
        << QStringLiteral("push/chat/getUserChats")
        << QByteArray(R"({"success":true,"data":[{},{"id":8}]})")
        << Runner([ids](bool *ok, QString *out) {
               CloudUtil::getUserChats([=](const QList<ChatMsg> &l, bool o, const QString &) {
                   *ok = o, *out = ids(l);
               });
           })
        << true << QStringLiteral("8");
    // The bare 3 is not an object and is dropped, so the result has one element where the reply
    // had two.
    QTest::newRow("fans drop a number")
        << QStringLiteral("user/friend/userFans")
        << QByteArray(R"({"success":true,"data":[3,{"id":4,"isEachOther":2}]})")
        << Runner([ids](bool *ok, QString *out) {
               CloudUtil::getUserFansOrFollows(true, 0, 20,
                                               [=](const QList<Friend> &l, bool o,
                                                   const QString &) { *ok = o, *out = ids(l); });
           })
        << true << QStringLiteral("4");
    // Here even the number 2 stays, as a room with id 0. Code that walks this list has to expect
    // such rooms.
    QTest::newRow("rooms keep every element")
        << QStringLiteral("pk/action/getPkRooms")
        << QByteArray(R"({"success":true,"data":[{"id":100001},2]})")
        << Runner([ids](bool *ok, QString *out) {
               CloudUtil::getPkRooms(0, 40, [=](const QList<PkRoom> &l, bool o, const QString &) {
                   *ok = o, *out = ids(l);
               });
           })
        << true << QStringLiteral("100001,0");
    // value(0) gives a default-built element when the list is empty, so a wrong adapter shows up
    // as a failed comparison and not as a crash.
    QTest::newRow("tasks")
        << QStringLiteral("user/action/taskList")
        << QByteArray(R"({"success":true,"data":[{"id":1,"taskName":"t","coinCount":2}]})")
        << Runner([](bool *ok, QString *out) {
               CloudUtil::getTaskList([=](const QList<TaskMsg> &l, bool o, const QString &) {
                   *ok = o, *out = l.value(0).getTaskName();
               });
           })
        << true << QStringLiteral("t");
    QTest::newRow("activity feed")
        << QStringLiteral("user/action/userLive")
        << QByteArray(R"({"success":true,"data":[{"id":1,"text":"写了一章"}]})")
        << Runner([](bool *ok, QString *out) {
               CloudUtil::getUserLive(1, 0, 10,
                                      [=](const QList<UserLive> &l, bool o, const QString &) {
                                          *ok = o, *out = l.value(0).getText();
                                      });
           })
        << true << QStringLiteral("写了一章");
    // A refusal still delivers a User, but one with id 0, along with the service's message;
    // joined, they read "0M". The HTTP status is 200 here, so the false comes from "success" in
    // the body.
    QTest::newRow("refused profile wraps the envelope")
        << QStringLiteral("user/action/userInfo")
        << QByteArray(R"({"success":false,"message":"M","code":404})")
        << Runner([](bool *ok, QString *out) {
               CloudUtil::getUserInfo(5, [=](const User &u, bool o, const QString &m) {
                   *ok = o, *out = QString::number(u.getId()) + m;
               });
           })
        << false << QStringLiteral("0M");
    QTest::newRow("sign-in state")
        << QStringLiteral("user/action/signInDayCount")
        << QByteArray(R"({"success":true,"data":{"signInDayCount":6}})")
        << Runner([](bool *ok, QString *out) {
               CloudUtil::getSignInDayCount([=](const SignIn &s, bool o, const QString &) {
                   *ok = o, *out = QString::number(s.getSignInDayCount());
               });
           })
        << true << QStringLiteral("6");
    // The count is the text "3", not a number. It is not converted and reads as 0, yet the call
    // still counts as successful.
    QTest::newRow("notice count as text reads 0")
        << QStringLiteral("push/notice/getUserNoticeCount")
        << QByteArray(R"({"success":true,"data":"3"})") << Runner([](bool *ok, QString *out) {
               CloudUtil::getNoReadNoticeCount(QDateTime::currentDateTime(),
                                               [=](const int &n, bool o, const QString &) {
                                                   *ok = o, *out = QString::number(n);
                                               });
           })
        << true << QStringLiteral("0");
    // "data" is a bare number here, not an object, and reaches the callback as an int.
    QTest::newRow("experience penalty")
        << QStringLiteral("user/action/decUserExpr") << QByteArray(R"({"success":true,"data":45})")
        << Runner([](bool *ok, QString *out) {
               CloudUtil::decUserExpr(false, 3000, [=](int n, bool o, const QString &) {
                   *ok = o, *out = QString::number(n);
               });
           })
        << true << QStringLiteral("45");
    // This callback has no data, just the outcome and the message, which must come through word
    // for word.
    QTest::newRow("lock release refused")
        << QStringLiteral("user/action/cancelWordLock")
        << QByteArray(R"({"success":false,"message":"硬币不足"})")
        << Runner([](bool *ok, QString *out) {
               CloudUtil::cancelWordLock(true, 30,
                                         [=](bool o, const QString &m) { *ok = o, *out = m; });
           })
        << false << QStringLiteral("硬币不足");
    // The version stays text, as the service sent it.
    QTest::newRow("version record")
        << QStringLiteral("push/appMsg/getAppMsg")
        << QByteArray(R"({"success":true,"data":{"name":"window_version","value":"11101"}})")
        << Runner([](bool *ok, QString *out) {
               CloudUtil::getAppMsg(
                   [=](const AppMsg &a, bool o, const QString &) { *ok = o, *out = a.getValue(); });
           })
        << true << QStringLiteral("11101");
    // The status is 200 but the body is not JSON, so the parsing step has to report the failure.
    // The row asks only that some message is there, which leaves its wording free to change.
    QTest::newRow("damaged reply is a failure with a message")
        << QStringLiteral("user/action/taskList") << QByteArray("<html>维护中")
        << Runner([](bool *ok, QString *out) {
               CloudUtil::getTaskList([=](const QList<TaskMsg> &l, bool o, const QString &m) {
                   *ok = o, *out = QString::number(l.size()) + (m.isEmpty() ? "" : "+message");
               });
           })
        << false << QStringLiteral("0+message");
}

void TestEndpointApi::replyAdapters()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, reply);
    QFETCH(Runner, run);
    // The reply has to be planted before the call, as it answers the next request to this path.
    // The status is 200 for every row, so the outcome depends on the body alone.
    m_service.control(QStringLiteral("reply-once"),
                      {{QStringLiteral("path"), path},
                       {QStringLiteral("status"), 200},
                       {QStringLiteral("body"), QString::fromUtf8(reply)}});
    bool ok = false;
    // A marker that no row expects. An empty string would not do, because an adapter may really
    // produce one, and then the wait could not tell that the callback had run.
    QString summary = QStringLiteral("<not called>");
    run(&ok, &summary);
    QVERIFY(waitFor([&] { return summary != QLatin1String("<not called>"); }));
    QTEST(ok, "ok");
    QTEST(summary, "summary");
}

// The callback of enterPkRoom gets an int code in place of a bool, so that a caller can tell a
// room that wants a password from other refusals.
void TestEndpointApi::enterPkRoomCodes_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("code");
    QTest::addColumn<qint64>("roomId");
    QTest::newRow("needs the password")
        << QByteArray(R"({"success":false,"code":-10,"message":"请输入密码"})") << -10 << qint64(0);
    // Without "code" in the reply the callback gets 0, and the room has id 0.
    QTest::newRow("refused without code")
        << QByteArray(R"({"success":false,"message":"满员"})") << 0 << qint64(0);
    // On success the callback gets 200 even though the reply says -10, so 200 can be relied on as
    // the sign of having entered.
    QTest::newRow("entered, whatever code says")
        << QByteArray(R"({"success":true,"code":-10,"data":{"id":100001}})") << 200
        << qint64(100001);
}

void TestEndpointApi::enterPkRoomCodes()
{
    QFETCH(QByteArray, reply);
    m_service.control(QStringLiteral("reply-once"),
                      {{QStringLiteral("path"), QStringLiteral("pk/action/enterPkRoom")},
                       {QStringLiteral("status"), 200},
                       {QStringLiteral("body"), QString::fromUtf8(reply)}});
    bool called = false;
    // The starting values 1 and -1 appear in no row, so a result left untouched cannot pass for a
    // right one.
    int code = 1;
    qint64 roomId = -1;
    CloudUtil::enterPkRoom(100001, QStringLiteral("123456"),
                           [&](const PkRoom &room, int c, const QString &) {
                               called = true, code = c, roomId = room.getId();
                           });
    QVERIFY(waitFor([&] { return called; }));
    // The expected code and room id are read from the row by column name, which is why neither is
    // fetched above.
    QTEST(code, "code");
    QTEST(roomId, "roomId");
}

// The moc file is included below because the Q_OBJECT class is declared in this source file and
// not in a header.
PN_TEST_MAIN(TestEndpointApi)
#include "tst_endpointapi.moc"
