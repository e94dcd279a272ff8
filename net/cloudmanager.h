#pragma once

#include <QPointer>
#include <QSharedPointer>
#include <functional>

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
};
