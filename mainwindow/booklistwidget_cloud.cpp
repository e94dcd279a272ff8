// The shelf's side of the cloud: the cloud book list, pulls, uploads and the
// close check. Every loop that waits walks a snapshot of the shelf's books and
// skips books that left the shelf meanwhile.

#include "book/bookmanager.h"
#include "book/onebook.h"
#include "core/busevent.h"
#include "core/eventbus.h"
#include "core/settingutil.h"
#include "core/threadwait.h"
#include "mainwindow/booklistmodel.h"
#include "mainwindow/booklistwidget.h"
#include "mainwindow/pendingbookdeletions.h"
#include "mainwindow/shelfcloud.h"
#include "mainwindow/shelflog.h"
#include "net/cloudmanager.h"
#include "net/cloudutil.h"
#include "ui/framework/basedialog.h"
#include "ui/framework/dialogutil.h"
#include "ui/framework/loadingdialog.h"
#include "widgets/svgpushbutton.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>

#include <algorithm>

namespace {

// The title of the waiting mark a fetch run puts on every book.
const QString kFetchTitle = QStringLiteral("同步云端");
const QString kFetchText = QStringLiteral("等待同步");

// Runs one book's sync and waits for its end in a local event loop; the conflicts the
// run reported. done may come on a pool thread: it only hands the list over.
QList<ConflictItem> syncAndWait(const QSharedPointer<OneBook> &book, bool pull, bool upload)
{
    struct Outcome
    {
        QMutex mutex;
        QList<ConflictItem> conflicts;
    };
    auto outcome = std::make_shared<Outcome>();
    auto latch = std::make_shared<ThreadWait>(1);
    const auto done = [outcome, latch](QSharedPointer<OneBook>, QList<ConflictItem> conflicts) {
        {
            QMutexLocker lock(&outcome->mutex);
            outcome->conflicts = std::move(conflicts);
        }
        latch->down();
    };
    if (upload && !pull)
        ShelfCloud::instance()->uploadCloudBook(book, done);
    else
        ShelfCloud::instance()->syncCloudBook(book, pull, upload, false, done);
    latch->wait();
    QMutexLocker lock(&outcome->mutex);
    return outcome->conflicts;
}

} // namespace

void BookListWidget::loadCloudBooks(bool manual)
{
    QPushButton *button = findChild<QPushButton *>(QStringLiteral("cloudSync"));
    if (!button || !button->isEnabled() || m_fetchRunning)
        return;
    button->setEnabled(false);
    m_fetchManual = manual;
    m_fetchDialog = DialogUtil::showLoading(this, QStringLiteral("获取云端数据中"));
    const QPointer<BookListWidget> self(this);
    ShelfCloud::instance()->getAllUserBooks(
        [self](const QList<CloudBook> &books, bool ok, const QString &message) {
            if (self)
                self->onCloudBooks(books, ok, message);
        });
}

void BookListWidget::finishFetch()
{
    m_fetchRunning = false;
    if (QPushButton *button = findChild<QPushButton *>(QStringLiteral("cloudSync")))
        button->setEnabled(true);
    if (m_reloadQueued) {
        m_reloadQueued = false;
        const QList<std::function<void()>> waiting = std::exchange(m_queuedDone, {});
        reloadBooks([waiting] {
            for (const auto &done : waiting)
                done();
        });
    }
}

