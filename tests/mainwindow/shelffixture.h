#pragma once

// Shared pieces of the shelf tests: a signed-in user, real book files, answers for
// the in-window dialogs, toast texts, and a fake of the shelf's cloud calls.

#include "book/bookmanager.h"
#include "book/booktypes.h"
#include "book/onebook.h"
#include "core/eventbus.h"
#include "mainwindow/booklistmodel.h"
#include "mainwindow/booklistwidget.h"
#include "mainwindow/shelfcloud.h"
#include "net/cloudutil.h"
#include "ui/framework/basedialog.h"
#include "ui/framework/toastdialog.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMutex>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

namespace ShelfFixture {

constexpr qint64 kUser = 41;

inline void signIn(qint64 userId = kUser)
{
    CloudUtil::saveLogin(QStringLiteral("token"), QJsonObject{{QStringLiteral("id"), userId}});
}

inline QSharedPointer<OneBook> makeBook(const QString &name, const QString &group = QString(),
                                        qint64 userId = kUser, qint64 yunId = 0)
{
    return BookManager::creteOneBook(name, userId, QPixmap(), group, false, yunId, QString(),
                                     QString(), QString());
}

inline QStringList toastTexts(QWidget *root)
{
    QStringList texts;
    for (ToastDialog *toast : root->window()->findChildren<ToastDialog *>())
        texts << toast->text();
    return texts;
}

inline void clearToasts(QWidget *root)
{
    for (ToastDialog *toast : root->window()->findChildren<ToastDialog *>())
        delete toast;
}

// Answers every BaseDialog that shows, in order, with the queued answers (accept when
// the queue is empty), and keeps "title|content" of each.
class DialogAnswerer : public QObject
{
public:
    struct Answer
    {
        bool accept = true;
        QString editText; // typed into the line edit when not null
    };
    QList<Answer> answers;
    QStringList seen;

    DialogAnswerer()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start();
    }

    void poll()
    {
        for (QWidget *widget : QApplication::allWidgets()) {
            auto *dialog = qobject_cast<BaseDialog *>(widget);
            if (!dialog || !dialog->isVisible() || m_done.contains(dialog))
                continue;
            m_done.insert(dialog);
            // A dialog made later at the same address is another one.
            QObject::connect(dialog, &QObject::destroyed, this,
                             [this, dialog] { m_done.remove(dialog); });
            const QString title = dialog->findChild<QLabel *>(QStringLiteral("title"))->text();
            const QString content = dialog->findChild<QLabel *>(QStringLiteral("content"))->text();
            seen << title + QLatin1Char('|') + content;
            const Answer answer = answers.isEmpty() ? Answer() : answers.takeFirst();
            if (!answer.editText.isNull())
                dialog->findChild<QLineEdit *>(QStringLiteral("editText"))
                    ->setText(answer.editText);
            const QString button =
                answer.accept ? QStringLiteral("sure") : QStringLiteral("cancel");
            QPointer<QPushButton> target = dialog->findChild<QPushButton *>(button);
            QTimer::singleShot(0, target, [target] {
                if (target)
                    target->click();
            });
        }
    }

private:
    QTimer m_timer;
    QSet<QWidget *> m_done;
};

// The shelf's cloud calls, recorded; sync runs end from a pool thread.
class FakeShelfCloud : public ShelfCloud
{
public:
    struct Sync
    {
        QString book;
        bool pull;
        bool upload;
    };
    QMutex mutex;
    QList<Sync> syncs;
    QList<qint64> deletedIds;
    QList<CloudBook> cloudBooks;
    bool listOk = true;
    bool deleteOk = true;
    QList<ConflictItem> conflicts;
    // Runs on the GUI thread while a sync waits (the test's changes during a wait).
    std::function<void()> duringSync;
    // Sets a failure message on the book's state when it uploads.
    QSet<QString> failUploadOf;
    // Sets the storage-full flag on the book's state when it uploads.
    QSet<QString> abortUploadOf;
    int delayMs = 10;

