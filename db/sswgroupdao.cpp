#include "db/sswgroupdao.h"

SswGroupDao::SswGroupDao(const QString &dbPath, QObject *parent)
    : BaseDao<Groups>(dbPath, parent)
{}

bool SswGroupDao::createTable(const QString &tableName)
{
    execSql(QStringLiteral("create table %1(id integer primary key autoincrement not null,name "
                           "text not null,user integer not null,used integer not null)")
                .arg(tableName));
    // Not "name": that index name belongs to DB_META in the same file, and the
    // clash would roll this whole check back at every start.
    execSql(QStringLiteral("create unique index groupName on %1(name)").arg(tableName));
    return true;
}
