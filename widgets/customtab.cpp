/*
 * Shows one model row as a tab, finding the row through the bar by the tab's current index at each
 * read. A press records where it happened, a horizontal move of more than 20 pixels turns it into
 * a drag if the tab is movable, and a release without a drag becomes a click signal. While
 * dragged, the tab moves itself and checkMove asks the model to reorder. realPos holds the tab's
 * slot in the row, which can differ from where the widget is on screen.
 */
#include "widgets/customtab.h"

#include "widgets/abstracttabbarmodel.h"
#include "widgets/closebutton.h"
#include "widgets/customtabbar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>
#include <memory>

namespace {
// Tabs emit a copy of their mouse event: the original belongs to the event
// loop, and receivers may only read the copy while the signal is delivered.
template <class Emit> void emitWithCopy(QMouseEvent *event, Emit &&emitIt)
{
    std::unique_ptr<QMouseEvent> copy(static_cast<QMouseEvent *>(event->clone()));
    emitIt(copy.get());
}
} // namespace

CustomTab::CustomTab(CustomTabBar *tabBar)
    : QWidget(tabBar)
    , bar(tabBar)
    , closeButton(new CloseButton(this))
{
    setContentsMargins(8, 0, 5, 0);
    setFocusPolicy(Qt::NoFocus);
    // The close button appears under the mouse, so hovering must repaint.
    setAttribute(Qt::WA_Hover);
    closeButton->hide();
    // Closing is only reported; the tab neither hides nor deletes itself.
    connect(closeButton, &QAbstractButton::clicked, this, [this] { emit onClosed(this); });
}

CustomTab::~CustomTab() = default;

QVariant CustomTab::data(int role) const
{
    AbstractTabBarModel *m = model();
    // The bar is held by a QPointer and may be gone; the getters then convert an invalid QVariant
    // and return defaults.
    if (!m || !bar)
        return QVariant();
    return m->data(m->index(bar->tabIndex(this), 0), role);
}

QString CustomTab::text() const
{
    return data(TabRole::Text).toString();
}

QIcon CustomTab::icon() const
{
    return data(TabRole::Icon).value<QIcon>();
}

void CustomTab::setIcon(const QIcon &icon)
{
    // A model is only returned when there is a bar, so bar needs no check of its own.
    if (AbstractTabBarModel *m = model())
        m->setData(m->index(bar->tabIndex(this), 0), icon, TabRole::Icon);
}

QColor CustomTab::textColor() const
{
    return data(TabRole::TextColor).value<QColor>();
}

QColor CustomTab::selectColor() const
{
    return data(TabRole::SelectColor).value<QColor>();
}

void CustomTab::setSelectColor(const QColor &color)
{
    if (AbstractTabBarModel *m = model())
        m->setData(m->index(bar->tabIndex(this), 0), color, TabRole::SelectColor);
}

QString CustomTab::toolTip() const
{
    return data(TabRole::ToolTip).toString();
}

Qt::Alignment CustomTab::textAlignment() const
{
    const QVariant v = data(TabRole::TextAlignment);
    // Tested for validity because toInt would turn an absent value into 0, which is no alignment
    // at all.
    if (!v.isValid())
        return Qt::AlignLeft | Qt::AlignVCenter;
    return Qt::Alignment(v.toInt());
}

int CustomTab::maxWidth() const
{
    // An absent value reads as 0 and comes out as 50, as does 30, while 120 stays. Callers cannot
    // tell "none" from 50 by this result.
    return qMax(50, data(TabRole::MaxWidth).toInt());
}

int CustomTab::minWidth() const
{
    return qMax(50, data(TabRole::MinWidth).toInt());
}

bool CustomTab::closeable() const
{
    return data(TabRole::Closeable).toBool();
}

bool CustomTab::movable() const
{
    return data(TabRole::Movable).toBool();
}

bool CustomTab::onlyRead() const
{
    return data(TabRole::OnlyRead).toBool();
}

