/*
 * Runs the login window, which offers password login, QR-code login and registration or password
 * reset as three tabs over a stack of pages. Requests go to CloudUtil with callbacks that hold a
 * QPointer to the window, so a reply that comes after its destruction is dropped. The password,
 * token and QR routes end in loginSuccess, which opens the main window and closes this one;
 * registration leads back to the password page instead. m_requestOut keeps password logins and
 * registrations from overlapping a pending request. Two timers, told apart by their ids in
 * timerEvent, drive the QR polling and the wait before another e-mail code.
 */
#include "account/loginwindow.h"

#include "account/accountlog.h"
#include "core/busevent.h"
#include "core/constants.h"
#include "core/eventbus.h"
#include "core/qrcodeutil.h"
#include "core/settingutil.h"
#include "core/skinmanager.h"
#include "core/utils.h"
#include "mainwindow/mainwindow.h"
#include "net/cloudutil.h"
#include "ui/framework/dialogutil.h"
#include "ui/framework/loadingdialog.h"
#include "ui/framework/titlebar.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimerEvent>
#include <QUrl>
#include <QVBoxLayout>

namespace {
// The settings group and its two keys. init reads them, passwordLogin writes the address and
// loginSuccess the check box, so changing a string here loses sight of the values already saved on
// users' machines.
const QString kLogin = QStringLiteral("Login");
const QString kEmailCache = QStringLiteral("emailCache");
const QString kAutoLogin = QStringLiteral("autoLogin");

const QString kAgreementPrompt = QStringLiteral("请阅读并同意《用户协议》和《隐私政策》");
const QString kBadEmail = QStringLiteral("请输入正确的邮箱");
const QString kShortPassword = QStringLiteral("密码不能小于6位");
const QString kScanPrompt = QStringLiteral("请用PennoraAPP扫码登录");
const QString kSendCode = QStringLiteral("发送验证码");
// The poll reply of a code the service no longer knows (expired or spent).
const QString kErrorCode = QStringLiteral("error code");
// The poll reply of a code scanned by the phone but not confirmed there yet.
const QString kScanned = QStringLiteral("user");

// What the QR code carries: the scheme of the phone app and the code as sent.
QByteArray scanPayload(const QString &code)
{
    return QStringLiteral("pnlogin://%1").arg(code).toUtf8();
}

QLineEdit *lineEdit(QWidget *parent, const char *name, bool password)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setFixedHeight(28);
    // The limit holds for typed and pasted text and for setText alike, so an address filled in by
    // init or after a registration is also cut at 32 characters.
    edit->setMaxLength(32);
    edit->setClearButtonEnabled(true);
    if (password)
        edit->setEchoMode(QLineEdit::Password);
    return edit;
}

QPushButton *pushButton(QWidget *parent, const char *name, const QString &text)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setFixedHeight(28);
    // Without a focus policy a click leaves the keyboard focus in the field being edited, and the
    // Tab key skips the button.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// The agreement line with its two links in the given colour.
QString agreementText(const QString &linkColor)
{
    // The three-argument form of arg fills the places by number in a single pass, so the colour
    // can be the third argument although %3 stands before %2 here. The link targets yhxy and yszc
    // are not addresses but keys that openAgreementLink compares, so both places must change
    // together.
    const QString link = QStringLiteral("<a href=\"%1\" style=\"font-weight:700; "
                                        "text-decoration:underline; color:%3;\">%2</a>");
    return QStringLiteral("我已阅读并同意%1和%2")
        .arg(link.arg(QStringLiteral("yhxy"), QStringLiteral("《用户协议》"), linkColor),
             link.arg(QStringLiteral("yszc"), QStringLiteral("《隐私政策》"), linkColor));
}

QLabel *rowLabel(QWidget *parent, const char *name, const QString &text)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}
} // namespace

// Groups the window's widgets and builds them. Qt's parent tree owns the widgets, not this struct.
// The setup functions depend on order: a page needs tabWidget, and a tab button needs tabLayout
// and tabButtonGroup.
struct LoginWindow::Ui
{
    QVBoxLayout *loginWindowLayout = nullptr;
    TitleBar *titleBar = nullptr;
    QLabel *titleLabel = nullptr;
    QHBoxLayout *iconLayout = nullptr;
    QLabel *icon = nullptr;
    QWidget *loginMainWidget = nullptr;
    QVBoxLayout *loginMainLayout = nullptr;
    QHBoxLayout *tabLayout = nullptr;
    QPushButton *passwordTab = nullptr;
    QPushButton *scanTab = nullptr;
    QPushButton *registerTab = nullptr;
    QButtonGroup *tabButtonGroup = nullptr;
    QStackedWidget *tabWidget = nullptr;
    QHBoxLayout *horizontalLayout = nullptr;
    QCheckBox *autoLogin = nullptr;
    QHBoxLayout *agreeAgreementLayout = nullptr;
    QCheckBox *agreeAgreement = nullptr;
    QLabel *agreeAgreementLabel = nullptr;

