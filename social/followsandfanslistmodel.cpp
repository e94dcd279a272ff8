/*
 * Serves a view a list of Friend values, one per row, together with one kind number shared by the
 * whole model. The list can be edited from outside, so insertRows and removeRows only send the
 * notices that let views catch up. setList instead swaps the whole list within a reset.
 */
#include "social/followsandfanslistmodel.h"

FollowsAndFansListModel::FollowsAndFansListModel(const QList<Friend> &list, int kind,
                                                 QObject *parent)
    : QAbstractListModel(parent)
    , m_kind(kind)
    , m_list(list)
{}

int FollowsAndFansListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_list.size());
}

QVariant FollowsAndFansListModel::data(const QModelIndex &index, int role) const
{
    // The page edits the list in place: a view may still ask for a row that is gone.
    if (!index.isValid() || index.row() < 0 || index.row() >= m_list.size())
        return {};
    if (role == ItemRole)
        return QVariant::fromValue(m_list.at(index.row()));
    if (role == KindRole)
        return m_kind;
    return {};
}

Qt::ItemFlags FollowsAndFansListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return QAbstractListModel::flags(index);
}

bool FollowsAndFansListModel::insertRows(int row, int count, const QModelIndex &parent)
{
    if (count <= 0)
        return false;
    // The announced range is inclusive: row 3 with count 2 means rows 3 to 4. m_list itself is not
    // touched.
    beginInsertRows(parent, row, row + count - 1);
    endInsertRows();
    return true;
}

bool FollowsAndFansListModel::removeRows(int row, int count, const QModelIndex &parent)
{
    if (count <= 0)
        return false;
    beginRemoveRows(parent, row, row + count - 1);
    endRemoveRows();
    return true;
}

void FollowsAndFansListModel::setList(const QList<Friend> &list)
{
    beginResetModel();
    m_list = list;
    endResetModel();
}

int FollowsAndFansListModel::rowOf(qint64 userId) const
{
    // Scans from the top, so the first match wins if an id occurs twice.
    for (int row = 0; row < m_list.size(); ++row) {
        if (m_list.at(row).getId() == userId)
            return row;
    }
    return -1;
}
