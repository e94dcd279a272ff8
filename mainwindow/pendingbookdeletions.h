#pragma once

#include <QList>
#include <QString>

class OneBook;

// The cloud deletions of books the author asked for (删除书籍 with 删除云端数据) that the
// cloud has not confirmed yet. They are listed beside the user's book files: a refused,
// unanswered or unsent deletion stands until the cloud confirms it, across the program's
// end and a purge of the book from the recycle bin, and the shelf's 云端同步 sends it again.
// One small file per user, written whole through a temporary file. The recycled book file
// carries its own deletion as well (its mark), so a list that cannot be read loses none of
// those still in the recycle bin. GUI thread only.
class PendingBookDeletions
{
public:
    // What a book file says of its cloud copy's deletion.
    enum class Mark
    {
        None = 0,    // none asked for
        Waiting = 1, // asked for, not confirmed yet
        Done = 2,    // the cloud confirmed it: the book's cloud copy is gone
    };

    struct Entry
    {
        qint64 bookId = 0; // the cloud book's id
        QString name;      // the book's name when it was deleted, for the author's messages
    };

    // The pending deletions of the user. False (logged, the reason in *error) when the file
    // is there and cannot be read: what it holds is unknown then, not empty.
    static bool read(qint64 userId, QList<Entry> *entries, QString *error = nullptr);
    // Records a deletion asked for; false (logged, the reason in *error) when it could not
    // be written.
    static bool add(qint64 userId, qint64 bookId, const QString &name, QString *error = nullptr);
    // Drops one: the cloud confirmed it, or the author called it off by restoring the book.
    // False (logged) when the file could not be read or written.
    static bool remove(qint64 userId, qint64 bookId);
    // The file of the user's pending deletions.
    static QString filePath(qint64 userId);

    // The book file's own mark; None when it cannot be read either.
    static Mark mark(OneBook &book);
    static bool setMark(OneBook &book, Mark mark);
    // The deletions the recycled files of the user mark as waiting.
    static QList<Entry> waitingInRecycleBin(qint64 userId);
    // The cloud confirmed the deletion: a recycled file of that cloud book marked waiting is
    // marked done.
    static void confirmInRecycleBin(qint64 userId, qint64 bookId);
};
