/*
 * Typed getters over one notice's JSON object, which the constructor passes to JsonEntity; each
 * call looks up its own key there.
 */
#include "net/chatnotice.h"

ChatNotice::ChatNotice(const QJsonObject &object)
    : JsonEntity(object)
{}

// An int here, while ChatMsg reads its "type" as a 64-bit value.
int ChatNotice::getType() const
{
    return intValue(QStringLiteral("type"));
}

qint64 ChatNotice::getFromUserId() const
{
    return longValue(QStringLiteral("fromUserId"));
}

qint64 ChatNotice::getToUserId() const
{
    return longValue(QStringLiteral("toUserId"));
}

QString ChatNotice::getMsg() const
{
    return textValue(QStringLiteral("msg"));
}

QDateTime ChatNotice::getTime() const
{
    return dateTimeValue(QStringLiteral("time"));
}

QString ChatNotice::getEquipment() const
{
    return textValue(QStringLiteral("equipment"));
}
