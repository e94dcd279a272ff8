/*
 * Passes the shelf's cloud calls on to CloudUtil and CloudManager through one replaceable shared
 * object, and settles sync conflicts in a modal dialog.
 */
#include "mainwindow/shelfcloud.h"

#include "book/onebook.h"
#include "core/utils.h"
#include "editor/conflictdealdialog.h"
#include "net/cloudmanager.h"
#include "net/cloudutil.h"

#include <QPointer>

namespace {

std::shared_ptr<ShelfCloud> &current()
{
    static std::shared_ptr<ShelfCloud> cloud = std::make_shared<ShelfCloud>();
    return cloud;
}

} // namespace

ShelfCloud::~ShelfCloud() = default;

ShelfCloud *ShelfCloud::instance()
{
    return current().get();
}

// Null puts a default object back, so instance() never returns null. A pointer taken from it
// earlier may dangle after this.
void ShelfCloud::setInstance(std::shared_ptr<ShelfCloud> cloud)
{
    current() = cloud ? std::move(cloud) : std::make_shared<ShelfCloud>();
}

void ShelfCloud::getAllUserBooks(BooksReply reply)
{
    CloudUtil::getAllUserBooks(std::move(reply));
}

void ShelfCloud::deleteUserBooks(const QList<UploadBook> &books, Reply reply)
{
    CloudUtil::deleteUserBooks(books, std::move(reply));
}

void ShelfCloud::syncCloudBook(QSharedPointer<OneBook> book, bool pull, bool upload, bool fullPull,
                               SyncDone done)
{
    CloudManager::syncCloudBook(std::move(book), pull, upload, fullPull, std::move(done));
}

void ShelfCloud::uploadCloudBook(QSharedPointer<OneBook> book, SyncDone done)
{
    syncCloudBook(std::move(book), false, true, false, std::move(done));
}

bool ShelfCloud::dealConflicts(const QList<ConflictItem> &items, QWidget *parent)
{
    if (items.isEmpty())
        return true;
    if (Utils::isExiting())
        return false;
    // exec runs its own event loop, in which the parent window may be destroyed and take the
    // dialog along. The QPointer is null then, and deleting null does nothing.
    const QPointer<ConflictDealDialog> dialog =
        new ConflictDealDialog(items, parent ? parent->window() : nullptr);
    const bool settled = dialog->exec() == QDialog::Accepted;
    delete dialog.data();
    return settled;
}
