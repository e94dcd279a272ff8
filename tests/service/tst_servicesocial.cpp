// The service's user, follow, chat and notice routes over HTTPS: rankings
// from writing records, profile changes, coins and experience, sign-in and
// tasks, follows, chats that wait for an offline receiver, and notices. The
// security cases: a token reads only its own user's notices, chats and
// private keys, whatever the parameters say.
#include "tests/service/httpsprobe.h"
#include "tests/support/servicefixture.h"
#include "tests/support/testworld.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

namespace {

// What a test needs to act as somebody: the id names the user in parameters, the token is the
// session. If creating the user failed, the id reads as 0 and the token as empty.
struct TestUser
{
    qint64 id = 0;
    QString token;
};

// Gives the compact text that goes into a form field. It serves arrays and objects; another kind
// of value would come out as an empty object.
QString json(const QJsonValue &value)
{
    return QString::fromUtf8(value.isArray()
                                 ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                                 : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
}

// Builds one writing record as a client sends it. clientId is the sender's own number, so two
// users may use the same one, but a user who repeats a record is not credited twice. Times are in
// milliseconds; the default useTime is one minute.
QJsonObject record(qint64 clientId, qint64 count, qint64 createAt, qint64 useTime = 60000,
                   bool blackHome = false)
{
    return QJsonObject{
        {QStringLiteral("id"), clientId},           {QStringLiteral("count"), count},
        {QStringLiteral("createAt"), createAt},     {QStringLiteral("useTime"), useTime},
        {QStringLiteral("isBlackHome"), blackHome}, {QStringLiteral("upload"), 0}};
}

// Keeps the order of the list, so comparing the result checks the ranking as well as who is in it.
// An entry without an id gives 0.
QList<qint64> ids(const QJsonArray &list)
{
    QList<qint64> result;
    for (const QJsonValue &v : list)
        result.append(v.toObject().value(QStringLiteral("id")).toInteger());
    return result;
}

} // namespace

// Drives the service's HTTP routes as several users and checks both the replies and what the
// users' data looks like afterwards. Nearly all tests share one running service and never clean
// up, so each makes new users through user() and judges only them; the ranking test starts its own
// service because its lists cover everybody. Requests go through HttpsProbe with the acting user's
// token, and me() reads the state back. The recurring question is whether the session, not a
// parameter, decides who acts.
class TestServiceSocial : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void rankingsFromDayRecords();
    void addDayCountInput_data();
    void addDayCountInput();
    void todayRecordAndOwnFigures();
    void changeInfoTakesOnlyProfileKeys();
    void changeInfoRefusals_data();
    void changeInfoRefusals();
    void avatarRoundTrip();
    void replacedAvatarGoesWhenNobodyShowsIt();
    void lockPriceAndPenalty();
    void signInAndTasks();
    void follows();
    void chatWaitsForAnOfflineReceiver();
    void sendChatRefusals_data();
    void sendChatRefusals();
    void noticesAreTheUsersOwn();

private:
    // Creates a logged-in user on the shared service; fields can preset values such as coins or
    // experience.
    TestUser user(const QString &name, const QJsonObject &fields = QJsonObject());
    // Reads the user's own info with the user's own token, so private figures such as coins are
    // included.
    QJsonObject me(const TestUser &u);

    ServiceFixture m_service;
    // Number of users made so far. It keeps the e-mail addresses unique across all tests and data
    // rows.
    int m_users = 0;
};

// Runs once before the tests; if the service does not start, Qt Test skips the rest instead of
// letting each one fail.
void TestServiceSocial::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
}

TestUser TestServiceSocial::user(const QString &name, const QJsonObject &fields)
{
    QJsonObject all = fields;
    all.insert(QStringLiteral("email"), QStringLiteral("u%1@social.cn").arg(++m_users));
    all.insert(QStringLiteral("name"), name);
    all.insert(QStringLiteral("login"), true);
    const QJsonObject created = m_service.createUser(all);
    return TestUser{created.value(QStringLiteral("id")).toInteger(),
                    created.value(QStringLiteral("token")).toString()};
}

QJsonObject TestServiceSocial::me(const TestUser &u)
{
    // A new request on each call, so two calls around an action show the state before and after. A
    // failed request gives an empty object, in which numbers read as 0.
    HttpsProbe probe(m_service);
    return probe.get(QStringLiteral("user/action/userInfo?userId=%1").arg(u.id), u.token)
        .data()
        .toObject();
}

