#pragma once

#include "db/basedao.h"
#include "db/quickinput.h"

// Access to the quick-input shortcuts of a book file.
class QuickInputDao : public BaseDao<QuickInput>
{
public:
    explicit QuickInputDao(const QString &dbPath, QObject *parent = nullptr,
                           const QString &tableName = QString());

    bool createTable(const QString &tableName) override;
    int version() override;
    // A version 0 table is dropped and made anew, empty.
    bool upgrade(const QString &tableName, int fromVersion, int toVersion) override;
};
