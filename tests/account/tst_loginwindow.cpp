// The login window's password page and automatic login against the real
// local service: what is refused before anything is sent, what travels, what
// is stored, and the hand-over to the main window.
#include "tests/account/loginfixture.h"

#include "core/constants.h"
#include "core/skinmanager.h"
#include "tests/editor/screenshot.h"
#include "tests/support/darkskin.h"
#include "tests/support/lookprobe.h"
#include "tests/support/testworld.h"
#include "ui/framework/loadingdialog.h"

#include <QCheckBox>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMutex>
#include <QPushButton>
#include <QStackedWidget>
#include <QtTest>

using namespace LoginFixture;

namespace {
// Receives the addresses the desktop would open.
class UrlSink : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // Has to be a slot, as QDesktopServices calls its handler by method name.
    void open(const QUrl &url) { opened.append(url); }
};

// Qt may call a message handler from any thread, so g_log is touched under this lock while
// keepMessage() is installed.
QMutex g_logMutex;
QStringList g_log;

// Stores each message as its category, a space and the text. It does not pass messages on, so
// nothing is printed while it is installed.
void keepMessage(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    QMutexLocker locker(&g_logMutex);
    g_log.append(QString::fromUtf8(context.category ? context.category : "") + QLatin1Char(' ') +
                 message);
}

// The account that initTestCase() creates once for the whole run. The password has six characters,
// the shortest length the window accepts.
const QString kEmail = QStringLiteral("writer@pennora.test");
const QString kPassword = QStringLiteral("abc123");

// The ways to submit the password page.
enum class Trigger
{
    Button,
    EnterInEmail,
    EnterInPassword
};
} // namespace
// Lets Trigger serve as a column of test data. The macro specialises a Qt template and so has to
// stand outside the namespaces.
Q_DECLARE_METATYPE(Trigger)

class TestLoginWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void refusedBeforeSending_data();
    void refusedBeforeSending();
    void loginSendsTheDigestAndOpensTheMainWindow_data();
    void loginSendsTheDigestAndOpensTheMainWindow();
    void standardAddressesLogIn_data();
    void standardAddressesLogIn();
    void failedLoginKeepsTheEmailAndClearsThePassword();
    void quickPressesSignInOnce_data();
    void quickPressesSignInOnce();
    void pressesPastTheBusyIndicatorSignInOnce_data();
    void pressesPastTheBusyIndicatorSignInOnce();
    void autoLogin_data();
    void autoLogin();
    void storedEmailFillsTheFieldAndFocusesThePassword();
    void passwordTabFocusesByEmail();
    void autoLoginChoiceIsStoredOnlyByALogin();
    void agreementLinksOpenTheirPages_data();
    void agreementLinksOpenTheirPages();
    void passwordsStayOutOfTheLog();
    void darkSkinLabelsCanBeRead_data();
    void darkSkinLabelsCanBeRead();

private:
    void fill(const QString &email, const QString &password);

    ServiceFixture m_service;
    // The shared account as the service returned it; the tests compare its id with the id of
    // whoever is logged in.
    QJsonObject m_user;
    // Empty between tests: each test opens its own window and cleanup() destroys it.
    std::unique_ptr<LoginWindow> m_window;
};

// A failure here makes Qt Test skip the tests, which could not do anything without the service and
// its account.
void TestLoginWindow::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    CloudUtil::init(qApp);
    m_user = m_service.createUser({{QStringLiteral("email"), kEmail},
                                   {QStringLiteral("password"), kPassword},
                                   {QStringLiteral("name"), QStringLiteral("作者")}});
    QVERIFY(m_user.value(QStringLiteral("id")).toInteger() > 0);
}

// Runs before every data row, not just once per test function, so no row sees the settings or
// requests of the one before.
void TestLoginWindow::init()
{
    clearLoginSettings();
    m_service.clearRequests();
}

// Also runs after a failed row. The windows go first and the settings last, so anything a window
// stores while it closes is cleared as well.
void TestLoginWindow::cleanup()
{
    m_window.reset();
    closeMainWindows();
    clearLoginSettings();
}

