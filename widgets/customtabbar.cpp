/*
 * Lays out, scrolls and animates a row of tabs kept in step with a model. Row signals from the
 * model reach the onRows handlers, which change the tab list through insertTab, removeTab and
 * moveTab; a close request goes to the model first and comes back the same way. Positions follow
 * in two stages: paintEvent gives each tab its slot and starts a timer, then timerEvent moves the
 * tabs towards their slots and stops once they have settled. Scrolling shares this loop, with
 * offsets that are zero or negative, zero being the start of the row.
 */
#include "widgets/customtabbar.h"

#include "widgets/abstracttabbarmodel.h"
#include "widgets/baseline.h"
#include "widgets/customtab.h"

#include <QPainter>
#include <QStyleOption>
#include <QTimerEvent>
#include <QWheelEvent>
#include <cmath>

CustomTabBar::CustomTabBar(QWidget *parent)
    : QFrame(parent)
    , baseLine(new BaseLine(this))
{
    setFocusPolicy(Qt::NoFocus);
}

CustomTabBar::~CustomTabBar() = default;

void CustomTabBar::setModel(AbstractTabBarModel *model)
{
    // Only our own connections: others listening to the old model keep theirs.
    for (const QMetaObject::Connection &c : std::as_const(modelConnections))
        disconnect(c);
    modelConnections.clear();

    m_model = model;
    if (!model)
        return;
    modelConnections
        << connect(model, &QAbstractItemModel::dataChanged, this, &CustomTabBar::onDataChanged)
        << connect(model, &QAbstractItemModel::rowsInserted, this, &CustomTabBar::onRowsInserted)
        << connect(model, &QAbstractItemModel::rowsRemoved, this, &CustomTabBar::onRowsRemoved)
        << connect(model, &QAbstractItemModel::rowsMoved, this, &CustomTabBar::onRowsMoved);
    onDataChanged(model->index(0, 0), model->index(model->rowCount(), 0));
}

AbstractTabBarModel *CustomTabBar::model() const
{
    return m_model;
}

void CustomTabBar::onDataChanged(const QModelIndex &, const QModelIndex &bottomRight)
{
    const int wanted = bottomRight.row();
    while (tabs.size() < wanted)
        tabs.append(createTab());
    if (m_currentIndex < 0 && !tabs.isEmpty())
        m_currentIndex = 0;
    else if (tabs.isEmpty())
        m_currentIndex = -1;
}

void CustomTabBar::onRowsInserted(const QModelIndex &, int first, int last)
{
    for (int r = first; r <= last; ++r)
        insertTab(r);
}

void CustomTabBar::onRowsRemoved(const QModelIndex &, int first, int last)
{
    // Each removal moves the later tabs down by one, so the same index is removed again: rows 2 to
    // 4 take three calls of removeTab(2).
    for (int r = first; r <= last; ++r)
        removeTab(first);
}

void CustomTabBar::onRowsMoved(const QModelIndex &, int start, int, const QModelIndex &, int row)
{
    // Qt counts the destination row before the move, moveTab after it. Row 1 moved in front of row
    // 4 ends at 3; a move towards the start needs no correction.
    moveTab(start, row > start ? row - 1 : row);
}

CustomTab *CustomTabBar::createTab()
{
    auto *tab = new CustomTab(this);
    // A child created after its parent is on screen stays hidden until shown. Lowering it keeps
    // the new tab beneath the current one and the base line.
    tab->show();
    tab->lower();
    // The index is looked up when the signal arrives, since moves and removals change it during
    // the life of a tab.
    connect(tab, &CustomTab::onPressed, this, [this](CustomTab *t) { setCurrentTab(t); });
    connect(tab, &CustomTab::onClicked, this,
            [this](CustomTab *t, QMouseEvent *) { emit tabClicked(tabIndex(t)); });
    connect(tab, &CustomTab::onClosed, this, &CustomTabBar::requestCloseTab);
    connect(tab, &CustomTab::onRightMouseClicked, this,
            [this](CustomTab *t, QMouseEvent *e) { emit tabRightClicked(tabIndex(t), e); });
    connect(tab, &CustomTab::onMiddleMouseClicked, this,
            [this](CustomTab *t, QMouseEvent *e) { emit tabMiddleClicked(tabIndex(t), e); });
    return tab;
}

