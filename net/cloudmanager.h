#pragma once

#include <QPointer>
#include <QSharedPointer>
#include <functional>

class OneBook;
class OneChapter;
class SyncContext;

// The cloud sync engine. Only the pull of one chapter exists yet, and it cannot reach
// the service: it reports so through the context, the way a failed request does.
class CloudManager
{
public:
    using PullDone = std::function<void(QPointer<SyncContext>)>;

    // Pulls the chapter's cloud text into the book; the outcome lands in the context and
    // done (then onPulled after a stored text) runs in the context's thread. Returns at once.
    static void pullChapter(QPointer<SyncContext> context, QSharedPointer<OneChapter> chapter,
                            bool collectConflicts, PullDone done, std::function<void()> onPulled);

    static QString pullUnavailableText();

    // The writers of a book's job state; both announce the change as bus event 8 with the
    // book. Any thread. beginSync starts a run: the title, no progress, no message, abort
    // off, and the text unless it is a null string.
    static void beginSync(const QSharedPointer<OneBook> &book, const QString &title,
                          const QString &text);
    // A null text or message leaves the old one; a running job clears abort.
    static void setSyncProgress(const QSharedPointer<OneBook> &book, bool running, float progress,
                                const QString &text, const QString &message);
};
