// Upload, pull, cloud deletions and the progress of sync runs.
#include "editpage/cataloguewidget.h"
#include "editpage/cataloguewidgetform.h"

#include "book/booksyncstate.h"
#include "book/booktypes.h"
#include "book/clouddeletions.h"
#include "book/onebook.h"
#include "book/onechapter.h"
#include "core/threadwait.h"
#include "editpage/cataloguecloud.h"
#include "editpage/editpagelog.h"
#include "net/deletionrecords.h"
#include "ui/framework/dialogutil.h"
#include "ui/framework/loadingdialog.h"
#include "ui/framework/plaintoast.h"

#include <QMutex>
#include <QPointer>

namespace {

// One progress dialog and one "done" notice serve every catalogue of the process.
QPointer<LoadingDialog> syncLoadingDialog;
QPointer<ToastDialog> syncDoneToast;

// Workers write the state while the GUI thread reads it: one locked copy per look.
BookSyncState::Snapshot syncSnapshot(OneBook &book)
{
    return book.getSyncState().snapshot();
}

} // namespace

bool CatalogueWidget::checkBookIdle()
{
    const BookSyncState::Snapshot state = syncSnapshot(*m_book);
    if (!state.running)
        return true;
    PlainToast::show(
        this, QStringLiteral("书籍《%1》正在%2，请稍后").arg(m_book->getBookName(), state.title),
        ToastType::Error, ToastPos::TopCenter, 4000);
    return false;
}

void CatalogueWidget::uploadCloud()
{
    if (!m_book || !checkBookIdle())
        return;
    // Chapters changed here and in the cloud are not sent: offered as a pull's conflicts.
    const QPointer<CatalogueWidget> self(this);
    CatalogueCloud::instance()->syncCloudBook(
        m_book, false, true, false, [self](QSharedPointer<OneBook>, QList<ConflictItem> found) {
            if (found.isEmpty())
                return;
            QMetaObject::invokeMethod(qApp, [self, found] {
                if (self)
                    self->offerConflicts(found);
            });
        });
}

void CatalogueWidget::pullCloud(bool full)
{
    if (!m_book || !checkBookIdle())
        return;
    if (m_book->getYunId() < 1) {
        DialogUtil::showToast(this, QStringLiteral("当前书籍未上传云端"), ToastType::Normal,
                              ToastPos::TopCenter, 4000);
        return;
    }
    // Shared with the callback, which may run late and on a worker thread.
    struct Pull
    {
        QMutex lock;
        QList<ConflictItem> conflicts;
        ThreadWait latch{1};
    };
    const auto pull = std::make_shared<Pull>();
    const QPointer<CatalogueWidget> self(this);
    CatalogueCloud::instance()->syncCloudBook(
        m_book, true, false, full, [pull](QSharedPointer<OneBook>, QList<ConflictItem> found) {
            {
                QMutexLocker locker(&pull->lock);
                pull->conflicts.append(found);
            }
            pull->latch.down();
        });
    pull->latch.wait();
    // The page (and this panel) may have been closed while waiting.
    if (!self)
        return;
    QList<ConflictItem> conflicts;
    {
        QMutexLocker locker(&pull->lock);
        conflicts = pull->conflicts;
    }
    offerConflicts(conflicts);
}

void CatalogueWidget::offerConflicts(const QList<ConflictItem> &conflicts)
{
    if (conflicts.isEmpty())
        return;
    if (isNaming()) {
        m_heldConflicts += conflicts;
        return;
    }
    CatalogueCloud::instance()->dealConflicts(conflicts, this);
}

void CatalogueWidget::deleteCloudSub(const QString &name, qint64 subId, qint64 rowId)
{
    if (subId < 1)
        return;
    UploadSub record;
    record.setSubId(subId);
    if (rowId > 0) {
        // What this computer last heard of the volume and of the chapters the cloud deletes
        // with it, as the file holds it.
        try {
            const QString &path = m_book->getMaster()->path;
            const CloudDeletions::Link link =
                CloudDeletions::link(path, CloudDeletions::Kind::Volume, rowId);
            if (link.cloudId != subId)
                return; // settled meanwhile
            record = DeletionRecords::volume(link,
                                             CloudDeletions::heldChapters(path, rowId) +
                                                 CloudDeletions::unheardChapters(path, rowId),
                                             CloudDeletions::movedOut(path, rowId));
        } catch (const QString &error) {
            // The link stays: the next pull sends the deletion.
            cloudDeletionFailed(QStringLiteral("删除分卷【%1】的云端数据失败，%2").arg(name, error),
                                ui->chapterStatckedPage);
            return;
        }
    }
    const QPointer<CatalogueWidget> self(this);
    const QWeakPointer<OneBook> book = m_book;
    CatalogueCloud::instance()->deleteUserSubs({record}, [self, book, name, subId,
                                                          rowId](bool ok, const QString &message,
                                                                 const QList<qint64> &kept) {
        const CloudDeletions::Answer answer = DeletionRecords::answer(ok, kept, subId);
        // The book's rows take the answer even when this panel has closed.
        if (const auto open = book.toStrongRef())
            CloudDeletions::answered(*open, {{CloudDeletions::Kind::Volume, rowId, subId, answer}});
        if (self)
            self->toldDeletion(answer, QStringLiteral("分卷【%1】").arg(name), message,
                               self->ui->chapterStatckedPage);
    });
}

