#pragma once

#include "editpage/cataloguelistmodel.h"

#include <QPointer>
#include <QSharedPointer>

class OneChapter;
class OneSubsection;
QT_BEGIN_NAMESPACE
class QWidget;
QT_END_NAMESPACE

// The catalogue's "大纲" list: the entries of the book's outline volume, read
// from its cached list, reorderable by drag and drop. GUI thread only.
class OutlineListModel : public CatalogueListModel
{
    Q_OBJECT
public:
    // outline may be null (a file without an outline): the list is then empty.
    OutlineListModel(QSharedPointer<OneSubsection> outline, QObject *parent);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    void setReverse(bool reverse);
    bool isReverse() const { return m_reverse; }
    // Views start over from the outline's list; sort first re-sorts it by its links.
    void reload(bool sort);
    QSharedPointer<OneSubsection> getSubsection() const;
    // The entry a row shows (reverse order applied); null out of range.
    QSharedPointer<OneChapter> chapterAt(int row) const;
    // The list index of the entry a row shows; -1 out of range.
    int listIndex(int row) const;
    // The row that shows the entry; -1 when it is not listed.
    int rowOf(const QSharedPointer<OneChapter> &chapter) const;

    // Appends an entry and answers its row (the top row in reverse order); invalid on failure.
    QModelIndex addOutline(const QString &name);
    // Moves the entry at the list index to the recycle bin; its cloud link stays until the
    // cloud confirms the deletion the caller asks for.
    bool removeItem(int index);

protected:
    const void *rowEntry(int row) const override;

private:
    int count() const;

    QSharedPointer<OneSubsection> m_outline;
    QPointer<QWidget> m_toastParent;
    bool m_reverse = true;
    int m_countOverride = -1; // entries the views know while a new one is not yet announced
};
