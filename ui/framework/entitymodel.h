#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QVariant>

// A list model over entity values with one selected row. The owning page
// edits `items` directly and announces the change with insertRow(s),
// removeRow(s) or setItems; the model never touches the list on its own.
template <typename T> class EntityModel : public QAbstractListModel
{
public:
    enum Role
    {
        ItemRole = Qt::UserRole,           // the row's entity as a variant
        SelectedRowRole = Qt::UserRole + 1 // the selected row, for any valid index
    };

    explicit EntityModel(QObject *parent = nullptr)
        : QAbstractListModel(parent)
    {}
    EntityModel(const QList<T> &list, QObject *parent = nullptr)
        : QAbstractListModel(parent)
        , items(list)
    {}

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        Q_UNUSED(parent)
        return int(items.size());
    }

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override
    {
        if (!index.isValid() || index.row() < 0 || index.row() >= items.size())
            return {};
        if (role == ItemRole)
            return QVariant::fromValue(items.at(index.row()));
        if (role == SelectedRowRole)
            return selectedRow;
        return {};
    }

    // Only announces rows the owner has already put into `items`.
    bool insertRows(int row, int count, const QModelIndex &parent = QModelIndex()) override
    {
        if (count <= 0)
            return false;
        beginInsertRows(parent, row, row + count - 1);
        endInsertRows();
        return true;
    }

    // Only announces rows the owner takes out of `items`.
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override
    {
        if (count <= 0)
            return false;
        beginRemoveRows(parent, row, row + count - 1);
        endRemoveRows();
        return true;
    }

    void setItems(const QList<T> &list)
    {
        beginResetModel();
        items = list;
        endResetModel();
    }
    void setList(const QList<T> &list) { setItems(list); }

    QList<T> items;
    int selectedRow = -1;
};
