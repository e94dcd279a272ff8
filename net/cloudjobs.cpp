#include "net/cloudjobs.h"

#include "core/lambdathread.h"
#include "core/utils.h"
#include "net/cloudconfig.h"

#include <QCoreApplication>
#include <QHash>
#include <QList>
#include <QThread>
#include <QThreadPool>

QThreadPool *CloudJobs::pool()
{
    static QThreadPool *jobs = [] {
        auto *p = new QThreadPool(QCoreApplication::instance());
        // Books sync side by side; a further run waits for a free thread, never for a reply.
        p->setMaxThreadCount(4);
        p->setObjectName(QStringLiteral("CloudJobs"));
        return p;
    }();
    return jobs;
}

void CloudJobs::start(std::function<void()> job)
{
    // Between the hooks, so a sync thread lets go of its connections to books closed meanwhile.
    pool()->start([job = std::move(job)] { LambdaThread::runJob(job); });
}

namespace {

// The keys with a job running, each with the jobs waiting for their turn.
struct Turns
{
    QMutex mutex;
    QHash<const void *, QList<std::function<void()>>> waiting;
};

Turns &turns()
{
    static Turns t;
    return t;
}

// Runs job and then the jobs queued behind it on this pool thread, one after another;
// a waiting job holds no thread.
void runTurns(const void *key, std::function<void()> job)
{
    while (job) {
        job();
        Turns &t = turns();
        QMutexLocker lock(&t.mutex);
        const auto it = t.waiting.find(key);
        if (it == t.waiting.end() || it->isEmpty()) {
            if (it != t.waiting.end())
                t.waiting.erase(it);
            job = nullptr;
        } else {
            job = it->takeFirst();
        }
    }
}

} // namespace

void CloudJobs::startInTurn(const void *key, std::function<void()> job)
{
    {
        Turns &t = turns();
        QMutexLocker lock(&t.mutex);
        const auto it = t.waiting.find(key);
        if (it != t.waiting.end()) {
            it->append(std::move(job));
            return;
        }
        t.waiting.insert(key, {});
    }
    start([key, job = std::move(job)]() mutable { runTurns(key, std::move(job)); });
}

bool CloudJobs::waitFor(QSemaphore &semaphore)
{
    // Replies always come (the client times transfers out); only an exit ends the wait early.
    while (!semaphore.tryAcquire(1, 50)) {
        if (Utils::isExiting() || QCoreApplication::closingDown())
            return false;
    }
    return true;
}

bool CloudJobs::onGui(const std::function<void()> &fn)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        fn();
        return true;
    }
    struct Call
    {
        QMutex mutex;
        bool started = false;
        bool abandoned = false;
        QSemaphore done;
    };
    const auto call = std::make_shared<Call>();
    // fn is only read while the job waits below: a call abandoned on exit never touches it.
    const std::function<void()> *work = &fn;
    QMetaObject::invokeMethod(
        app,
        [call, work] {
            {
                QMutexLocker lock(&call->mutex);
                if (call->abandoned)
                    return;
                call->started = true;
            }
            (*work)();
            call->done.release();
        },
        Qt::QueuedConnection);
    while (!call->done.tryAcquire(1, 50)) {
        if (!Utils::isExiting() && !QCoreApplication::closingDown())
            continue;
        QMutexLocker lock(&call->mutex);
        if (!call->started) {
            call->abandoned = true;
            return false;
        }
        // Already running on the GUI thread: it finishes, and fn is still alive for it.
        lock.unlock();
        call->done.acquire();
        return true;
    }
    return true;
}

void CloudJobs::pace()
{
    const int ms = CloudConfig::pacingMs();
    if (ms > 0)
        Utils::sleep(ms);
}
