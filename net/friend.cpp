/*
 * Maps one user's JSON record to typed accessors: each method only names its key and leaves lookup
 * and conversion to JsonEntity, so a missing or mistyped field reads as a default.
 */
#include "net/friend.h"

Friend::Friend(const QJsonObject &object)
    : JsonEntity(object)
{}

qint64 Friend::getId() const
{
    return longValue(QStringLiteral("id"));
}

QString Friend::getName() const
{
    return textValue(QStringLiteral("name"));
}

QString Friend::getUserImgUrl() const
{
    return textValue(QStringLiteral("userImgUrl"));
}

bool Friend::isEachOther() const
{
    return intValue(QStringLiteral("isEachOther")) != 0;
}

bool Friend::isOnline() const
{
    return boolValue(QStringLiteral("isOnline"));
}

QDateTime Friend::getVipOverDate() const
{
    // A missing date reads as 0 ms, which is a valid QDateTime in 1970; isValid() does not reveal
    // it.
    return dateTimeValue(QStringLiteral("vipOverDate"));
}

void Friend::setId(qint64 value)
{
    setValue(QStringLiteral("id"), value);
}

void Friend::setName(const QString &value)
{
    setValue(QStringLiteral("name"), value);
}

void Friend::setUserImgUrl(const QString &value)
{
    setValue(QStringLiteral("userImgUrl"), value);
}

void Friend::setIsEachOther(int value)
{
    setValue(QStringLiteral("isEachOther"), value);
}

void Friend::setIsEachOther(bool value)
{
    // The int overload is chosen on purpose: a stored JSON boolean would read back as not mutual.
    setIsEachOther(value ? 1 : 0);
}

void Friend::setIsOnline(bool value)
{
    setValue(QStringLiteral("isOnline"), value);
}

void Friend::setVipOverDate(const QDateTime &value)
{
    setDateTimeValue(QStringLiteral("vipOverDate"), value);
}
