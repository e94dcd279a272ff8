/*
 * Ties the shared table access to cached user rows; only the table definition is specific.
 */
#pragma once

#include "db/basedao.h"
#include "db/userdatacache.h"

// The user table of cache.db.
class UserDataCacheDao : public BaseDao<UserDataCache>
{
public:
    explicit UserDataCacheDao(const QString &dbPath, QObject *parent = nullptr);

    bool createTable(const QString &tableName) override;
};
