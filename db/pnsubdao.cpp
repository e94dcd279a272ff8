/*
 * Supplies the table definition for volumes to the shared table access.
 */
#include "db/pnsubdao.h"

PnSubDao::PnSubDao(const QString &dbPath, QObject *parent, const QString &tableName)
    : BaseDao<PnSub>(dbPath, parent, tableName)
{}

bool PnSubDao::createTable(const QString &tableName)
{
    // subType, subNext and isDelete are required and have no default, so each must be set before a
    // row is inserted.
    execSql(QStringLiteral(
                "create table %1(id integer primary key autoincrement not null,name text not "
                "null,subType integer not null,subNext integer not null,yunId integer,yunUpdatedAt "
                "text,updatedAt text,createdAt text,isDelete integer not null)")
                .arg(tableName));
    return true;
}
