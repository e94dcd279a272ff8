#pragma once

#include "net/friend.h"

#include <QAbstractListModel>
#include <QList>

// The rows of a follows or fans page, one Friend each. The page changes the
// list in place through getList() and announces what it changed.
class FollowsAndFansListModel : public QAbstractListModel
{
public:
    enum Role
    {
        ItemRole = Qt::UserRole,     // the row's Friend
        KindRole = Qt::UserRole + 1, // the model's FollowListKind as an int
    };

    FollowsAndFansListModel(const QList<Friend> &list, int kind, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Only announce rows the page already put into or took out of the list.
    bool insertRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;

    QList<Friend> &getList() { return m_list; }
    void setList(const QList<Friend> &list);
    int getKind() const { return m_kind; }
    // The row of the user, -1 when the list does not hold them.
    int rowOf(qint64 userId) const;

private:
    int m_kind;
    QList<Friend> m_list;
};