void TestServiceSocial::rankingsFromDayRecords()
{
    // A service of its own: the lists hold every user with words.
    ServiceFixture service;
    QVERIFY2(service.start(), qPrintable(service.errorString()));
    // Does the work of user() against the local service, with readable addresses instead of
    // counted ones.
    const auto make = [&service](const QString &email, const QJsonObject &extra = {}) {
        QJsonObject fields = extra;
        fields.insert(QStringLiteral("email"), email);
        fields.insert(QStringLiteral("login"), true);
        const QJsonObject u = service.createUser(fields);
        return TestUser{u.value(QStringLiteral("id")).toInteger(),
                        u.value(QStringLiteral("token")).toString()};
    };
    const TestUser a = make(QStringLiteral("a@r.cn"));
    const TestUser b = make(QStringLiteral("b@r.cn"));
    const TestUser c = make(QStringLiteral("c@r.cn"));
    const TestUser old = make(QStringLiteral("old@r.cn"));
    const TestUser banned = make(QStringLiteral("ban@r.cn"));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // One second after yesterday's local midnight. Counting from the start of the day keeps it on
    // the previous calendar day at whatever hour the test runs.
    const qint64 yesterday =
        QDate::currentDate().addDays(-1).startOfDay().toMSecsSinceEpoch() + 1000;
    HttpsProbe probe(service);
    const auto add = [&probe](const TestUser &u, const QJsonArray &list) {
        return probe.postForm(QStringLiteral("user/action/addDayCount"),
                              {{QStringLiteral("addList"), json(list)}}, u.token);
    };
    // Today's totals become a 300 + 200 = 500, b 800 and c 500; old has 5000 from yesterday.
    // Record id 1 is used by a, b and old, so the check for repeats has to be made per user.
    QVERIFY(add(a, {record(1, 300, now - 5000), record(2, 200, now - 4000)}).success());
    QVERIFY(add(b, {record(1, 800, now - 3000)}).success());
    QVERIFY(add(c, {record(7, 500, now - 2000)}).success());
    QVERIFY(add(old, {record(1, 5000, yesterday)}).success());
    // The same records again are not counted twice.
    const ProbeReply again = add(a, {record(1, 300, now - 5000), record(2, 200, now - 4000)});
    QVERIFY(again.success());
    // A repeat is not an error: the reply succeeds and reports that nothing was added.
    QCOMPARE(again.data().toObject().value(QStringLiteral("added")).toInt(), 0);
    // A banned user's words are refused and never ranked.
    service.createUser({{QStringLiteral("id"), banned.id}, {QStringLiteral("banned"), true}});
    // createUser with an existing id changes that user. The token was issued before the ban, so
    // the 403 shows that the ban is checked on the request and not just at login.
    QCOMPARE(add(banned, {record(1, 9000, now)}).code(), 403);

    // Today: b 800, then a and c tied at 500 in a stable order (lower id first).
    const ProbeReply day = probe.postEmpty(QStringLiteral("user/action/dayCountRank"), a.token);
    QVERIFY(day.success());
    const QJsonArray dayList = day.data().toArray();
    // Neither old, whose words are from yesterday, nor banned, whose words were refused, may
    // appear.
    QCOMPARE(ids(dayList), (QList<qint64>{b.id, a.id, c.id}));
    QCOMPARE(dayList.at(1).toObject().value(QStringLiteral("dayCount")).toInteger(), 500);
    for (const QJsonValue &entry : dayList) {
        // Other users see these lists, so private keys must not be in them. The key is passed as
        // the failure message to show which one got through.
        for (const char *key : {"bindEmail", "coinCount", "tokenCoinCount", "banned", "token"})
            QVERIFY2(!entry.toObject().contains(QLatin1String(key)), key);
    }
    // Own places agree with the list; no words today means no place.
    const auto placeOf = [&probe](const QString &path, const TestUser &u) {
        return probe.postEmpty(QStringLiteral("user/action/") + path, u.token).data().toObject();
    };
    const QJsonObject cPlace = placeOf(QStringLiteral("userDayCountRank"), c);
    // Tied users do not share a place: a and c both have 500 words, a is 2nd and c 3rd, matching
    // their positions in the list.
    QCOMPARE(cPlace.value(QStringLiteral("rankNum")).toInt(), 3);
    QCOMPARE(cPlace.value(QStringLiteral("rankCount")).toInt(), 500);
    QCOMPARE(
        placeOf(QStringLiteral("userDayCountRank"), a).value(QStringLiteral("rankNum")).toInt(), 2);
    QCOMPARE(
        placeOf(QStringLiteral("userDayCountRank"), old).value(QStringLiteral("rankNum")).toInt(),
        0);
    QCOMPARE(placeOf(QStringLiteral("userDayCountRank"), banned)
                 .value(QStringLiteral("rankNum"))
                 .toInt(),
             0);

    // In total the older words count too.
    const QJsonArray all =
        probe.postEmpty(QStringLiteral("user/action/allCountRank"), a.token).data().toArray();
    // Old's 5000 words from yesterday now count and put it first; the other three keep their order
    // from today's list.
    QCOMPARE(ids(all), (QList<qint64>{old.id, b.id, a.id, c.id}));
    QCOMPARE(all.first().toObject().value(QStringLiteral("allCount")).toInteger(), 5000);
    QCOMPARE(
        placeOf(QStringLiteral("userAllCountRank"), old).value(QStringLiteral("rankNum")).toInt(),
        1);
    // Experience comes from writing: one point per 10 words.
    const QJsonArray exp =
        probe.postEmpty(QStringLiteral("user/action/exprRank"), a.token).data().toArray();
    QCOMPARE(ids(exp).first(), old.id);
    // 5000 words / 10 = 500 points, earned by old in a single record.
    QCOMPARE(exp.first().toObject().value(QStringLiteral("experience")).toInteger(), 500);

    // No token is sent, so the answer has to be 401 even for a public ranking.
    QCOMPARE(probe.postEmpty(QStringLiteral("user/action/dayCountRank")).code(), 401);
}

