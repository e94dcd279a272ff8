// Creating, deleting, restoring and purging from the catalogue.
#include "editpage/cataloguewidget.h"
#include "editpage/cataloguewidgetform.h"

#include "book/booktypes.h"
#include "book/clouddeletions.h"
#include "book/onebook.h"
#include "book/onechapter.h"
#include "book/onesubsection.h"
#include "core/busevent.h"
#include "core/eventbus.h"
#include "core/lambdathread.h"
#include "editpage/cataloguecloud.h"
#include "editpage/chapterlistdelegate.h"
#include "editpage/chapterlistmodel.h"
#include "editpage/editpagelog.h"
#include "editpage/outlinelistdelegate.h"
#include "editpage/outlinelistmodel.h"
#include "editpage/recyclelistmodel.h"
#include "ui/framework/basedialog.h"
#include "ui/framework/dialogutil.h"
#include "ui/framework/emptydialog.h"
#include "ui/framework/loadingdialog.h"
#include "ui/framework/plaintoast.h"

#include <QButtonGroup>
#include <QListView>
#include <QMenu>
#include <QPushButton>

namespace {

void errorToast(QWidget *where, const QString &text)
{
    PlainToast::show(where, text, ToastType::Error, ToastPos::TopCenter, 4000);
}

// The pointer is tested twice because closing a dialog can also destroy it, and QPointer then
// reads null. With the dialog already gone, both steps are skipped.
void closeLoading(const QPointer<LoadingDialog> &loading)
{
    if (loading)
        loading->close();
    if (loading)
        loading->deleteLater();
}

// Why a chapter is not restored: its text is nowhere this computer can reach. The cloud
// keeps a deleted chapter's last text, but the confirmed deletion unlinked the chapter from
// its cloud copy here, and the texts that could still be fetched were fetched before it.
QString textOutOfReach()
{
    // It begins with a full-width comma because callers append it to a finished failure sentence.
    return QStringLiteral("，该章节的内容从未下载到本机，云端副本已删除");
}

// Compares ids rather than pointers, so a chapter already listed through another object is still
// found.
bool hasChapterId(const QList<QSharedPointer<OneChapter>> &chapters, qint64 id)
{
    for (const auto &chapter : chapters) {
        if (chapter->id().toLongLong() == id)
            return true;
    }
    return false;
}

} // namespace

// Returns true only when the user accepts. If m_confirm is set, it answers in place of the dialog
// and receives the same title, text and window position.
bool CatalogueWidget::confirm(const QString &title, const QString &text, QListView *view,
                              const QPoint &pos)
{
    // pos is in the view's viewport coordinates and the dialog is placed in the window's, hence
    // the mapping. Without a view the point is null and setShowPos is not called.
    const QPoint at = view ? view->viewport()->mapTo(window(), pos) : QPoint();
    if (m_confirm)
        return m_confirm(title, text, at);
    BaseDialog *dialog = DialogUtil::createBaseDialog(window(), title, text, true, true, false, 0,
                                                      false, QString(), 1, 100);
    if (view)
        dialog->setShowPos(at);
    // exec() runs a nested event loop in which the dialog can be destroyed along with its parent
    // window. The guard then holds null, and deleting null does nothing.
    const QPointer<BaseDialog> guard(dialog);
    const int result = dialog->exec();
    delete guard.data();
    return result == QDialog::Accepted;
}

// ---------------------------------------------------------------- creating

