#pragma once

#include "db/basedao.h"
#include "db/pntext.h"

// Access to the chapter texts and their kept versions.
class PnTextDao : public BaseDao<PnText>
{
public:
    explicit PnTextDao(const QString &dbPath, QObject *parent = nullptr,
                       const QString &tableName = QString());

    bool createTable(const QString &tableName) override;
};
