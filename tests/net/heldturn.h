#pragma once

// A book's turn of cloud jobs, held by the test: the runs, uploads and text fetches of the
// book started in turn after it wait until it is released. A test asks for something while
// a sync of the book waits behind the held turn and sees whether it waits its turn too.

#include "net/cloudjobs.h"

#include <QSemaphore>
#include <QThreadPool>
#include <QtTest>

#include <memory>

class HeldTurn
{
public:
    explicit HeldTurn(const void *book)
        : m_turn(std::make_shared<QSemaphore>())
    {
        CloudJobs::startInTurn(book, [turn = m_turn] { turn->acquire(); });
    }
    ~HeldTurn() { release(); }
    HeldTurn(const HeldTurn &) = delete;
    HeldTurn &operator=(const HeldTurn &) = delete;

    void release()
    {
        if (!m_released) {
            m_released = true;
            m_turn->release();
        }
    }

    // Waits until the job holding the turn is the only job of the program that runs: a job
    // started out of turn meanwhile has sent its requests and ended by then, while one
    // started in turn still waits.
    static bool othersEnded(int ms = 30000)
    {
        return QTest::qWaitFor(
            [] {
                return CloudJobs::pool()->activeThreadCount() == 1 &&
                       QThreadPool::globalInstance()->activeThreadCount() == 0;
            },
            ms);
    }

private:
    std::shared_ptr<QSemaphore> m_turn;
    bool m_released = false;
};
