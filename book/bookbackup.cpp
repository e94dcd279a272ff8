#include "book/bookbackup.h"

#include "book/booklogging.h"

#include <QAtomicInteger>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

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
        // Read-only and never creating: the book file is only read.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_OPEN_READONLY"));
        db.setDatabaseName(QUrl::fromLocalFile(QFileInfo(bookFile).absoluteFilePath())
                               .toString(QUrl::FullyEncoded) +
                           QStringLiteral("?mode=ro"));
        if (!db.open()) {
            reason = db.lastError().text();
        } else {
            QSqlQuery query(db);
            query.prepare(QStringLiteral("VACUUM INTO ?"));
            query.addBindValue(QFileInfo(target).absoluteFilePath());
            ok = query.exec();
            if (!ok)
                reason = query.lastError().text();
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
