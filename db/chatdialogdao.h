/*
 * Binds BaseDao to ChatDialog; without a table name, the class name is used.
 */
#pragma once

#include "db/basedao.h"
#include "db/chatdialog.h"

// The conversation table of chat.db.
class ChatDialogDao : public BaseDao<ChatDialog>
{
public:
    explicit ChatDialogDao(const QString &dbPath, QObject *parent = nullptr);

    bool createTable(const QString &tableName) override;
};
