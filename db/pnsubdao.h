#pragma once

#include "db/basedao.h"
#include "db/pnsub.h"

// Access to the volumes of a book file.
class PnSubDao : public BaseDao<PnSub>
{
public:
    explicit PnSubDao(const QString &dbPath, QObject *parent = nullptr,
                      const QString &tableName = QString());

    bool createTable(const QString &tableName) override;
};
