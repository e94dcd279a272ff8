// Guessing the service's secrets: wrong passwords, reset codes and room
// passwords are bounded over time per account (or room) and per address,
// whatever the number of codes asked for; the refusal says so, and other
// accounts and rooms go on as before.
#include "service/attemptlimiter.h"
#include "tests/service/accountcalls.h"
#include "tests/service/httpsprobe.h"
#include "tests/support/servicefixture.h"
#include "tests/support/testworld.h"

#include <QtTest>

#include <memory>

namespace {

// Both the code in the reply body and the opening words of the message must match, so an ordinary
// failure such as a wrong password cannot pass for the limit. What follows those words is not
// compared and may vary.
bool isTooMany(const ProbeReply &reply)
{
    return !reply.success() && reply.code() == 429 &&
           reply.message().startsWith(QStringLiteral("尝试次数过多，请"));
}

} // namespace

// Wrong passwords, codes and room passwords are counted inside the service, so the tests reach the
// limits by real requests. Only limiterCountsWithinItsWindow drives the limiter directly, with a
// clock of its own.
class TestServiceLimits : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void limiterCountsWithinItsWindow();
    void wrongPasswordsAreBoundedPerAccount();
    void wrongPasswordsAreBoundedPerAddress();
    void wrongCodesAreBoundedPerAccountNotPerCode();
    void codesAreSentABoundedNumberOfTimes();
    void roomPasswordsAreBounded();

private:
    QString addUser(const QString &email, const QString &password, qint64 coins = 0,
                    qint64 *id = nullptr);
    ProbeReply login(const QString &email, const QString &password)
    {
        return loginWithEmail(*m_http, email, password);
    }
    ProbeReply sendCode(const QString &email);
    ProbeReply reset(const QString &email, const QString &code);

    // The probe is built on the service fixture, so it is declared after it and destroyed before
    // it. cleanup() keeps the same order by hand.
    std::unique_ptr<ServiceFixture> m_service;
    std::unique_ptr<HttpsProbe> m_http;
};

// Each test has a service of its own, so that counts of one do not reach another.
void TestServiceLimits::init()
{
    m_service = std::make_unique<ServiceFixture>();
    QVERIFY2(m_service->start(), qPrintable(m_service->errorString()));
    m_http = std::make_unique<HttpsProbe>(*m_service);
}

void TestServiceLimits::cleanup()
{
    m_http.reset();
    m_service.reset();
}

// The token comes from createUser, so the tests need no login request to get one. A null id means
// that the caller does not want it.
QString TestServiceLimits::addUser(const QString &email, const QString &password, qint64 coins,
                                   qint64 *id)
{
    const QJsonObject user = m_service->createUser({{QStringLiteral("email"), email},
                                                    {QStringLiteral("password"), password},
                                                    {QStringLiteral("coinCount"), coins},
                                                    {QStringLiteral("login"), true}});
    if (id)
        *id = user.value(QStringLiteral("id")).toInteger();
    return user.value(QStringLiteral("token")).toString();
}

ProbeReply TestServiceLimits::sendCode(const QString &email)
{
    return m_http->postJson(QStringLiteral("acl/login/sendEmailCode"),
                            {{QStringLiteral("email"), email}, {QStringLiteral("noBind"), false}});
}

// The new password is the same in each call, which lets a test log in with "new123" afterwards to
// find out whether a reset got through.
ProbeReply TestServiceLimits::reset(const QString &email, const QString &code)
{
    return m_http->postJson(QStringLiteral("acl/login/forgetPassword"),
                            {{QStringLiteral("code"), code},
                             {QStringLiteral("email"), email},
                             {QStringLiteral("password"), digestOf(QStringLiteral("new123"))}});
}

