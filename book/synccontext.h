#pragma once

#include "net/conflictitem.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWeakPointer>

#include <functional>

class OneBook;

// One pull of a chapter's cloud text: on whose behalf it runs, for which book,
// and what came back. Belongs to the thread that made it; the sync engine fills
// it before it queues the done callback there, so no lock is needed.
class SyncContext : public QObject
{
    Q_OBJECT
public:
    SyncContext(QPointer<QObject> owner, QWeakPointer<OneBook> book);
    ~SyncContext() override;

    QPointer<QObject> owner;
    QWeakPointer<OneBook> book;
    // One message per failure; empty after the done callback means success.
    QStringList errors;
    QList<ConflictItem> conflicts;
    QString message;
    // Progress of the pull: step text, flag and message.
    std::function<void(const QString &, int, int)> listener;
};
