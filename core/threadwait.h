#pragma once

#include <QAtomicInt>
#include <QEventLoop>
#include <QMutex>

#include <memory>

// A countdown latch for the thread that builds it: wait() runs a local event
// loop (so queued calls and timers of that thread still run) until down()
// was called count times, from any thread. Built on the waiting thread.
//
// The latch usually lives on the waiting thread's stack: once the last
// count-down lets wait() return, the latch may be gone at once. down() reads
// the latch only before it counts down and then works on a state it shares
// with the latch, so a count-down that is still finishing touches nothing
// freed and cannot reach a later latch built at the same address.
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
    struct State
    {
        explicit State(int count)
            : count(count)
        {}
        QAtomicInt count;
        QMutex mutex;
        // The loop of a wait in progress, set and cleared under the mutex;
        // a count-down that reaches 0 asks it to quit under the same mutex.
        QEventLoop *loop = nullptr;
    };

    const std::shared_ptr<State> m_state;
    QEventLoop m_loop;
};
