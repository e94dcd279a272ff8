/*
 * Puts a Qt list model over a list of shared OneChat pointers that belongs to the caller, so that
 * list must stay alive while the model is in use. Views reach a dialog through data() under
 * ItemRole, and chatAt unwraps the same value. insertRows reports rows already in the list, while
 * removeRows deletes them and setList overwrites the caller's list.
 */
#include "social/messagelistmodel.h"

#include "db/onechat.h"

namespace {
// "QSharedPointer<OneChat>"; Qt adds the conversion to QObject* that views use.
void registerChatType()
{
    // The static local makes the registration run once, however many models are built.
    static const int id = qRegisterMetaType<QSharedPointer<OneChat>>("QSharedPointer<OneChat>");
    Q_UNUSED(id)
}
} // namespace

MessageListModel::MessageListModel(QList<QSharedPointer<OneChat>> *list, QObject *parent)
    : QAbstractListModel(parent)
    , m_list(list)
{
    registerChatType();
}

MessageListModel::~MessageListModel() = default;

int MessageListModel::rowCount(const QModelIndex &parent) const
{
    Q_UNUSED(parent)
    return int(m_list->size());
}

QModelIndex MessageListModel::index(int row, int column, const QModelIndex &parent) const
{
    Q_UNUSED(parent)
    if (row < 0 || row >= m_list->size() || column != 0)
        return QModelIndex();
    return createIndex(row, column);
}

QVariant MessageListModel::data(const QModelIndex &index, int role) const
{
    // The owner edits the list before it announces: check the row against it.
    if (!index.isValid() || role != ItemRole || index.row() < 0 || index.row() >= m_list->size())
        return QVariant();
    return QVariant::fromValue(m_list->at(index.row()));
}

bool MessageListModel::insertRows(int row, int count, const QModelIndex &parent)
{
    if (count <= 0)
        return false;
    beginInsertRows(parent, row, row + count - 1);
    endInsertRows();
    return true;
}

bool MessageListModel::removeRows(int row, int count, const QModelIndex &parent)
{
    // The rows must still be in the list: with 5 dialogs, row 4 and count 2 gives 6 > 5 and is
    // refused.
    if (count <= 0 || row < 0 || row + count > m_list->size())
        return false;
    beginRemoveRows(parent, row, row + count - 1);
    m_list->remove(row, count);
    endRemoveRows();
    return true;
}

void MessageListModel::setList(const QList<QSharedPointer<OneChat>> &list)
{
    beginResetModel();
    *m_list = list;
    endResetModel();
}

QList<QSharedPointer<OneChat>> &MessageListModel::getList()
{
    return *m_list;
}

QSharedPointer<OneChat> MessageListModel::chatAt(const QModelIndex &index)
{
    // An invalid index or a stale row gives an empty QVariant, which turns into a null pointer, so
    // callers must test the result.
    return index.data(ItemRole).value<QSharedPointer<OneChat>>();
}
