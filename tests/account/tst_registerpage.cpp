// Registration and password reset on the login window's third page against
// the real local service: the e-mail code (read back through the service's
// control route), its 60-second countdown, the refusals made before sending,
// and the way back to the password page.
#include "tests/account/loginfixture.h"

#include "tests/support/testworld.h"
#include "ui/framework/loadingdialog.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QtTest>

using namespace LoginFixture;

namespace {
// Path as it appears in the service's request log, used to pick the send request out and look at
// its body.
const QString kSendPath = QStringLiteral("acl/login/sendEmailCode");
// Text of the send button when no countdown runs. Tests compare with it to show that the button
// has returned to its idle state.
const QString kSendText = QStringLiteral("发送验证码");
// The account that initTestCase() creates for the whole run. It serves where an address must
// already be bound: a reset succeeds for it, while a registration code is refused.
const QString kKnownEmail = QStringLiteral("known@pennora.test");
} // namespace

// Drives the real login window through its widgets and checks three things after each step: what
// the window shows, which requests reached the service, and what the service then holds. A typical
// test opens the page, gets a code with sendAndReadCode(), fills the form, presses the button and
// waits for the toast that marks the answer. Accounts made by one test stay in the service for the
// next ones, so a test that registers needs an address of its own.
class TestRegisterPage : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs initTestCase() once, and init() and cleanup() around each test function, or
    // around each row where a matching _data function supplies rows.
    void initTestCase();
    void init();
    void cleanup();

    void sendCodeAsksForTheRightKind_data();
    void sendCodeAsksForTheRightKind();
    void countdownEndsAfterSixtyTicks();
    void failedSendEnablesTheButtonAtOnce();
    void sendCodeRefusesABadAddress();
    void refusedBeforeSending_data();
    void refusedBeforeSending();
    void registrationLeadsToTheLogin();
    void resetLeadsToTheLogin();
    void refusedRegistrationKeepsEmailAndCode();
    void replyAfterTheWindowIsGone();
    void secondPressActsOnce_data();
    void secondPressActsOnce();

private:
    void openOnRegisterPage();
    void fillForm(const QString &email, const QString &code, const QString &password,
                  const QString &repeated);
    // Asks the service for a code through the page and reads it back.
    QString sendAndReadCode(const QString &email);
    // Looked up on each call, so it follows whatever window m_window holds now. The same button
    // carries both the idle text and the countdown.
    QPushButton *sendButton() const
    {
        return child<QPushButton>(m_window.get(), "sendCaptchaButton");
    }
    // Finds a line edit by object name anywhere in the window. The names differ by page: editEmail
    // and editPassword are the login fields, registerEditEmail and registerEditPassword the ones
    // on the registration page.
    QLineEdit *edit(const char *name) const { return child<QLineEdit>(m_window.get(), name); }
    void loginWith(const QString &email, const QString &password);

    // Runs across all tests; init() clears only its request log, not its accounts.
    ServiceFixture m_service;
    // Empty between tests. The helpers dereference it unchecked, so openOnRegisterPage() has to
    // come before any of them.
    std::unique_ptr<LoginWindow> m_window;
};

void TestRegisterPage::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    CloudUtil::init(qApp);
    // An id above 0 shows that the account was really created; a failed call would leave the value
    // missing and toInteger() would give 0.
    QVERIFY(m_service
                .createUser({{QStringLiteral("email"), kKnownEmail},
                             {QStringLiteral("password"), QStringLiteral("first1")}})
                .value(QStringLiteral("id"))
                .toInteger() > 0);
}

void TestRegisterPage::init()
{
    // Stored login settings would otherwise carry over from an earlier run or test into the window
    // about to be opened.
    clearLoginSettings();
    // Request counts are compared with exact numbers such as 0 and 1, so the log has to start
    // empty for each test and row.
    m_service.clearRequests();
}

void TestRegisterPage::cleanup()
{
    // The login window goes first, then any main window that loginWith() brought up, and the
    // settings last, so that what a login stored is removed too. A main window left open would
    // make the next loginWith() count two.
    m_window.reset();
    closeMainWindows();
    clearLoginSettings();
}

