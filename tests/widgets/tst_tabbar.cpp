/*
 * Drives a tab bar through a small in-memory model and checks both directions between them. Rows
 * inserted or removed in the model must show up as tabs, with the current index following by fixed
 * rules; closing, dragging or setting a property on a tab must in turn end up in the model. The
 * rest covers width sharing, wheel scrolling, mouse buttons and the slide-in of new tabs. Tests
 * fill the model before attaching it, then compare tab positions, signal counts and model texts.
 * Positions that are animated are waited for, since they settle over several event loop turns.
 */
#include "tests/support/testworld.h"
#include "widgets/abstracttabbarmodel.h"
#include "widgets/closebutton.h"
#include "widgets/customtab.h"
#include "widgets/customtabbar.h"

#include <QApplication>
#include <QtTest>

namespace {

struct Row
{
    QString text;
    int maxWidth = 0;
    bool movable = true;
    bool closeable = false;
    QColor selectColor;
};

// A list-backed model. Writing to rows directly tells no view about it, so once a bar is attached
// changes must go through insert(), removeRows() or moveItem(), which send the begin and end
// signals.
class TabModel : public AbstractTabBarModel
{
public:
    QList<Row> rows;

    int rowCount(const QModelIndex & = QModelIndex()) const override { return rows.size(); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (index.row() < 0 || index.row() >= rows.size())
            return QVariant();
        const Row &r = rows.at(index.row());
        switch (role) {
        case TabRole::Text:
            return r.text;
        case TabRole::MaxWidth:
            return r.maxWidth;
        case TabRole::Movable:
            return r.movable;
        case TabRole::Closeable:
            return r.closeable;
        case TabRole::SelectColor:
            return r.selectColor;
        default:
            return QVariant();
        }
    }
    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        if (role != TabRole::SelectColor || index.row() < 0 || index.row() >= rows.size())
            return false;
        rows[index.row()].selectColor = value.value<QColor>();
        return true;
    }
    bool moveItem(int from, int to) override
    {
        if (from == to || from < 0 || to < 0 || from >= rows.size() || to >= rows.size())
            return false;
        // Qt counts the destination before the row is taken out and names the row it goes in front
        // of, while QList::move() takes the final position. Moving 0 to 1 therefore announces
        // destination 2. Moving a row onto itself is refused above, as beginMoveRows() allows no
        // such move.
        beginMoveRows(QModelIndex(), from, from, QModelIndex(), to > from ? to + 1 : to);
        rows.move(from, to);
        endMoveRows();
        return true;
    }
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override
    {
        if (row < 0 || count < 1 || row + count > rows.size())
            return false;
        beginRemoveRows(parent, row, row + count - 1);
        rows.remove(row, count);
        endRemoveRows();
        return true;
    }
    // This method checks no range: row must lie between 0 and the row count, and the count itself
    // appends.
    void insert(int row, const Row &r)
    {
        beginInsertRows(QModelIndex(), row, row);
        rows.insert(row, r);
        endInsertRows();
    }
    QStringList texts() const
    {
        QStringList out;
        for (const Row &r : rows)
            out << r.text;
        return out;
    }
};

// Appends n rows titled 第0章, 第1章 and so on, so a title tells where its row started out. No signals
// are sent, so call it before setModel().
void fill(TabModel &model, int n, int maxWidth = 0)
{
    for (int i = 0; i < n; ++i)
        model.rows.append({QStringLiteral("第%1章").arg(i), maxWidth, true, false, QColor()});
}

