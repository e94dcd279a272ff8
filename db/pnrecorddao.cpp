/*
 * Supplies the table definition for writing counts to the shared table access.
 */
#include "db/pnrecorddao.h"

PnRecordDao::PnRecordDao(const QString &dbPath, QObject *parent, const QString &tableName)
    : BaseDao<PnRecord>(dbPath, parent, tableName)
{}

bool PnRecordDao::createTable(const QString &tableName)
{
    // With no default on the column, an unset count makes the insert fail.
    execSql(QStringLiteral("create table %1(id integer primary key autoincrement not null,count "
                           "integer not null,createdAt text)")
                .arg(tableName));
    return true;
}
