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
    // What the author is told about a book file written by a newer version of the
    // program: it opens only for reading, and every change to it is refused with this.
    static QString newerVersionText();

    // The user's books; an open book of the same file is reused, not opened twice.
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
    static QString randomName(int length);
    static QString toLegalFileName(const QString &name);
};
