/*
 * Recognises one particular SQLite error and cures its cause over a short-lived writable
 * connection, whose first lock request makes SQLite restore the file. Error text is collected
 * while that connection lives and thrown only after it has been removed.
 */
#include "db/hotjournal.h"

#include "db/dbutil.h"
#include "db/sqliteuri.h"

#include <QAtomicInteger>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

bool HotJournal::refusedRollback(const QSqlError &error)
{
    // SQLITE_READONLY_ROLLBACK; the driver reports SQLite's extended result codes.
    return error.nativeErrorCode() == QLatin1String("776");
}

void HotJournal::rollBack(const QString &file)
{
    // Gives each call its own connection name, also across threads, because addDatabase replaces a
    // connection whose name is already in use.
    static QAtomicInteger<quint64> serial;
    const QString name = QStringLiteral("hot-journal-%1").arg(serial.fetchAndAddOrdered(1));
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI"));
        db.setDatabaseName(SqliteUri::existingFile(file, "rw"));
        if (!db.open()) {
            error = db.lastError().text();
        } else {
            // Taking the write lock plays the journal back first; nothing else is written.
            QSqlQuery query(db);
            if (!query.exec(QStringLiteral("BEGIN IMMEDIATE")))
                error = query.lastError().text();
            else if (!query.exec(QStringLiteral("ROLLBACK")))
                error = query.lastError().text();
        }
        db.close();
    }
    // Must follow the block above: Qt wants no QSqlDatabase or QSqlQuery left on a connection when
    // it is removed.
    QSqlDatabase::removeDatabase(name);
    if (!error.isEmpty()) {
        qCWarning(lcDb).noquote() << "HotJournal::rollBack:" << file << error;
        throw error;
    }
    qCInfo(lcDb).noquote() << "HotJournal::rollBack: rolled back an unfinished write of" << file;
}
