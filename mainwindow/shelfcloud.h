#pragma once

#include "net/cloudbook.h"
#include "net/conflictitem.h"
#include "net/uploadbook.h"

#include <QList>
#include <QSharedPointer>

#include <functional>
#include <memory>

class OneBook;
QT_BEGIN_NAMESPACE
class QWidget;
QT_END_NAMESPACE

// The cloud calls of the book shelf, in one place: the user's cloud book list,
// deleting cloud copies, one book's sync run (pull and/or upload) and settling
// the conflicts a pull found. The standing form runs them through the service
// client, the cloud sync and the conflict dialog; tests install their own form
// with setInstance.
class ShelfCloud
{
public:
    using BooksReply =
        std::function<void(const QList<CloudBook> &books, bool ok, const QString &message)>;
    using Reply = std::function<void(bool ok, const QString &message)>;
    using SyncDone = std::function<void(QSharedPointer<OneBook>, QList<ConflictItem>)>;

    virtual ~ShelfCloud();

    // The reply runs on the GUI thread.
    virtual void getAllUserBooks(BooksReply reply);
    virtual void deleteUserBooks(const QList<UploadBook> &books, Reply reply);
    // Starts one book's run and returns at once; done may run on a worker thread.
    virtual void syncCloudBook(QSharedPointer<OneBook> book, bool pull, bool upload, bool fullPull,
                               SyncDone done);
    // The upload stage alone.
    virtual void uploadCloudBook(QSharedPointer<OneBook> book, SyncDone done);
    // Runs the conflict dialog modally; true when every item was settled.
    virtual bool dealConflicts(const QList<ConflictItem> &items, QWidget *parent);

    static ShelfCloud *instance();
    // Replaces the process-wide form; null restores the standing one.
    static void setInstance(std::shared_ptr<ShelfCloud> cloud);
};
