#pragma once

#include <QMutex>
#include <QSemaphore>
#include <QString>

#include <functional>
#include <memory>

QT_BEGIN_NAMESPACE
class QThreadPool;
QT_END_NAMESPACE

// Where the cloud jobs run and how they wait. A sync run or an upload job is one job of a
// pool of its own, so that waiting for the service never holds a thread of the global pool,
// where the editor saves chapters. A job waits for each reply itself (one request of a job
// in flight), and changes the lists of the book model only through onGui().
class CloudJobs
{
public:
    // The pool of the cloud jobs; a job never waits for another job of it.
    static QThreadPool *pool();
    static void start(std::function<void()> job);
    // Starts job once every job started earlier with the same key has ended: the runs and
    // uploads of one book take turns, so two of them never build the same chapters twice or
    // send the same new book twice. Jobs of other keys run side by side.
    static void startInTurn(const void *key, std::function<void()> job);

    // Runs fn on the GUI thread and returns when it has run (at once on the GUI thread).
    // False when the application is exiting before fn started: fn then never runs.
    static bool onGui(const std::function<void()> &fn);

    // The pause after each answered chapter request ("Cloud"/"pacingMs", 200 ms).
    static void pace();

    // One awaited reply. The request's callback (GUI thread) fills it and calls release(),
    // or resolve() for both; the job's wait() returns then, or false when the application
    // exits first.
    template <class T> struct Reply
    {
        T value{};
        bool ok = false;
        QString message;
        int code = 0;
        QSemaphore done;

        // The request's answer in one step: the three parts, then release().
        void resolve(const T &answer, bool success, const QString &text)
        {
            value = answer;
            ok = success;
            message = text;
            release();
        }
        void release() { done.release(); }
        bool wait() { return CloudJobs::waitFor(done); }
    };

    // Waits for one release of the semaphore, giving up only when the application exits.
    static bool waitFor(QSemaphore &semaphore);
};