    // Page 0: e-mail and password.
    QWidget *passwordPage = nullptr;
    QLineEdit *editEmail = nullptr;
    QLineEdit *editPassword = nullptr;
    QPushButton *loginButton = nullptr;

    // Page 1: QR code.
    QWidget *scanPage = nullptr;
    QVBoxLayout *scanLayout = nullptr;
    QLabel *labelCode = nullptr;
    QLabel *labelMessage = nullptr;

    // Page 2: registration and reset.
    QWidget *registerPage = nullptr;
    QFormLayout *registerLayout = nullptr;
    QLineEdit *registerEditEmail = nullptr;
    QLineEdit *captchaEdit = nullptr;
    QPushButton *sendCaptchaButton = nullptr;
    QLineEdit *registerEditPassword = nullptr;
    QLineEdit *registerEditPassword_2 = nullptr;
    QCheckBox *resetCheckBox = nullptr;
    QPushButton *registerButton = nullptr;

    QPushButton *tabButton(QWidget *parent, const char *name, const QString &text)
    {
        auto *button = new QPushButton(text, parent);
        button->setObjectName(QLatin1String(name));
        button->setCheckable(true);
        button->setFixedHeight(30);
        button->setFocusPolicy(Qt::NoFocus);
        tabLayout->addWidget(button);
        // The id is the button's position in the row: the count is 1 after the first button is
        // added, which gives 0, and the next two get 1 and 2. onTabToggled uses this id as the
        // page index, so tabs and pages must be created in the same order.
        tabButtonGroup->addButton(button, tabLayout->count() - 1);
        return button;
    }

    void setupUi(LoginWindow *window)
    {
        window->setObjectName(QStringLiteral("LoginWindow"));
        window->setWindowModality(Qt::ApplicationModal);
        window->setFixedSize(240, 413);
        window->setWindowTitle(QStringLiteral("登录"));
        loginWindowLayout = new QVBoxLayout(window);
        loginWindowLayout->setObjectName(QStringLiteral("loginWindowLayout"));
        loginWindowLayout->setSpacing(10);
        loginWindowLayout->setContentsMargins(0, 0, 0, 0);

        titleBar = new TitleBar(window);
        titleBar->setObjectName(QStringLiteral("titleBar"));
        titleBar->setFixedHeight(30);
        titleLabel = new QLabel(QStringLiteral("登录"), titleBar);
        titleLabel->setObjectName(QStringLiteral("titleLabel"));
        titleLabel->setIndent(10);
        loginWindowLayout->addWidget(titleBar);

        iconLayout = new QHBoxLayout;
        iconLayout->setObjectName(QStringLiteral("iconLayout"));
        iconLayout->setContentsMargins(0, 20, 0, 10);
        icon = new QLabel(window);
        icon->setObjectName(QStringLiteral("icon"));
        icon->setFixedSize(46, 46);
        icon->setScaledContents(true);
        icon->setPixmap(QPixmap(QStringLiteral(":/res/image/ico.svg")));
        iconLayout->addWidget(icon, 0, Qt::AlignHCenter);
        loginWindowLayout->addLayout(iconLayout);

        loginMainWidget = new QWidget(window);
        loginMainWidget->setObjectName(QStringLiteral("loginMainWidget"));
        loginMainWidget->setAttribute(Qt::WA_StyledBackground, true);
        loginMainLayout = new QVBoxLayout(loginMainWidget);
        loginMainLayout->setObjectName(QStringLiteral("loginMainLayout"));
        loginMainLayout->setSpacing(0);
        loginMainLayout->setContentsMargins(10, 10, 10, 10);

        tabLayout = new QHBoxLayout;
        tabLayout->setObjectName(QStringLiteral("tabLayout"));
        tabLayout->setSpacing(0);
        tabButtonGroup = new QButtonGroup(window);
        tabButtonGroup->setObjectName(QStringLiteral("tabButtonGroup"));
        tabButtonGroup->setExclusive(true);
        passwordTab = tabButton(loginMainWidget, "passwordTab", QStringLiteral("邮箱密码登录"));
        // No slot is connected to the group yet, so this first check does not run onTabToggled.
        // init sets the focus for the first page itself.
        passwordTab->setChecked(true);
        scanTab = tabButton(loginMainWidget, "scanTab", QStringLiteral("扫码登录"));
        registerTab = tabButton(loginMainWidget, "registerTab", QStringLiteral("注册"));
        registerTab->setMaximumWidth(50);
        loginMainLayout->addLayout(tabLayout);

        tabWidget = new QStackedWidget(loginMainWidget);
        tabWidget->setObjectName(QStringLiteral("tabWidget"));
        // The order of these three calls fixes the page numbers 0, 1 and 2, which must agree with
        // the ids of the tab buttons and with the PasswordPage and ScanPage constants.
        setupPasswordPage();
        setupScanPage();
        setupRegisterPage();
        tabWidget->setCurrentIndex(PasswordPage);
        loginMainLayout->addWidget(tabWidget);

        horizontalLayout = new QHBoxLayout;
        horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
        horizontalLayout->setContentsMargins(15, 0, 15, 0);
        autoLogin = new QCheckBox(QStringLiteral("自动登录"), loginMainWidget);
        autoLogin->setObjectName(QStringLiteral("autoLogin"));
        horizontalLayout->addWidget(autoLogin);
        loginMainLayout->addLayout(horizontalLayout);

        agreeAgreementLayout = new QHBoxLayout;
        agreeAgreementLayout->setObjectName(QStringLiteral("agreeAgreementLayout"));
        agreeAgreementLayout->setContentsMargins(15, 5, 10, 5);
        agreeAgreement = new QCheckBox(loginMainWidget);
        agreeAgreement->setObjectName(QStringLiteral("agreeAgreement"));
        agreeAgreement->setMinimumWidth(18);
        agreeAgreement->setChecked(true);
        agreeAgreementLabel = new QLabel(loginMainWidget);
        agreeAgreementLabel->setObjectName(QStringLiteral("agreeAgreementLabel"));
        agreeAgreementLabel->setWordWrap(true);
        agreeAgreementLabel->setTextFormat(Qt::RichText);
        // Makes the links clickable with the mouse. As the label is not told to open links itself,
        // a click emits linkActivated, which init connects to openAgreementLink.
        agreeAgreementLabel->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
        // A first version of the text; loadStyle sets it again with a colour that suits the skin.
        agreeAgreementLabel->setText(agreementText(QStringLiteral("rgba(128,128,128,200)")));
        agreeAgreementLayout->addWidget(agreeAgreement);
        agreeAgreementLayout->addWidget(agreeAgreementLabel, 1);
        loginMainLayout->addLayout(agreeAgreementLayout);

        loginWindowLayout->addWidget(loginMainWidget, 1);
    }

