#pragma once

// What the last saves of a chapter left in its book file, read the way the program
// reads it after a restart: once the chapter's save lane and the thread pool have
// nothing left to do, and with the connections still open to the file by then
// (closing a book must leave none).

#include "book/bookmanager.h"
#include "book/onebook.h"
#include "book/onechapter.h"
#include "core/lambdathread.h"
#include "editor/chaptersavelane.h"
#include "tests/support/openconnections.h"

#include <QCoreApplication>
#include <QFile>
#include <QSemaphore>
#include <QStringList>
#include <QThread>
#include <QThreadPool>
#include <QtTest>

#include <memory>

struct SavedText
{
    bool found = false;
    QString text;
    QStringList openConnections;
};

// Has every thread of the global pool start one job (they wait for each other, so each runs
// on a thread of its own) and waits until the pool is idle again; its threads live on, as in
// a busy program. False when the pool had no room for them all.
inline bool jobOnEveryPoolThread()
{
    QThreadPool *pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    const auto started = std::make_shared<QSemaphore>();
    const auto go = std::make_shared<QSemaphore>();
    for (int i = 0; i < threads; ++i) {
        LambdaThread::start(
            [started, go] {
                started->release();
                go->acquire();
            },
            nullptr, nullptr);
    }
    const bool all = started->tryAcquire(threads, 60000);
    go->release(threads);
    return QTest::qWaitFor([pool] { return pool->activeThreadCount() == 0; }, 60000) && all;
}

// How savedText lets the pool's threads be: ended (QThreadPool::waitForDone), which takes
// their connections with them, or kept alive, as a busy program keeps them. Kept counts the
// connections of every thread after each pool thread has run one more job.
enum class PoolThreads
{
    Ended,
    Kept
};

inline SavedText savedText(ChapterSaveLane &lane, const QString &path, qint64 chapterId,
                           PoolThreads poolThreads = PoolThreads::Ended)
{
    lane.waitIdle();
    SavedText saved;
    if (poolThreads == PoolThreads::Ended) {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        saved.openConnections = connectionsOfThisThread(path);
    } else {
        QThreadPool *pool = QThreadPool::globalInstance();
        if (!QTest::qWaitFor([pool] { return pool->activeThreadCount() == 0; }, 60000))
            saved.openConnections << QStringLiteral("(the pool did not become idle)");
        QCoreApplication::processEvents();
        if (!jobOnEveryPoolThread())
            saved.openConnections << QStringLiteral("(the pool's threads did not all answer)");
        QCoreApplication::processEvents();
        saved.openConnections += connectionsOfAnyThread(path);
    }
    const QSharedPointer<OneBook> reopened = BookManager::openOneBook(QFile(path));
    const QSharedPointer<OneChapter> stored =
        reopened ? reopened->getChapterById(chapterId) : nullptr;
    saved.found = bool(stored);
    if (stored)
        saved.text = stored->getText();
    return saved;
}
