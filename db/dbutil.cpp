#include "db/dbutil.h"

#include "core/lambdathread.h"
#include "db/hotjournal.h"
#include "db/sqliteuri.h"

#include <QAtomicInteger>
#include <QHash>
#include <QMutex>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QThreadStorage>

#include <QFileInfo>
#include <QSet>

#include <map>
#include <memory>

Q_LOGGING_CATEGORY(lcDb, "pennora.db", QtInfoMsg)

namespace {

// What one thread keeps about the files it works on. A std::map keeps the
// references handed out by transactionState() valid while other files are added.
struct ThreadData
{
    std::map<QString, TransactionState> states;
    // Why the last open of a file failed on this thread (the handle then carries none).
    QHash<QString, QString> openErrors;
    bool endLinked = false;
    // Lives in this thread: other threads post to it the closing of this thread's
    // connections to files they closed.
    std::unique_ptr<QObject> closer;
};

QThreadStorage<ThreadData> &threadStorage()
{
    static QThreadStorage<ThreadData> storage;
    return storage;
}

ThreadData &threadData()
{
    return threadStorage().localData();
}

QMutex &registryMutex()
{
    static QMutex mutex;
    return mutex;
}

// file path -> thread id -> that thread's connection
using Registry = QHash<QString, QHash<quint64, QSqlDatabase>>;

Registry &registry()
{
    static Registry map;
    return map;
}

// Files that every connection opens only when they exist (book files): a vanished or
// renamed book must never come back as an empty database.
QSet<QString> &existingOnlyFiles()
{
    static QSet<QString> files;
    return files;
}

// Files that are only read, with the reason every refused write reports.
QHash<QString, QString> &readOnlyFiles()
{
    static QHash<QString, QString> files;
    return files;
}

// Connections other threads held to a file when it became read-only: each is made
// read-only by its own thread when it next asks for it.
QSet<QString> &readOnlyPending()
{
    static QSet<QString> names;
    return names;
}

// Connections another thread let go of (the file was closed there) while their own thread
// may still be inside a query on them: each is closed by its own thread, when it returns to
// its event loop or between two of its pool jobs (closeLetGo), when it next asks for the file
// outside a transaction, or when it ends. A connection is never closed by a thread other than its
// own: the SQLite driver is not safe against that.
QSet<QString> &closePending()
{
    static QSet<QString> names;
    return names;
}

// The closer object of each thread that holds connections (see ThreadData), by thread id.
QHash<quint64, QObject *> &closers()
{
    static QHash<quint64, QObject *> map;
    return map;
}

// Threads with a closing posted to their closer and not yet run: one at a time is enough,
// and a thread that runs no event loop (a pool thread) gathers no more than one. Such a
// thread closes between its jobs instead and leaves the posted one in place.
QSet<quint64> &closesPosted()
{
    static QSet<quint64> threads;
    return threads;
}

// Makes the connection refuse every change to the file; false when it cannot.
bool makeQueryOnly(QSqlDatabase &db, QString *error)
{
    QSqlQuery query(db);
    if (query.exec(QStringLiteral("PRAGMA query_only = ON")))
        return true;
    *error = query.lastError().text();
    return false;
}

using Connections = QHash<quint64, QSqlDatabase>;

// Closes one connection of the calling thread and forgets it: in the file's entry, in
// the pending sets and in Qt. Returns the position after it. With the registry locked.
Connections::iterator closeConnection(Connections &connections, Connections::iterator connIt)
{
    const QString name = connIt->connectionName();
    closePending().remove(name);
    readOnlyPending().remove(name);
    connIt->close();
    const auto next = connections.erase(connIt);
    QSqlDatabase::removeDatabase(name);
    return next;
}

quint64 currentThreadKey()
{
    return quint64(reinterpret_cast<quintptr>(QThread::currentThreadId()));
}

QString lostConnectionText()
{
    return QStringLiteral("the connection was closed while a transaction was open on it");
}

// Closes the connections of the calling thread that another thread let go of, except those
// inside a transaction of this thread, which are closed at their next use outside one
// (DBUtil::getDatabase). With the registry locked.
void closeLetGoLocked()
{
    if (closePending().isEmpty())
        return;
    const quint64 tid = currentThreadKey();
    const auto &states = threadData().states;
    for (auto fileIt = registry().begin(); fileIt != registry().end();) {
        const auto connIt = fileIt->find(tid);
        if (connIt != fileIt->end() && closePending().contains(connIt->connectionName())) {
            const auto stateIt = states.find(fileIt.key());
            if (stateIt == states.end() || stateIt->second.depth == 0) {
                qCDebug(lcDb) << "DBUtil::removeDatabase(filename): " << connIt->connectionName();
                closeConnection(*fileIt, connIt);
            }
        }
        if (fileIt->isEmpty())
            fileIt = registry().erase(fileIt);
        else
            ++fileIt;
    }
}

// Runs in the thread the closer lives in, posted there by DBUtil::removeDatabase(file).
void closeLetGo()
{
    QMutexLocker lock(&registryMutex());
    closesPosted().remove(currentThreadKey());
    closeLetGoLocked();
}

bool hasConnection(const QString &file)
{
    QMutexLocker lock(&registryMutex());
    const auto it = registry().constFind(file);
    return it != registry().constEnd() && it->contains(currentThreadKey());
}

// Runs one transaction statement on the calling thread's connection and keeps
// its error text in the state.
bool runStep(const QString &file, const QString &sql, TransactionState &state)
{
    QSqlDatabase db = DBUtil::getDatabase(file);
    if (!db.isOpen()) {
        state.lastError = threadData().openErrors.value(file);
        if (state.lastError.isEmpty())
            state.lastError = QStringLiteral("database not open");
        return false;
    }
    QSqlQuery query(db);
    if (!query.exec(sql)) {
        state.lastError = DBUtil::statementError(query.lastError());
        return false;
    }
    state.lastError.clear();
    return true;
}

} // namespace

