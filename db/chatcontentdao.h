/*
 * Binds BaseDao to ChatContent; without a table name, the class name is used.
 */
#pragma once

#include "db/basedao.h"
#include "db/chatcontent.h"

// The line table of chat.db.
class ChatContentDao : public BaseDao<ChatContent>
{
public:
    explicit ChatContentDao(const QString &dbPath, QObject *parent = nullptr);

    bool createTable(const QString &tableName) override;
};
