/*
 * Typed getters over the JSON object passed to the JsonEntity base, each looking up its own key on
 * every call.
 */
#include "net/userlive.h"

UserLive::UserLive(const QJsonObject &object)
    : JsonEntity(object)
{}

qint64 UserLive::getId() const
{
    return longValue(QStringLiteral("id"));
}

qint64 UserLive::getUserId() const
{
    return longValue(QStringLiteral("userId"));
}

QString UserLive::getText() const
{
    return textValue(QStringLiteral("text"));
}

QDateTime UserLive::getCreatedAt() const
{
    return dateTimeValue(QStringLiteral("createdAt"));
}
