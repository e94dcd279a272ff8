#pragma once

#include <functional>

class QObject;
class QString;
class QWidget;

// The program's start-up and its one event loop: single instance, message
// log and crash handling, the application-wide event filter, Qt's own
// Chinese texts, the service client, the skins and the login window; a log-out
// (exit code RestartCode) starts a fresh session with a new login window.
// The service client and the login window belong to higher folders: main
// hands them in as Parts.
class AppStartup
{
public:
    static constexpr int RestartCode = 773;

    // What the higher folders supply to the start-up.
    struct Parts
    {
        // Starts the process-wide services (the HTTP client) owned by the application.
        std::function<void(QObject *application)> startServices;
        // Builds a session's login window (parentless; deleted when the session ends).
        std::function<QWidget *()> createLoginWindow;
    };

    // Seams for a test program; main passes none.
    struct Hooks
    {
        // Replaces the refusal message of a second copy.
        std::function<void(const QString &title, const QString &text)> refused;
        // Called when a session's login window is shown (0 for the first).
        std::function<void(int session, QWidget *login)> sessionStarted;
    };

    // Runs the program; returns the exit code of the process.
    static int run(int &argc, char **argv, const Parts &parts, const Hooks &hooks = {});

    // Destroys every window of an ended session: closed, then deleted, so
    // nothing of it stays alive or subscribed to the bus.
    static void endSession();

    // The desktop session ends the program (SIGTERM, SIGHUP, SIGINT): editors
    // store their text, then the event loop ends with code 0.
    static void endForSessionEnd(int signal);

    // How long the end of the program waits for save passes still running.
    static constexpr int SaveWaitMs = 10000;
};
