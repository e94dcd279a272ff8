/*
 * Converts between two hashes of id to time, one for chapters and one for volumes, and a compact
 * JSON object with a member for each. Marking and pruning change memory alone, so the caller has
 * to store toText() for them to last.
 */
#include "book/placemarks.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString kChapters = QStringLiteral("chapters");
const QString kVolumes = QStringLiteral("volumes");

bool read(const QJsonValue &value, QHash<qint64, QDateTime> *into)
{
    // A missing member counts as no marks; one that is present but not an object fails the whole
    // text.
    if (value.isUndefined())
        return true;
    if (!value.isObject())
        return false;
    const QJsonObject object = value.toObject();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        bool ok = false;
        const qint64 id = it.key().toLongLong(&ok);
        const QDateTime at = QDateTime::fromString(it.value().toString(), Qt::ISODateWithMs);
        // One bad entry, such as the key "12a" or an unreadable time, rejects everything.
        if (!ok || !at.isValid())
            return false;
        into->insert(id, at);
    }
    return true;
}

QJsonObject written(const QHash<qint64, QDateTime> &marks)
{
    QJsonObject object;
    // JSON keys are strings: id 42 is written as "42", which read() turns back into a number.
    for (auto it = marks.constBegin(); it != marks.constEnd(); ++it)
        object.insert(QString::number(it.key()), it.value().toString(Qt::ISODateWithMs));
    return object;
}

} // namespace

QString PlaceMarks::key()
{
    return QStringLiteral("placedHere");
}

bool PlaceMarks::parse(const QString &text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject())
        return false;
    // Filled apart from the members, so a failure in the volumes does not leave the new chapters
    // behind.
    QHash<qint64, QDateTime> chapters;
    QHash<qint64, QDateTime> volumes;
    if (!read(document.object().value(kChapters), &chapters) ||
        !read(document.object().value(kVolumes), &volumes))
        return false;
    m_chapters = chapters;
    m_volumes = volumes;
    return true;
}

QString PlaceMarks::toText() const
{
    const QJsonObject object{{kChapters, written(m_chapters)}, {kVolumes, written(m_volumes)}};
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QDateTime PlaceMarks::placedAt(Kind kind, qint64 id) const
{
    // An id without a mark gives an invalid QDateTime.
    return of(kind).value(id);
}

void PlaceMarks::mark(Kind kind, qint64 id, const QDateTime &at)
{
    of(kind).insert(id, at);
}

void PlaceMarks::keepIf(const std::function<bool(Kind, qint64, const QDateTime &)> &wanted)
{
    for (const Kind kind : {Chapter, Volume}) {
        QHash<qint64, QDateTime> &marks = of(kind);
        for (auto it = marks.begin(); it != marks.end();) {
            if (wanted(kind, it.key(), it.value()))
                ++it;
            else
                it = marks.erase(it);
        }
    }
}
