#pragma once

#include "social/chatlistmode.h"

#include <QAbstractListModel>
#include <QList>
#include <QSharedPointer>

class ChatContent;

// The lines of one chat list. The owner edits the list in place
// (getChatList) and then announces the change with insertRows or removeRows;
// the model itself only replaces it in setChatList.
class ChatDialogListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    ChatDialogListModel(qint64 currentUserId, const QList<QSharedPointer<ChatContent>> &list,
                        int mode, QObject *parent = nullptr);
    ~ChatDialogListModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    // Announce rows the owner already put into (or is taking out of) the list.
    bool insertRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    QList<QSharedPointer<ChatContent>> &getChatList();
    void setChatList(const QList<QSharedPointer<ChatContent>> &list);
    qint64 currentUserId() const { return m_currentUserId; }
    int mode() const { return m_mode; }

    // The line of a model index of a chat list, or null.
    static QSharedPointer<ChatContent> lineAt(const QModelIndex &index);

private:
    qint64 m_currentUserId;
    QList<QSharedPointer<ChatContent>> m_chatList;
    int m_mode;
};