QIcon CustomTab::readOnlyIcon() const
{
    return data(TabRole::ReadOnlyIcon).value<QIcon>();
}

AbstractTabBarModel *CustomTab::model() const
{
    return bar ? bar->model() : nullptr;
}

CustomTabBar *CustomTab::tabBar() const
{
    return bar;
}

bool CustomTab::isSelected() const
{
    return bar && bar->currentTab() == this;
}

int CustomTab::realWidth() const
{
    // A tab 120 wide that is still 50 left of its slot counts as 70 and grows to 120 as it slides
    // in. A dragged or swapping tab is off its slot for other reasons and counts in full.
    if (isSwapping || isDragging)
        return width();
    return width() + (pos().x() - realPos.x());
}

// Records the slot first, then decides whether the widget follows. Hidden and non-animated tabs
// jump there, and a dragged tab stays under the mouse. A visible, animated tab that has been
// placed before stays put unless forced, with only realPos changed.
void CustomTab::realMove(const QPoint &p, bool force)
{
    realPos = p;
    if (!isVisible()) {
        move(p);
        return;
    }
    if (!canMoveAnimate) {
        move(p);
        firstPlacement = false;
        return;
    }
    if (isDragging)
        return;
    if (firstPlacement) {
        // A new tab slides in from the left of its slot.
        move(p.x() - 50, p.y());
        firstPlacement = false;
        return;
    }
    if (force) {
        move(p);
        firstPlacement = false;
    }
}

void CustomTab::realMove(int x, int y, bool force)
{
    realMove(QPoint(x, y), force);
}

void CustomTab::setCanMoveAnimate(bool animate, bool swapping)
{
    canMoveAnimate = animate;
    isSwapping = swapping;
    if (!animate)
        followView = false;
}

void CustomTab::checkMove() const
{
    if (!bar)
        return;
    const QPoint c = geometry().center();
    const QList<CustomTab *> tabs = bar->getTabs();
    int i = -1;
    for (int k = 0; k < tabs.size(); ++k) {
        // Compares with the slots, not the positions on screen, so a tab still sliding is hit
        // where it will end up.
        if (QRect(tabs[k]->realPos, tabs[k]->size()).contains(c)) {
            i = k;
            break;
        }
    }
    if (i < 0)
        return;
    const CustomTab *other = tabs[i];
    // The dragged tab is taken to be the bar's current one; its index is the source of the move.
    const int current = bar->currentIndex();
    if (!other->movable() || i == current)
        return;
    // With a wider neighbour, swap only once the centre is deep enough in it,
    // so that a wide and a narrow tab do not swap back and forth.
    const int w = other->realWidth();
    const int d = w - width();
    if (d > 0) {
        // Say this tab is 80 wide and the neighbour is 200 wide at x 100, so d is 120. Dragging
        // right swaps once the centre reaches 220, dragging left once it is at 180 or less.
        if (current < i && c.x() < other->realPos.x() + d)
            return;
        if (current > i && c.x() > other->realPos.x() + w - d)
            return;
    }
    if (AbstractTabBarModel *m = model())
        m->moveItem(current, i);
}

void CustomTab::mousePressEvent(QMouseEvent *event)
{
    // Global, because the tab moves under the mouse during a drag and local coordinates would
    // shift with it.
    pressGlobalPos = event->globalPosition();
    pressRealPos = realPos;
    isPressed = true;
    pressButton = event->button();
    emitWithCopy(event, [this](QMouseEvent *e) { emit onPressed(this, e); });
}

