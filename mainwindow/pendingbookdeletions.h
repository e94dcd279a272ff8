#pragma once

#include <QList>
#include <QString>

// The cloud deletions of books the author asked for (删除书籍 with 删除云端数据) that the
// cloud has not confirmed yet. They are kept beside the user's book files, not in the
// recycled file itself: a refused, unanswered or unsent deletion stands until the cloud
// confirms it, across the program's end and a purge of the book from the recycle bin,
// and the shelf's 云端同步 sends it again. One small file per user, written whole through
// a temporary file. GUI thread only.
class PendingBookDeletions
{
public:
    struct Entry
    {
        qint64 bookId = 0; // the cloud book's id
        QString name;      // the book's name when it was deleted, for the author's messages
    };

    // The pending deletions of the user. False (logged, the reason in *error) when the file
    // is there and cannot be read: what it holds is unknown then, not empty.
    static bool read(qint64 userId, QList<Entry> *entries, QString *error = nullptr);
    // Records a deletion asked for; false (logged) when it could not be written.
    static bool add(qint64 userId, qint64 bookId, const QString &name);
    // Drops one: the cloud confirmed it, or the author called it off by restoring the book.
    // False (logged) when the file could not be read or written.
    static bool remove(qint64 userId, qint64 bookId);
    // The file of the user's pending deletions.
    static QString filePath(qint64 userId);
};
