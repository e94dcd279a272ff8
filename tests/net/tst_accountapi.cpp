// The account endpoints against the real local service: password, token and
// QR-code logins, registration and reset with codes read from the service,
// the account actions, and log-out revoking the token.

#include "core/settingutil.h"
#include "net/cloudutil.h"
#include "tests/net/netwait.h"
#include "tests/support/servicefixture.h"
#include "tests/support/testworld.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {
// The result of one client call. called tells a refusal from a reply that has not come yet, since
// ok is false in both cases.
struct Outcome
{
    bool called = false;
    bool ok = false;
    QString message;
};

// The callback keeps a reference, so the Outcome must outlive the reply. All three fields are
// replaced together, so a test that sees called also sees the matching ok and message.
OutcomeCallback recordOutcome(Outcome &outcome)
{
    return [&outcome](bool ok, const QString &message) { outcome = Outcome{true, ok, message}; };
}

// The record as raw text, so that tests can compare it with "{}", the form it has when nobody is
// logged in.
QString storedUserMsg()
{
    return SettingUtil::value(QStringLiteral("Login"), QStringLiteral("UserMsg")).toString();
}

// Text that does not parse gives an empty object and so false; a false result alone does not prove
// that a record was stored.
bool storedRecordHasToken()
{
    return QJsonDocument::fromJson(storedUserMsg().toUtf8())
        .object()
        .contains(QStringLiteral("token"));
}
} // namespace

// The tests share one service and one client login. init resets the login and the request log but
// not the service's users, so each test that needs a user brings an address of its own.
class TestAccountApi : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void passwordLogin();
    void wrongPasswordStoresNothing();
    void tokenLogin();
    void tokenLoginWithoutToken();
    void scanLoginStates();
    void registerAndReset();
    void accountActionsSendEmptyForms();
    void logOutRevokesTheToken();
    void lateTokenLoginAfterLogOutStoresNothing();

private:
    // Logs in through the client as a new user; returns the user's id.
    qint64 loginAsNewUser(const QString &email, const QString &password);

    ServiceFixture m_service;
};

// The service must be up before the client is initialised. If the start fails, QtTest skips the
// test functions.
void TestAccountApi::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    CloudUtil::init(qApp);
}

// Saving an empty token and an empty record logs the client out without a request, so a login left
// by the previous test cannot satisfy a check in the next one. Clearing the log does the same for
// lastRequest.
void TestAccountApi::init()
{
    CloudUtil::saveLogin(QString(), QJsonObject());
    m_service.clearRequests();
}

// Gives 0 when the reply is refused or does not come, so callers test for an id above 0. The id is
// taken from the creation reply and not from the client, which lets a test compare it with
// getUserId.
qint64 TestAccountApi::loginAsNewUser(const QString &email, const QString &password)
{
    const QJsonObject created =
        m_service.createUser({{QStringLiteral("email"), email},
                              {QStringLiteral("password"), password},
                              {QStringLiteral("name"), QStringLiteral("作者")}});
    bool called = false;
    bool ok = false;
    CloudUtil::loginEmail(email, password, [&](const QJsonValue &, bool o, const QString &) {
        called = true;
        ok = o;
    });
    if (!waitFor([&] { return called; }) || !ok)
        return 0;
    return created.value(QStringLiteral("id")).toInteger();
}

void TestAccountApi::passwordLogin()
{
    // Characters outside ASCII make the digest depend on the text encoding: the login succeeds
    // only if client and service hash the same bytes.
    const QString password = QStringLiteral("口令-pw+1");
    m_service.createUser({{QStringLiteral("email"), QStringLiteral("login@pennora.test")},
                          {QStringLiteral("password"), password},
                          {QStringLiteral("name"), QStringLiteral("甲")}});
    QJsonValue data;
    bool ok = false;
    bool called = false;
    CloudUtil::loginEmail(
        QStringLiteral("login@pennora.test"), password,
        [&](const QJsonValue &d, bool o, const QString &) { data = d, ok = o, called = true; });
    QVERIFY(waitFor([&] { return called; }));
    QVERIFY(ok);
    // The service accepts only a digest of 32 upper-case hex digits, so this
    // login shows the form; the log shows that the password itself never travelled.
    QCOMPARE(CloudUtil::passwordDigest(QStringLiteral("abc")),
             QStringLiteral("900150983CD24FB0D6963F7D28E17F72"));
    const QJsonObject entry = lastRequest(m_service, QStringLiteral("acl/login/email"));
    QVERIFY(!QJsonDocument(entry).toJson().contains(password.toUtf8()));

    const QString token = data.toObject().value(QStringLiteral("token")).toString();
    QVERIFY(!token.isEmpty());
    // The client's stored login must match the reply it came from, in token and in id.
    QCOMPARE(CloudUtil::getToken(), token);
    QCOMPARE(CloudUtil::getUserId(), data.toObject().value(QStringLiteral("id")).toInteger());
    QVERIFY(CloudUtil::getUserId() > 0);
    QCOMPARE(CloudUtil::getUserMsg().getName(), QStringLiteral("甲"));
    // The token is available through getToken but must stay out of the record saved under UserMsg.
    QVERIFY(!storedRecordHasToken());
}