int CustomTabBar::addTab()
{
    tabs.append(createTab());
    if (tabs.size() == 1)
        setCurrentIndex(0);
    update();
    return tabs.size() - 1;
}

int CustomTabBar::insertTab(int index)
{
    // Out-of-range positions are clamped: with 3 tabs, 9 becomes 3 and -1 becomes 0.
    const int p = qBound(0, index, int(tabs.size()));
    CustomTab *tab = createTab();
    tabs.insert(p, tab);
    // Keeps the same tab current after the shift, so no currentChanged is emitted for it.
    if (m_currentIndex >= p)
        ++m_currentIndex;
    tab->setCanMoveAnimate(true, false);
    tabInserted(p);
    if (tabs.size() == 1)
        setCurrentIndex(0);
    update();
    return p;
}

void CustomTabBar::removeTab(int index)
{
    if (!checkTabIndex(index))
        return;
    CustomTab *tab = tabs.takeAt(index);
    tab->close();
    // Deletion waits for the event loop, because a removal can start inside the tab's own onClosed
    // signal, through requestCloseTab and the model.
    tab->deleteLater();
    // The tab that fills the gap slides into it; those after it follow.
    if (CustomTab *next = tabAt(index))
        next->setCanMoveAnimate(true, false);
    tabRemoved(index);
    // With tab 3 current, removing tab 1 makes the same tab number 2. If the last tab was current
    // and goes, the new last one takes over.
    if (index < m_currentIndex)
        setCurrentIndex(m_currentIndex - 1);
    if (m_currentIndex >= tabs.size())
        setCurrentIndex(tabs.size() - 1);
}

void CustomTabBar::moveTab(int from, int to)
{
    if (from == to || !checkTabIndex(from) || !checkTabIndex(to))
        return;
    tabs[from]->setCanMoveAnimate(true, true);
    tabs[to]->setCanMoveAnimate(true, true);
    tabs.move(from, to);
    if (m_currentIndex == from)
        m_currentIndex = to;
    else if (m_currentIndex == to)
        m_currentIndex = from;
    emit tabMoved(from, to);
    update();
}

void CustomTabBar::requestCloseTab(CustomTab *tab)
{
    const int index = tabIndex(tab);
    // Without a receiver the signal returns false and the tab stays. The row is removed from the
    // model, not the tab from the list: the rowsRemoved signal then leads to removeTab.
    if (emit tabCloseRequested(index) && m_model)
        m_model->removeRow(index);
}

void CustomTabBar::setCurrentIndex(int index, bool force)
{
    if (!checkTabIndex(index))
        return;
    const bool changed = force || index != m_currentIndex;
    if (changed)
        m_currentIndex = index;
    CustomTab *tab = tabs[index];
    // The order matters: the tab raised last covers the base line.
    baseLine->raise();
    tab->raise();

    // Scroll the selected tab into view.
    const QPoint p = tab->pos();
    const int w = tab->realWidth();
    const QRect r = contentsRect();
    int delta = 0;
    // A tab past the right edge needs a negative shift: in a bar 300 wide, a tab at 280 with width
    // 100 gives 300 - 280 - 100 = -80.
    if (p.x() < r.left())
        delta = r.left() - p.x();
    else if (r.right() < p.x() + w)
        delta = r.width() - p.x() - w;
    if (delta != 0 && scrollable)
        scrollBy(delta);
    update();
    if (changed)
        emit currentChanged(index);
}

void CustomTabBar::setCurrentTab(CustomTab *tab)
{
    const int index = tabIndex(tab);
    if (index >= 0)
        setCurrentIndex(index);
}

void CustomTabBar::scrollBy(int delta)
{
    // Keeps the target between the far end and the start: with minScroll -200 and a target of
    // -150, a delta of -120 stops at -200. The tabs follow at the next paint, which callers must
    // request.
    scrollTarget = qBound(minScroll, scrollTarget + delta, 0);
    jumpToTarget = true;
}

int CustomTabBar::count() const
{
    return tabs.size();
}

int CustomTabBar::currentIndex() const
{
    return m_currentIndex;
}

CustomTab *CustomTabBar::currentTab() const
{
    return tabAt(m_currentIndex);
}

CustomTab *CustomTabBar::tabAt(int index) const
{
    return checkTabIndex(index) ? tabs.at(index) : nullptr;
}

QList<CustomTab *> CustomTabBar::getTabs() const
{
    return tabs;
}

