/*
 * Supplies the definition of the word table and its unique index to the shared table access.
 */
#include "db/sswworddao.h"

SswWordDao::SswWordDao(const QString &dbPath, QObject *parent)
    : BaseDao<Words>(dbPath, parent)
{}

bool SswWordDao::createTable(const QString &tableName)
{
    execSql(QStringLiteral("create table %1(id integer primary key autoincrement not null,groupId "
                           "integer not null,word text not null)")
                .arg(tableName));
    // The pair is unique, not the word: groups 1 and 2 may both hold "abc", but group 1 only once.
    execSql(QStringLiteral("create unique index word on %1(groupId,word)").arg(tableName));
    return true;
}