    void getAllUserBooks(BooksReply reply) override
    {
        const auto books = cloudBooks;
        const bool ok = listOk;
        QTimer::singleShot(0, qApp, [reply, books, ok] {
            reply(books, ok, ok ? QString() : QStringLiteral("网络错误"));
        });
    }
    void deleteUserBooks(const QList<UploadBook> &books, Reply reply) override
    {
        for (const UploadBook &book : books)
            deletedIds << book.getBookId();
        const bool ok = deleteOk;
        QTimer::singleShot(0, qApp, [reply, ok] { reply(ok, QStringLiteral("网络错误")); });
    }
    void syncCloudBook(QSharedPointer<OneBook> book, bool pull, bool upload, bool,
                       SyncDone done) override
    {
        const QString name = book->getBookName();
        {
            QMutexLocker lock(&mutex);
            syncs.append({name, pull, upload});
        }
        if (upload && failUploadOf.contains(name))
            book->getSyncState().setMessage(QStringLiteral("● 上传失败\n"));
        if (upload && abortUploadOf.contains(name))
            book->getSyncState().setAbort(true);
        if (duringSync)
            QTimer::singleShot(0, qApp, duringSync);
        const auto found = pull ? conflicts : QList<ConflictItem>();
        const int delay = delayMs;
        QThreadPool::globalInstance()->start([book, done, found, delay] {
            QThread::msleep(delay);
            done(book, found);
        });
    }
    bool dealConflicts(const QList<ConflictItem> &, QWidget *) override { return false; }

    QStringList syncLog()
    {
        QMutexLocker lock(&mutex);
        QStringList log;
        for (const Sync &s : syncs)
            log << s.book + (s.pull ? QStringLiteral(":pull") : QString()) +
                       (s.upload ? QStringLiteral(":up") : QString());
        return log;
    }
};

inline CloudBook cloudBook(qint64 id, const QString &name, const QString &group,
                           const QDateTime &lastUpdated)
{
    return CloudBook(
        QJsonObject{{QStringLiteral("id"), id},
                    {QStringLiteral("bookName"), name},
                    {QStringLiteral("group"), group},
                    {QStringLiteral("lastUpdatedAt"), lastUpdated.toMSecsSinceEpoch()}});
}

// A shown shelf whose first load has ended.
inline std::unique_ptr<BookListWidget> openShelf(QWidget *host = nullptr)
{
    auto shelf = std::make_unique<BookListWidget>(host);
    QSignalSpy loaded(shelf.get(), &BookListWidget::booksLoaded);
    shelf->resize(700, 500);
    shelf->show();
    if (!loaded.wait(10000))
        return nullptr;
    // The automatic cloud fetch of the first load (when closing does not sync) has ended
    // once the shelf's cloud button takes presses again.
    auto *fetch = shelf->findChild<QPushButton *>(QStringLiteral("cloudSync"));
    if (!fetch || !QTest::qWaitFor([fetch] { return fetch->isEnabled(); }, 30000))
        return nullptr;
    return shelf;
}

inline bool selectBook(BookListWidget *shelf, const QString &name)
{
    auto *view = shelf->getListView();
    for (int row = 0; row < view->model()->rowCount(); ++row) {
        const QModelIndex index = view->model()->index(row, 0);
        if (index.data(Qt::UserRole).value<QSharedPointer<OneBook>>()->getBookName() == name) {
            view->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
            return true;
        }
    }
    return false;
}

inline QSharedPointer<OneBook> shelfBook(BookListWidget *shelf, const QString &name)
{
    for (const auto &book : shelf->booksSnapshot()) {
        if (book->getBookName() == name)
            return book;
    }
    return {};
}

} // namespace ShelfFixture

namespace ShelfFixture {

// Records the events of the listed ids.
class BusProbe : public QObject
{
    Q_OBJECT
public:
    explicit BusProbe(const QList<int> &ids) { EventBus::subscribe(this, ids); }
    ~BusProbe() override { EventBus::unsubscribe(this); }
    QList<int> events;
public Q_SLOTS:
    void onEventBus(int event, void *) { events << event; }
};

// The user's book folder, emptied: every test starts without books.
inline QString wipeBooks(qint64 userId = kUser)
{
    const QDir dir = QFileInfo(BookManager::newBookPath(userId)).dir();
    for (const QFileInfo &info : dir.entryInfoList(QDir::Files | QDir::Hidden))
        QFile::remove(info.absoluteFilePath());
    return dir.absolutePath();
}

inline QStringList groupNames(const BookListWidget &shelf)
{
    QStringList names;
    for (const auto &group : shelf.getGroups())
        names << group->name;
    return names;
}

inline bool reload(BookListWidget *shelf)
{
    QSignalSpy loaded(shelf, &BookListWidget::booksLoaded);
    shelf->reloadBooks();
    return loaded.wait(10000);
}

} // namespace ShelfFixture