int CustomTabBar::tabIndex(const CustomTab *tab) const
{
    return tabs.indexOf(const_cast<CustomTab *>(tab));
}

int CustomTabBar::pointTabIndex(const QPoint &point) const
{
    // Tests against the slots, not the positions on screen, so a tab still sliding is found where
    // it will end.
    for (int i = 0; i < tabs.size(); ++i)
        if (QRect(tabs[i]->realPos, tabs[i]->size()).contains(point))
            return i;
    return -1;
}

bool CustomTabBar::checkTabIndex(int index) const
{
    return index >= 0 && index < tabs.size();
}

bool CustomTabBar::isMovable(int index) const
{
    return checkTabIndex(index) && tabs[index]->movable();
}

QString CustomTabBar::tabText(int index) const
{
    return checkTabIndex(index) ? tabs[index]->text() : QString();
}

QIcon CustomTabBar::tabIcon(int index) const
{
    return checkTabIndex(index) ? tabs[index]->icon() : QIcon();
}

QColor CustomTabBar::tabTextColor(int index) const
{
    return checkTabIndex(index) ? tabs[index]->textColor() : QColor();
}

QString CustomTabBar::tabToolTip(int index) const
{
    return checkTabIndex(index) ? tabs[index]->toolTip() : QString();
}

int CustomTabBar::tabTabMinWidth(int index) const
{
    return checkTabIndex(index) ? tabs[index]->minWidth() : 0;
}

QSize CustomTabBar::iconSize() const
{
    return m_iconSize;
}

void CustomTabBar::setIconSize(const QSize &size)
{
    m_iconSize = size;
    update();
}

Qt::TextElideMode CustomTabBar::elideMode() const
{
    return m_elideMode;
}

void CustomTabBar::setElideMode(Qt::TextElideMode mode)
{
    m_elideMode = mode;
}

bool CustomTabBar::expanding() const
{
    return m_expanding;
}

void CustomTabBar::setExpanding(bool expanding)
{
    m_expanding = expanding;
    update();
}

bool CustomTabBar::showBaseLine() const
{
    return m_showBaseLine;
}

void CustomTabBar::setShowBaseLine(bool show)
{
    m_showBaseLine = show;
    baseLine->setVisible(show);
}

int CustomTabBar::baseLineHeight() const
{
    return m_baseLineHeight;
}

void CustomTabBar::setBaseLineHeight(int height)
{
    m_baseLineHeight = height;
}

int CustomTabBar::getTabInterval() const
{
    return tabInterval;
}

void CustomTabBar::setTabInterval(int interval)
{
    tabInterval = interval;
}

QSize CustomTabBar::tabSizeHint(int index) const
{
    const CustomTab *tab = tabAt(index);
    const int minW = tab ? tab->data(TabRole::MinWidth).toInt() : 0;
    const int maxW = tab ? tab->data(TabRole::MaxWidth).toInt() : 0;
    int w = maxW;
    const int n = tabs.size();
    if (n > 0 && m_expanding) {
        // For 4 tabs in 400 pixels without gaps the share is 100. If one tab can use no more than
        // 60, the 40 left over go to the other three: 100 + 40 / 3 = 113.
        const int share = (contentsRect().width() - tabInterval * (n + 1)) / n;
        // Tabs that cannot use their share leave the rest to the others.
        int spare = 0;
        int narrow = 0;
        for (const CustomTab *t : tabs) {
            const int tabMax = t->maxWidth();
            if (tabMax < share) {
                spare += share - tabMax;
                ++narrow;
            }
        }
        w = narrow < n ? share + spare / (n - narrow) : share;
    }
    // The maximum is applied last and so wins over a larger minimum; a value of 0 sets no limit.
    if (minW > 0)
        w = qMax(minW, w);
    if (maxW > 0)
        w = qMin(maxW, w);
    return QSize(w, contentsRect().height());
}

// Empty hooks for subclasses; insertTab calls this one once the list holds the new tab.
void CustomTabBar::tabInserted(int)
{}
void CustomTabBar::tabRemoved(int)
{}
void CustomTabBar::tabLayoutChange()
{}

QSize CustomTabBar::sizeHint() const
{
    int width = 0;
    for (int i = 0; i < tabs.size(); ++i)
        width += tabSizeHint(i).width();
    return QSize(width + tabInterval * tabs.size(), height());
}

QSize CustomTabBar::minimumSizeHint() const
{
    return sizeHint();
}

