/*
 * Exercises the Utils helpers for windows: position clamping, a sleep that keeps events flowing,
 * saving and restoring window state, forced activation and the round of close requests. Each test
 * builds its own widgets on the stack, calls Utils directly and then looks at geometry, focus,
 * stored settings or call counters. Two pieces of state outlive a test: the exiting flag, which
 * cleanup() resets, and the settings, which are grouped by widget class name. The focus tests need
 * a window system that really activates windows.
 */
#include "core/settingutil.h"
#include "core/utils.h"
#include "lock/lockbackgroundwidget.h"

#include "tests/support/testworld.h"
#include "widgets/initwidget.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QScreen>
#include <QThread>
#include <QToolBar>
#include <QtTest>

// The writing lock's screen cover, here able to take the focus as a window
// manager may give it one; it is still recognised by its class name.
class FocusableCover : public LockBackgroundWidget
{
public:
    // The base constructor has already run, so these calls override what it set up. The class has
    // no Q_OBJECT and therefore inherits its meta-object, so className() never reads
    // FocusableCover; adding the macro would change that.
    FocusableCover()
    {
        setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
        setAttribute(Qt::WA_ShowWithoutActivating, false);
        setAttribute(Qt::WA_X11DoNotAcceptFocus, false);
        setClosable(true);
    }
};

// A missing entry comes back as an empty array, so isEmpty() in the tests means that nothing was
// stored.
static QByteArray stored(const char *group, const char *key)
{
    return SettingUtil::value(QLatin1String(group), QLatin1String(key)).toByteArray();
}

// A window that may or may not be closed, as a window with unsaved work answers.
class AskedWindow : public InitWidget
{
    Q_OBJECT
public:
    explicit AskedWindow(bool agrees, QWidget *parent = nullptr)
        : InitWidget(parent)
        , agrees(agrees)
    {}
    bool requireClose() override
    {
        // Counting before answering lets a test tell a window that agreed from one that was never
        // asked.
        ++asked;
        return agrees;
    }
    bool agrees;
    int asked = 0;
};

class TestUtilsWindow : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void clampInParent_data();
    void clampInParent();
    void clampOnScreen_data();
    void clampOnScreen();
    void sleepKeepsEventsFlowing();
    void sleepOnWorkerThread();
    void sleepReturnsAtOnceWhileExiting();
    void windowStateRoundTrip();
    void windowStateOfPlainWidget();
    void activationLeavesOwnFocusAlone();
    void requireCloseAll();
    void activationReplacesLockCover();
};

void TestUtilsWindow::cleanup()
{
    // Runs after each test, even one that a failed QVERIFY left early. An exiting flag left set
    // would cut short the sleeps of later tests.
    Utils::resetExiting();
}

void TestUtilsWindow::clampInParent_data()
{
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("expected");
    const QSize box(100, 100);
    // The parent is 400 x 300, so a 100 px box may start at x 0 to 300 and y 0 to 200; (-5, 250)
    // becomes (0, 200).
    QTest::newRow("left and below") << QPoint(-5, 250) << box << QPoint(0, 200);
    QTest::newRow("right and above") << QPoint(350, -1) << box << QPoint(300, 0);
    QTest::newRow("inside") << QPoint(10, 20) << box << QPoint(10, 20);
    QTest::newRow("on the far edges") << QPoint(300, 200) << box << QPoint(300, 200);
    // A box of exactly the parent's height still fits, and y = 0 is the one place left for it.
    QTest::newRow("just as high as the parent") << QPoint(5, 10) << QSize(100, 300) << QPoint(5, 0);
    // A box too large in one direction is left alone in both: y stays 250 although 250 + 100
    // exceeds 300.
    QTest::newRow("wider than the parent") << QPoint(-5, 250) << QSize(500, 100) << QPoint(-5, 250);
    QTest::newRow("higher than the parent")
        << QPoint(-5, 250) << QSize(100, 301) << QPoint(-5, 250);
}

void TestUtilsWindow::clampInParent()
{
    QFETCH(QPoint, pos);
    QFETCH(QSize, size);
    QFETCH(QPoint, expected);
    QWidget parent;
    parent.resize(400, 300);
    QCOMPARE(Utils::clampPosition(pos, size, &parent), expected);
}

