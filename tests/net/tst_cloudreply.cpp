// How a reply becomes what a caller sees: the envelope parse of the request
// helpers and the callback adapters, including the logins they store.

#include "core/settingutil.h"
#include "net/callbackadapter.h"
#include "net/cloudutil.h"
#include "net/friend.h"
#include "net/httpclient.h"
#include "net/notice.h"
#include "net/pkroom.h"
#include "net/user.h"
#include "tests/support/testworld.h"

#include <QJsonDocument>
#include <QTest>

namespace {
// Any JSON value as compact text (wrapped in an array so scalars print too).
QByteArray text(const QJsonValue &value)
{
    // QJsonObject keeps its keys sorted, so the expected texts below must list keys alphabetically
    // (code, httpStatus, message, success), whatever order the reply body had.
    return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
}

// Reverse of text(): the brackets let a bare scalar such as 3 or null parse, and at(0) takes it
// out again. Malformed text gives an empty array and so an Undefined value, not an error.
QJsonValue json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0);
}

// What a callback received. The count is kept beside the values because a callback that never ran,
// or ran twice, could otherwise pass unnoticed.
struct Seen
{
    int calls = 0;
    QJsonValue data;
    bool ok = false;
    QString message;
};

// The returned callback holds a reference to seen, so seen must outlive it. A second call
// overwrites the values of the first and shows only in calls.
JsonCallback recorder(Seen &seen)
{
    return [&seen](const QJsonValue &data, bool ok, const QString &message) {
        ++seen.calls;
        seen.data = data;
        seen.ok = ok;
        seen.message = message;
    };
}

// Reads the raw setting instead of asking CloudUtil, so the tests can check the exact JSON text
// that a login leaves behind.
QString storedUserMsg()
{
    return SettingUtil::value(QStringLiteral("Login"), QStringLiteral("UserMsg")).toString();
}
} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data. The tests call the adapters directly with made-up replies, so no network is
// involved.
class TestCloudReply : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void envelope_data();
    void envelope();
    void entityOnRefusalWrapsTheEnvelope();
    void lists_data();
    void lists();
    void textAndNumber();
    void roomEntryCode_data();
    void roomEntryCode();
    void passwordLoginStoresWithoutToken();
    void loginOddReplies_data();
    void loginOddReplies();
    void tokenLoginStoresOnlyForTheSameLogin();
};

void TestCloudReply::init()
{
    // Qt Test calls init() before every test and every data row. The stored login outlives a
    // single test, so it is reset here to an empty token, user id 0 and the text {}; rows that
    // expect no login depend on this.
    CloudUtil::saveLogin(QString(), QJsonObject());
}

void TestCloudReply::envelope_data()
{
    QTest::addColumn<bool>("httpOk");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("clientMessage");
    QTest::addColumn<int>("status");
    // The data column is the output of text(), so it has one more pair of brackets than the value
    // the callback gets.
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("message");

    // The HTTP request succeeded but the envelope refuses. The callback then gets the whole
    // envelope as data, with httpStatus added, so that a caller can still read the code.
    QTest::newRow("refused with code")
        << true << QByteArray(R"({"success":false,"code":1000,"message":"云盘容量不足"})")
        << QString() << 200
        << QByteArray(
               R"([{"code":1000,"httpStatus":200,"message":"云盘容量不足","success":false}])")
        << false << QStringLiteral("云盘容量不足");
    // On success only the inner data is passed on: [1,"a"] arrives and prints as [[1,"a"]].
    QTest::newRow("success array")
        << true << QByteArray(R"({"success":true,"data":[1,"a"]})") << QString() << 200
        << QByteArray(R"([[1,"a"]])") << true << QString();
    // A missing data key counts as null and does not turn a success into a failure.
    QTest::newRow("success null data") << true << QByteArray(R"({"success":true})") << QString()
                                       << 200 << QByteArray("[null]") << true << QString();
    QTest::newRow("upper-case keys")
        << true << QByteArray(R"({"SUCCESS":true,"DATA":"x"})") << QString() << 200
        << QByteArray(R"(["x"])") << true << QString();
    // A body that is no envelope fails with a message the user can read.
    QTest::newRow("plain text body")
        << true << QByteArray("hello") << QString() << 200 << QByteArray(R"([{"httpStatus":200}])")
        << false << HttpClient::unreachableMessage();
    // The readable success:true at the start counts for nothing, because the body as a whole does
    // not parse.
    QTest::newRow("cut-off envelope")
        << true << QByteArray(R"({"success":true,"data":[1,)") << QString() << 200
        << QByteArray(R"([{"httpStatus":200}])") << false << HttpClient::unreachableMessage();
    // Valid JSON is not enough: the top level has to be an object.
    QTest::newRow("array body") << true << QByteArray("[1]") << QString() << 200
                                << QByteArray(R"([{"httpStatus":200}])") << false
                                << HttpClient::unreachableMessage();
    QTest::newRow("http error with envelope")
        << false << QByteArray(R"({"success":false,"message":"M"})") << QStringLiteral("M") << 500
        << QByteArray(R"([{"httpStatus":500,"message":"M","success":false}])") << false
        << QStringLiteral("M");
    // Even without a body the data is an object with httpStatus, here 0, so callers can tell this
    // case from a server's refusal.
    QTest::newRow("no connection")
        << false << QByteArray() << HttpClient::unreachableMessage() << 0
        << QByteArray(R"([{"httpStatus":0}])") << false << HttpClient::unreachableMessage();
}

