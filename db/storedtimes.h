#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>

// Turns the times of one result into date-times, parsing each distinct stored text once:
// rows written together carry the same few times, and each parse of a local time costs
// a time-zone look-up.
class StoredTimes
{
public:
    QDateTime parse(const QString &text)
    {
        const auto known = m_seen.constFind(text);
        if (known != m_seen.constEnd())
            return known.value();
        const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
        m_seen.insert(text, time);
        return time;
    }

private:
    QHash<QString, QDateTime> m_seen;
};
