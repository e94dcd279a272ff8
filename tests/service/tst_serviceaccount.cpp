// The "acl/login/" routes of the service over HTTPS: logins, the QR-code
// login's states, registration and reset with a code read from the service,
// unbinding, the deletion request and log-out; plus how secrets are stored.
#include "service/emailcodestore.h"
#include "service/servicecrypto.h"
#include "service/servicedatabase.h"
#include "service/userstore.h"
#include "tests/service/accountcalls.h"
#include "tests/service/httpsprobe.h"
#include "tests/support/servicefixture.h"
#include "tests/support/testworld.h"

#include <QJsonArray>
#include <QSqlQuery>
#include <QtTest>

class TestServiceAccount : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    // Qt Test pairs the two by name: passwordLogin() runs once for each row that
    // passwordLogin_data() adds. The other _data slots work the same way.
    void passwordLogin_data();
    void passwordLogin();
    void tokenLoginKeepsTheToken();
    void logOutRevokesOnlyThatToken();
    void routesNeedALogin_data();
    void routesNeedALogin();
    void scanLogin();
    void registration();
    void wrongCodesSpendTheCode();
    void passwordReset();
    void sendEmailCodeRefusals_data();
    void sendEmailCodeRefusals();
    void unbinding_data();
    void unbinding();
    void logoffRequestKeepsTheLogin();
    void secretsAreStoredSaltedAndSlow();
    void undeliverableCodeIsNotIssued();
    void accountIdsStartAboveTheSystemRange();

private:
    QString login(const QString &email, const QString &password);

    // Started once in initTestCase(); each probe made from it copies its base URL and TLS
    // settings.
    ServiceFixture m_service;
};

void TestServiceAccount::initTestCase()
{
    // A failure here makes Qt Test skip the test slots, so none of them has to check that the
    // service is up.
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    // passwordLogin() compares against this address, password and name literally, so they have to
    // change together.
    m_service.createUser({{QStringLiteral("email"), QStringLiteral("writer@pennora.cn")},
                          {QStringLiteral("password"), QStringLiteral("secret1")},
                          {QStringLiteral("name"), QStringLiteral("写手")}});
}

// Logs in through the e-mail route and returns the new session's token. A refusal gives an empty
// string, so callers use isEmpty() to check both that a password works and that it no longer does.
// Each successful call opens another session and leaves the earlier ones alone.
QString TestServiceAccount::login(const QString &email, const QString &password)
{
    HttpsProbe http(m_service);
    const ProbeReply reply = loginWithEmail(http, email, password);
    return reply.success() ? reply.data().toObject().value(QStringLiteral("token")).toString()
                           : QString();
}

void TestServiceAccount::passwordLogin_data()
{
    // The body is raw bytes rather than a JSON object, so that a row can also send something that
    // does not parse.
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    const auto json = [](const QJsonObject &o) {
        return QJsonDocument(o).toJson(QJsonDocument::Compact);
    };
    QTest::newRow("right") << json(credentials(QStringLiteral("writer@pennora.cn"),
                                               QStringLiteral("secret1")))
                           << 200 << QString();
    // The account was created in lower case; the address has to match whatever its letter case.
    QTest::newRow("address in other case")
        << json(credentials(QStringLiteral("Writer@Pennora.cn"), QStringLiteral("secret1"))) << 200
        << QString();
    QTest::newRow("wrong password")
        << json(credentials(QStringLiteral("writer@pennora.cn"), QStringLiteral("secret2"))) << 403
        << QStringLiteral("邮箱或密码错误");
    // The password is the right one but was not digested first. The request is well formed, so it
    // counts as a wrong password with 403; the register route, by contrast, answers 400 to an
    // undigested password.
    QTest::newRow("password in clear")
        << json({{QStringLiteral("email"), QStringLiteral("writer@pennora.cn")},
                 {QStringLiteral("password"), QStringLiteral("secret1")}})
        << 403 << QStringLiteral("邮箱或密码错误");
    // Code and text must equal those of the wrong password row, so that this reply does not tell
    // whether an address has an account.
    QTest::newRow("unknown address")
        << json(credentials(QStringLiteral("nobody@pennora.cn"), QStringLiteral("secret1"))) << 403
        << QStringLiteral("邮箱或密码错误");
    QTest::newRow("no password") << json({{QStringLiteral("email"),
                                           QStringLiteral("writer@pennora.cn")}})
                                 << 400 << QStringLiteral("参数错误");
    QTest::newRow("not JSON") << QByteArray("email=writer@pennora.cn") << 400
                              << QStringLiteral("参数错误");
}

