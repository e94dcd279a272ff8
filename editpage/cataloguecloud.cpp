#include "editpage/cataloguecloud.h"

#include "book/onebook.h"
#include "book/onechapter.h"
#include "core/utils.h"
#include "editor/conflictdealdialog.h"
#include "editor/typingpause.h"
#include "net/cloudmanager.h"
#include "net/cloudutil.h"
#include "net/deletionrecords.h"
#include "net/deletiontexts.h"
#include "net/uploadsub.h"

#include <QPointer>

namespace {

std::shared_ptr<CatalogueCloud> &current()
{
    static std::shared_ptr<CatalogueCloud> cloud = std::make_shared<CatalogueCloud>();
    return cloud;
}

} // namespace

CatalogueCloud::~CatalogueCloud() = default;

CatalogueCloud *CatalogueCloud::instance()
{
    return current().get();
}

void CatalogueCloud::setInstance(std::shared_ptr<CatalogueCloud> cloud)
{
    current() = cloud ? std::move(cloud) : std::make_shared<CatalogueCloud>();
}

void CatalogueCloud::syncCloudBook(QSharedPointer<OneBook> book, bool pull, bool upload, bool full,
                                   SyncDone done)
{
    CloudManager::syncCloudBook(std::move(book), pull, upload, full, std::move(done));
}

void CatalogueCloud::deleteUserSubs(const QList<UploadSub> &volumes, Reply reply)
{
    DeletionRecords::sendVolumes(volumes, std::move(reply));
}

void CatalogueCloud::deleteUserChaps(const QList<UploadChap> &chapters, Reply reply)
{
    DeletionRecords::sendChapters(chapters, std::move(reply));
}

void CatalogueCloud::fetchTextsBeforeDeletion(QSharedPointer<OneBook> book,
                                              const QList<QSharedPointer<OneChapter>> &chapters,
                                              DeletionTexts::Stop stop, DeletionTexts::Done done)
{
    DeletionTexts::fetch(std::move(book), chapters, std::move(stop), std::move(done));
}

void CatalogueCloud::dealConflicts(const QList<ConflictItem> &items, QWidget *parent)
{
    if (items.isEmpty())
        return;
    // The dialog takes the keyboard: it opens once the author's typing pauses, so that no
    // key typed for the editor goes to it.
    const QPointer<QWidget> owner(parent);
    TypingPause::waitQuiet();
    // A pull waited in a local loop; the application may have been told to close meanwhile,
    // or the page closed.
    if (Utils::isExiting() || (parent && !owner))
        return;
    const QPointer<ConflictDealDialog> dialog =
        new ConflictDealDialog(items, owner ? owner->window() : nullptr);
    dialog->exec();
    delete dialog.data();
}
