#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

// One-shot replies that tests set for a path through the control routes: a
// literal reply (any status and body), a delay before the ordinary reply, a
// stall (no reply at all, until the client gives up), or the ordinary reply
// with one value of its envelope changed or removed.
struct ReplyOverride
{
    enum class Kind
    {
        Literal,
        Delay,
        Stall,
        Mutate
    };
    Kind kind = Kind::Literal;
    int httpStatus = 200;
    QByteArray body;
    int delayMs = 0;
    // Mutate: where in the envelope ("/data/uploadSubs/0/position"), and the
    // value put there, or the key removed.
    QString pointer;
    QJsonValue value;
    bool removeKey = false;

    // Applies a Mutate entry to an envelope's JSON text; the body is left as it
    // is when the place does not exist.
    QByteArray mutate(const QByteArray &body) const;
};

class ReplyOverrides
{
public:
    void add(const QString &path, const ReplyOverride &entry) { m_entries[path].append(entry); }
    // The next override for the path (first set, first used), consumed.
    std::optional<ReplyOverride> take(const QString &path);
    void clear() { m_entries.clear(); }

    // Delayed ordinary replies taken and not yet given: a test waits for a request the
    // client gave up on to be handled before it goes on.
    void delayStarted() { ++m_delayed; }
    void delayEnded() { --m_delayed; }
    int delayed() const { return m_delayed; }

private:
    QHash<QString, QList<ReplyOverride>> m_entries;
    int m_delayed = 0;
};