    void setupPasswordPage()
    {
        passwordPage = new QWidget(tabWidget);
        passwordPage->setObjectName(QStringLiteral("passwordPage"));
        auto *layout = new QVBoxLayout(passwordPage);
        layout->setObjectName(QStringLiteral("passwordPageLayout"));
        layout->setSpacing(0);
        layout->setContentsMargins(15, 10, 15, 5);
        QLabel *labelEmail = rowLabel(passwordPage, "labelEmail", QStringLiteral("邮箱"));
        labelEmail->setMaximumHeight(20);
        editEmail = lineEdit(passwordPage, "editEmail", false);
        QLabel *labelPassword = rowLabel(passwordPage, "labelPassword", QStringLiteral("密码"));
        labelPassword->setMaximumHeight(20);
        editPassword = lineEdit(passwordPage, "editPassword", true);
        loginButton = pushButton(passwordPage, "loginButton", QStringLiteral("登录"));
        layout->addWidget(labelEmail);
        layout->addWidget(editEmail);
        layout->addWidget(labelPassword);
        layout->addWidget(editPassword);
        layout->addWidget(loginButton);
        tabWidget->addWidget(passwordPage);
    }

    void setupScanPage()
    {
        scanPage = new QWidget(tabWidget);
        scanPage->setObjectName(QStringLiteral("scanPage"));
        scanLayout = new QVBoxLayout(scanPage);
        scanLayout->setObjectName(QStringLiteral("scanLayout"));
        scanLayout->setSpacing(5);
        scanLayout->setContentsMargins(10, 20, 10, 10);
        labelCode = new QLabel(scanPage);
        labelCode->setObjectName(QStringLiteral("labelCode"));
        // onScanCode takes the size of the drawn code from this label, so changing it here also
        // changes the size that is asked for.
        labelCode->setFixedSize(120, 120);
        labelCode->setScaledContents(true);
        labelCode->setTextInteractionFlags(Qt::NoTextInteraction);
        labelMessage = new QLabel(kScanPrompt, scanPage);
        labelMessage->setObjectName(QStringLiteral("labelMessage"));
        labelMessage->setAlignment(Qt::AlignCenter);
        labelMessage->setWordWrap(true);
        // Failures show the service's message: never as markup.
        labelMessage->setTextFormat(Qt::PlainText);
        scanLayout->addWidget(labelCode);
        scanLayout->addWidget(labelMessage, 1);
        tabWidget->addWidget(scanPage);
    }

