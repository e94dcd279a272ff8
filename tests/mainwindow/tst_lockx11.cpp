// The writing lock on a real X server: covers over the screen, the main
// window kept above them, and a modal dialog opened during the lock kept
// above everything. Starts its own Xvfb; skips when there is none.
#include "core/utils.h"
#include "lock/lockbackgroundwidget.h"
#include "lock/lockutil.h"
#include "mainwindow/mainwindow.h"
#include "tests/lock/lockspy.h"
#include "tests/support/testworld.h"

#include <QDialog>
#include <QScreen>
#include <QStandardPaths>
#include <QtTest>

#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

pid_t g_xvfb = -1;

// Starts Xvfb on a display it picks itself; returns the display number or -1.
int startXvfb(const QString &program)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return -1;
    g_xvfb = ::fork();
    if (g_xvfb == 0) {
        ::close(fds[0]);
        // The server ends with the test, however the test ends.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        const QByteArray fd = QByteArray::number(fds[1]);
        const QByteArray path = program.toLocal8Bit();
        ::execl(path.constData(), "Xvfb", "-displayfd", fd.constData(), "-screen", "0",
                "1280x800x24", "-nolisten", "tcp", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    if (g_xvfb < 0) {
        ::close(fds[0]);
        return -1;
    }
    char buffer[16] = {};
    ssize_t got = 0;
    while (got < ssize_t(sizeof buffer) - 1) {
        const ssize_t n = ::read(fds[0], buffer + got, sizeof buffer - 1 - got);
        if (n <= 0 || buffer[got + n - 1] == '\n') {
            got += n > 0 ? n : 0;
            break;
        }
        got += n;
    }
    ::close(fds[0]);
    bool ok = false;
    const int display = QByteArray(buffer, got).trimmed().toInt(&ok);
    return ok ? display : -1;
}

void stopXvfb()
{
    if (g_xvfb > 0) {
        ::kill(g_xvfb, SIGTERM);
        ::waitpid(g_xvfb, nullptr, 0);
        g_xvfb = -1;
    }
}

// The top-level X windows in stacking order, bottom first.
QList<quint32> stackingOrder()
{
    QList<quint32> order;
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        return order;
    xcb_connection_t *connection = x11->connection();
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_query_tree_reply_t *tree =
        xcb_query_tree_reply(connection, xcb_query_tree(connection, screen->root), nullptr);
    if (!tree)
        return order;
    const xcb_window_t *children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
        order.append(children[i]);
    free(tree);
    return order;
}

// The child of the root window that holds the widget's window (itself when
// nothing reparented it).
quint32 topLevelOf(const QWidget *widget)
{
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    // QWidget::winId() can lag behind a window re-created by a flag change.
    xcb_window_t window = xcb_window_t(widget->windowHandle()->winId());
    for (int depth = 0; depth < 8; ++depth) {
        xcb_query_tree_reply_t *tree =
            xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
        if (!tree)
            return 0;
        const xcb_window_t parent = tree->parent;
        free(tree);
        if (parent == root || parent == XCB_WINDOW_NONE)
            return window;
        window = parent;
    }
    return 0;
}

int stackIndex(const QWidget *widget)
{
    return int(stackingOrder().indexOf(topLevelOf(widget)));
}

QList<LockBackgroundWidget *> covers()
{
    QList<LockBackgroundWidget *> result;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *cover = qobject_cast<LockBackgroundWidget *>(widget); cover && cover->isVisible())
            result.append(cover);
    }
    return result;
}

// Whether widget lies above every cover.
bool aboveCovers(const QWidget *widget)
{
    const int index = stackIndex(widget);
    if (index < 0)
        return false;
    for (const LockBackgroundWidget *cover : covers()) {
        if (stackIndex(cover) > index)
            return false;
    }
    return true;
}

} // namespace

class TestLockX11 : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void coversTheScreen();
    void keepsTheWindowInFront();
    void modalDialogStaysReachable();

private:
    std::unique_ptr<MainWindow> m_window;
};

void TestLockX11::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("no X server (Xvfb not found)");
    LockTest::login(3);
}

void TestLockX11::init()
{
    LockUtil::resetForTests();
    LockTest::clearStored(3);
    m_window = std::make_unique<MainWindow>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestLockX11::cleanup()
{
    LockUtil::resetForTests();
    Utils::setExiting();
    m_window.reset();
    Utils::resetExiting();
}

void TestLockX11::coversTheScreen()
{
    LockUtil::startLock(false, 1000);
    const QList<QScreen *> screens = QGuiApplication::screens();
    QTRY_COMPARE(covers().size(), screens.size());
    for (LockBackgroundWidget *cover : covers()) {
        QVERIFY(QTest::qWaitForWindowExposed(cover));
        QCOMPARE(cover->frameGeometry(), cover->screen()->availableGeometry());
        QVERIFY(stackIndex(cover) >= 0);
    }
    // PN_SHOT_DIR: a picture of the screen under the lock, for a person to look at.
    if (const QString dir = qEnvironmentVariable("PN_SHOT_DIR"); !dir.isEmpty()) {
        QTest::qWait(300);
        QGuiApplication::primaryScreen()->grabWindow(0).save(dir + QStringLiteral("/lock.png"));
    }
    // The covers never take the focus.
    QTRY_VERIFY(QGuiApplication::focusWindow() != nullptr);
    for (LockBackgroundWidget *cover : covers())
        QVERIFY(QGuiApplication::focusWindow() != cover->windowHandle());

    LockUtil::stopLock();
    QCOMPARE(covers().size(), 0);
}

void TestLockX11::keepsTheWindowInFront()
{
    LockUtil::startLock(true, 30);
    QVERIFY(m_window->isKeptInFront());
    QTRY_VERIFY(aboveCovers(m_window.get()));
    // A click on a cover lowers it and calls the window back: still above.
    QTest::mouseClick(covers().first(), Qt::LeftButton);
    QTest::qWait(450);
    QVERIFY(aboveCovers(m_window.get()));
}

void TestLockX11::modalDialogStaysReachable()
{
    QDialog dialog; // a parentless modal window, like a colour dialog
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.resize(320, 200);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(QApplication::activeModalWidget(), &dialog);
    // A lock that starts while the dialog is open lays its covers over it
    // and raises the window: the next ticks bring the dialog back on top.
    LockUtil::startLock(false, 500);
    QTRY_VERIFY(aboveCovers(&dialog));
    QVERIFY(stackIndex(&dialog) > stackIndex(m_window.get()));
    // A click on a cover calls the window to the front; the dialog stays above it.
    QTest::mouseClick(covers().first(), Qt::LeftButton);
    QTest::qWait(450);
    QVERIFY(aboveCovers(&dialog));
    QVERIFY(stackIndex(&dialog) > stackIndex(m_window.get()));
    QTRY_COMPARE(QGuiApplication::focusWindow(), dialog.windowHandle());
    dialog.accept();
}

int main(int argc, char *argv[])
{
    TestWorld world;
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const int display = xvfb.isEmpty() ? -1 : startXvfb(xvfb);
    if (display >= 0) {
        std::atexit(stopXvfb);
        qputenv("DISPLAY", QByteArray(":") + QByteArray::number(display));
        qputenv("QT_QPA_PLATFORM", "xcb");
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    int result = 0;
    {
        QApplication app(argc, argv);
        app.setAttribute(Qt::AA_Use96Dpi, true);
        TestLockX11 test;
        result = QTest::qExec(&test, argc, argv);
    }
    stopXvfb();
    return result;
}

#include "tst_lockx11.moc"
