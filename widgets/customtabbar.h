/*
 * Declares the tab bar with the state that its painting, animation and model handling share. The
 * model's signals feed the private onRows handlers, which carry row changes over to the tab list;
 * the scroll and timer fields carry the work between paintEvent and timerEvent. Subclasses may
 * override the hooks, the size hint of a tab and createTab. The bar does not own its model.
 */
#pragma once

#include "widgets/pnwidgets_global.h"

#include <QFrame>
#include <QList>
#include <QPointer>

class AbstractTabBarModel;
class BaseLine;
class CustomTab;
class QMouseEvent;

// A tab strip driven by an AbstractTabBarModel: one CustomTab per row. Tabs
// slide into place, can be dragged to reorder them (through the model) and
// scroll with the wheel when they do not fit.
class PNWIDGETS_EXPORT CustomTabBar : public QFrame
{
    Q_OBJECT
    Q_PROPERTY(int currentIndex READ currentIndex WRITE setCurrentIndex)
    Q_PROPERTY(int count READ count)
    Q_PROPERTY(QSize iconSize READ iconSize WRITE setIconSize)
    Q_PROPERTY(Qt::TextElideMode elideMode READ elideMode WRITE setElideMode)
    Q_PROPERTY(bool expanding READ expanding WRITE setExpanding)
    Q_PROPERTY(bool showBaseLine READ showBaseLine WRITE setShowBaseLine)
    Q_PROPERTY(int baseLineHeight READ baseLineHeight WRITE setBaseLineHeight)
public:
    // Milliseconds between two animation steps.
    static constexpr int TIMER_ANIMATION_TIME = 10;

    explicit CustomTabBar(QWidget *parent = nullptr);
    ~CustomTabBar() override;

    void setModel(AbstractTabBarModel *model);
    AbstractTabBarModel *model() const;

    int addTab();
    // Returns the position used, which is index clamped to the present tabs.
    int insertTab(int index);
    void removeTab(int index);
    void moveTab(int from, int to);

    int count() const;
    int currentIndex() const;
    CustomTab *currentTab() const;
    CustomTab *tabAt(int index) const;
    QList<CustomTab *> getTabs() const;
    int tabIndex(const CustomTab *tab) const;
    int pointTabIndex(const QPoint &point) const;
    bool checkTabIndex(int index) const;
    bool isMovable(int index) const;
    QString tabText(int index) const;
    QIcon tabIcon(int index) const;
    QColor tabTextColor(int index) const;
    QString tabToolTip(int index) const;
    int tabTabMinWidth(int index) const;

    QSize iconSize() const;
    void setIconSize(const QSize &size);
    Qt::TextElideMode elideMode() const;
    void setElideMode(Qt::TextElideMode mode);
    bool expanding() const;
    void setExpanding(bool expanding);
    bool showBaseLine() const;
    void setShowBaseLine(bool show);
    int baseLineHeight() const;
    void setBaseLineHeight(int height);
    int getTabInterval() const;
    void setTabInterval(int interval);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // Every change of the current tab, the program's and the author's.
    void currentChanged(int index);
    // Answered by the receiver: true lets the close go ahead.
    bool tabCloseRequested(int index);
    // Sent after the tab list has its new order.
    void tabMoved(int from, int to);
    // The author clicked the tab with the left button (after its press made it current).
    void tabClicked(int index);
    void tabDoubleClicked(int index);
    // The event is valid only while the signal is delivered.
    void tabRightClicked(int index, QMouseEvent *event);
    void tabMiddleClicked(int index, QMouseEvent *event);

public slots:
    // Asks through tabCloseRequested first and needs a model to remove the row from; it does not
    // touch the tab list itself.
    void requestCloseTab(CustomTab *tab);
    // An index out of range is ignored; force sends currentChanged even if the index stays the
    // same.
    void setCurrentIndex(int index, bool force = false);
    void setCurrentTab(CustomTab *tab);

protected:
    virtual QSize tabSizeHint(int index) const;
    virtual void tabInserted(int index);
    virtual void tabRemoved(int index);
    virtual void tabLayoutChange();
    // Overrides must connect the tab's signals as well, since this is where the bar does it.
    virtual CustomTab *createTab();

    void timerEvent(QTimerEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class CustomTab;

    void onDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight);
    void onRowsInserted(const QModelIndex &parent, int first, int last);
    void onRowsRemoved(const QModelIndex &parent, int first, int last);
    void onRowsMoved(const QModelIndex &parent, int start, int end, const QModelIndex &destination,
                     int row);
    void scrollBy(int delta);
    void doWheel(int delta);
    static int ceilOrFloor(double value);

    QList<CustomTab *> tabs;
    // -1 until there is a first tab.
    int m_currentIndex = -1;
    QSize m_iconSize{16, 16};
    Qt::TextElideMode m_elideMode = Qt::ElideRight;
    bool m_expanding = true;
    bool m_showBaseLine = true;
    int m_baseLineHeight = 1;
    BaseLine *baseLine;
    bool timerActive = false;
    // 0 while no timer runs.
    int timerId = 0;
    // Where the scroll is heading, between minScroll and 0; scrollOffset follows it a step per
    // tick.
    int scrollTarget = 0;
    int scrollOffset = 0;
    // Set by scrolling and resizing, used up by the next paint.
    bool jumpToTarget = false;
    // Both this and minScroll are worked out by paintEvent; until the first paint minScroll is 0,
    // so a wheel turn moves nothing.
    bool scrollable = true;
    int minScroll = 0;
    int tabInterval = 0;
    // Becomes null by itself when the model is destroyed.
    QPointer<AbstractTabBarModel> m_model;
    QList<QMetaObject::Connection> modelConnections;
};