void TestServiceAccount::passwordLogin()
{
    QFETCH(QByteArray, body);
    QFETCH(int, code);
    QFETCH(QString, message);
    // post() is used directly because postJson() could not send the malformed rows. No token
    // header goes with it.
    const ProbeReply reply = HttpsProbe(m_service).post(QStringLiteral("acl/login/email"), body,
                                                        "application/json;charset=UTF-8", {});
    // This is the code inside the JSON envelope, not the HTTP status, which ProbeReply keeps apart
    // in httpStatus.
    QCOMPARE(reply.code(), code);
    QCOMPARE(reply.message(), message);
    QCOMPARE(reply.success(), code == 200);
    if (code != 200)
        return;
    const QJsonObject user = reply.data().toObject();
    QVERIFY(user.value(QStringLiteral("id")).toInteger() > 0);
    QCOMPARE(user.value(QStringLiteral("name")).toString(), QStringLiteral("写手"));
    QCOMPARE(user.value(QStringLiteral("bindEmail")).toString(),
             QStringLiteral("writer@pennora.cn"));
    const QString token = user.value(QStringLiteral("token")).toString();
    // 32 bytes make 43 base64 characters without padding. The URL-safe alphabet has '-' and '_'
    // where the ordinary one has '+' and '/', which the next check rules out.
    QCOMPARE(QByteArray::fromBase64(token.toLatin1(), QByteArray::Base64UrlEncoding).size(), 32);
    QVERIFY(!token.contains(QLatin1Char('/')) && !token.contains(QLatin1Char('+')));
    // Every key of the user record is there, typed as the client reads it.
    for (const char *key :
         {"sex", "sign", "userImgUrl", "QQ", "weiXin", "bindQQ", "vipOverDate", "online", "banned",
          "bannedMsg", "coinCount", "tokenCoinCount", "experience", "allCount", "dayCount",
          "dayCountDate", "useTime", "maxCapacity", "usedCapacity"})
        QVERIFY2(user.contains(QLatin1String(key)), key);
    QVERIFY(user.value(QStringLiteral("sex")).isBool());
    QVERIFY(user.value(QStringLiteral("vipOverDate")).isDouble());
}

void TestServiceAccount::tokenLoginKeepsTheToken()
{
    const QString token = login(QStringLiteral("writer@pennora.cn"), QStringLiteral("secret1"));
    QVERIFY(!token.isEmpty());
    HttpsProbe probe(m_service);
    // The second round sends the same token again: a token login must neither use it up nor
    // replace it. The reply has no "token" key, so a client has to go on using the one it already
    // holds.
    for (int i = 0; i < 2; ++i) {
        const ProbeReply reply = probe.postEmpty(QStringLiteral("acl/login/token"), token);
        QVERIFY(reply.success());
        const QJsonObject user = reply.data().toObject();
        QCOMPARE(user.value(QStringLiteral("name")).toString(), QStringLiteral("写手"));
        QVERIFY(!user.contains(QStringLiteral("token")));
    }
    // Without a second argument the token header is sent empty, which has to be refused like a
    // revoked token.
    const ProbeReply empty = probe.postEmpty(QStringLiteral("acl/login/token"));
    QCOMPARE(empty.code(), 401);
    QCOMPARE(empty.message(), QStringLiteral("登录已失效，请重新登录"));
}

void TestServiceAccount::logOutRevokesOnlyThatToken()
{
    const QString first = login(QStringLiteral("writer@pennora.cn"), QStringLiteral("secret1"));
    const QString second = login(QStringLiteral("writer@pennora.cn"), QStringLiteral("secret1"));
    // Two logins to one account must give two tokens; if they were equal, revoking the first would
    // end the second session too, and the last check would fail.
    QVERIFY(!first.isEmpty() && !second.isEmpty() && first != second);
    HttpsProbe probe(m_service);
    QVERIFY(probe.postEmpty(QStringLiteral("acl/login/out"), first).success());
    QCOMPARE(probe.postEmpty(QStringLiteral("acl/login/token"), first).code(), 401);
    // Logging out again with the revoked token is a 401, not a silent success.
    QCOMPARE(probe.postEmpty(QStringLiteral("acl/login/out"), first).code(), 401);
    QVERIFY(probe.postEmpty(QStringLiteral("acl/login/token"), second).success());
}

