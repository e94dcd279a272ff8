/*
 * Prepares one statement on a file's open connection and reruns it with new values, turning
 * failures to open, parse or run into a thrown QString.
 */
#include "db/preparedstatement.h"

#include "db/abstractdao.h"
#include "db/dbutil.h"

#include <QSqlDatabase>
#include <QSqlError>

namespace {

QSqlDatabase openDatabase(const QString &file)
{
    QSqlDatabase db = DBUtil::getDatabase(file);
    if (!db.isOpen()) {
        const QString error = DBUtil::lastErrorText(file);
        throw error.isEmpty() ? QStringLiteral("database not open") : error;
    }
    return db;
}

} // namespace

// m_query is initialised through openDatabase, so a file that is not open throws before the SQL is
// looked at.
PreparedStatement::PreparedStatement(const QString &file, const QString &sql)
    : m_file(file)
    , m_query(openDatabase(file))
{
    // Has to be set before the statement runs; result rows can then be read only from first to
    // last.
    m_query.setForwardOnly(true);
    if (!m_query.prepare(sql))
        throw m_query.lastError().text();
}

void PreparedStatement::run(const QVariantList &values)
{
    for (int i = 0; i < values.size(); ++i)
        m_query.bindValue(i, AbstractDao::toColumnValue(values.at(i)));
    if (!m_query.exec())
        throwRunError(m_file, m_query);
}

void PreparedStatement::throwRunError(const QString &file, const QSqlQuery &query)
{
    // SQLITE_READONLY on a file that is only read.
    if (query.lastError().nativeErrorCode() == QLatin1String("8")) {
        // An empty reason means the cause is not known here, so the driver's own text is thrown
        // below.
        const QString reason = DBUtil::readOnlyReason(file);
        if (!reason.isEmpty())
            throw reason;
    }
    throw query.lastError().text();
}