// Needs an open m_window. setText() replaces what is there, such as an address filled in from the
// settings.
void TestLoginWindow::fill(const QString &email, const QString &password)
{
    child<QLineEdit>(m_window.get(), "editEmail")->setText(email);
    child<QLineEdit>(m_window.get(), "editPassword")->setText(password);
}

// Each row breaks a single condition and keeps the others valid, so the message shows which check
// refused the login.
void TestLoginWindow::refusedBeforeSending_data()
{
    QTest::addColumn<bool>("agree");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message");
    const QString agreement = QStringLiteral("请阅读并同意《用户协议》和《隐私政策》");
    const QString badEmail = QStringLiteral("请输入正确的邮箱");
    const QString shortPassword = QStringLiteral("密码不能小于6位");
    QTest::newRow("agreement unchecked") << false << kEmail << kPassword << agreement;
    // Nothing is trimmed: a space around the address makes it no address.
    QTest::newRow("leading space")
        << true << (QStringLiteral(" ") + kEmail) << kPassword << badEmail;
    QTest::newRow("trailing space")
        << true << (kEmail + QStringLiteral(" ")) << kPassword << badEmail;
    QTest::newRow("no domain dot")
        << true << QStringLiteral("writer@pennora") << kPassword << badEmail;
    QTest::newRow("empty e-mail") << true << QString() << kPassword << badEmail;
    // One character short of kPassword's six, which are accepted, so the two together pin the
    // limit.
    QTest::newRow("password of 5") << true << kEmail << QStringLiteral("abc12") << shortPassword;
    QTest::newRow("empty password") << true << kEmail << QString() << shortPassword;
}

void TestLoginWindow::refusedBeforeSending()
{
    QFETCH(bool, agree);
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(QString, message);
    m_window = openWindow();
    child<QCheckBox>(m_window.get(), "agreeAgreement")->setChecked(agree);
    fill(email, password);
    QTest::mouseClick(child<QPushButton>(m_window.get(), "loginButton"), Qt::LeftButton);

    // Compared right after the click with no waiting: the refusal has to come at once, without an
    // answer from the service.
    QCOMPARE(toastTexts(m_window.get()), QStringList{message});
    // An empty log proves little while a request may still be under way. The drain sends its own
    // request afterwards and waits for the answer; windowRequests() then leaves that one out.
    QVERIFY(drainRequests());
    QCOMPARE(windowRequests(m_service), QStringList());
    // Nothing stored either, and no busy indicator left over the window.
    QVERIFY(!SettingUtil::value(QStringLiteral("Login"), QStringLiteral("emailCache")).isValid());
    QVERIFY(m_window->findChildren<LoadingDialog *>().isEmpty());
    QVERIFY(m_window->isVisible());
}

// The automatic login box is on in one row and off in the others, so both stored values are
// covered.
void TestLoginWindow::loginSendsTheDigestAndOpensTheMainWindow_data()
{
    QTest::addColumn<Trigger>("trigger");
    QTest::addColumn<bool>("autoLogin");
    QTest::newRow("button, automatic login on") << Trigger::Button << true;
    QTest::newRow("enter in the e-mail field") << Trigger::EnterInEmail << false;
    QTest::newRow("enter in the password field") << Trigger::EnterInPassword << false;
}