void TestCloudReply::envelope()
{
    QFETCH(bool, httpOk);
    QFETCH(QByteArray, body);
    QFETCH(QString, clientMessage);
    QFETCH(int, status);
    Seen seen;
    // parseResult turns a JsonCallback into the handler for a raw HTTP reply. Calling that handler
    // reports before it returns, which is why seen can be checked right away.
    CloudUtil::parseResult(recorder(seen))(httpOk, body, clientMessage, status);
    QCOMPARE(seen.calls, 1);
    QTEST(text(seen.data), "data");
    QTEST(seen.ok, "ok");
    QTEST(seen.message, "message");
    // An empty callback is allowed and simply drops the reply.
    CloudUtil::parseResult(JsonCallback())(httpOk, body, clientMessage, status);
}

void TestCloudReply::entityOnRefusalWrapsTheEnvelope()
{
    User user;
    // Starts as true so that the check for false also proves the callback ran.
    bool ok = true;
    QString message;
    CloudUtil::parseResult(CallbackAdapter::entity<User>(
        [&](const User &u, bool o, const QString &m) { user = u, ok = o, message = m; }))(
        true, R"({"success":false,"message":"M","code":404})", QString(), 200);
    QVERIFY(!ok);
    QCOMPARE(message, QStringLiteral("M"));
    // The entity is built from the refusal envelope, which has no id, hence 0, but does have other
    // keys, hence not empty.
    QCOMPARE(user.getId(), 0);
    QVERIFY(!user.isEmpty()); // callers decide on ok, never on an empty entity
}

void TestCloudReply::lists_data()
{
    // The kind selects the adapter in lists(): every for everyElement, nonEmpty for
    // nonEmptyObjects, and objects for objectElements.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QList<qint64>>("ids");
    using Ids = QList<qint64>;
    QTest::newRow("every: null data") << "every" << QByteArray("null") << true << Ids{};
    // A null element is kept as an entity with id 0, so the list stays as long as the array:
    // [null,{"id":1}] gives 0, 1.
    QTest::newRow("every: null element")
        << "every" << QByteArray(R"([null,{"id":1}])") << true << Ids{0, 1};
    QTest::newRow("every: failure")
        << "every" << QByteArray(R"({"httpStatus":0})") << false << Ids{};
    // Here both null and {} are dropped, leaving only id 2.
    QTest::newRow("non-empty: null and {}")
        << "nonEmpty" << QByteArray(R"([null,{},{"id":2}])") << true << Ids{2};
    // Only non-objects are dropped: 5 goes, while {} stays as an entity with id 0, unlike in
    // nonEmptyObjects.
    QTest::newRow("objects: number dropped")
        << "objects" << QByteArray(R"([5,{"id":3},{}])") << true << Ids{3, 0};
    // The list depends on the data alone; ok being false does not empty it.
    QTest::newRow("objects: array on failure")
        << "objects" << QByteArray(R"([{"id":4}])") << false << Ids{4};
    QTest::newRow("objects: envelope")
        << "objects" << QByteArray(R"({"httpStatus":500})") << false << Ids{};
}

