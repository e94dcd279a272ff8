#include "net/cloudmanager.h"

#include "book/synccontext.h"

#include <QMetaObject>

QString CloudManager::pullUnavailableText()
{
    return QStringLiteral("暂不能拉取云端章节：云端同步尚未开放");
}

void CloudManager::pullChapter(QPointer<SyncContext> context, QSharedPointer<OneChapter> chapter,
                               bool collectConflicts, PullDone done, std::function<void()> onPulled)
{
    Q_UNUSED(chapter);
    Q_UNUSED(collectConflicts);
    Q_UNUSED(onPulled);
    if (!context) {
        return;
    }
    if (context->listener) {
        context->listener(QStringLiteral("拉取章节"), 0, 0);
    }
    context->errors.append(pullUnavailableText());
    if (done) {
        QMetaObject::invokeMethod(
            context.data(), [context, done]() { done(context); }, Qt::QueuedConnection);
    }
}
