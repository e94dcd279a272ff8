/*
 * Paints the button through the current style, then lays the badge over it, so the badge must come
 * last.
 */
#include "widgets/svgpushbutton.h"

#include "widgets/svgiconset.h"

#include <QStyleOptionButton>
#include <QStylePainter>

SvgPushButton::SvgPushButton(QWidget *parent)
    : SvgButtonBase(parent)
{}

void SvgPushButton::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    const QStyleOptionButton option = paintOption();
    painter.drawControl(QStyle::CE_PushButton, option);

    if (!isShowRedPoint())
        return;
    // A count below 1 means a dot without a number.
    if (redPointCount() < 1)
        PnBadge::drawDot(painter, option.rect.topLeft() + QPoint(4, 4));
    else
        PnBadge::drawCount(painter, option.rect.topLeft() + QPoint(3, 3), redPointCount());
}