void TestServiceAccount::routesNeedALogin_data()
{
    QTest::addColumn<QString>("path");
    for (const char *path : {"acl/login/token", "acl/login/out", "acl/login/logoffUser",
                             "acl/login/unbindEmail", "acl/login/unbindQQ"})
        QTest::newRow(path) << QString::fromLatin1(path);
}

void TestServiceAccount::routesNeedALogin()
{
    QFETCH(QString, path);
    HttpsProbe probe(m_service);
    // The three tokens are none at all, one far too short ("AAAA" decodes to three bytes), and a
    // freshly generated one that no login handed out. All must get the same 401, so a token's form
    // alone opens nothing.
    for (const QString &token : {QString(), QStringLiteral("AAAA"), ServiceCrypto::newToken()}) {
        const ProbeReply reply = probe.postEmpty(path, token);
        QCOMPARE(reply.code(), 401);
        QVERIFY(!reply.success());
    }
    // A form request without parameters arrives as JSON content with no body; accepted the same.
    const ProbeReply form =
        probe.post(path, QByteArray(), "application/x-www-form-urlencoded;charset=UTF-8", {});
    QCOMPARE(form.code(), 401);
}

// Follows one code through its states: issued, scanned, confirmed, spent. The probe plays the
// waiting program, which asks for a code and polls with it; m_service.control() plays the phone,
// which scans as a given user and then confirms. The order of the steps is part of the test, since
// each state can be reached only from the one before.
void TestServiceAccount::scanLogin()
{
    HttpsProbe probe(m_service);
    const QJsonObject writer =
        m_service.createUser({{QStringLiteral("email"), QStringLiteral("phone@pennora.cn")}});
    const qint64 userId = writer.value(QStringLiteral("id")).toInteger();

    const ProbeReply issued = probe.postEmpty(QStringLiteral("acl/login/getScanLoginCode"));
    QVERIFY(issued.success());
    const QString code = issued.data().toString();
    QVERIFY(code.size() >= 16);
    QCOMPARE(QString::fromLatin1(QUrl::toPercentEncoding(code)), code); // URL-safe
    const auto poll = [&] {
        return probe.postJson(QStringLiteral("acl/login/getScanToken"),
                              {{QStringLiteral("code"), code}});
    };

    const ProbeReply waiting = poll();
    // An unscanned code is not a success, and its message must be non-empty yet differ from "user"
    // and "error code", so that a poller can tell waiting apart from a scanned or a dead code.
    QVERIFY(!waiting.success());
    QVERIFY(waiting.message() != QLatin1String("user") &&
            waiting.message() != QLatin1String("error code"));
    QVERIFY(!waiting.message().isEmpty());

    // Confirming before scanning is refused; scanning for nobody too.
    QVERIFY(!m_service.control(QStringLiteral("confirm"), {{QStringLiteral("code"), code}})
                 .value(QStringLiteral("success"))
                 .toBool());
    // 999999 must be an id without an account; new accounts are numbered from 100001 up, so the
    // few made here stay far below it. The refused scan must not use up the code, as the next step
    // scans it again.
    QVERIFY(!m_service
                 .control(QStringLiteral("scan"),
                          {{QStringLiteral("code"), code}, {QStringLiteral("userId"), 999999}})
                 .value(QStringLiteral("success"))
                 .toBool());
    QVERIFY(m_service
                .control(QStringLiteral("scan"),
                         {{QStringLiteral("code"), code}, {QStringLiteral("userId"), userId}})
                .value(QStringLiteral("success"))
                .toBool());
    // Polling twice shows that reading the scanned state does not advance or end it; only the
    // confirmation does.
    for (int i = 0; i < 2; ++i) {
        const ProbeReply scanned = poll();
        QVERIFY(!scanned.success());
        QCOMPARE(scanned.message(), QStringLiteral("user"));
    }
    QVERIFY(m_service.control(QStringLiteral("confirm"), {{QStringLiteral("code"), code}})
                .value(QStringLiteral("success"))
                .toBool());
    // The first poll after the confirmation delivers the user record with a token and spends the
    // code, so the next poll already gets "error code".
    const ProbeReply confirmed = poll();
    QVERIFY(confirmed.success());
    const QJsonObject user = confirmed.data().toObject();
    QCOMPARE(user.value(QStringLiteral("id")).toInteger(), userId);
    const QString token = user.value(QStringLiteral("token")).toString();
    // The token from a scan has to work like one from a password login.
    QVERIFY(probe.postEmpty(QStringLiteral("acl/login/token"), token).success());

    // A code logs in once; unknown codes are "error code".
    QCOMPARE(poll().message(), QStringLiteral("error code"));
    const ProbeReply unknown = probe.postJson(QStringLiteral("acl/login/getScanToken"),
                                              {{QStringLiteral("code"), QStringLiteral("nope")}});
    QCOMPARE(unknown.message(), QStringLiteral("error code"));
    // A request with no code at all is answered like an unknown code, not as a bad parameter.
    QCOMPARE(probe.postJson(QStringLiteral("acl/login/getScanToken"), {}).message(),
             QStringLiteral("error code"));

    // Two codes are never the same.
    QVERIFY(probe.postEmpty(QStringLiteral("acl/login/getScanLoginCode")).data().toString() !=
            code);
}

