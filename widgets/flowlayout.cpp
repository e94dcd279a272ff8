/*
 * Arranges items in rows that wrap at the right edge. One routine, doLayout, serves both the real
 * placement from setGeometry and the dry run from heightForWidth, so the height promised and the
 * rows placed come from the same arithmetic. Spacings below zero mean that the parent or the style
 * is asked. The layout owns its items but not their widgets.
 */
#include "widgets/flowlayout.h"

#include <QWidget>

FlowLayout::FlowLayout(int margin, int hSpacing, int vSpacing)
    : horizontalSpace(hSpacing)
    , verticalSpace(vSpacing)
{
    setContentsMargins(margin, margin, margin, margin);
}

FlowLayout::FlowLayout(QWidget *parent, int margin, int hSpacing, int vSpacing)
    : QLayout(parent)
    , horizontalSpace(hSpacing)
    , verticalSpace(vSpacing)
{
    setContentsMargins(margin, margin, margin, margin);
}

FlowLayout::~FlowLayout()
{
    // takeAt returns null once the list is empty, which ends the loop.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

int FlowLayout::horizontalSpacing() const
{
    return horizontalSpace >= 0 ? horizontalSpace
                                : smartSpacing(QStyle::PM_LayoutHorizontalSpacing);
}

int FlowLayout::verticalSpacing() const
{
    return verticalSpace >= 0 ? verticalSpace : smartSpacing(QStyle::PM_LayoutVerticalSpacing);
}

void FlowLayout::setHorizontalSpacing(int spacing)
{
    horizontalSpace = spacing;
    invalidate();
}

void FlowLayout::setVerticalSpacing(int spacing)
{
    verticalSpace = spacing;
    invalidate();
}

void FlowLayout::addItem(QLayoutItem *item)
{
    items.append(item);
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < items.size() ? items.at(index) : nullptr;
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    // The caller owns the item from here on.
    return index >= 0 && index < items.size() ? items.takeAt(index) : nullptr;
}

int FlowLayout::count() const
{
    return items.size();
}

QSize FlowLayout::sizeHint() const
{
    return minimumSize();
}

QSize FlowLayout::minimumSize() const
{
    QSize size;
    for (const QLayoutItem *item : items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    // Wide enough for the largest item. The constructors give the four sides one margin, so left
    // and top count twice.
    return size + QSize(2 * m.left(), 2 * m.top());
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    return Qt::Horizontal;
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    doLayout(rect, false);
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

int FlowLayout::heightForWidth(int width) const
{
    return doLayout(QRect(0, 0, width, 0), true);
}

int FlowLayout::doLayout(const QRect &rect, bool testOnly) const
{
    const QMargins m = contentsMargins();
    const QRect r = rect.marginsRemoved(m);
    int x = r.x();
    int y = r.y();
    int lineHeight = 0;
    for (QLayoutItem *item : items) {
        int spaceX = horizontalSpacing();
        int spaceY = verticalSpacing();
        if (QWidget *w = item->widget()) {
            // Still -1 when neither the layout nor its parent gave a value: the widget's own style
            // decides.
            if (spaceX == -1)
                spaceX = w->style()->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton,
                                                   Qt::Horizontal);
            if (spaceY == -1)
                spaceY = w->style()->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton,
                                                   Qt::Vertical);
        }
        // An item without a widget has no style to ask: no gap.
        spaceX = qMax(0, spaceX);
        spaceY = qMax(0, spaceY);

        const QSize hint = item->sizeHint();
        int nextX = x + hint.width() + spaceX;
        // The check on lineHeight keeps an item too wide for the row from leaving an empty row
        // above it. With 40 by 20 items, gaps of 10 and a width of 100, the third would reach 140
        // and moves to y = 30.
        if (x + hint.width() > r.right() && lineHeight > 0) {
            x = r.x();
            y += lineHeight + spaceY;
            nextX = x + hint.width() + spaceX;
            lineHeight = 0;
        }
        if (!testOnly)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x = nextX;
        lineHeight = qMax(lineHeight, hint.height());
    }
    // Counts both margins: y started below the top one.
    return y + lineHeight - rect.y() + m.bottom();
}

int FlowLayout::smartSpacing(QStyle::PixelMetric metric) const
{
    QObject *p = parent();
    if (!p)
        return -1;
    if (p->isWidgetType()) {
        auto *pw = static_cast<QWidget *>(p);
        return pw->style()->pixelMetric(metric, nullptr, pw);
    }
    // A layout's parent is either a widget or another layout, so the cast holds; a nested one
    // takes over the outer spacing.
    return static_cast<QLayout *>(p)->spacing();
}
