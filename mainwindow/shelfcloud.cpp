#include "mainwindow/shelfcloud.h"

#include "book/onebook.h"
#include "editpage/cataloguecloud.h"

#include <QApplication>
#include <QTimer>

namespace {

std::shared_ptr<ShelfCloud> &current()
{
    static std::shared_ptr<ShelfCloud> cloud = std::make_shared<ShelfCloud>();
    return cloud;
}

} // namespace

ShelfCloud::~ShelfCloud() = default;

QString ShelfCloud::unavailableText()
{
    return CatalogueCloud::unavailableText();
}

ShelfCloud *ShelfCloud::instance()
{
    return current().get();
}

void ShelfCloud::setInstance(std::shared_ptr<ShelfCloud> cloud)
{
    current() = cloud ? std::move(cloud) : std::make_shared<ShelfCloud>();
}

void ShelfCloud::getAllUserBooks(BooksReply reply)
{
    if (reply)
        QTimer::singleShot(0, qApp, [reply] { reply({}, false, unavailableText()); });
}

void ShelfCloud::deleteUserBooks(const QList<UploadBook> &, Reply reply)
{
    if (reply)
        QTimer::singleShot(0, qApp, [reply] { reply(false, unavailableText()); });
}

void ShelfCloud::syncCloudBook(QSharedPointer<OneBook> book, bool pull, bool upload, bool fullPull,
                               SyncDone done)
{
    CatalogueCloud::instance()->syncCloudBook(std::move(book), pull, upload, fullPull,
                                              std::move(done));
}

void ShelfCloud::uploadCloudBook(QSharedPointer<OneBook> book, SyncDone done)
{
    syncCloudBook(std::move(book), false, true, false, std::move(done));
}

bool ShelfCloud::dealConflicts(const QList<ConflictItem> &items, QWidget *parent)
{
    // The catalogue's notice keeps the local texts; nothing was settled.
    CatalogueCloud::instance()->dealConflicts(items, parent);
    return false;
}
