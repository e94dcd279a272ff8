/*
 * Draws the volume and chapter rows of the catalogue, both for live chapters and for the recycle
 * list, according to the mode given at construction. paint takes the row's object from
 * Qt::UserRole and treats it as a volume first, then as a chapter. It narrows one rectangle from
 * both sides as it draws, and the name gets what is left. updateEditorGeometry places the name
 * editor to match those offsets, so the two must be changed together.
 */
#include "editpage/chapterlistdelegate.h"

#include "book/booktypes.h"
#include "book/onechapter.h"
#include "book/onesubsection.h"
#include "editpage/groupedlistmodel.h"

#include <QPainter>

ChapterListDelegate::ChapterListDelegate(QObject *parent, int mode)
    : CatalogueItemDelegate(parent)
    , m_mode(mode)
{}

void ChapterListDelegate::loadIcons(const QColor &color) const
{
    m_icons[Collapsed] = icon(QStringLiteral(":/res/svg/ic_right-arrow.svg"), color);
    m_icons[Expanded] = icon(QStringLiteral(":/res/svg/ic_down-arrow.svg"), color);
    m_icons[FolderClosed] = icon(QStringLiteral(":/res/svg/ic_folder-close.svg"), color);
    m_icons[FolderOpen] = icon(QStringLiteral(":/res/svg/ic_folder-open.svg"), color);
    m_icons[Chapter] = icon(QStringLiteral(":/res/svg/ic_chapter.svg"), color);
}

QSize ChapterListDelegate::sizeHint(const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const
{
    // The height is fixed at 30 and the width is 10 less than the base class suggests: 200 becomes
    // 190.
    return QSize(QStyledItemDelegate::sizeHint(option, index).width() - 10, 30);
}

void ChapterListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const
{
    if (!index.isValid())
        return;
    painter->save();
    QRect r = begin(painter, option);
    // The style option may carry no widget, in which case its own font is used.
    const QFont viewFont = option.widget ? option.widget->font() : option.font;
    painter->setFont(viewFont);
    const QVariant item = index.data(Qt::UserRole);

    if (const auto volume = item.value<QSharedPointer<OneSubsection>>()) {
        // Asked of the model: the recycle list keeps its own open groups.
        const bool expanded = index.data(GroupedListModel::ExpandedRole).toBool();
        drawIcon(painter, r.left(), r, m_icons[expanded ? Expanded : Collapsed]);
        r.setLeft(r.left() + 20);
        drawIcon(painter, r.left(), r, m_icons[expanded ? FolderOpen : FolderClosed]);
        r.setLeft(r.left() + 20);
        if (m_mode == ChapterMode) {
            const int s = volume->getCloudStatus(false);
            if (s > 0) {
                drawIcon(painter, r.right() - 16, r, m_status[statusIcon(s, false)]);
                r.setRight(r.right() - 26);
            }
        }
        // The chapter count and word total come from the list that fits the mode, so a recycled
        // volume counts its deleted chapters only.
        const auto &chapters =
            m_mode == ChapterMode ? volume->getChapters(false) : volume->getDeletedChapters(false);
        qint64 words = 0;
        for (const auto &chapter : chapters)
            words += chapter->count().toLongLong();
        const int w = drawNumber(painter, r, words, 9, true, rowGround(option));
        // Each item drawn from the right moves the edge in for the next: a word total 30 wide
        // takes 40 with its gap. The name must therefore come last.
        r.setRight(r.right() - w - 10);
        const int c = drawNumber(painter, r, chapters.size(), 10, false, rowGround(option));
        r.setRight(r.right() - c);
        drawIcon(painter, r.right() - 16, r, m_icons[Chapter]);
        r.setRight(r.right() - 16);
        // Sets the view's font again for the name, whatever drawNumber left on the painter.
        painter->setFont(viewFont);
        drawName(painter, r, volume->name());
    } else if (const auto chapter = item.value<QSharedPointer<OneChapter>>()) {
        r.setLeft(r.left() + (m_mode == ChapterMode ? 25 : 5));
        drawIcon(painter, r.left(), r, m_icons[Chapter]);
        r.setLeft(r.left() + 20);
        const int w =
            drawNumber(painter, r, chapter->count().toLongLong(), 9, true, rowGround(option));
        r.setRight(r.right() - w - 4);
        painter->setFont(viewFont);
        drawName(painter, r, chapter->name());
        if (m_mode == ChapterMode) {
            const int s = chapter->getCloudStatus();
            if (s > 0) {
                // A status with bit 16 set is drawn faded: 17 & 16 is nonzero and gives 0.3. The
                // icon is placed from option.rect because r has already been narrowed.
                painter->setOpacity(s & 16 ? 0.3 : 1);
                drawIcon(painter, option.rect.left() + 10, option.rect,
                         m_status[statusIcon(s, true)]);
            }
        }
    }
    // Undoes the font and opacity changes, so a faded icon doesn't affect the next row. The
    // invalid-index return comes before save(), which keeps the pair balanced.
    painter->restore();
}

void ChapterListDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                               const QModelIndex &index) const
{
    QRect rect = option.rect.adjusted(10, 2, -5, -2);
    // The value must also be non-null, since a convertible but empty pointer is not a volume.
    const bool header = index.data(Qt::UserRole).canConvert<QSharedPointer<OneSubsection>>() &&
                        index.data(Qt::UserRole).value<QSharedPointer<OneSubsection>>();
    // Together with the 10 already taken off, the editor starts 40 in for a volume and 45 for a
    // chapter, the same sums as 20 + 20 and 25 + 20 in paint.
    rect.setLeft(rect.left() + (header ? 15 + 15 : 20 + 15));
    editor->setFixedSize(rect.size());
    editor->move(rect.topLeft());
}