void CatalogueWidget::newChapter()
{
    // The recycle page has no new entries of its own: chapters are made in front.
    if (currentPage() == RecyclePage)
        ui->chapters->click();
    // The page is asked for again here instead of in an else branch, because the click above runs
    // its handlers before it returns.
    if (currentPage() == ChapterPage) {
        if (!m_chapterListModel)
            return;
        const QModelIndexList selected = ui->chapterListView->selectionModel()->selectedIndexes();
        // With no selection the new chapter goes into the last volume: 3 volumes give index 2. No
        // volumes give -1, which the range check below turns away. A selected row gives the volume
        // it belongs to.
        const int volume = selected.isEmpty()
                               ? m_chapterListModel->subsectionCount() - 1
                               : m_chapterListModel->rowPosition(selected.first().row()).x();
        qCDebug(lcEditPage) << "CatalogueWidget::newChapter:" << volume;
        if (volume < 0 || volume >= m_chapterListModel->subsectionCount())
            return;
        const QModelIndex index =
            m_chapterListModel->addChapter(volume, m_book->getNewChapterName(qint64(volume)));
        qCDebug(lcEditPage) << "CatalogueWidget::newChapter:" << index;
        if (!index.isValid()) {
            errorToast(ui->chapterStatckedPage, QStringLiteral("创建新章节失败"));
            return;
        }
        editRow(ui->chapterListView, index, true);
        // Opened once its first name is saved and the editor gone.
        m_newEntry = index.data(Qt::UserRole).value<QSharedPointer<OneChapter>>();
    } else if (currentPage() == OutlinePage) {
        if (!m_outlineListModel)
            return;
        const QModelIndex index = m_outlineListModel->addOutline(QStringLiteral("新建大纲"));
        qCDebug(lcEditPage) << "CatalogueWidget::newChapter:" << index;
        if (!index.isValid()) {
            errorToast(ui->outlineListStatckedPage, QStringLiteral("创建新大纲失败"));
            return;
        }
        editRow(ui->outlineListView, index, true);
        m_newEntry = index.data(Qt::UserRole).value<QSharedPointer<OneChapter>>();
    }
}

void CatalogueWidget::newSubsection()
{
    // Works from whichever page is in front: the chapter page is brought up first, since the name
    // editor opens in its list.
    if (!m_chapterListModel)
        return;
    ui->chapters->click();
    const QModelIndex index = m_chapterListModel->addSubsection(m_book->getNewSubsectionName());
    if (!index.isValid()) {
        errorToast(ui->chapterStatckedPage, QStringLiteral("创建新分卷失败"));
        return;
    }
    editRow(ui->chapterListView, index, false);
}

// ---------------------------------------------------------------- deleting

void CatalogueWidget::deleteItem(const QPoint &pos, const QPoint &position)
{
    // position holds the volume index in x and the chapter index in y, with a negative y for the
    // volume's own header. So (2, -1) is the third volume and (2, 0) is its first chapter. A
    // negative x means no row.
    if (!m_chapterListModel || position.x() < 0)
        return;
    const bool header = position.y() < 0;
    if (header && position.x() == 0)
        return; // the related-material volume is never deleted
    // These shared pointers keep both objects alive through the dialog and a possible fetch, after
    // which the indexes in position may no longer fit.
    const auto volume = m_chapterListModel->subsectionAt(position.x());
    const auto chapter = header ? QSharedPointer<OneChapter>()
                                : m_chapterListModel->chapterAt(position.x(), position.y());
    if (!volume || (!header && !chapter))
        return;
    const QString kind = header ? QStringLiteral("分卷") : QStringLiteral("章节");
    const QString name = header ? volume->name() : chapter->name();
    // Used only to word the question: an id of 1 or more adds the sentence about cloud data.
    // removeFromBook reads the id again when the deletion really happens.
    const qint64 yunId = header ? volume->yunId().toLongLong() : chapter->yunId().toLongLong();
    // The three values go into one arg() call, which replaces them in a single pass. A name that
    // itself contains "%3" is therefore left as it is, which chained calls would not ensure.
    const QString text =
        QStringLiteral("您是否确认删除%1【%2】？%3\n删除后将会在本地回收站暂存到1个月。")
            .arg(kind, name, yunId >= 1 ? QStringLiteral("并同时删除云端数据？") : QString());
    if (!confirm(QStringLiteral("删除%1").arg(kind), text, ui->chapterListView, pos))
        return;
    // The deletion may run long after this method has returned, when a fetch completes, so the
    // widget is held weakly and tested before use.
    const QPointer<CatalogueWidget> self(this);
    // For a volume, its whole chapter list is checked for texts to fetch. One text that can't be
    // fetched stops the deletion of the volume, not just of that chapter.
    deleteWithTexts(header ? volume->getChapters(false)
                           : QList<QSharedPointer<OneChapter>>{chapter},
                    QStringLiteral("%1【%2】").arg(kind, name), ui->chapterStatckedPage,
                    [self, volume, chapter] {
                        if (self)
                            self->removeFromBook(volume, chapter);
                    });
    // Runs at once, even while a fetch is still under way; removeFromBook clears the selection
    // again afterwards.
    ui->chapterListView->clearSelection();
}

