#pragma once

#include "db/basedao.h"
#include "db/pnbookmsg.h"

// Access to the settings of a book file.
class PnBookMsgDao : public BaseDao<PnBookMsg>
{
public:
    explicit PnBookMsgDao(const QString &dbPath, QObject *parent = nullptr,
                          const QString &tableName = QString());

    bool createTable(const QString &tableName) override;
};
