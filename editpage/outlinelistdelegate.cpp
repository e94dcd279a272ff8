/*
 * Draws an outline row from both ends inwards: the icon goes at the left, the cloud status and
 * count at the right, and the name takes what is left. The chapter comes from the index's
 * Qt::UserRole; without one, no icon, count or name is drawn.
 */
#include "editpage/outlinelistdelegate.h"

#include "book/onechapter.h"

#include <QPainter>

OutlineListDelegate::OutlineListDelegate(QObject *parent)
    : CatalogueItemDelegate(parent)
{}

void OutlineListDelegate::loadIcons(const QColor &color) const
{
    m_outlineIcon = icon(QStringLiteral(":/res/svg/ic_outline.svg"), color);
}

QSize OutlineListDelegate::sizeHint(const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const
{
    // The width skips any CatalogueItemDelegate override; the height is fixed at 30.
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), 30);
}

void OutlineListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const
{
    if (!index.isValid())
        return;
    painter->save();
    QRect r = begin(painter, option);
    painter->setFont(QFont());
    if (const auto chapter = index.data(Qt::UserRole).value<QSharedPointer<OneChapter>>()) {
        r.setLeft(r.left() + 5);
        drawIcon(painter, r.left(), r, m_outlineIcon);
        r.setLeft(r.left() + 18);
        const int s = chapter->getCloudStatus();
        // A status of 0 or less reserves no room, so the count moves right.
        if (s > 0) {
            painter->setOpacity(s & 16 ? 0.3 : 1);
            drawIcon(painter, r.right() - 16, r, m_status[statusIcon(s, false)]);
            r.setRight(r.right() - 26);
        }
        const int w =
            drawNumber(painter, r, chapter->count().toLongLong(), 9, true, rowGround(option));
        // With r.right() at 300, a status icon leaves 274, and a count 40 wide then leaves the
        // name 232.
        r.setRight(r.right() - w - 2);
        painter->setFont(QFont());
        drawName(painter, r, chapter->name());
    }
    painter->restore();
}

void OutlineListDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                               const QModelIndex &) const
{
    // A 400 by 30 row gives a 370 by 26 editor.
    const QRect rect = option.rect.adjusted(25, 2, -5, -2);
    editor->setFixedSize(rect.size());
    editor->move(rect.topLeft());
}