void TestRegisterPage::openOnRegisterPage()
{
    m_window = openWindow();
    // Uses the tab button rather than setting the page index, so the tab's own wiring is exercised
    // as well.
    QTest::mouseClick(child<QPushButton>(m_window.get(), "registerTab"), Qt::LeftButton);
    QCOMPARE(child<QStackedWidget>(m_window.get(), "tabWidget")->currentIndex(),
             int(LoginWindow::RegisterPage));
}

void TestRegisterPage::fillForm(const QString &email, const QString &code, const QString &password,
                                const QString &repeated)
{
    // Sets all four fields without pressing anything. It overwrites the address that
    // sendAndReadCode() typed, so callers pass the same one again.
    edit("registerEditEmail")->setText(email);
    edit("captchaEdit")->setText(code);
    edit("registerEditPassword")->setText(password);
    edit("registerEditPassword_2")->setText(repeated);
}

QString TestRegisterPage::sendAndReadCode(const QString &email)
{
    edit("registerEditEmail")->setText(email);
    QTest::mouseClick(sendButton(), Qt::LeftButton);
    // A timer id other than -1 is the sign that the service accepted the request and the countdown
    // began. If that does not happen in time, the result is an empty string, which callers catch
    // by checking for six characters or for a non-empty code.
    if (!waitFor([&] { return m_window->codeTimerId() != -1; }))
        return QString();
    return m_service.control(QStringLiteral("email-code"), {{QStringLiteral("email"), email}})
        .value(QStringLiteral("data"))
        .toObject()
        .value(QStringLiteral("code"))
        .toString();
}

void TestRegisterPage::loginWith(const QString &email, const QString &password)
{
    // The address is not typed here: a successful registration or reset must already have put it
    // into the login field. This helper therefore only works after such a success.
    QCOMPARE(edit("editEmail")->text(), email);
    edit("editPassword")->setText(password);
    QTest::mouseClick(child<QPushButton>(m_window.get(), "loginButton"), Qt::LeftButton);
    // Exactly one main window means that the service accepted the new password, which proves that
    // the account or the changed password was really stored.
    QVERIFY(waitFor([] { return mainWindows().size() == 1; }));
}

void TestRegisterPage::sendCodeAsksForTheRightKind_data()
{
    QTest::addColumn<bool>("reset");
    QTest::addColumn<QString>("email");
    // With reset off the request must carry noBind = true, and with reset on noBind = false; the
    // test derives the expected value as !reset.
    QTest::newRow("registration: an unbound address")
        << false << QStringLiteral("new@pennora.test");
    QTest::newRow("reset: a bound address") << true << kKnownEmail;
}

void TestRegisterPage::sendCodeAsksForTheRightKind()
{
    QFETCH(bool, reset);
    QFETCH(QString, email);
    openOnRegisterPage();
    child<QCheckBox>(m_window.get(), "resetCheckBox")->setChecked(reset);
    edit("registerEditEmail")->setText(email);
    QTest::mouseClick(sendButton(), Qt::LeftButton);
    // Disabled while the request is under way, text unchanged.
    QVERIFY(!sendButton()->isEnabled());
    // The countdown text may appear only after the service has answered, so right after the click
    // the idle text is still there.
    QCOMPARE(sendButton()->text(), kSendText);

    QVERIFY(waitFor([&] { return m_window->codeTimerId() != -1; }));
    const QJsonObject body = requestBody(lastRequest(m_service, kSendPath));
    QCOMPARE(body.value(QStringLiteral("email")).toString(), email);
    // Compared as a QJsonValue, not through toBool(), so a missing field or one of another type
    // fails instead of passing as false in the reset row.
    QCOMPARE(body.value(QStringLiteral("noBind")), QJsonValue(!reset));
    QCOMPARE(sendButton()->text(), QStringLiteral("60s"));
    QVERIFY(!sendButton()->isEnabled());
    // The countdown starts at its full value: 60 and "60s" show before the first tick, and the
    // first tick leads to 59.
    QCOMPARE(m_window->codeCountdown(), 60);
    QVERIFY(toastTexts(m_window.get()).isEmpty());
    // The code the service issued is of the kind asked for.
    QCOMPARE(m_service.control(QStringLiteral("email-code"), {{QStringLiteral("email"), email}})
                 .value(QStringLiteral("data"))
                 .toObject()
                 .value(QStringLiteral("purpose"))
                 .toString(),
             reset ? QStringLiteral("reset") : QStringLiteral("register"));
}

