#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// One-shot replies that tests set for a path through the control routes: a
// literal reply (any status and body), a delay before the ordinary reply, or
// a stall (no reply at all, until the client gives up).
struct ReplyOverride
{
    enum class Kind
    {
        Literal,
        Delay,
        Stall
    };
    Kind kind = Kind::Literal;
    int httpStatus = 200;
    QByteArray body;
    int delayMs = 0;
};

class ReplyOverrides
{
public:
    void add(const QString &path, const ReplyOverride &entry) { m_entries[path].append(entry); }
    // The next override for the path (first set, first used), consumed.
    std::optional<ReplyOverride> take(const QString &path);
    void clear() { m_entries.clear(); }

private:
    QHash<QString, QList<ReplyOverride>> m_entries;
};
