#pragma once

#include <QAbstractListModel>

class PkRoom;

// The members of a room, in the order of the room's member list. The room
// belongs to the embedding window (the floating window passes the current
// room itself) and must outlive the model; whoever changes it calls setRoom()
// or resets the model, and data() checks every row against the live list.
class PkRoomUserListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role : int
    {
        UserRole = Qt::UserRole, // PkUser of the row
        OwnerIdRole = 257,       // qlonglong: the room's owner
        StartedRole = 258,       // bool: the room is running
        MeOwnerRole = 259,       // bool: the owner is the logged-in user
        KickableRole = 260,      // bool: not running, I own it, the row is not me
        IsMeRole = 261,          // bool: the row is the logged-in user
    };

    PkRoomUserListModel(qint64 myUserId, PkRoom *room, QObject *parent = nullptr);
    ~PkRoomUserListModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QModelIndex index(int row, int column = 0,
                      const QModelIndex &parent = QModelIndex()) const override;
    // Announces rows the caller has already put into the room.
    bool insertRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;

    // Assigns room into the room the model shows, as one reset.
    void setRoom(const PkRoom &room);
    PkRoom *room() const { return m_room; }

private:
    qint64 m_myUserId;
    PkRoom *m_room;
};
