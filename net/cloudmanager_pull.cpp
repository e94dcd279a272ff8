#include "net/cloudmanager.h"

#include "book/onechapter.h"
#include "book/openeditors.h"
#include "book/pulledtext.h"
#include "book/synccontext.h"
#include "core/busevent.h"
#include "core/eventbus.h"
#include "net/cloudtextreader.h"
#include "net/cloudutil.h"

#include <QMetaObject>

namespace {

// What one chapter pull found, handed from the reply (GUI thread) to the context's thread.
struct PullOutcome
{
    QString message;
    QStringList errors;
    QList<ConflictItem> conflicts;
    bool pulled = false;
};

// Fills the context in its own thread and runs onPulled (after a stored text) and done
// there; nothing at all once the context is gone.
void deliver(const QPointer<SyncContext> &context, const PullOutcome &outcome,
             const CloudManager::PullDone &done, const std::function<void()> &onPulled)
{
    SyncContext *target = context.data();
    if (!target)
        return;
    QMetaObject::invokeMethod(
        target,
        [context, outcome, done, onPulled]() {
            if (!context)
                return;
            if (!outcome.message.isNull())
                context->message = outcome.message;
            context->errors += outcome.errors;
            context->conflicts += outcome.conflicts;
            if (outcome.pulled && onPulled)
                onPulled();
            if (done && context)
                done(context);
        },
        Qt::QueuedConnection);
}

// Stores a cloud text that is newer than the local one, with the replaced text kept as
// a version. The cloud's digest and time are recorded only once the text is stored.
void storeCloudText(const QSharedPointer<OneChapter> &chapter, const UploadChap &cloud,
                    PullOutcome &outcome)
{
    QString text;
    if (CloudTextReader::read(cloud, &text) != CloudTextReader::Read) {
        outcome.errors << CloudTextReader::unreadableText();
        return;
    }
    if (!PulledText::store(chapter, text, cloud.getChapLength(), cloud.getTextUpdatedAt())) {
        outcome.errors << chapter->lastError();
        return;
    }
    chapter->setYunMd5(cloud.getMd5());
    chapter->setYunTextUpdatedAt(cloud.getTextUpdatedAt());
    chapter->setSelection(cloud.getSelection());
    outcome.message = QStringLiteral("拉取云端数据完成");
    outcome.pulled = true;
    // Outside a sync run: whoever shows the chapter's cloud state learns it changed.
    EventBus::post(BusEvent::chapterCloudStateChanged, chapter.data());
}

// The open editor of the chapter holds typing not stored yet. The reply decides on the
// stored text: that typing is a change here, which the cloud's text never replaces.
bool typedHere(const QSharedPointer<OneChapter> &chapter)
{
    return chapter->textUpdatedAt().isValid() && OpenEditors::holdsUnstoredText(chapter.data());
}

// The local text changed after it last matched the cloud's.
bool changedSinceSync(const QSharedPointer<OneChapter> &chapter)
{
    const QDateTime local = chapter->textUpdatedAt();
    return local.isValid() && (local > chapter->yunTextUpdatedAt() || typedHere(chapter));
}

} // namespace

void CloudManager::pullChapter(QPointer<SyncContext> context, QSharedPointer<OneChapter> chapter,
                               bool collectConflicts, PullDone done, std::function<void()> onPulled)
{
    if (!context || !chapter)
        return;
    if (context->listener)
        context->listener(QStringLiteral("拉取章节"), 0, 0);
    // A book no sync may touch asks the service nothing: the refusal is the pull's failure.
    if (const QString refused = syncRefusal(chapter->getBook().toStrongRef()); !refused.isEmpty()) {
        PullOutcome outcome;
        outcome.errors << refused;
        deliver(context, outcome, done, onPulled);
        return;
    }

    CloudUtil::getUserChap(
        chapter->yunId().toLongLong(),
        [context, chapter, collectConflicts, done, onPulled](const UploadChap &cloud, bool ok,
                                                             const QString &message) {
            // Whoever asked is gone: the pull is dropped, nothing is written.
            if (!context)
                return;
            PullOutcome outcome;
            if (!ok) {
                outcome.errors << message;
                deliver(context, outcome, done, onPulled);
                return;
            }
            const QDateTime local = chapter->textUpdatedAt();
            const QDateTime remote = cloud.getTextUpdatedAt();
            if (local == remote) {
                outcome.message = QStringLiteral("当前章节与云端内容一致");
            } else if (local > remote) {
                if (collectConflicts)
                    outcome.conflicts << ConflictItem{chapter, cloud};
                else
                    outcome.message = QStringLiteral("本地内容已最新");
            } else if (changedSinceSync(chapter)) {
                // Both sides changed: never settled by overwriting the local text.
                if (collectConflicts)
                    outcome.conflicts << ConflictItem{chapter, cloud};
                else
                    outcome.errors << QStringLiteral("本地与云端内容均有修改，请强制拉取处理冲突");
            } else if (cloud.getText().isNull()) {
                // The record came without its text: fetch it, then store it, unless the
                // author typed meanwhile (then both sides changed).
                const QString seenMd5 = chapter->getMd5();
                CloudUtil::getUserChapText(
                    chapter->yunId().toLongLong(),
                    [context, chapter, cloud, collectConflicts, seenMd5, done,
                     onPulled](const QString &text, bool ok, const QString &message) {
                        if (!context)
                            return;
                        PullOutcome outcome;
                        if (!ok) {
                            outcome.errors << message;
                        } else if (chapter->getMd5() != seenMd5 || typedHere(chapter)) {
                            if (collectConflicts)
                                outcome.conflicts << ConflictItem{chapter, cloud};
                            else
                                outcome.errors
                                    << QStringLiteral("本地与云端内容均有修改，请强制拉取处理冲突");
                        } else {
                            UploadChap withText = cloud;
                            withText.setText(text.isNull() ? QStringLiteral("") : text);
                            storeCloudText(chapter, withText, outcome);
                        }
                        deliver(context, outcome, done, onPulled);
                    });
                return;
            } else {
                storeCloudText(chapter, cloud, outcome);
            }
            deliver(context, outcome, done, onPulled);
        });
}