void TestLoginWindow::loginSendsTheDigestAndOpensTheMainWindow()
{
    QFETCH(Trigger, trigger);
    QFETCH(bool, autoLogin);
    m_window = openWindow();
    // The agreement box is left alone, so the login also depends on a new window having it ticked;
    // refusedBeforeSending() shows that an unticked one stops it.
    child<QCheckBox>(m_window.get(), "autoLogin")->setChecked(autoLogin);
    // Six characters are enough.
    fill(kEmail, kPassword);
    switch (trigger) {
    case Trigger::Button:
        QTest::mouseClick(child<QPushButton>(m_window.get(), "loginButton"), Qt::LeftButton);
        break;
    case Trigger::EnterInEmail:
        QTest::keyClick(child<QLineEdit>(m_window.get(), "editEmail"), Qt::Key_Return);
        break;
    case Trigger::EnterInPassword:
        QTest::keyClick(child<QLineEdit>(m_window.get(), "editPassword"), Qt::Key_Return);
        break;
    }
    // Stored before the request goes out.
    QCOMPARE(SettingUtil::value(QStringLiteral("Login"), QStringLiteral("emailCache")).toString(),
             kEmail);
    // No event loop has been run on purpose since the trigger, so the busy indicator has to be up
    // as soon as the login starts.
    QCOMPARE(m_window->findChildren<LoadingDialog *>().size(), 1);

    // The service's answer arrives through the event loop, which waitFor() keeps running until the
    // main window exists.
    QVERIFY(waitFor([] { return mainWindows().size() == 1; }));
    QVERIFY(mainWindows().first()->isVisible());
    QVERIFY(!m_window->isVisible());
    QCOMPARE(CloudUtil::getUserId(), m_user.value(QStringLiteral("id")).toInteger());
    QVERIFY(!CloudUtil::getToken().isEmpty());
    // Checked for false as well as true, so an unticked box must not leave automatic login on.
    QCOMPARE(SettingUtil::value(QStringLiteral("Login"), QStringLiteral("autoLogin")).toBool(),
             autoLogin);

    // One request, carrying the upper-case MD5 of the password and never the password.
    QCOMPARE(requestCount(m_service, QStringLiteral("acl/login/email")), 1);
    const QJsonObject entry = lastRequest(m_service, QStringLiteral("acl/login/email"));
    // Worked out with QCryptographicHash instead of CloudUtil::passwordDigest(), so a mistake in
    // that function could not hide itself here.
    const QString digest = QString::fromLatin1(
        QCryptographicHash::hash(kPassword.toUtf8(), QCryptographicHash::Md5).toHex().toUpper());
    const QJsonObject body = requestBody(entry);
    QCOMPARE(body.value(QStringLiteral("email")).toString(), kEmail);
    // The expected digest goes through ServiceFixture::label() to be compared with the logged
    // body, as the token does in autoLogin().
    QCOMPARE(body.value(QStringLiteral("password")).toString(), ServiceFixture::label(digest));
    QVERIFY(m_service.baseUrl().startsWith(QLatin1String("https://")));
}

// Characters that a narrow address pattern would refuse: a dot or a plus before the @, and a
// domain of three parts.
void TestLoginWindow::standardAddressesLogIn_data()
{
    QTest::addColumn<QString>("email");
    QTest::newRow("dot in the local part") << QStringLiteral("first.last@pennora.test");
    QTest::newRow("plus tag") << QStringLiteral("writer+novel@pennora.test");
    QTest::newRow("both") << QStringLiteral("wang.xiao+2026@mail.pennora.test");
}

void TestLoginWindow::standardAddressesLogIn()
{
    QFETCH(QString, email);
    // The service takes these addresses; the window must let their owners in.
    const QJsonObject user = m_service.createUser({{QStringLiteral("email"), email},
                                                   {QStringLiteral("password"), kPassword},
                                                   {QStringLiteral("name"), QStringLiteral("点")}});
    QVERIFY(user.value(QStringLiteral("id")).toInteger() > 0);
    m_window = openWindow();
    fill(email, kPassword);
    QTest::mouseClick(child<QPushButton>(m_window.get(), "loginButton"), Qt::LeftButton);
    // No toast straight after the click means that the window's own address check let it pass.
    QCOMPARE(toastTexts(m_window.get()), QStringList());
    QVERIFY(waitFor([] { return mainWindows().size() == 1; }));
    QCOMPARE(CloudUtil::getUserId(), user.value(QStringLiteral("id")).toInteger());
    // The address must arrive unchanged, with its plus sign intact.
    QCOMPARE(requestBody(lastRequest(m_service, QStringLiteral("acl/login/email")))
                 .value(QStringLiteral("email"))
                 .toString(),
             email);
}

