#pragma once

#include <QAtomicInt>
#include <QEventLoop>

// A countdown latch for the thread that builds it: wait() runs a local event
// loop (so queued calls and timers of that thread still run) until down()
// was called count times, from any thread. Built on the waiting thread.
class ThreadWait
{
public:
    explicit ThreadWait(int count);
    ThreadWait(const ThreadWait &) = delete;
    ThreadWait &operator=(const ThreadWait &) = delete;

    // Lowers the count by one and returns it; at 0 or below a running wait
    // is released.
    int down();
    // Returns at once when the count is 0 or below; otherwise waits until it
    // is, and returns 0. Also returns when the application quits, then with
    // the count still outstanding.
    int wait();

private:
    QAtomicInt m_count;
    QEventLoop m_loop;
};
