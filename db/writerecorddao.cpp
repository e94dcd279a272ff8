/*
 * Defines the columns and indexes of the record table and brings an older table up to the present
 * layout. A new column belongs in createTable for fresh files and in upgrade for existing ones,
 * together with a higher version.
 */
#include "db/writerecorddao.h"

WriteRecordDao::WriteRecordDao(const QString &dbPath, QObject *parent)
    : BaseDao<WriteRecord>(dbPath, parent)
{}

bool WriteRecordDao::createTable(const QString &tableName)
{
    execSql(QStringLiteral("create table %1(id integer primary key not null,userId integer not "
                           "null,count integer not null,fee real not null,useTime integer not "
                           "null,createAt integer not null,isBlackHome integer not null,upload "
                           "integer not null,md5 text)")
                .arg(tableName));
    execSql(QStringLiteral("create index userId on %1(userId)").arg(tableName));
    execSql(QStringLiteral("create index createAt on %1(createAt)").arg(tableName));
    return true;
}

int WriteRecordDao::version()
{
    return 1;
}

bool WriteRecordDao::upgrade(const QString &tableName, int fromVersion, int toVersion)
{
    // The added column allows null, so rows already in the table have no digest;
    // todayNotUploadRecord handles those apart from mismatches.
    Q_UNUSED(toVersion)
    if (fromVersion == 0)
        execSql(QStringLiteral(" ALTER TABLE %1 ADD md5 text").arg(tableName));
    return true;
}
