/*
 * Maps the JSON record of one cloud book to typed getters. The constructor passes the object to
 * JsonEntity, and each getter names one key and picks the base helper for 64-bit numbers, text or
 * times.
 */
#include "net/cloudbook.h"

CloudBook::CloudBook(const QJsonObject &object)
    : JsonEntity(object)
{}

qint64 CloudBook::getId() const
{
    return longValue(QStringLiteral("id"));
}

qint64 CloudBook::getUserId() const
{
    return longValue(QStringLiteral("userId"));
}

QString CloudBook::getBookName() const
{
    return textValue(QStringLiteral("bookName"));
}

QString CloudBook::getGroup() const
{
    return textValue(QStringLiteral("group"));
}

QString CloudBook::getIntroduction() const
{
    return textValue(QStringLiteral("introduction"));
}

// Handed out as text, so a caller that calculates with it must convert it.
QString CloudBook::getProgress() const
{
    return textValue(QStringLiteral("progress"));
}

QString CloudBook::getBookImg() const
{
    return textValue(QStringLiteral("bookImg"));
}

QString CloudBook::getBookImgMd5() const
{
    return textValue(QStringLiteral("bookImgMd5"));
}

QDateTime CloudBook::getCreatedAt() const
{
    return dateTimeValue(QStringLiteral("createdAt"));
}

QDateTime CloudBook::getUpdatedAt() const
{
    return dateTimeValue(QStringLiteral("updatedAt"));
}

// A key of its own, not worked out from "updatedAt".
QDateTime CloudBook::getLastUpdatedAt() const
{
    return dateTimeValue(QStringLiteral("lastUpdatedAt"));
}