void TestAccountApi::wrongPasswordStoresNothing()
{
    m_service.createUser({{QStringLiteral("email"), QStringLiteral("wrong@pennora.test")},
                          {QStringLiteral("password"), QStringLiteral("right")}});
    bool called = false;
    // Starts as true, the opposite of what is expected, so only the callback can make the check
    // below pass.
    bool ok = true;
    QString message;
    CloudUtil::loginEmail(
        QStringLiteral("wrong@pennora.test"), QStringLiteral("wrong"),
        [&](const QJsonValue &, bool o, const QString &m) { called = true, ok = o, message = m; });
    QVERIFY(waitFor([&] { return called; }));
    QVERIFY(!ok);
    QVERIFY(!message.isEmpty());
    // A refused login leaves the logged-out state from init as it was.
    QCOMPARE(CloudUtil::getUserId(), 0);
    QVERIFY(CloudUtil::getToken().isEmpty());
}

// The password login stores the name 作者 and the service then changes it to 新名. Finding the new
// name afterwards proves that the token login rewrote the record, while token and id stay the
// same.
void TestAccountApi::tokenLogin()
{
    const qint64 id = loginAsNewUser(QStringLiteral("token@pennora.test"), QStringLiteral("pw"));
    QVERIFY(id > 0);
    const QString token = CloudUtil::getToken();
    // A profile change on the service reaches the stored record through the token login.
    m_service.createUser(
        {{QStringLiteral("id"), id}, {QStringLiteral("name"), QStringLiteral("新名")}});
    Outcome outcome;
    CloudUtil::loginToken(recordOutcome(outcome));
    QVERIFY(waitFor([&] { return outcome.called; }));
    QVERIFY2(outcome.ok, qPrintable(outcome.message));
    QCOMPARE(CloudUtil::getUserMsg().getName(), QStringLiteral("新名"));
    QCOMPARE(CloudUtil::getToken(), token); // not rotated
    QCOMPARE(CloudUtil::getUserId(), id);
}

// init has left the token empty. The callback must still be called, with the message that asks for
// a new login, and the record must stay "{}".
void TestAccountApi::tokenLoginWithoutToken()
{
    Outcome outcome;
    CloudUtil::loginToken(recordOutcome(outcome));
    QVERIFY(waitFor([&] { return outcome.called; }));
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.message, QStringLiteral("登录已失效，请重新登录"));
    QCOMPARE(storedUserMsg(), QStringLiteral("{}"));
    QCOMPARE(CloudUtil::getUserId(), 0);
}