    void setupRegisterPage()
    {
        registerPage = new QWidget(tabWidget);
        registerPage->setObjectName(QStringLiteral("registerPage"));
        registerLayout = new QFormLayout(registerPage);
        registerLayout->setObjectName(QStringLiteral("registerLayout"));
        registerLayout->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
        registerLayout->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
        registerLayout->setVerticalSpacing(2);
        registerLayout->setContentsMargins(15, 10, 10, 5);

        registerEditEmail = lineEdit(registerPage, "registerEditEmail", false);
        registerLayout->addRow(rowLabel(registerPage, "labelEmail_2", QStringLiteral("邮箱")),
                               registerEditEmail);
        // Row 1 stays empty.
        registerLayout->setItem(1, QFormLayout::SpanningRole,
                                new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed));

        auto *captchaLayout = new QHBoxLayout;
        captchaLayout->setObjectName(QStringLiteral("captchaLayout"));
        captchaLayout->setSpacing(2);
        captchaEdit = new QLineEdit(registerPage);
        captchaEdit->setObjectName(QStringLiteral("captchaEdit"));
        captchaEdit->setMinimumHeight(28);
        // Together with the minimum of six characters in submitRegister, this means that a code of
        // exactly six characters is accepted.
        captchaEdit->setMaxLength(6);
        captchaEdit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        sendCaptchaButton = pushButton(registerPage, "sendCaptchaButton", kSendCode);
        captchaLayout->addWidget(captchaEdit, 1);
        captchaLayout->addWidget(sendCaptchaButton);
        registerLayout->setWidget(
            2, QFormLayout::LabelRole,
            rowLabel(registerPage, "labelPassword_4", QStringLiteral("验证码")));
        registerLayout->setLayout(2, QFormLayout::FieldRole, captchaLayout);

        registerEditPassword = lineEdit(registerPage, "registerEditPassword", true);
        registerLayout->setWidget(
            3, QFormLayout::LabelRole,
            rowLabel(registerPage, "labelPassword_3", QStringLiteral("密码")));
        registerLayout->setWidget(3, QFormLayout::FieldRole, registerEditPassword);
        registerEditPassword_2 = lineEdit(registerPage, "registerEditPassword_2", true);
        registerLayout->setWidget(
            4, QFormLayout::LabelRole,
            rowLabel(registerPage, "labelPassword_5", QStringLiteral("重复密码")));
        registerLayout->setWidget(4, QFormLayout::FieldRole, registerEditPassword_2);

        resetCheckBox = new QCheckBox(QStringLiteral("重置"), registerPage);
        resetCheckBox->setObjectName(QStringLiteral("resetCheckBox"));
        resetCheckBox->setFocusPolicy(Qt::NoFocus);
        registerButton = pushButton(registerPage, "registerButton", QStringLiteral("注册"));
        registerLayout->setWidget(5, QFormLayout::LabelRole, resetCheckBox);
        registerLayout->setWidget(5, QFormLayout::FieldRole, registerButton);
        tabWidget->addWidget(registerPage);
    }
};

LoginWindow::LoginWindow(QWidget *parent)
    : PnWindow(parent, Qt::Window | Qt::WindowCloseButtonHint)
    , ui(std::make_unique<Ui>())
{
    ui->setupUi(this);
    setTitleBar(ui->titleBar, ui->titleLabel);
    ui->scanLayout->setAlignment(ui->labelCode, Qt::AlignHCenter);
    // Comes after setupUi because a skin change runs loadStyle, which uses the widgets.
    EventBus::subscribe(this, {BusEvent::skinChanged});
}

LoginWindow::~LoginWindow()
{
    // Ends the subscription before the widgets go, so that a later skin change does not reach a
    // destroyed window.
    EventBus::unsubscribe(this);
}

void LoginWindow::onEventBus(int event, void *msg)
{
    Q_UNUSED(msg)
    if (event == BusEvent::skinChanged)
        loadStyle();
}

