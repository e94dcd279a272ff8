/*
 * Serves shared chat lines to a view through custom roles, with the signed-in user's id deciding
 * which lines count as own. A row change takes two steps: the list is edited through the reference
 * from getChatList, then insertRows or removeRows sends the signals and touches no data. Painting
 * code gets from an index back to its line with lineAt, which reads through data and so shares its
 * range check.
 */
#include "social/chatdialoglistmodel.h"

#include "db/chatcontent.h"

ChatDialogListModel::ChatDialogListModel(qint64 currentUserId,
                                         const QList<QSharedPointer<ChatContent>> &list, int mode,
                                         QObject *parent)
    : QAbstractListModel(parent)
    , m_currentUserId(currentUserId)
    , m_chatList(list)
    , m_mode(mode)
{}

ChatDialogListModel::~ChatDialogListModel() = default;

int ChatDialogListModel::rowCount(const QModelIndex &parent) const
{
    Q_UNUSED(parent)
    return int(m_chatList.size());
}

QVariant ChatDialogListModel::data(const QModelIndex &index, int role) const
{
    // The owner edits the list before it announces the change: a view may
    // still ask for a row that is already gone.
    if (!index.isValid() || index.row() < 0 || index.row() >= m_chatList.size())
        return {};
    const QSharedPointer<ChatContent> &line = m_chatList.at(index.row());
    switch (role) {
    case ChatRole::Item:
        // The variant holds its own shared pointer, so the line outlives its removal from the list
        // while a caller uses it.
        return QVariant::fromValue(line);
    case ChatRole::IsSelf:
        return line && line->userId() == m_currentUserId;
    case ChatRole::Mode:
        return m_mode;
    default:
        return {};
    }
}

bool ChatDialogListModel::insertRows(int row, int count, const QModelIndex &parent)
{
    if (count <= 0)
        return false;
    // The last row is inclusive: row 5 with count 3 announces 5 to 7.
    beginInsertRows(parent, row, row + count - 1);
    endInsertRows();
    return true;
}

bool ChatDialogListModel::removeRows(int row, int count, const QModelIndex &parent)
{
    if (count <= 0)
        return false;
    beginRemoveRows(parent, row, row + count - 1);
    endRemoveRows();
    return true;
}

Qt::ItemFlags ChatDialogListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Editable so that a click opens the selectable-text overlay.
    return QAbstractListModel::flags(index) | Qt::ItemIsEditable;
}

QList<QSharedPointer<ChatContent>> &ChatDialogListModel::getChatList()
{
    return m_chatList;
}

void ChatDialogListModel::setChatList(const QList<QSharedPointer<ChatContent>> &list)
{
    beginResetModel();
    m_chatList = list;
    endResetModel();
}

QSharedPointer<ChatContent> ChatDialogListModel::lineAt(const QModelIndex &index)
{
    // An invalid or outdated index yields an empty variant, which converts to a null pointer, so
    // callers must test the result.
    return index.data(ChatRole::Item).value<QSharedPointer<ChatContent>>();
}
