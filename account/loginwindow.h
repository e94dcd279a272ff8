#pragma once

#include "ui/framework/pnwindow.h"

#include <QString>

#include <memory>

class LoadingDialog;
QT_BEGIN_NAMESPACE
class QAbstractButton;
QT_END_NAMESPACE

// The first window of every session: e-mail and password login, QR-code
// login with the phone app, and registration or password reset with an
// e-mail code, behind three tabs. A stored token logs in at once when
// automatic login is on. Every successful login ends the same way: the
// window closes and a main window opens; the login store of CloudUtil
// already holds the token and the user record.
//
// Passwords leave the window only through CloudUtil, which sends their digest;
// nothing here logs them.
class LoginWindow : public PnWindow
{
    Q_OBJECT
public:
    explicit LoginWindow(QWidget *parent = nullptr);
    ~LoginWindow() override;

    // The page indexes of the tab buttons and the page stack.
    enum Page
    {
        PasswordPage = 0,
        ScanPage = 1,
        RegisterPage = 2
    };

    // The QR poll interval and the seconds before a new e-mail code may be asked for.
    static constexpr int ScanPollMs = 1000;
    static constexpr int CodeCountdownSeconds = 60;

    // State of the scan page and of the code countdown (-1: timer stopped).
    int scanTimerId() const { return m_scanTimerId; }
    QString scanCode() const { return m_scanCode; }
    bool isScanCodeHeld() const { return m_scanCodeHeld; }
    int codeTimerId() const { return m_codeTimerId; }
    int codeCountdown() const { return m_codeCountdown; }

public slots:
    void onEventBus(int event, void *msg);

protected:
    void init() override;
    void timerEvent(QTimerEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void loadStyle();
    void passwordLogin();
    void loginSuccess();
    void showError(const QString &text);
    void onTabToggled(QAbstractButton *button, bool checked);
    void openAgreementLink(const QString &link);

    // QR-code login.
    void refreshScanPage();
    void onScanCode(const QString &code, bool ok, const QString &message);
    void onScanToken(bool ok, const QString &message);
    void onAgreementClicked();
    void startScanTimer();
    void stopScanTimer();

    // E-mail code, registration and reset.
    void onResetToggled(bool checked);
    void sendCode();
    void onCodeSent(bool ok, const QString &message);
    void submitRegister();
    // The answer to a registration or reset request, with what the request held:
    // its busy indicator (may be gone), its mode and the e-mail it sent.
    void onRegisterResult(bool ok, const QString &message, LoadingDialog *loading, bool reset,
                          const QString &email);
    void stopCodeTimer();

    struct Ui;
    std::unique_ptr<Ui> ui;
    int m_scanTimerId = -1;
    QString m_scanCode;
    bool m_scanCodeHeld = false;
    int m_codeTimerId = -1;
    int m_codeCountdown = 0;
    // A sign-in or registration request is out: another press waits for its answer.
    bool m_requestOut = false;
};
