/*
 * Maps flat list rows to volumes and chapters and back, by walking the groups and adding up the
 * rows each one shows. No row table is kept: the counts and expand flags are read afresh on every
 * call, so rowCount, rowPosition and rowOfPosition agree only as long as a flag changes inside the
 * matching begin and end calls, as setGroupExpend does. data and rowEntry first turn a row into a
 * position, then ask the subclass for the object there.
 */
#include "editpage/groupedlistmodel.h"

#include "book/onechapter.h"
#include "book/onesubsection.h"
#include "editpage/editpagelog.h"

#include <QTextDocument>

bool GroupedListModel::groupExpanded(const OneSubsection *volume) const
{
    return volume->isExpend();
}

void GroupedListModel::setGroupExpanded(OneSubsection *volume, bool expand)
{
    volume->setExpend(expand);
}

int GroupedListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a row has no children, even a header.
    if (parent.isValid())
        return 0;
    const int groups = groupCount();
    int rows = groups;
    for (int v = 0; v < groups; ++v) {
        const OneSubsection *volume = groupAt(v);
        if (groupExpanded(volume))
            rows += childCount(volume);
    }
    return rows;
}

const void *GroupedListModel::rowEntry(int row) const
{
    // A row out of range becomes (-1, -1) and takes the header branch, where subsectionAt answers
    // null.
    const QPoint position = rowPosition(row);
    if (position.y() < 0)
        return subsectionAt(position.x()).data();
    return chapterAt(position.x(), position.y()).data();
}

QPoint GroupedListModel::rowPosition(int row) const
{
    if (row < 0)
        return QPoint(-1, -1);
    const int groups = groupCount();
    int start = 0;
    for (int v = 0; v < groups; ++v) {
        if (row == start)
            return QPoint(v, -1);
        const OneSubsection *volume = groupAt(v);
        const int shown = groupExpanded(volume) ? childCount(volume) : 0;
        // start is the row of this group's header and row is past it here. With an open group of 2
        // chapters followed by a closed one, row 2 gives (0, 1); for row 3 start moves to 0 + 2 +
        // 1 = 3, which is the second header, (1, -1).
        if (row <= start + shown)
            return QPoint(v, row - start - 1);
        start += shown + 1;
    }
    return QPoint(-1, -1);
}

int GroupedListModel::rowOfPosition(int volume, int chapter) const
{
    if (volume < 0 || volume >= groupCount())
        return -1;
    const OneSubsection *group = groupAt(volume);
    if (chapter < -1 || chapter >= childCount(group))
        return -1;
    // One header row for each earlier volume, plus the chapters of the open ones. In the same
    // example volume 1 starts at 1 + 2 = 3, and chapter 1 of volume 0 is at 0 + 1 + 1 = 2.
    int row = volume;
    for (int v = 0; v < volume; ++v) {
        const OneSubsection *earlier = groupAt(v);
        if (groupExpanded(earlier))
            row += childCount(earlier);
    }
    return groupExpanded(group) ? row + chapter + 1 : row;
}

bool GroupedListModel::isGroupExpend(int volume) const
{
    return volume >= 0 && volume < groupCount() && groupExpanded(groupAt(volume));
}

void GroupedListModel::setGroupExpend(int volume, bool expand)
{
    if (volume < 0 || volume >= groupCount())
        return;
    OneSubsection *group = groupAt(volume);
    const int n = childCount(group);
    // No rows appear or vanish here, and an empty group would give an insert range that ends
    // before it starts, so the flag is stored without any row signals.
    if (groupExpanded(group) == expand || n == 0) {
        setGroupExpanded(group, expand);
        return;
    }
    const int header = rowOfPosition(volume, -1);
    if (expand) {
        // For a header at row 3 with 3 chapters the range is 4 to 6. The flag changes between
        // begin and end because rowCount reads it: views must see the old count before and the new
        // one after.
        beginInsertRows(QModelIndex(), header + 1, header + n);
        qCDebug(lcEditPage).noquote()
            << QStringLiteral("%1::setGroupExpend:").arg(QLatin1String(metaObject()->className()))
            << header + 1 << header + n;
        setGroupExpanded(group, true);
        endInsertRows();
    } else {
        beginRemoveRows(QModelIndex(), header + 1, header + n);
        setGroupExpanded(group, false);
        endRemoveRows();
    }
}

QVariant GroupedListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() ||
        (role != Qt::UserRole && role != Qt::ToolTipRole && role != ExpandedRole))
        return QVariant();
    const QPoint position = rowPosition(index.row());
    const auto volume = subsectionAt(position.x());
    if (!volume)
        return QVariant();
    if (position.y() < 0) {
        if (role == Qt::UserRole)
            return QVariant::fromValue(volume);
        if (role == ExpandedRole)
            return groupExpanded(volume.data());
        return headerToolTip(volume->name(), groupChapters(volume.data()));
    }
    const auto chapter = chapterAt(position.x(), position.y());
    if (!chapter || role == ExpandedRole)
        return QVariant();
    if (role == Qt::UserRole)
        return QVariant::fromValue(chapter);
    return chapterToolTip(chapter);
}

QString GroupedListModel::headerToolTip(const QString &name,
                                        const QList<QSharedPointer<OneChapter>> &chapters)
{
    qint64 words = 0;
    for (const auto &chapter : chapters)
        words += chapter->count().toLongLong();
    // All three values go into a single arg call, so a volume name that itself contains %2 is not
    // filled in.
    const QString tip = QStringLiteral("%1\n拥有%2个章节，共%3字")
                            .arg(name, QString::number(chapters.size()), QString::number(words));
    // A volume name with tags would turn the tooltip into markup: shown as written.
    return Qt::mightBeRichText(tip) ? Qt::convertFromPlainText(tip) : tip;
}

QString GroupedListModel::chapterToolTip(const QSharedPointer<OneChapter> &chapter)
{
    return QStringLiteral("%1\n共%2字")
        .arg(chapter->name(), QString::number(chapter->count().toLongLong()));
}
