/*
 * Supplies the table definition for cached users to the shared table access.
 */
#include "db/userdatacachedao.h"

UserDataCacheDao::UserDataCacheDao(const QString &dbPath, QObject *parent)
    : BaseDao<UserDataCache>(dbPath, parent)
{}

bool UserDataCacheDao::createTable(const QString &tableName)
{
    // Besides the key only name is required; sex may be null, which leaves room for a user whose
    // sex is unknown.
    execSql(QStringLiteral("create table %1(id integer primary key not null,name text not "
                           "null,nickname text,userImgUrl text,userImgUrlMd5 text,sex "
                           "integer,vipOverDate text)")
                .arg(tableName));
    return true;
}
