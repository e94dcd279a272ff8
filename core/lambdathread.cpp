/*
 * Wraps a function as a pool job and signals its end once the work and the closing hooks are done.
 * The start functions connect the completion before queueing the job, because a pool thread may
 * run and delete it at once. The hook list is shared by all threads under one mutex.
 */
#include "core/lambdathread.h"

#include <QDebug>
#include <QList>
#include <QMutex>
#include <QThreadPool>

namespace {

QMutex &hooksMutex()
{
    // Built on first use, so a hook can be registered even while globals are being initialised.
    static QMutex mutex;
    return mutex;
}

QList<void (*)()> &hooks()
{
    static QList<void (*)()> list;
    return list;
}

void runHooks()
{
    // Working on a copy lets a hook register another without deadlocking on the mutex; the new one
    // joins from the next round.
    QList<void (*)()> now;
    {
        QMutexLocker lock(&hooksMutex());
        now = hooks(); // shared, not copied: the hooks run without the lock
    }
    for (void (*hook)() : std::as_const(now))
        hook();
}

} // namespace

LambdaThread::LambdaThread(std::function<void()> work)
    : m_work(std::move(work))
{
    setAutoDelete(true);
}

LambdaThread::LambdaThread(std::function<void *()> work, WithResult)
    : m_workWithResult(std::move(work))
    , m_withResult(true)
{
    setAutoDelete(true);
}

void LambdaThread::run()
{
    if (m_work) {
        runJob(m_work);
        Q_EMIT finishedVoid();
    } else if (m_workWithResult) {
        void *result = nullptr;
        runJob([this, &result] { result = m_workWithResult(); });
        Q_EMIT finishedResult(result);
    } else {
        // A job without work must not take the whole program down from a pool
        // thread; report it and still let the caller's completion run.
        qCritical("LambdaThread::run: started without work");
        if (m_withResult)
            Q_EMIT finishedResult(nullptr);
        else
            Q_EMIT finishedVoid();
    }
}

void LambdaThread::start(std::function<void()> work, QObject *receiver,
                         std::function<void()> onFinished)
{
    auto *job = new LambdaThread(std::move(work));
    // Without a receiver or completion the work still runs, unreported. The queued call is posted
    // to the receiver, so it outlives the job.
    if (receiver && onFinished)
        connect(job, &LambdaThread::finishedVoid, receiver, std::move(onFinished),
                Qt::QueuedConnection);
    QThreadPool::globalInstance()->start(job, 0);
}

void LambdaThread::startWithResult(std::function<void *()> work, QObject *receiver,
                                   std::function<void(void *)> onFinished)
{
    auto *job = new LambdaThread(std::move(work), WithResult{});
    if (receiver && onFinished)
        connect(job, &LambdaThread::finishedResult, receiver, std::move(onFinished),
                Qt::QueuedConnection);
    QThreadPool::globalInstance()->start(job, 0);
}

void LambdaThread::addJobBoundaryHook(void (*hook)())
{
    QMutexLocker lock(&hooksMutex());
    // Null and already registered hooks are ignored.
    if (hook && !hooks().contains(hook))
        hooks().append(hook);
}

void LambdaThread::runJob(const std::function<void()> &work)
{
    runHooks();
    work();
    runHooks();
}