// Finds the entry by its object, not by the indexes the user clicked. If the volume or chapter is
// no longer in the book's lists, nothing happens and no message is shown. A null chapter means the
// volume itself is to go.
void CatalogueWidget::removeFromBook(const QSharedPointer<OneSubsection> &volume,
                                     const QSharedPointer<OneChapter> &chapter)
{
    // Where it stands now: a pull may have run while its text came.
    const int at = m_chapterListModel ? int(m_book->getSubsections(false).indexOf(volume)) : -1;
    // Stays -1 for a volume, which is how removeItem is told to take the volume and not one of its
    // chapters.
    const int listIndex = chapter ? int(volume->getChapters(false).indexOf(chapter)) : -1;
    if (at < 0 || (chapter && listIndex < 0))
        return;
    // The name and ids are copied before removeItem runs, so the cloud request carries what the
    // entry had while it was still in the book.
    const QString name = chapter ? chapter->name() : volume->name();
    const qint64 volumeYunId = volume->yunId().toLongLong();
    const qint64 yunId = chapter ? chapter->yunId().toLongLong() : volumeYunId;
    const qint64 rowId = chapter ? chapter->id().toLongLong() : volume->id().toLongLong();
    // Open editors close their tabs before the chapters go.
    EventBus::post(BusEvent::chapterDeleted, chapter ? static_cast<void *>(chapter.data())
                                                     : static_cast<void *>(volume.data()));
    // The cloud is asked only after the local removal has succeeded; a failed removal sends no
    // request.
    if (m_chapterListModel->removeItem(at, listIndex)) {
        if (!chapter)
            deleteCloudSub(name, yunId, rowId);
        else
            deleteCloudChap(name, SubType::Normal, volumeYunId, yunId, rowId);
    } else {
        errorToast(ui->chapterStatckedPage, QStringLiteral("删除【%1】失败").arg(name));
    }
    ui->chapterListView->clearSelection();
}

// Runs deletion at once when no text is missing, later from the fetch's answer when one is, and
// not at all when the fetch fails. Callers must not assume it has run when this returns, and
// deletion must check that whatever it touches still exists.
void CatalogueWidget::deleteWithTexts(const QList<QSharedPointer<OneChapter>> &chapters,
                                      const QString &what, QWidget *where,
                                      const std::function<void()> &deletion)
{
    QList<QSharedPointer<OneChapter>> pending;
    for (const auto &chapter : chapters) {
        if (chapter->isTextOnlyInCloud())
            pending.append(chapter);
    }
    // Nothing to fetch: deletion runs inside this call, and a fetch already under way is left
    // alone.
    if (pending.isEmpty()) {
        deletion();
        return;
    }
    // One fetch at a time: the loading indicator covers the catalogue while it runs.
    endDeletionFetch();
    // Each fetch gets a flag of its own. The earlier flag stays raised for the fetch that was
    // handed it, so starting a new one can't set the old one going again.
    m_deletionStop = DeletionTexts::makeStop();
    m_deletionLoading = DialogUtil::showLoading(this, QStringLiteral("正在下载章节内容..."));
    // The answer closes the indicator of its own fetch. Going through m_deletionLoading instead, a
    // late answer could close the one belonging to a newer fetch.
    const QPointer<LoadingDialog> loading = m_deletionLoading;
    const QPointer<QWidget> place(where);
    CatalogueCloud::instance()->fetchTextsBeforeDeletion(
        m_book, pending, m_deletionStop,
        [loading, place, what, deletion](const DeletionTexts::Outcome &outcome) {
            closeLoading(loading);
            if (outcome.failure == DeletionTexts::Failure::None) {
                deletion();
                return;
            }
            // With the page gone, or no chapter named in the outcome, the failure ends without a
            // message. The entry stays, as deletion was not called.
            if (!place || !outcome.chapter)
                return;
            const QString chapter = QStringLiteral("【%1】").arg(outcome.chapter->name());
            // Tells a text the cloud no longer has from one that merely could not be downloaded;
            // the advice at the end of the message follows the same distinction.
            const QString why = outcome.failure == DeletionTexts::Failure::Gone
                                    ? QStringLiteral("云端已没有章节%1的内容").arg(chapter)
                                    : QStringLiteral("未能从云端下载章节%1的内容").arg(chapter);
            errorToast(place, QStringLiteral("删除%1失败，%2，%3")
                                  .arg(what, why, DeletionTexts::advice(outcome.failure)));
        });
}

