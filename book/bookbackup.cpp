#include "book/bookbackup.h"

#include "book/booklogging.h"
#include "db/hotjournal.h"
#include "db/sqliteuri.h"

#include <QAtomicInteger>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

namespace {
// As long as SQLite's default wait of a connection.
constexpr qint64 kBusyTimeoutMs = 5000;
} // namespace

bool BookBackup::backup(const QString &bookFile, const QString &target, QString *error)
{
    const auto fail = [&](const QString &reason) {
        qCWarning(lcBook).noquote()
            << "BookBackup::backup:" << bookFile << "->" << target << reason;
        if (error)
            *error = reason;
        return false;
    };
    if (!QFileInfo(bookFile).isFile())
        return fail(QStringLiteral("书籍文件不存在"));
    if (QFileInfo::exists(target))
        return fail(QStringLiteral("目标文件已存在"));

    static QAtomicInteger<quint64> serial;
    const QString name = QStringLiteral("bookbackup-%1").arg(serial.fetchAndAddOrdered(1));
    bool ok = false;
    QString reason;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        // Read-only and never creating: the book file is only read. No busy handler of
        // SQLite's own: its waits grow to 100 ms, and a writer that commits again and
        // again holds the file nearly all of such a wait, so the copy could wait out
        // the whole timeout without ever getting in. It asks again every millisecond.
        db.setConnectOptions(
            QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=0"));
        db.setDatabaseName(SqliteUri::existingFile(bookFile, "ro"));
        if (!db.open()) {
            reason = db.lastError().text();
        } else {
            QSqlQuery query(db);
            query.prepare(QStringLiteral("VACUUM INTO ?"));
            query.addBindValue(QFileInfo(target).absoluteFilePath());
            QElapsedTimer waited;
            waited.start();
            bool rolledBack = false;
            for (;;) {
                ok = query.exec();
                if (ok)
                    break;
                reason = query.lastError().text();
                if (!rolledBack && HotJournal::refusedRollback(query.lastError())) {
                    // A write that never ended left its journal: the copy is made of the
                    // book as it was before that write, as every reader sees it.
                    rolledBack = true;
                    try {
                        HotJournal::rollBack(bookFile);
                    } catch (const QString &thrown) {
                        reason = thrown;
                        break;
                    }
                    QFile::remove(target);
                    continue;
                }
                // SQLITE_BUSY (5) and SQLITE_LOCKED (6): a write holds the file right now.
                const QString code = query.lastError().nativeErrorCode();
                if ((code != QLatin1String("5") && code != QLatin1String("6")) ||
                    waited.elapsed() >= kBusyTimeoutMs)
                    break;
                QFile::remove(target);
                QThread::msleep(1);
            }
            query.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    if (!ok) {
        // SQLite may have begun the target before it failed.
        if (!reason.contains(QStringLiteral("exists")))
            QFile::remove(target);
        return fail(reason);
    }
    return true;
}
