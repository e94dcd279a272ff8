#pragma once

#include "widgets/initwidget.h"

#include <QPointer>
#include <memory>

class PkNotice;
class PkRoom;
class PkRoomChatWindow;
class PkRoomMessageWidget;
struct PkRoomState;

// The room panel of the competition page and the one owner of the
// competition channel: it connects the channel after login and on joining,
// turns every frame into the current room, its chat and a bus event, starts
// the writing lock for locked rooms, shows the room on a card and opens and
// closes the floating window and the room chat window. Its destruction (at
// log-out) ends the channel, the room state and both windows.
class PkConnectionWidget : public InitWidget
{
    Q_OBJECT
public:
    // state: the desktop's competition state; null for the process's own.
    explicit PkConnectionWidget(QWidget *parent = nullptr, PkRoomState *state = nullptr);
    ~PkConnectionWidget() override;

    // While in a room, asks whether the program may close (the user stays in the room).
    bool requireClose() override;

    void connectServer();
    void setConnectState(int state);
    void showRoom(const PkRoom &room);
    // The user asks for the room window: it comes up and takes the keyboard.
    void openChatWindow();
    void showFlowView();
    void closeFlowView();
    void toggleFlowView(bool checked);
    void closeRoomWindow(const QString &reason);
    void leaveRoom();

    PkRoomChatWindow *chatWindow() const;
    PkRoomMessageWidget *flowView() const;
    PkRoomState *state() const { return m_state; }

public slots:
    void onNoticeReceive(const PkNotice &notice);
    void onEventBus(int event, void *payload);

protected:
    void init() override;

private:
    void onRoomMessage(const PkNotice &notice);
    void onUserJoin(const PkNotice &notice);
    void onUserLeave(const PkNotice &notice);
    void onPkRoomStart(const PkNotice &notice);
    void onPkEnd(const PkNotice &notice);
    void onChatMessage(const PkNotice &notice);
    void onReadyChanged(const PkNotice &notice);
    void onUserUpdate(const PkNotice &notice);
    void onUserKicked(const PkNotice &notice);
    void onRoomClose(const PkNotice &notice);
    void onChatRefused(const PkNotice &notice);
    // The room window shown, restored and raised; with takeKeyboard also
    // activated, else the keyboard stays where it is.
    void showChatWindow(bool takeKeyboard);
    void onLeaveRoomResult(bool ok, const QString &message);
    // Client gone, room and chat cleared, no-room page, floating window closed.
    void teardown();
    void showNoRoomPage();
    void toastOnPanel(const QString &text, int type);
    void toastOnWindow(const QString &text, int type);

    struct Ui;
    std::unique_ptr<Ui> ui;
    PkRoomState *m_state;
    QPointer<PkRoomChatWindow> m_chatWindow;
    QPointer<PkRoomMessageWidget> m_flowView;
};