void CatalogueWidget::deleteCloudChap(const QString &name, int subType, qint64 subId, qint64 chapId,
                                      qint64 rowId)
{
    if (chapId < 1)
        return;
    const qint64 volumeCloudId = subType != SubType::Normal ? -qint64(subType) : subId;
    QWidget *where =
        subType == SubType::Outline ? ui->outlineListStatckedPage : ui->chapterStatckedPage;
    CloudDeletions::Link link;
    link.rowId = rowId;
    link.cloudId = chapId;
    if (rowId > 0) {
        try {
            link = CloudDeletions::link(m_book->getMaster()->path, CloudDeletions::Kind::Chapter,
                                        rowId);
        } catch (const QString &error) {
            cloudDeletionFailed(QStringLiteral("删除【%1】的云端数据失败，%2").arg(name, error),
                                where);
            return;
        }
        if (link.cloudId != chapId)
            return; // settled meanwhile
    }
    const QPointer<CatalogueWidget> self(this);
    const QPointer<QWidget> place(where);
    const QWeakPointer<OneBook> book = m_book;
    CatalogueCloud::instance()->deleteUserChaps(
        {DeletionRecords::chapter(link, volumeCloudId)},
        [self, place, book, name, chapId, rowId](bool ok, const QString &message,
                                                 const QList<qint64> &kept) {
            const CloudDeletions::Answer answer = DeletionRecords::answer(ok, kept, chapId);
            if (const auto open = book.toStrongRef())
                CloudDeletions::answered(*open,
                                         {{CloudDeletions::Kind::Chapter, rowId, chapId, answer}});
            if (self && place)
                self->toldDeletion(answer, QStringLiteral("【%1】").arg(name), message, place);
        });
}

void CatalogueWidget::cloudDeletionFailed(const QString &text, QWidget *where)
{
    qCWarning(lcEditPage).noquote() << "CatalogueWidget:" << text;
    PlainToast::show(where, text, ToastType::Error, ToastPos::TopCenter, 4000);
}

void CatalogueWidget::toldDeletion(CloudDeletions::Answer answer, const QString &what,
                                   const QString &message, QWidget *where)
{
    if (answer == CloudDeletions::Answer::Refused)
        PlainToast::show(where, QStringLiteral("删除%1的云端数据失败，%2").arg(what, message),
                         ToastType::Error, ToastPos::TopCenter, 4000);
    else if (answer == CloudDeletions::Answer::Kept)
        // The other computer's change outlives the deletion; the next pull brings it here.
        PlainToast::show(where, QStringLiteral("%1已在其他设备上修改，云端数据已保留").arg(what),
                         ToastType::Normal, ToastPos::TopCenter, 4000);
}

void CatalogueWidget::onSyncStateChanged()
{
    const BookSyncState::Snapshot state = syncSnapshot(*m_book);
    if (!syncLoadingDialog && state.running) {
        // The author types on in the open chapters while the book syncs.
        syncLoadingDialog =
            LoadingDialog::showLoading(this, state.title, LoadingDialog::Keys::PassOn);
        syncLoadingDialog->setMaximumWidth(width() - 20);
    }
    if (state.running) {
        syncLoadingDialog->setText(state.text);
        return;
    }
    reloadLists();
    if (syncLoadingDialog) {
        syncLoadingDialog->close();
        if (syncLoadingDialog)
            syncLoadingDialog->deleteLater();
        syncLoadingDialog = nullptr;
    }
    // A failed run shows nothing here, nor one whose owner tells its outcome itself.
    if (state.message.isEmpty() && !state.toldByOwner && !syncDoneToast)
        syncDoneToast = PlainToast::show(this, QStringLiteral("%1完成").arg(state.title),
                                         ToastType::Success, ToastPos::TopCenter, 4000);
}
