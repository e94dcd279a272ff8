#pragma once

class QWindow;

// Bringing one of the program's windows to the front of the desktop, through the
// toolkit's own calls so that it works on every platform we build for.
class ForegroundWindow
{
public:
    // True when the window holds the system's input focus.
    static bool isForeground(const QWindow *window);
    // Activates and raises the window.
    static void activate(QWindow *window);
    // The second try for when another program's window is in front.
    static void forceToFront(QWindow *window);
};