void TestUtilsWindow::clampOnScreen_data()
{
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<QPoint>("expected");
    // QRect::right() is left + width - 1, so a box of width w is flush with the edge at right - w
    // + 1. That position is accepted unchanged.
    const QRect a = QGuiApplication::screens().first()->availableGeometry();
    const int w = 100;
    const int h = 80;
    QTest::newRow("inside") << QPoint(a.left() + 10, a.top() + 10)
                            << QPoint(a.left() + 10, a.top() + 10);
    QTest::newRow("filling the corner") << QPoint(a.right() - w + 1, a.bottom() - h + 1)
                                        << QPoint(a.right() - w + 1, a.bottom() - h + 1);
    // The last column ends one left of the area's last column.
    QTest::newRow("50 px off the right")
        << QPoint(a.right() - w + 51, a.top() + 10) << QPoint(a.right() - w, a.top() + 10);
    QTest::newRow("off the bottom")
        << QPoint(a.left() + 10, a.bottom() - 10) << QPoint(a.left() + 10, a.bottom() - h);
    QTest::newRow("above and left") << QPoint(-30, -40) << QPoint(0, 0);
    // A position far outside is still pulled back to the first screen, not returned as it came.
    QTest::newRow("on no screen at all")
        << QPoint(a.right() + 5000, a.top() + 10) << QPoint(a.right() - w, a.top() + 10);
}

void TestUtilsWindow::clampOnScreen()
{
    QFETCH(QPoint, pos);
    QFETCH(QPoint, expected);
    QCOMPARE(Utils::clampPosition(pos, QSize(100, 80), nullptr), expected);
}

void TestUtilsWindow::sleepKeepsEventsFlowing()
{
    bool fired = false;
    // The timer needs this thread's event loop, so it can fire during the sleep only if
    // Utils::sleep() processes events.
    QTimer::singleShot(10, this, [&] { fired = true; });
    QElapsedTimer clock;
    clock.start();
    Utils::sleep(100);
    // The 5 ms of slack allows for timers that fire slightly early.
    QVERIFY(clock.elapsed() >= 95);
    QVERIFY(fired);
}

void TestUtilsWindow::sleepOnWorkerThread()
{
    // Stays -1 if the lambda never gets as far as writing it. Reading it afterwards is free of a
    // race because wait() has seen the thread finish.
    qint64 waited = -1;
    QScopedPointer<QThread> worker(QThread::create([&] {
        QElapsedTimer clock;
        clock.start();
        Utils::sleep(200);
        waited = clock.elapsed();
    }));
    worker->start();
    QVERIFY(worker->wait(10000));
    QVERIFY2(waited >= 195, qPrintable(QString::number(waited)));
}

void TestUtilsWindow::sleepReturnsAtOnceWhileExiting()
{
    Utils::setExiting();
    QVERIFY(Utils::isExiting());
    QElapsedTimer clock;
    clock.start();
    Utils::sleep(60000);
    // The wide limit tells an early return from a full minute's wait without depending on the
    // speed of the machine.
    QVERIFY(clock.elapsed() < 30000);
    Utils::resetExiting();
    QVERIFY(!Utils::isExiting());
}

void TestUtilsWindow::windowStateRoundTrip()
{
    QRect saved;
    {
        QMainWindow window;
        auto *bar = window.addToolBar(QStringLiteral("bar"));
        // QMainWindow::saveState() identifies toolbars by object name, so both windows must give
        // the bar the same one.
        bar->setObjectName(QStringLiteral("bar"));
        window.setGeometry(40, 50, 321, 234);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.removeToolBar(bar);
        window.addToolBar(Qt::LeftToolBarArea, bar);
        // removeToolBar() hides the bar, and adding it again does not show it.
        bar->show();
        saved = window.geometry();
        Utils::saveWindowState(&window);
    }
    QVERIFY(!stored("QMainWindow", "geometry").isEmpty());
    QVERIFY(!stored("QMainWindow", "windowState").isEmpty());

    // The first window is destroyed by now. This one starts with its bar in the default top area,
    // so finding it on the left proves that the state was restored.
    QMainWindow window;
    auto *bar = window.addToolBar(QStringLiteral("bar"));
    bar->setObjectName(QStringLiteral("bar"));
    Utils::restoreWindowState(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.geometry().size(), saved.size());
    QCOMPARE(window.toolBarArea(bar), Qt::LeftToolBarArea);
}

