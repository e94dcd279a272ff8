#pragma once

#include <QAbstractListModel>
#include <QList>

class PkRoom;

// The rooms of the room list page as list rows, read in place from the
// page's list (which must outlive the model). The page appends rooms itself
// and announces them with insertRows.
class PkRoomListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    PkRoomListModel(QList<PkRoom> *rooms, QObject *parent = nullptr);
    ~PkRoomListModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    // Role Qt::UserRole: a copy of the row's PkRoom.
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QModelIndex index(int row, int column = 0,
                      const QModelIndex &parent = QModelIndex()) const override;
    bool insertRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;

private:
    QList<PkRoom> *m_rooms;
};
