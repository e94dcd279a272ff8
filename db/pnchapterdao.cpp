/*
 * Ties BaseDao to the chapter rows and creates their table with an index on the link column.
 */
#include "db/pnchapterdao.h"

PnChapterDao::PnChapterDao(const QString &dbPath, QObject *parent, const QString &tableName)
    : BaseDao<PnChapter>(dbPath, parent, tableName)
{}

bool PnChapterDao::createTable(const QString &tableName)
{
    // The not null columns have no default, so a row inserted with subId, count, textId, nextId or
    // isDelete unset is refused.
    execSql(
        QStringLiteral("create table %1(id integer primary key autoincrement not null,subId "
                       "integer not null,name text not null,count integer not null,selection "
                       "integer,textId integer not null,nextId integer not null,yunId integer,md5 "
                       "text,yunMd5 text,yunUpdatedAt text,yunTextUpdatedAt text,updatedAt "
                       "text,createdAt text,textUpdatedAt text,isDelete integer not null)")
            .arg(tableName));
    // Spares a full scan when looking up the chapter that precedes a given one.
    execSql(QStringLiteral("create index nextId on %1(nextId)").arg(tableName));
    return true;
}
