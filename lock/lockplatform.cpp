/*
 * Puts the window-system side of the lock in one place: how covers are set up and placed, and how
 * the main window stays above them. Stacking calls do nothing where covers are unsupported, so
 * callers need no platform check of their own. preferXcb stands apart: it only edits the
 * environment and has to run before Qt picks its platform.
 */
#include "lock/lockplatform.h"

#include "lock/lockbackgroundwidget.h"
#include "lock/locklog.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace {

bool stackingSupported()
{
    return LockPlatform::coversSupported();
}

// Finds the top-level widget behind a native window. The result is null for a null window or one
// that belongs to no widget, and isCover then answers false.
QWidget *widgetOf(const QWindow *window)
{
    if (!window)
        return nullptr;
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWidget *widget : widgets) {
        if (widget->windowHandle() == window)
            return widget;
    }
    return nullptr;
}

void raiseWindow(QWidget *window)
{
    if (!window->isVisible())
        return;
    window->raise();
    window->activateWindow();
}

} // namespace

bool LockPlatform::coversSupported()
{
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("xcb") || platform == QLatin1String("offscreen");
}

void LockPlatform::configureCover(QWidget *cover)
{
    // A tool window stays out of the task bar and the window switcher.
    cover->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus);
    cover->setAttribute(Qt::WA_ShowWithoutActivating);
    cover->setAttribute(Qt::WA_X11DoNotAcceptFocus);
}

void LockPlatform::placeCover(QWidget *cover, QScreen *screen)
{
    // The available area leaves out panels and task bars that the desktop reserves.
    const QRect area = screen->availableGeometry();
    cover->setScreen(screen);
    cover->move(area.topLeft());
    cover->setFixedSize(area.size());
}

bool LockPlatform::isCover(const QWidget *widget)
{
    return qobject_cast<const LockBackgroundWidget *>(widget) != nullptr;
}

bool LockPlatform::isCover(const QWindow *window)
{
    return isCover(widgetOf(window));
}

void LockPlatform::setKeepInFront(QWidget *window, bool on)
{
    if (!window || !stackingSupported())
        return;
    // A created window that already has the wanted flag is left alone and so is not hidden and
    // shown again.
    if (window->testAttribute(Qt::WA_WState_Created) &&
        window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == on)
        return;
    // Read before the flag changes; afterwards the window is hidden and would never be shown again
    // below.
    const bool visible = window->isVisible();
    // Changing the flag re-creates the native window, which hides it.
    window->setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (visible) {
        if (window->isMinimized())
            window->showNormal();
        else
            window->show();
    }
}

void LockPlatform::bringToFront(QWidget *window)
{
    if (!window || !stackingSupported())
        return;
    const QWindow *focus = QGuiApplication::focusWindow();
    // With no focused window of this program, or with a cover focused, this is false and the
    // window is raised. With another of the program's windows focused it is true, and that window
    // keeps the front.
    const bool otherWindowFocused = focus && !isCover(focus) && focus != window->windowHandle();
    if (!otherWindowFocused) {
        if (window->isMinimized())
            window->showNormal();
        raiseWindow(window);
    }
    // A modal dialog or a pop-up of the program must never sit under a cover
    // or under the window kept in front, whoever has the focus.
    for (QWidget *top : {QApplication::activeModalWidget(), QApplication::activePopupWidget()}) {
        if (top && top != window && top->isVisible())
            top->raise();
    }
    // raiseWindow may just have activated the main window, which a modal dialog blocks, so
    // activation goes on to the dialog.
    if (QWidget *modal = QApplication::activeModalWidget(); modal && !otherWindowFocused)
        modal->activateWindow();
}

void LockPlatform::preferXcb()
{
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return;
    // Either variable marks a Wayland session. DISPLAY must be set as well, because xcb cannot
    // start without an X server.
    const bool wayland =
        qEnvironmentVariableIsSet("WAYLAND_DISPLAY") || qgetenv("XDG_SESSION_TYPE") == "wayland";
    // XWayland sets DISPLAY for the session's X clients.
    if (wayland && qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
}
