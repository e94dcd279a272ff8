#pragma once

// The shelf's cloud steps against the real service, as the author takes them: 删除书籍 with
// 删除云端数据, 云端同步, 恢复本书 and 彻底删除 in 书籍回收站; two computers of one user on one
// book folder; and what the shelf, the recycle bin and the cloud then hold of a book.

#include "book/bookmanager.h"
#include "book/onebook.h"
#include "mainwindow/booklistwidget.h"
#include "mainwindow/bookrecycledialog.h"
#include "tests/mainwindow/shelffixture.h"
#include "tests/net/netwait.h"
#include "tests/support/cloudstate.h"
#include "tests/support/servicefixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace ShelfFixture {

// The cloud book of that id as the service keeps it: live (true) or deleted (false).
inline bool cloudBookLive(ServiceFixture &service, qint64 userId, qint64 bookId)
{
    for (const QJsonValue &book : CloudState::books(service, userId)) {
        if (book[QStringLiteral("bookId")].toInteger() == bookId)
            return !book[QStringLiteral("deleted")].toBool();
    }
    return false;
}

// The live cloud books of that name.
inline QList<qint64> liveCloudBooksNamed(ServiceFixture &service, qint64 userId,
                                         const QString &name)
{
    QList<qint64> ids;
    for (const QJsonValue &book : CloudState::books(service, userId)) {
        if (book[QStringLiteral("bookName")].toString() == name &&
            !book[QStringLiteral("deleted")].toBool())
            ids << book[QStringLiteral("bookId")].toInteger();
    }
    return ids;
}

inline QStringList recycledBookNames(qint64 userId)
{
    QStringList names;
    for (QSharedPointer<OneBook> book : BookManager::getDeletedBooks(userId)) {
        names << book->getBookName();
        BookManager::closeBook(book);
    }
    return names;
}

// Two computers of one user: the user's book folder holds one computer's files at a time,
// the other's wait aside. Nothing may hold a book file when they change places.
class TwoComputers
{
public:
    explicit TwoComputers(qint64 userId)
        : m_folder(wipeBooks(userId))
    {}
    bool switchTo(int computer)
    {
        if (computer == m_current)
            return true;
        return move(m_folder, m_aside[m_current].path()) &&
               move(m_aside[computer].path(), m_folder) && (m_current = computer, true);
    }
    // Where that computer's files are now.
    QString folderOf(int computer) const
    {
        return computer == m_current ? m_folder : m_aside[computer].path();
    }

private:
    static bool move(const QString &from, const QString &to)
    {
        for (const QFileInfo &info : QDir(from).entryInfoList(QDir::Files | QDir::Hidden)) {
            if (!QFile::rename(info.absoluteFilePath(), to + QLatin1Char('/') + info.fileName()))
                return false;
        }
        return true;
    }

    QString m_folder;
    QTemporaryDir m_aside[2];
    int m_current = 0;
};

inline int shelfBooksNamed(BookListWidget *shelf, const QString &name)
{
    int count = 0;
    for (const auto &book : shelf->booksSnapshot())
        count += book->getBookName() == name ? 1 : 0;
    return count;
}

// 删除书籍 on the shelf, 移动书籍至回收站 accepted and 删除云端数据 too unless withCloud is
// false; waits for the move, and for the cloud's answer told in a toast.
inline bool recycleThroughShelf(BookListWidget *shelf, const QString &name, bool withCloud = true)
{
    DialogAnswerer answers;
    answers.answers << DialogAnswerer::Answer{true, QString()}
                    << DialogAnswerer::Answer{withCloud, QString()};
    if (!selectBook(shelf, name))
        return false;
    clearToasts(shelf);
    shelf->recycleBook();
    const QString told = withCloud ? QStringLiteral("删除书籍《%1》的云端数据").arg(name)
                                   : QStringLiteral("移动书籍《%1》至回收站成功").arg(name);
    return QTest::qWaitFor([&] { return !toastTexts(shelf).filter(told).isEmpty(); }, 30000) &&
           answers.seen.size() == 2;
}

// The shelf's 云端同步, pressed; waits for its end.
inline bool pressCloudSync(BookListWidget *shelf)
{
    auto *press = shelf->findChild<QPushButton *>(QStringLiteral("cloudSync"));
    if (!press || !press->isEnabled())
        return false;
    // An empty cloud list beside linked books asks first: they are marked deleted there.
    DialogAnswerer answers;
    press->click();
    return QTest::qWaitFor([press] { return press->isEnabled(); }, 60000) &&
           waitForCloudWorkTold() && reload(shelf);
}

// A button of the book of that name in the shelf's 书籍回收站 (0 恢复本书, 1 彻底删除); false
// when the book is not listed. told: the bin's toasts then.
inline bool pressInRecycleBin(BookListWidget *shelf, const QString &name, int button,
                              QStringList *told = nullptr)
{
    bool pressed = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        auto *bin = shelf->window()->findChild<BookRecycleDialog *>();
        if (!bin || !bin->isVisible())
            return;
        poll.stop();
        auto *view = bin->findChild<QListView *>(QStringLiteral("listView"));
        for (int row = 0; view && row < view->model()->rowCount(); ++row) {
            const QModelIndex index = view->model()->index(row, 0);
            if (index.data(Qt::UserRole).value<QSharedPointer<OneBook>>()->getBookName() == name) {
                bin->onBookButtonClicked(index, button);
                if (told)
                    *told = toastTexts(bin);
                pressed = true;
                break;
            }
        }
        bin->close();
    });
    poll.start();
    shelf->showRecycleBin();
    return pressed;
}

// 恢复本书 in the shelf's 书籍回收站 on the book of that name; waits for the reload.
inline bool restoreThroughShelf(BookListWidget *shelf, const QString &name)
{
    QSignalSpy loaded(shelf, &BookListWidget::booksLoaded);
    return pressInRecycleBin(shelf, name, 0) && (loaded.size() > 0 || loaded.wait(10000));
}

} // namespace ShelfFixture
