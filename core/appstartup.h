#pragma once

#include <functional>

class LoginWindow;
class QString;

// The program's start-up and its one event loop: single instance, message
// log and crash handling, the application-wide event filter, Qt's own
// Chinese texts, the HTTP client, the skins and the login window; a log-out
// (exit code RestartCode) starts a fresh session with a new login window.
class AppStartup
{
public:
    static constexpr int RestartCode = 773;

    // Seams for a test program; main passes none.
    struct Hooks
    {
        // Replaces the refusal message of a second copy.
        std::function<void(const QString &title, const QString &text)> refused;
        // Called when a session's login window is shown (0 for the first).
        std::function<void(int session, LoginWindow *login)> sessionStarted;
    };

    // Runs the program; returns the exit code of the process.
    static int run(int &argc, char **argv, const Hooks &hooks = {});

    // Destroys every window of an ended session: closed, then deleted, so
    // nothing of it stays alive or subscribed to the bus.
    static void endSession();
};
