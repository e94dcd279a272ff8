#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

// Turns the signals with which a desktop session ends the program (SIGTERM,
// SIGHUP, SIGINT) into a call on the GUI thread. The signal handler only
// writes the signal number into a pipe (async-signal-safe); a socket notifier
// on the pipe's other end reads it in the event loop and calls the handler,
// which may then do what a window close does.
class TerminationSignals : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<void(int signal)>;

    // One per process; installing again replaces the handler.
    static bool install(QObject *parent, Handler handler);
    // Restores the default actions and closes the pipe.
    static void uninstall();

    ~TerminationSignals() override;

private:
    explicit TerminationSignals(QObject *parent);
    void onReadable();

    QSocketNotifier *m_notifier = nullptr;
    Handler m_handler;
};
