/*
 * Keeps a user's unconfirmed cloud deletions in a JSON list and, separately, as a mark inside each
 * recycled book file. add and remove read the whole list, change it in memory and write it back,
 * so a failed read ends them before anything is overwritten. The recycle bin functions share one
 * walk over the recycled files and do not touch the list; a caller that wants both up to date has
 * to call both sides.
 */
#include "mainwindow/pendingbookdeletions.h"

#include "book/bookmanager.h"
#include "book/onebook.h"
#include "core/pathutil.h"
#include "mainwindow/shelflog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace {

const QString kMarkKey = QStringLiteral("cloudDeletion");

// The user's recycled book files, listed read-only.
template <typename Fn> void forEachRecycled(qint64 userId, Fn fn)
{
    // Looks in the folder where the user's new books go. Unreadable files, other users' books and
    // books without a cloud id are passed over. Each book is closed after fn returns, so fn must
    // not keep the reference.
    const QDir dir(QFileInfo(BookManager::newBookPath(userId)).dir());
    for (const QFileInfo &info : dir.entryInfoList({QStringLiteral("*.del")}, QDir::Files)) {
        QSharedPointer<OneBook> book = BookManager::listOneBook(info.absoluteFilePath());
        if (book->unreadableReason().isEmpty() && book->getUserId() == userId &&
            book->getYunId() > 0)
            fn(info.absoluteFilePath(), *book);
        BookManager::closeBook(book);
    }
}

bool write(qint64 userId, const QList<PendingBookDeletions::Entry> &entries, QString *error)
{
    const QString path = PendingBookDeletions::filePath(userId);
    // No entries means no file, which read in turn takes as an empty list. A file that is already
    // gone counts as success.
    if (entries.isEmpty()) {
        QFile file(path);
        if (!file.exists() || file.remove())
            return true;
        qCWarning(lcShelf).noquote() << "PendingBookDeletions: cannot remove" << path;
        if (error)
            *error = file.errorString();
        return false;
    }
    QJsonArray list;
    for (const auto &entry : entries)
        list.append(QJsonObject{{QStringLiteral("bookId"), entry.bookId},
                                {QStringLiteral("name"), entry.name}});
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The old list stays in place until commit succeeds, so a write that breaks off halfway loses
    // nothing.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QJsonDocument(list).toJson(QJsonDocument::Compact)) < 0 || !file.commit()) {
        qCWarning(lcShelf).noquote()
            << "PendingBookDeletions: cannot write" << path << file.errorString();
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace

QString PendingBookDeletions::filePath(qint64 userId)
{
    return PathUtil::booksDir() + QString::number(userId) + QStringLiteral("/cloud-deletions.json");
}

// Clears *entries first, so after a failure it is empty and only the return value tells that from
// a list with nothing in it.
bool PendingBookDeletions::read(qint64 userId, QList<Entry> *entries, QString *error)
{
    entries->clear();
    const QString path = filePath(userId);
    QFile file(path);
    if (!file.exists())
        return true;
    QString why;
    QJsonParseError parse{};
    QJsonDocument document;
    if (!file.open(QIODevice::ReadOnly)) {
        why = file.errorString();
    } else {
        document = QJsonDocument::fromJson(file.readAll(), &parse);
        if (parse.error != QJsonParseError::NoError)
            why = parse.errorString();
        else if (!document.isArray())
            why = QStringLiteral("not a list");
    }
    if (why.isEmpty()) {
        for (const QJsonValue &value : document.array()) {
            // A missing or non-numeric id gives 0, so that item is skipped without failing the
            // whole read.
            const qint64 id = value[QStringLiteral("bookId")].toInteger();
            if (id > 0)
                entries->append({id, value[QStringLiteral("name")].toString()});
        }
        return true;
    }
    qCWarning(lcShelf).noquote() << "PendingBookDeletions: cannot read" << path << why;
    if (error)
        *error = why;
    return false;
}

bool PendingBookDeletions::add(qint64 userId, qint64 bookId, const QString &name, QString *error)
{
    QList<Entry> entries;
    // A file that cannot be read is not written over: the deletions it holds would go.
    if (!read(userId, &entries, error))
        return false;
    // Adding the same book twice keeps the first entry and its name, and writes nothing.
    for (const auto &entry : std::as_const(entries)) {
        if (entry.bookId == bookId)
            return true;
    }
    entries.append({bookId, name});
    return write(userId, entries, error);
}

// An id that is not listed counts as success without a write. Going from one entry to none makes
// write delete the file.
bool PendingBookDeletions::remove(qint64 userId, qint64 bookId)
{
    QList<Entry> entries;
    if (!read(userId, &entries))
        return false;
    const qsizetype before = entries.size();
    entries.removeIf([bookId](const Entry &entry) { return entry.bookId == bookId; });
    return entries.size() == before || write(userId, entries, nullptr);
}

PendingBookDeletions::Mark PendingBookDeletions::mark(OneBook &book)
{
    // A book without the key reads as 0, and a value outside the enum, such as 3, also becomes
    // None.
    const int value = book.getBookMsg(kMarkKey, 0).toInt();
    return value == int(Mark::Waiting) || value == int(Mark::Done) ? Mark(value) : Mark::None;
}

bool PendingBookDeletions::setMark(OneBook &book, Mark mark)
{
    return book.setBookMsg(kMarkKey, int(mark));
}

QList<PendingBookDeletions::Entry> PendingBookDeletions::waitingInRecycleBin(qint64 userId)
{
    QList<Entry> entries;
    forEachRecycled(userId, [&](const QString &, OneBook &book) {
        if (mark(book) == Mark::Waiting)
            entries.append({book.getYunId(), book.getBookName()});
    });
    return entries;
}

void PendingBookDeletions::confirmInRecycleBin(qint64 userId, qint64 bookId)
{
    // Paths are gathered first and the files opened for writing only after the walk has closed its
    // own view of them. Several files may carry the same cloud id; one that fails is logged and
    // the rest still get their mark.
    QStringList paths;
    forEachRecycled(userId, [&](const QString &path, OneBook &book) {
        if (book.getYunId() == bookId && mark(book) == Mark::Waiting)
            paths << path;
    });
    for (const QString &path : std::as_const(paths)) {
        QSharedPointer<OneBook> book = BookManager::openOneBook(QFile(path));
        if (!book || !setMark(*book, Mark::Done))
            qCWarning(lcShelf).noquote()
                << "PendingBookDeletions: cannot mark the confirmed deletion in" << path;
        if (book)
            BookManager::closeBook(book);
    }
}