void TestUtilsWindow::windowStateOfPlainWidget()
{
    QWidget widget;
    widget.setGeometry(10, 20, 200, 100);
    Utils::saveWindowState(&widget);
    QVERIFY(!stored("QWidget", "geometry").isEmpty());
    // A plain QWidget has no toolbar or dock layout to save, so no such entry may appear.
    QVERIFY(
        !SettingUtil::value(QStringLiteral("QWidget"), QStringLiteral("windowState")).isValid());

    // A foreign value leaves the window as it is.
    SettingUtil::setValue(QStringLiteral("QWidget"), QStringLiteral("geometry"),
                          QByteArray("not a geometry"));
    QWidget other;
    other.setGeometry(1, 2, 30, 40);
    Utils::restoreWindowState(&other);
    QCOMPARE(other.geometry(), QRect(1, 2, 30, 40));
}

void TestUtilsWindow::activationLeavesOwnFocusAlone()
{
    QWidget first;
    QWidget second;
    first.show();
    second.show();
    QVERIFY(QTest::qWaitForWindowExposed(&second));
    first.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&first));

    Utils::forceActivateWindow(&second);
    // Gives a focus change that was wrongly requested the chance to arrive before the check.
    QCoreApplication::processEvents();
    QCOMPARE(QGuiApplication::focusWindow(), first.windowHandle());
}

void TestUtilsWindow::activationReplacesLockCover()
{
    QWidget main;
    main.setObjectName(QStringLiteral("main"));
    FocusableCover cover;
    main.show();
    cover.show();
    QVERIFY(QTest::qWaitForWindowExposed(&cover));
    // Qt forms this name by appending "Window" to the widget's object name, or to its class name
    // if it has none.
    QCOMPARE(cover.windowHandle()->objectName(), QStringLiteral("LockBackgroundWidgetClassWindow"));
    cover.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&cover));

    // A cover asks for the first window that is not a cover.
    Utils::forceActivateWindow(&cover);
    // Activation is asynchronous, so the focus is polled until it arrives or the macro times out.
    QTRY_COMPARE(QGuiApplication::focusWindow(), main.windowHandle());

    // Any other widget brings up its own window.
    QWidget dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The cover takes the focus back first, so that the next call has something to change.
    cover.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&cover));
    Utils::forceActivateWindow(&dialog);
    QTRY_COMPARE(QGuiApplication::focusWindow(), dialog.windowHandle());
}

void TestUtilsWindow::requireCloseAll()
{
    // With no window to ask, nobody refuses and the answer is yes.
    QVERIFY(Utils::requireCloseAll());

    AskedWindow agreeing(true);
    // A page inside a window is that window's business, not asked on its own.
    AskedWindow page(false, &agreeing);
    QWidget plain; // not asked, and not in the way
    QVERIFY(Utils::requireCloseAll());
    QCOMPARE(agreeing.asked, 1);
    QCOMPARE(page.asked, 0);

    {
        AskedWindow refusing(false);
        // One refusal is enough for a no, although the other window agrees. The block then
        // destroys the refusing window, so the next round succeeds.
        QVERIFY(!Utils::requireCloseAll());
        QCOMPARE(refusing.asked, 1);
    }
    QVERIFY(Utils::requireCloseAll());

    // A window that is no InitWidget answers through the check it registered,
    // as long as it is registered.
    QMainWindow main;
    int mainAsked = 0;
    bool mainAgrees = false;
    // The lambda holds references to locals of this test, so it must be unregistered before they
    // go out of scope.
    Utils::registerCloseCheck(&main, [&] {
        ++mainAsked;
        return mainAgrees;
    });
    QVERIFY(!Utils::requireCloseAll());
    QCOMPARE(mainAsked, 1);
    mainAgrees = true;
    QVERIFY(Utils::requireCloseAll());
    // Set back to refusing on purpose: a yes after unregistering then shows that the check is no
    // longer consulted, and mainAsked stays at 2.
    mainAgrees = false;
    Utils::unregisterCloseCheck(&main);
    QVERIFY(Utils::requireCloseAll());
    QCOMPARE(mainAsked, 2);
}

PN_TEST_MAIN(TestUtilsWindow)
#include "tst_utils_window.moc"
