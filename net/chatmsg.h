#pragma once

#include "net/jsonentity.h"

#include <QMetaType>

// A chat message the service kept for the current user ("push/chat/getUserChats").
class ChatMsg : public JsonEntity
{
public:
    explicit ChatMsg(const QJsonObject &object = QJsonObject());

    qint64 getId() const;
    qint64 getThisUserId() const;
    qint64 getToUserId() const;
    qint64 getType() const;
    QString getContent() const;
    QDateTime getCreatedAt() const;
};

Q_DECLARE_METATYPE(ChatMsg)
