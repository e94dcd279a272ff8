#pragma once

#include "db/basedao.h"
#include "db/pnrecord.h"

// Access to the writing counts of a book file.
class PnRecordDao : public BaseDao<PnRecord>
{
public:
    explicit PnRecordDao(const QString &dbPath, QObject *parent = nullptr,
                         const QString &tableName = QString());

    bool createTable(const QString &tableName) override;
};
