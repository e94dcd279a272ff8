/*
 * Gives typed reads of a notice's JSON fields; a getter looks its key up again on every call, and
 * no setters are added here.
 */
#include "net/notice.h"

Notice::Notice(const QJsonObject &object)
    : JsonEntity(object)
{}

qint64 Notice::getId() const
{
    return longValue(QStringLiteral("id"));
}

qint64 Notice::getUserId() const
{
    return longValue(QStringLiteral("userId"));
}

QString Notice::getMsg() const
{
    return textValue(QStringLiteral("msg"));
}

bool Notice::isSendAll() const
{
    return boolValue(QStringLiteral("isSendAll"));
}

QDateTime Notice::getCreatedAt() const
{
    return dateTimeValue(QStringLiteral("createdAt"));
}
