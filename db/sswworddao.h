#pragma once

#include "db/basedao.h"
#include "db/words.h"

// The word table of ssw.db.
class SswWordDao : public BaseDao<Words>
{
public:
    explicit SswWordDao(const QString &dbPath, QObject *parent = nullptr);

    bool createTable(const QString &tableName) override;
};