// Input that is not a JSON array is refused whole with 400. Inside an array, bad entries are
// skipped one by one and the reply is still 200, with added giving the number that counted.
void TestServiceSocial::addDayCountInput_data()
{
    QTest::addColumn<QString>("addList");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("added");
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QTest::newRow("not JSON") << QStringLiteral("[{") << 400 << 0;
    QTest::newRow("an object") << json(record(1, 10, now)) << 400 << 0;
    QTest::newRow("empty list") << QStringLiteral("[]") << 200 << 0;
    // Six entries, one counted. Left out are a count of 100001, a time three days ahead, a useTime
    // of -1, a bare string and a time of 0. The record with count -20 is what remains: negative
    // counts are accepted.
    QTest::newRow("implausible records left out")
        << json(QJsonArray{record(1, 100001, now), record(2, 10, now + 3 * 86400000LL),
                           record(3, 10, now, -1), QStringLiteral("x"), record(4, 10, 0),
                           record(5, -20, now)})
        << 200 << 1;
    // A number sent as text is not converted: the record is skipped, while the request itself
    // succeeds.
    QTest::newRow("a count as text") << QStringLiteral("[{\"id\":1,\"count\":\"5\",\"createAt\":%1,"
                                                       "\"useTime\":0}]")
                                            .arg(now)
                                     << 200 << 0;
}

void TestServiceSocial::addDayCountInput()
{
    QFETCH(QString, addList);
    QFETCH(int, code);
    QFETCH(int, added);
    // A new user for each row, so a record id used in an earlier row cannot be taken for a repeat.
    const TestUser u = user(QStringLiteral("写手"));
    HttpsProbe probe(m_service);
    const ProbeReply reply = probe.postForm(QStringLiteral("user/action/addDayCount"),
                                            {{QStringLiteral("addList"), addList}}, u.token);
    QCOMPARE(reply.code(), code);
    // A refused request has no count to compare, so added matters only in the rows that expect
    // 200.
    if (code == 200)
        QCOMPARE(reply.data().toObject().value(QStringLiteral("added")).toInt(), added);
}

void TestServiceSocial::todayRecordAndOwnFigures()
{
    const TestUser writer = user(QStringLiteral("写手"));
    const TestUser reader = user(QStringLiteral("读者"));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Two days back despite the name: 86400000 * 2 ms is 48 hours, well outside today.
    const qint64 yesterday = now - 86400000LL * 2;
    HttpsProbe probe(m_service);
    QVERIFY(
        probe
            .postForm(QStringLiteral("user/action/addDayCount"),
                      {{QStringLiteral("addList"),
                        json(QJsonArray{
                            record(1, 120, now - 60000, 600000), record(2, 30, now - 60000, 300000),
                            record(3, 400, now - 1000, 1800000), record(4, 999, yesterday)})}},
                      writer.token)
            .success());
    // Anyone's curve of today: words per instant, records at one instant summed.
    const QJsonObject curve =
        probe
            .postForm(QStringLiteral("user/action/getUserTodayRecord"),
                      {{QStringLiteral("userId"), QString::number(writer.id)}}, reader.token)
            .data()
            .toObject();
    // Four records give two points: the first two share an instant and the fourth is not from
    // today. The keys are the instants in milliseconds, written as text.
    QCOMPARE(curve.size(), 2);
    // 120 + 30 = 150 words at the shared instant.
    QCOMPARE(curve.value(QString::number(now - 60000)).toInt(), 150);
    QCOMPARE(curve.value(QString::number(now - 1000)).toInt(), 400);

    const QJsonObject mine = me(writer);
    // 120 + 30 + 400 = 550; the 999 older words are left out.
    QCOMPARE(mine.value(QStringLiteral("dayCount")).toInteger(), 550);
    // 600000 + 300000 + 1800000 ms, which is 45 minutes. The fourth record's default minute is
    // missing, so this figure covers today as well.
    QCOMPARE(mine.value(QStringLiteral("useTime")).toInteger(), 2700000);
    // Today's 550 plus the older 999.
    QCOMPARE(mine.value(QStringLiteral("allCount")).toInteger(), 1549);
    QCOMPARE(QDateTime::fromMSecsSinceEpoch(mine.value(QStringLiteral("dayCountDate")).toInteger())
                 .date(),
             QDate::currentDate());
}

void TestServiceSocial::changeInfoTakesOnlyProfileKeys()
{
    const TestUser u = user(QStringLiteral("旧名"), {{QStringLiteral("coinCount"), 3}});
    // Starts from the full user info and sends it all back with changes, so the request carries
    // many keys besides the editable ones.
    QJsonObject sent = me(u);
    sent.insert(QStringLiteral("name"), QStringLiteral("新名"));
    sent.insert(QStringLiteral("sex"), true);
    sent.insert(QStringLiteral("sign"), QStringLiteral("<b>签名</b>"));
    // Keys the user may not set ride along: they change nothing.
    sent.insert(QStringLiteral("id"), 1);
    sent.insert(QStringLiteral("coinCount"), 99999);
    sent.insert(QStringLiteral("vipOverDate"), 4102444800000LL);
    sent.insert(QStringLiteral("experience"), 1000000);
    sent.insert(QStringLiteral("bindEmail"), QStringLiteral("x@evil.cn"));
    HttpsProbe probe(m_service);
    // Keys that may not be set are ignored, not refused, as long as at least one profile key is
    // present; the refusal table covers a body with none.
    QVERIFY(probe.postJson(QStringLiteral("user/action/changeInfo"), sent, u.token).success());
    const QJsonObject after = me(u);
    QCOMPARE(after.value(QStringLiteral("id")).toInteger(), u.id);
    QCOMPARE(after.value(QStringLiteral("name")).toString(), QStringLiteral("新名"));
    QCOMPARE(after.value(QStringLiteral("sex")).toBool(), true);
    // The markup has to come back exactly as sent: the service neither strips nor escapes it.
    QCOMPARE(after.value(QStringLiteral("sign")).toString(), QStringLiteral("<b>签名</b>"));
    // The 3 coins set at creation differ from both the default and the value sent, so a reset
    // would be noticed as well as an overwrite.
    QCOMPARE(after.value(QStringLiteral("coinCount")).toInteger(), 3);
    QCOMPARE(after.value(QStringLiteral("vipOverDate")).toInteger(), 0);
    QCOMPARE(after.value(QStringLiteral("experience")).toInteger(), 0);
    QVERIFY(
        after.value(QStringLiteral("bindEmail")).toString().endsWith(QLatin1String("@social.cn")));
}

