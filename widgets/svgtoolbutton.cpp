/*
 * Paints the tool button through the current style, then places a dot or count badge relative to
 * the centre and icon size.
 */
#include "widgets/svgtoolbutton.h"

#include "widgets/svgiconset.h"

#include <QStyleOptionToolButton>
#include <QStylePainter>

SvgToolButton::SvgToolButton(QWidget *parent)
    : SvgButtonBase(parent)
{}

void SvgToolButton::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    const QStyleOptionToolButton option = paintOption();
    painter.drawComplexControl(QStyle::CC_ToolButton, option);

    if (!isShowRedPoint())
        return;
    const QPoint c = option.rect.center();
    const int iw = option.iconSize.width();
    const int ih = option.iconSize.height();
    if (redPointCount() < 1) {
        // With text under the icon, the dot's height is fixed from the top edge; otherwise it
        // follows the icon: height 24 gives 9 above centre.
        const int y = toolButtonStyle() == Qt::ToolButtonTextUnderIcon ? option.rect.top() + 5
                                                                       : c.y() + 3 - ih / 2;
        PnBadge::drawDot(painter, QPoint(c.x() - 1 + iw / 2, y));
    } else {
        const int w = PnBadge::badgeWidth(painter.font(), redPointCount());
        QFont badge = painter.font();
        // Four fifths of the font's pixel size, so 15 gives 12; this copy only measures the upward
        // shift and leaves the painter's font alone.
        badge.setPixelSize(qMax(1, int(PnBadge::pixelSize(painter.font()) / 5.0 * 4)));
        const int px = PnBadge::pixelSize(badge);
        PnBadge::drawCount(painter, QPoint(c.x() + (iw / 3) * 2 - w, c.y() - ih / 3 - px / 2),
                           redPointCount());
    }
}