// Raises the stop flag before letting go of it: the fetch was given the same flag, while reset()
// drops just this widget's hold. With no fetch running, the null checks make the call harmless,
// which is why deleteWithTexts can call it unconditionally.
void CatalogueWidget::endDeletionFetch()
{
    if (m_deletionStop)
        m_deletionStop->store(true);
    m_deletionStop.reset();
    closeLoading(m_deletionLoading);
}

// The same course as deleteItem, but the outline is a flat list, so a single row is enough to find
// the entry.
void CatalogueWidget::deleteOutline(const QPoint &pos, int row)
{
    if (!m_outlineListModel)
        return;
    const auto entry = m_outlineListModel->chapterAt(row);
    if (!entry)
        return;
    const QString name = entry->name();
    const qint64 yunId = entry->yunId().toLongLong();
    const QString text =
        QStringLiteral("您是否确认删除大纲【%1】？%2\n删除后将会在本地回收站暂存到1个月。")
            .arg(name, yunId >= 1 ? QStringLiteral("并同时删除云端数据？") : QString());
    if (!confirm(QStringLiteral("删除大纲"), text, ui->outlineListView, pos))
        return;
    const QPointer<CatalogueWidget> self(this);
    // Captures the entry and not the row, because rows can shift before the deletion runs.
    deleteWithTexts({entry}, QStringLiteral("大纲【%1】").arg(name), ui->outlineListStatckedPage,
                    [self, entry] {
                        if (self)
                            self->removeOutline(entry);
                    });
    ui->outlineListView->clearSelection();
}

// Looks the row up afresh, and an entry that has left the list, or a missing model, ends the call
// quietly.
void CatalogueWidget::removeOutline(const QSharedPointer<OneChapter> &entry)
{
    const int row = m_outlineListModel ? m_outlineListModel->rowOf(entry) : -1;
    if (row < 0)
        return;
    const QString name = entry->name();
    const qint64 yunId = entry->yunId().toLongLong();
    EventBus::post(BusEvent::chapterDeleted, entry.data());
    // removeItem takes a list index, not a view row, so the row is converted first. The cloud
    // request follows only on success.
    if (m_outlineListModel->removeItem(m_outlineListModel->listIndex(row)))
        deleteCloudChap(name, SubType::Outline, 0, yunId, entry->id().toLongLong());
    else
        errorToast(ui->outlineListStatckedPage, QStringLiteral("删除大纲失败"));
    ui->outlineListView->clearSelection();
}

// ---------------------------------------------------------------- recycle bin