QSqlDatabase DBUtil::getDatabase(const QString &file)
{
    QMutexLocker lock(&registryMutex());
    const quint64 tid = currentThreadKey();
    auto fileIt = registry().find(file);
    if (fileIt != registry().end()) {
        auto connIt = fileIt->find(tid);
        if (connIt != fileIt->end() && !closePending().isEmpty() &&
            closePending().contains(connIt->connectionName())) {
            const auto stateIt = threadData().states.find(file);
            if (stateIt != threadData().states.end() && stateIt->second.depth > 0)
                return *connIt; // the work in progress ends on the connection it began on
            closeConnection(*fileIt, connIt);
            connIt = fileIt->end();
        }
        if (connIt != fileIt->end()) {
            if (readOnlyPending().isEmpty() || !readOnlyPending().remove(connIt->connectionName()))
                return *connIt;
            QString error;
            if (makeQueryOnly(*connIt, &error))
                return *connIt;
            // A connection that could still write is not kept; the work fails instead.
            qCWarning(lcDb).noquote() << "DBUtil::getDatabase:" << file << error;
            closeConnection(*fileIt, connIt);
            threadData().openErrors.insert(file, error);
            return QSqlDatabase();
        }
    }

    ThreadData &local = threadData();
    const auto stateIt = local.states.find(file);
    if (stateIt != local.states.end() && stateIt->second.depth > 0) {
        // The connection this thread's transaction ran on was closed under it. A new
        // connection would run the rest of the work outside any transaction, so the
        // work fails until its levels have unwound.
        local.openErrors.insert(file, lostConnectionText());
        return QSqlDatabase();
    }

    const QString name = file + QLatin1Char('-') + QString::number(tid);
    qCDebug(lcDb) << "DBUtil::getDatabase: " << tid << " file:" << file;
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        if (existingOnlyFiles().contains(file)) {
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI"));
            db.setDatabaseName(SqliteUri::existingFile(file));
        } else {
            db.setDatabaseName(file);
        }
        const bool readOnly = readOnlyFiles().contains(file);
        if (db.open() && (!readOnly || makeQueryOnly(db, &error))) {
            // Opening a book reads its chapter table more than once (the check, then each
            // volume's chapters): SQLite's default 2 MB of cache did not hold a big book's,
            // and every pass read the file again. Up to 16 MB, taken only as pages are read.
            QSqlQuery(db).exec(QStringLiteral("PRAGMA cache_size = -16384"));
            registry()[file].insert(tid, db);
            local.openErrors.remove(file);
            if (!local.endLinked) {
                // Runs in the ending thread itself, so its connections go with it. The link
                // undoes itself: left in place it would keep the slot, and with it a thread
                // object Qt did not create, alive past the thread.
                QThread *thread = QThread::currentThread();
                auto link = std::make_shared<QMetaObject::Connection>();
                *link = QObject::connect(
                    thread, &QThread::finished, thread,
                    [link] {
                        QObject::disconnect(*link);
                        DBUtil::removeDatabase();
                        {
                            QMutexLocker lock(&registryMutex());
                            closers().remove(currentThreadKey());
                            closesPosted().remove(currentThreadKey());
                        }
                        // Takes the closings still posted to this thread with it.
                        threadData().closer.reset();
                    },
                    Qt::DirectConnection);
                local.endLinked = true;
                local.closer = std::make_unique<QObject>();
                closers().insert(tid, local.closer.get());
                // A pool thread runs no event loop for its closer: it closes between jobs.
                static const bool betweenJobs = [] {
                    LambdaThread::addJobBoundaryHook(&DBUtil::closeConnectionsLetGo);
                    return true;
                }();
                Q_UNUSED(betweenJobs);
            }
            return db;
        }
        if (error.isEmpty())
            error = db.lastError().text();
        db.close();
    }
    // A failed open keeps no connection: the next call tries afresh.
    QSqlDatabase::removeDatabase(name);
    local.openErrors.insert(file, error.isEmpty() ? QStringLiteral("unable to open database file")
                                                  : error);
    return QSqlDatabase();
}

