/*
 * Hands out column 0 indexes for whatever row is asked, ignoring the parent.
 */
#include "widgets/abstracttabbarmodel.h"

AbstractTabBarModel::AbstractTabBarModel(QObject *parent)
    : QAbstractListModel(parent)
{}

QModelIndex AbstractTabBarModel::index(int row, int, const QModelIndex &) const
{
    return createIndex(row, 0);
}
