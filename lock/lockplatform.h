#pragma once

QT_BEGIN_NAMESPACE
class QScreen;
class QWidget;
class QWindow;
QT_END_NAMESPACE

// What the writing lock asks of the window system. Covers and keep-in-front
// work only where a program may place its windows and stack them: on X11
// (and offscreen, for tests). On Wayland a cover could neither be placed
// nor be kept below the main window and would trap the author, so there is
// none there; the lock still refuses to close and counts down.
class LockPlatform
{
public:
    // True on the xcb and offscreen platforms.
    static bool coversSupported();
    // Window flags and attributes of a cover: frameless, above other windows,
    // out of the task bar, never focused.
    static void configureCover(QWidget *cover);
    // Lays the cover over the available area of the screen.
    static void placeCover(QWidget *cover, QScreen *screen);
    // Covers are told from the program's other windows by their type.
    static bool isCover(const QWidget *widget);
    static bool isCover(const QWindow *window);
    // Keeps the window above other programs' windows, or lets it go again.
    static void setKeepInFront(QWidget *window, bool on);
    // Brings the window back to the front unless one of the program's own
    // other windows (not a cover) has the focus. The program's active modal
    // dialog and pop-up go above it, so that a cover never hides them.
    static void bringToFront(QWidget *window);
    // Before the application object is built: picks the xcb platform when no
    // platform was asked for and a Wayland session offers XWayland.
    static void preferXcb();
};