void DBUtil::openExistingOnly(const QString &file)
{
    QMutexLocker lock(&registryMutex());
    existingOnlyFiles().insert(file);
}

void DBUtil::setReadOnly(const QString &file, const QString &reason)
{
    QMutexLocker lock(&registryMutex());
    readOnlyFiles().insert(file, reason);
    // This thread's connection (the one that found the file newer) is used from here on;
    // those of other threads are switched by their own thread at their next use.
    auto fileIt = registry().find(file);
    if (fileIt == registry().end())
        return;
    for (auto it = fileIt->cbegin(); it != fileIt->cend(); ++it) {
        if (it.key() != currentThreadKey())
            readOnlyPending().insert(it->connectionName());
    }
    const auto connIt = fileIt->find(currentThreadKey());
    QString error;
    if (connIt != fileIt->end() && !makeQueryOnly(*connIt, &error)) {
        // A connection that could still write is not kept.
        qCWarning(lcDb).noquote() << "DBUtil::setReadOnly:" << file << error;
        closeConnection(*fileIt, connIt);
    }
}

QString DBUtil::readOnlyReason(const QString &file)
{
    QMutexLocker lock(&registryMutex());
    return readOnlyFiles().value(file);
}

QString DBUtil::diskFullText()
{
    return QStringLiteral("磁盘空间已满");
}

bool DBUtil::isDiskFull(const QString &error)
{
    return error.contains(diskFullText()) ||
           error.contains(QLatin1String("database or disk is full"));
}

QString DBUtil::statementError(const QSqlError &error)
{
    // SQLITE_FULL: the journal or the file could not grow.
    if (error.nativeErrorCode() == QLatin1String("13"))
        return diskFullText();
    return error.text();
}

void DBUtil::removeDatabase(const QString &file)
{
    QMutexLocker lock(&registryMutex());
    const auto it = registry().find(file);
    if (it == registry().end())
        return;
    const quint64 tid = currentThreadKey();
    for (auto connIt = it->begin(); connIt != it->end();) {
        if (connIt.key() != tid) {
            // Possibly inside a query right now: its own thread closes it, when it returns to
            // its event loop; a thread that runs none (a pool thread) when its current job
            // ends or its next one starts, at its next use of the file, or when it ends.
            closePending().insert(connIt->connectionName());
            QObject *closer = closers().value(connIt.key());
            if (closer && !closesPosted().contains(connIt.key())) {
                closesPosted().insert(connIt.key());
                QMetaObject::invokeMethod(
                    closer, [] { closeLetGo(); }, Qt::QueuedConnection);
            }
            ++connIt;
            continue;
        }
        qCDebug(lcDb) << "DBUtil::removeDatabase(filename): " << connIt->connectionName();
        connIt = closeConnection(*it, connIt);
    }
    if (it->isEmpty())
        registry().erase(it);
}

void DBUtil::closeConnectionsLetGo()
{
    // A thread that never opened a connection has nothing to close.
    if (!threadStorage().hasLocalData())
        return;
    QMutexLocker lock(&registryMutex());
    closeLetGoLocked();
}

void DBUtil::removeDatabase()
{
    QMutexLocker lock(&registryMutex());
    const quint64 tid = currentThreadKey();
    for (auto it = registry().begin(); it != registry().end();) {
        const auto connIt = it->find(tid);
        if (connIt != it->end()) {
            qCDebug(lcDb) << "DBUtil::removeDatabase: " << connIt->connectionName();
            closeConnection(*it, connIt);
        }
        if (it->isEmpty())
            it = registry().erase(it);
        else
            ++it;
    }
}

namespace {

QMutex &beginsMutex()
{
    static QMutex mutex;
    return mutex;
}

QHash<QString, int> &beginsUnderWay()
{
    static QHash<QString, int> begins;
    return begins;
}

} // namespace

int DBUtil::beginsWaiting(const QString &file)
{
    QMutexLocker lock(&beginsMutex());
    return beginsUnderWay().value(file);
}