void TestLoginWindow::failedLoginKeepsTheEmailAndClearsThePassword()
{
    m_window = openWindow();
    // Long enough to pass the window's length check, so the refusal has to come from the service.
    fill(kEmail, QStringLiteral("wrong-password"));
    QTest::mouseClick(child<QPushButton>(m_window.get(), "loginButton"), Qt::LeftButton);
    QVERIFY(waitFor([&] { return !toastTexts(m_window.get()).isEmpty(); }));

    // The service's own message.
    QCOMPARE(toastTexts(m_window.get()), QStringList{QStringLiteral("邮箱或密码错误")});
    auto *password = child<QLineEdit>(m_window.get(), "editPassword");
    QVERIFY(password->text().isEmpty());
    // The window's focusWidget() names the field even when the window is not the active one, which
    // hasFocus() would require.
    QCOMPARE(m_window->focusWidget(), password);
    QCOMPARE(child<QLineEdit>(m_window.get(), "editEmail")->text(), kEmail);
    // The address is stored before the request goes out, so a failed login leaves it there too.
    QCOMPARE(SettingUtil::value(QStringLiteral("Login"), QStringLiteral("emailCache")).toString(),
             kEmail);
    // Waited for, as the indicator may still be there when the toast appears.
    QVERIFY(waitFor([&] { return m_window->findChildren<LoadingDialog *>().isEmpty(); }));
    QVERIFY(mainWindows().isEmpty());
    QVERIFY(CloudUtil::getToken().isEmpty());
    QVERIFY(m_window->isVisible());
}

void TestLoginWindow::quickPressesSignInOnce_data()
{
    QTest::addColumn<QString>("presses"); // E: Enter, B: the button, through the window
    QTest::newRow("Enter twice") << "EE";
    QTest::newRow("Enter three times") << "EEE";
    QTest::newRow("the button, then Enter twice") << "BEE";
    QTest::newRow("the button twice") << "BB";
}

// Presses as quick as the author's fingers, each through the window to whatever holds the
// keyboard or lies under the mouse, before the service has answered the first: one
// sign-in, one main window.
void TestLoginWindow::quickPressesSignInOnce()
{
    QFETCH(QString, presses);
    m_window = openWindow();
    // The presses below go to the native window, which has to be on the screen before it can pass
    // them on.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    fill(kEmail, kPassword);
    auto *password = child<QLineEdit>(m_window.get(), "editPassword");
    m_window->activateWindow();
    password->setFocus();
    // Activation is asynchronous; without the focus an Enter sent to the window would not reach
    // the password field.
    QTRY_VERIFY(password->hasFocus());
    // Sending to the QWindow lets Qt choose the receiver as it does for real input, so whatever
    // covers the window can take a press. pressesPastTheBusyIndicatorSignInOnce() aims at the
    // widgets instead.
    QWindow *window = m_window->windowHandle();
    auto *button = child<QPushButton>(m_window.get(), "loginButton");
    // The click needs window coordinates, so the button's centre is mapped from its own.
    const QPoint onButton = button->mapTo(m_window.get(), button->rect().center());
    for (const QChar press : presses) {
        if (press == QLatin1Char('E'))
            QTest::keyClick(window, Qt::Key_Return);
        else
            QTest::mouseClick(window, Qt::LeftButton, {}, onButton);
    }

    QVERIFY(waitFor([] { return mainWindows().size() == 1; }));
    // Whatever else was sent has been answered.
    QVERIFY(drainRequests());
    // Handles what the last answers left in the event queue, so a second main window would be open
    // by the time they are counted.
    QCoreApplication::processEvents();
    QCOMPARE(requestCount(m_service, QStringLiteral("acl/login/email")), 1);
    QCOMPARE(mainWindows().size(), 1);
    QVERIFY(!m_window->isVisible());
}

// The pairs mix the field and the button, so a guard on just one of the two ways to submit would
// not be enough.
void TestLoginWindow::pressesPastTheBusyIndicatorSignInOnce_data()
{
    QTest::addColumn<QString>("presses"); // E: Enter in a field, B: the button
    QTest::addColumn<bool>("inEmail");    // Enter in the e-mail field, else the password's
    QTest::newRow("Enter twice in the password") << "EE" << false;
    QTest::newRow("Enter twice in the e-mail") << "EE" << true;
    QTest::newRow("the button twice") << "BB" << false;
    QTest::newRow("the button, then Enter") << "BE" << false;
    QTest::newRow("Enter, then the button") << "EB" << true;
}