void BookListWidget::onCloudBooks(const QList<CloudBook> &books, bool ok, const QString &message)
{
    if (m_fetchDialog)
        m_fetchDialog->close();
    if (!ok) {
        toast(QStringLiteral("拉取云端数据失败，") + message, ToastType::Error);
        finishFetch();
        return;
    }
    if (forEachBook([this](const QSharedPointer<OneBook> &book) { return !checkBookIdle(book); })) {
        finishFetch();
        return;
    }
    m_fetchRunning = true;
    const bool manual = m_fetchManual;
    // The waits below run the event loop; the shelf may go meanwhile.
    const QPointer<BookListWidget> self(this);

    // Every book waits, marked with a title so a refusal can say what runs.
    const Books marked = booksSnapshot();
    QHash<qint64, QSharedPointer<OneBook>> byCloudId;
    for (const auto &book : marked) {
        CloudManager::beginSync(book, kFetchTitle, kFetchText);
        const qint64 yunId = book->getYunId();
        if (yunId > 0)
            byCloudId.insert(yunId, book);
    }
    const bool hadLinks = !byCloudId.isEmpty();

    // A book in the recycle bin still holds its cloud book: the list makes no second local
    // book of it. A deletion asked for and not confirmed goes again now.
    const qint64 userId = CloudUtil::getUserId();
    const QSet<qint64> inRecycleBin = cloudBooksInRecycleBin(userId);
    const bool listReadable = resendBookDeletions(userId);
    if (!self)
        return;

    QSet<qint64> created;
    int notFetched = 0;
    for (const CloudBook &cloud : books) {
        const qint64 id = cloud.getId();
        const auto local = byCloudId.constFind(id);
        if (local != byCloudId.constEnd()) {
            const QSharedPointer<OneBook> book = local.value();
            byCloudId.erase(local);
            if (!manual && !(book->yunLastUpdatedAt() < cloud.getLastUpdatedAt()))
                continue;
            if (isOnShelf(book))
                pullCloudBook(book);
            if (!self)
                return;
            continue;
        }
        if (inRecycleBin.contains(id)) {
            qCInfo(lcShelf) << "BookListWidget::onCloudBooks: cloud book" << id
                            << "is held by the recycle bin";
            continue;
        }
        // The unreadable list may hold its deletion (the book purged from the recycle bin):
        // it stays in the cloud, and stays out of the shelf, until the list can be read.
        if (!listReadable) {
            ++notFetched;
            continue;
        }
        const QSharedPointer<OneBook> book = BookManager::creteOneBook(
            cloud.getBookName(), CloudUtil::getUserId(), QPixmap(), cloud.getGroup(), true, id,
            cloud.getIntroduction(), QString(), QString());
        if (!book) {
            toast(QStringLiteral("创建本地书籍失败，云端ID[%1]，书名[%2]")
                      .arg(QString::number(id), cloud.getBookName()),
                  ToastType::Error);
            continue;
        }
        addBookToGroup(book);
        created.insert(id);
        pullCloudBook(book);
        if (!self)
            return;
    }

    // An empty answer while local books are linked may be a passing fault of the service:
    // marking every book deleted in the cloud unlinks them all, so the author decides.
    bool markDeleted = true;
    if (books.isEmpty() && hadLinks && !byCloudId.isEmpty()) {
        markDeleted = confirm(
            QStringLiteral("云端书籍列表为空"),
            QStringLiteral(
                "云端没有返回任何书籍，但本地有%1本书籍已上传。\n是否将它们标记为已在云端删除？")
                .arg(byCloudId.size()));
    }
    if (notFetched > 0)
        toast(QStringLiteral("云端删除记录无法读取，云端的%1本书籍未下载到本机").arg(notFetched),
              ToastType::Error);
    if (markDeleted) {
        QStringList recycled;
        for (const auto &book : std::as_const(byCloudId)) {
            if (!isOnShelf(book))
                continue;
            // Sent up again as a book of its own only when changed here since this computer
            // last heard of the cloud book; a copy unchanged since follows the deletion into
            // the recycle bin, where 恢复本书 brings it back as a book of its own.
            const bool held = holdCheck() && holdCheck()(book);
            const bool changedHere = held || book->isNeedUpload();
            if (!book->setYunDeleted(true) || changedHere)
                continue;
            if (recycleDeletedElsewhere(book))
                recycled << QStringLiteral("《%1》").arg(book->getBookName());
            if (!self)
                return;
        }
        if (!recycled.isEmpty()) {
            toast(QStringLiteral("书籍%1已在云端删除，已移入书籍回收站")
                      .arg(recycled.join(QStringLiteral("、"))));
            rebuildShelf();
        }
    }

    if (manual) {
        // The books of the run only: a book an import added meanwhile is still being written.
        for (const auto &book : marked) {
            if (!isOnShelf(book) || created.contains(book->getYunId()))
                continue;
            const BookSyncState::Snapshot state = book->getSyncState().snapshot();
            if (!state.message.isEmpty())
                continue;
            // A book that was not pulled (never uploaded, or gone from the cloud) still
            // carries this run's waiting mark, and a marked book's upload stage never runs.
            if (state.running && state.title == kFetchTitle && state.text == kFetchText)
                CloudManager::setSyncProgress(book, false, 0, QString(), QString());
            uploadBookAndWait(book, false);
            if (!self)
                return;
            if (book->getSyncState().snapshot().abort)
                break;
        }
    }

    // Only the marks this run made are cleared: an import started meanwhile stays busy.
    for (const auto &book : marked) {
        const BookSyncState::Snapshot state = book->getSyncState().snapshot();
        if (state.running && state.title == kFetchTitle && state.text == kFetchText)
            CloudManager::setSyncProgress(book, false, 0, QString(), QString());
    }
    finishFetch();
}