void LoginWindow::loadStyle()
{
    Utils::loadQssList(this, {QStringLiteral("main.qss"), QStringLiteral("loginwindow/login.qss")});
    Utils::setHideBorder(this, true);
    // The links' grey reads only on a light ground; on a dark one they take the colour
    // of the line's own text.
    const bool darkGround = SkinManager::isDark();
    // The palette shows the new style sheet's colours once the label has been polished. Without
    // this call, the colour read next could still be the one from before the sheet was loaded.
    ui->agreeAgreementLabel->ensurePolished();
    const QColor text = ui->agreeAgreementLabel->palette().color(QPalette::WindowText);
    // The colour is part of the label's rich text, so a change of skin means building the text
    // again. On a dark ground name() supplies it in hexadecimal form: white text, for example,
    // gives #ffffff.
    ui->agreeAgreementLabel->setText(
        agreementText(darkGround ? text.name() : QStringLiteral("rgba(128,128,128,200)")));
}

void LoginWindow::init()
{
    loadStyle();
    adjustSize();

    ui->editEmail->setText(SettingUtil::value(kLogin, kEmailCache).toString());
    ui->autoLogin->setChecked(SettingUtil::value(kLogin, kAutoLogin, false).toBool());
    // With a remembered address the password is the next thing to type, so the focus skips the
    // first field.
    if (!ui->editEmail->text().isEmpty())
        ui->editPassword->setFocus();

    connect(ui->loginButton, &QPushButton::clicked, this, &LoginWindow::passwordLogin);
    connect(ui->editEmail, &QLineEdit::returnPressed, this, &LoginWindow::passwordLogin);
    connect(ui->editPassword, &QLineEdit::returnPressed, this, &LoginWindow::passwordLogin);
    connect(ui->tabButtonGroup, &QButtonGroup::buttonToggled, this, &LoginWindow::onTabToggled);
    connect(ui->agreeAgreementLabel, &QLabel::linkActivated, this, &LoginWindow::openAgreementLink);
    connect(ui->agreeAgreement, &QCheckBox::clicked, this, &LoginWindow::onAgreementClicked);
    connect(ui->resetCheckBox, &QCheckBox::clicked, this, &LoginWindow::onResetToggled);
    connect(ui->sendCaptchaButton, &QPushButton::clicked, this, &LoginWindow::sendCode);
    connect(ui->registerButton, &QPushButton::clicked, this, &LoginWindow::submitRegister);

    // Automatic login needs both the saved choice and a stored token. If either is absent, the
    // window simply waits for the user.
    if (!ui->autoLogin->isChecked() || CloudUtil::getToken().isEmpty())
        return;
    QPointer<LoadingDialog> loading =
        DialogUtil::showLoading(this, QStringLiteral("自动登录中..."));
    QPointer<LoginWindow> self(this);
    // Set before the call, so that a click on login or register during the automatic login is
    // ignored. The callback clears it on success and on failure alike.
    m_requestOut = true;
    CloudUtil::loginToken([self, loading](bool ok, const QString &message) {
        if (!self)
            return;
        self->m_requestOut = false;
        if (ok) {
            self->loginSuccess();
            // The dialog is tested through its own QPointer, since loginSuccess has closed this
            // window by now and the dialog may have gone with it.
            if (loading)
                loading->close();
            return;
        }
        if (loading)
            loading->close();
        // The stored token stays: the service may only have been out of reach.
        self->showError(QStringLiteral("自动登录失败：") + message);
    });
}

void LoginWindow::passwordLogin()
{
    // Covers the button and the Return key in both fields, which lead here too: a second press
    // while a request is pending does nothing.
    if (m_requestOut)
        return;
    if (!ui->agreeAgreement->isChecked()) {
        showError(kAgreementPrompt);
        return;
    }
    // Taken as typed: an address with a space around it is refused, not trimmed.
    const QString email = ui->editEmail->text();
    const QString password = ui->editPassword->text();
    if (!Utils::isEmail(email)) {
        showError(kBadEmail);
        return;
    }
    // Five characters are refused here and six go through, so a password that is too short costs
    // no request.
    if (password.size() < 6) {
        showError(kShortPassword);
        return;
    }
    // Saved before the reply is known, so the address is filled in at the next start even if this
    // login fails.
    SettingUtil::setValue(kLogin, kEmailCache, email);
    QPointer<LoadingDialog> loading = DialogUtil::showLoading(this, QStringLiteral("正在登录..."));
    QPointer<LoginWindow> self(this);
    m_requestOut = true;
    CloudUtil::loginEmail(email, password,
                          [self, loading](const QJsonValue &data, bool ok, const QString &message) {
                              // The dialog is closed before the window is tested, so it does not
                              // stay open when the window has gone in the meantime.
                              if (loading)
                                  loading->close();
                              if (!self)
                                  return;
                              self->m_requestOut = false;
                              // Success takes both the flag and a JSON object as data. A reply
                              // without an object follows the failure path below.
                              if (ok && data.isObject()) {
                                  self->loginSuccess();
                                  return;
                              }
                              self->showError(message);
                              // The address stays and just the password is emptied, with the focus
                              // there, so the user can try again at once.
                              self->ui->editPassword->clear();
                              self->ui->editPassword->setFocus();
                          });
}