// The window's own guard, with nothing to take the presses from it: each goes straight to
// the field or the button, where the busy indicator over the window would have caught it,
// and all come before the event loop runs again, so the first request is surely out.
void TestLoginWindow::pressesPastTheBusyIndicatorSignInOnce()
{
    QFETCH(QString, presses);
    QFETCH(bool, inEmail);
    m_window = openWindow();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    fill(kEmail, kPassword);
    // The row "the button twice" never uses the field; in the others the flag decides which one
    // gets Enter.
    auto *field = child<QLineEdit>(m_window.get(), inEmail ? "editEmail" : "editPassword");
    auto *button = child<QPushButton>(m_window.get(), "loginButton");
    for (const QChar press : presses) {
        if (press == QLatin1Char('E'))
            QTest::keyClick(field, Qt::Key_Return);
        else
            QTest::mouseClick(button, Qt::LeftButton);
    }
    // The first press went through and is waiting for its answer.
    QCOMPARE(m_window->findChildren<LoadingDialog *>().size(), 1);

    QVERIFY(waitFor([] { return mainWindows().size() == 1; }));
    QVERIFY(drainRequests());
    QCoreApplication::processEvents();
    QCOMPARE(requestCount(m_service, QStringLiteral("acl/login/email")), 1);
    QCOMPARE(mainWindows().size(), 1);
    QVERIFY(!m_window->isVisible());
}

// A request is expected only when the box is on and a token is stored. Whether it ends in a login
// then depends on the service still accepting that token.
void TestLoginWindow::autoLogin_data()
{
    QTest::addColumn<bool>("autoLogin");
    QTest::addColumn<QString>("token"); // "valid", "revoked" or empty
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<bool>("requested");
    QTest::newRow("valid token") << true << QStringLiteral("valid") << true << true;
    QTest::newRow("revoked token") << true << QStringLiteral("revoked") << false << true;
    QTest::newRow("no token") << true << QString() << false << false;
    QTest::newRow("box unchecked") << false << QStringLiteral("valid") << false << false;
}