void TestRegisterPage::countdownEndsAfterSixtyTicks()
{
    openOnRegisterPage();
    QVERIFY(!sendAndReadCode(QStringLiteral("countdown@pennora.test")).isEmpty());
    // Kept because the window forgets the id when the countdown ends, while the stale tick further
    // down still needs it.
    const int timer = m_window->codeTimerId();
    // Ticks are delivered by hand, so sixty of them pass without waiting a minute. This is the
    // first: 60 becomes 59.
    tick(m_window.get(), timer);
    QCOMPARE(sendButton()->text(), QStringLiteral("59s"));
    QVERIFY(!sendButton()->isEnabled());
    // The countdown goes on whatever page is shown.
    QTest::mouseClick(child<QPushButton>(m_window.get(), "passwordTab"), Qt::LeftButton);
    // Tick 1 left 59, so 58 more end at 1: 59 - 58 = 1. The button must still be disabled there,
    // and only tick 60 releases it.
    for (int i = 0; i < 58; ++i)
        tick(m_window.get(), timer);
    QCOMPARE(sendButton()->text(), QStringLiteral("1s"));
    QVERIFY(!sendButton()->isEnabled());
    QCOMPARE(m_window->codeTimerId(), timer);
    tick(m_window.get(), timer);
    QCOMPARE(sendButton()->text(), kSendText);
    QVERIFY(sendButton()->isEnabled());
    // Both parts of the state are reset at the end: -1 for no running timer and 0 for nothing left
    // to count.
    QCOMPARE(m_window->codeTimerId(), -1);
    QCOMPARE(m_window->codeCountdown(), 0);
    // A stale tick of the stopped timer changes nothing.
    tick(m_window.get(), timer);
    QCOMPARE(sendButton()->text(), kSendText);

    // The real timer ticks once a second.
    QTest::mouseClick(child<QPushButton>(m_window.get(), "registerTab"), Qt::LeftButton);
    // No address is typed again: the field still holds the one from the first send, having
    // survived the change of page and back.
    QTest::mouseClick(sendButton(), Qt::LeftButton);
    QVERIFY(waitFor([&] { return m_window->codeTimerId() != -1; }));
    // Here the window's own timer has to bring 60 down to 59. The limit of 3000 ms leaves room for
    // a slow machine beyond the one second needed.
    QVERIFY(waitFor([&] { return sendButton()->text() == QStringLiteral("59s"); }, 3000));
}

void TestRegisterPage::failedSendEnablesTheButtonAtOnce()
{
    openOnRegisterPage();
    // Registration for an address that already has an account.
    edit("registerEditEmail")->setText(kKnownEmail);
    QTest::mouseClick(sendButton(), Qt::LeftButton);
    // Waits for the button, not for the timer id, because a refused send never starts a countdown.
    QVERIFY(waitFor([&] { return sendButton()->isEnabled(); }));
    QCOMPARE(sendButton()->text(), kSendText);
    QCOMPARE(m_window->codeTimerId(), -1);
    // The page puts its own prefix before the service's reason; replyAfterTheWindowIsGone() sees
    // the same reason without that prefix.
    QCOMPARE(toastTexts(m_window.get()),
             QStringList{QStringLiteral("发送验证码失败，该邮箱已被注册")});
}

void TestRegisterPage::sendCodeRefusesABadAddress()
{
    openOnRegisterPage();
    // The address is good except for the leading space, so this also pins down that the page does
    // not trim the input before checking it.
    edit("registerEditEmail")->setText(QStringLiteral(" new@pennora.test"));
    QTest::mouseClick(sendButton(), Qt::LeftButton);
    QCOMPARE(toastTexts(m_window.get()), QStringList{QStringLiteral("请输入正确的邮箱")});
    QVERIFY(sendButton()->isEnabled());
    // Lets a request that might be on its way arrive first; without this an empty log could just
    // mean that it was read too early.
    QVERIFY(drainRequests());
    QCOMPARE(windowRequests(m_service), QStringList());
}

