/*
 * Maps the volumes and chapters of one book to the flat rows of the catalogue and turns edits made
 * there into changes of the book. A row is handled as a point: x is the volume, y the shown
 * chapter, or -1 for the header. In reverse order the shown position runs against the book's list,
 * so reads, drops and removals convert between the two. Adding and removing change the book first
 * and announce the rows afterwards. A drag passes from mimeData through canDropMimeData to
 * dropMimeData, which resets the views once something has moved.
 */
#include "editpage/chapterlistmodel.h"

#include "book/booktypes.h"
#include "book/onebook.h"
#include "book/onechapter.h"
#include "book/onesubsection.h"
#include "editpage/editpagelog.h"
#include "ui/framework/dialogutil.h"

#include <QMimeData>

namespace {

const QString KindFormat = QStringLiteral("SubsectionOrChapter");
// Holds the dragged row as decimal text, so row 12 travels as "12". It means something only while
// the rows stay as they were when the drag began.
const QString PositionFormat = QStringLiteral("Position");
const QByteArray KindSubsection = QByteArrayLiteral("subsection");
const QByteArray KindChapter = QByteArrayLiteral("chapter");

} // namespace

ChapterListModel::ChapterListModel(QSharedPointer<OneBook> book, QObject *parent)
    : GroupedListModel(parent)
    , m_book(std::move(book))
    , m_toastParent(qobject_cast<QWidget *>(parent))
{}

// Hands out the book's own list by reference, so the removeAt in removeItem shortens that list
// itself. It needs a book: without one groupCount answers 0, so no valid row leads here.
QList<QSharedPointer<OneSubsection>> &ChapterListModel::volumes() const
{
    return m_book->getSubsections(false);
}

int ChapterListModel::groupCount() const
{
    if (!m_book)
        return 0;
    // -1 stands for no override, since a real count is 0 or more.
    return m_volumeCountOverride >= 0 ? m_volumeCountOverride : int(volumes().size());
}

OneSubsection *ChapterListModel::groupAt(int volume) const
{
    return volumes().at(volume).data();
}

// The override applies only to the volume in m_countVolume, compared by address. Clearing that
// pointer is enough to end it, whatever m_chapterCountOverride still holds.
int ChapterListModel::childCount(const OneSubsection *volume) const
{
    if (volume == m_countVolume)
        return m_chapterCountOverride;
    return int(const_cast<OneSubsection *>(volume)->getChapters(false).size());
}

int ChapterListModel::subsectionCount() const
{
    return groupCount();
}

QSharedPointer<OneBook> ChapterListModel::getBook() const
{
    return m_book;
}

QSharedPointer<OneSubsection> ChapterListModel::subsectionAt(int volume) const
{
    // The limit is groupCount and not the list size, so a volume that is in the list but not yet
    // announced answers null here.
    if (volume < 0 || volume >= groupCount())
        return QSharedPointer<OneSubsection>();
    return volumes().at(volume);
}

QSharedPointer<OneChapter> ChapterListModel::chapterAt(int volume, int displayChapter) const
{
    const auto group = subsectionAt(volume);
    if (!group)
        return QSharedPointer<OneChapter>();
    const int n = childCount(group.data());
    if (displayChapter < 0 || displayChapter >= n)
        return QSharedPointer<OneChapter>();
    // With 5 chapters in reverse order, shown chapter 0 is list entry 4 and shown chapter 4 is
    // entry 0.
    return group->getChapters(false).at(m_reverse ? n - 1 - displayChapter : displayChapter);
}

QList<QSharedPointer<OneChapter>> ChapterListModel::groupChapters(OneSubsection *volume) const
{
    return volume->getChapters(false);
}

Qt::ItemFlags ChapterListModel::flags(const QModelIndex &index) const
{
    // Drops stay enabled for the invalid index too, because Qt asks the root's flags for a drop
    // between two rows.
    Qt::ItemFlags result = GroupedListModel::flags(index) | Qt::ItemIsDropEnabled;
    if (!index.isValid())
        return result;
    const QPoint position = rowPosition(index.row());
    if (position.x() < 0)
        return result;
    const bool relateHeader =
        position.y() < 0 && volumes().at(position.x())->subType().toInt() == SubType::Relate;
    if (!relateHeader)
        result |= Qt::ItemIsEditable | Qt::ItemIsDragEnabled;
    return result;
}

QStringList ChapterListModel::mimeTypes() const
{
    return {KindFormat, PositionFormat};
}