// Each body breaks one rule and must be refused with 400. Names and signs have an upper length, a
// name of spaces counts as empty, and values must have the right JSON type.
void TestServiceSocial::changeInfoRefusals_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("not JSON") << QByteArray("name=x");
    QTest::newRow("no profile key") << QByteArray("{\"coinCount\":5}");
    QTest::newRow("empty name") << QByteArray("{\"name\":\"  \"}");
    // Eleven copies of one Chinese character, one over the longest name allowed.
    QTest::newRow("name of 11")
        << QString(QStringLiteral("{\"name\":\"%1\"}")).arg(QString(11, QChar(0x540D))).toUtf8();
    QTest::newRow("sign of 51")
        << QStringLiteral("{\"sign\":\"%1\"}").arg(QString(51, u'x')).toUtf8();
    QTest::newRow("sex as text") << QByteArray("{\"sex\":\"1\"}");
    QTest::newRow("QQ as number") << QByteArray("{\"QQ\":12345}");
}

void TestServiceSocial::changeInfoRefusals()
{
    QFETCH(QByteArray, body);
    const TestUser u = user(QStringLiteral("名字"));
    HttpsProbe probe(m_service);
    // Uses the raw post() so the body goes out byte for byte, which the row that is not JSON
    // needs. The token header therefore has to be given by hand.
    const ProbeReply reply =
        probe.post(QStringLiteral("user/action/changeInfo"), body, "application/json;charset=UTF-8",
                   {{"token", u.token.toUtf8()}});
    QCOMPARE(reply.code(), 400);
    // A refusal must leave the stored profile untouched.
    QCOMPARE(me(u).value(QStringLiteral("name")).toString(), QStringLiteral("名字"));
}

void TestServiceSocial::avatarRoundTrip()
{
    const TestUser u = user(QStringLiteral("头像"));
    // JPEG bytes whose Base64 holds "+", "/" and "=".
    QByteArray jpeg("\xFF\xD8\xFF\xE0");
    // Fills in 300 varied bytes. As 37 is odd, the first 256 steps pass through every byte value;
    // i = 0 gives 251 and i = 1 gives 288 & 0xFF = 32.
    for (int i = 0; i < 300; ++i)
        jpeg.append(char((i * 37 + 251) & 0xFF));
    jpeg.append("\xFB\xFF\xBF\xFF\xD9");
    // Appended as a char because a zero inside the literal would end the string. 4 + 300 + 5 + 1 =
    // 310 bytes leave a remainder of 1 when divided by 3, which forces the padding.
    jpeg.append(char(0)); // 310 bytes: the Base64 ends in "="
    const QByteArray base64 = jpeg.toBase64();
    // Makes sure the sample really has the awkward characters. A plus sign, for one, would turn
    // into a space if the body were decoded as a form.
    QVERIFY(base64.contains('+') && base64.contains('/') && base64.endsWith('='));
    HttpsProbe probe(m_service);
    // The body is the bare Base64 text, not JSON, although the content type says so.
    const ProbeReply reply =
        probe.post(QStringLiteral("user/action/changeUserHeadImg"), base64,
                   "application/json;charset=UTF-8", {{"token", u.token.toUtf8()}});
    QVERIFY2(reply.success(), reply.body.constData());
    const QString url = reply.data().toString();
    QVERIFY2(url.startsWith(m_service.baseUrl() + QStringLiteral("files/")), qPrintable(url));
    QCOMPARE(me(u).value(QStringLiteral("userImgUrl")).toString(), url);
    // A plain download, no API headers, over the test CA.
    const ProbeReply file = probe.getFrom(url, QStringLiteral("127.0.0.1"));
    QCOMPARE(file.httpStatus, 200);
    // The file must be the decoded bytes exactly, including the trailing zero.
    QCOMPARE(file.body, jpeg);

    // Not a JPEG, or not Base64: refused, the avatar stays.
    for (const QByteArray &bad : {QByteArray("iVBORw0KGgo="), QByteArray("not base64!")}) {
        QCOMPARE(probe
                     .post(QStringLiteral("user/action/changeUserHeadImg"), bad,
                           "application/json;charset=UTF-8", {{"token", u.token.toUtf8()}})
                     .code(),
                 400);
    }
    // The two refused uploads must not have replaced or cleared the picture.
    QCOMPARE(me(u).value(QStringLiteral("userImgUrl")).toString(), url);
    // A path with ".." must not lead out of the files folder; it is answered like a file that does
    // not exist.
    QCOMPARE(probe
                 .getFrom(m_service.baseUrl() + QStringLiteral("files/../users.jpg"),
                          QStringLiteral("127.0.0.1"))
                 .httpStatus,
             404);
}

