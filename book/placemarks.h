#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <functional>

// When this computer last changed the place (volume, position) of a chapter or volume, as
// apart from its name or text: the cloud sync gives every record whose place did not change
// here the cloud's place. Kept as one book message, so the tables stay as they are.
class PlaceMarks
{
public:
    enum Kind
    {
        Chapter,
        Volume
    };

    // The book message that holds the marks.
    static QString key();

    // From the stored text; false, with nothing taken, when it is no text of marks.
    bool parse(const QString &text);
    QString toText() const;

    QDateTime placedAt(Kind kind, qint64 id) const;
    void mark(Kind kind, qint64 id, const QDateTime &at);
    // Keeps only the marks the predicate still wants (a mark whose record has synced since
    // says nothing any more).
    void keepIf(const std::function<bool(Kind, qint64, const QDateTime &)> &wanted);
    bool isEmpty() const { return m_chapters.isEmpty() && m_volumes.isEmpty(); }

private:
    QHash<qint64, QDateTime> &of(Kind kind) { return kind == Chapter ? m_chapters : m_volumes; }
    const QHash<qint64, QDateTime> &of(Kind kind) const
    {
        return kind == Chapter ? m_chapters : m_volumes;
    }

    QHash<qint64, QDateTime> m_chapters;
    QHash<qint64, QDateTime> m_volumes;
};
