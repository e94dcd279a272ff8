/*
 * Works like numbered tickets: one mutex guards both counters and the chain, and a finished pass
 * advances m_serving and wakes the waiters.
 */
#include "editor/chaptersavelane.h"

quint64 ChapterSaveLane::takeTurn()
{
    QMutexLocker lock(&m_mutex);
    return m_nextTurn++;
}

void ChapterSaveLane::runInTurn(quint64 turn,
                                const std::function<void(ChapterSaveChain &chain)> &work)
{
    QMutexLocker lock(&m_mutex);
    Q_ASSERT(turn < m_nextTurn);
    while (m_serving != turn)
        m_turnDone.wait(&m_mutex);
    // Only the turn being served touches the chain, so the work runs unlocked.
    ChapterSaveChain chain = m_chain;
    lock.unlock();
    work(chain);
    lock.relock();
    m_chain = chain;
    ++m_serving;
    // Waiters want different numbers, so all are woken: after turn 3, only the one holding 4
    // leaves its loop.
    m_turnDone.wakeAll();
}

int ChapterSaveLane::pending() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_nextTurn - m_serving);
}

void ChapterSaveLane::waitIdle() const
{
    QMutexLocker lock(&m_mutex);
    while (m_serving != m_nextTurn)
        m_turnDone.wait(&m_mutex);
}