void TestRegisterPage::refusedBeforeSending_data()
{
    QTest::addColumn<bool>("agree");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("repeated");
    QTest::addColumn<QString>("message");
    const QString email = QStringLiteral("new@pennora.test");
    // Each row breaks one rule and satisfies the others, so the expected message shows which check
    // refused the form.
    QTest::newRow("agreement unchecked")
        << false << email << QStringLiteral("123456") << QStringLiteral("abc123")
        << QStringLiteral("abc123") << QStringLiteral("请阅读并同意《用户协议》和《隐私政策》");
    QTest::newRow("bad e-mail") << true << QStringLiteral("new@pennora") << QStringLiteral("123456")
                                << QStringLiteral("abc123") << QStringLiteral("abc123")
                                << QStringLiteral("请输入正确的邮箱");
    QTest::newRow("code of 5") << true << email << QStringLiteral("12345")
                               << QStringLiteral("abc123") << QStringLiteral("abc123")
                               << QStringLiteral("验证码不能小于6位");
    // Both password fields hold the same five characters, so only the length rule can apply, not
    // the comparison.
    QTest::newRow("password of 5")
        << true << email << QStringLiteral("123456") << QStringLiteral("abc12")
        << QStringLiteral("abc12") << QStringLiteral("密码不能小于6位");
    // Both entries have six characters and pass the length rule; they differ only in the last
    // letter, f against F, so the comparison must be case-sensitive.
    QTest::newRow("passwords differ in case")
        << true << email << QStringLiteral("123456") << QStringLiteral("abcdef")
        << QStringLiteral("abcdeF") << QStringLiteral("两次密码不一致");
}

void TestRegisterPage::refusedBeforeSending()
{
    QFETCH(bool, agree);
    QFETCH(QString, email);
    QFETCH(QString, code);
    QFETCH(QString, password);
    QFETCH(QString, repeated);
    QFETCH(QString, message);
    openOnRegisterPage();
    child<QCheckBox>(m_window.get(), "agreeAgreement")->setChecked(agree);
    fillForm(email, code, password, repeated);
    QTest::mouseClick(child<QPushButton>(m_window.get(), "registerButton"), Qt::LeftButton);
    // The list must match as a whole: one refusal gives one toast, even though later checks exist.
    QCOMPARE(toastTexts(m_window.get()), QStringList{message});
    // A refusal made locally comes before the busy indicator is created, so none may be found.
    QVERIFY(m_window->findChildren<LoadingDialog *>().isEmpty());
    QVERIFY(drainRequests());
    QCOMPARE(windowRequests(m_service), QStringList());
    // Nothing was cleared.
    QCOMPARE(edit("registerEditPassword")->text(), password);
}

void TestRegisterPage::registrationLeadsToTheLogin()
{
    const QString email = QStringLiteral("author@pennora.test");
    const QString password = QStringLiteral("novel-2026");
    openOnRegisterPage();
    // Leftover text in the login page's password field, there to show that a successful
    // registration clears it and does not offer an old password with the new address.
    edit("editPassword")->setText(QStringLiteral("typed-before"));
    const QString code = sendAndReadCode(email);
    QCOMPARE(code.size(), 6);
    fillForm(email, code, password, password);
    QTest::mouseClick(child<QPushButton>(m_window.get(), "registerButton"), Qt::LeftButton);
    // Checked before the answer can be handled: the indicator appears with the press itself.
    QCOMPARE(m_window->findChildren<LoadingDialog *>().size(), 1);
    QVERIFY(waitFor([&] { return !toastTexts(m_window.get()).isEmpty(); }));

    QCOMPARE(toastTexts(m_window.get()), QStringList{QStringLiteral("注册成功")});
    QCOMPARE(child<QStackedWidget>(m_window.get(), "tabWidget")->currentIndex(),
             int(LoginWindow::PasswordPage));
    QVERIFY(child<QPushButton>(m_window.get(), "passwordTab")->isChecked());
    QCOMPARE(edit("editEmail")->text(), email);
    QVERIFY(edit("editPassword")->text().isEmpty());
    // Address filled in, password empty and focused: the user only has to type the password.
    QCOMPARE(m_window->focusWidget(), edit("editPassword"));
    QVERIFY(edit("captchaEdit")->text().isEmpty());
    QVERIFY(edit("registerEditPassword")->text().isEmpty());
    QVERIFY(edit("registerEditPassword_2")->text().isEmpty());
    // Registered, not logged in.
    QVERIFY(mainWindows().isEmpty());
    QVERIFY(CloudUtil::getToken().isEmpty());
    const QJsonObject body =
        requestBody(lastRequest(m_service, QStringLiteral("acl/login/register")));
    // The expected value is the service fixture's label of the password digest, so the check shows
    // that the digest was sent and not the password as typed.
    QCOMPARE(body.value(QStringLiteral("password")).toString(),
             ServiceFixture::label(CloudUtil::passwordDigest(password)));

    loginWith(email, password);
}

