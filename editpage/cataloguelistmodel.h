#pragma once

#include <QAbstractListModel>

#include <functional>

// A catalogue list whose rows keep their entries when the book's lists change under it: each
// index carries the identity of the volume or chapter its row shows, and followRows moves the
// views' persistent rows (current row, selection, pressed row, an open name editor) with
// their entries instead of starting the views over.
class CatalogueListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    QModelIndex index(int row, int column = 0,
                      const QModelIndex &parent = QModelIndex()) const override;

    // The rows show the book's lists as they are now (change runs first, inside the layout
    // change). A persistent row whose entry is gone keeps its place while the list is that
    // long. Without a change, nothing is announced while every persistent row still shows
    // its entry.
    void followRows(const std::function<void()> &change = {});

protected:
    // The identity of the entry a row shows (its object); 0 when the row shows none.
    virtual const void *rowEntry(int row) const = 0;
};
