#pragma once

#include "net/conflictitem.h"
#include "net/deletiontexts.h"
#include "net/uploadsub.h"

#include <QJsonObject>
#include <QList>
#include <QSharedPointer>

#include <functional>
#include <memory>

class OneBook;
class OneChapter;
QT_BEGIN_NAMESPACE
class QWidget;
QT_END_NAMESPACE

// The cloud calls of the catalogue, in one place: book sync (upload and pull),
// deleting cloud volumes and chapters, and settling conflicts after a pull.
// The standing form runs them through the cloud sync and the service client, and
// settles conflicts in the conflict dialog; tests install their own with setInstance.
class CatalogueCloud
{
public:
    using SyncDone = std::function<void(QSharedPointer<OneBook>, QList<ConflictItem>)>;
    // kept: the records the cloud kept, changed elsewhere since this computer heard of them.
    using Reply = std::function<void(bool ok, const QString &message, const QList<qint64> &kept)>;

    virtual ~CatalogueCloud();

    // Runs the pull and/or upload stage; done (when set) gets the conflicts the
    // pull found and may run on a worker thread. Progress arrives as BusEvent 8.
    virtual void syncCloudBook(QSharedPointer<OneBook> book, bool pull, bool upload, bool full,
                               SyncDone done);
    // Each volume record carries its cloud id under "subId", and as this computer last heard
    // of it (DeletionRecords); the reply runs on the GUI thread.
    virtual void deleteUserSubs(const QList<UploadSub> &volumes, Reply reply);
    // Each chapter record carries "subId" (-2 for the outline) and "chapId", and as this
    // computer last heard of it.
    virtual void deleteUserChaps(const QList<UploadChap> &chapters, Reply reply);
    // Brings the texts that never came here of chapters about to be deleted, or searched
    // book-wide, from their cloud copies; done (GUI thread) gets the first chapter whose text
    // could not be had and why, and never runs once stop is set.
    virtual void fetchTextsBeforeDeletion(QSharedPointer<OneBook> book,
                                          const QList<QSharedPointer<OneChapter>> &chapters,
                                          DeletionTexts::Stop stop, DeletionTexts::Done done);
    // Lets the author settle the listed chapters; returns when that is done.
    virtual void dealConflicts(const QList<ConflictItem> &items, QWidget *parent);

    static CatalogueCloud *instance();
    // Replaces the process-wide form; null restores the standing one.
    static void setInstance(std::shared_ptr<CatalogueCloud> cloud);
};