bool CatalogueWidget::purge(const QSharedPointer<OneChapter> &chapter, bool askCloud,
                            QString *error)
{
    // The file's word: the loaded object may be older than an answer.
    CloudDeletions::Link link;
    // The link is read before the chapter is deleted, so the cloud ids are in hand for the request
    // further down. If the read fails, the method returns false with the reason in error and the
    // chapter untouched.
    try {
        link = CloudDeletions::link(m_book->getMaster()->path, CloudDeletions::Kind::Chapter,
                                    chapter->id().toLongLong());
    } catch (const QString &failure) {
        qCWarning(lcEditPage).noquote() << "CatalogueWidget::purge:" << failure;
        *error = failure;
        return false;
    }
    // Taken before the deletion as well. The chapter holds its volume weakly; if the volume is
    // gone this is null and no cloud request is made.
    const auto volume = chapter->getSubsection().toStrongRef();
    // Its cloud deletion not confirmed, the row stays hidden with its link until it is.
    if (!chapter->deleteThisChapterCompletely()) {
        *error = chapter->lastError();
        return false;
    }
    // askCloud is false when restoreOrPurge sends one request for the whole volume, which would
    // make a request per chapter redundant.
    if (askCloud && link.cloudId > 0 && volume)
        deleteCloudChap(chapter->name(),
                        volume->subType().toInt() == SubType::Outline ? SubType::Outline
                                                                      : SubType::Normal,
                        volume->yunId().toLongLong(), link.cloudId, link.rowId);
    return true;
}

// Reads on a worker thread and hands the result to onRecycleLoaded when it finishes. The book and
// the result are captured by shared pointer, so both outlive this call while the worker uses them.
void CatalogueWidget::loadRecycle()
{
    // The notice from an earlier empty load is removed first, or it would remain over a list that
    // now has rows.
    if (m_recycleEmptyWidget) {
        m_recycleEmptyWidget->close();
        m_recycleEmptyWidget->deleteLater();
        m_recycleEmptyWidget = nullptr;
    }
    if (!m_book)
        return;
    const QPointer<LoadingDialog> loading =
        DialogUtil::showLoading(this, QStringLiteral("加载中..."));
    // The view shows nothing while the worker reads. onRecycleLoaded attaches a model again, so
    // after a failed read the view stays empty beneath the error message.
    ui->recycleListView->setModel(nullptr);
    // The list and the error travel in a shared result, so a completion that
    // is dropped leaks nothing; the list shown is the one whose read was checked.
    struct Read
    {
        QList<QSharedPointer<OneSubsection>> volumes;
        QString error;
    };
    const QSharedPointer<OneBook> book = m_book;
    const auto read = QSharedPointer<Read>::create();
    LambdaThread::startWithResult(
        [book, read]() -> void * {
            // The stored error is cleared before the read and collected after it, so an older
            // failure is not taken for one of this read. The deleted chapters are loaded between
            // the two so that their errors are caught too.
            BookDaoMaster *master = book->getMaster();
            master->setLastError(QString());
            read->volumes = book->getHasDeletedChaptersSubs();
            for (const auto &volume : std::as_const(read->volumes))
                volume->getDeletedChapters(true);
            read->error = master->lastError();
            return nullptr;
        },
        this,
        [this, loading, read](void *) {
            // A failed read shows as a failure, never as an empty recycle bin.
            if (read->error.isEmpty())
                onRecycleLoaded(read->volumes);
            else
                errorToast(ui->recycleStatckedPage,
                           QStringLiteral("加载回收站失败：%1").arg(read->error));
            // Closed on success and failure alike, after the list or the error has been put up.
            closeLoading(loading);
        });
}

