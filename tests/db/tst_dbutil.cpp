#include "book/bookexport.h"
#include "book/bookmanager.h"
#include "book/onebook.h"
#include "book/onechapter.h"
#include "book/onesubsection.h"
#include "core/lambdathread.h"
#include "db/abstractdao.h"
#include "db/dbutil.h"
#include "net/cloudjobs.h"
#include "tests/support/openconnections.h"
#include "tests/support/testworld.h"

#include <QDir>
#include <QFileInfo>
#include <QPixmap>
#include <QProcess>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QThreadPool>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

// How a job reaches its pool thread.
enum class Starter
{
    Job,           // LambdaThread::start
    JobWithResult, // LambdaThread::startWithResult
    CloudJob,      // CloudJobs::start
    Export         // an export of a book
};

QString freshFile(const QString &stem)
{
    static int serial = 0;
    return TestWorld::instance()->path(stem + QString::number(++serial) + QStringLiteral(".db"));
}

void exec(const QString &file, const QString &sql)
{
    QSqlQuery query(DBUtil::getDatabase(file));
    if (!query.exec(sql))
        throw query.lastError().text();
}

// Reads what is committed, through a connection of its own.
qint64 committedCount(const QString &file, const QString &table)
{
    qint64 count = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "probe");
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(QStringLiteral("select count(*) from ") + table) && query.next())
                count = query.value(0).toLongLong();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("probe"));
    return count;
}

QString makeTable(const QString &stem)
{
    const QString file = freshFile(stem);
    exec(file, QStringLiteral("create table t(id integer primary key, v text)"));
    return file;
}

// Runs fn on a thread of its own and waits for the thread to end.
void runOnThread(std::function<void()> fn)
{
    std::unique_ptr<QThread> thread(QThread::create(std::move(fn)));
    thread->start();
    QVERIFY(thread->wait(60000));
}

} // namespace

