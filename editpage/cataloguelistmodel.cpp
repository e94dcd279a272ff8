/*
 * Keeps the persistent rows of a view on their entries while the list changes: index stores the
 * identity from rowEntry as the internal pointer of a QModelIndex, and followRows looks that
 * pointer up among the new rows.
 */
#include "editpage/cataloguelistmodel.h"

#include <QHash>

#include <algorithm>

QModelIndex CatalogueListModel::index(int row, int column, const QModelIndex &parent) const
{
    if (!hasIndex(row, column, parent))
        return QModelIndex();
    return createIndex(row, column, const_cast<void *>(rowEntry(row)));
}

void CatalogueListModel::followRows(const std::function<void()> &change)
{
    if (!change) {
        const QModelIndexList kept = persistentIndexList();
        const bool shifted = std::any_of(kept.begin(), kept.end(), [this](const QModelIndex &i) {
            return i.row() >= rowCount() || rowEntry(i.row()) != i.internalPointer();
        });
        if (!shifted)
            return;
    }
    emit layoutAboutToBeChanged();
    if (change)
        change();
    const int rows = rowCount();
    QHash<const void *, int> rowOf;
    rowOf.reserve(rows);
    for (int row = 0; row < rows; ++row)
        rowOf.insert(rowEntry(row), row);
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex &old : before) {
        // An entry that went from row 5 to row 3 takes its index along. The index of an entry that
        // is no longer listed goes to whatever stands at its old row, or becomes invalid if the
        // list now ends before it.
        const int row = rowOf.value(old.internalPointer(), -1);
        if (row >= 0)
            after << createIndex(row, old.column(), old.internalPointer());
        else if (old.row() < rows)
            after << index(old.row(), old.column());
        else
            after << QModelIndex();
    }
    changePersistentIndexList(before, after);
    emit layoutChanged();
}
