/*
 * Creates the table for chat lines, with columns in the same names and order as the ChatContent
 * properties, which BaseDao relies on.
 */
#include "db/chatcontentdao.h"

ChatContentDao::ChatContentDao(const QString &dbPath, QObject *parent)
    : BaseDao<ChatContent>(dbPath, parent)
{}

bool ChatContentDao::createTable(const QString &tableName)
{
    execSql(QStringLiteral("create table %1(id integer primary key autoincrement not null,"
                           "dialogId integer not null,userId integer not null,type integer not "
                           "null,content text,updatedAt text not null,createdAt text not null)")
                .arg(tableName));
    // Lines are looked up and deleted by conversation, which would otherwise scan the whole table.
    execSql(QStringLiteral("create index dialogId on %1(dialogId)").arg(tableName));
    return true;
}
