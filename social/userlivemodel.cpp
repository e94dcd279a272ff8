/*
 * Serves the public list to views as flat rows, with insertRows only sending the notification that
 * makes them pick up new entries.
 */
#include "social/userlivemodel.h"

UserLiveModel::UserLiveModel(QObject *parent)
    : QAbstractListModel(parent)
{}

int UserLiveModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(lives.size());
}

QVariant UserLiveModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::UserRole || !index.isValid() || index.row() < 0 || index.row() >= lives.size())
        return {};
    return QVariant::fromValue(lives.at(index.row()));
}

bool UserLiveModel::insertRows(int row, int count, const QModelIndex &parent)
{
    if (count <= 0)
        return false;
    // The last row is inclusive: row 20 with count 10 announces 20 to 29.
    beginInsertRows(parent, row, row + count - 1);
    endInsertRows();
    return true;
}