void TestServiceSocial::replacedAvatarGoesWhenNobodyShowsIt()
{
    const TestUser a = user(QStringLiteral("甲"));
    const TestUser b = user(QStringLiteral("乙"));
    HttpsProbe probe(m_service);
    // A JPEG start followed by 1000 equal bytes: enough to pass as a picture, and the same fill
    // gives the same bytes each time.
    const auto picture = [](char fill) {
        return QByteArray("\xFF\xD8\xFF\xE0") + QByteArray(1000, fill);
    };
    // Returns the new picture's URL, or an empty string if the upload was refused.
    const auto change = [&](const TestUser &u, const QByteArray &jpeg) {
        const ProbeReply reply =
            probe.post(QStringLiteral("user/action/changeUserHeadImg"), jpeg.toBase64(),
                       "application/json;charset=UTF-8", {{"token", u.token.toUtf8()}});
        return reply.success() ? reply.data().toString() : QString();
    };
    // True if the URL can be downloaded, without any token.
    const auto served = [&](const QString &url) {
        return probe.getFrom(url, QStringLiteral("127.0.0.1")).httpStatus == 200;
    };

    // Both show the first picture; A replaces it three times.
    const QString first = change(a, picture('1'));
    QVERIFY(!first.isEmpty());
    // Equal bytes give an equal URL, so two users can share one stored file. That is why replacing
    // a picture may delete the old file only if no other user still shows it.
    QCOMPARE(change(b, picture('1')), first);
    QStringList urls{first};
    for (const char fill : {'2', '3', '4'}) {
        urls.append(change(a, picture(fill)));
        QVERIFY(!urls.last().isEmpty());
    }
    QVERIFY(served(first)); // B still shows it
    // The list now holds pictures 1 to 4. Numbers 2 and 3 were shown by A alone and went when A
    // replaced them; number 4 is A's current one.
    QVERIFY(!served(urls.at(1)));
    QVERIFY(!served(urls.at(2)));
    QVERIFY(served(urls.at(3)));

    // The same picture again keeps it; B's change lets the first one go.
    QCOMPARE(change(a, picture('4')), urls.at(3));
    QVERIFY(served(urls.at(3)));
    QCOMPARE(change(b, picture('4')), urls.at(3));
    // B was the last user showing the first picture; number 4 is now shared by both.
    QVERIFY(!served(first));
    QVERIFY(served(urls.at(3)));
    QCOMPARE(me(a).value(QStringLiteral("userImgUrl")).toString(), urls.at(3));
}

void TestServiceSocial::lockPriceAndPenalty()
{
    // The starting amounts are chosen so that each step below reaches an edge: 1 token coin, 4
    // coins and 30 points of experience.
    const TestUser u = user(QStringLiteral("锁"), {{QStringLiteral("tokenCoinCount"), 1},
                                                   {QStringLiteral("coinCount"), 4},
                                                   {QStringLiteral("experience"), 30}});
    HttpsProbe probe(m_service);
    // Pays to lift a lock of the given number of units; each unit costs 2.
    const auto release = [&](int units) {
        return probe.postForm(QStringLiteral("user/action/cancelWordLock"),
                              {{QStringLiteral("type"), QStringLiteral("false")},
                               {QStringLiteral("count"), QString::number(units)}},
                              u.token);
    };
    // 2 units cost 4: the token coin first, then 3 coins.
    QVERIFY(release(2).success());
    QCOMPARE(me(u).value(QStringLiteral("tokenCoinCount")).toInteger(), 0);
    // Cost 2 * 2 = 4: 1 token coin and 3 of the 4 coins, which leaves 1.
    QCOMPARE(me(u).value(QStringLiteral("coinCount")).toInteger(), 1);
    // Too few left: refused, nothing taken.
    QCOMPARE(release(1).code(), 403);
    QCOMPARE(me(u).value(QStringLiteral("coinCount")).toInteger(), 1);
    // Zero units is bad input (400), unlike a lack of coins (403).
    QCOMPARE(release(0).code(), 400);

    // The type says how count is read: "true" means milliseconds still to go, "false" means words.
    // The reply's data is the number of points really taken.
    const auto penalty = [&](const QString &time, qint64 count) {
        return probe.postForm(
            QStringLiteral("user/action/decUserExpr"),
            {{QStringLiteral("type"), time}, {QStringLiteral("count"), QString::number(count)}},
            u.token);
    };
    // 9.5 minutes to go: 10 points.
    const ProbeReply minutes = penalty(QStringLiteral("true"), 570000);
    QVERIFY(minutes.success());
    // 570000 ms / 60000 = 9.5 minutes, rounded up to 10 points; 20 of the 30 remain.
    QCOMPARE(minutes.data().toInt(), 10);
    // 10000 words would be 100 points: only the 20 left are taken.
    QCOMPARE(penalty(QStringLiteral("false"), 10000).data().toInt(), 20);
    QCOMPARE(me(u).value(QStringLiteral("experience")).toInteger(), 0);
    // Only the words "true" and "false" are valid types; "1" is refused instead of being read as
    // true.
    QCOMPARE(penalty(QStringLiteral("1"), 10).code(), 400);
}

