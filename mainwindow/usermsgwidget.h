#pragma once

#include "widgets/initwidget.h"

#include <QPoint>

#include <functional>
#include <memory>

class PnDialog;

// The card of the signed-in author at the top of the home page: avatar, name,
// membership badge, level and experience, signature, today's and total words,
// follows and fans. It reads the stored user record and fetches it again from
// the service every time it is shown.
class UserMsgWidget : public InitWidget
{
    Q_OBJECT
public:
    // Opens a user's profile over window at anchor (window coordinates) and
    // returns when it closes. The profile lives above this folder: start-up
    // registers it; without one a click on the avatar does nothing.
    using ProfileOpener = std::function<void(qint64 userId, QPoint anchor, QWidget *window)>;

    explicit UserMsgWidget(QWidget *parent = nullptr);
    ~UserMsgWidget() override;

    static void setProfileOpener(ProfileOpener opener);

    // Fills the card from the stored user record; no request.
    void refresh();
    // Logs in again with the stored token; then refreshes and posts event 20.
    void reloadUser();

    // The settings window and the sign-in dialog belong to the account pages,
    // which stand above this folder: the program registers how to build them.
    // The settings window is built with the card as parent, a new one per click.
    using SettingWindowFactory = std::function<QWidget *(QWidget *card)>;
    // The sign-in dialog opens over the card's window; its result 1 means signed.
    using SignDialogFactory = std::function<PnDialog *(QWidget *card)>;
    static void setSettingWindowFactory(SettingWindowFactory factory);
    static void setSignDialogFactory(SignDialogFactory factory);

protected:
    void showEvent(QShowEvent *event) override;
    void init() override;

private:
    void openSettingWindow();
    void openSignDialog();
    void openOwnProfile();

    struct Ui;
    std::unique_ptr<Ui> ui;
};
