#include "core/platform/foregroundwindow.h"

#include <QGuiApplication>
#include <QWindow>

bool ForegroundWindow::isForeground(const QWindow *window)
{
    return window && QGuiApplication::focusWindow() == window;
}

void ForegroundWindow::activate(QWindow *window)
{
    if (!window)
        return;
    window->requestActivate();
    window->raise();
}

void ForegroundWindow::forceToFront(QWindow *window)
{
    if (!window)
        return;
    // Raising before asking for the focus lets window managers that only focus a
    // visible window grant the request.
    window->raise();
    window->requestActivate();
}