void TestServiceSocial::signInAndTasks()
{
    const TestUser u = user(QStringLiteral("签到"));
    HttpsProbe probe(m_service);
    const QJsonObject before =
        probe.postForm(QStringLiteral("user/action/signInDayCount"), {}, u.token).data().toObject();
    // A user who has never signed in gets zeros, not an error.
    QCOMPARE(before.value(QStringLiteral("signInDayCount")).toInt(), 0);
    QCOMPARE(before.value(QStringLiteral("updatedAt")).toInteger(), 0);

    const ProbeReply first = probe.postForm(QStringLiteral("user/action/signInDay"), {}, u.token);
    QVERIFY(first.success());
    QVERIFY(first.data().toString().contains(QStringLiteral("经验+5")));
    const ProbeReply second = probe.postForm(QStringLiteral("user/action/signInDay"), {}, u.token);
    // The second sign-in on the same day is refused with 403 and must add nothing; the state read
    // next still counts one day.
    QCOMPARE(second.code(), 403);
    QCOMPARE(second.message(), QStringLiteral("今日已签到"));
    const QJsonObject state =
        probe.postForm(QStringLiteral("user/action/signInDayCount"), {}, u.token).data().toObject();
    QCOMPARE(state.value(QStringLiteral("signInDayCount")).toInt(), 1);
    QCOMPARE(state.value(QStringLiteral("userId")).toInteger(), u.id);
    QCOMPARE(
        QDateTime::fromMSecsSinceEpoch(state.value(QStringLiteral("updatedAt")).toInteger()).date(),
        QDate::currentDate());
    // Sign-in reward 5 plus the sign-in task's 10.
    const QJsonObject afterSignIn = me(u);
    QCOMPARE(afterSignIn.value(QStringLiteral("experience")).toInteger(), 15);
    const qint64 tokens = afterSignIn.value(QStringLiteral("tokenCoinCount")).toInteger();
    // The token coins of a sign-in are not a fixed number, so a range is checked and the amount
    // kept for the comparison at the end.
    QVERIFY(tokens >= 2 && tokens <= 4);

    // 1200 words today finish the 1000-word task once, however often they arrive.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The two records differ in id and time, so neither is dropped as a repeat. The first leaves
    // the day at 600 words, the second takes it to 1200 and past the task's 1000.
    for (int i = 0; i < 2; ++i) {
        QVERIFY(probe
                    .postForm(QStringLiteral("user/action/addDayCount"),
                              {{QStringLiteral("addList"),
                                json(QJsonArray{record(10 + i, 600, now - 1000 + i)})}},
                              u.token)
                    .success());
    }
    const QJsonArray tasks =
        probe.postForm(QStringLiteral("user/action/taskList"), {}, u.token).data().toArray();
    QCOMPARE(tasks.size(), 3);
    // Maps task id to finish time, where 0 stands for not finished today.
    QMap<qint64, qint64> finished;
    for (const QJsonValue &t : tasks) {
        const QJsonObject task = t.toObject();
        QVERIFY(!task.value(QStringLiteral("taskName")).toString().isEmpty());
        finished.insert(task.value(QStringLiteral("id")).toInteger(),
                        task.value(QStringLiteral("userFinishTime")).toInteger());
    }
    // The sign-in task and the 1000-word task are done; the third has not been touched.
    QVERIFY(finished.value(1) > 0);
    QVERIFY(finished.value(2) > 0);
    QCOMPARE(finished.value(3), 0);
    // 15 + 120 from writing + 20 for the task.
    QCOMPARE(me(u).value(QStringLiteral("experience")).toInteger(), 155);
    QCOMPARE(me(u).value(QStringLiteral("tokenCoinCount")).toInteger(), tokens + 1);
}

