/*
 * Gives typed reads of a sign-in record's JSON fields. The ids and the day count are read as
 * 64-bit numbers, the two times as QDateTime.
 */
#include "net/signin.h"

SignIn::SignIn(const QJsonObject &object)
    : JsonEntity(object)
{}

qint64 SignIn::getId() const
{
    return longValue(QStringLiteral("id"));
}

qint64 SignIn::getUserId() const
{
    return longValue(QStringLiteral("userId"));
}

qint64 SignIn::getSignInDayCount() const
{
    return longValue(QStringLiteral("signInDayCount"));
}

QDateTime SignIn::getCreatedAt() const
{
    return dateTimeValue(QStringLiteral("createdAt"));
}

QDateTime SignIn::getUpdatedAt() const
{
    return dateTimeValue(QStringLiteral("updatedAt"));
}
