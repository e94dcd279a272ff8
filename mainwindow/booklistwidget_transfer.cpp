// The shelf's import, export and backup commands.

#include "book/bookbackup.h"
#include "book/bookexport.h"
#include "book/bookfileimport.h"
#include "book/bookmanager.h"
#include "book/createbookfromtxtthread.h"
#include "book/onebook.h"
#include "book/onesubsection.h"
#include "core/busevent.h"
#include "core/eventbus.h"
#include "mainwindow/booklistwidget.h"
#include "mainwindow/pendingbookdeletions.h"
#include "mainwindow/shelflog.h"
#include "net/cloudmanager.h"
#include "net/cloudutil.h"
#include "ui/framework/dialogutil.h"
#include "ui/framework/plaintoast.h"
#include "ui/framework/toastdialog.h"

#include <QDate>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>

namespace {

constexpr int kExportMessageMax = 200;

} // namespace

QString BookListWidget::backupProposedName(const QString &bookName, const QDate &day)
{
    return bookName + day.toString(QStringLiteral("yyyyMMdd"));
}

QString BookListWidget::exportFolder(const QString &chosen, const QString &bookName)
{
    // Names come from authors and from the service: "", "." or ".." would write into
    // the chosen folder itself or above it.
    QString legal = BookManager::toLegalFileName(bookName);
    static const QRegularExpression dotsOnly(QStringLiteral("^[.\\s]*$"));
    if (dotsOnly.match(legal).hasMatch())
        legal = QStringLiteral("未知书名");
    return chosen + QLatin1Char('/') + legal;
}

QString BookListWidget::shortenExportMessage(const QString &message)
{
    QString text = message;
    if (text.size() > kExportMessageMax)
        text = text.left(kExportMessageMax) + QStringLiteral("...");
    text = text.toHtmlEscaped();
    text.replace(QLatin1Char('\n'), QStringLiteral("<br/>"));
    return text;
}

void BookListWidget::importBookFile()
{
    const QString source = chooseFile(FileAsk::OpenFile, QStringLiteral("导入PNB书籍文件"),
                                      QString(), QStringLiteral("Pennora书籍文件(*.pnb)"));
    if (source.isEmpty())
        return;
    const qint64 userId = CloudUtil::getUserId();
    // The copy keeps its cloud link only when it is this user's own book and no shelf book
    // is linked to the same cloud copy; two local books on one cloud id overwrite each other.
    // So would two never uploaded on one key: their first uploads would make one cloud copy.
    // Nor is a cloud book whose deletion waits: the next 云端同步 would delete it under the copy.
    QSet<qint64> deleting;
    QList<PendingBookDeletions::Entry> pending;
    PendingBookDeletions::read(userId, &pending);
    pending += PendingBookDeletions::waitingInRecycleBin(userId);
    for (const auto &entry : std::as_const(pending))
        deleting.insert(entry.bookId);
    const auto mustClearLink = [this, userId, deleting](const QSharedPointer<OneBook> &book) {
        const qint64 yunId = book->getYunId();
        const QString cloudKey = book->cloudKey(false);
        if (yunId > 0)
            return book->getUserId() != userId || deleting.contains(yunId) ||
                   forEachBook(
                       [&](const QSharedPointer<OneBook> &b) { return b->getYunId() == yunId; });
        if (!cloudKey.isEmpty())
            return forEachBook(
                [&](const QSharedPointer<OneBook> &b) { return b->cloudKey(false) == cloudKey; });
        return false;
    };
    const BookFileImport::Result result =
        BookFileImport::importFile(source, userId, m_selectedGroup, mustClearLink);
    switch (result.outcome) {
    case BookFileImport::Outcome::Imported: {
        toast(QStringLiteral("导入PNB书籍文件完成"), ToastType::Success);
        QString group = m_selectedGroup;
        EventBus::post(BusEvent::bookListChanged, &group);
        break;
    }
    case BookFileImport::Outcome::CopyFailed:
        toast(QStringLiteral("导入PNB书籍失败，") + result.detail, ToastType::Error);
        break;
    case BookFileImport::Outcome::NotABook:
        toast(QStringLiteral("导入失败，错误的文件"), ToastType::Error);
        break;
    case BookFileImport::Outcome::Damaged:
        // Nothing of the file comes in: the chosen file stays as it was, for a repair or
        // another backup.
        toast(QStringLiteral("导入失败，%1；未导入任何内容，原文件未改动").arg(result.detail),
              ToastType::Error);
        break;
    case BookFileImport::Outcome::WriteFailed:
        toast(QStringLiteral("导入失败，无法写入数据"), ToastType::Error);
        break;
    }
}

