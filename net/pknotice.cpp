/*
 * Gives typed access to the JSON keys of a competition frame. Only the type and the message have
 * setters, which is all an outgoing chat line needs.
 */
#include "net/pknotice.h"

PkNotice::PkNotice(const QJsonObject &object)
    : JsonEntity(object)
{}

int PkNotice::getType() const
{
    return intValue(QStringLiteral("type"));
}

QString PkNotice::getMsg() const
{
    return textValue(QStringLiteral("msg"));
}

QString PkNotice::getReason() const
{
    return textValue(QStringLiteral("reason"));
}

qint64 PkNotice::getFromUserId() const
{
    // Read as 64 bits, like the user ids in PkUser and PkRoom.
    return longValue(QStringLiteral("fromUserId"));
}

QDateTime PkNotice::getTime() const
{
    return dateTimeValue(QStringLiteral("time"));
}

void PkNotice::setType(int value)
{
    setValue(QStringLiteral("type"), value);
}

void PkNotice::setMsg(const QString &value)
{
    setValue(QStringLiteral("msg"), value);
}
