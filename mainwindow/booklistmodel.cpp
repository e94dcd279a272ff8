/*
 * Serves the books of a shared group as list rows. A null group is replaced by an empty one, so
 * m_list can be used without a check. removeRows() and setBookList() tell the view about their
 * changes.
 */
#include "mainwindow/booklistmodel.h"

#include "book/onebook.h"

BookListModel::BookListModel(BookGroupPtr list, QObject *parent)
    : QAbstractListModel(parent)
    , m_list(list ? std::move(list) : BookGroupPtr::create())
{}

int BookListModel::rowCount(const QModelIndex &) const
{
    return int(m_list->books.size());
}

QModelIndex BookListModel::index(int row, int column, const QModelIndex &) const
{
    // Makes no range check of its own; data() answers a row past the end with an empty QVariant.
    return createIndex(row, column);
}

QVariant BookListModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::UserRole || !index.isValid() || index.row() < 0 ||
        index.row() >= m_list->books.size())
        return QVariant();
    return QVariant::fromValue(m_list->books.at(index.row()));
}

bool BookListModel::removeRows(int row, int count, const QModelIndex &parent)
{
    if (row < 0 || count < 1 || row + count > m_list->books.size())
        return false;
    beginRemoveRows(parent, row, row + count - 1);
    m_list->books.remove(row, count);
    endRemoveRows();
    return true;
}

void BookListModel::setBookList(BookGroupPtr list)
{
    beginResetModel();
    m_list = list ? std::move(list) : BookGroupPtr::create();
    resetInternalData();
    endResetModel();
}