void LoginWindow::loginSuccess()
{
    // The choice is written here and not when the box is clicked, so it is saved once a login has
    // succeeded, whichever of the three routes led here.
    SettingUtil::setValue(kLogin, kAutoLogin, ui->autoLogin->isChecked());
    // The main window shows before this one closes: closing the last visible
    // window would end the program.
    auto *mainWindow = new MainWindow(nullptr);
    // The main window was created without a parent, so it does not depend on this window and
    // remains when this one is destroyed.
    mainWindow->show();
    close();
}

void LoginWindow::showError(const QString &text)
{
    // Messages may carry the service's text: shown as it is, never as markup.
    const QPointer<ToastDialog> toast =
        DialogUtil::showToast(this, text, ToastType::Error, ToastPos::TopCenter, 4000);
    // The toast is held in a QPointer and tested, so the format is set only on one that exists.
    if (toast)
        toast->setTextFormat(Qt::PlainText);
}

void LoginWindow::onTabToggled(QAbstractButton *button, bool checked)
{
    // Switching tabs in an exclusive group toggles two buttons. Going from password to QR code
    // reports scanTab as on and passwordTab as off; ignoring the second keeps the page from being
    // handled twice.
    if (!checked)
        return;
    const int index = ui->tabButtonGroup->id(button);
    // QButtonGroup returns -1 for a button it does not know, which is no page index.
    if (index < 0)
        return;
    ui->tabWidget->setCurrentIndex(index);
    if (index == PasswordPage) {
        if (ui->editEmail->text().isEmpty())
            ui->editEmail->setFocus();
        else
            ui->editPassword->setFocus();
    } else if (index == ScanPage) {
        // Asks for a code on the first visit. On later visits with a code in hand it just shows
        // that code again.
        refreshScanPage();
    }
}

void LoginWindow::openAgreementLink(const QString &link)
{
    // The link text is one of the two keys set by agreementText; anything else is ignored.
    if (link == QLatin1String("yhxy"))
        QDesktopServices::openUrl(QUrl(userAgreementUrl));
    else if (link == QLatin1String("yszc"))
        QDesktopServices::openUrl(QUrl(privacyPolicyUrl));
}

void LoginWindow::timerEvent(QTimerEvent *event)
{
    // A stopped timer is stored as -1, so the second test keeps an id of -1 from counting as a
    // match.
    if (event->timerId() == m_scanTimerId && m_scanTimerId != -1) {
        // Off the scan page the timer idles; coming back polls at the next tick.
        if (ui->tabWidget->currentIndex() != ScanPage)
            return;
        // One poll at a time: the reply starts the timer again.
        stopScanTimer();
        if (!m_scanCode.isEmpty()) {
            QPointer<LoginWindow> self(this);
            CloudUtil::getScanToken(m_scanCode, [self](bool ok, const QString &message) {
                if (self)
                    self->onScanToken(ok, message);
            });
        } else {
            // No code in hand means that the last request for one failed. onScanCode then cleared
            // m_scanCodeHeld and started the timer, so this tick asks again.
            refreshScanPage();
        }
        return;
    }
    if (event->timerId() == m_codeTimerId && m_codeTimerId != -1) {
        // Counts the tick first and then shows the rest: from 2 the button changes to 1s, and the
        // next tick reaches 0, which enables it, restores its caption and stops the timer.
        --m_codeCountdown;
        if (m_codeCountdown > 0) {
            ui->sendCaptchaButton->setEnabled(false);
            ui->sendCaptchaButton->setText(QStringLiteral("%1s").arg(m_codeCountdown));
        } else {
            ui->sendCaptchaButton->setEnabled(true);
            ui->sendCaptchaButton->setText(kSendCode);
            stopCodeTimer();
        }
        return;
    }
    // Timers that are not one of these two belong to the base class.
    PnWindow::timerEvent(event);
}

void LoginWindow::closeEvent(QCloseEvent *event)
{
    // Ends the polling when the window closes. A reply still under way cannot revive it, because
    // startScanTimer refuses while the window is hidden.
    stopScanTimer();
    PnWindow::closeEvent(event);
}

// ---- QR-code login ----