// The model and delegate are created on the first load and reused afterwards, with setSubsections
// replacing the content.
void CatalogueWidget::onRecycleLoaded(const QList<QSharedPointer<OneSubsection>> &volumes)
{
    if (m_recycleListModel)
        m_recycleListModel->setSubsections(volumes);
    else
        m_recycleListModel = new RecycleListModel(volumes, ui->recycleListView);
    if (!m_recycleListDelegate) {
        m_recycleListDelegate = new ChapterListDelegate(ui->recycleListView, 1);
        ui->recycleListView->setItemDelegate(m_recycleListDelegate);
    }
    // Needed on every load, not just the first, because loadRecycle detached the model.
    ui->recycleListView->setModel(m_recycleListModel);
    ui->recycleListView->reset();
    if (volumes.isEmpty()) {
        m_recycleEmptyWidget =
            DialogUtil::showEmpty(ui->recycleStatckedPage, QStringLiteral("暂无删除章节"), false);
        m_recycleEmptyWidget->show();
    }
    emit recycleLoaded();
}

void CatalogueWidget::onRecycleItemMenu(const QPoint &)
{
    if (!m_recycleListModel || !ui->recycleListView->selectionModel())
        return;
    const QModelIndexList selected = ui->recycleListView->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return;
    QMenu menu(ui->recycleListView);
    QAction *restore = menu.addAction(QStringLiteral("恢复"));
    QAction *purge = menu.addAction(QStringLiteral("彻底删除"));
    QAction *chosen = runMenu(&menu);
    // Any other answer, a null one included, leaves the recycle bin as it is.
    if (chosen != restore && chosen != purge)
        return;
    const QPoint position = m_recycleListModel->rowPosition(selected.first().row());
    if (position.x() < 0)
        return;
    restoreOrPurge(chosen == restore, position);
}

