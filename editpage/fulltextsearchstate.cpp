/*
 * Closing and reporting take the same mutex, so they cannot overlap.
 */
#include "editpage/fulltextsearchstate.h"

void FullTextSearchState::close()
{
    m_stop.store(true);
    QMutexLocker lock(&m_lock);
    m_open = false;
}

bool FullTextSearchState::isOpen() const
{
    QMutexLocker lock(&m_lock);
    return m_open;
}

bool FullTextSearchState::ifOpen(const std::function<void()> &report)
{
    QMutexLocker lock(&m_lock);
    if (!m_open)
        return false;
    // The lock is held and not recursive: report must not call close, isOpen or ifOpen.
    report();
    return true;
}
