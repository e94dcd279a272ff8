// The shelf's commands that change its books without touching their text:
// create, edit, move to a group, recycle, and the recycle bin.

#include "book/onebook.h"
#include "core/busevent.h"
#include "core/eventbus.h"
#include "editpage/createbookdialog.h"
#include "mainwindow/booklistmodel.h"
#include "mainwindow/booklistwidget.h"
#include "mainwindow/bookrecycledialog.h"
#include "mainwindow/pendingbookdeletions.h"
#include "mainwindow/shelfcloud.h"
#include "mainwindow/shelflog.h"
#include "net/cloudutil.h"
#include "ui/framework/basedialog.h"
#include "ui/framework/dialogutil.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMenu>
#include <QPointer>
#include <QTimer>

namespace {

// How long a recycle waits for the book's tab to close and its saves to end.
constexpr int kReleaseWaitMs = 10000;

QString groupLabel(const QString &name)
{
    return name.isEmpty() ? QStringLiteral("默认") : name;
}

} // namespace

void BookListWidget::createBook()
{
    const QPointer<CreateBookDialog> dialog =
        new CreateBookDialog(window(), QSharedPointer<OneBook>(), m_selectedGroup);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    if (!dialog)
        return;
    const QSharedPointer<OneBook> book = dialog->getBook();
    delete dialog.data();
    if (!accepted || !book)
        return;
    // A load that ended while the dialog was open may have listed the new file already.
    placeInGroup(book);
    toast(QStringLiteral("创建书籍《%1》成功").arg(book->getBookName()), ToastType::Success);
    reloadBooks();
}

void BookListWidget::modifyBook()
{
    const QSharedPointer<OneBook> book = selectedBook();
    if (!book || !checkBookIdle(book))
        return;
    const QPointer<CreateBookDialog> dialog = new CreateBookDialog(window(), book, QString());
    dialog->exec();
    delete dialog.data();
    updateBookItem(book);
}

void BookListWidget::moveBookToGroup(QAction *action)
{
    const QSharedPointer<OneBook> book = selectedBook();
    if (!checkReadable(book))
        return;
    const int index = int(m_groupMenu->actions().indexOf(action));
    QString target;
    if (index == 1) {
        BaseDialog *dialog = DialogUtil::createConfirmDialog(
            window(), QStringLiteral("新建分组"), QStringLiteral("请输入新建分组名\n至多6字："),
            true, QString(), 1, 6);
        const QPointer<BaseDialog> guard(dialog);
        const bool accepted = dialog->exec() == QDialog::Accepted;
        if (!guard)
            return;
        target = guard->getEditText();
        delete guard.data();
        if (!accepted)
            return;
    } else if (index >= 3) {
        // Entry k + 2 stands for the group at index k.
        const int k = index - 2;
        if (k <= 0 || k >= m_groups.size())
            return;
        target = m_groups.at(k)->name;
    } else if (index != 0) {
        return;
    }
    if (!book->setBookGroup(target, true)) {
        toast(QStringLiteral("移动书籍《%1》至分组【%2】失败")
                  .arg(book->getBookName(), groupLabel(target)),
              ToastType::Error);
    } else {
        m_selectedGroup = target;
        toast(QStringLiteral("已将书籍《%1》移动至分组【%2】")
                  .arg(book->getBookName(), groupLabel(target)));
    }
    reloadBooks();
}

