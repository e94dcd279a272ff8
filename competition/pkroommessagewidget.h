#pragma once

#include "ui/framework/pnwindow.h"

#include <QPoint>
#include <memory>

class PkRoomUserListDelegate;
class PkRoomUserListModel;
struct PkRoomState;

// The small translucent window that floats above every other window while
// the user is in a room: the room's facts, minutes since the start, the
// members ordered by progress, and a button to the room chat window with a
// red point counting the chat lines that came since it was last pressed.
// It reads the current room of its desktop's state only.
class PkRoomMessageWidget : public PnWindow
{
    Q_OBJECT
public:
    explicit PkRoomMessageWidget(QWidget *parent = nullptr, PkRoomState *state = nullptr);
    ~PkRoomMessageWidget() override;

    void refreshRoom();
    void updateStartedTimeText();
    int unreadCount() const { return m_unreadCount; }
    bool isTimerRunning() const { return m_timerId != -1; }
    PkRoomUserListModel *memberModel() const { return m_memberModel; }

public slots:
    void onEventBus(int event, void *payload);

protected:
    void init() override;
    void timerEvent(QTimerEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void loadStyle();
    void onOpenClicked();

    struct Ui;
    std::unique_ptr<Ui> ui;
    PkRoomState *m_state;
    bool m_dragging = false;
    QPoint m_pressGlobalPos;
    QPoint m_pressWindowPos;
    int m_unreadCount = 0;
    int m_timerId = -1;
    PkRoomUserListModel *m_memberModel = nullptr;
    PkRoomUserListDelegate *m_memberDelegate = nullptr;
};