void TestCloudReply::lists()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, data);
    QFETCH(bool, ok);
    QList<qint64> ids;
    int calls = 0;
    const QJsonValue value = json(data.constData());
    if (kind == QLatin1String("every")) {
        CallbackAdapter::everyElement<User>([&](const QList<User> &list, bool, const QString &) {
            ++calls;
            for (const User &user : list)
                ids.append(user.getId());
        })(value, ok, QString());
    } else if (kind == QLatin1String("nonEmpty")) {
        CallbackAdapter::nonEmptyObjects<Notice>(
            [&](const QList<Notice> &list, bool, const QString &) {
                ++calls;
                for (const Notice &notice : list)
                    ids.append(notice.getId());
            })(value, ok, QString());
    } else {
        CallbackAdapter::objectElements<Friend>(
            [&](const QList<Friend> &list, bool, const QString &) {
                ++calls;
                for (const Friend &row : list)
                    ids.append(row.getId());
            })(value, ok, QString());
    }
    // An empty list must still be reported once, or a caller would wait forever; comparing ids
    // alone would miss that.
    QCOMPARE(calls, 1);
    QTEST(ids, "ids");
}

void TestCloudReply::textAndNumber()
{
    QString code = QStringLiteral("unset");
    CallbackAdapter::text([&](const QString &t, bool, const QString &) { code = t; })(
        json(R"("abc")"), true, QString());
    QCOMPARE(code, QStringLiteral("abc"));
    // The code still holds "abc" from the call above, so an empty result shows that a failure
    // envelope is delivered as empty text.
    CallbackAdapter::text([&](const QString &t, bool, const QString &) { code = t; })(
        json(R"({"httpStatus":0})"), false, QString());
    QVERIFY(code.isEmpty());

    // Only a JSON number that is whole and fits an int gets through. The string "3", the fraction
    // 3.5 and 4294967296, which is 2 to the power 32, all become 0.
    const QList<QByteArray> inputs{"3", R"("3")", "3.5", "4294967296"};
    const QList<int> expected{3, 0, 0, 0};
    for (int i = 0; i < inputs.size(); ++i) {
        int count = -1;
        CallbackAdapter::number([&](int v, bool, const QString &) { count = v; })(
            json(inputs.at(i).constData()), true, QString());
        QCOMPARE(count, expected.at(i));
    }
}

void TestCloudReply::roomEntryCode_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("code");
    QTest::newRow("needs password")
        << QByteArray(R"({"success":false,"code":-10,"message":"房间需要密码"})") << -10;
    // With no code in the envelope the caller gets 0, which differs from both a stated refusal
    // code and the 200 of an accepted entry.
    QTest::newRow("refused without code") << QByteArray(R"({"success":false})") << 0;
    // Success is reported as 200 whatever code the body carries; the 5 here is ignored.
    QTest::newRow("accepted") << QByteArray(R"({"success":true,"code":5,"data":{"id":100001}})")
                              << 200;
}

void TestCloudReply::roomEntryCode()
{
    QFETCH(QByteArray, body);
    // Starts at 1, a value no row expects, so a callback that never ran fails the comparison.
    int code = 1;
    QJsonObject room;
    CloudUtil::parseResult(CallbackAdapter::roomEntry([&](const PkRoom &r, int c, const QString &) {
        code = c;
        room = r.getJson();
    }))(true, body, QString(), 200);
    QTEST(code, "code");
    if (code == 200)
        QCOMPARE(room.value(QStringLiteral("id")).toInteger(), 100001);
}