bool DBUtil::beginTransaction(const QString &file)
{
    TransactionState &state = transactionState(file);
    if (state.depth == 0) {
        {
            QMutexLocker lock(&beginsMutex());
            ++beginsUnderWay()[file];
        }
        // IMMEDIATE takes the write lock at once, so a second writer waits on the
        // busy time-out here instead of failing when its read turns into a write.
        // A file that is only read takes no write lock (SQLite refuses it).
        const QString begin = readOnlyReason(file).isEmpty() ? QStringLiteral("BEGIN IMMEDIATE")
                                                             : QStringLiteral("BEGIN");
        const bool begun = runStep(file, begin, state);
        {
            QMutexLocker lock(&beginsMutex());
            if (--beginsUnderWay()[file] == 0)
                beginsUnderWay().remove(file);
        }
        if (!begun)
            return false;
        state.rollbackOnly = false;
    }
    ++state.depth;
    return true;
}

bool DBUtil::commitTransaction(const QString &file)
{
    TransactionState &state = transactionState(file);
    if (state.depth >= 2) {
        --state.depth;
        return true;
    }
    if (state.rollbackOnly) {
        // The work was rolled back, not committed: that is no success.
        rollbackTransaction(file);
        state.lastError = rolledBackText();
        return false;
    }
    if (!runStep(file, QStringLiteral("COMMIT"), state))
        return false;
    state.depth = 0;
    state.rollbackOnly = false;
    return true;
}

bool DBUtil::rollbackTransaction(const QString &file)
{
    TransactionState &state = transactionState(file);
    if (state.depth >= 2) {
        state.rollbackOnly = true;
        --state.depth;
        return true;
    }
    bool ok = true;
    if (state.depth == 1 && !hasConnection(file)) {
        // The closed connection took its transaction with it.
        state.lastError = lostConnectionText();
    } else {
        ok = runStep(file, QStringLiteral("ROLLBACK"), state);
    }
    // No level is open any more, whether or not the rollback went through: a kept
    // depth would nest later work into a transaction that never commits.
    state.depth = 0;
    state.rollbackOnly = false;
    return ok;
}

TransactionState &DBUtil::transactionState(const QString &file)
{
    return threadData().states[file];
}

QString DBUtil::lastErrorText(const QString &file)
{
    QSqlDatabase db;
    {
        QMutexLocker lock(&registryMutex());
        const auto it = registry().constFind(file);
        if (it != registry().constEnd())
            db = it->value(currentThreadKey());
    }
    ThreadData &local = threadData();
    if (!db.isValid())
        return local.openErrors.value(file);
    const auto stateIt = local.states.find(file);
    if (stateIt != local.states.end() && !stateIt->second.lastError.isEmpty())
        return stateIt->second.lastError;
    return db.lastError().text();
}

QString DBUtil::readOnceName()
{
    static QAtomicInteger<quint64> serial;
    return QStringLiteral("read-once-") + QString::number(++serial);
}

QSqlDatabase DBUtil::openReadOnly(const QString &file, const QString &name)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_OPEN_READONLY"));
    db.setDatabaseName(SqliteUri::existingFile(file, "ro"));
    // The first read is where SQLite meets the journal of a write that never ended, which
    // this connection may not play back: that is done once on a connection that may write,
    // and the glance is taken again. The one change a read-only look makes to a file.
    const auto glance = [&db]() -> QSqlError {
        if (!db.open())
            return db.lastError();
        QSqlQuery query(db);
        if (query.exec(QStringLiteral("select count(1) from sqlite_master")))
            return QSqlError();
        return query.lastError();
    };
    QSqlError error = glance();
    if (HotJournal::refusedRollback(error)) {
        db.close();
        HotJournal::rollBack(file);
        error = glance();
    }
    if (error.type() != QSqlError::NoError) {
        const QString text = error.text();
        throw text.isEmpty() ? QStringLiteral("unable to open database file") : text;
    }
    return db;
}

void DBUtil::dropConnection(const QString &name)
{
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

QString DBUtil::rolledBackText()
{
    return QStringLiteral("the transaction was rolled back because a step inside it failed");
}

void DBUtil::enterLevel(const QString &file)
{
    if (!beginTransaction(file))
        throw QString(transactionState(file).lastError);
}

void DBUtil::leaveLevel(const QString &file)
{
    TransactionState &state = transactionState(file);
    if (state.depth >= 2) {
        --state.depth;
        return;
    }
    if (state.depth == 0)
        return; // the work itself ended the transaction
    if (state.rollbackOnly) {
        rollbackTransaction(file);
        throw rolledBackText();
    }
    if (!runStep(file, QStringLiteral("COMMIT"), state)) {
        // A failed COMMIT (a deferred constraint, a busy file) can leave the
        // transaction open: end it so nothing of the work stays behind.
        const QString error = state.lastError;
        rollbackTransaction(file);
        throw error;
    }
    state.depth = 0;
    state.rollbackOnly = false;
}

void DBUtil::abandonLevel(const QString &file)
{
    rollbackTransaction(file);
}
