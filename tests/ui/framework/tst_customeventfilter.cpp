/*
 * Checks the filter that gives frameless windows their resize borders and reports key presses. The
 * geometry and flag rules are static functions, tested with plain numbers from tables. The rest
 * needs shown windows: events are sent to a window or an edit, and a QSignalSpy on onKeyDown or
 * the window's geometry tells what the filter made of them. The last test watches several windows
 * at once to show that they share one application-wide filter without hearing each other.
 */
#include "tests/support/testworld.h"
#include "ui/framework/customeventfilter.h"

#include <QInputMethodEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>
#include <memory>
#include <vector>

using Hit = CustomEventFilter::HitCode;

class TestCustomEventFilter : public QObject
{
    Q_OBJECT
private slots:
    void borderHitTest_data();
    void borderHitTest();
    void resizedGeometry_data();
    void resizedGeometry();
    void framelessFlagsKeepCaptionButtons();
    void keyDownForPressesAndRepeats();
    void keyDownForInputMethodCommits();
    void resizeByHandWhenPlatformRefuses();
    void oneSharedApplicationFilter();
};

// Window rectangle (100, 50) 400 x 300: right edge 500 and bottom 350 are
// exclusive; border 8, corner 24.
void TestCustomEventFilter::borderHitTest_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<bool>("resizeH");
    QTest::addColumn<bool>("resizeV");
    QTest::addColumn<int>("expected");

    // The last column and row inside the window are 499 and 349, one less than the exclusive
    // edges.
    QTest::newRow("bottom-left corner") << 100 << 349 << true << true << int(Hit::HitBottomLeft);
    QTest::newRow("bottom-right corner") << 499 << 349 << true << true << int(Hit::HitBottomRight);
    // A corner zone reaches 24 px along both sides: this point lies 10 px in from the left and 10
    // px from the top.
    QTest::newRow("top-left corner") << 110 << 60 << true << true << int(Hit::HitTopLeft);
    QTest::newRow("top-right corner") << 480 << 51 << true << true << int(Hit::HitTopRight);
    // The left, right and bottom strips are as deep as a corner, not as the border: 123 is 23 px
    // in, 476 is 500 - 24 and 326 is 350 - 24.
    QTest::newRow("left strip") << 123 << 200 << true << true << int(Hit::HitLeft);
    QTest::newRow("right strip") << 476 << 200 << true << true << int(Hit::HitRight);
    QTest::newRow("bottom strip") << 300 << 326 << true << true << int(Hit::HitBottom);
    // The top strip uses the border of 8 instead: 57 is 7 px down and still hits, 58 is 8 px down
    // and does not.
    QTest::newRow("top strip is only border deep") << 300 << 57 << true << true << int(Hit::HitTop);
    QTest::newRow("below the top strip") << 300 << 58 << true << true << int(Hit::HitNone);
    QTest::newRow("inside") << 300 << 200 << true << true << int(Hit::HitNone);
    QTest::newRow("right edge is exclusive") << 500 << 200 << true << true << int(Hit::HitNone);
    QTest::newRow("bottom edge is exclusive") << 300 << 350 << true << true << int(Hit::HitNone);
    QTest::newRow("outside left") << 99 << 200 << true << true << int(Hit::HitNone);
    // The other corner rows hit, but the exact origin of the window does not; a change to the
    // comparisons at the top left shows up here.
    QTest::newRow("very top-left pixel is in no zone")
        << 100 << 50 << true << true << int(Hit::HitNone);
    // The first zone that holds the point decides, even when it refuses.
    QTest::newRow("fixed width: corner") << 499 << 349 << false << true << int(Hit::HitNone);
    QTest::newRow("fixed width: left strip") << 105 << 200 << false << true << int(Hit::HitNone);
    QTest::newRow("fixed width: bottom strip")
        << 300 << 340 << false << true << int(Hit::HitBottom);
    // The corner would need both directions. It is refused as a whole and does not fall back to
    // the left strip, although the width may change.
    QTest::newRow("fixed height: corner") << 100 << 349 << true << false << int(Hit::HitNone);
    QTest::newRow("fixed height: top strip") << 300 << 50 << true << false << int(Hit::HitNone);
    QTest::newRow("fixed height: right strip") << 490 << 200 << true << false << int(Hit::HitRight);
}

void TestCustomEventFilter::borderHitTest()
{
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(bool, resizeH);
    QFETCH(bool, resizeV);
    QFETCH(int, expected);
    QCOMPARE(
        CustomEventFilter::borderHitTest(QRect(100, 50, 400, 300), x, y, 8, 24, resizeH, resizeV),
        expected);
}

