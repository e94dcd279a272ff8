#pragma once

#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

class OneBook;
class QFile;
class QPixmap;

// The one place where book objects are born: creating, opening, listing and
// closing book files, and cleaning names for use as file names. Stateless;
// every function may run on any thread.
class BookManager
{
public:
    static QSharedPointer<OneBook>
    creteOneBook(const QString &bookName, qint64 userId, const QPixmap &cover, const QString &group,
                 bool isImport, qint64 yunId, const QString &introduction,
                 const QString &subNamePrefix, const QString &chapNamePrefix);
    // Opens an existing book file; null when the file is missing, no book file, or its
    // catalogue cannot be read (then the file is left untouched and error, when given,
    // holds the reason for the author). A file written by a newer version of the
    // program opens only for reading (OneBook::isReadOnly).
    static QSharedPointer<OneBook> openOneBook(const QFile &file);
    static QSharedPointer<OneBook> openOneBook(const QFile &file, QString *error);
    static void closeBook(QSharedPointer<OneBook> &book);
    // A book object from a read-only listing of the file, for the shelf: never null; a
    // file that cannot be read gives a book marked unreadable with the reason.
    static QSharedPointer<OneBook> listOneBook(const QString &path);
    // What opening for editing checks and brings up to date in the file of a listed book:
    // the catalogue readable whole, the tables at this version, the text index. False,
    // with the reason in error, when it is no book that can be edited.
    static bool prepareBook(OneBook &book, QString *error);
    // What the author is told about a book file written by a newer version of the
    // program: it opens only for reading, and every change to it is refused with this.
    static QString newerVersionText();

    // The user's books, listed read-only; an open book of the same file is reused, not
    // opened twice. A file that cannot be read is kept in the list, marked unreadable.
    // openBooks: the books of the shelf's groups, groups in order, books in order.
    static QList<QSharedPointer<OneBook>>
    loadBooks(qint64 userId, const QList<QSharedPointer<OneBook>> &openBooks);
    // The same over the shelf's group list (groups with a "books" list).
    template <typename Groups>
    static QList<QSharedPointer<OneBook>> loadBooks(qint64 userId, const Groups &groups)
    {
        QList<QSharedPointer<OneBook>> open;
        for (const auto &group : groups)
            open += group.books;
        return loadBooks(userId, open);
    }
    static QList<QSharedPointer<OneBook>> getDeletedBooks(qint64 userId);
    static QStringList getBookFiles(qint64 userId);
    static QString newBookPath(qint64 userId);
    // A book-file name no file in the folder (ending in a slash) has now.
    static QString freeBookPath(const QString &folder);
    static QString randomName(int length);
    static QString toLegalFileName(const QString &name);
};
