#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <functional>

// Counts events per key (wrong passwords of an account, codes asked for by
// an address, ...) over a sliding window and says when a key has had its
// allowance: a key with `limit` events within the last `windowMs` is refused
// until the oldest of them leaves the window. Kept in memory: a restart of
// the service starts every count afresh.
class AttemptLimiter
{
public:
    using Clock = std::function<qint64()>; // milliseconds

    AttemptLimiter(int limit, qint64 windowMs, Clock clock = Clock());

    // Whether the key may try again now.
    bool allowed(const QString &key);
    // Counts one event of the key.
    void record(const QString &key);
    // Milliseconds until the key may try again (0 when it may now).
    qint64 waitMs(const QString &key);
    void forget(const QString &key) { m_events.remove(key); }

    int limit() const { return m_limit; }
    qint64 windowMs() const { return m_windowMs; }

private:
    // Drops the key's events that left the window; returns what is left.
    QList<qint64> &prune(const QString &key);
    // Drops every key without recent events, now and then, so the table stays small.
    void sweep(qint64 now);

    int m_limit;
    qint64 m_windowMs;
    Clock m_clock;
    QHash<QString, QList<qint64>> m_events;
    qint64 m_lastSweep = 0;
};
