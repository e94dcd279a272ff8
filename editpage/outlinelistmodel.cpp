/*
 * Presents the outline's own chapter list as flat rows, by default with the last entry on top.
 * Rows and list indexes are kept apart: listIndex() and rowOf() mirror one into the other when
 * m_reverse is set, and the other methods build on them or repeat the same arithmetic. A drag
 * carries a row number, which dropMimeData() turns into list positions before the outline moves
 * the entry. Additions and removals change the outline's list itself, so they must be timed
 * against the row announcements; m_countOverride bridges the gap while adding.
 */
#include "editpage/outlinelistmodel.h"

#include "book/onechapter.h"
#include "book/onesubsection.h"
#include "editpage/editpagelog.h"
#include "editpage/groupedlistmodel.h"
#include "ui/framework/dialogutil.h"

#include <QMimeData>

namespace {
const QString PositionFormat = QStringLiteral("outlinePosition");
}

// A parent that is not a widget leaves m_toastParent null, and a failed move is then only reported
// through the return value.
OutlineListModel::OutlineListModel(QSharedPointer<OneSubsection> outline, QObject *parent)
    : CatalogueListModel(parent)
    , m_outline(std::move(outline))
    , m_toastParent(qobject_cast<QWidget *>(parent))
{}

int OutlineListModel::count() const
{
    if (!m_outline)
        return 0;
    // While addOutline() runs, the list may already be one entry longer than the views know, so
    // the override answers the old size.
    return m_countOverride >= 0 ? m_countOverride : int(m_outline->getChapters(false).size());
}

int OutlineListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

int OutlineListModel::listIndex(int row) const
{
    const int n = count();
    if (row < 0 || row >= n)
        return -1;
    // Reverse order mirrors the position: with 5 entries, row 1 shows list index 3.
    return m_reverse ? n - 1 - row : row;
}

QSharedPointer<OneChapter> OutlineListModel::chapterAt(int row) const
{
    const int at = listIndex(row);
    // A null outline needs no check here, because count() is then 0 and listIndex() answers -1 for
    // each row.
    return at < 0 ? QSharedPointer<OneChapter>() : m_outline->getChapters(false).at(at);
}

int OutlineListModel::rowOf(const QSharedPointer<OneChapter> &chapter) const
{
    if (!m_outline || !chapter)
        return -1;
    const int at = int(m_outline->getChapters(false).indexOf(chapter));
    // An entry appended but not yet announced lies at or beyond count(), so it has no row yet.
    if (at < 0 || at >= count())
        return -1;
    return m_reverse ? count() - 1 - at : at;
}

const void *OutlineListModel::rowEntry(int row) const
{
    // The entry's address identifies it independently of its row, which changes with sorting and
    // reversing.
    return chapterAt(row).data();
}

QVariant OutlineListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::UserRole && role != Qt::ToolTipRole))
        return QVariant();
    const auto chapter = chapterAt(index.row());
    if (!chapter)
        return QVariant();
    if (role == Qt::UserRole)
        return QVariant::fromValue(chapter);
    return GroupedListModel::chapterToolTip(chapter);
}

Qt::ItemFlags OutlineListModel::flags(const QModelIndex &index) const
{
    // The invalid index stands for the list itself and must accept drops too, or nothing could be
    // dropped between rows.
    Qt::ItemFlags result = QAbstractListModel::flags(index) | Qt::ItemIsDropEnabled;
    if (index.isValid())
        result |= Qt::ItemIsEditable | Qt::ItemIsDragEnabled;
    return result;
}

QStringList OutlineListModel::mimeTypes() const
{
    return {PositionFormat};
}

QMimeData *OutlineListModel::mimeData(const QModelIndexList &indexes) const
{
    qCDebug(lcEditPage) << "OutlineListModel::mimeData: " << indexes;
    if (indexes.isEmpty())
        return nullptr;
    auto *data = new QMimeData;
    // Only the first index travels, and as a view row; dropMimeData() does the conversion for
    // reverse order.
    data->setData(PositionFormat, QByteArray::number(indexes.first().row()));
    return data;
}

Qt::DropActions OutlineListModel::supportedDropActions() const
{
    return Qt::MoveAction;
}

Qt::DropActions OutlineListModel::supportedDragActions() const
{
    return Qt::MoveAction;
}

bool OutlineListModel::canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int,
                                       const QModelIndex &) const
{
    // The row names a gap between entries, so count() is valid and means below the last one. Qt
    // passes -1 for a drop onto an item, which is refused.
    return data && action == Qt::MoveAction && data->hasFormat(PositionFormat) && row >= 0 &&
           row <= count();
}

bool OutlineListModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row,
                                    int column, const QModelIndex &parent)
{
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    bool ok = false;
    const int c = data->data(PositionFormat).toInt(&ok);
    const int n = count();
    // The gaps directly above and below the dragged row would leave it where it is, so they count
    // as no move.
    if (!ok || c < 0 || c >= n || row == c || row == c + 1)
        return false;
    const int source = m_reverse ? n - 1 - c : c;
    // A gap mirrors as n - row, not n - 1 - row, since n entries have n + 1 gaps. With 5 entries
    // in reverse, dragging row 1 to gap 4 gives source 3 and target 1.
    const int target = m_reverse ? n - row : row;
    qCDebug(lcEditPage) << "OutlineListModel::dropMimeData: moveChapter" << source << target;
    if (!m_outline->moveChapter(source, target)) {
        if (m_toastParent)
            DialogUtil::showToast(m_toastParent, QStringLiteral("移动失败"), ToastType::Error,
                                  ToastPos::TopCenter, 4000);
        return false;
    }
    beginResetModel();
    endResetModel();
    return true;
}

void OutlineListModel::setReverse(bool reverse)
{
    beginResetModel();
    m_reverse = reverse;
    endResetModel();
}

void OutlineListModel::reload(bool sort)
{
    followRows([this, sort] {
        // Called for its re-sorting only; the returned list is not used here.
        if (sort && m_outline)
            m_outline->getChapters(true);
    });
}

QSharedPointer<OneSubsection> OutlineListModel::getSubsection() const
{
    return m_outline;
}

QModelIndex OutlineListModel::addOutline(const QString &name)
{
    if (!m_outline)
        return QModelIndex();
    const int before = count();
    const int row = m_reverse ? 0 : before;
    // Freezes the row count before the entry goes in, so a view that asks during the insertion
    // still sees the old rows at their old places. Each way out must set it back to -1.
    m_countOverride = before;
    const auto entry =
        m_outline->insertChapterToNext(before - 1, name, 0, QString(), QDateTime(), QDateTime());
    if (!entry) {
        m_countOverride = -1;
        return QModelIndex();
    }
    beginInsertRows(QModelIndex(), row, row);
    // Released between begin and end, so the new count becomes visible exactly when the views are
    // told of the row.
    m_countOverride = -1;
    endInsertRows();
    return index(row);
}

bool OutlineListModel::removeItem(int at)
{
    if (!m_outline)
        return false;
    // A reference to the outline's own list, so the removal below changes the outline and not a
    // copy.
    auto &entries = m_outline->getChapters(false);
    const int n = int(entries.size());
    // The argument is a list index, not a row. The chapter is deleted first, and if that fails
    // both list and views stay untouched.
    if (at < 0 || at >= n || !entries.at(at)->deleteThisChapter(CloudCopy::DeletionAsked))
        return false;
    const int row = m_reverse ? n - 1 - at : at;
    beginRemoveRows(QModelIndex(), row, row);
    entries.removeAt(at);
    endRemoveRows();
    return true;
}