void BookListWidget::importTxtFile()
{
    const QString path = chooseFile(FileAsk::OpenFile, QStringLiteral("选择文本文件"), QString(),
                                    QStringLiteral("文本文件(*.txt)"));
    if (path.isEmpty())
        return;
    // The group name is taken now; the thread reads it once, while the connections below
    // (and with them this copy) still live.
    auto group = QSharedPointer<QString>::create(m_selectedGroup);
    // The book being built, shown on the shelf until the import ends.
    auto building = QSharedPointer<QSharedPointer<OneBook>>::create();
    CreateBookFromTxtThread *thread =
        CreateBookFromTxtThread::create(path, CloudUtil::getUserId(), group.data());
    connect(thread, &CreateBookFromTxtThread::onCreatedBook, this,
            [this, building](QSharedPointer<OneBook> book) {
                *building = book;
                m_importing << book;
                addBookToGroup(book);
            });
    connect(thread, &CreateBookFromTxtThread::onProgress, this,
            [this](QSharedPointer<OneBook> book, float, QString) { updateBookItem(book); });
    connect(thread, &CreateBookFromTxtThread::onFinish, this,
            [this, group, building](QSharedPointer<OneBook> book, bool ok, QString message) {
                // The card of the book being built gives way to the book in place.
                if (const QSharedPointer<OneBook> built = *building) {
                    m_importing.removeAll(built);
                    for (const auto &g : std::as_const(m_groups))
                        g->books.removeAll(built);
                    built->close();
                    built->getSyncState().setRunning(false);
                    building->reset();
                }
                if (book) {
                    addBookToGroup(book);
                } else {
                    rebuildShelf();
                }
                // A load running now may have listed the folder before the book was in
                // place; and a book that did not open here is listed with the others.
                if (ok && m_loading)
                    m_reloadAfterLoad = true;
                else if (ok && !book)
                    reloadBooks();
                if (!ok) {
                    toast(QStringLiteral("导入TXT失败：") + message, ToastType::Error);
                    return;
                }
                // What the import decided on its own follows its "完成", one line each; the
                // toast then stays until the author closes it.
                const QString notes = message.section(QLatin1Char('\n'), 1);
                if (notes.isEmpty()) {
                    toast(QStringLiteral("导入TXT完成！"), ToastType::Success);
                    return;
                }
                PlainToast::show(this, QStringLiteral("导入TXT完成！\n") + notes,
                                 ToastType::Success, ToastPos::TopCenter, 0);
            });
    thread->start();
}

namespace {

// The callbacks of one export job: progress into the book's run, and at the end the
// run closed and the outcome shown on the shelf.
ExportCallbacks exportCallbacks(BookListWidget *shelf, const QSharedPointer<OneBook> &book,
                                std::function<void(bool ok, const QString &errors)> finish)
{
    ExportCallbacks callbacks;
    callbacks.receiver = shelf;
    callbacks.onProgress = [book](float progress, const QString &text) {
        CloudManager::setSyncProgress(book, true, progress, text, QString());
    };
    callbacks.onFinish = [book, finish](bool ok, const QString &errors) {
        // The failure toast of finish is the only word on a failed export.
        if (!ok)
            book->getSyncState().setToldByOwner(true);
        CloudManager::setSyncProgress(book, false, 0, QString(), QString());
        finish(ok, errors);
    };
    return callbacks;
}

BookExport::Volumes liveVolumes(const QSharedPointer<OneBook> &book)
{
    return BookExport::Volumes(book->getSubsections(false));
}

} // namespace

