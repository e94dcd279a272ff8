#pragma once

#include "db/basedao.h"
#include "db/writerecord.h"

// The record table of records.db; version 1 added the check digest.
class WriteRecordDao : public BaseDao<WriteRecord>
{
public:
    explicit WriteRecordDao(const QString &dbPath, QObject *parent = nullptr);

    bool createTable(const QString &tableName) override;
    int version() override;
    bool upgrade(const QString &tableName, int fromVersion, int toVersion) override;
};