void TestLoginWindow::autoLogin()
{
    QFETCH(bool, autoLogin);
    QFETCH(QString, token);
    QFETCH(bool, loggedIn);
    QFETCH(bool, requested);
    QString stored;
    if (!token.isEmpty()) {
        // Passing the id of the shared account with login set yields a session for it, token
        // included, without going through the window.
        QJsonObject session =
            m_service.createUser({{QStringLiteral("id"), m_user.value(QStringLiteral("id"))},
                                  {QStringLiteral("login"), true}});
        // take() also removes the token from the object, so saveLogin() receives it just once, as
        // its own argument.
        stored = session.take(QStringLiteral("token")).toString();
        QVERIFY(!stored.isEmpty());
        CloudUtil::saveLogin(stored, session);
        // Revoked at the service after it was saved here, so the window still finds a token and
        // learns from the answer that it is no longer good.
        if (token == QLatin1String("revoked"))
            m_service.control(QStringLiteral("revoke"), {{QStringLiteral("token"), stored}});
    }
    SettingUtil::setValue(QStringLiteral("Login"), QStringLiteral("autoLogin"), autoLogin);
    // The set-up above has talked to the service as well, and its requests must not be counted
    // with the window's.
    m_service.clearRequests();

    m_window = openWindow();
    // Automatic login begins while the window is being shown, so the indicator is there, or
    // missing, as soon as openWindow() returns.
    QCOMPARE(m_window->findChildren<LoadingDialog *>().size(), requested ? 1 : 0);
    if (loggedIn) {
        QVERIFY(waitFor([] { return mainWindows().size() == 1; }));
        QVERIFY(!m_window->isVisible());
        QVERIFY(SettingUtil::value(QStringLiteral("Login"), QStringLiteral("autoLogin")).toBool());
    } else if (requested) {
        QVERIFY(waitFor([&] { return !toastTexts(m_window.get()).isEmpty(); }));
        const QStringList texts = toastTexts(m_window.get());
        QCOMPARE(texts.size(), 1);
        // The fixed beginning alone will not do: a reason has to follow it.
        QVERIFY2(texts.first().startsWith(QStringLiteral("自动登录失败：")) &&
                     texts.first().size() > QStringLiteral("自动登录失败：").size(),
                 qPrintable(texts.first()));
        QVERIFY(mainWindows().isEmpty());
        QVERIFY(m_window->isVisible());
        QCOMPARE(child<QStackedWidget>(m_window.get(), "tabWidget")->currentIndex(),
                 int(LoginWindow::PasswordPage));
        // Token and settings stay as they were.
        QCOMPARE(CloudUtil::getToken(), stored);
        QVERIFY(SettingUtil::value(QStringLiteral("Login"), QStringLiteral("autoLogin")).toBool());
        QVERIFY(waitFor([&] { return m_window->findChildren<LoadingDialog *>().isEmpty(); }));
    } else {
        // Nothing visible marks a login that was not tried, so the drain makes sure that the log
        // is complete before it is read.
        QVERIFY(drainRequests());
        QVERIFY(mainWindows().isEmpty());
    }
    // Counted by token: a main window of an earlier row may still be heard from.
    int tokenLogins = 0;
    const QJsonArray log = m_service.requests();
    for (const QJsonValue &entry : log) {
        // The comparison adds 1 for a token login that carries this row's token, and 0 otherwise.
        tokenLogins +=
            entry.toObject().value(QStringLiteral("path")).toString() ==
                QLatin1String("acl/login/token") &&
            headerValue(entry.toObject(), QStringLiteral("token")) == ServiceFixture::label(stored);
    }
    // A main window logs in with the token again as it shows its user card.
    if (loggedIn)
        QVERIFY(tokenLogins >= 1);
    else
        QCOMPARE(tokenLogins, requested ? 1 : 0);
    // The box shows the stored choice in each row, and a failed automatic login does not untick
    // it.
    QCOMPARE(child<QCheckBox>(m_window.get(), "autoLogin")->isChecked(), autoLogin);
}

void TestLoginWindow::storedEmailFillsTheFieldAndFocusesThePassword()
{
    SettingUtil::setValue(QStringLiteral("Login"), QStringLiteral("emailCache"), kEmail);
    m_window = openWindow();
    QCOMPARE(child<QLineEdit>(m_window.get(), "editEmail")->text(), kEmail);
    QCOMPARE(m_window->focusWidget(), child<QLineEdit>(m_window.get(), "editPassword"));
    // init() has removed the stored choice, and without one the box starts unticked.
    QVERIFY(!child<QCheckBox>(m_window.get(), "autoLogin")->isChecked());
}

// The focus goes to the first field still to be filled: the address when it is empty, else the
// password.
void TestLoginWindow::passwordTabFocusesByEmail()
{
    m_window = openWindow();
    auto *email = child<QLineEdit>(m_window.get(), "editEmail");
    auto *password = child<QLineEdit>(m_window.get(), "editPassword");
    auto *passwordTab = child<QPushButton>(m_window.get(), "passwordTab");
    auto *registerTab = child<QPushButton>(m_window.get(), "registerTab");
    auto *pages = child<QStackedWidget>(m_window.get(), "tabWidget");

    QTest::mouseClick(registerTab, Qt::LeftButton);
    QCOMPARE(pages->currentIndex(), int(LoginWindow::RegisterPage));
    QTest::mouseClick(passwordTab, Qt::LeftButton);
    QCOMPARE(pages->currentIndex(), int(LoginWindow::PasswordPage));
    QCOMPARE(m_window->focusWidget(), email);

    email->setText(kEmail);
    // The page has to be left and entered again, as the focus is chosen on the way in.
    QTest::mouseClick(registerTab, Qt::LeftButton);
    QTest::mouseClick(passwordTab, Qt::LeftButton);
    QCOMPARE(m_window->focusWidget(), password);
    // The tabs are exclusive.
    QVERIFY(passwordTab->isChecked());
    QVERIFY(!registerTab->isChecked());
}

