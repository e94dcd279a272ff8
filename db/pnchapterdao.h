#pragma once

#include "db/basedao.h"
#include "db/pnchapter.h"

// Access to the chapters of a book file.
class PnChapterDao : public BaseDao<PnChapter>
{
public:
    explicit PnChapterDao(const QString &dbPath, QObject *parent = nullptr,
                          const QString &tableName = QString());

    bool createTable(const QString &tableName) override;
};