// Takes one code through its states: fresh, scanned, confirmed and spent. The client asks the same
// question each time, and only the answer differs.
void TestAccountApi::scanLoginStates()
{
    const QJsonObject phone =
        m_service.createUser({{QStringLiteral("email"), QStringLiteral("phone@pennora.test")},
                              {QStringLiteral("name"), QStringLiteral("扫码者")}});
    const qint64 phoneUser = phone.value(QStringLiteral("id")).toInteger();
    QVERIFY(phoneUser > 0);

    QString code;
    bool called = false;
    CloudUtil::getScanLoginCode([&](const QString &c, bool ok, const QString &) {
        called = true;
        // A refusal empties the code, so the one check below covers a refused request and an empty
        // code.
        code = ok ? c : QString();
    });
    QVERIFY(waitFor([&] { return called; }));
    QVERIFY(!code.isEmpty());

    // Asks once and waits for the answer. Nothing repeats the question in the background, so the
    // test decides which state each question meets.
    const auto ask = [&](const QString &askCode) {
        Outcome outcome;
        CloudUtil::getScanToken(askCode, recordOutcome(outcome));
        waitFor([&] { return outcome.called; });
        return outcome;
    };
    // Nobody has scanned the code yet. The answer must differ from "user" and "error code",
    // because those two words stand for other states.
    Outcome outcome = ask(code);
    QVERIFY(!outcome.ok);
    QVERIFY(outcome.message != QLatin1String("user") &&
            outcome.message != QLatin1String("error code"));
    // The service's control call plays the phone's part and ties the code to phoneUser.
    QCOMPARE(m_service
                 .control(QStringLiteral("scan"),
                          {{QStringLiteral("code"), code}, {QStringLiteral("userId"), phoneUser}})
                 .value(QStringLiteral("success"))
                 .toBool(),
             true);
    // Scanned but not confirmed: the answer is still a refusal, now with "user" as its message,
    // and no login may be stored yet.
    outcome = ask(code);
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.message, QStringLiteral("user"));
    QCOMPARE(CloudUtil::getUserId(), 0);
    m_service.control(QStringLiteral("confirm"), {{QStringLiteral("code"), code}});
    // After the confirmation the same question succeeds and logs the client in as the user who
    // scanned, not as one named by the client.
    outcome = ask(code);
    QVERIFY2(outcome.ok, qPrintable(outcome.message));
    QCOMPARE(CloudUtil::getUserId(), phoneUser);
    QVERIFY(!CloudUtil::getToken().isEmpty());
    QVERIFY(!storedRecordHasToken());

    // A spent or unknown code.
    QCOMPARE(ask(code).message, QStringLiteral("error code"));
    QCOMPARE(ask(QStringLiteral("no-such-code")).message, QStringLiteral("error code"));
}

// Registers an address, logs in, resets the password and logs in again. The order matters, since
// the reset needs the account that the registration made.
void TestAccountApi::registerAndReset()
{
    const QString email = QStringLiteral("new.author@pennora.test");
    // Asks for a code through the client, then reads it back through the service's control call,
    // as no mailbox is involved. noBind is true for an address without an account and false for
    // the reset of an existing one. A missing field anywhere in the reply gives an empty string,
    // which the callers check for.
    const auto sendCode = [&](bool noBind) {
        bool called = false;
        bool ok = false;
        QString message;
        CloudUtil::sendEmailCode(email, noBind, [&](const QString &, bool o, const QString &m) {
            called = true, ok = o, message = m;
        });
        waitFor([&] { return called; });
        if (!ok)
            qWarning().noquote() << "sendEmailCode refused:" << message;
        const QJsonObject read =
            m_service.control(QStringLiteral("email-code"), {{QStringLiteral("email"), email}});
        return read.value(QStringLiteral("data"))
            .toObject()
            .value(QStringLiteral("code"))
            .toString();
    };
    // Returns only whether the login was accepted, so the same helper serves for passwords that
    // must work and for those that must not.
    const auto login = [&](const QString &password) {
        Outcome outcome;
        CloudUtil::loginEmail(email, password, [&](const QJsonValue &, bool o, const QString &m) {
            outcome = Outcome{true, o, m};
        });
        waitFor([&] { return outcome.called; });
        return outcome.ok;
    };

    const QString code = sendCode(true);
    QVERIFY(!code.isEmpty());
    Outcome outcome;
    // An added digit makes the code wrong whatever the real one is: 1234 would become 12349. The
    // real code is used right after this, so the test also shows that a failed attempt does not
    // spend it.
    CloudUtil::registerUser(email, code + QStringLiteral("9"), QStringLiteral("first"),
                            recordOutcome(outcome));
    QVERIFY(waitFor([&] { return outcome.called; }));
    QVERIFY(!outcome.ok); // a wrong code
    // Without this reset called would still be true from the first attempt, and the wait would end
    // before the new reply.
    outcome = Outcome();
    CloudUtil::registerUser(email, code, QStringLiteral("first"), recordOutcome(outcome));
    QVERIFY(waitFor([&] { return outcome.called; }));
    QVERIFY2(outcome.ok, qPrintable(outcome.message));
    QVERIFY(login(QStringLiteral("first")));

    const QString resetCode = sendCode(false);
    QVERIFY(!resetCode.isEmpty());
    outcome = Outcome();
    CloudUtil::forgetPassword(email, resetCode, QStringLiteral("second"), recordOutcome(outcome));
    QVERIFY(waitFor([&] { return outcome.called; }));
    QVERIFY2(outcome.ok, qPrintable(outcome.message));
    // The reset must replace the password: the old one is refused and only the new one logs in.
    QVERIFY(!login(QStringLiteral("first")));
    QVERIFY(login(QStringLiteral("second")));
}