// The stored value starts as true and the box is unticked without a login, so a true at the end
// shows that neither the click nor closing the window wrote it.
void TestLoginWindow::autoLoginChoiceIsStoredOnlyByALogin()
{
    SettingUtil::setValue(QStringLiteral("Login"), QStringLiteral("autoLogin"), true);
    m_window = openWindow();
    auto *box = child<QCheckBox>(m_window.get(), "autoLogin");
    QVERIFY(box->isChecked());
    box->click();
    QVERIFY(!box->isChecked());
    m_window->close();
    QVERIFY(SettingUtil::value(QStringLiteral("Login"), QStringLiteral("autoLogin")).toBool());
}

// The label's links carry short keys instead of addresses, and the window turns a key into a page.
// The last row gives it an address that is no key; its empty page means that nothing may open.
void TestLoginWindow::agreementLinksOpenTheirPages_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("page");
    QTest::newRow("user agreement") << QStringLiteral("yhxy") << userAgreementUrl;
    QTest::newRow("privacy policy") << QStringLiteral("yszc") << privacyPolicyUrl;
    QTest::newRow("anything else") << QStringLiteral("https://elsewhere.test/") << QString();
}

void TestLoginWindow::agreementLinksOpenTheirPages()
{
    QFETCH(QString, link);
    QFETCH(QString, page);
    UrlSink sink;
    // Both schemes are caught, so the test starts no browser whichever one a page uses.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &sink, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &sink, "open");
    m_window = openWindow();
    auto *label = child<QLabel>(m_window.get(), "agreeAgreementLabel");
    QVERIFY(label->text().contains(QStringLiteral("href=\"%1\"").arg(QStringLiteral("yhxy"))));
    QVERIFY(label->text().contains(QStringLiteral("href=\"%1\"").arg(QStringLiteral("yszc"))));
    // Emitting the signal stands in for a click, which would need the link's position within the
    // rich text.
    emit label->linkActivated(link);
    // Taken off before the comparison, since a failing QCOMPARE returns at once and the sink is a
    // local object.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QCOMPARE(sink.opened, page.isEmpty() ? QList<QUrl>() : QList<QUrl>{QUrl(page)});
    QVERIFY(page.isEmpty() || page.startsWith(QLatin1String("http")));
}

// The first column is the tab to choose, the second the object name of the widget to look at. A
// name ending in " links" asks for the link text within that label instead of the whole label.
void TestLoginWindow::darkSkinLabelsCanBeRead_data()
{
    QTest::addColumn<QString>("tab");
    QTest::addColumn<QString>("label");
    QTest::newRow("注册: 邮箱") << "registerTab"
                                << "labelEmail_2";
    QTest::newRow("注册: 验证码") << "registerTab"
                                  << "labelPassword_4";
    QTest::newRow("agreement") << "passwordTab"
                               << "agreeAgreementLabel";
    QTest::newRow("agreement's links") << "passwordTab"
                                       << "agreeAgreementLabel links";
    QTest::newRow("scan prompt") << "scanTab"
                                 << "labelMessage";
    QTest::newRow("tab not chosen: 扫码登录") << "passwordTab"
                                              << "scanTab";
    QTest::newRow("tab not chosen: 密码登录") << "registerTab"
                                              << "passwordTab";
}

