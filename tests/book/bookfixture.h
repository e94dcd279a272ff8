#pragma once

// Small helpers shared by the book tests: real book files made by the book
// manager, and direct looks into them with plain SQL.

#include "book/bookmanager.h"
#include "book/onebook.h"
#include "book/onechapter.h"
#include "book/onesubsection.h"
#include "db/dbutil.h"

#include <QFile>
#include <QPixmap>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>

namespace BookFixture {

inline QSharedPointer<OneBook> newBook(qint64 userId = 7, bool isImport = false,
                                       const QString &name = QStringLiteral("书"),
                                       const QString &subPrefix = QString(),
                                       const QString &chapPrefix = QString())
{
    return BookManager::creteOneBook(name, userId, QPixmap(), QString(), isImport, 0, QString(),
                                     subPrefix, chapPrefix);
}

inline QSharedPointer<OneBook> reopen(const QSharedPointer<OneBook> &book)
{
    return BookManager::openOneBook(QFile(book->getFile().fileName()));
}

// Runs a statement on this thread's connection to the file; fails the test loudly when it fails.
inline QSqlQuery exec(const QString &path, const QString &sql, const QVariantList &values = {})
{
    QSqlQuery query(DBUtil::getDatabase(path));
    query.prepare(sql);
    for (const QVariant &v : values)
        query.addBindValue(v);
    if (!query.exec())
        qFatal("statement failed: %s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
    return query;
}

// The first column of every row, as text.
inline QStringList column(const QString &path, const QString &sql, const QVariantList &values = {})
{
    QSqlQuery query = exec(path, sql, values);
    QStringList result;
    while (query.next())
        result << query.value(0).toString();
    return result;
}

inline qint64 scalar(const QString &path, const QString &sql, const QVariantList &values = {})
{
    QSqlQuery query = exec(path, sql, values);
    return query.next() ? query.value(0).toLongLong() : -999;
}

inline QString pathOf(const QSharedPointer<OneBook> &book)
{
    return book->getFile().fileName();
}

} // namespace BookFixture