// Only the first index travels, so a drag moves one row even when more are given.
QMimeData *ChapterListModel::mimeData(const QModelIndexList &indexes) const
{
    qCDebug(lcEditPage) << "ChapterListModel::mimeData: mimeData" << indexes;
    if (indexes.isEmpty())
        return nullptr;
    const int row = indexes.first().row();
    auto *data = new QMimeData;
    data->setData(KindFormat, rowPosition(row).y() < 0 ? KindSubsection : KindChapter);
    data->setData(PositionFormat, QByteArray::number(row));
    return data;
}

Qt::DropActions ChapterListModel::supportedDropActions() const
{
    return Qt::MoveAction;
}

Qt::DropActions ChapterListModel::supportedDragActions() const
{
    return Qt::MoveAction;
}

// A chapter may land on a header (parent valid) or in the gap before a chapter row; a volume only
// in the gap before a header, and not before volume 0. The gap below the last row has row == rows
// and is refused for both.
bool ChapterListModel::canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int,
                                       const QModelIndex &parent) const
{
    if (!data || action != Qt::MoveAction || !data->hasFormat(KindFormat))
        return false;
    const int rows = rowCount();
    if (data->data(KindFormat) == KindChapter) {
        if (parent.isValid()) {
            const QPoint onto = rowPosition(parent.row());
            return onto.x() >= 0 && onto.y() < 0;
        }
        return row >= 0 && row < rows && rowPosition(row).y() >= 0;
    }
    if (parent.isValid() || row < 0 || row >= rows)
        return false;
    const QPoint at = rowPosition(row);
    return at.y() < 0 && at.x() >= 1;
}

bool ChapterListModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row,
                                    int column, const QModelIndex &parent)
{
    // Every drop is checked whole first, so a hand-made call cannot reach past the lists.
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    bool ok = false;
    const int sourceRow = data->data(PositionFormat).toInt(&ok);
    const QPoint source = ok ? rowPosition(sourceRow) : QPoint(-1, -1);
    if (source.x() < 0)
        return false;
    bool moved = false;
    // The row must still be of the kind written into the drag: a chapter drag whose row is now a
    // header moves nothing.
    if (data->data(KindFormat) == KindChapter)
        moved = source.y() >= 0 && dropChapter(source, parent.isValid() ? parent.row() : row);
    else
        moved = source.y() < 0 && dropSubsection(source, row);
    if (moved) {
        // The lists changed under the rows (a move into a collapsed volume even
        // changes the row count): views start over from the new order.
        beginResetModel();
        endResetModel();
    }
    return moved;
}

// Both s and d are positions in the book's list, where d means the gap before entry d. A drop that
// would change nothing returns false without a toast.
bool ChapterListModel::dropChapter(const QPoint &source, int targetRow)
{
    const QPoint target = rowPosition(targetRow);
    if (target.x() < 0)
        return false;
    const auto from = volumes().at(source.x());
    const int n = childCount(from.data());
    const int s = m_reverse ? n - 1 - source.y() : source.y();
    if (source.x() == target.x()) {
        int d = target.y() < 0 ? 0 : target.y();
        // Reversed, the gap counts from the other end. With n = 5, dragging shown chapter 1 (s =
        // 3) before shown chapter 3 gives d = 5 - 3 = 2, the gap between entries 1 and 2.
        if (m_reverse)
            d = n - d;
        // The gaps s and s + 1 both touch the chapter itself, so it would stay where it is.
        if (d - s == 1 || d == s)
            return false;
        if (!from->moveChapter(s, d)) {
            toast(QStringLiteral("移动章节失败"));
            return false;
        }
        return true;
    }
    const auto to = volumes().at(target.x());
    int d = target.y();
    if (m_reverse)
        d = childCount(to.data()) - d;
    if (!from->moveChapter(s, to, d)) {
        toast(QStringLiteral("移动章节到其他分卷失败"));
        return false;
    }
    return true;
}

bool ChapterListModel::dropSubsection(const QPoint &source, int targetRow)
{
    if (source.x() < 1)
        return false; // the related-material volume stays first
    const int v = qMax(rowPosition(targetRow).x(), 0);
    // Volume 2 dropped before volume 3 already stands there, so a difference of 1 is no move.
    if (v - source.x() == 1 || v == source.x())
        return false;
    if (!m_book->moveSubsection(source.x(), v)) {
        toast(QStringLiteral("移动分卷失败"));
        return false;
    }
    return true;
}