void CustomTab::mouseMoveEvent(QMouseEvent *event)
{
    if (!isPressed || !bar)
        return;
    const QPointF global = event->globalPosition();
    // Any button can set this, so a right press that travels this far on a movable tab no longer
    // counts as a click, though only the left button moves the tab.
    if (!isDragging && qAbs(global.x() - pressGlobalPos.x()) > 20)
        isDragging = movable();
    if (!isDragging || pressButton != Qt::LeftButton)
        return;

    // Needed during a drag: realMove tests this flag before isDragging and would otherwise jump
    // the tab to its slot.
    canMoveAnimate = true;
    isSwapping = true;
    int x = int(pressRealPos.x() + global.x() - pressGlobalPos.x());
    const QMargins margins = bar->contentsMargins();
    // Keeps the tab inside the bar's margins: in a bar 500 wide with margins of 10, a tab 100 wide
    // stops at x 390.
    if (x + width() >= bar->contentsRect().width() + margins.left())
        x = bar->width() - margins.right() - width();
    else if (x < margins.left())
        x = margins.left();
    move(x, int(pressRealPos.y()));
    checkMove();
}

void CustomTab::mouseReleaseEvent(QMouseEvent *event)
{
    if (isPressed && !isDragging && rect().contains(event->position().toPoint())) {
        const Qt::MouseButton released = event->button();
        // Members are still written after these signals, so a receiver must not delete the tab
        // directly; deleteLater works.
        if (pressButton == released) {
            if (released == Qt::LeftButton)
                emitWithCopy(event, [this](QMouseEvent *e) { emit onClicked(this, e); });
            else if (released == Qt::RightButton)
                emitWithCopy(event, [this](QMouseEvent *e) { emit onRightMouseClicked(this, e); });
            else if (released == Qt::MiddleButton)
                emitWithCopy(event, [this](QMouseEvent *e) { emit onMiddleMouseClicked(this, e); });
        }
    }
    if (isDragging && bar)
        bar->update();
    isDragging = false;
    isPressed = false;
}

void CustomTab::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Qt sends this in place of the second press, so isPressed stays false and the release that
    // follows emits no second click.
    emitWithCopy(event, [this](QMouseEvent *e) { emit onDoubleClicked(this, e); });
}

void CustomTab::paintEvent(QPaintEvent *)
{
    const bool selected = isSelected();
    QStyleOption option;
    option.initFrom(this);
    if (selected)
        option.state |= QStyle::State_Selected;
    else
        option.state &= ~QStyle::State_Selected;
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);

    QRect r = contentsRect();
    const bool showClose = closeable() && (underMouse() || selected);
    // Shown before its width is read below, since the button takes its size in its showEvent.
    closeButton->setVisible(showClose);

    const QIcon tabIcon = icon();
    if (!tabIcon.isNull() && bar) {
        const QSize is = bar->iconSize();
        const QRect iconRect(r.left(), r.top() + (r.height() - is.height()) / 2, is.width(),
                             is.height());
        tabIcon.paint(&painter, iconRect, Qt::AlignCenter, QIcon::Normal,
                      selected ? QIcon::On : QIcon::Off);
        r.setLeft(r.left() + is.width() + 3);
    }
    if (showClose) {
        // The text area shrinks first, so the button lands in the space just freed.
        r.setRight(r.right() - closeButton->width());
        closeButton->move(r.right(), r.top() + (r.height() - closeButton->height()) / 2);
    }

    const QColor pen = selected ? selectColor() : textColor();
    // Without a valid colour from the model, the painter keeps the pen it got from the widget's
    // palette.
    if (pen.isValid())
        painter.setPen(pen);

    const QString label = text();
    QString tip = toolTip();
    if (tip.isEmpty() && painter.fontMetrics().horizontalAdvance(label) > r.width())
        tip = label;
    // Every change of a tool tip sends an event; paints are frequent.
    if (QWidget::toolTip() != tip)
        setToolTip(tip);

    if (onlyRead()) {
        readOnlyIcon().paint(&painter, QRect(r.right() - 14, r.top() + r.height() / 2 - 5, 10, 10),
                             Qt::AlignCenter, QIcon::Normal, QIcon::Off);
        r.setRight(r.right() - 16);
    }
    const Qt::TextElideMode mode = bar ? bar->elideMode() : Qt::ElideRight;
    painter.drawText(r, int(textAlignment()),
                     painter.fontMetrics().elidedText(label, mode, r.width()));
}
