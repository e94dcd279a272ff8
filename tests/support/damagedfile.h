#pragma once

// Damages chosen pages of an SQLite file the way a failing disk or a torn copy does,
// so that tests see the driver's "malformed" errors on real files. Close every
// connection to the file first (DBUtil::removeDatabase).

#include <QFile>
#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QUuid>

namespace DamagedFile {

// The b-tree pages of a table or index ("leaf" or "internal"), in page order.
inline QList<qint64> pagesOf(const QString &file, const QString &name,
                             const QString &type = QStringLiteral("leaf"))
{
    QList<qint64> pages;
    const QString connection = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery query(db);
            query.prepare(QStringLiteral(
                "select pageno from dbstat where name = ? and pagetype = ? order by pageno"));
            query.addBindValue(name);
            query.addBindValue(type);
            if (query.exec()) {
                while (query.next())
                    pages << query.value(0).toLongLong();
            }
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return pages;
}

inline qint64 pageSize(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray header = f.read(18);
    if (header.size() < 18)
        return 0;
    const int size = (quint8(header.at(16)) << 8) | quint8(header.at(17));
    return size == 1 ? 65536 : size;
}

// Overwrites one page (numbered from 1) with bytes that are no b-tree page.
inline bool damagePage(const QString &file, qint64 page)
{
    const qint64 size = pageSize(file);
    QFile f(file);
    if (size <= 0 || page < 1 || !f.open(QIODevice::ReadWrite))
        return false;
    if (!f.seek((page - 1) * size))
        return false;
    return f.write(QByteArray(size, char(0xA5))) == size;
}

// Damages a leaf page in the middle of a table: rows before it still read.
inline bool damageMiddleLeafOf(const QString &file, const QString &table)
{
    const QList<qint64> leaves = pagesOf(file, table);
    if (leaves.size() < 2)
        return false;
    return damagePage(file, leaves.at(leaves.size() / 2));
}

// Damages the table's root page: nothing of it reads.
inline bool damageRootOf(const QString &file, const QString &table)
{
    qint64 root = 0;
    const QString connection = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery query(db);
            query.prepare(QStringLiteral("select rootpage from sqlite_master where name = ?"));
            query.addBindValue(table);
            if (query.exec() && query.next())
                root = query.value(0).toLongLong();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return root > 0 && damagePage(file, root);
}

} // namespace DamagedFile