void LoginWindow::refreshScanPage()
{
    // Without agreement the picture is hidden and no code is requested. Ticking the box comes back
    // here through onAgreementClicked.
    if (!ui->agreeAgreement->isChecked()) {
        ui->labelCode->hide();
        ui->labelMessage->setText(kAgreementPrompt);
        return;
    }
    // The flag covers a code in hand and one still being fetched, so switching tabs back and forth
    // during the request does not send another.
    if (m_scanCodeHeld) {
        ui->labelCode->show();
        ui->labelMessage->setText(kScanPrompt);
        return;
    }
    // Set before the request goes out, since the reply comes later and this function may be called
    // again until then. onScanCode clears it if the request fails.
    m_scanCodeHeld = true;
    QPointer<LoginWindow> self(this);
    CloudUtil::getScanLoginCode([self](const QString &code, bool ok, const QString &message) {
        if (self)
            self->onScanCode(code, ok, message);
    });
}

void LoginWindow::onScanCode(const QString &code, bool ok, const QString &message)
{
    if (ok) {
        m_scanCodeHeld = true;
        m_scanCode = code;
        const QByteArray payload = scanPayload(code);
        const QPixmap picture = QRCodeUtil::encodeString(
            payload.constData(), ui->labelCode->width(), ui->labelCode->height(), 4);
        // A failed drawing is logged and nothing more: the code stays stored and the polling
        // starts as usual.
        if (picture.isNull())
            qCWarning(lcAccount) << "LoginWindow::onScanCode: the login code cannot be drawn";
        ui->labelCode->setPixmap(picture);
        // m_scanCodeHeld is set, so this sends no new request. It shows the picture and the
        // prompt, or hides the picture if the agreement was unticked while the code was on its
        // way.
        refreshScanPage();
    } else {
        // Releasing the flag lets the next timer tick ask for a code again; otherwise
        // refreshScanPage would believe that one is held.
        m_scanCodeHeld = false;
        ui->labelCode->hide();
        ui->labelMessage->setText(message);
    }
    // Needed on both paths: after a success the ticks poll for the login, after a failure they
    // repeat the request for a code.
    startScanTimer();
}

void LoginWindow::onScanToken(bool ok, const QString &message)
{
    // A successful poll returns without starting the timer again, which ends the polling.
    if (ok) {
        ui->labelMessage->setText(QStringLiteral("登录成功"));
        loginSuccess();
        return;
    }
    if (message == kScanned) {
        // The phone has read the code, so the picture is no longer needed. The code itself is
        // kept, because the polls that wait for the confirmation still use it.
        ui->labelCode->hide();
        ui->labelMessage->setText(QStringLiteral("等待手机端确认登录"));
    } else if (message == kErrorCode) {
        // The code expired or was spent: drop it and ask for a fresh one, whose
        // arrival starts the polling again. Keeping it would end the polling
        // with a picture nobody can use.
        m_scanCode.clear();
        // Must be cleared before the refresh, which would otherwise show the old picture and
        // return without a request.
        m_scanCodeHeld = false;
        refreshScanPage();
        return;
    }
    // Any other message, such as one for a code not scanned yet, leaves the display as it is and
    // leads to another poll.
    startScanTimer();
}

void LoginWindow::onAgreementClicked()
{
    // The QR page acts on the agreement at once. The password and register pages read the box when
    // their forms are submitted, so they need nothing here.
    if (ui->scanTab->isChecked())
        refreshScanPage();
}

void LoginWindow::startScanTimer()
{
    // Does nothing if the timer is already running, so two replies cannot start two timers. A
    // reply that arrives after the window was closed does not start one either.
    if (m_scanTimerId < 0 && isVisible())
        m_scanTimerId = startTimer(ScanPollMs);
}

void LoginWindow::stopScanTimer()
{
    if (m_scanTimerId != -1)
        killTimer(m_scanTimerId);
    // Resetting the id makes repeated stops harmless and lets startScanTimer work again.
    m_scanTimerId = -1;
}

// ---- e-mail code, registration and reset ----

void LoginWindow::onResetToggled(bool checked)
{
    // Changes the captions and nothing else. sendCode and submitRegister read the check box
    // themselves when their buttons are clicked.
    ui->registerTab->setText(checked ? QStringLiteral("重置") : QStringLiteral("注册"));
    ui->registerButton->setText(checked ? QStringLiteral("重置密码") : QStringLiteral("注册"));
}

