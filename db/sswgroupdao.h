#pragma once

#include "db/basedao.h"
#include "db/groups.h"

// The group table of ssw.db.
class SswGroupDao : public BaseDao<Groups>
{
public:
    explicit SswGroupDao(const QString &dbPath, QObject *parent = nullptr);

    bool createTable(const QString &tableName) override;
};
