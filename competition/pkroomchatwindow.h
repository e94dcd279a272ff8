#pragma once

#include "ui/framework/pnwindow.h"

#include <memory>

class ChatDialogListDelegate;
class ChatDialogListModel;
class PkRoom;
class PkRoomMsgModifyWidget;
class PkRoomUserListDelegate;
class PkRoomUserListModel;
struct PkRoomState;

QT_BEGIN_NAMESPACE
class QListView;
class QPushButton;
QT_END_NAMESPACE

// The room's own window: the room chat on the left; on the right the room's
// settings (edited by the owner), the start and ready controls, the minutes
// since the start and the member list with profile and kick buttons. It is
// given the address of the current room and writes every room it receives
// into it; the other members' doings reach it through the bus.
class PkRoomChatWindow : public PnWindow
{
    Q_OBJECT
public:
    PkRoomChatWindow(PkRoom *room, QWidget *parent = nullptr, PkRoomState *state = nullptr);
    ~PkRoomChatWindow() override;

    void setRoom(const PkRoom &room);
    void refreshRoom();
    // Shows new lines; takeKeyboard lets them activate the window when no
    // other window of the program has the keyboard.
    void refreshChat(bool takeKeyboard = true);
    // The input box's send: shows the line at once, then sends it. A line of
    // blanks is refused with the input box's message for an empty one.
    QString sendChat(const QString &text);
    bool isEditing() const { return m_editing; }
    int chatLineCount() const;
    PkRoomUserListModel *memberModel() const { return m_memberModel; }

public slots:
    void onEventBus(int event, void *payload);

protected:
    void init() override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void loadStyle();
    void saveRoom();
    void startPk();
    void setReady(bool ready);
    void kickUser(int row);
    void onMemberButtonClicked(const QModelIndex &index, qsizetype button);
    void onSaveRoomResult(const PkRoom &edited, bool ok, const QString &message);
    void onStartPkResult(const PkRoom &room, bool ok, const QString &message);
    void onSetReadyResult(bool ready, bool ok, const QString &message);
    void onKickUserResult(qint64 userId, const QString &name, bool ok, const QString &message);
    void toast(const QString &text, int type);

    struct Ui;
    std::unique_ptr<Ui> ui;
    PkRoom *m_room;
    PkRoomState *m_state;
    bool m_editing = false;
    ChatDialogListModel *m_chatModel = nullptr;
    ChatDialogListDelegate *m_chatDelegate = nullptr;
    PkRoomUserListModel *m_memberModel = nullptr;
    PkRoomUserListDelegate *m_memberDelegate = nullptr;
};
