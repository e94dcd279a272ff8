#pragma once

#include "db/onechat.h"

#include <QAbstractListModel>
#include <QList>
#include <QMetaType>
#include <QSharedPointer>

Q_DECLARE_METATYPE(QSharedPointer<OneChat>)

// The message centre's dialogs as a list. The model presents the owner's list
// (neither owning nor copying it): the owner changes it and announces the
// change, except for removeRows, which takes the rows out itself.
class MessageListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    static const int ItemRole = Qt::UserRole;

    MessageListModel(QList<QSharedPointer<OneChat>> *list, QObject *parent = nullptr);
    ~MessageListModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex index(int row, int column = 0,
                      const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool insertRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;

    void setList(const QList<QSharedPointer<OneChat>> &list);
    QList<QSharedPointer<OneChat>> &getList();

    static QSharedPointer<OneChat> chatAt(const QModelIndex &index);

private:
    QList<QSharedPointer<OneChat>> *m_list;
};
