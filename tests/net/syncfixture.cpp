/*
 * Runs cloud syncs for tests and turns their callbacks into results a test can compare. logIn has
 * to come first: it starts the service and sets the user id that newBook and copyOf give their
 * books. Both add the book to m_books, which closeBooks empties again. start launches a run, sync
 * waits for it and joins its conflicts with the book's own sync state, and twoDevices chains
 * upload, copy and pull to bring two books into step.
 */
#include "tests/net/syncfixture.h"

#include "book/bookmanager.h"
#include "book/booksyncstate.h"
#include "book/onebook.h"
#include "book/onechapter.h"
#include "book/onesubsection.h"
#include "core/settingutil.h"
#include "net/cloudmanager.h"
#include "net/cloudutil.h"
#include "tests/net/netwait.h"
#include "tests/support/cloudstate.h"

#include <QCoreApplication>
#include <QPixmap>

// The outline's chapters go last, so chapterNamed finds a volume's chapter before an outline
// chapter of the same name.
QList<Chapter> liveChapters(const Book &book)
{
    QList<Chapter> all;
    for (const auto &volume : book->getSubsections(false))
        all += volume->getChapters(false);
    if (const auto outline = book->getOutline())
        all += outline->getChapters(false);
    return all;
}

Chapter chapterNamed(const Book &book, const QString &name)
{
    for (const auto &chapter : liveChapters(book)) {
        if (chapter->name() == name)
            return chapter;
    }
    return Chapter();
}

bool SyncFixture::logIn(const QString &email)
{
    if (!m_service.start()) {
        qWarning() << "the service did not start:" << m_service.errorString();
        return false;
    }
    CloudUtil::init(qApp);
    const QJsonObject user =
        m_service.createUser({{QStringLiteral("email"), email},
                              {QStringLiteral("password"), QStringLiteral("secret1")},
                              {QStringLiteral("login"), true}});
    // A missing key reads as an empty string or 0, so the one check below catches a refused user
    // as well as a reply without a token.
    m_token = user.value(QStringLiteral("token")).toString();
    m_userId = user.value(QStringLiteral("id")).toInteger();
    if (m_token.isEmpty() || m_userId < 1) {
        qWarning() << "no user to log in:" << user;
        return false;
    }
    CloudUtil::saveLogin(m_token, QJsonObject{{QStringLiteral("id"), m_userId}});
    SettingUtil::setValue(QStringLiteral("Cloud"), QStringLiteral("pacingMs"), 0);
    // The check captures nothing, so it stays valid however long CloudManager keeps it.
    CloudManager::setRecycleCheck([](const Book &, int, int) { return true; });
    return true;
}

void SyncFixture::closeBooks()
{
    for (Book &book : m_books)
        BookManager::closeBook(book);
    m_books.clear();
}

Book SyncFixture::newBook(const QString &name)
{
    Book book = BookManager::creteOneBook(name, m_userId, QPixmap(), QString(), false, 0, QString(),
                                          QString(), QString());
    m_books.append(book);
    return book;
}

// Needs a book that has been uploaded: a's cloud id is what ties the copy to the same cloud book.
Book SyncFixture::copyOf(const Book &a)
{
    Book book = BookManager::creteOneBook(a->getBookName(), m_userId, QPixmap(), QString(), true,
                                          a->getYunId(), QString(), QString(), QString());
    m_books.append(book);
    return book;
}

std::shared_ptr<SyncRun> SyncFixture::start(const Book &book, bool pull, bool upload, bool full)
{
    // The callback holds its own share of the run, so one that arrives after sync has given up
    // still writes to a live object.
    const auto run = std::make_shared<SyncRun>();
    CloudManager::syncCloudBook(book, pull, upload, full,
                                [run](Book, QList<ConflictItem> conflicts) {
                                    QMutexLocker lock(&run->mutex);
                                    run->conflicts = conflicts;
                                    run->finished = true;
                                });
    return run;
}

// After a timeout finished stays false, and the other fields show the state at that moment.
SyncOutcome SyncFixture::sync(const Book &book, bool pull, bool upload, bool full)
{
    const auto run = start(book, pull, upload, full);
    waitFor([&] { return run->isFinished(); }, 60000);
    SyncOutcome outcome;
    {
        QMutexLocker lock(&run->mutex);
        outcome.finished = run->finished;
        outcome.conflicts = run->conflicts;
    }
    // The callback hands over conflicts only; message, notes and abort have to be read from the
    // book.
    const BookSyncState::Snapshot state = book->getSyncState().snapshot();
    outcome.message = state.message;
    outcome.notes = state.notes;
    outcome.abort = state.abort;
    return outcome;
}

bool SyncFixture::partialUpload(const Book &book, const QList<Chapter> &chapters)
{
    bool done = false;
    CloudManager::uploadCloudBook(book, chapters, [&](Book) { done = true; });
    return waitFor([&] { return done; }, 60000);
}

QString SyncFixture::message(const Book &book)
{
    return book->getSyncState().snapshot().message;
}

int SyncFixture::requestCount(const QString &path)
{
    int n = 0;
    // The path must match in full; a longer path that merely starts with it is not counted.
    for (const QJsonValue &entry : m_service.requests())
        n += entry.toObject().value(QStringLiteral("path")).toString() == path ? 1 : 0;
    return n;
}

bool SyncFixture::twoDevices(Book &a, Book &b, const QString &text)
{
    a = newBook(QStringLiteral("两台设备"));
    if (!chapterNamed(a, QStringLiteral("序章"))->setText(text))
        return false;
    const SyncOutcome up = sync(a, false, true);
    // The cloud id is checked too, because copyOf builds B from it.
    if (!up.finished || !up.message.isEmpty() || a->getYunId() < 1) {
        qWarning() << "upload of A failed:" << up.message;
        return false;
    }
    b = copyOf(a);
    const SyncOutcome down = sync(b, true, false, true);
    if (!down.finished || !down.message.isEmpty()) {
        qWarning() << "pull of B failed:" << down.message;
        return false;
    }
    m_service.clearRequests();
    // A pull without a message is not enough: B must really hold the chapter the tests edit.
    return chapterNamed(b, QStringLiteral("序章")) != nullptr;
}

QJsonArray SyncFixture::cloudBooks()
{
    return CloudState::books(m_service, m_userId);
}

QList<CloudChapter> SyncFixture::cloudChapters(const Book &book)
{
    QList<CloudChapter> out;
    for (const CloudState::Volume &volume :
         CloudState::volumes(m_service, m_userId, book->getYunId())) {
        // A deleted volume takes its chapters out of the result, whatever their own state.
        if (volume.deleted)
            continue;
        for (const CloudState::Chapter &chapter : volume.chapters)
            out.append(CloudChapter{chapter.id, chapter.name, volume.name, chapter.text()});
    }
    return out;
}
