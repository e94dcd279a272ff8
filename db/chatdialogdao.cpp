/*
 * Creates the conversation table, with columns in the order of the ChatDialog properties.
 */
#include "db/chatdialogdao.h"

ChatDialogDao::ChatDialogDao(const QString &dbPath, QObject *parent)
    : BaseDao<ChatDialog>(dbPath, parent)
{}

bool ChatDialogDao::createTable(const QString &tableName)
{
    execSql(QStringLiteral("create table %1(id integer primary key autoincrement not null,userId "
                           "integer not null,toUserId integer not null,toUserName text,"
                           "notReadCount integer not null,lastContent text,updatedAt text not "
                           "null,createdAt text not null)")
                .arg(tableName));
    // One conversation per user and peer: user 7 may have rows for peers 0 and 9, but a second row
    // for 7 and 9 is refused.
    execSql(
        QStringLiteral("create unique index userIdToUserId on %1(userId,toUserId)").arg(tableName));
    return true;
}
