/*
 * Gives typed access to one chat message's JSON object: the constructor hands the object to
 * JsonEntity, and each getter asks that base for one fixed key through the helper for its type.
 */
#include "net/chatmsg.h"

ChatMsg::ChatMsg(const QJsonObject &object)
    : JsonEntity(object)
{}

qint64 ChatMsg::getId() const
{
    return longValue(QStringLiteral("id"));
}

qint64 ChatMsg::getThisUserId() const
{
    return longValue(QStringLiteral("thisUserId"));
}

qint64 ChatMsg::getToUserId() const
{
    return longValue(QStringLiteral("toUserId"));
}

qint64 ChatMsg::getType() const
{
    return longValue(QStringLiteral("type"));
}

QString ChatMsg::getContent() const
{
    return textValue(QStringLiteral("content"));
}

QDateTime ChatMsg::getCreatedAt() const
{
    return dateTimeValue(QStringLiteral("createdAt"));
}
