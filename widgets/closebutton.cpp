/*
 * Reports one style-derived size as both hint and minimum.
 */
#include "widgets/closebutton.h"

#include <QStyle>

CloseButton::CloseButton(QWidget *parent)
    : SvgPushButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("关闭标签"));
}

QSize CloseButton::sizeHint() const
{
    return QSize(style()->pixelMetric(QStyle::PM_TabCloseIndicatorWidth, nullptr, this),
                 style()->pixelMetric(QStyle::PM_TabCloseIndicatorHeight, nullptr, this));
}

QSize CloseButton::minimumSizeHint() const
{
    return sizeHint();
}

void CloseButton::showEvent(QShowEvent *event)
{
    SvgPushButton::showEvent(event);
    // CustomTab positions the button by hand, without a layout, so the button has to take its
    // hinted size itself.
    resize(sizeHint());
}
