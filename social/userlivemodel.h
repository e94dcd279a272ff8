#pragma once

#include "net/userlive.h"

#include <QAbstractListModel>
#include <QList>

// The entries of a profile's activity feed. The owner appends entries to
// `lives` and announces them with insertRows; rows are never removed.
class UserLiveModel : public QAbstractListModel
{
public:
    explicit UserLiveModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    // Qt::UserRole: the row's UserLive; anything else (and rows outside the list) invalid.
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // Announces rows row .. row + count - 1 already appended; `lives` is not touched.
    bool insertRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;

    QList<UserLive> lives;
};
