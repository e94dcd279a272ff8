/*
 * Presents the members of a room that the model does not own, reading them from the room on each
 * call and keeping no copy. data() serves the member and the owner, running and permission flags
 * through custom roles. Rows change in three ways: removeRows() edits the room itself,
 * insertRows() only announces, and setRoom() resets the whole model.
 */
#include "competition/pkroomuserlistmodel.h"

#include "net/pkroom.h"

PkRoomUserListModel::PkRoomUserListModel(qint64 myUserId, PkRoom *room, QObject *parent)
    : QAbstractListModel(parent)
    , m_myUserId(myUserId)
    , m_room(room)
{}

PkRoomUserListModel::~PkRoomUserListModel() = default;

int PkRoomUserListModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() || !m_room)
        return 0;
    return int(m_room->getUserList().size());
}

QVariant PkRoomUserListModel::data(const QModelIndex &index, int role) const
{
    // Others change the shared room too: the row is checked against the live list.
    if (!index.isValid() || !m_room || index.row() < 0 ||
        index.row() >= m_room->getUserList().size())
        return QVariant();
    const PkUser &user = m_room->getUserList().at(index.row());
    const qint64 owner = m_room->getUserId();
    const bool started = m_room->isStart();
    const bool meOwner = owner == m_myUserId;
    const bool isMe = user.getId() == m_myUserId;
    switch (role) {
    case UserRole:
        return QVariant::fromValue(user);
    case OwnerIdRole:
        return QVariant::fromValue<qlonglong>(owner);
    case StartedRole:
        return started;
    case MeOwnerRole:
        return meOwner;
    case KickableRole:
        // A running room, another owner or the user's own row each turn this off. removeRows()
        // does not consult it.
        return !started && meOwner && !isMe;
    case IsMeRole:
        return isMe;
    default:
        return QVariant();
    }
}

QModelIndex PkRoomUserListModel::index(int row, int column, const QModelIndex &parent) const
{
    if (parent.isValid() || row < 0 || column != 0 || row >= rowCount())
        return QModelIndex();
    return createIndex(row, column);
}

bool PkRoomUserListModel::insertRows(int row, int count, const QModelIndex &parent)
{
    if (count <= 0)
        return false;
    // The end of the range is inclusive: count 3 at row 2 announces rows 2 to 4.
    beginInsertRows(parent, row, row + count - 1);
    endInsertRows();
    return true;
}

bool PkRoomUserListModel::removeRows(int row, int count, const QModelIndex &parent)
{
    // With 5 members, row 3 and count 2 reach exactly the end and pass; count 3 does not.
    if (!m_room || count <= 0 || row < 0 || row + count > m_room->getUserList().size())
        return false;
    beginRemoveRows(parent, row, row + count - 1);
    QList<PkUser> &users = m_room->getUserList();
    users.erase(users.begin() + row, users.begin() + row + count);
    endRemoveRows();
    return true;
}

void PkRoomUserListModel::setRoom(const PkRoom &room)
{
    beginResetModel();
    // Passing the model's own room after changing it in place skips the copy and still resets the
    // views.
    if (m_room && m_room != &room) {
        *m_room = room;
    }
    endResetModel();
}
