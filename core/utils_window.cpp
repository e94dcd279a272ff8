// Top-level window helpers and the exiting flag of Utils.
#include "core/utils.h"

#include "core/platform/foregroundwindow.h"
#include "core/settingutil.h"
#include "widgets/initwidget.h"

#include <QApplication>
#include <QEventLoop>
#include <QHash>
#include <QMainWindow>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <atomic>

namespace {

// Written on the GUI thread, read by pool threads that must stop early.
std::atomic<bool> exiting{false};

// The windows that answer "may the program close" through a registered check.
QHash<QWidget *, std::function<bool()>> &closeChecks()
{
    // Built on first use, so it does not depend on the order in which static objects are set up.
    // Nothing locks it; registerCloseCheck asserts that it runs on the window's own thread.
    static QHash<QWidget *, std::function<bool()>> checks;
    return checks;
}

// The writing lock's screen covers, told apart by their type; the lock stands
// above this folder, so the type is matched by its meta-object name.
bool isLockCover(const QWidget *widget)
{
    return widget && widget->inherits("LockBackgroundWidget");
}

bool isLockCover(const QWindow *window)
{
    if (!window)
        return false;
    // A QWindow does not tell which widget it belongs to, so the top-level widgets are searched
    // for the one holding this handle. A window without such a widget is not a cover.
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (const QWidget *widget : widgets) {
        if (widget->windowHandle() == window)
            return isLockCover(widget);
    }
    return false;
}

QVariant windowSetting(const QWidget *widget, const char *key)
{
    // The class name serves as the settings group, so windows of one class share a saved state,
    // and renaming a class loses what was saved under the old name.
    return SettingUtil::value(QLatin1String(widget->metaObject()->className()), QLatin1String(key));
}

void setWindowSetting(const QWidget *widget, const char *key, const QVariant &value)
{
    SettingUtil::setValue(QLatin1String(widget->metaObject()->className()), QLatin1String(key),
                          value);
}

int clampAxis(int value, int limit)
{
    if (value < 0)
        return 0;
    return value > limit ? limit : value;
}

} // namespace

void Utils::saveWindowState(QWidget *widget)
{
    if (!widget)
        return;
    setWindowSetting(widget, "geometry", widget->saveGeometry());
    // The 0 is a state version; restoreState refuses a state saved under another number, so both
    // calls must change together.
    if (const auto *window = qobject_cast<const QMainWindow *>(widget))
        setWindowSetting(widget, "windowState", window->saveState(0));
}

void Utils::restoreWindowState(QWidget *widget)
{
    if (!widget)
        return;
    // With nothing saved yet the array is empty and the window keeps the geometry it has.
    const QByteArray geometry = windowSetting(widget, "geometry").toByteArray();
    if (!geometry.isEmpty())
        widget->restoreGeometry(geometry);
    if (auto *window = qobject_cast<QMainWindow *>(widget)) {
        const QByteArray state = windowSetting(widget, "windowState").toByteArray();
        if (!state.isEmpty())
            window->restoreState(state, 0);
    }
}

QPoint Utils::clampPosition(QPoint pos, QSize size, QWidget *parent)
{
    if (parent) {
        const QSize room = parent->size();
        // A parent too small for the widget would make the upper limit negative, so the position
        // is left alone.
        if (room.width() < size.width() || room.height() < size.height())
            return pos;
        // The limit is the largest offset that still fits: in a parent 800 wide, a widget 300 wide
        // asked to stand at x = 650 is moved to 500.
        return QPoint(clampAxis(pos.x(), room.width() - size.width()),
                      clampAxis(pos.y(), room.height() - size.height()));
    }

    const QList<QScreen *> screens = QGuiApplication::screens();
    if (screens.isEmpty())
        return pos;
    const QRect rect(pos, size);
    // The last pixel inside the window, hence the -1; one further would lie outside a screen that
    // the window fills exactly.
    const QPoint bottomRight(pos.x() + size.width() - 1, pos.y() + size.height() - 1);
    QRect area = screens.first()->availableGeometry();
    bool topLeftShown = false;
    bool bottomRightShown = false;
    for (const QScreen *screen : screens) {
        const QRect available = screen->availableGeometry();
        // The two flags add up over the screens, so a window with one corner on each of two
        // screens counts as shown.
        topLeftShown = topLeftShown || available.contains(pos);
        bottomRightShown = bottomRightShown || available.contains(bottomRight);
        if (available.intersects(rect))
            area = available;
        // Both corners on some screen: the window can be reached, leave it where it is.
        if (topLeftShown && bottomRightShown)
            return pos;
    }
    return QPoint(clampAxis(pos.x(), area.right() - size.width()),
                  clampAxis(pos.y(), area.bottom() - size.height()));
}

void Utils::forceActivateWindow(QWidget *widget)
{
    // When a window of the program already has the focus, nothing is done. A focused lock cover
    // does not count, as the window behind it still has to be brought up.
    const QWindow *focus = QGuiApplication::focusWindow();
    if (focus && !isLockCover(focus))
        return;
    QWindow *target = nullptr;
    // A cover is never the target itself: the first visible top-level window that is not a cover
    // is activated in its place.
    if (isLockCover(widget)) {
        const QWindowList windows = QGuiApplication::topLevelWindows();
        for (QWindow *window : windows) {
            if (window->isVisible() && !isLockCover(window)) {
                target = window;
                break;
            }
        }
        ForegroundWindow::activate(target);
    } else if (widget) {
        QWidget *top = widget->window();
        top->activateWindow();
        top->raise();
        target = top->windowHandle();
    }
    // The platform may refuse an activation asked for from the background, so the outcome is
    // checked before force is used. A widget without a native window yet has no handle and is left
    // out.
    if (target && !ForegroundWindow::isForeground(target))
        ForegroundWindow::forceToFront(target);
}

bool Utils::requireCloseAll()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        bool agreed = true;
        // An InitWidget answers for itself, even when a check is registered for it too. A window
        // with neither agrees, and the first refusal ends the round without asking the rest.
        if (auto *asked = qobject_cast<InitWidget *>(window)) {
            agreed = asked->requireClose();
        } else {
            const auto check = closeChecks().constFind(window);
            if (check != closeChecks().cend())
                agreed = check.value()();
        }
        if (!agreed)
            return false;
    }
    return true;
}

void Utils::registerCloseCheck(QWidget *window, std::function<bool()> check)
{
    Q_ASSERT(QThread::currentThread() == window->thread());
    // A second check for the same window replaces the first. The key is a plain pointer, so the
    // entry stays until unregisterCloseCheck removes it, which has to happen before the window is
    // gone.
    closeChecks().insert(window, std::move(check));
}

void Utils::unregisterCloseCheck(QWidget *window)
{
    closeChecks().remove(window);
}

void Utils::setExiting()
{
    exiting.store(true);
}

void Utils::resetExiting()
{
    exiting.store(false);
}

bool Utils::isExiting()
{
    return exiting.load();
}

void Utils::sleep(int ms)
{
    // Once the program is exiting there is no wait at all; setting the flag during a wait does not
    // shorten it.
    if (isExiting())
        return;
    // A nested event loop keeps the interface alive, so other handlers can run before this
    // returns, and callers must expect their state to have changed.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}