int CustomTabBar::ceilOrFloor(double value)
{
    // Rounds away from zero, so a non-zero distance gives a step of at least one pixel: 0.75
    // becomes 1 and -0.75 becomes -1. Truncating would give 0 and the animation would never
    // arrive.
    return value >= 0 ? int(std::ceil(value)) : int(std::floor(value));
}

void CustomTabBar::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != timerId) {
        QFrame::timerEvent(event);
        return;
    }
    timerActive = true;
    // A scroll step must still be laid out, even the one that settles it,
    // or the tabs would stop short of the target.
    const bool scrolled = scrollOffset != scrollTarget;
    // A quarter of the remaining way per tick: from 0 to -100 the offset goes to -25, then to -44.
    if (scrolled)
        scrollOffset += ceilOrFloor((scrollTarget - scrollOffset) * 0.25);
    bool settled = scrollOffset == scrollTarget;

    const QRect r = contentsRect();
    for (CustomTab *tab : std::as_const(tabs)) {
        // A tab being dragged must not be pulled back to its slot.
        if (tab->isDragging) {
            tab->checkMove();
            continue;
        }
        const QPoint pos = tab->pos();
        if (pos == tab->realPos)
            continue;
        if (!tab->canMoveAnimate) {
            tab->move(tab->realPos);
            if (tab->isVisible())
                tab->firstPlacement = false;
            continue;
        }
        if (tab->followView) {
            // Keep a tab that slides in within view.
            const int x0 = pos.x();
            const int w = tab->realWidth();
            int delta = 0;
            if (x0 < r.left())
                delta = r.left() - x0;
            else if (x0 + w > r.right())
                delta = r.width() - w - x0;
            if (delta != 0 && scrollable) {
                scrollBy(delta);
                update();
            }
        }
        // A fifth of the way per tick; the flags of the slide are cleared on arrival, and until
        // then the timer must keep running.
        const QPoint diff = tab->realPos - pos;
        tab->move(pos + QPoint(ceilOrFloor(diff.x() / 5.0), ceilOrFloor(diff.y() / 5.0)));
        if (tab->pos() == tab->realPos) {
            tab->canMoveAnimate = false;
            tab->followView = false;
            tab->isSwapping = false;
        } else {
            settled = false;
        }
    }

    // Clearing timerActive lets the next paint start a new timer; without the kill, the old one
    // would go on beside it.
    if (settled) {
        timerActive = false;
        killTimer(timerId);
        timerId = 0;
    }
    // The last scroll step needs one more paint to compute the slots with the final offset. That
    // paint starts the timer again, and a tick that finds nothing left to do ends the loop.
    if (!settled || scrolled)
        update();
}

void CustomTabBar::wheelEvent(QWheelEvent *event)
{
    doWheel(event->angleDelta().y());
}

void CustomTabBar::doWheel(int delta)
{
    if (!scrollable)
        return;
    // One notch of an ordinary wheel is 120 in Qt's units and so scrolls 120 pixels, up towards
    // the start of the row.
    scrollBy(delta);
    update();
}

void CustomTabBar::paintEvent(QPaintEvent *)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);

    baseLine->resize(width(), m_baseLineHeight);
    baseLine->move(0, height() - baseLine->height());

    // Place every tab at its slot; animated ones are moved by the timer.
    const QRect r = contentsRect();
    int x = r.left();
    for (int i = 0; i < tabs.size(); ++i) {
        CustomTab *tab = tabs[i];
        tab->resize(tabSizeHint(i));
        tab->realMove(QPoint(x + scrollOffset, r.top()), jumpToTarget);
        x += tab->realWidth() + tabInterval;
    }
    jumpToTarget = false;
    if (x > r.right()) {
        // The row overflows: with the right edge at 299 and x at 420 it can scroll by up to -121.
        minScroll = r.right() - x;
        scrollable = true;
    } else {
        scrollTarget = 0;
        scrollable = false;
    }
    // Removing or narrowing tabs can shorten the range, so an older target is brought back into
    // it.
    scrollTarget = qMin(qMax(scrollTarget, minScroll), 0);

    // One timer at a time: a second start would lose the id of the first.
    if (!timerActive) {
        timerId = startTimer(TIMER_ANIMATION_TIME, Qt::CoarseTimer);
        timerActive = true;
    }
}

void CustomTabBar::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    // The next layout hands this on to realMove and then clears it.
    jumpToTarget = true;
}
