#pragma once

#include <QLoggingCategory>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

#include <optional>
#include <type_traits>
#include <utility>

Q_DECLARE_LOGGING_CATEGORY(lcDb)

// How deep one thread is inside transactions on one database file.
struct TransactionState
{
    int depth = 0;
    // An inner level failed: the outermost level must roll back instead of committing.
    bool rollbackOnly = false;
    // Text of the last failed begin, commit or rollback made by DBUtil itself.
    QString lastError;
};

// The one gate to every SQLite file: one connection per file and thread, and
// nesting transactions of which only the outermost level touches the database.
// Failures travel as a thrown QString holding the driver's error text.
class DBUtil
{
public:
    DBUtil() = delete;

    // The calling thread's connection to the file, opened on first use. When the
    // open fails the handle is not open and lastErrorText() tells why.
    static QSqlDatabase getDatabase(const QString &file);
    // From now on every connection to the file opens it only when it exists, never
    // creating it (SQLite's mode=rw); for book files, which only book creation makes.
    static void openExistingOnly(const QString &file);
    // Runs fn(db) on a private read-only connection to an existing file, closed again
    // before returning: a glance at a file that no other work of this thread shares, which
    // can neither create nor change the file, save that the journal of a write that never
    // ended is played back first (HotJournal). Throws the open error text.
    template <typename F> static void readOnce(const QString &file, F &&fn);
    // From now on every connection to the file only reads it (SQLite's query_only):
    // statements that would change it fail, and the reason is the error they report.
    // For a file written by a newer program. Connections other threads already hold are
    // switched by those threads at their next use.
    static void setReadOnly(const QString &file, const QString &reason);
    // Why the file is only read; empty while it may be written.
    static QString readOnlyReason(const QString &file);
    // What a statement that failed because the disk is full (SQLITE_FULL) throws, in the
    // words the author reads; and whether an error text says so (also SQLite's own words).
    static QString diskFullText();
    static bool isDiskFull(const QString &error);
    // The error text of a failed statement: diskFullText() for a full disk, else the
    // driver's.
    static QString statementError(const QSqlError &error);
    // Closes the calling thread's connection to the file. Other threads' connections are
    // closed by their own threads: when they return to their event loop, when their current
    // pool job ends or their next one starts, at their next use of the file outside a
    // transaction (which then opens it afresh), or when they end; a connection inside a
    // transaction stays until its next use outside one.
    static void removeDatabase(const QString &file);
    // Closes the calling thread's connections to files another thread closed meanwhile,
    // except those inside a transaction of this thread. Runs by itself when the thread
    // returns to its event loop, and between the jobs of a pool thread.
    static void closeConnectionsLetGo();
    // Closes and forgets the calling thread's connections to every file; runs by
    // itself when a thread that opened a connection ends.
    static void removeDatabase();

    // Runs fn inside a nesting transaction on the file and returns what fn returns.
    // Throws the error text when the work could not be committed; work rolled back
    // because an inner level failed is never reported as success.
    template <typename F>
    static auto transaction(const QString &file, F &&fn) -> std::invoke_result_t<F &>;

    static bool beginTransaction(const QString &file);
    static bool commitTransaction(const QString &file);
    static bool rollbackTransaction(const QString &file);
    static TransactionState &transactionState(const QString &file);
    // Outermost begins on the file, by any thread, that have not yet got the
    // write lock: a writer waiting for another connection shows up here.
    static int beginsWaiting(const QString &file);
    static QString lastErrorText(const QString &file);

    // The text thrown by the outermost level when it rolled back for an inner failure.
    static QString rolledBackText();

private:
    // A new read-only connection (never creating the file) under the given name;
    // throws the error text when it does not open.
    static QSqlDatabase openReadOnly(const QString &file, const QString &name);
    static QString readOnceName();
    static void dropConnection(const QString &name);
    // Opens one level; throws the error text when the real begin fails.
    static void enterLevel(const QString &file);
    // Closes one level; at the outermost level commits or rolls back, and throws
    // (with the state already settled) when the work did not get committed.
    static void leaveLevel(const QString &file);
    // Abandons one level after the work threw.
    static void abandonLevel(const QString &file);
};

template <typename F> void DBUtil::readOnce(const QString &file, F &&fn)
{
    const QString name = readOnceName();
    try {
        fn(openReadOnly(file, name));
    } catch (...) {
        dropConnection(name);
        throw;
    }
    dropConnection(name);
}

template <typename F>
auto DBUtil::transaction(const QString &file, F &&fn) -> std::invoke_result_t<F &>
{
    using Result = std::invoke_result_t<F &>;
    enterLevel(file);
    if constexpr (std::is_void_v<Result>) {
        try {
            fn();
        } catch (...) {
            abandonLevel(file);
            throw;
        }
        leaveLevel(file);
    } else {
        std::optional<Result> value;
        try {
            value.emplace(fn());
        } catch (...) {
            abandonLevel(file);
            throw;
        }
        leaveLevel(file);
        return std::move(*value);
    }
}