void ChapterListModel::toast(const QString &text) const
{
    if (m_toastParent)
        DialogUtil::showToast(m_toastParent, text, ToastType::Error, ToastPos::TopCenter, 4000);
}

// Reversing moves the chapter rows of each expanded volume, so the views are reset; they lose
// their selection and current row with it.
void ChapterListModel::setReverse(bool reverse)
{
    beginResetModel();
    m_reverse = reverse;
    endResetModel();
}

void ChapterListModel::reload(bool sort)
{
    followRows([this, sort] {
        if (sort && m_book)
            m_book->getSubsections(true);
    });
}

QModelIndex ChapterListModel::addChapter(int volume, const QString &name)
{
    const auto group = subsectionAt(volume);
    if (!group)
        return QModelIndex();
    const int before = childCount(group.data());
    const bool wasExpanded = group->isExpend();
    // Counted as before until announced.
    m_countVolume = group.data();
    m_chapterCountOverride = before;
    // before - 1 is the index of the last chapter, so the new one goes to the end of the list; an
    // empty volume passes -1.
    const auto chapter =
        group->insertChapterToNext(before - 1, name, 0, QString(), QDateTime(), QDateTime());
    if (!chapter) {
        m_countVolume = nullptr;
        return QModelIndex();
    }
    const int header = rowOfPosition(volume, -1);
    const int n = before + 1;
    if (!wasExpanded) {
        // A collapsed volume has no chapter rows, so the override can end before the announcement.
        // Expanding then shows all n chapters at once: header row 4 with 3 old chapters inserts
        // rows 5 to 8.
        m_countVolume = nullptr;
        beginInsertRows(QModelIndex(), header + 1, header + n);
        qCDebug(lcEditPage) << "ChapterListModel::setGroupExpend:" << header + 1 << header + n;
        group->setExpend(true);
        endInsertRows();
    } else {
        // Only the new chapter appears: with header row 4 and n = 4 it is row 5 in reverse order
        // and row 8 otherwise.
        const int row = m_reverse ? header + 1 : header + n;
        beginInsertRows(QModelIndex(), row, row);
        // The count has to change between begin and end: the views expect the old row count before
        // the insertion and the new one after it.
        m_countVolume = nullptr;
        endInsertRows();
    }
    return index(m_reverse ? header + 1 : header + n);
}

QModelIndex ChapterListModel::addSubsection(const QString &name)
{
    if (!m_book)
        return QModelIndex();
    // Taken before the insert, the row count is the index that the new last header will get.
    const int row = rowCount();
    const int before = groupCount();
    m_volumeCountOverride = before;
    const auto volume = m_book->insertSubsectionToNext(before - 1, name, 0, QDateTime());
    if (!volume) {
        m_volumeCountOverride = -1;
        return QModelIndex();
    }
    beginInsertRows(QModelIndex(), row, row);
    m_volumeCountOverride = -1;
    endInsertRows();
    return index(row);
}

// The chapter is an index into the book's list, not a shown position. The book's own deletion
// comes first; if it fails, no row has been touched yet.
bool ChapterListModel::removeItem(int volume, int chapter)
{
    const auto group = subsectionAt(volume);
    if (!group)
        return false;
    if (chapter == -1) {
        if (volume == 0 || !group->deleteThisSubsection(CloudCopy::DeletionAsked))
            return false;
        const int header = rowOfPosition(volume, -1);
        // An expanded volume takes its chapter rows along: header row 4 with 3 chapters removes
        // rows 4 to 7.
        const int shown = group->isExpend() ? childCount(group.data()) : 0;
        beginRemoveRows(QModelIndex(), header, header + shown);
        volumes().removeAt(volume);
        endRemoveRows();
        return true;
    }
    auto &chapters = group->getChapters(false);
    const int n = int(chapters.size());
    if (chapter < 0 || chapter >= n)
        return false;
    if (!chapters.at(chapter)->deleteThisChapter(CloudCopy::DeletionAsked))
        return false;
    if (group->isExpend()) {
        const int row = rowOfPosition(volume, m_reverse ? n - 1 - chapter : chapter);
        beginRemoveRows(QModelIndex(), row, row);
        chapters.removeAt(chapter);
        endRemoveRows();
    } else {
        // A collapsed volume shows no chapter rows: only its header's totals change.
        chapters.removeAt(chapter);
        const QModelIndex header = index(rowOfPosition(volume, -1));
        emit dataChanged(header, header);
    }
    return true;
}