void LoginWindow::sendCode()
{
    const QString email = ui->registerEditEmail->text();
    if (!Utils::isEmail(email)) {
        showError(kBadEmail);
        return;
    }
    // Ends a countdown that is still running, so that its ticks do not change the button during
    // the new request.
    stopCodeTimer();
    // Stays disabled until onCodeSent reports a failure or the countdown after a success has run
    // out, so one click sends one request.
    ui->sendCaptchaButton->setEnabled(false);
    // A registration asks for an address not yet bound to an account, a reset for a bound one.
    const bool noBind = !ui->resetCheckBox->isChecked();
    QPointer<LoginWindow> self(this);
    CloudUtil::sendEmailCode(email, noBind,
                             [self](const QString &, bool ok, const QString &message) {
                                 if (self)
                                     self->onCodeSent(ok, message);
                             });
}

void LoginWindow::onCodeSent(bool ok, const QString &message)
{
    if (!ok) {
        // No countdown runs after a failure, so the button must be enabled here or it would stay
        // locked.
        ui->sendCaptchaButton->setEnabled(true);
        showError(QStringLiteral("发送验证码失败，") + message);
        return;
    }
    stopCodeTimer();
    m_codeTimerId = startTimer(1000);
    // Setting the count after startTimer is in time, because ticks are delivered by the event loop
    // and not before this function returns. The button is still disabled from sendCode, so just
    // its caption changes.
    m_codeCountdown = CodeCountdownSeconds;
    ui->sendCaptchaButton->setText(QStringLiteral("%1s").arg(m_codeCountdown));
}

void LoginWindow::submitRegister()
{
    // The flag is shared with the password and automatic logins, so a registration cannot start
    // while one of those is pending, nor the other way round.
    if (m_requestOut)
        return;
    if (!ui->agreeAgreement->isChecked()) {
        showError(kAgreementPrompt);
        return;
    }
    const QString email = ui->registerEditEmail->text();
    const QString code = ui->captchaEdit->text();
    const QString password = ui->registerEditPassword->text();
    const QString repeated = ui->registerEditPassword_2->text();
    if (!Utils::isEmail(email)) {
        showError(kBadEmail);
        return;
    }
    if (code.size() < 6) {
        showError(QStringLiteral("验证码不能小于6位"));
        return;
    }
    if (password.size() < 6) {
        showError(kShortPassword);
        return;
    }
    // Compared last, when the first password is known to be long enough, so the user sees one
    // message at a time.
    if (password != repeated) {
        showError(QStringLiteral("两次密码不一致"));
        return;
    }
    // Read once and copied into the callback along with the address, so the result is reported for
    // the request that was sent, even if the box or the field changes meanwhile.
    const bool reset = ui->resetCheckBox->isChecked();
    QPointer<LoadingDialog> loading = DialogUtil::showLoading(
        this, reset ? QStringLiteral("重置密码中...") : QStringLiteral("注册中..."));
    QPointer<LoginWindow> self(this);
    m_requestOut = true;
    const auto onResult = [self, loading, reset, email](bool ok, const QString &message) {
        if (!self)
            return;
        self->m_requestOut = false;
        self->onRegisterResult(ok, message, loading, reset, email);
    };
    if (reset)
        CloudUtil::forgetPassword(email, code, password, onResult);
    else
        CloudUtil::registerUser(email, code, password, onResult);
}

void LoginWindow::onRegisterResult(bool ok, const QString &message, LoadingDialog *loading,
                                   bool reset, const QString &email)
{
    // The pointer comes from a QPointer and is null if the dialog has already been destroyed.
    if (loading)
        loading->close();
    if (ok) {
        // The user logs in on the password page with the new password.
        ui->editEmail->setText(email);
        ui->editPassword->clear();
        // The click runs onTabToggled, which shows the password page. As the address was filled in
        // before, the focus lands in the password field.
        ui->passwordTab->click();
        DialogUtil::showToast(this,
                              reset ? QStringLiteral("重置密码成功") : QStringLiteral("注册成功"),
                              ToastType::Success, ToastPos::TopCenter, 4000);
        ui->captchaEdit->clear();
    } else {
        // Both parts are filled in one pass, so a percent sign followed by a digit in the
        // service's message is left alone.
        showError(QStringLiteral("%1失败, %2")
                      .arg(reset ? QStringLiteral("重置密码") : QStringLiteral("注册"), message));
    }
    // Both passwords are emptied whatever the outcome. After a failure the address and the code
    // remain, so the user need not type them again.
    ui->registerEditPassword->clear();
    ui->registerEditPassword_2->clear();
}

void LoginWindow::stopCodeTimer()
{
    // Touches the timer and not the button, so the callers set the button's state and caption
    // themselves.
    if (m_codeTimerId != -1)
        killTimer(m_codeTimerId);
    m_codeTimerId = -1;
}
