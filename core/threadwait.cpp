#include "core/threadwait.h"

#include <QCoreApplication>
#include <QDebug>
#include <QTimer>

ThreadWait::ThreadWait(int count)
    : m_count(count)
{
    // A wait for answers that will never come must not hold the program
    // open after the application was asked to quit or restart.
    if (QCoreApplication *app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, &m_loop, &QEventLoop::quit);
}

int ThreadWait::down()
{
    const int left = m_count.fetchAndSubOrdered(1) - 1;
    if (left > 0)
        return left;
    if (m_loop.isRunning()) {
        qDebug("ThreadWait::down: ThreadWait quit");
        // Queued into the waiting thread, which is the loop's own.
        QMetaObject::invokeMethod(&m_loop, &QEventLoop::quit, Qt::QueuedConnection);
    }
    return 0;
}

int ThreadWait::wait()
{
    const int count = m_count.loadAcquire();
    if (count <= 0)
        return count;
    // A count-down that lands after the check above but before the loop runs
    // finds the loop not running and asks nothing; this first event of the
    // loop looks at the count again so such a count-down is not lost.
    QTimer::singleShot(0, &m_loop, [this] {
        if (m_count.loadAcquire() <= 0)
            m_loop.quit();
    });
    m_loop.exec();
    const int left = m_count.loadAcquire();
    return left > 0 ? left : 0;
}
