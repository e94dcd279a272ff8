/*
 * Gives one book file a single set of table objects, all built on the same path. Raw statements go
 * through execSql, which records the error text and throws it on; execSqlNoThrow wraps it and
 * turns the throw into false. The last error sits behind its own mutex.
 */
#include "db/bookdaomaster.h"

#include "db/dbutil.h"

#include <QSqlQuery>

BookDaoMaster::BookDaoMaster(const QString &path, QObject *parent)
    : QObject(parent)
    , path(path)
    , pnBookMsgDao(path)
    , pnSubDao(path)
    , pnChapterDao(path)
    , pnTextDao(path)
    , quickInputDao(path)
    , pnRecordDao(path)
{}

BookDaoMaster::~BookDaoMaster()
{
    qCDebug(lcDb) << "BookDaoMaster Release";
    // The members are destroyed only after this body, so no DAO may still be running a statement
    // on the file.
    DBUtil::removeDatabase(path);
}

QSqlQuery BookDaoMaster::execSql(const QString &sql, const QVariantList &values)
{
    try {
        return AbstractDao::execOn(path, sql, values);
    } catch (const QString &error) {
        setLastError(error);
        throw;
    }
}

bool BookDaoMaster::execSqlNoThrow(const QString &sql, const QVariantList &values)
{
    try {
        execSql(sql, values);
        return true;
    } catch (const QString &error) {
        setLastError(error);
        qCritical().noquote() << "BookDaoMaster::execSqlNoThrow:" << error;
        return false;
    }
}

QString BookDaoMaster::lastError() const
{
    QMutexLocker lock(&m_errorMutex);
    return m_lastError;
}

void BookDaoMaster::setLastError(const QString &text)
{
    QMutexLocker lock(&m_errorMutex);
    m_lastError = text;
}
