/*
 * Keeps the times of recent events per key, oldest first. allowed(), record() and waitMs() all
 * start with prune(), so they judge only events still in the window; asking does not count,
 * callers record() separately.
 */
#include "service/attemptlimiter.h"

#include <QDateTime>

AttemptLimiter::AttemptLimiter(int limit, qint64 windowMs, Clock clock)
    : m_limit(qMax(1, limit))
    , m_windowMs(windowMs)
    , m_clock(clock ? std::move(clock) : [] { return QDateTime::currentMSecsSinceEpoch(); })
{}

QList<qint64> &AttemptLimiter::prune(const QString &key)
{
    const qint64 now = m_clock();
    // Swept before the reference below is taken, since removing hash entries could invalidate it.
    sweep(now);
    QList<qint64> &events = m_events[key];
    events.removeIf([&](qint64 at) { return at <= now - m_windowMs; });
    return events;
}

void AttemptLimiter::sweep(qint64 now)
{
    if (now - m_lastSweep < m_windowMs)
        return;
    m_lastSweep = now;
    m_events.removeIf([&](const QHash<QString, QList<qint64>>::iterator &it) {
        return it->isEmpty() || it->constLast() <= now - m_windowMs;
    });
}

bool AttemptLimiter::allowed(const QString &key)
{
    const bool ok = prune(key).size() < m_limit;
    // prune() creates an entry for an unknown key; it is removed again so that asking leaves
    // nothing behind.
    if (ok && m_events.value(key).isEmpty())
        m_events.remove(key);
    return ok;
}

void AttemptLimiter::record(const QString &key)
{
    QList<qint64> &events = prune(key);
    events.append(m_clock());
    // Only the newest `limit` events can matter.
    while (events.size() > m_limit)
        events.removeFirst();
}

qint64 AttemptLimiter::waitMs(const QString &key)
{
    const QList<qint64> &events = prune(key);
    if (events.size() < m_limit)
        return 0;
    // With limit 3, window 60000, oldest event at 10000 and now 30000, the wait is 40000.
    return events.constFirst() + m_windowMs - m_clock();
}