// The clock is a local variable, so the window is checked to the millisecond without waiting.
// Attempts are recorded at 1000, 11000 and 21000 and the clock then stands at 31000. The first one
// leaves the 60000 ms window at 61000, hence a wait of 30000.
void TestServiceLimits::limiterCountsWithinItsWindow()
{
    qint64 now = 1000;
    AttemptLimiter limiter(3, 60000, [&now] { return now; });
    const QString key = QStringLiteral("email:a@b.cn");
    for (int i = 0; i < 3; ++i) {
        QVERIFY(limiter.allowed(key));
        limiter.record(key);
        now += 10000;
    }
    // Three within the minute: refused until the first of them is a minute old.
    QVERIFY(!limiter.allowed(key));
    QCOMPARE(limiter.waitMs(key), qint64(30000));
    QVERIFY(limiter.allowed(QStringLiteral("email:other@b.cn")));
    // At 60999 the first attempt still counts; one millisecond later, at 61000, it does not. The
    // attempt recorded then joins those of 11000 and 21000, so the key is full again at once.
    now += 29999;
    QVERIFY(!limiter.allowed(key));
    now += 1;
    QVERIFY(limiter.allowed(key));
    limiter.record(key);
    QVERIFY(!limiter.allowed(key));
    // Long after, the key starts afresh.
    now += 600000;
    QCOMPARE(limiter.waitMs(key), qint64(0));
}

// Ten wrong passwords are still answered as wrong; the eleventh try is refused before the password
// matters. Ten stays below the thirty that exhaust an address, so the bystander's login shows that
// the account alone is held.
void TestServiceLimits::wrongPasswordsAreBoundedPerAccount()
{
    const QString victim = QStringLiteral("victim@limits.cn");
    const QString bystander = QStringLiteral("bystander@limits.cn");
    addUser(victim, QStringLiteral("secret1"));
    addUser(bystander, QStringLiteral("secret2"));
    for (int i = 0; i < 10; ++i)
        QCOMPARE(login(victim, QStringLiteral("guess%1").arg(i)).message(),
                 QStringLiteral("邮箱或密码错误"));
    // Now not even the right password is checked: the refusal tells to wait.
    const ProbeReply held = login(victim, QStringLiteral("secret1"));
    QVERIFY2(isTooMany(held), held.body.constData());
    // The same address is not shut out of other accounts.
    QVERIFY(login(bystander, QStringLiteral("secret2")).success());
}

// Six accounts with five wrong tries each make thirty failures from one address, while each
// account stays below its own ten. The late account has no failure behind it, so its refusal can
// only come from the address.
void TestServiceLimits::wrongPasswordsAreBoundedPerAddress()
{
    // Few tries per account, many accounts: the address runs out.
    for (int account = 0; account < 6; ++account) {
        const QString email = QStringLiteral("spread%1@limits.cn").arg(account);
        addUser(email, QStringLiteral("secret1"));
        for (int i = 0; i < 5; ++i)
            QCOMPARE(login(email, QStringLiteral("guess%1").arg(i)).message(),
                     QStringLiteral("邮箱或密码错误"));
    }
    addUser(QStringLiteral("late@limits.cn"), QStringLiteral("secret1"));
    QVERIFY(isTooMany(login(QStringLiteral("late@limits.cn"), QStringLiteral("secret1"))));
}