void TestServiceSocial::follows()
{
    const TestUser a = user(QStringLiteral("甲"));
    const TestUser b = user(QStringLiteral("乙"));
    HttpsProbe probe(m_service);
    const auto form = [](qint64 id) {
        return HttpsProbe::Form{{QStringLiteral("followUserId"), QString::number(id)}};
    };
    // Fetches the first page, up to 50 entries, of the given user's own fans or follows.
    const auto page = [&](const QString &path, const TestUser &u) {
        return probe
            .postForm(QStringLiteral("user/friend/") + path,
                      {{QStringLiteral("offset"), QStringLiteral("0")},
                       {QStringLiteral("count"), QStringLiteral("50")}},
                      u.token)
            .data()
            .toArray();
    };
    QCOMPARE(probe.postForm(QStringLiteral("user/friend/isFriend"), form(b.id), a.token).data(),
             QJsonValue(false));
    QVERIFY(
        probe.postForm(QStringLiteral("user/friend/addUserFriend"), form(b.id), a.token).success());
    // Following somebody twice succeeds both times; the fan list below must still have one entry.
    QVERIFY(
        probe.postForm(QStringLiteral("user/friend/addUserFriend"), form(b.id), a.token).success());
    QCOMPARE(probe.postForm(QStringLiteral("user/friend/isFriend"), form(b.id), a.token).data(),
             QJsonValue(true));
    // Following has a direction: a follows b, which does not make b a follower of a.
    QCOMPARE(probe.postForm(QStringLiteral("user/friend/isFriend"), form(a.id), b.token).data(),
             QJsonValue(false));

    // One way: isEachOther is the number 0.
    QJsonArray fans = page(QStringLiteral("userFans"), b);
    QCOMPARE(fans.size(), 1);
    QJsonObject fan = fans.first().toObject();
    QCOMPARE(fan.value(QStringLiteral("id")).toInteger(), a.id);
    QCOMPARE(fan.value(QStringLiteral("name")).toString(), QStringLiteral("甲"));
    // Compared as a QJsonValue because its type matters: the number 0 is not equal to false.
    // isOnline in the same entry is a real boolean.
    QCOMPARE(fan.value(QStringLiteral("isEachOther")), QJsonValue(0));
    QVERIFY(fan.value(QStringLiteral("isOnline")).isBool());
    QVERIFY(!fan.contains(QStringLiteral("coinCount")));
    // Both ways: the number 1, on both lists.
    QVERIFY(
        probe.postForm(QStringLiteral("user/friend/addUserFriend"), form(a.id), b.token).success());
    fan = page(QStringLiteral("userFans"), b).first().toObject();
    QCOMPARE(fan.value(QStringLiteral("isEachOther")), QJsonValue(1));
    const QJsonArray follows = page(QStringLiteral("userFollows"), a);
    QCOMPARE(ids(follows), QList<qint64>{b.id});
    QCOMPARE(follows.first().toObject().value(QStringLiteral("isEachOther")), QJsonValue(1));

    const QJsonObject counts =
        probe
            .get(QStringLiteral("user/friend/userFansAndFollowsCount?userId=%1").arg(b.id), a.token)
            .data()
            .toObject();
    // Each follows the other at this point, so both of b's counts are 1. The request is made by a:
    // the counts of other users may be read.
    QCOMPARE(counts.value(QStringLiteral("fansCount")).toInt(), 1);
    QCOMPARE(counts.value(QStringLiteral("followsCount")).toInt(), 1);

    // Following oneself is bad input (400), while an id that belongs to nobody gives 404.
    QCOMPARE(
        probe.postForm(QStringLiteral("user/friend/addUserFriend"), form(a.id), a.token).code(),
        400);
    QCOMPARE(
        probe.postForm(QStringLiteral("user/friend/addUserFriend"), form(987654), a.token).code(),
        404);
    QVERIFY(probe.postForm(QStringLiteral("user/friend/deleteUserFriend"), form(b.id), a.token)
                .success());
    // a's unfollow removes one direction. b still follows a, but the entry must fall back to not
    // mutual.
    QVERIFY(page(QStringLiteral("userFans"), b).isEmpty());
    QCOMPARE(page(QStringLiteral("userFollows"), b)
                 .first()
                 .toObject()
                 .value(QStringLiteral("isEachOther")),
             QJsonValue(0));
}

// None of the three users opens a notice channel, so the chat has to be stored until its receiver
// asks for it.
void TestServiceSocial::chatWaitsForAnOfflineReceiver()
{
    const TestUser a = user(QStringLiteral("甲"));
    const TestUser b = user(QStringLiteral("乙"));
    const TestUser c = user(QStringLiteral("丙"));
    HttpsProbe probe(m_service);
    // A body that names another sender changes nothing: the sender is the session's user.
    const ProbeReply sent = probe.postForm(QStringLiteral("push/chat/sendChat"),
                                           {{QStringLiteral("type"), QStringLiteral("0")},
                                            {QStringLiteral("toUserId"), QString::number(b.id)},
                                            {QStringLiteral("content"), QStringLiteral("你好 +1")},
                                            {QStringLiteral("fromUserId"), QString::number(c.id)},
                                            {QStringLiteral("thisUserId"), QString::number(c.id)}},
                                           a.token);
    // The content holds a space and a plus sign, two characters that form encoding easily mixes
    // up; the text is compared again on arrival.
    QVERIFY2(sent.success(), sent.body.constData());

    // Another user cannot take b's waiting chats.
    QVERIFY(probe.postForm(QStringLiteral("push/chat/getUserChats"), {}, c.token)
                .data()
                .toArray()
                .isEmpty());
    const QJsonArray waiting =
        probe.postForm(QStringLiteral("push/chat/getUserChats"), {}, b.token).data().toArray();
    QCOMPARE(waiting.size(), 1);
    const QJsonObject chat = waiting.first().toObject();
    // thisUserId is the sender. It has to be a, whose token sent the request, though the form
    // named c.
    QCOMPARE(chat.value(QStringLiteral("thisUserId")).toInteger(), a.id);
    QCOMPARE(chat.value(QStringLiteral("toUserId")).toInteger(), b.id);
    QCOMPARE(chat.value(QStringLiteral("type")).toInt(), 0);
    QCOMPARE(chat.value(QStringLiteral("content")).toString(), QStringLiteral("你好 +1"));
    QVERIFY(chat.value(QStringLiteral("createdAt")).toInteger() > 0);
    // Handed out once.
    QVERIFY(probe.postForm(QStringLiteral("push/chat/getUserChats"), {}, b.token)
                .data()
                .toArray()
                .isEmpty());
}

void TestServiceSocial::sendChatRefusals_data()
{
    QTest::addColumn<QString>("type");
    // Placeholders are needed because the users are created later, when each row runs.
    QTest::addColumn<QString>("to"); // "peer", "self" or an id
    QTest::addColumn<QString>("content");
    QTest::addColumn<int>("code");
    QTest::newRow("system type") << QStringLiteral("100") << QStringLiteral("peer")
                                 << QStringLiteral("x") << 400;
    QTest::newRow("echo type") << QStringLiteral("110") << QStringLiteral("peer")
                               << QStringLiteral("x") << 400;
    QTest::newRow("empty") << QStringLiteral("0") << QStringLiteral("peer") << QStringLiteral(" \n")
                           << 400;
    // With the 1000-character row at the end, this pins the limit. The character takes 3 bytes in
    // UTF-8, so 1000 of them are 3000 bytes and the limit counts characters, not bytes.
    QTest::newRow("1001 characters")
        << QStringLiteral("0") << QStringLiteral("peer") << QString(1001, u'字') << 400;
    QTest::newRow("to oneself") << QStringLiteral("0") << QStringLiteral("self")
                                << QStringLiteral("x") << 400;
    QTest::newRow("to nobody") << QStringLiteral("0") << QStringLiteral("987654")
                               << QStringLiteral("x") << 404;
    // A chat of type 3 is an invitation, and its content has to name a room; plain text is
    // refused.
    QTest::newRow("invitation not a room")
        << QStringLiteral("3") << QStringLiteral("peer") << QStringLiteral("come") << 400;
    QTest::newRow("1000 characters")
        << QStringLiteral("0") << QStringLiteral("peer") << QString(1000, u'字') << 200;
}