void TestCustomEventFilter::resizedGeometry_data()
{
    QTest::addColumn<int>("hit");
    QTest::addColumn<QPoint>("delta");
    QTest::addColumn<QRect>("expected");

    // Start (100, 100) 400 x 300, minimum 200 x 150, maximum 600 x 500.
    QTest::newRow("right grows") << int(Hit::HitRight) << QPoint(50, 9)
                                 << QRect(100, 100, 450, 300);
    // The edge opposite the dragged one must not move when a limit cuts the size: 400 + 500 is cut
    // to 600 and the left edge stays at 100.
    QTest::newRow("right beyond maximum keeps left")
        << int(Hit::HitRight) << QPoint(500, 0) << QRect(100, 100, 600, 300);
    // Dragging the left edge has to correct the position as well: the width is cut from 900 to
    // 600, and with the right edge fixed at 500 the left one lands on -100, not on -400.
    QTest::newRow("left beyond maximum keeps right")
        << int(Hit::HitLeft) << QPoint(-500, 0) << QRect(-100, 100, 600, 300);
    // Only 10 px would be left, so the width is raised to 200 and the left edge stops at 500 - 200
    // = 300.
    QTest::newRow("left below minimum keeps right")
        << int(Hit::HitLeft) << QPoint(390, 0) << QRect(300, 100, 200, 300);
    // A corner moves both of its edges, so position and size change together: 10 px more width and
    // 20 px more height.
    QTest::newRow("top-left") << int(Hit::HitTopLeft) << QPoint(-10, -20)
                              << QRect(90, 80, 410, 320);
    QTest::newRow("bottom below minimum")
        << int(Hit::HitBottom) << QPoint(0, -250) << QRect(100, 100, 400, 150);
    // The height is cut from 700 to 500; the bottom edge stays at 400, which puts the top at -100.
    QTest::newRow("top beyond maximum keeps bottom")
        << int(Hit::HitTop) << QPoint(0, -400) << QRect(100, -100, 400, 500);
    QTest::newRow("no zone, no change")
        << int(Hit::HitNone) << QPoint(30, 30) << QRect(100, 100, 400, 300);
}

void TestCustomEventFilter::resizedGeometry()
{
    QFETCH(int, hit);
    QFETCH(QPoint, delta);
    QFETCH(QRect, expected);
    QCOMPARE(CustomEventFilter::resizedGeometry(QRect(100, 100, 400, 300), hit, delta,
                                                QSize(200, 150), QSize(600, 500)),
             expected);
}

void TestCustomEventFilter::framelessFlagsKeepCaptionButtons()
{
    // A plain window keeps the buttons the system would have drawn.
    const Qt::WindowFlags window = CustomEventFilter::framelessFlags(Qt::Window);
    QVERIFY(window.testFlag(Qt::FramelessWindowHint));
    QVERIFY(window.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(window.testFlag(Qt::WindowMaximizeButtonHint));
    // With no button hint given, the window type decides: a dialog gets a close button but no
    // maximize button.
    const Qt::WindowFlags dialog = CustomEventFilter::framelessFlags(Qt::Dialog);
    QVERIFY(dialog.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!dialog.testFlag(Qt::WindowMaximizeButtonHint));
    // Chosen hints stay exactly as chosen.
    const Qt::WindowFlags chosen =
        CustomEventFilter::framelessFlags(Qt::Window | Qt::WindowCloseButtonHint);
    // One explicit button hint is enough to switch the defaults off, so minimize is not added.
    QVERIFY(chosen.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!chosen.testFlag(Qt::WindowMinimizeButtonHint));
}

void TestCustomEventFilter::keyDownForPressesAndRepeats()
{
    QWidget window;
    auto *edit = new QLineEdit(&window);
    (void)new QVBoxLayout(&window);
    window.layout()->addWidget(edit);
    // Declared after the window and therefore destroyed before it.
    CustomEventFilter filter;
    filter.watch(&window, false);
    window.show();
    // windowHandle() is null until the native window exists, so the keys below have to wait for
    // this.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    edit->setFocus();
    QSignalSpy spy(&filter, &CustomEventFilter::onKeyDown);

    // Through the window, as the platform delivers keys.
    QTest::keyClick(window.windowHandle(), Qt::Key_A);
    QTest::keyClick(window.windowHandle(), Qt::Key_B);
    // A key held down: the platform repeats the press with the repeat mark.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, QStringLiteral("b"), true);
    QCoreApplication::sendEvent(window.windowHandle(), &repeat);
    // Two clicks and one repeat make three signals; releases add none. The signal's argument
    // carries the repeat mark.
    QCOMPARE(spy.count(), 3);
    QCOMPARE(spy.at(0).at(0).toBool(), false);
    QCOMPARE(spy.at(1).at(0).toBool(), false);
    QCOMPARE(spy.at(2).at(0).toBool(), true);
    // Each press counts once although it travels on to the line edit.
    QCOMPARE(edit->text(), QStringLiteral("abb"));
}

void TestCustomEventFilter::keyDownForInputMethodCommits()
{
    QWidget window;
    auto *edit = new QLineEdit(&window);
    QWidget other;
    auto *otherEdit = new QLineEdit(&other);
    CustomEventFilter filter;
    filter.watch(&window, false);
    window.show();
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy spy(&filter, &CustomEventFilter::onKeyDown);

    // Text still being composed is no key press yet; only the commit counts, and once, however
    // many characters it brings.
    QInputMethodEvent preedit(QStringLiteral("zhong"), {});
    QCoreApplication::sendEvent(edit, &preedit);
    QCOMPARE(spy.count(), 0);
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("中"));
    QCoreApplication::sendEvent(edit, &commit);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toBool(), false);
    // Another window's typing is not this window's.
    QCoreApplication::sendEvent(otherEdit, &commit);
    QCOMPARE(spy.count(), 1);
}