bool BookListWidget::waitUntilReleased(const QSharedPointer<OneBook> &book)
{
    // A tab closed through event 2 may leave its page for deferred deletion.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const HoldCheck check = holdCheck();
    if (!check)
        return true;
    QElapsedTimer elapsed;
    elapsed.start();
    while (check(book)) {
        if (elapsed.elapsed() > kReleaseWaitMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

void BookListWidget::recycleBook()
{
    // Held for the whole command: the tab and the shelf may let go of it meanwhile.
    const QSharedPointer<OneBook> book = selectedBook();
    if (!book || !checkBookIdle(book))
        return;
    const QString name = book->getBookName();
    if (!confirm(QStringLiteral("移动书籍至回收站"),
                 QStringLiteral("您是否确定要将书籍《%1》移动至回收站？").arg(name)))
        return;
    const qint64 yunId = book->getYunId();
    const bool deleteCloud =
        yunId > 0 && confirm(QStringLiteral("删除云端数据"),
                             QStringLiteral("您是要同时删除数据《%1》的云端数据？").arg(name));

    // The deletion is kept in the book file too: a list of waiting deletions that cannot be
    // read loses none of them. Kept nowhere, it is not asked for.
    const qint64 userId = CloudUtil::getUserId();
    QString listError;
    bool marked = false;
    if (deleteCloud) {
        QList<PendingBookDeletions::Entry> pending;
        const bool listReadable = PendingBookDeletions::read(userId, &pending, &listError);
        marked = PendingBookDeletions::setMark(*book, PendingBookDeletions::Mark::Waiting);
        if (!marked && !listReadable) {
            toast(
                QStringLiteral("无法记录书籍《%1》的云端删除，%2，书籍未移动").arg(name, listError),
                ToastType::Error);
            return;
        }
    }

    // The book's tab closes first, saving its editors through the window's own close; the
    // file moves only once no tab and no save holds it, so nothing reopens the old path.
    QSharedPointer<OneBook> payload = book;
    EventBus::post(BusEvent::closeBook, &payload);
    const bool released = waitUntilReleased(book);
    if (released && book->deleteThisBook()) {
        toast(QStringLiteral("移动书籍《%1》至回收站成功").arg(name), ToastType::Success);
        // The shown list goes through its model first: the model shares it with its group,
        // and a row taken out behind the view's back would leave the view a row too many.
        if (m_model) {
            const int row = int(m_model->bookList()->books.indexOf(book));
            if (row >= 0)
                m_model->removeRows(row, 1);
        }
        for (const auto &group : std::as_const(m_groups))
            group->books.removeOne(book);
        // The cloud copy goes only after the local move succeeded. The deletion is kept
        // until the cloud confirms it: refused, unanswered or never sent, the shelf's
        // 云端同步 sends it again, and meanwhile no cloud book list brings the book back.
        if (deleteCloud) {
            if (!PendingBookDeletions::add(userId, yunId, name, &listError)) {
                qCWarning(lcShelf).noquote() << "BookListWidget::recycleBook: the cloud deletion of"
                                             << yunId << "is kept in the recycled file only";
                toast(QStringLiteral("云端删除记录%1无法写入，%2；")
                              .arg(PendingBookDeletions::filePath(userId), listError) +
                          (marked ? QStringLiteral("书籍《%1》的云端删除保存在书籍回收站中")
                                  : QStringLiteral("书籍《%1》的云端删除失败后不会重试"))
                              .arg(name),
                      ToastType::Error);
            }
            sendBookDeletion(userId, yunId, name, nullptr);
        }
    } else {
        if (marked)
            PendingBookDeletions::setMark(*book, PendingBookDeletions::Mark::None);
        qCWarning(lcShelf).noquote()
            << "BookListWidget::recycleBook: not moved:" << book->getFile().fileName()
            << (released ? "rename failed" : "still held");
        toast(QStringLiteral("移动书籍《%1》至回收站失败，此书籍仍被打开中").arg(name),
              ToastType::Error);
    }
    rebuildShelf();
}

void BookListWidget::showRecycleBin()
{
    // A restored book rejoins its cloud book only while no book of the shelf holds it.
    const QPointer<BookRecycleDialog> dialog =
        new BookRecycleDialog(window(), [this](qint64 yunId) {
            return forEachBook(
                [yunId](const QSharedPointer<OneBook> &book) { return book->getYunId() == yunId; });
        });
    dialog->open();
    delete dialog.data();
}

void BookListWidget::sendBookDeletion(qint64 userId, qint64 yunId, const QString &name,
                                      std::function<void(bool ok)> answered)
{
    UploadBook entry{QJsonObject()};
    entry.setBookId(yunId);
    const QPointer<BookListWidget> self(this);
    ShelfCloud::instance()->deleteUserBooks(
        {entry}, [self, userId, yunId, name, answered](bool ok, const QString &message) {
            // Confirmed: nothing waits to be sent any more, whatever became of the shelf.
            if (ok && !PendingBookDeletions::remove(userId, yunId))
                qCWarning(lcShelf).noquote() << "BookListWidget::sendBookDeletion: the confirmed"
                                             << "deletion of" << yunId << "is still listed";
            if (ok)
                PendingBookDeletions::confirmInRecycleBin(userId, yunId);
            if (self) {
                if (ok)
                    self->toast(QStringLiteral("删除书籍《%1》的云端数据成功").arg(name),
                                ToastType::Success);
                else
                    self->toast(QStringLiteral("删除书籍《%1》的云端数据失败%2").arg(name, message),
                                ToastType::Error);
            }
            if (answered)
                answered(ok);
        });
}