void TestServiceAccount::registration()
{
    HttpsProbe probe(m_service);
    const QString email = QStringLiteral("new.writer@pennora.cn");
    // noBind selects the purpose: true asks for a code to register a free address, false for a
    // code to reset the password of a known one, as in passwordReset().
    const ProbeReply sent =
        probe.postJson(QStringLiteral("acl/login/sendEmailCode"),
                       {{QStringLiteral("email"), email}, {QStringLiteral("noBind"), true}});
    QVERIFY(sent.success());
    QVERIFY(sent.data().isString());
    QString purpose;
    const QString code = emailCode(m_service, email, &purpose);
    QCOMPARE(purpose, QStringLiteral("register"));
    QCOMPARE(code.size(), 6);
    QVERIFY(code.toInt() >= 0);

    // The password is a QJsonValue so that the same helper can send a digest or, for the refusal,
    // the plain text.
    const auto registerWith = [&](const QString &c, const QJsonValue &password) {
        return probe.postJson(QStringLiteral("acl/login/register"),
                              {{QStringLiteral("code"), c},
                               {QStringLiteral("email"), email},
                               {QStringLiteral("password"), password}});
    };
    // The wrong code must differ from the real one whatever that is: if the service drew "000000",
    // "111111" is sent, otherwise "000000".
    const QString wrong =
        code == QLatin1String("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
    QCOMPARE(registerWith(wrong, digestOf(QStringLiteral("pass123"))).message(),
             QStringLiteral("验证码错误"));
    QCOMPARE(registerWith(code, QStringLiteral("pass123")).code(),
             400); // a password, not its digest
    // Neither refused attempt may have created the account. They must not have spent the code
    // either: one wrong guess and one malformed password later, the same code still registers
    // below.
    QVERIFY(login(email, QStringLiteral("pass123")).isEmpty());

    QVERIFY(registerWith(code, digestOf(QStringLiteral("pass123"))).success());
    const QString token = login(email, QStringLiteral("pass123"));
    QVERIFY(!token.isEmpty());
    // The code is spent, and the address is taken now.
    QCOMPARE(registerWith(code, digestOf(QStringLiteral("other1"))).message(),
             QStringLiteral("该邮箱已被注册"));
    // The address is checked before a code is issued, and register checks it before the code: with
    // a spent code it still answered that the address is taken, not that the code is wrong.
    QCOMPARE(probe
                 .postJson(QStringLiteral("acl/login/sendEmailCode"),
                           {{QStringLiteral("email"), email}, {QStringLiteral("noBind"), true}})
                 .message(),
             QStringLiteral("该邮箱已被注册"));
    const QJsonObject user =
        probe.postEmpty(QStringLiteral("acl/login/token"), token).data().toObject();
    QCOMPARE(user.value(QStringLiteral("bindEmail")).toString(), email);
    // No name was sent with the registration, so the service has to supply one itself.
    QVERIFY(!user.value(QStringLiteral("name")).toString().isEmpty());
    // Numbered as a real account: above the program's system senders (10000)
    // and long enough for its add-friend prompt (6 to 10 digits).
    QVERIFY(user.value(QStringLiteral("id")).toInteger() > 100000);
}

void TestServiceAccount::wrongCodesSpendTheCode()
{
    HttpsProbe probe(m_service);
    const QString email = QStringLiteral("guess@pennora.cn");
    QVERIFY(probe
                .postJson(QStringLiteral("acl/login/sendEmailCode"),
                          {{QStringLiteral("email"), email}, {QStringLiteral("noBind"), true}})
                .success());
    const QString code = emailCode(m_service, email);
    const QString wrong =
        code == QLatin1String("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
    const auto attempt = [&](const QString &c) {
        return probe.postJson(QStringLiteral("acl/login/register"),
                              {{QStringLiteral("code"), c},
                               {QStringLiteral("email"), email},
                               {QStringLiteral("password"), digestOf(QStringLiteral("pass123"))}});
    };
    // Five wrong guesses are the limit. The sixth attempt carries the right code and is still
    // refused, with the same text as a wrong guess, so the reply does not reveal that the code was
    // right.
    for (int i = 0; i < 5; ++i)
        QCOMPARE(attempt(wrong).message(), QStringLiteral("验证码错误"));
    QCOMPARE(attempt(code).message(), QStringLiteral("验证码错误"));
    // The spent code is also gone from what the service reports as the latest one.
    QVERIFY(emailCode(m_service, email).isEmpty());
    // A new code works, and replaces the one before it.
    probe.postJson(QStringLiteral("acl/login/sendEmailCode"),
                   {{QStringLiteral("email"), email}, {QStringLiteral("noBind"), true}});
    const QString first = emailCode(m_service, email);
    probe.postJson(QStringLiteral("acl/login/sendEmailCode"),
                   {{QStringLiteral("email"), email}, {QStringLiteral("noBind"), true}});
    const QString second = emailCode(m_service, email);
    // Two draws can give the same six digits. The first code would then be valid as well, the
    // attempt would register the address, and the last check would fail on a taken address. When
    // they differ, this costs the second code one of its five guesses, which leaves it usable.
    if (first != second)
        QCOMPARE(attempt(first).message(), QStringLiteral("验证码错误"));
    QVERIFY(attempt(second).success());
}

void TestServiceAccount::passwordReset()
{
    HttpsProbe probe(m_service);
    const QString email = QStringLiteral("forgetful@pennora.cn");
    m_service.createUser(
        {{QStringLiteral("email"), email}, {QStringLiteral("password"), QStringLiteral("old123")}});
    // Opened before the reset and kept, to show later that the reset ends sessions that were
    // already running.
    const QString oldToken = login(email, QStringLiteral("old123"));
    QVERIFY(!oldToken.isEmpty());

    QVERIFY(probe
                .postJson(QStringLiteral("acl/login/sendEmailCode"),
                          {{QStringLiteral("email"), email}, {QStringLiteral("noBind"), false}})
                .success());
    QString purpose;
    const QString code = emailCode(m_service, email, &purpose);
    // The register attempt that follows puts an "x" before the address, because the address itself
    // is registered and register would refuse it as taken before looking at the code.
    QCOMPARE(purpose, QStringLiteral("reset"));
    // A reset code does not register, and a registration code does not reset.
    QCOMPARE(probe
                 .postJson(QStringLiteral("acl/login/register"),
                           {{QStringLiteral("code"), code},
                            {QStringLiteral("email"), QStringLiteral("x") + email},
                            {QStringLiteral("password"), digestOf(QStringLiteral("new123"))}})
                 .message(),
             QStringLiteral("验证码错误"));
    const ProbeReply reset =
        probe.postJson(QStringLiteral("acl/login/forgetPassword"),
                       {{QStringLiteral("code"), code},
                        {QStringLiteral("email"), email},
                        {QStringLiteral("password"), digestOf(QStringLiteral("new123"))}});
    // On failure the raw reply is printed, which shows the service's own message.
    QVERIFY2(reset.success(), reset.body.constData());
    QVERIFY(login(email, QStringLiteral("old123")).isEmpty());
    QVERIFY(!login(email, QStringLiteral("new123")).isEmpty());
    // The old password's sessions end with it.
    QCOMPARE(probe.postEmpty(QStringLiteral("acl/login/token"), oldToken).code(), 401);
    // A successful reset spends the code, so using it a second time reads as a wrong code.
    QCOMPARE(probe
                 .postJson(QStringLiteral("acl/login/forgetPassword"),
                           {{QStringLiteral("code"), code},
                            {QStringLiteral("email"), email},
                            {QStringLiteral("password"), digestOf(QStringLiteral("again1"))}})
                 .message(),
             QStringLiteral("验证码错误"));
    // The same spent code with an unknown address gets the answer about the address: here too the
    // account is looked up before the code is checked.
    QCOMPARE(probe
                 .postJson(QStringLiteral("acl/login/forgetPassword"),
                           {{QStringLiteral("code"), code},
                            {QStringLiteral("email"), QStringLiteral("ghost@pennora.cn")},
                            {QStringLiteral("password"), digestOf(QStringLiteral("again1"))}})
                 .message(),
             QStringLiteral("该邮箱未注册"));
}

void TestServiceAccount::sendEmailCodeRefusals_data()
{
    QTest::addColumn<QJsonObject>("body");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    // The rows fall into two groups: 403 for a well-formed request that the state of the accounts
    // forbids, and 400 for one that is malformed in itself.
    QTest::newRow("registration of a taken address")
        << QJsonObject{{QStringLiteral("email"), QStringLiteral("writer@pennora.cn")},
                       {QStringLiteral("noBind"), true}}
        << 403 << QStringLiteral("该邮箱已被注册");
    QTest::newRow("reset of an unknown address")
        << QJsonObject{{QStringLiteral("email"), QStringLiteral("ghost@pennora.cn")},
                       {QStringLiteral("noBind"), false}}
        << 403 << QStringLiteral("该邮箱未注册");
    QTest::newRow("not an address")
        << QJsonObject{{QStringLiteral("email"), QStringLiteral("writer")},
                       {QStringLiteral("noBind"), true}}
        << 400 << QStringLiteral("邮箱格式不正确");
    // noBind must be a JSON boolean; the text "true" is refused rather than converted.
    QTest::newRow("noBind as text")
        << QJsonObject{{QStringLiteral("email"), QStringLiteral("a@pennora.cn")},
                       {QStringLiteral("noBind"), QStringLiteral("true")}}
        << 400 << QStringLiteral("参数错误");
    QTest::newRow("noBind missing")
        << QJsonObject{{QStringLiteral("email"), QStringLiteral("a@pennora.cn")}} << 400
        << QStringLiteral("参数错误");
}

void TestServiceAccount::sendEmailCodeRefusals()
{
    QFETCH(QJsonObject, body);
    QFETCH(int, code);
    QFETCH(QString, message);
    const ProbeReply reply =
        HttpsProbe(m_service).postJson(QStringLiteral("acl/login/sendEmailCode"), body);
    QVERIFY(!reply.success());
    QCOMPARE(reply.code(), code);
    QCOMPARE(reply.message(), message);
    // A refused request must leave no code behind. This relies on no other slot having a code
    // pending at the service for the addresses in these rows.
    QVERIFY(emailCode(m_service, body.value(QStringLiteral("email")).toString()).isEmpty());
}

void TestServiceAccount::unbinding_data()
{
    QTest::addColumn<bool>("hasQQ");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("message"); // empty: accepted
    // Without QQ the e-mail address is the last way to log in, so it may not be unbound.
    QTest::newRow("e-mail, the only way in") << false << QStringLiteral("acl/login/unbindEmail")
                                             << QStringLiteral("至少需要保留一种登录方式");
    QTest::newRow("QQ, not bound")
        << false << QStringLiteral("acl/login/unbindQQ") << QStringLiteral("未绑定QQ");
    QTest::newRow("e-mail, QQ stays")
        << true << QStringLiteral("acl/login/unbindEmail") << QString();
    QTest::newRow("QQ, e-mail stays") << true << QStringLiteral("acl/login/unbindQQ") << QString();
}

void TestServiceAccount::unbinding()
{
    QFETCH(bool, hasQQ);
    QFETCH(QString, path);
    QFETCH(QString, message);
    // Accounts from earlier rows still exist in the shared service, so the counter gives each row
    // an address of its own: bound1, bound2 and so on.
    static int n = 0;
    const QString email = QStringLiteral("bound%1@pennora.cn").arg(++n);
    const QJsonObject user = m_service.createUser({{QStringLiteral("email"), email},
                                                   {QStringLiteral("bindQQ"), hasQQ},
                                                   {QStringLiteral("login"), true}});
    const QString token = user.value(QStringLiteral("token")).toString();
    HttpsProbe probe(m_service);
    const ProbeReply reply = probe.post(path, QByteArray(), "application/json;charset=UTF-8",
                                        {{"token", token.toUtf8()}});
    QCOMPARE(reply.message(), message);
    QCOMPARE(reply.success(), message.isEmpty());
    // The bindings are read back from the service with the same token, which also shows that
    // unbinding does not end the session.
    const QJsonObject after =
        probe.postEmpty(QStringLiteral("acl/login/token"), token).data().toObject();
    // An empty message stands for an accepted request, and the end of the path tells which binding
    // went. For the row "e-mail, QQ stays", emailUnbound is true and qqUnbound false, so bindEmail
    // must be empty and bindQQ still true. In the refused rows both are false and nothing may have
    // changed.
    const bool emailUnbound = message.isEmpty() && path.endsWith(QLatin1String("Email"));
    const bool qqUnbound = message.isEmpty() && path.endsWith(QLatin1String("QQ"));
    QCOMPARE(after.value(QStringLiteral("bindEmail")).toString(), emailUnbound ? QString() : email);
    QCOMPARE(after.value(QStringLiteral("bindQQ")).toBool(), hasQQ && !qqUnbound);
    // Only the row that gave up its e-mail address goes on; it has QQ left as its single login.
    if (!emailUnbound)
        return;
    // The last way in stays.
    QCOMPARE(probe.postEmpty(QStringLiteral("acl/login/unbindQQ"), token).message(),
             QStringLiteral("至少需要保留一种登录方式"));
    // And the address is free for someone else.
    QCOMPARE(m_service.createUser({{QStringLiteral("email"), email}})
                 .value(QStringLiteral("bindEmail"))
                 .toString(),
             email);
}

void TestServiceAccount::logoffRequestKeepsTheLogin()
{
    const QJsonObject user =
        m_service.createUser({{QStringLiteral("email"), QStringLiteral("leaving@pennora.cn")},
                              {QStringLiteral("login"), true}});
    const QString token = user.value(QStringLiteral("token")).toString();
    HttpsProbe probe(m_service);
    QVERIFY(probe
                .post(QStringLiteral("acl/login/logoffUser"), QByteArray(),
                      "application/json;charset=UTF-8", {{"token", token.toUtf8()}})
                .success());
    // The deletion request is accepted but does not act at once: the account and this session go
    // on working.
    QVERIFY(probe.postEmpty(QStringLiteral("acl/login/token"), token).success());
}

void TestServiceAccount::secretsAreStoredSaltedAndSlow()
{
    const QString digest = digestOf(QStringLiteral("secret1"));
    const QString a = ServiceCrypto::hashSecret(digest);
    const QString b = ServiceCrypto::hashSecret(digest);
    // The stored text begins with its scheme and the value 60000; changing either in hashSecret()
    // has to be matched here.
    QVERIFY(a.startsWith(QLatin1String("pbkdf2-sha256$60000$")));
    QVERIFY(a != b); // salted
    QVERIFY(!a.contains(digest));
    QVERIFY(ServiceCrypto::verifySecret(digest, a));
    // Both texts verify although they differ, so what sets them apart has to be read back from the
    // stored text itself.
    QVERIFY(ServiceCrypto::verifySecret(digest, b));
    QVERIFY(!ServiceCrypto::verifySecret(digestOf(QStringLiteral("secret2")), a));
    // Letter case counts in the digest: the same characters in lower case are another secret.
    QVERIFY(!ServiceCrypto::verifySecret(digest.toLower(), a));
    // In turn: nothing stored, the bare digest, a field that is not a number, a text cut short by
    // four characters, and another scheme's name. Each must simply fail to verify; above all, a
    // stored bare digest must not match itself.
    for (const QString &damaged : {QString(), digest, QStringLiteral("pbkdf2-sha256$x$AA==$AA=="),
                                   a.left(a.size() - 4), QStringLiteral("md5$1$") + digest})
        QVERIFY(!ServiceCrypto::verifySecret(digest, damaged));

    // What the store keeps: neither the digest nor the token.
    ServiceDatabase db;
    QString error;
    QVERIFY2(db.open(TestWorld::instance()->path(QStringLiteral("users.db")), &error),
             qPrintable(error));
    UserStore users(db);
    // Created with capitals on purpose: the login in lower case and the row read back below show
    // that the address is stored in lower case.
    const qint64 id = users.create(QStringLiteral("Store@Pennora.cn"), digest, QStringLiteral("n"));
    QVERIFY(id > 0);
    QCOMPARE(users.checkLogin(QStringLiteral("store@pennora.cn"), digest), id);
    QSqlQuery query(db.db());
    // next() has to succeed before value() may be read, and it runs only if the statement did.
    QVERIFY(
        db.exec(query, QStringLiteral("SELECT pwd_hash, email FROM users WHERE id = ?"), {id}) &&
        query.next());
    QVERIFY(query.value(0).toString().startsWith(QLatin1String("pbkdf2-sha256$")));
    QCOMPARE(query.value(1).toString(), QStringLiteral("store@pennora.cn"));
    // The raw bytes are searched, so the digest would be found in any column. SQLite may hold
    // recent writes in the -wal file while the database is open, hence the second name; that file
    // need not exist, so one that can't be opened is passed over.
    for (const char *name : {"users.db", "users.db-wal"}) {
        QFile file(TestWorld::instance()->path(QLatin1String(name)));
        if (file.open(QIODevice::ReadOnly))
            QVERIFY(!file.readAll().contains(digest.toUtf8()));
    }
}

void TestServiceAccount::undeliverableCodeIsNotIssued()
{
    ServiceDatabase db;
    QString error;
    QVERIFY2(db.open(QString(), &error), qPrintable(error));
    // The outbox cannot be made: a file stands where its folder should be.
    const QString blocked = TestWorld::instance()->path(QStringLiteral("blocked-outbox"));
    QFile file(blocked);
    // Opening for writing creates the file. A folder can't be made beneath a plain file, even by a
    // user whom file permissions would not stop.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    EmailCodeStore codes(db, blocked + QStringLiteral("/outbox"));
    QVERIFY(
        codes.issue(QStringLiteral("a@pennora.cn"), EmailCodeStore::Purpose::Register).isEmpty());
    // The failed delivery must leave no valid code in the database, not just return an empty one:
    // nobody could have received it.
    QVERIFY(codes.latest(QStringLiteral("a@pennora.cn")).isEmpty());

    // Same database and address, now with a usable outbox: the failed attempt must not stand in
    // the way of the next one.
    EmailCodeStore delivered(db, TestWorld::instance()->path(QStringLiteral("outbox")));
    const QString code =
        delivered.issue(QStringLiteral("a@pennora.cn"), EmailCodeStore::Purpose::Register);
    QCOMPARE(code.size(), 6);
    QCOMPARE(delivered.latest(QStringLiteral("a@pennora.cn")), code);
}

void TestServiceAccount::accountIdsStartAboveTheSystemRange()
{
    const QString file = TestWorld::instance()->path(QStringLiteral("numbered-from-one.db"));
    const QString digest = digestOf(QStringLiteral("secret1"));
    {
        // A data file of an older service, whose accounts were numbered from 1.
        ServiceDatabase db;
        QString error;
        QVERIFY2(db.open(file, &error), qPrintable(error));
        // SQLite keeps the last AUTOINCREMENT id of each table in sqlite_sequence. Opening the
        // file has already set the row for users, and removing it while the table is empty makes
        // numbering start at 1 again.
        QVERIFY(db.exec(QStringLiteral("DELETE FROM sqlite_sequence WHERE name = 'users'")));
        UserStore users(db);
        // The ids 1 and 2 confirm that the older state was really reproduced. The enclosing block
        // then destroys the store and the database object before the file is opened anew.
        QCOMPARE(users.create(QStringLiteral("one@pennora.cn"), digest, QStringLiteral("一")), 1);
        QCOMPARE(users.create(QStringLiteral("two@pennora.cn"), digest, QStringLiteral("二")), 2);
    }
    ServiceDatabase db;
    QString error;
    // This second open is what lifts the counter: it stood at 2 after the two accounts, and the
    // next id below is 100001.
    QVERIFY2(db.open(file, &error), qPrintable(error));
    UserStore users(db);
    // The old accounts keep their ids and logins; new ones go above the bound.
    QCOMPARE(users.checkLogin(QStringLiteral("one@pennora.cn"), digest), 1);
    QCOMPARE(users.checkLogin(QStringLiteral("two@pennora.cn"), digest), 2);
    QCOMPARE(users.create(QStringLiteral("three@pennora.cn"), digest, QStringLiteral("三")),
             100001);
    QCOMPARE(users.create(QStringLiteral("four@pennora.cn"), digest, QStringLiteral("四")), 100002);

    // A file already past the bound goes on from where it is.
    QVERIFY(
        db.exec(QStringLiteral("UPDATE sqlite_sequence SET seq = 250000 WHERE name = 'users'")));
    // Opening again must only ever raise the counter. It stands at 250000, above the bound, so it
    // is left alone and the next account gets 250001; resetting it to the bound would show up here
    // as a lower id.
    ServiceDatabase again;
    QVERIFY2(again.open(file, &error), qPrintable(error));
    QCOMPARE(
        UserStore(again).create(QStringLiteral("five@pennora.cn"), digest, QStringLiteral("五")),
        250001);
}

PN_TEST_GUILESS_MAIN(TestServiceAccount)
#include "tst_serviceaccount.moc"