QSet<qint64> BookListWidget::cloudBooksInRecycleBin(qint64 userId)
{
    QSet<qint64> held;
    QList<PendingBookDeletions::Entry> pending;
    PendingBookDeletions::read(userId, &pending);
    for (const auto &entry : std::as_const(pending))
        held.insert(entry.bookId);
    // Listed read-only: nothing here opens a recycled file for writing.
    const QDir dir(QFileInfo(BookManager::newBookPath(userId)).dir());
    for (const QFileInfo &info : dir.entryInfoList({QStringLiteral("*.del")}, QDir::Files)) {
        QSharedPointer<OneBook> book = BookManager::listOneBook(info.absoluteFilePath());
        if (book->unreadableReason().isEmpty() && book->getUserId() == userId &&
            book->getYunId() > 0)
            held.insert(book->getYunId());
        BookManager::closeBook(book);
    }
    return held;
}

bool BookListWidget::resendBookDeletions(qint64 userId)
{
    QList<PendingBookDeletions::Entry> pending;
    QString error;
    const bool readable = PendingBookDeletions::read(userId, &pending, &error);
    if (!readable)
        toast(QStringLiteral("云端删除记录%1无法读取，%2")
                  .arg(PendingBookDeletions::filePath(userId), error),
              ToastType::Error);
    // Those the recycled files keep go as well: the list may have lost them.
    for (const auto &entry : PendingBookDeletions::waitingInRecycleBin(userId)) {
        if (std::none_of(pending.cbegin(), pending.cend(),
                         [&](const auto &listed) { return listed.bookId == entry.bookId; }))
            pending.append(entry);
    }
    const QPointer<BookListWidget> self(this);
    for (const auto &entry : std::as_const(pending)) {
        QEventLoop loop;
        bool answered = false;
        sendBookDeletion(userId, entry.bookId, entry.name, [&answered, &loop](bool) {
            answered = true;
            loop.quit();
        });
        if (!answered)
            loop.exec();
        if (!self)
            return readable;
    }
    return readable;
}

bool BookListWidget::recycleDeletedElsewhere(const QSharedPointer<OneBook> &book)
{
    const QPointer<BookListWidget> self(this);
    QSharedPointer<OneBook> payload = book;
    EventBus::post(BusEvent::closeBook, &payload);
    if (!waitUntilReleased(book) || !self || !book->deleteThisBook()) {
        qCWarning(lcShelf).noquote()
            << "BookListWidget::recycleDeletedElsewhere: not moved:" << book->getFile().fileName();
        return false;
    }
    if (m_model) {
        const int row = int(m_model->bookList()->books.indexOf(book));
        if (row >= 0)
            m_model->removeRows(row, 1);
    }
    for (const auto &group : std::as_const(m_groups))
        group->books.removeOne(book);
    return true;
}

