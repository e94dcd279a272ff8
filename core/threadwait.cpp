#include "core/threadwait.h"

#include <QCoreApplication>
#include <QDebug>

ThreadWait::ThreadWait(int count)
    : m_state(std::make_shared<State>(count))
{
    // A wait for answers that will never come must not hold the program
    // open after the application was asked to quit or restart.
    if (QCoreApplication *app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, &m_loop, &QEventLoop::quit);
}

int ThreadWait::down()
{
    // The last member read: after the count-down below the waiter may leave
    // wait() and destroy the latch.
    const std::shared_ptr<State> state = m_state;
    const int left = state->count.fetchAndSubOrdered(1) - 1;
    if (left > 0)
        return left;
    QMutexLocker lock(&state->mutex);
    if (state->loop) {
        qDebug("ThreadWait::down: ThreadWait quit");
        // Queued into the waiting thread, which is the loop's own. A quit
        // posted before the loop runs is handled once it does; one still
        // pending when the latch goes is dropped with its loop.
        QMetaObject::invokeMethod(state->loop, &QEventLoop::quit, Qt::QueuedConnection);
    }
    return 0;
}

int ThreadWait::wait()
{
    {
        QMutexLocker lock(&m_state->mutex);
        const int count = m_state->count.loadAcquire();
        if (count <= 0)
            return count;
        // From here a count-down that reaches 0 finds the loop and posts its
        // quit, even before exec() below has started.
        m_state->loop = &m_loop;
    }
    m_loop.exec();
    {
        QMutexLocker lock(&m_state->mutex);
        m_state->loop = nullptr;
    }
    const int left = m_state->count.loadAcquire();
    return left > 0 ? left : 0;
}
