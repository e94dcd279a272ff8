/*
 * Supplies the table definition for chapter texts to the shared table access.
 */
#include "db/pntextdao.h"

PnTextDao::PnTextDao(const QString &dbPath, QObject *parent, const QString &tableName)
    : BaseDao<PnText>(dbPath, parent, tableName)
{}

bool PnTextDao::createTable(const QString &tableName)
{
    // chapId carries no foreign key or uniqueness, so one chapter can own many versions.
    execSql(QStringLiteral("create table %1(id integer primary key autoincrement not null,chapId "
                           "integer,text blob,count integer,md5 text,createdAt text)")
                .arg(tableName));
    return true;
}
