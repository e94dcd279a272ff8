#pragma once

#include <QObject>
#include <QRunnable>

#include <functional>

// One function run on Qt's global thread pool, its end reported back to a
// receiver in the receiver's own thread. The pool deletes the object after
// it ran.
class LambdaThread : public QObject, public QRunnable
{
    Q_OBJECT
public:
    struct WithResult
    {};

    explicit LambdaThread(std::function<void()> work);
    LambdaThread(std::function<void *()> work, WithResult);

    void run() override;

    // Runs work on the pool; then onFinished runs queued in the receiver's
    // thread, and not at all when the receiver is gone by then.
    static void start(std::function<void()> work, QObject *receiver,
                      std::function<void()> onFinished);
    // The same for work that returns a pointer, handed to onFinished unchanged.
    static void startWithResult(std::function<void *()> work, QObject *receiver,
                                std::function<void(void *)> onFinished);

    // Registers a function that every job runs on its pool thread right before its work and
    // right after it, before its end is reported. Pool threads run no event loop and a busy
    // pool never ends them, so what a thread keeps from job to job and must let go of at some
    // point (the database connections to files closed elsewhere) is let go of there, while
    // no work of the thread uses it. Registered by the folders above; each hook once.
    static void addJobBoundaryHook(void (*hook)());
    // Runs work between the hooks, as every job started here does; for a job that reaches a
    // pool by other means.
    static void runJob(const std::function<void()> &work);

Q_SIGNALS:
    void finishedVoid();
    void finishedResult(void *result);

private:
    std::function<void()> m_work;
    std::function<void *()> m_workWithResult;
    bool m_withResult = false;
};