void TestCloudReply::passwordLoginStoresWithoutToken()
{
    QJsonValue seenData;
    CloudUtil::parseResult(CallbackAdapter::loginWithNewToken(
        [&](const QJsonValue &data, bool, const QString &) { seenData = data; }))(
        true, R"({"success":true,"data":{"id":7,"name":"x","token":"tok-7"}})", QString(), 200);
    // The token is taken out of the stored user text and kept separately, where getToken() finds
    // it, while the caller still receives the data with the token in it.
    QCOMPARE(storedUserMsg(), QStringLiteral(R"({"id":7,"name":"x"})"));
    QCOMPARE(CloudUtil::getToken(), QStringLiteral("tok-7"));
    QCOMPARE(CloudUtil::getUserId(), 7);
    QCOMPARE(seenData.toObject().value(QStringLiteral("token")).toString(),
             QStringLiteral("tok-7"));
}

void TestCloudReply::loginOddReplies_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("withCallback");
    QTest::addColumn<QString>("userMsg");
    QTest::addColumn<QString>("token");
    QTest::addColumn<bool>("ok");
    // Envelope keys may be upper case, but the token key must be spelled exactly: TOKEN is not
    // recognised, so it stays in the user text and the stored token is empty.
    QTest::newRow("TOKEN spelling")
        << QByteArray(R"({"success":true,"data":{"id":8,"TOKEN":"t"}})") << true
        << QStringLiteral(R"({"TOKEN":"t","id":8})") << QString() << true;
    // A success whose data is no object still reports ok, but leaves an empty user and no token.
    QTest::newRow("data not an object") << QByteArray(R"({"success":true,"data":"yes"})") << true
                                        << QStringLiteral("{}") << QString() << true;
    QTest::newRow("refused") << QByteArray(R"({"success":false,"message":"user"})") << true
                             << QStringLiteral("{}") << QString() << false;
    // Storing is the adapter's own work and does not depend on anyone listening for the outcome.
    QTest::newRow("no callback, still stored")
        << QByteArray(R"({"success":true,"data":{"id":9,"token":"t9"}})") << false
        << QStringLiteral(R"({"id":9})") << QStringLiteral("t9") << true;
}

void TestCloudReply::loginOddReplies()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, withCallback);
    int calls = 0;
    bool ok = false;
    // Stays empty unless the row asks for a callback. loginWithNewToken accepts this outcome-only
    // form as well as the JsonCallback used in the test above.
    OutcomeCallback callback;
    if (withCallback)
        callback = [&](bool o, const QString &) { ++calls, ok = o; };
    CloudUtil::parseResult(CallbackAdapter::loginWithNewToken(callback))(true, body, QString(),
                                                                         200);
    QTEST(storedUserMsg(), "userMsg");
    QTEST(CloudUtil::getToken(), "token");
    QCOMPARE(calls, withCallback ? 1 : 0);
    if (withCallback)
        QTEST(ok, "ok");
}

void TestCloudReply::tokenLoginStoresOnlyForTheSameLogin()
{
    // The token passed to loginKeepingToken has to match the stored one when the reply arrives.
    // Here both are "A", so the new user text is saved and the token, absent from the reply, is
    // kept.
    CloudUtil::saveLogin(QStringLiteral("A"), QJsonObject{{QStringLiteral("id"), 1}});
    const QByteArray reply = R"({"success":true,"data":{"id":1,"name":"new"}})";
    CloudUtil::parseResult(CallbackAdapter::loginKeepingToken(QStringLiteral("A"), {}))(
        true, reply, QString(), 200);
    QCOMPARE(storedUserMsg(), QStringLiteral(R"({"id":1,"name":"new"})"));
    QCOMPARE(CloudUtil::getToken(), QStringLiteral("A"));

    // Logged out while the token login was under way: the late reply changes nothing.
    CloudUtil::saveLogin(QString(), QJsonObject());
    bool ok = false;
    CloudUtil::parseResult(CallbackAdapter::loginKeepingToken(
        QStringLiteral("A"), [&](bool o, const QString &) { ok = o; }))(true, reply, QString(),
                                                                        200);
    // The caller is still told the login succeeded; only the storing is skipped, because the
    // stored token is now empty and no longer "A".
    QVERIFY(ok);
    QCOMPARE(CloudUtil::getUserId(), 0);
    QCOMPARE(storedUserMsg(), QStringLiteral("{}"));
}

PN_TEST_GUILESS_MAIN(TestCloudReply)
#include "tst_cloudreply.moc"