void BookListWidget::pullCloudBook(const QSharedPointer<OneBook> &book)
{
    if (!book)
        return;
    const QPointer<BookListWidget> self(this);
    const QList<ConflictItem> conflicts = syncAndWait(book, true, false);
    if (!self || conflicts.isEmpty())
        return;
    if (!ShelfCloud::instance()->dealConflicts(conflicts, this))
        CloudManager::setSyncProgress(book, false, 0, QStringLiteral("拉取云端"),
                                      QStringLiteral("存在冲突未解决"));
}

void BookListWidget::pullSelectedBook()
{
    const QSharedPointer<OneBook> book = selectedBook();
    if (!book || !checkBookIdle(book))
        return;
    if (book->getYunId() < 1) {
        toast(QStringLiteral("当前书籍未上传云端"));
        return;
    }
    pullCloudBook(book);
}

void BookListWidget::uploadSelectedBook()
{
    const QSharedPointer<OneBook> book = selectedBook();
    if (!book || !checkBookIdle(book))
        return;
    uploadBookAndWait(book, false);
}

void BookListWidget::uploadBookAndWait(const QSharedPointer<OneBook> &book, bool onlyWhenNeeded)
{
    if (!book)
        return;
    if (onlyWhenNeeded && !book->isNeedUpload())
        return;
    const QPointer<BookListWidget> self(this);
    const QList<ConflictItem> conflicts = syncAndWait(book, false, true);
    if (conflicts.isEmpty())
        return;
    // Chapters changed here and in the cloud were not sent. Before closing (onlyWhenNeeded)
    // they count as an error, so the author is asked before quitting; otherwise offered.
    if (onlyWhenNeeded || !self || !ShelfCloud::instance()->dealConflicts(conflicts, this))
        CloudManager::setSyncProgress(book, false, 0, QStringLiteral("上传云端"),
                                      QStringLiteral("存在冲突未解决"));
}

bool BookListWidget::requireClose()
{
    for (const auto &book : booksSnapshot()) {
        const BookSyncState::Snapshot state = book->getSyncState().snapshot();
        if (!state.running)
            continue;
        BaseDialog *dialog = DialogUtil::createBaseDialog(
            window(), QStringLiteral("请等待"),
            QStringLiteral("书籍《%1》正在%2，请稍后...").arg(book->getBookName(), state.title),
            true, false, false, 0, false, QString(), 1, 32767);
        dialog->setTextFormat(Qt::PlainText);
        const QPointer<BaseDialog> guard(dialog);
        dialog->exec();
        delete guard.data();
        return false;
    }
    if (SettingUtil::getCloseAutoCloud())
        return true;

    const QPointer<BookListWidget> self(this);
    const QPointer<LoadingDialog> loading =
        DialogUtil::showLoading(window(), QStringLiteral("正在上传云端"));
    const Books books = booksSnapshot();
    for (const auto &book : books) {
        if (!self)
            return true;
        if (!isOnShelf(book))
            continue;
        const BookSyncState::Snapshot state = book->getSyncState().snapshot();
        if (state.running || !state.message.isEmpty() || !book->isNeedUpload())
            continue;
        // A book no sync may touch (read only, damaged, texts under another key) stays
        // out of the cloud; the author was told when a sync of it was asked for.
        if (CloudManager::syncRefusal(book).isEmpty())
            uploadBookAndWait(book, true);
    }
    if (loading)
        loading->close();

    for (const auto &book : books) {
        if (book->getSyncState().snapshot().message.isEmpty())
            continue;
        // Its refusal is no upload that failed: nothing waits to go up.
        if (!CloudManager::syncRefusal(book).isEmpty())
            continue;
        return confirm(QStringLiteral("退出"),
                       QStringLiteral("上传云端出现错误，您是否确定继续退出程序？"));
    }
    return true;
}
