/*
 * Defines the shortcut table and its schema version, and rebuilds a table that is still at version
 * 0.
 */
#include "db/quickinputdao.h"

QuickInputDao::QuickInputDao(const QString &dbPath, QObject *parent, const QString &tableName)
    : BaseDao<QuickInput>(dbPath, parent, tableName)
{}

bool QuickInputDao::createTable(const QString &tableName)
{
    execSql(
        QStringLiteral(
            "create table %1(id integer primary key autoincrement not null,key text,value text)")
            .arg(tableName));
    return true;
}

int QuickInputDao::version()
{
    return 1;
}

bool QuickInputDao::upgrade(const QString &tableName, int fromVersion, int)
{
    if (fromVersion == 0) {
        // The drop has to come first, because createTable would fail while a table of that name
        // exists.
        execSql(QStringLiteral("drop table %1").arg(tableName));
        createTable(tableName);
    }
    return true;
}