void TestServiceLimits::wrongCodesAreBoundedPerAccountNotPerCode()
{
    const QString email = QStringLiteral("forgetful@limits.cn");
    addUser(email, QStringLiteral("old123"));
    // Four wrong tries on each of three codes: no code is spent by them,
    // but the account has had its tries.
    QString code;
    for (int round = 0; round < 3; ++round) {
        QVERIFY(sendCode(email).success());
        code = emailCode(*m_service, email);
        // The real code could happen to be 000000, and then the wrong guess would reset the
        // password. The other constant is used in that case.
        const QString wrong =
            code == QLatin1String("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
        // The second condition stops at ten tries over all rounds: four, four, then two. An
        // eleventh would be answered with the limit instead of the wrong-code message.
        for (int i = 0; i < 4 && round * 4 + i < 10; ++i)
            QCOMPARE(reset(email, wrong).message(), QStringLiteral("验证码错误"));
    }
    // The code is the right one and the last sent, so only the account's count can refuse it. The
    // logins below show that the password did not change and that wrong codes do not hold up the
    // login.
    const ProbeReply held = reset(email, code);
    QVERIFY2(isTooMany(held), held.body.constData());
    QVERIFY(login(email, QStringLiteral("new123")).message() == QStringLiteral("邮箱或密码错误"));
    QVERIFY(login(email, QStringLiteral("old123")).success());
}

// Five codes may be asked for in a row and the sixth request is refused. The message differs from
// the one for guesses, so isTooMany() does not fit here.
void TestServiceLimits::codesAreSentABoundedNumberOfTimes()
{
    const QString email = QStringLiteral("spammed@limits.cn");
    addUser(email, QStringLiteral("old123"));
    for (int i = 0; i < 5; ++i)
        QVERIFY(sendCode(email).success());
    const ProbeReply held = sendCode(email);
    QVERIFY(!held.success());
    QCOMPARE(held.code(), 429);
    QVERIFY2(held.message().startsWith(QStringLiteral("验证码发送过于频繁，请")),
             qPrintable(held.message()));
    // The code sent last still serves.
    QVERIFY(reset(email, emailCode(*m_service, email)).success());
}

void TestServiceLimits::roomPasswordsAreBounded()
{
    // Ten coins each, because creating or entering a room is refused to whoever cannot pay the two
    // coins of a start.
    const QString owner = addUser(QStringLiteral("owner@limits.cn"), QStringLiteral("a1"), 10);
    const QString guesser = addUser(QStringLiteral("guesser@limits.cn"), QStringLiteral("a2"), 10);
    const QString friendly = addUser(QStringLiteral("friend@limits.cn"), QStringLiteral("a3"), 10);
    const HttpsProbe::Form form{{QStringLiteral("canChat"), QStringLiteral("true")},
                                {QStringLiteral("equipmentLimit"), QStringLiteral("0")},
                                {QStringLiteral("isLock"), QStringLiteral("true")},
                                {QStringLiteral("maxLen"), QStringLiteral("10")},
                                {QStringLiteral("password"), QStringLiteral("482913")},
                                {QStringLiteral("pkCount"), QStringLiteral("500")},
                                {QStringLiteral("pkMsg"), QStringLiteral("拼字")},
                                {QStringLiteral("pkType"), QStringLiteral("0")}};
    const ProbeReply created =
        m_http->postForm(QStringLiteral("pk/action/createPkRoom"), form, owner);
    QVERIFY2(created.success(), created.body.constData());
    const QString roomId = QString::number(created.data()[QStringLiteral("id")].toInteger());
    const auto enter = [&](const QString &token, const QString &password) {
        return m_http->postForm(
            QStringLiteral("pk/action/enterPkRoom"),
            {{QStringLiteral("pkRoomId"), roomId}, {QStringLiteral("password"), password}}, token);
    };
    // Asking without a password is no guess.
    QCOMPARE(enter(guesser, QString()).code(), -10);
    // The guesses run from 100000 to 100009 and never meet the room's 482913. If the empty
    // password above had counted, the last of these ten would already be refused by the limit.
    for (int i = 0; i < 10; ++i)
        QCOMPARE(enter(guesser, QStringLiteral("%1").arg(100000 + i)).message(),
                 QStringLiteral("房间密码错误"));
    QVERIFY(isTooMany(enter(guesser, QStringLiteral("482913"))));
    // The room itself has had its guesses: no other account continues them.
    QVERIFY(isTooMany(enter(friendly, QStringLiteral("000000"))));
}

PN_TEST_GUILESS_MAIN(TestServiceLimits)
#include "tst_servicelimits.moc"
