#pragma once

#include <QString>

QT_BEGIN_NAMESPACE
class QSqlError;
QT_END_NAMESPACE

// The rollback journal of a write that never ended: the program that wrote crashed or was
// killed inside a transaction, and pages of that write may already be in the file. SQLite
// plays such a hot journal back at the next read, but only on a connection that may write;
// a read-only one fails instead (SQLITE_READONLY_ROLLBACK) and the file looks unreadable.
// The read-only looks at a book file (DBUtil::readOnce, BookBackup) have it rolled back
// here, once, and then read again.
class HotJournal
{
public:
    HotJournal() = delete;

    // Whether a read-only connection failed because the file has a journal to play back.
    static bool refusedRollback(const QSqlError &error);

    // Plays the journal back on one read-write connection to the existing file (never
    // creating it) that asks for the write lock as every write does. SQLite plays a journal
    // back only while no connection of any program holds the write lock, so the journal of
    // a write still under way is never touched: the lock is waited for as a write waits,
    // and the busy error is thrown. Throws the error text when the file was not made whole.
    static void rollBack(const QString &file);
};