void TestCustomEventFilter::resizeByHandWhenPlatformRefuses()
{
    QWidget window(nullptr, CustomEventFilter::framelessFlags(Qt::Window));
    CustomEventFilter filter;
    filter.watch(&window, false);
    window.setMinimumSize(200, 150);
    window.setGeometry(100, 100, 400, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Read back after showing, as the platform may place the window elsewhere than asked.
    const QRect start = window.geometry();
    QWindow *handle = window.windowHandle();

    // The offscreen platform has no system resize: the filter follows the
    // mouse itself. Press on the right strip, drag 40 px right, release.
    const QPoint onRight(window.width() - 2, window.height() / 2);
    // 2 px from the right edge at half the height: well inside the right strip and far from both
    // corners.
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, onRight);
    // Built by hand to look like a drag: no button caused the event, but the left one is held. The
    // global position is worked out before the window changes.
    QMouseEvent move(QEvent::MouseMove, QPointF(onRight + QPoint(40, 0)),
                     QPointF(window.mapToGlobal(onRight + QPoint(40, 0))), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(handle, &move);
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, onRight + QPoint(40, 0));
    // Only the right edge followed the mouse: 40 px wider, with the same top left corner and
    // height.
    QCOMPARE(window.geometry(), QRect(start.topLeft(), start.size() + QSize(40, 0)));

    // A press inside the window is not a resize.
    QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, QPoint(200, 150));
    QCOMPARE(window.geometry().size(), start.size() + QSize(40, 0));
}

void TestCustomEventFilter::oneSharedApplicationFilter()
{
    // Every window watched, yet one application-wide filter: an event passes
    // it once and reaches only the filter of its own window.
    auto hubs = [] {
        // The shared filter is recognised as a direct child of the application object that bears
        // this name.
        return qApp->findChildren<QObject *>(QLatin1String(CustomEventFilter::HubObjectName),
                                             Qt::FindDirectChildrenOnly);
    };
    // Earlier tests in this process may have left the shared object in place, so 0 and 1 are both
    // fine here; after the loop it must be exactly 1.
    const int filtersBefore = hubs().size();
    QVERIFY(filtersBefore <= 1);
    std::vector<std::unique_ptr<QWidget>> windows;
    // Destroyed in reverse order of declaration: the spies first, then the filters, then the
    // windows.
    std::vector<std::unique_ptr<CustomEventFilter>> filters;
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (int i = 0; i < 4; ++i) {
        windows.push_back(std::make_unique<QWidget>());
        filters.push_back(std::make_unique<CustomEventFilter>());
        filters.back()->watch(windows.back().get(), false);
        filters.back()->watch(windows.back().get(), false); // watching twice changes nothing
        windows.back()->show();
        QVERIFY(QTest::qWaitForWindowExposed(windows.back().get()));
        spies.push_back(
            std::make_unique<QSignalSpy>(filters.back().get(), &CustomEventFilter::onKeyDown));
    }
    QCOMPARE(hubs().size(), 1);

    QTest::keyClick(windows[2]->windowHandle(), Qt::Key_A);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(spies[i]->count(), i == 2 ? 1 : 0);

    // A window that goes before its filter, and a filter that goes before its
    // window, leave nothing behind that later events could reach.
    windows[1].reset();
    // reset() leaves an empty slot, so the other indexes still match. Window 3 now has no filter
    // and window 1 no longer exists.
    filters[3].reset();
    QTest::keyClick(windows[3]->windowHandle(), Qt::Key_B);
    QTest::keyClick(windows[0]->windowHandle(), Qt::Key_C);
    // The key for window 0 reached its own spy once, and spy 2 still holds just its earlier one:
    // neither removal disturbed the filters that remain.
    QCOMPARE(spies[0]->count(), 1);
    QCOMPARE(spies[2]->count(), 1);
    QCOMPARE(hubs().size(), 1);
}

PN_TEST_MAIN(TestCustomEventFilter)
#include "tst_customeventfilter.moc"
