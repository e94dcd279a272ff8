/*
 * Ties BaseDao to the settings rows and creates their table, where the primary key on name allows
 * one value per setting.
 */
#include "db/pnbookmsgdao.h"

PnBookMsgDao::PnBookMsgDao(const QString &dbPath, QObject *parent, const QString &tableName)
    : BaseDao<PnBookMsg>(dbPath, parent, tableName)
{}

bool PnBookMsgDao::createTable(const QString &tableName)
{
    execSql(QStringLiteral("create table %1(name text primary key not null,value text)")
                .arg(tableName));
    return true;
}
