#pragma once

#include <QDateTime>
#include <QSharedPointer>
#include <QString>
#include <QVariant>

class OneChapter;

// The one rule for the versions a pull keeps, on every road that stores a pulled text (the
// sync run, a chapter's pull, an open editor taking a pulled text, a conflict settled for
// the cloud): a version records something. Never an empty text, never the text the
// chapter's newest version holds already, never a text the pull leaves as it was.
class PulledText
{
public:
    // OneChapter::setText of the pulled text; the replaced text becomes a version only under
    // the rule. False, with the reason in the chapter's lastError, when nothing was stored.
    static bool store(const QSharedPointer<OneChapter> &chapter, const QString &text,
                      const QVariant &count, const QDateTime &textTime);
    // OneChapter::saveHistory of the text under the rule; true also when there was nothing
    // to keep.
    static bool keepVersion(const QSharedPointer<OneChapter> &chapter, const QString &text,
                            const QVariant &count = QVariant());
};
