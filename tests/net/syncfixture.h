#pragma once

// The fixture of the two-device sync tests: one user of a real local service,
// logged in, and the book files the test makes for it (closed after each test).
// A test class derives from SyncFixture and calls logIn from initTestCase and
// closeBooks from cleanup.

#include "net/conflictitem.h"
#include "tests/support/servicefixture.h"

#include <QJsonArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <memory>

class OneBook;
class OneChapter;

using Book = QSharedPointer<OneBook>;
using Chapter = QSharedPointer<OneChapter>;

// The live chapters of the ordinary volumes and the outline, in order.
QList<Chapter> liveChapters(const Book &book);
// The first live chapter of that name, or null.
Chapter chapterNamed(const Book &book, const QString &name);

// A sync run; its callback may come from a worker thread.
struct SyncRun
{
    QMutex mutex;
    bool finished = false;
    QList<ConflictItem> conflicts;

    bool isFinished()
    {
        QMutexLocker lock(&mutex);
        return finished;
    }
};

// How a finished (or timed-out) run left the book.
struct SyncOutcome
{
    bool finished = false;
    QList<ConflictItem> conflicts;
    QString message; // the book's sync message: empty after a good run
    QString notes;   // the run's notes for the author, which are no failure
    bool abort = false;
};

// A live chapter of the cloud copy as the service keeps it, with its text decoded.
struct CloudChapter
{
    qint64 id = 0;
    QString name;
    QString volume;
    QString text;
};

class SyncFixture : public QObject
{
protected:
    // Starts the service, makes a user with that address and logs it in, with no
    // pacing between requests; the cloud deletions' recycle question answers yes.
    // False (with a warning) when any of it failed.
    bool logIn(const QString &email);
    void closeBooks();

    Book newBook(const QString &name);
    // Device B's copy: the empty book the shelf creates for a cloud book.
    Book copyOf(const Book &a);
    std::shared_ptr<SyncRun> start(const Book &book, bool pull, bool upload, bool full = false);
    // Runs a sync to its end (a minute at most).
    SyncOutcome sync(const Book &book, bool pull, bool upload, bool full = false);
    // Runs the edit page's upload of the given chapters to its end (a minute at most);
    // false when it did not end.
    bool partialUpload(const Book &book, const QList<Chapter> &chapters);
    static QString message(const Book &book);
    // How many requests to path the service has logged since it was last cleared.
    int requestCount(const QString &path);
    // A and a fully pulled B, in step, with the text given to A's first chapter;
    // the request log is cleared afterwards.
    bool twoDevices(Book &a, Book &b, const QString &text);
    // The user's books in the service's cloud state.
    QJsonArray cloudBooks();
    QList<CloudChapter> cloudChapters(const Book &book);

    ServiceFixture m_service;
    QString m_token;
    qint64 m_userId = 0;
    QList<Book> m_books;
};