void TestRegisterPage::resetLeadsToTheLogin()
{
    const QString password = QStringLiteral("second2");
    openOnRegisterPage();
    auto *reset = child<QCheckBox>(m_window.get(), "resetCheckBox");
    auto *registerTab = child<QPushButton>(m_window.get(), "registerTab");
    auto *registerButton = child<QPushButton>(m_window.get(), "registerButton");
    // Text typed before the mode changes. Switching between registration and reset alters the
    // labels only and must leave the fields alone.
    edit("captchaEdit")->setText(QStringLiteral("kept"));
    QTest::mouseClick(reset, Qt::LeftButton);
    QCOMPARE(registerTab->text(), QStringLiteral("重置"));
    QCOMPARE(registerButton->text(), QStringLiteral("重置密码"));
    QCOMPARE(edit("captchaEdit")->text(), QStringLiteral("kept"));

    const QString code = sendAndReadCode(kKnownEmail);
    QCOMPARE(code.size(), 6);
    // Replaces the password "first1" given in initTestCase(). The change lasts for the rest of the
    // run, so a later test must not log in to this account with the old one.
    fillForm(kKnownEmail, code, password, password);
    QTest::mouseClick(registerButton, Qt::LeftButton);
    QVERIFY(waitFor([&] { return !toastTexts(m_window.get()).isEmpty(); }));
    QCOMPARE(toastTexts(m_window.get()), QStringList{QStringLiteral("重置密码成功")});
    // Both paths are counted, so a reset that went out as a registration, or as both, would fail.
    QCOMPARE(requestCount(m_service, QStringLiteral("acl/login/forgetPassword")), 1);
    QCOMPARE(requestCount(m_service, QStringLiteral("acl/login/register")), 0);
    // The mode follows the box only: it stays on reset.
    QCOMPARE(registerTab->text(), QStringLiteral("重置"));
    QVERIFY(reset->isChecked());

    // The login window object outlives the login: m_window still owns it, which is why the box can
    // be switched once more below.
    loginWith(kKnownEmail, password);

    // Back to registration: both texts return.
    reset->click();
    QCOMPARE(registerTab->text(), QStringLiteral("注册"));
    QCOMPARE(registerButton->text(), QStringLiteral("注册"));
}

void TestRegisterPage::refusedRegistrationKeepsEmailAndCode()
{
    const QString email = QStringLiteral("typo@pennora.test");
    openOnRegisterPage();
    const QString code = sendAndReadCode(email);
    QCOMPARE(code.size(), 6);
    // Any six characters pass the local check; the service refuses a wrong code.
    const QString wrong =
        code == QLatin1String("a b!#c") ? QStringLiteral("a b!#d") : QStringLiteral("a b!#c");
    // The wrong code is chosen to differ from the issued one even if that happened to equal the
    // first candidate, so the refusal never depends on chance.
    fillForm(email, wrong, QStringLiteral("abc123"), QStringLiteral("abc123"));
    QTest::mouseClick(child<QPushButton>(m_window.get(), "registerButton"), Qt::LeftButton);
    QVERIFY(waitFor([&] { return !toastTexts(m_window.get()).isEmpty(); }));
    QCOMPARE(toastTexts(m_window.get()), QStringList{QStringLiteral("注册失败, 验证码错误")});
    // After a refusal by the service, address and code stay for correction while both passwords
    // are emptied. A refusal made before sending clears nothing, as refusedBeforeSending() checks
    // for the password.
    QCOMPARE(edit("registerEditEmail")->text(), email);
    QCOMPARE(edit("captchaEdit")->text(), wrong);
    QVERIFY(edit("registerEditPassword")->text().isEmpty());
    QVERIFY(edit("registerEditPassword_2")->text().isEmpty());
    QCOMPARE(child<QStackedWidget>(m_window.get(), "tabWidget")->currentIndex(),
             int(LoginWindow::RegisterPage));
    // Waited for, not checked at once, since the indicator may still exist for a moment when the
    // toast is already up.
    QVERIFY(waitFor([&] { return m_window->findChildren<LoadingDialog *>().isEmpty(); }));
}