// Delivers one mouse event straight to w and returns after it has been handled. The global
// position is worked out from where w is at that moment. For a move, pass Qt::NoButton as button
// and the buttons held down as buttons.
void sendMouse(QWidget *w, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons,
               QPoint local)
{
    QMouseEvent event(type, local, w->mapToGlobal(local), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// A bar with no margins so widths are easy to predict.
void prepare(CustomTabBar &bar, int width)
{
    bar.setContentsMargins(0, 0, 0, 0);
    bar.resize(width, 30);
}

} // namespace

// In each test the model is declared before the bar, so the bar is destroyed first and never
// outlives its model.
class TestTabBar : public QObject
{
    Q_OBJECT
private slots:
    // The expected widths work out from 360 px, the 410 px bar less five intervals of 10. Without
    // limits that is 90 each. A tab limited to 60 leaves 300 for three, so 100 each; one limited
    // to 30 is counted as 50, leaving 310, so 103 each after rounding down, yet it is itself 30
    // wide.
    void widths_data()
    {
        QTest::addColumn<QList<int>>("maxWidths");
        QTest::addColumn<bool>("expanding");
        QTest::addColumn<QList<int>>("widths");
        QTest::newRow("narrow tab leaves its share to the others")
            << QList<int>{60, 200, 200, 200} << true << QList<int>{60, 100, 100, 100};
        QTest::newRow("no limits: even share")
            << QList<int>{0, 0, 0, 0} << true << QList<int>{90, 90, 90, 90};
        QTest::newRow("a limit under 50 counts as 50 but is kept")
            << QList<int>{30, 200, 200, 200} << true << QList<int>{30, 103, 103, 103};
        QTest::newRow("not expanding: the limit is the width")
            << QList<int>{60, 200, 120, 80} << false << QList<int>{60, 200, 120, 80};
    }
    void widths()
    {
        QFETCH(QList<int>, maxWidths);
        QFETCH(bool, expanding);
        QFETCH(QList<int>, widths);
        TabModel model;
        for (int w : maxWidths)
            model.rows.append({QStringLiteral("标签"), w, true, false, QColor()});
        CustomTabBar bar;
        prepare(bar, 410);
        bar.setTabInterval(10);
        bar.setExpanding(expanding);
        bar.setModel(&model);
        bar.grab();
        QList<int> got;
        for (CustomTab *t : bar.getTabs())
            got << t->width();
        QCOMPARE(got, widths);
    }

    // Before a model is set there is no current tab and the index is -1. Positions outside the bar
    // give an empty text or a null tab.
    void modelCreatesTabsAndSelectsFirst()
    {
        TabModel model;
        fill(model, 3);
        CustomTabBar bar;
        QCOMPARE(bar.currentIndex(), -1);
        QVERIFY(!bar.currentTab());
        bar.setModel(&model);
        QCOMPARE(bar.count(), 3);
        QCOMPARE(bar.currentIndex(), 0);
        QCOMPARE(bar.tabText(2), QStringLiteral("第2章"));
        QCOMPARE(bar.tabText(3), QString());
        QVERIFY(!bar.tabAt(-1));
        QCOMPARE(bar.tabIndex(bar.tabAt(1)), 1);
    }

    void replacingModelKeepsOthersConnections()
    {
        TabModel first, second;
        fill(first, 2);
        fill(second, 1);
        CustomTabBar bar;
        bar.setModel(&first);
        QSignalSpy othersSpy(&first, &QAbstractItemModel::rowsInserted);
        int heard = 0;
        QObject listener;
        connect(&first, &QAbstractItemModel::rowsInserted, &listener, [&] { ++heard; });

        CustomTabBar other;
        other.setModel(&second);
        // Replacing the other bar's model must not cut this bar's wires.
        other.setModel(&first);
        other.setModel(&second);
        // Both listeners outside the bar must hear this insertion once, and bar must follow it
        // from 2 tabs to 3, although other attached to the same model and left again.
        first.insert(0, {QStringLiteral("新"), 0, true, false, QColor()});
        QCOMPARE(heard, 1);
        QCOMPARE(othersSpy.count(), 1);
        QCOMPARE(bar.count(), 3);
        QCOMPARE(other.count(), 2); // its own first model's tabs stay; no new one
    }

    // Indices refer to five tabs, 0 to 4. Removing tab 2 while it is current leaves the index at 2
    // and sends nothing, though another tab is now current. Removing tab 1 while 3 is current
    // keeps the current tab but announces its new index 2.
    void removal_data()
    {
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("removed");
        QTest::addColumn<int>("expectedCurrent");
        QTest::addColumn<QList<int>>("signalled");
        QTest::newRow("current in the middle: next takes its place silently")
            << 2 << 2 << 2 << QList<int>{};
        QTest::newRow("current last: new last, announced") << 4 << 4 << 3 << QList<int>{3};
        QTest::newRow("before current: moves up, announced") << 3 << 1 << 2 << QList<int>{2};
        QTest::newRow("after current: unchanged") << 1 << 3 << 1 << QList<int>{};
    }
    void removal()
    {
        QFETCH(int, current);
        QFETCH(int, removed);
        QFETCH(int, expectedCurrent);
        QFETCH(QList<int>, signalled);
        TabModel model;
        fill(model, 5);
        CustomTabBar bar;
        bar.setModel(&model);
        bar.setCurrentIndex(current);
        // After the removal gone serves as a mere address to look up, while the guarded watch
        // turns null when the tab is deleted. That may happen later in the event loop, hence the
        // waiting check at the end.
        CustomTab *gone = bar.tabAt(removed);
        QPointer<CustomTab> watch(gone);
        QSignalSpy spy(&bar, &CustomTabBar::currentChanged);
        model.removeRows(removed, 1);
        QCOMPARE(bar.count(), 4);
        QCOMPARE(bar.currentIndex(), expectedCurrent);
        QList<int> got;
        for (const auto &args : spy)
            got << args.at(0).toInt();
        QCOMPARE(got, signalled);
        QVERIFY(!bar.getTabs().contains(gone));
        QTRY_VERIFY(watch.isNull());
    }

    // Emptying the bar leaves the index at 0 with no tab behind it, unlike the -1 before a model
    // is set. The next tab inserted becomes current and is announced once, although the index
    // stays 0.
    void removingTheOnlyTabThenInserting()
    {
        TabModel model;
        fill(model, 1);
        CustomTabBar bar;
        bar.setModel(&model);
        model.removeRows(0, 1);
        QCOMPARE(bar.currentIndex(), 0);
        QVERIFY(!bar.currentTab());
        QSignalSpy spy(&bar, &CustomTabBar::currentChanged);
        model.insert(0, {QStringLiteral("新"), 0, true, false, QColor()});
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), 0);
        QCOMPARE(bar.currentTab(), bar.tabAt(0));
    }

    // The current tab moves from 1 to 2 and no signal is sent, whereas a removal in front of the
    // current tab does announce the new index.
    void insertingBeforeCurrentShiftsItSilently()
    {
        TabModel model;
        fill(model, 3);
        CustomTabBar bar;
        bar.setModel(&model);
        bar.setCurrentIndex(1);
        CustomTab *selected = bar.currentTab();
        QSignalSpy spy(&bar, &CustomTabBar::currentChanged);
        model.insert(1, {QStringLiteral("插"), 0, true, false, QColor()});
        QCOMPARE(bar.currentIndex(), 2);
        QCOMPARE(bar.currentTab(), selected);
        QCOMPARE(spy.count(), 0);
        QCOMPARE(bar.tabText(1), QStringLiteral("插"));
    }

    // setModel() has already selected 0, so choosing it again is silent unless the second argument
    // forces the signal. With three tabs, 3 and -1 are ignored. The property write is the second
    // signal counted.
    void setCurrentIndexRules()
    {
        TabModel model;
        fill(model, 3);
        CustomTabBar bar;
        bar.setModel(&model);
        QSignalSpy spy(&bar, &CustomTabBar::currentChanged);
        bar.setCurrentIndex(0);
        QCOMPARE(spy.count(), 0);
        bar.setCurrentIndex(0, true);
        QCOMPARE(spy.count(), 1);
        bar.setCurrentIndex(3);
        bar.setCurrentIndex(-1);
        QCOMPARE(bar.currentIndex(), 0);
        bar.setProperty("currentIndex", 2);
        QCOMPARE(bar.currentIndex(), 2);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.last().at(0).toInt(), 2);
    }

    void closeRequest_data()
    {
        QTest::addColumn<int>("answer"); // -1: nobody listens
        QTest::addColumn<int>("rowsLeft");
        QTest::newRow("nobody answers") << -1 << 3;
        QTest::newRow("refused") << 0 << 3;
        QTest::newRow("allowed") << 1 << 2;
    }
    // The bar acts on the value the connected lambda returns: the row goes after true and stays
    // after false or when nothing is connected. The test itself never removes a row.
    void closeRequest()
    {
        QFETCH(int, answer);
        QFETCH(int, rowsLeft);
        TabModel model;
        fill(model, 3);
        for (Row &r : model.rows)
            r.closeable = true;
        CustomTabBar bar;
        prepare(bar, 400);
        bar.setModel(&model);
        int asked = -2;
        if (answer >= 0)
            connect(&bar, &CustomTabBar::tabCloseRequested, &bar, [&](int index) {
                asked = index;
                return answer == 1;
            });
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        bar.setCurrentIndex(1);
        bar.repaint();
        // The selected closeable tab shows its close button.
        auto *close = bar.tabAt(1)->findChild<CloseButton *>();
        QVERIFY(close);
        QTRY_VERIFY(close->isVisible());
        QCOMPARE(close->toolTip(), QStringLiteral("关闭标签"));
        QVERIFY(!bar.tabAt(2)->findChild<CloseButton *>()->isVisible());
        QTest::mouseClick(close, Qt::LeftButton);
        QCOMPARE(model.rowCount(), rowsLeft);
        QCOMPARE(bar.count(), rowsLeft);
        if (answer >= 0)
            QCOMPARE(asked, 1);
    }

    // Tab 0 is grabbed at x 50. Moving 70 px takes the pointer to 120, inside the neighbour that
    // spans 110 to 210; moving 20 px ends at 70, still over tab 0 itself.
    void drag_data()
    {
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<int>("distance");
        QTest::addColumn<bool>("neighbourMovable");
        QTest::addColumn<bool>("moves");
        QTest::newRow("left drag onto neighbour") << Qt::LeftButton << 70 << true << true;
        QTest::newRow("20 px is not a drag") << Qt::LeftButton << 20 << true << false;
        QTest::newRow("right button never moves") << Qt::RightButton << 70 << true << false;
        QTest::newRow("fixed neighbour") << Qt::LeftButton << 70 << false << false;
    }
    void drag()
    {
        QFETCH(Qt::MouseButton, button);
        QFETCH(int, distance);
        QFETCH(bool, neighbourMovable);
        QFETCH(bool, moves);
        TabModel model;
        fill(model, 3, 100);
        model.rows[1].movable = neighbourMovable;
        CustomTabBar bar;
        prepare(bar, 400);
        bar.setTabInterval(10);
        bar.setModel(&model);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        bar.grab();
        CustomTab *tab = bar.tabAt(0);
        QCOMPARE(tab->pos(), QPoint(0, 0));
        QCOMPARE(bar.tabAt(1)->pos(), QPoint(110, 0));
        QSignalSpy moved(&bar, &CustomTabBar::tabMoved);

        sendMouse(tab, QEvent::MouseButtonPress, button, button, QPoint(50, 10));
        sendMouse(tab, QEvent::MouseMove, Qt::NoButton, button, QPoint(50 + distance, 10));
        const QStringList expected =
            moves ? QStringList{QStringLiteral("第1章"), QStringLiteral("第0章"),
                                QStringLiteral("第2章")}
                  : QStringList{QStringLiteral("第0章"), QStringLiteral("第1章"),
                                QStringLiteral("第2章")};
        // The order must change during the move already, before the button is released. The
        // dragged tab stays current, so its index goes from 0 to 1.
        QCOMPARE(model.texts(), expected);
        QCOMPARE(moved.count(), moves ? 1 : 0);
        QCOMPARE(bar.currentTab(), tab);
        QCOMPARE(bar.currentIndex(), moves ? 1 : 0);
        sendMouse(tab, QEvent::MouseButtonRelease, button, Qt::NoButton, QPoint(50 + distance, 10));
        // Released, the tab glides into its (new) slot.
        QTRY_COMPARE(tab->pos(), QPoint(moves ? 110 : 0, 0));
        QCOMPARE(bar.tabText(bar.currentIndex()), QStringLiteral("第0章"));
    }

    // A notch of -120 scrolls by 120 px. Ten tabs of 100 px overflow a 300 px bar by 700 px, and
    // the first tab stops at -701, one px further; two tabs take 200 px and stay put.
    void wheelScrollsOnlyOverflowingTabs_data()
    {
        QTest::addColumn<int>("tabs");
        QTest::addColumn<QList<int>>("notches");
        QTest::addColumn<int>("firstX");
        QTest::newRow("fitting tabs ignore the wheel") << 2 << QList<int>{-120} << 0;
        QTest::newRow("scroll left") << 10 << QList<int>{-120, -120} << -240;
        QTest::newRow("never past the last tab") << 10 << QList<int>{-1200} << -701;
        QTest::newRow("never past the first tab") << 10 << QList<int>{-120, 600} << 0;
    }
    void wheelScrollsOnlyOverflowingTabs()
    {
        QFETCH(int, tabs);
        QFETCH(QList<int>, notches);
        QFETCH(int, firstX);
        TabModel model;
        fill(model, tabs, 100);
        CustomTabBar bar;
        prepare(bar, 300);
        bar.setExpanding(false);
        bar.setModel(&model);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        bar.grab();
        for (int delta : notches) {
            QWheelEvent wheel(QPointF(10, 10), bar.mapToGlobal(QPointF(10, 10)), QPoint(),
                              QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                              false);
            QApplication::sendEvent(&bar, &wheel);
            bar.grab();
        }
        QTRY_COMPARE(bar.tabAt(0)->x(), firstX);
    }

    void mouseButtonsReachTheBar()
    {
        TabModel model;
        fill(model, 3);
        CustomTabBar bar;
        prepare(bar, 300);
        bar.setModel(&model);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        bar.grab();
        int rightIndex = -1, middleIndex = -1;
        Qt::MouseButton seen = Qt::NoButton;
        QPoint seenAt;
        // The event need not live longer than the signal, so its button and position are copied
        // here.
        connect(&bar, &CustomTabBar::tabRightClicked, &bar, [&](int i, QMouseEvent *e) {
            rightIndex = i;
            seen = e->button();
            seenAt = e->position().toPoint();
        });
        connect(&bar, &CustomTabBar::tabMiddleClicked, &bar,
                [&](int i, QMouseEvent *) { middleIndex = i; });
        QSignalSpy changed(&bar, &CustomTabBar::currentChanged);

        // A right or middle click also selects the tab. The position reported is local to the tab,
        // here 5, 6.
        QTest::mouseClick(bar.tabAt(2), Qt::RightButton, {}, QPoint(5, 6));
        QCOMPARE(bar.currentIndex(), 2);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(rightIndex, 2);
        QCOMPARE(seen, Qt::RightButton);
        QCOMPARE(seenAt, QPoint(5, 6));

        QTest::mouseClick(bar.tabAt(1), Qt::MiddleButton);
        QCOMPARE(middleIndex, 1);
        QCOMPARE(bar.currentIndex(), 1);

        // A release outside the tab is no click.
        rightIndex = -1;
        QTest::mousePress(bar.tabAt(0), Qt::RightButton, {}, QPoint(5, 5));
        QTest::mouseRelease(bar.tabAt(0), Qt::RightButton, {}, QPoint(-50, 5));
        QCOMPARE(rightIndex, -1);
    }

    // The slot of the third tab starts at 200, after two tabs of 100 px. The new tab first appears
    // 50 px further left, at 150, and slides from there.
    void insertedTabSlidesIn()
    {
        TabModel model;
        fill(model, 2, 100);
        CustomTabBar bar;
        prepare(bar, 400);
        bar.setExpanding(false);
        bar.setModel(&model);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        bar.grab();
        model.insert(2, {QStringLiteral("新"), 100, true, false, QColor()});
        CustomTab *fresh = bar.tabAt(2);
        bar.grab();
        QCOMPARE(fresh->pos(), QPoint(150, 0));
        QTRY_COMPARE(fresh->pos(), QPoint(200, 0));
    }

    // The property write goes through the tab to the model, and the tab's getter gives the same
    // colour back. The row's maxWidth of 0 is reported by the tab as 50.
    void tabPropertiesWriteTheModel()
    {
        TabModel model;
        fill(model, 1);
        CustomTabBar bar;
        bar.setModel(&model);
        CustomTab *tab = bar.tabAt(0);
        tab->setProperty("selectColor", QColor(Qt::red));
        QCOMPARE(model.rows[0].selectColor, QColor(Qt::red));
        QCOMPARE(tab->selectColor(), QColor(Qt::red));
        QCOMPARE(tab->maxWidth(), 50);
        QCOMPARE(tab->textAlignment(), Qt::AlignLeft | Qt::AlignVCenter);
        QVERIFY(tab->isSelected());
    }
};

PN_TEST_MAIN(TestTabBar)
#include "tst_tabbar.moc"