class TestDBUtil : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void connectionPerFileAndThread()
    {
        const QString file = freshFile(QStringLiteral("conn"));
        const QString mainName =
            file + '-' + QString::number(quint64(quintptr(QThread::currentThreadId())));
        QVERIFY(DBUtil::getDatabase(file).isOpen());
        QCOMPARE(DBUtil::getDatabase(file).connectionName(), mainName);

        QString workerName;
        const QString other = freshFile(QStringLiteral("conn-other"));
        runOnThread([&] {
            workerName = DBUtil::getDatabase(file).connectionName();
            DBUtil::getDatabase(other);
            QVERIFY(QSqlDatabase::connectionNames().contains(workerName));
        });
        QVERIFY(!workerName.isEmpty());
        QVERIFY(workerName != mainName);
        // The ending thread took its connections (to both files) with it, and only those.
        QVERIFY(!QSqlDatabase::connectionNames().contains(workerName));
        QVERIFY(!QSqlDatabase::connectionNames().contains(other + workerName.mid(file.size())));
        QVERIFY(QSqlDatabase::connectionNames().contains(mainName));
        QVERIFY(DBUtil::getDatabase(file).isOpen());

        DBUtil::removeDatabase(file);
        QVERIFY(!QSqlDatabase::connectionNames().contains(mainName));
        DBUtil::removeDatabase(file);                // nothing left: nothing happens
        QVERIFY(DBUtil::getDatabase(file).isOpen()); // a fresh one, same name
        QVERIFY(QSqlDatabase::connectionNames().contains(mainName));
    }

    void nestedLevelsMakeOneTransaction()
    {
        const QString file = makeTable(QStringLiteral("nest"));
        const QString other = makeTable(QStringLiteral("nest-other"));
        DBUtil::transaction(file, [&] {
            exec(file, "insert into t(v) values('outer')");
            DBUtil::transaction(file, [&] {
                QCOMPARE(DBUtil::transactionState(file).depth, 2);
                exec(file, "insert into t(v) values('inner')");
            });
            // The inner level ended without committing anything.
            QCOMPARE(DBUtil::transactionState(file).depth, 1);
            QCOMPARE(committedCount(file, "t"), 0);
            // Another file nests on its own.
            DBUtil::transaction(other, [&] {
                QCOMPARE(DBUtil::transactionState(other).depth, 1);
                QCOMPARE(DBUtil::transactionState(file).depth, 1);
                exec(other, "insert into t(v) values('x')");
            });
            QCOMPARE(committedCount(other, "t"), 1);
        });
        QCOMPARE(DBUtil::transactionState(file).depth, 0);
        QCOMPARE(committedCount(file, "t"), 2);
        const int got = DBUtil::transaction(file, [] { return 7; });
        QCOMPARE(got, 7);
    }

    void innerFailureFailsTheWhole_data()
    {
        QTest::addColumn<bool>("valueForm");
        QTest::newRow("plain") << false;
        QTest::newRow("value") << true;
    }
    void innerFailureFailsTheWhole()
    {
        QFETCH(bool, valueForm);
        const QString file = makeTable(QStringLiteral("inner"));
        bool swallowed = false;
        auto work = [&] {
            exec(file, "insert into t(v) values('outer')");
            try {
                DBUtil::transaction(file, [&] {
                    exec(file, "insert into t(v) values('inner')");
                    throw QStringLiteral("inner broke");
                });
            } catch (const QString &text) {
                swallowed = text == QLatin1String("inner broke");
            }
            QVERIFY(DBUtil::transactionState(file).rollbackOnly);
        };
        QString thrown;
        try {
            if (valueForm)
                DBUtil::transaction(file, [&] {
                    work();
                    return 1;
                });
            else
                DBUtil::transaction(file, work);
        } catch (const QString &text) {
            thrown = text;
        }
        QVERIFY(swallowed);
        QCOMPARE(thrown, DBUtil::rolledBackText());
        QCOMPARE(DBUtil::transactionState(file).depth, 0);
        QVERIFY(!DBUtil::transactionState(file).rollbackOnly);
        QCOMPARE(committedCount(file, "t"), 0);
        // The file works normally afterwards.
        DBUtil::transaction(file, [&] { exec(file, "insert into t(v) values('later')"); });
        QCOMPARE(committedCount(file, "t"), 1);
    }

    void levelApiReportsRolledBackWork()
    {
        const QString file = makeTable(QStringLiteral("levels"));
        QVERIFY(DBUtil::beginTransaction(file));
        QVERIFY(DBUtil::beginTransaction(file));
        exec(file, "insert into t(v) values('a')");
        QVERIFY(DBUtil::rollbackTransaction(file)); // inner: only flags
        QCOMPARE(DBUtil::transactionState(file).depth, 1);
        QVERIFY(!DBUtil::commitTransaction(file)); // rolled back: not a success
        QCOMPARE(DBUtil::transactionState(file).depth, 0);
        QCOMPARE(committedCount(file, "t"), 0);
        QVERIFY(DBUtil::beginTransaction(file));
        exec(file, "insert into t(v) values('b')");
        QVERIFY(DBUtil::commitTransaction(file));
        QCOMPARE(committedCount(file, "t"), 1);
    }

    // A write the disk has no room for, failing in its statement (the page cache spills)
    // or at the commit: the text thrown says the disk is full, in the author's words, and
    // nothing of the write stays.
    void aFullDiskSaysSo_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::newRow("at the commit") << 600 * 1024;
        QTest::newRow("in the statement") << 8 * 1024 * 1024;
    }
    void aFullDiskSaysSo()
    {
        QFETCH(int, bytes);
        const QString folder = TestWorld::instance()->path(QStringLiteral("full"));
        QVERIFY(QDir().mkpath(folder));
        if (QProcess::execute(QStringLiteral("mount"),
                              {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                               QStringLiteral("size=512k"), QStringLiteral("tmpfs"), folder}) != 0)
            QSKIP("mounting a small tmpfs is not permitted here: the full disk is not checked");
        const QString file = folder + QStringLiteral("/full.db");
        const auto unmount = qScopeGuard([&] {
            DBUtil::removeDatabase(file);
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), folder});
        });
        exec(file, QStringLiteral("create table t(id integer primary key, v blob)"));
        QString thrown;
        try {
            DBUtil::transaction(file, [&] {
                AbstractDao::execOn(file, QStringLiteral("insert into t(v) values(randomblob(?))"),
                                    {bytes});
            });
        } catch (const QString &text) {
            thrown = text;
        }
        QCOMPARE(thrown, DBUtil::diskFullText());
        QVERIFY(DBUtil::isDiskFull(thrown));
        QCOMPARE(DBUtil::transactionState(file).depth, 0);
        QCOMPARE(committedCount(file, "t"), 0);
    }

    void failedCommitLeavesNothing()
    {
        const QString file = freshFile(QStringLiteral("fk"));
        exec(file, "pragma foreign_keys=on");
        exec(file, "create table parent(id integer primary key)");
        exec(file, "create table child(id integer primary key, pid integer references "
                   "parent(id) deferrable initially deferred)");
        QString thrown;
        try {
            DBUtil::transaction(file, [&] { exec(file, "insert into child(pid) values(99)"); });
        } catch (const QString &text) {
            thrown = text;
        }
        QVERIFY2(thrown.contains(QLatin1String("FOREIGN KEY")), qPrintable(thrown));
        QCOMPARE(DBUtil::transactionState(file).depth, 0);
        QCOMPARE(committedCount(file, "child"), 0);
        // The transaction really ended: the next one begins and commits.
        DBUtil::transaction(file, [&] {
            exec(file, "insert into parent(id) values(1)");
            exec(file, "insert into child(pid) values(1)");
        });
        QCOMPARE(committedCount(file, "child"), 1);
    }

    void twoThreadsWriteOneFile()
    {
        const QString file = makeTable(QStringLiteral("threads"));
        DBUtil::removeDatabase(file);
        const int rounds = 40;
        auto writer = [&](const QString &tag, QStringList *errors, QString *connection) {
            *connection = DBUtil::getDatabase(file).connectionName();
            for (int i = 0; i < rounds; ++i) {
                try {
                    // A read that turns into a write: the pattern that deadlocks two
                    // deferred transactions.
                    DBUtil::transaction(file, [&] {
                        QSqlQuery query(DBUtil::getDatabase(file));
                        query.exec("select count(*) from t");
                        query.next();
                        const qint64 seen = query.value(0).toLongLong();
                        query.finish();
                        exec(file,
                             QStringLiteral("insert into t(v) values('%1-%2')").arg(tag).arg(seen));
                    });
                } catch (const QString &text) {
                    *errors << text;
                }
            }
        };
        QStringList errorsA, errorsB;
        QString connA, connB;
        std::unique_ptr<QThread> a(QThread::create([&] { writer("a", &errorsA, &connA); }));
        std::unique_ptr<QThread> b(QThread::create([&] { writer("b", &errorsB, &connB); }));
        a->start();
        b->start();
        QVERIFY(a->wait(120000));
        QVERIFY(b->wait(120000));
        QVERIFY2(errorsA.isEmpty() && errorsB.isEmpty(),
                 qPrintable((errorsA + errorsB).join('\n')));
        QVERIFY(connA != connB);
        QCOMPARE(committedCount(file, "t"), 2 * rounds);
    }

    void failedOpenKeepsNoConnection()
    {
        const QString folder = TestWorld::instance()->path(QStringLiteral("not-yet"));
        const QString file = folder + QStringLiteral("/book.db");
        const QStringList before = QSqlDatabase::connectionNames();
        QVERIFY(!DBUtil::getDatabase(file).isOpen());
        QVERIFY(!DBUtil::lastErrorText(file).isEmpty());
        QCOMPARE(QSqlDatabase::connectionNames(), before);
        QString thrown;
        try {
            DBUtil::transaction(file, [] {});
        } catch (const QString &text) {
            thrown = text;
        }
        QVERIFY(!thrown.isEmpty());
        QCOMPARE(DBUtil::transactionState(file).depth, 0);

        QVERIFY(QDir().mkpath(folder));
        QVERIFY(DBUtil::getDatabase(file).isOpen());
        DBUtil::transaction(file, [&] { exec(file, "create table t(id integer primary key)"); });
        DBUtil::removeDatabase(file);
    }

    // A file that must exist is opened read-write but never created, also by threads that
    // connect later; names with the characters a file URI treats apart open as they are.
    void existingOnlyFilesAreNeverCreated_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "book.pnb";
        QTest::newRow("uri characters") << "a?b#c%20d e.pnb";
    }

    void existingOnlyFilesAreNeverCreated()
    {
        QFETCH(QString, name);
        const QString file = TestWorld::instance()->path(QString::number(qHash(name)) + name);
        DBUtil::openExistingOnly(file);
        QVERIFY(!DBUtil::getDatabase(file).isOpen());
        QVERIFY(!DBUtil::lastErrorText(file).isEmpty());
        bool openedOnThread = true;
        runOnThread([&] { openedOnThread = DBUtil::getDatabase(file).isOpen(); });
        QVERIFY(!openedOnThread);
        QVERIFY(!QFileInfo::exists(file));

        QFile created(file);
        QVERIFY(created.open(QIODevice::WriteOnly));
        created.close();
        exec(file, "create table t(id integer primary key)");
        exec(file, "insert into t values (7)");
        QCOMPARE(committedCount(file, "t"), 1);
        DBUtil::removeDatabase(file);
        QCOMPARE(QDir(QFileInfo(file).path()).entryList({"*.pnb"}).filter(name).size(), 1);
    }

    void fileClosedElsewhereDuringATransaction()
    {
        // A book closed on the GUI thread while a worker's transaction on it is open: the
        // worker's connection is not closed under it (the SQLite driver is not safe against
        // that); the work ends on it and is stored, and the worker's next transaction runs
        // on a connection opened afresh.
        const QString file = makeTable(QStringLiteral("dropped"));
        QSemaphore inside, dropped;
        QString failure;
        const QSqlDriver *driverBefore = nullptr;
        const QSqlDriver *driverLater = nullptr;
        int depthAfter = -1;
        bool laterCommitted = false;
        std::unique_ptr<QThread> worker(QThread::create([&] {
            try {
                DBUtil::transaction(file, [&] {
                    exec(file, "insert into t(v) values('before')");
                    driverBefore = DBUtil::getDatabase(file).driver();
                    inside.release();
                    dropped.acquire();
                    exec(file, "insert into t(v) values('after')");
                });
            } catch (const QString &text) {
                failure = text;
            }
            depthAfter = DBUtil::transactionState(file).depth;
            try {
                DBUtil::transaction(file, [&] {
                    exec(file, "insert into t(v) values('later')");
                    driverLater = DBUtil::getDatabase(file).driver();
                });
                laterCommitted = true;
            } catch (const QString &) {
            }
        }));
        worker->start();
        QVERIFY(inside.tryAcquire(1, 30000));
        DBUtil::removeDatabase(file);
        dropped.release();
        QVERIFY(worker->wait(60000));
        QCOMPARE(failure, QString());
        QCOMPARE(depthAfter, 0);
        QVERIFY(laterCommitted);
        QVERIFY(driverLater != driverBefore);
        QSqlQuery query(DBUtil::getDatabase(file));
        QVERIFY(query.exec("select v from t order by id"));
        QStringList values;
        while (query.next())
            values << query.value(0).toString();
        QCOMPARE(values, QStringList({"before", "after", "later"}));
    }

    void fileClosedElsewhereDuringARead()
    {
        // The shelf counted words on a worker while the book was closed on the GUI thread,
        // which closed the worker's connection in the middle of its query: the read broke off
        // (or the program crashed). The read now ends whole; the worker's connection is
        // closed by the worker itself, at its next use of the file or when it ends.
        const QString file = makeTable(QStringLiteral("read-closed"));
        DBUtil::transaction(file, [&] {
            for (int i = 0; i < 500; ++i)
                exec(file, QStringLiteral("insert into t(v) values('%1')").arg(i));
        });
        QSemaphore reading, closed;
        int rows = 0;
        bool readFailed = false;
        QString workerName;
        bool reopened = false;
        std::unique_ptr<QThread> worker(QThread::create([&] {
            QSqlDatabase db = DBUtil::getDatabase(file);
            workerName = db.connectionName();
            const QSqlDriver *driver = db.driver();
            {
                QSqlQuery query(db);
                query.setForwardOnly(true);
                readFailed = !query.exec("select v from t order by id");
                while (!readFailed && query.next()) {
                    if (++rows == 1) {
                        reading.release();
                        closed.acquire();
                    }
                }
                readFailed = readFailed || query.lastError().isValid();
            }
            db = QSqlDatabase();
            QSqlDatabase again = DBUtil::getDatabase(file);
            reopened = again.isOpen() && again.driver() != driver;
            QSqlQuery count(again);
            reopened = reopened && count.exec("select count(*) from t") && count.next() &&
                       count.value(0).toInt() == 500;
            reading.release();
            closed.acquire();
        }));
        worker->start();
        // A failed check must not leave the worker waiting.
        auto releaseWorker = qScopeGuard([&] {
            closed.release(2);
            worker->wait(60000);
        });
        QVERIFY(reading.tryAcquire(1, 30000));
        DBUtil::removeDatabase(file);
        const bool keptForTheWorker = QSqlDatabase::connectionNames().contains(workerName);
        closed.release();
        QVERIFY(reading.tryAcquire(1, 30000));
        QVERIFY(keptForTheWorker);
        QVERIFY(!readFailed);
        QCOMPARE(rows, 500);
        QVERIFY(reopened);
        // Closed again on this thread: the worker's fresh connection ends with the worker.
        DBUtil::removeDatabase(file);
        closed.release();
        QVERIFY(worker->wait(60000));
        QVERIFY(!QSqlDatabase::connectionNames().contains(workerName));
    }

    // A book closed on one thread while another thread holds an idle connection to it: the
    // other thread's connection is closed by that thread as soon as it returns to its event
    // loop, not left open until it happens to use the file again.
    void idleConnectionsOfAClosedFileCloseOnTheirThread_data()
    {
        QTest::addColumn<bool>("ownerIsWorker");
        QTest::newRow("gui thread's connection, closed from a worker") << false;
        QTest::newRow("worker loop's connection, closed from the gui thread") << true;
    }

    void idleConnectionsOfAClosedFileCloseOnTheirThread()
    {
        QFETCH(bool, ownerIsWorker);
        const QString file = makeTable(QStringLiteral("idle"));
        DBUtil::removeDatabase(file);
        QThread loop;
        QObject inLoop;
        inLoop.moveToThread(&loop);
        loop.start();
        auto stopLoop = qScopeGuard([&] {
            loop.quit();
            loop.wait(60000);
        });
        // Runs fn on the owning thread, which then returns to its event loop once.
        auto onOwner = [&](std::function<void()> fn) {
            if (!ownerIsWorker) {
                fn();
                QCoreApplication::processEvents();
                return;
            }
            QMetaObject::invokeMethod(&inLoop, fn, Qt::BlockingQueuedConnection);
            QMetaObject::invokeMethod(
                &inLoop, [] {}, Qt::BlockingQueuedConnection);
        };

        bool opened = false;
        onOwner([&] { opened = DBUtil::getDatabase(file).isOpen(); });
        QVERIFY(opened);
        QCOMPARE(connectionsOfAnyThread(file).size(), 1);
        if (ownerIsWorker)
            DBUtil::removeDatabase(file);
        else
            runOnThread([&] { DBUtil::removeDatabase(file); });
        onOwner([] {});
        QCOMPARE(connectionsOfAnyThread(file), QStringList());

        // The owner opens the file afresh when it needs it again.
        qint64 rows = -1;
        onOwner([&] {
            QSqlQuery query(DBUtil::getDatabase(file));
            if (query.exec("select count(*) from t") && query.next())
                rows = query.value(0).toLongLong();
        });
        QCOMPARE(rows, 0);
        onOwner([&] { DBUtil::removeDatabase(file); });
    }

    void closeArrivingInsideATransactionLeavesItWhole()
    {
        // The owner returns to its event loop while its transaction on the closed file is
        // open: the work still ends on the connection it began on and is stored.
        const QString file = makeTable(QStringLiteral("idle-txn"));
        QString failure;
        try {
            DBUtil::transaction(file, [&] {
                exec(file, "insert into t(v) values('before')");
                runOnThread([&] { DBUtil::removeDatabase(file); });
                QCoreApplication::processEvents();
                exec(file, "insert into t(v) values('after')");
            });
        } catch (const QString &text) {
            failure = text;
        }
        QCOMPARE(failure, QString());
        QCOMPARE(committedCount(file, "t"), 2);
        QCoreApplication::processEvents();
        exec(file, "insert into t(v) values('later')");
        QCOMPARE(committedCount(file, "t"), 3);
        DBUtil::removeDatabase(file);
    }

    // Pool threads run no event loop, and a busy pool never ends them: a pool job's connection
    // to a book closed on another thread is closed by the pool thread when the job ends, or
    // when its next job starts, not kept for the life of the thread. A job still reading when
    // the book is closed reads to the end on its connection. So it is for each way work
    // reaches a pool thread: the global pool's jobs, the cloud jobs on a pool of their own,
    // and the exports (the work runs inside an export's job, from its progress report).
    void poolConnectionsOfAClosedFileCloseBetweenJobs_data()
    {
        QTest::addColumn<bool>("closedDuringTheJob");
        QTest::addColumn<Starter>("starter");
        QTest::newRow("closed while the job reads") << true << Starter::Job;
        QTest::newRow("closed while the job reads, job with a result")
            << true << Starter::JobWithResult;
        QTest::newRow("closed while the cloud job reads") << true << Starter::CloudJob;
        QTest::newRow("closed after the job ended") << false << Starter::Job;
        QTest::newRow("closed after the job ended, job with a result")
            << false << Starter::JobWithResult;
        QTest::newRow("closed after the export ended") << false << Starter::Export;
    }

    void poolConnectionsOfAClosedFileCloseBetweenJobs()
    {
        QFETCH(bool, closedDuringTheJob);
        QFETCH(Starter, starter);
        const QString file = makeTable(QStringLiteral("pool"));
        DBUtil::transaction(file, [&] {
            for (int i = 0; i < 500; ++i)
                exec(file, QStringLiteral("insert into t(v) values('%1')").arg(i));
        });
        DBUtil::removeDatabase(file);

        // One pool thread that lives through the whole test: every job runs on it.
        QThreadPool *pool =
            starter == Starter::CloudJob ? CloudJobs::pool() : QThreadPool::globalInstance();
        pool->waitForDone();
        const int maxThreads = pool->maxThreadCount();
        const int expiry = pool->expiryTimeout();
        pool->setMaxThreadCount(1);
        pool->setExpiryTimeout(-1);
        auto restorePool = qScopeGuard([&] {
            pool->waitForDone();
            pool->setMaxThreadCount(maxThreads);
            pool->setExpiryTimeout(expiry);
        });
        // The book the exports write out, a file of its own.
        QSharedPointer<OneBook> exported;
        if (starter == Starter::Export) {
            exported = BookManager::creteOneBook(QStringLiteral("导出"), 7, QPixmap(), QString(),
                                                 false, 0, QString(), QString(), QString());
            QVERIFY(exported);
        }
        auto closeExported = qScopeGuard([&] { BookManager::closeBook(exported); });
        QStringList exportFailures;
        QObject receiver;
        // Starts fn as a job the row's way. The answer tells whether the job has ended and its
        // pool thread is free again (a cloud job reports no end of its own).
        auto startJob = [&](std::function<void()> fn) -> std::function<bool()> {
            const auto reported = std::make_shared<std::atomic<bool>>(false);
            switch (starter) {
            case Starter::Job:
                LambdaThread::start(fn, &receiver, [reported] { *reported = true; });
                break;
            case Starter::JobWithResult:
                LambdaThread::startWithResult(
                    [fn]() -> void * {
                        fn();
                        return nullptr;
                    },
                    &receiver, [reported](void *) { *reported = true; });
                break;
            case Starter::CloudJob:
                CloudJobs::start([fn, reported] {
                    fn();
                    *reported = true;
                });
                break;
            case Starter::Export: {
                const auto ran = std::make_shared<std::atomic<bool>>(false);
                ExportCallbacks callbacks;
                callbacks.receiver = &receiver;
                callbacks.onProgress = [fn, ran](float, const QString &) {
                    if (!ran->exchange(true))
                        fn();
                };
                callbacks.onFinish = [&exportFailures, reported](bool ok, const QString &errors) {
                    if (!ok)
                        exportFailures << errors;
                    *reported = true;
                };
                const auto volume = exported->getSelectedChapter()->getSubsection().toStrongRef();
                BookExport::exportTxtFile(&receiver, {volume},
                                          TestWorld::instance()->path(QStringLiteral("导出.txt")),
                                          callbacks);
                break;
            }
            }
            return [reported, pool] { return *reported && pool->activeThreadCount() == 0; };
        };

        QSemaphore reading, closed;
        auto releaseJob = qScopeGuard([&] { closed.release(); });
        QThread *jobThread = nullptr;
        int rows = 0;
        bool readFailed = false;
        const auto jobEnded = startJob([&] {
            jobThread = QThread::currentThread();
            QSqlQuery query(DBUtil::getDatabase(file));
            query.setForwardOnly(true);
            readFailed = !query.exec("select v from t order by id");
            while (!readFailed && query.next()) {
                if (++rows == 1 && closedDuringTheJob) {
                    reading.release();
                    closed.acquire();
                }
            }
            readFailed = readFailed || query.lastError().isValid();
        });
        if (closedDuringTheJob) {
            QVERIFY(reading.tryAcquire(1, 30000));
            DBUtil::removeDatabase(file);
            // Still in the job's hands.
            QCOMPARE(connectionsOfAnyThread(file).size(), 1);
            closed.release();
        }
        QTRY_VERIFY_WITH_TIMEOUT(jobEnded(), 60000);
        QVERIFY(!readFailed);
        QCOMPARE(rows, 500);
        if (closedDuringTheJob) {
            QCOMPARE(connectionsOfAnyThread(file), QStringList());
        } else {
            QCOMPARE(connectionsOfAnyThread(file).size(), 1);
            DBUtil::removeDatabase(file);
        }

        // The thread's next job, which does not touch the file, finds no connection to it.
        QThread *nextThread = nullptr;
        QStringList seenByNextJob{QStringLiteral("not run")};
        const auto nextEnded = startJob([&] {
            nextThread = QThread::currentThread();
            seenByNextJob = connectionsOfAnyThread(file);
        });
        QTRY_VERIFY_WITH_TIMEOUT(nextEnded(), 60000);
        QCOMPARE(exportFailures, QStringList());
        QCOMPARE(nextThread, jobThread);
        QCOMPARE(seenByNextJob, QStringList());
        QCOMPARE(connectionsOfAnyThread(file), QStringList());
        // Closed by the living thread, not by its end.
        QVERIFY(jobThread->isRunning());
    }

    void otherExceptionsRestoreTheLevel()
    {
        const QString file = makeTable(QStringLiteral("other-ex"));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, DBUtil::transaction(file, [&] {
                                     exec(file, "insert into t(v) values('x')");
                                     throw std::runtime_error("not a database error");
                                 }));
        QCOMPARE(DBUtil::transactionState(file).depth, 0);
        QCOMPARE(committedCount(file, "t"), 0);
    }
};

PN_TEST_GUILESS_MAIN(TestDBUtil)
#include "tst_dbutil.moc"