void BookListWidget::exportTxt(bool single)
{
    const QSharedPointer<OneBook> book = selectedBook();
    if (!book || !checkBookIdle(book))
        return;
    const QString name = book->getBookName();
    QString target;
    if (single) {
        target = chooseFile(FileAsk::SaveFile, QStringLiteral("导出到单个TXT"), name,
                            QStringLiteral("文本文件(*.txt)"));
        if (target.isEmpty())
            return;
    } else {
        const QString chosen =
            chooseFile(FileAsk::Folder, QStringLiteral("导出多个TXT"), QString(), QString());
        if (chosen.isEmpty())
            return;
        target = exportFolder(chosen, name);
    }
    CloudManager::beginSync(book, QStringLiteral("导出TXT"), QString());
    BookExport::Volumes volumes = liveVolumes(book);
    if (const auto outline = book->getOutline())
        volumes.prepend(outline);
    const QPointer<BookListWidget> self(this);
    auto callbacks =
        exportCallbacks(this, book, [self, name, single, target](bool ok, const QString &errors) {
            if (!self)
                return;
            if (ok) {
                self->toast(
                    QStringLiteral("导出书籍《%1》为%2TXT完成")
                        .arg(name, single ? QStringLiteral("单个") : QStringLiteral("多个")));
                if (!single)
                    DialogUtil::openLocalFile(target);
            } else {
                DialogUtil::showToast(
                    self, QStringLiteral("<h3>导出TXT异常</h3>") + shortenExportMessage(errors),
                    ToastType::Error, ToastPos::BottomRight, 0);
            }
        });
    if (single)
        BookExport::exportTxtFile(this, volumes, target, callbacks);
    else
        BookExport::exportTxtChapters(this, volumes, target, callbacks);
}

void BookListWidget::exportDocx()
{
    const QSharedPointer<OneBook> book = selectedBook();
    if (!book || !checkBookIdle(book))
        return;
    const QString name = book->getBookName();
    const QString chosen = chooseFile(FileAsk::Folder, QString(), QString(), QString());
    if (chosen.isEmpty())
        return;
    const QString target = exportFolder(chosen, name);
    CloudManager::beginSync(book, QStringLiteral("导出DOCX文档"),
                            QStringLiteral("正在导出书籍稍后..."));
    BookExport::Volumes volumes = liveVolumes(book);
    if (const auto outline = book->getOutline())
        volumes.append(outline);
    const QPointer<BookListWidget> self(this);
    BookExport::exportDocxChapters(
        this, volumes, target,
        exportCallbacks(this, book, [self, name, target](bool ok, const QString &errors) {
            if (!self)
                return;
            if (ok) {
                self->toast(QStringLiteral("导出书籍《%1》为多个DOCX完成").arg(name));
                DialogUtil::openLocalFile(target);
            } else {
                DialogUtil::showToast(
                    self, QStringLiteral("<h3>导出DOCX异常</h3>") + shortenExportMessage(errors),
                    ToastType::Error, ToastPos::BottomRight, 0);
            }
        }));
}

void BookListWidget::exportEpub()
{
    const QSharedPointer<OneBook> book = selectedBook();
    if (!book || !checkBookIdle(book))
        return;
    const QString name = book->getBookName();
    const QString target = chooseFile(FileAsk::SaveFile, QStringLiteral("导出EPUB电子书"), name,
                                      QStringLiteral("EPUB电子书(*.epub)"));
    if (target.isEmpty())
        return;
    CloudManager::beginSync(book, QStringLiteral("导出EPUB电子书"),
                            QStringLiteral("正在导出书籍稍后..."));
    const QPointer<BookListWidget> self(this);
    BookExport::exportEpub(
        this, book, target,
        exportCallbacks(this, book, [self, name](bool ok, const QString &errors) {
            if (!self)
                return;
            if (ok)
                self->toast(QStringLiteral("导出书籍《%1》为EPUB电子书完成").arg(name));
            else
                DialogUtil::showToast(
                    self, QStringLiteral("<h3>导出EPUB异常</h3>") + shortenExportMessage(errors),
                    ToastType::Error, ToastPos::BottomRight, 0);
        }));
}

void BookListWidget::backupBookFile()
{
    const QSharedPointer<OneBook> book = selectedBook();
    if (!checkReadable(book))
        return;
    const QString target = chooseFile(FileAsk::SaveFile, QStringLiteral("导出PNB书籍文件"),
                                      backupProposedName(book->getBookName(), QDate::currentDate()),
                                      QStringLiteral("Pennora书籍文件(*.pnb)"));
    if (target.isEmpty())
        return;
    // Through SQLite, never a plain copy: a save committing meanwhile would tear the copy.
    QString error;
    if (BookBackup::backup(book->getFile().fileName(), target, &error))
        toast(QStringLiteral("已导出书籍文件"));
    else
        toast(QStringLiteral("导出书籍文件失败, ") + error, ToastType::Error);
}
