#pragma once

#include "editpage/cataloguelistmodel.h"

#include <QList>
#include <QPoint>
#include <QSharedPointer>

class OneChapter;
class OneSubsection;

// Flat rows over volumes shown as collapsible groups: each volume has a header
// row, followed by one row per chapter while its expand flag is set. A position
// is QPoint(volume index, chapter index), the chapter index being -1 on a header
// and counting display places inside the group; (-1, -1) is no position.
class GroupedListModel : public CatalogueListModel
{
    Q_OBJECT
public:
    using CatalogueListModel::CatalogueListModel;

    // Answered on header rows: whether the group is open.
    static constexpr int ExpandedRole = Qt::UserRole + 1;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    // User role: the volume of a header, the chapter of a chapter row; tool tips for both.
    QVariant data(const QModelIndex &index, int role) const override;

    // The volume of a group and the chapter shown at a display place; null out of range.
    virtual QSharedPointer<OneSubsection> subsectionAt(int volume) const = 0;
    virtual QSharedPointer<OneChapter> chapterAt(int volume, int displayChapter) const = 0;

    QPoint rowPosition(int row) const;
    // The row of a position; a collapsed volume answers its header row. -1 out of range.
    int rowOfPosition(int volume, int chapter) const;
    void setGroupExpend(int volume, bool expand);
    bool isGroupExpend(int volume) const;

    // Tool tips of a header (name, number of chapters, their words) and of a chapter.
    static QString headerToolTip(const QString &name,
                                 const QList<QSharedPointer<OneChapter>> &chapters);
    static QString chapterToolTip(const QSharedPointer<OneChapter> &chapter);

protected:
    const void *rowEntry(int row) const override;
    virtual int groupCount() const = 0;
    virtual OneSubsection *groupAt(int volume) const = 0;
    virtual int childCount(const OneSubsection *volume) const = 0;
    // The chapters a header's totals count.
    virtual QList<QSharedPointer<OneChapter>> groupChapters(OneSubsection *volume) const = 0;
    // The expand flag of a group; by default the volume object's own flag.
    virtual bool groupExpanded(const OneSubsection *volume) const;
    virtual void setGroupExpanded(OneSubsection *volume, bool expand);
};
