/*
 * Presents a list it does not own as rows, so rowCount and data follow that list at once. The two
 * changing methods are not symmetrical: insertRows only notifies the views, while removeRows also
 * erases the rooms.
 */
#include "competition/pkroomlistmodel.h"

#include "net/pkroom.h"

PkRoomListModel::PkRoomListModel(QList<PkRoom> *rooms, QObject *parent)
    : QAbstractListModel(parent)
    , m_rooms(rooms)
{}

PkRoomListModel::~PkRoomListModel() = default;

int PkRoomListModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() || !m_rooms)
        return 0;
    return int(m_rooms->size());
}

QVariant PkRoomListModel::data(const QModelIndex &index, int role) const
{
    // Roles other than Qt::UserRole get an invalid value, so a delegate has to read the whole
    // room.
    if (!index.isValid() || role != Qt::UserRole || !m_rooms || index.row() < 0 ||
        index.row() >= m_rooms->size())
        return QVariant();
    return QVariant::fromValue(m_rooms->at(index.row()));
}

QModelIndex PkRoomListModel::index(int row, int column, const QModelIndex &parent) const
{
    if (parent.isValid() || row < 0 || column != 0 || row >= rowCount())
        return QModelIndex();
    return createIndex(row, column);
}

bool PkRoomListModel::insertRows(int row, int count, const QModelIndex &parent)
{
    if (count <= 0)
        return false;
    beginInsertRows(parent, row, row + count - 1);
    endInsertRows();
    return true;
}

bool PkRoomListModel::removeRows(int row, int count, const QModelIndex &parent)
{
    // With 5 rooms, removing 3 from row 3 is refused as a whole, not cut down to 2.
    if (!m_rooms || count <= 0 || row < 0 || row + count > m_rooms->size())
        return false;
    beginRemoveRows(parent, row, row + count - 1);
    m_rooms->erase(m_rooms->begin() + row, m_rooms->begin() + row + count);
    endRemoveRows();
    return true;
}
