#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

// Waits for a pause in the author's typing. A window that takes the keyboard (the conflict
// dialog after a pull) opens between two bursts of keys, never in the middle of one, so no
// key typed for the editor goes to it. GUI thread only.
class TypingPause : public QObject
{
public:
    // How long no key may come before the typing counts as paused.
    static constexpr int QuietMs = 1000;

    // The chapter editors tell of each key they take.
    static void keyTyped();
    // run goes at once when no key came for QuietMs, else once none has come for that long;
    // never when context goes first.
    static void whenQuiet(QObject *context, std::function<void()> run);
    // The same in a local event loop: returns once the typing paused or the application
    // is leaving.
    static void waitQuiet();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TypingPause(QObject *context, int waitMs, std::function<void()> run);
    // How long the typing must still pause; 0 when it has.
    static int stillToWait();

    QTimer m_quiet;
    std::function<void()> m_run;
};