// A negative y with restore false purges a whole volume, a negative y with restore true restores
// one, and any other y acts on a single chapter. Refused or failed single operations return early;
// the rest end by refreshing the lists.
void CatalogueWidget::restoreOrPurge(bool restore, const QPoint &position)
{
    // This is a copy, so removing a volume from it reaches the model only through setSubsections.
    // deleted and live are references, and changes to them take effect in the volume and the book
    // directly.
    QList<QSharedPointer<OneSubsection>> volumes = m_recycleListModel->getSubsections();
    if (position.x() < 0 || position.x() >= volumes.size())
        return;
    const auto volume = volumes.at(position.x());
    auto &deleted = volume->getDeletedChapters(false);
    auto &live = m_book->getSubsections(false);
    // Noted before any recovery, which may change the mark. A volume can be listed here without
    // being deleted itself, merely because some of its chapters are.
    const bool volumeDeleted = volume->isDelete().toLongLong() != 0;
    // A restored volume that had gone comes back as the last one; the outline never shows here.
    const auto bringBackVolume = [&] {
        if (volumeDeleted && volume->subType().toInt() != SubType::Outline) {
            bool listed = false;
            for (const auto &other : live)
                listed = listed || other->id().toLongLong() == volume->id().toLongLong();
            if (!listed)
                live.append(volume);
        }
    };

    if (position.y() < 0 && !restore) {
        // A volume whose own cloud deletion waits takes its chapters' with it: its link is
        // read first, and a read that fails purges nothing.
        CloudDeletions::Link volumeLink;
        if (volumeDeleted) {
            try {
                volumeLink =
                    CloudDeletions::link(m_book->getMaster()->path, CloudDeletions::Kind::Volume,
                                         volume->id().toLongLong());
            } catch (const QString &error) {
                qCWarning(lcEditPage).noquote() << "CatalogueWidget::restoreOrPurge:" << error;
                errorToast(ui->recycleStatckedPage,
                           QStringLiteral("删除分卷【%1】失败，%2").arg(volume->name(), error));
                return;
            }
        }
        // True when the volume has a cloud copy still to be deleted; the chapters are then purged
        // without requests of their own.
        const bool volumeWaits = volumeLink.cloudId > 0;
        QString failed;
        // The loop walks a copy because it removes purged chapters from deleted, and removing from
        // the list being iterated would invalidate the iteration.
        const auto chapters = deleted;
        for (const auto &chapter : chapters) {
            // One failure doesn't stop the others. Chapters that fail stay in deleted and their
            // names are collected for a single message.
            QString error;
            if (purge(chapter, !volumeWaits, &error))
                deleted.removeOne(chapter);
            else
                failed += QStringLiteral("【%1】").arg(chapter->name());
        }
        if (volumeWaits)
            deleteCloudSub(volume->name(), volumeLink.cloudId, volume->id().toLongLong());
        // With any chapter left over, the volume stays listed so that the purge can be tried
        // again.
        if (!failed.isEmpty())
            errorToast(
                ui->recycleStatckedPage,
                QStringLiteral("删除分卷【%1】失败，删除章节%2失败").arg(volume->name(), failed));
        else
            volumes.removeAt(position.x());
        m_recycleListModel->setSubsections(volumes);
    } else if (position.y() < 0) {
        // Chapters whose text never came here stay behind: restored, they would read empty.
        QString outOfReach;
        // Names are gathered before the recovery, so that both the failure message and the partial
        // one below can give the reason.
        for (const auto &chapter : std::as_const(deleted)) {
            if (chapter->isTextOutOfReach())
                outOfReach += QStringLiteral("【%1】").arg(chapter->name());
        }
        if (!volume->recoverThisDeletedSub()) {
            errorToast(ui->recycleStatckedPage,
                       QStringLiteral("恢复分卷【%1】失败").arg(volume->name()) +
                           (outOfReach.isEmpty() ? QString() : textOutOfReach()));
            return;
        }
        // What came back is judged by each chapter's own mark. If 4 of 5 chapters return, 1 stays
        // in deleted and the volume remains in the recycle list while also standing in the book.
        deleted.removeIf(
            [](const QSharedPointer<OneChapter> &c) { return c->isDelete().toLongLong() == 0; });
        bringBackVolume();
        if (deleted.isEmpty())
            volumes.removeAt(position.x());
        m_recycleListModel->setSubsections(volumes);
        // Comes after bringBackVolume, so that the ids are worked out with the restored volume in
        // the list.
        m_book->resetNextIds();
        if (!outOfReach.isEmpty())
            errorToast(ui->recycleStatckedPage,
                       QStringLiteral("恢复章节%1失败").arg(outOfReach) + textOutOfReach());
    } else {
        // Checked here because the earlier range check covers only the volume index.
        if (position.y() >= deleted.size())
            return;
        const auto chapter = deleted.at(position.y());
        // Asked for a restore only; a purge needs no text.
        const bool outOfReach = restore && chapter->isTextOutOfReach();
        QString error;
        // The && stops before recoverDeletedThisChapter when the text is out of reach, so such a
        // chapter is not changed. Only purge fills error.
        const bool ok = restore ? !outOfReach && chapter->recoverDeletedThisChapter()
                                : purge(chapter, true, &error);
        if (!ok) {
            errorToast(ui->recycleStatckedPage,
                       QStringLiteral("%1章节【%2】失败")
                               .arg(restore ? QStringLiteral("恢复") : QStringLiteral("删除"),
                                    chapter->name()) +
                           (outOfReach        ? textOutOfReach()
                            : error.isEmpty() ? QString()
                                              : QStringLiteral("，%1").arg(error)));
            return;
        }
        if (restore) {
            // The id check keeps a chapter from being listed twice. A restored chapter joins at
            // the end of its volume, and next ids are reset only if it was added.
            auto &chapters = volume->getChapters(false);
            if (!hasChapterId(chapters, chapter->id().toLongLong())) {
                chapters.append(chapter);
                volume->resetChapterNextIds();
            }
            // The size shows whether bringBackVolume appended anything: 4 becoming 5 means the
            // book's next ids must be reset, while an unchanged 4 means they need not be.
            const int before = int(live.size());
            bringBackVolume();
            if (live.size() != before)
                m_book->resetNextIds();
        }
        deleted.removeAt(position.y());
        // A volume leaves the recycle list along with its last deleted chapter.
        if (deleted.isEmpty())
            volumes.removeAt(position.x());
        m_recycleListModel->setSubsections(volumes);
    }
    resetLists();
}