void TestRegisterPage::replyAfterTheWindowIsGone()
{
    const QString email = QStringLiteral("late@pennora.test");
    openOnRegisterPage();
    const QString code = sendAndReadCode(email);
    // Holds back the next answer to this path by 300 ms, which opens a gap in which the request
    // has arrived but the window has no reply yet.
    QVERIFY(m_service
                .control(QStringLiteral("reply-once"),
                         {{QStringLiteral("path"), QStringLiteral("acl/login/register")},
                          {QStringLiteral("delayMs"), 300}})
                .value(QStringLiteral("success"))
                .toBool());
    fillForm(email, code, QStringLiteral("abc123"), QStringLiteral("abc123"));
    QTest::mouseClick(child<QPushButton>(m_window.get(), "registerButton"), Qt::LeftButton);
    // The request must have reached the service before the window goes; otherwise closing could
    // stop it from being sent, and no account would come of it.
    QVERIFY(waitFor(
        [&] { return requestCount(m_service, QStringLiteral("acl/login/register")) == 1; }));
    // Destroys the window with its reply still outstanding. The 400 ms wait below is longer than
    // the 300 ms delay, so the reply comes in while the test is still running and a callback
    // touching the dead window would show.
    m_window.reset();
    // The answer arrives for nobody and is dropped; the account exists all the same.
    QVERIFY(drainRequests());
    QTest::qWait(400);
    QVERIFY(drainRequests());
    // The page is gone, so the account is proved by asking for a registration code directly: the
    // service refuses because the address is taken. Any other answer leaves this false and the
    // wait below runs out.
    bool known = false;
    CloudUtil::sendEmailCode(email, true,
                             [&known](const QString &, bool ok, const QString &message) {
                                 known = !ok && message == QStringLiteral("该邮箱已被注册");
                             });
    QVERIFY(waitFor([&] { return known; }));
}

void TestRegisterPage::secondPressActsOnce_data()
{
    QTest::addColumn<bool>("reset");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("done");
    QTest::newRow("registration") << false << QStringLiteral("acl/login/register")
                                  << QStringLiteral("注册成功");
    QTest::newRow("password reset")
        << true << QStringLiteral("acl/login/forgetPassword") << QStringLiteral("重置密码成功");
}

// The page's own guard, with nothing to take the second press from it: both go straight to
// the button, where the busy indicator over the window would have caught the second, and
// before the event loop runs again, so the first request is surely out. One request, one
// answer: a second one would spend the code and report a failure after the success.
void TestRegisterPage::secondPressActsOnce()
{
    QFETCH(bool, reset);
    QFETCH(QString, path);
    QFETCH(QString, done);
    // The two rows need opposite starting points, an address without an account for registration
    // and one with an account for the reset, hence two addresses.
    const QString email =
        reset ? QStringLiteral("twice-reset@pennora.test") : QStringLiteral("twice@pennora.test");
    if (reset) {
        QVERIFY(m_service
                    .createUser({{QStringLiteral("email"), email},
                                 {QStringLiteral("password"), QStringLiteral("first1")}})
                    .value(QStringLiteral("id"))
                    .toInteger() > 0);
    }
    openOnRegisterPage();
    child<QCheckBox>(m_window.get(), "resetCheckBox")->setChecked(reset);
    const QString code = sendAndReadCode(email);
    QCOMPARE(code.size(), 6);
    fillForm(email, code, QStringLiteral("novel-2026"), QStringLiteral("novel-2026"));
    auto *button = child<QPushButton>(m_window.get(), "registerButton");
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton);
    // The ignored second press must not stack another indicator either.
    QCOMPARE(m_window->findChildren<LoadingDialog *>().size(), 1);

    QVERIFY(waitFor([&] { return !toastTexts(m_window.get()).isEmpty(); }));
    // The first toast alone does not rule out a second answer still coming. Draining the requests
    // and running the event loop gives it the chance to show before the counts are taken.
    QVERIFY(drainRequests());
    QCoreApplication::processEvents();
    QCOMPARE(requestCount(m_service, path), 1);
    QCOMPARE(toastTexts(m_window.get()), QStringList{done});
    loginWith(email, QStringLiteral("novel-2026"));
}

// The class has Q_OBJECT and is defined in a .cpp file, so the generated moc code has to be
// included after it.
PN_TEST_MAIN(TestRegisterPage)
#include "tst_registerpage.moc"
