#pragma once

#include "widgets/initwidget.h"

#include <memory>

QT_BEGIN_NAMESPACE
class QLineEdit;
QT_END_NAMESPACE

// The "账号信息" page of the settings window: the logged-in user's record
// as the login store keeps it, with the avatar, nickname, sex, QQ, WeChat
// and signature editable. Every change goes to the service first; only an
// accepted change is written into the stored record. The lower rows hold
// the account actions: unbinding QQ or e-mail, log-out and the deletion
// request.
class UserSettingPage : public InitWidget
{
    Q_OBJECT
public:
    // What the program's event loop returns for a log-out: start-up then
    // ends the session and shows a fresh login window.
    static constexpr int LogoutExitCode = 773;

    explicit UserSettingPage(QWidget *parent = nullptr);
    ~UserSettingPage() override;

    // Fills every control from the stored user record.
    void setView();
    // Shows "存在敏感词【w】" and answers true when the text holds a listed word.
    bool checkSensitive(const QString &text);

protected:
    void init() override;

private:
    struct TextField;
    void commitText(const TextField &field);
    void commitSex(int index);
    void changeAvatar();
    void unbind(bool email);
    void requestLogoff();
    void logout();
    bool confirm(const QString &title, const QString &text);
    void toast(const QString &text, int type);

    struct Ui;
    std::unique_ptr<Ui> ui;
};