// In the dark skin the window's quiet labels are dim, but read on their ground.
void TestLoginWindow::darkSkinLabelsCanBeRead()
{
    QFETCH(QString, tab);
    QFETCH(QString, label);
    // Noted before the next line cuts the ending off: "agreeAgreementLabel links" becomes
    // "agreeAgreementLabel", which child() can find.
    const bool links = label.endsWith(QLatin1String(" links"));
    label = label.section(QLatin1Char(' '), 0, 0);
    QVERIFY(DarkSkin::install());
    const DarkSkin::Current dark(DarkSkin::Index);
    QVERIFY(dark.ok());
    m_window = openWindow();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    auto *chosen = child<QPushButton>(m_window.get(), qPrintable(tab));
    QTest::mouseClick(chosen, Qt::LeftButton);
    QVERIFY(chosen->isChecked());
    auto *shown = child<QWidget>(m_window.get(), qPrintable(label));
    // The label may sit on a page that appears only after the click on its tab.
    QTRY_VERIFY(shown->isVisible());
    // The contrast is read from pixels, so a picture still changing would give a chance result.
    QVERIFY(LookProbe::waitForStillPicture(m_window.get()));
    saveShot(m_window.get(), QStringLiteral("login-%1-dark").arg(tab));
    LookProbe::Reading seen = LookProbe::reading(shown);
    if (links) {
        // Right of "我已阅读并同意" only the links are drawn, on either line.
        auto *text = qobject_cast<QLabel *>(shown);
        QVERIFY(text);
        const QImage line = LookProbe::shown(text);
        // Skips the plain words in front and 3 px more. With no margins and words 84 px wide, the
        // strip would begin at 87 and hold link text but none of the plain text.
        const int start = text->contentsRect().left() + text->margin() +
                          text->fontMetrics().horizontalAdvance(QStringLiteral("我已阅读并同意")) +
                          3;
        const int width = text->fontMetrics().horizontalAdvance(QStringLiteral("用户协议"));
        // QImage::copy() fills what lies beyond the picture with blank pixels, which would spoil
        // the reading.
        QVERIFY(start + width <= line.width());
        // The ground found for the whole label is handed on, so the strip is judged against that
        // and not against a ground guessed from a few pixels.
        seen = LookProbe::reading(line.copy(start, 0, width, line.height()), seen.ground);
    }
    // On failure the reading itself is printed, so the colours can be judged without running the
    // test again.
    QVERIFY2(seen.contrast >= LookProbe::ReadableContrast, qPrintable(seen.toString()));
}

void TestLoginWindow::passwordsStayOutOfTheLog()
{
    // Everything of the program's own categories, debug included, and the
    // service's, while a login fails and one succeeds.
    QLoggingCategory::setFilterRules(QStringLiteral("pennora.*=true"));
    // Needs no lock, as keepMessage() is not installed yet.
    g_log.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepMessage);
    // Unlike the real password, so the search at the end can tell which of the two logins wrote a
    // line.
    const QString wrong = QStringLiteral("wrong-secret-1");
    m_window = openWindow();
    fill(kEmail, wrong);
    QTest::mouseClick(child<QPushButton>(m_window.get(), "loginButton"), Qt::LeftButton);
    // Kept in a variable and checked later: a QVERIFY here would return from the test with the
    // handler and the filter rules still in place.
    const bool refused = waitFor([&] { return !toastTexts(m_window.get()).isEmpty(); });
    // The failed login has emptied the password field, and the second attempt uses the same
    // window.
    fill(kEmail, kPassword);
    QTest::mouseClick(child<QPushButton>(m_window.get(), "loginButton"), Qt::LeftButton);
    const bool loggedIn = waitFor([] { return mainWindows().size() == 1; });
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    QVERIFY(refused);
    QVERIFY(loggedIn);

    // A message begun on another thread may still be on its way into the list after the handler
    // was replaced.
    QMutexLocker locker(&g_logMutex);
    // With an empty log the loops below would pass without having looked at anything.
    QVERIFY(!g_log.isEmpty());
    // Read after the second login, so it is the token the service has just handed out.
    const QString token = CloudUtil::getToken();
    QVERIFY(!token.isEmpty());
    for (const QString &line : std::as_const(g_log))
        QVERIFY2(!line.contains(token), qPrintable(line));
    for (const QString &password : {wrong, kPassword}) {
        const QString digest = CloudUtil::passwordDigest(password);
        for (const QString &line : std::as_const(g_log)) {
            // The digest is searched for in either case, since hexadecimal may be written both
            // ways; the password has to match exactly.
            QVERIFY2(!line.contains(password) && !line.contains(digest, Qt::CaseInsensitive),
                     qPrintable(line));
        }
    }
}

// The moc include at the end is needed because classes with Q_OBJECT are defined in this source
// and not in a header.
PN_TEST_MAIN(TestLoginWindow)
#include "tst_loginwindow.moc"
