#pragma once

#include "net/pkroom.h"
#include "widgets/initwidget.h"

#include <QList>
#include <QPointer>
#include <functional>
#include <memory>

class EmptyDialog;
class PkConnectionWidget;
class PkRoomListDelegate;
class PkRoomListModel;
struct PkRoomState;

// The competition page of the main page: the open rooms as cards, paged as
// the list scrolls, joined by a click, by room number or from a chat
// invitation, and created through the create-room dialog; on the right the
// coin card above the room panel. A join only announces the room on the bus:
// the room panel enters it.
class PkRoomWidget : public InitWidget
{
    Q_OBJECT
public:
    // The coin card above the room panel (built by the account pages); a
    // plain frame of the card's size until one is registered.
    using CardFactory = std::function<QWidget *(QWidget *parent)>;
    static void setCoinCardFactory(CardFactory factory);

    explicit PkRoomWidget(QWidget *parent = nullptr, PkRoomState *state = nullptr);
    ~PkRoomWidget() override;

    void loadRooms();
    void refreshRooms();
    void showJoinDialog(qint64 roomId, bool needPassword);
    void enterRoom(qint64 roomId, const QString &password);
    void openCreateDialog();
    void updateGridSize();

    const QList<PkRoom> &rooms() const { return m_rooms; }
    PkConnectionWidget *connectionWidget() const;
    // The number of rooms asked for per page: 4 per 100 pixels of screen height.
    static int pageSize();

public slots:
    void onEventBus(int event, void *payload);

protected:
    void init() override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void onRoomsResult(const QList<PkRoom> &rooms, bool ok, const QString &message);
    void onRoomClicked(const QModelIndex &index);
    void onEnterResult(qint64 roomId, const PkRoom &room, int code, const QString &message);
    void errorToast(QWidget *parent, const QString &text);

    struct Ui;
    std::unique_ptr<Ui> ui;
    PkRoomState *m_state;
    QList<PkRoom> m_rooms;
    PkRoomListModel *m_model = nullptr;
    PkRoomListDelegate *m_delegate = nullptr;
    QPointer<EmptyDialog> m_placeholder;
};
