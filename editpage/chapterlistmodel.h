#pragma once

#include "editpage/groupedlistmodel.h"

#include <QList>
#include <QPointer>
#include <QSharedPointer>

class OneBook;
class OneChapter;
QT_BEGIN_NAMESPACE
class QWidget;
QT_END_NAMESPACE

// The catalogue's "章节" list: the book's live volumes as collapsible groups of
// their chapters, read straight from the book's cached lists. Chapters can be
// dragged within and between volumes, ordinary volumes among themselves; each
// change goes through the book model and is written before the view follows.
// GUI thread only.
class ChapterListModel : public GroupedListModel
{
    Q_OBJECT
public:
    // parent is the list view; failure toasts go there while it exists.
    ChapterListModel(QSharedPointer<OneBook> book, QObject *parent);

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
    // Views start over from the book's lists; sort first re-sorts the volumes by their links.
    void reload(bool sort);
    int subsectionCount() const;
    QSharedPointer<OneBook> getBook() const;
    QSharedPointer<OneSubsection> subsectionAt(int volume) const override;
    // The chapter a chapter row shows (reverse order applied); null for a header.
    QSharedPointer<OneChapter> chapterAt(int volume, int displayChapter) const override;

    // Appends a chapter to the volume, expands it and answers the new row; invalid on failure.
    QModelIndex addChapter(int volume, const QString &name);
    // Appends an ordinary volume and answers its header row; invalid on failure.
    QModelIndex addSubsection(const QString &name);
    // Moves a volume (chapter -1) or a chapter (its list index) to the recycle bin; its cloud
    // link stays until the cloud confirms the deletion the caller asks for.
    bool removeItem(int volume, int chapter);

protected:
    int groupCount() const override;
    OneSubsection *groupAt(int volume) const override;
    int childCount(const OneSubsection *volume) const override;
    QList<QSharedPointer<OneChapter>> groupChapters(OneSubsection *volume) const override;

private:
    QList<QSharedPointer<OneSubsection>> &volumes() const;
    void toast(const QString &text) const;
    bool dropChapter(const QPoint &source, int targetRow);
    bool dropSubsection(const QPoint &source, int targetRow);

    QSharedPointer<OneBook> m_book;
    QPointer<QWidget> m_toastParent;
    bool m_reverse = true;
    // While a new volume or chapter is already in the book's list but not yet
    // announced, the counts the views still know.
    int m_volumeCountOverride = -1;
    const OneSubsection *m_countVolume = nullptr;
    int m_chapterCountOverride = -1;
};