void TestServiceSocial::sendChatRefusals()
{
    QFETCH(QString, type);
    QFETCH(QString, to);
    QFETCH(QString, content);
    QFETCH(int, code);
    // New users for each row, so b's waiting chats start out empty.
    const TestUser a = user(QStringLiteral("甲"));
    const TestUser b = user(QStringLiteral("乙"));
    const QString toId = to == QLatin1String("peer")   ? QString::number(b.id)
                         : to == QLatin1String("self") ? QString::number(a.id)
                                                       : to;
    HttpsProbe probe(m_service);
    QCOMPARE(probe
                 .postForm(QStringLiteral("push/chat/sendChat"),
                           {{QStringLiteral("type"), type},
                            {QStringLiteral("toUserId"), toId},
                            {QStringLiteral("content"), content}},
                           a.token)
                 .code(),
             code);
    // The status code alone is not enough: a refused chat must not have been stored, and the
    // accepted one must be waiting exactly once.
    QCOMPARE(probe.postForm(QStringLiteral("push/chat/getUserChats"), {}, b.token)
                 .data()
                 .toArray()
                 .size(),
             code == 200 ? 1 : 0);
}

// Sends one notice to a and one to everyone, then has b ask with a's id in the parameters. Notices
// to everyone stay in the shared service, so another test sending one could upset the numbers
// expected here.
void TestServiceSocial::noticesAreTheUsersOwn()
{
    const TestUser a = user(QStringLiteral("甲"));
    const TestUser b = user(QStringLiteral("乙"));
    // In seconds, and one second early, so that notices stamped within the current second still
    // count as later.
    const qint64 before = QDateTime::currentSecsSinceEpoch() - 1;
    QVERIFY(m_service
                .control(QStringLiteral("notice"),
                         {{QStringLiteral("userId"), a.id},
                          {QStringLiteral("msg"), QStringLiteral("给甲的通知")}})
                .value(QStringLiteral("success"))
                .toBool());
    // Puts a few milliseconds between the two notices so that newest first has a clear order.
    QTest::qWait(5);
    QVERIFY(m_service
                .control(QStringLiteral("notice"),
                         {{QStringLiteral("userId"), 0},
                          {QStringLiteral("msg"), QStringLiteral("全体通知")}})
                .value(QStringLiteral("success"))
                .toBool());
    HttpsProbe probe(m_service);
    // Takes the session and the id in the query separately, so that the two can disagree.
    const auto notices = [&](const TestUser &u, qint64 askedFor) {
        return probe
            .get(QStringLiteral("push/notice/getUserNotice?offset=0&count=20&userId=%1")
                     .arg(askedFor),
                 u.token)
            .data()
            .toArray();
    };
    // b asking with a's id still gets only what is b's: the notice to everyone.
    const QJsonArray forB = notices(b, a.id);
    QCOMPARE(forB.size(), 1);
    QCOMPARE(forB.first().toObject().value(QStringLiteral("msg")).toString(),
             QStringLiteral("全体通知"));
    QCOMPARE(forB.first().toObject().value(QStringLiteral("isSendAll")), QJsonValue(true));
    // a gets both, newest first.
    const QJsonArray forA = notices(a, 0);
    QCOMPARE(forA.size(), 2);
    QCOMPARE(forA.at(0).toObject().value(QStringLiteral("msg")).toString(),
             QStringLiteral("全体通知"));
    QCOMPARE(forA.at(1).toObject().value(QStringLiteral("userId")).toInteger(), a.id);
    QCOMPARE(forA.at(1).toObject().value(QStringLiteral("isSendAll")), QJsonValue(false));

    // The count takes seconds; b's count never includes a's notice.
    const auto count = [&](const TestUser &u, qint64 lastTime, qint64 askedFor) {
        return probe
            .get(QStringLiteral("push/notice/getUserNoticeCount?lastTime=%1&userId=%2")
                     .arg(lastTime)
                     .arg(askedFor),
                 u.token)
            .data()
            .toInt();
    };
    QCOMPARE(count(a, before, a.id), 2);
    QCOMPARE(count(b, before, a.id), 1);
    // A time ahead of now leaves nothing to count, even for a user who has notices.
    QCOMPARE(count(a, QDateTime::currentSecsSinceEpoch() + 1, a.id), 0);
    // A time that is not a number is refused; it is not read as 0, which would count every notice.
    QCOMPARE(probe.get(QStringLiteral("push/notice/getUserNoticeCount?lastTime=x"), a.token).code(),
             400);
}

PN_TEST_GUILESS_MAIN(TestServiceSocial)
#include "tst_servicesocial.moc"