// Checks the request each action sends, not the service's verdict on it, so outcome.ok is not
// tested.
void TestAccountApi::accountActionsSendEmptyForms()
{
    QVERIFY(loginAsNewUser(QStringLiteral("actions@pennora.test"), QStringLiteral("pw")) > 0);
    const QString token = CloudUtil::getToken();
    using Action = void (*)(OutcomeCallback);
    // Pairs each path with the function expected to call it. Another action that takes just a
    // callback can be tested by adding a row.
    const QList<QPair<QString, Action>> actions{
        {QStringLiteral("acl/login/unbindQQ"), &CloudUtil::unbindQQ},
        {QStringLiteral("acl/login/unbindEmail"), &CloudUtil::unbindEmail},
        {QStringLiteral("acl/login/logoffUser"), &CloudUtil::logoffUser},
    };
    for (const auto &action : actions) {
        // A new Outcome for each pass, so that called starts as false and the wait is for this
        // action's reply.
        Outcome outcome;
        action.second(recordOutcome(outcome));
        QVERIFY(waitFor([&] { return outcome.called; }));
        const QJsonObject entry = lastRequest(m_service, action.first);
        // An empty entry means that no request reached this path; the path is printed to show
        // which action failed.
        QVERIFY2(!entry.isEmpty(), qPrintable(action.first));
        QCOMPARE(entry.value(QStringLiteral("method")).toString(), QStringLiteral("POST"));
        QVERIFY(entry.value(QStringLiteral("body")).toString().isEmpty());
        QCOMPARE(CloudUtil::getToken(), token); // none of them logs out
    }
}

void TestAccountApi::logOutRevokesTheToken()
{
    const qint64 id = loginAsNewUser(QStringLiteral("out@pennora.test"), QStringLiteral("pw"));
    QVERIFY(id > 0);
    // Copied before the log-out, which empties the client's own token; the later checks need the
    // old value.
    const QString token = CloudUtil::getToken();
    Outcome outcome;
    CloudUtil::loginOut(recordOutcome(outcome));
    // Cleared at once, before any reply.
    QCOMPARE(CloudUtil::getUserId(), 0);
    QVERIFY(CloudUtil::getToken().isEmpty());
    QCOMPARE(storedUserMsg(), QStringLiteral("{}"));
    QVERIFY(waitFor([&] { return outcome.called; }));
    QVERIFY2(outcome.ok, qPrintable(outcome.message));
    // The request carried the token of the login it ended.
    QCOMPARE(headerValue(lastRequest(m_service, QStringLiteral("acl/login/out")),
                         QStringLiteral("token")),
             ServiceFixture::label(token));

    // The service no longer knows that token.
    CloudUtil::saveLogin(token, QJsonObject{{QStringLiteral("id"), id}});
    // The old token was put back by hand so that the client has one to send. With an empty token
    // the same message would come, as tokenLoginWithoutToken shows, and it would say nothing about
    // revocation.
    outcome = Outcome();
    CloudUtil::loginToken(recordOutcome(outcome));
    QVERIFY(waitFor([&] { return outcome.called; }));
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.message, QStringLiteral("登录已失效，请重新登录"));
}

// Covers a reply that is overtaken by a log-out: it must not bring the ended login back.
void TestAccountApi::lateTokenLoginAfterLogOutStoresNothing()
{
    // A real login comes first, so that there is a token to send and a stored record to clear.
    QVERIFY(loginAsNewUser(QStringLiteral("late@pennora.test"), QStringLiteral("pw")) > 0);
    // The token login is accepted, but the answer arrives only after the user has logged out.
    m_service.control(QStringLiteral("reply-once"),
                      {{QStringLiteral("path"), QStringLiteral("acl/login/token")},
                       {QStringLiteral("delayMs"), 300},
                       {QStringLiteral("body"),
                        QStringLiteral(R"({"success":true,"data":{"id":77,"name":"旧"}})")}});
    // The reply is held back for 300 ms, so the log-out called right after the token login takes
    // effect first. Id 77 and the name 旧 belong only to this arranged reply; if it were stored,
    // getUserId would give 77 instead of 0.
    Outcome token;
    CloudUtil::loginToken(recordOutcome(token));
    CloudUtil::loginOut();
    QVERIFY(waitFor([&] { return token.called; }));
    // The callback still reports the service's acceptance; only the storing is dropped.
    QVERIFY(token.ok);
    QCOMPARE(CloudUtil::getUserId(), 0);
    QCOMPARE(storedUserMsg(), QStringLiteral("{}"));
}

// Q_OBJECT stands in a .cpp file here, so the moc output has to be included at the end, after the
// class is defined.
PN_TEST_MAIN(TestAccountApi)
#include "tst_accountapi.moc"
