/*
 * Gives typed reads of a task's JSON fields. The coin and experience amounts are plain ints, while
 * the id is read as 64 bits.
 */
#include "net/taskmsg.h"

TaskMsg::TaskMsg(const QJsonObject &object)
    : JsonEntity(object)
{}

qint64 TaskMsg::getId() const
{
    return longValue(QStringLiteral("id"));
}

QString TaskMsg::getTaskName() const
{
    return textValue(QStringLiteral("taskName"));
}

int TaskMsg::getCoinCount() const
{
    return intValue(QStringLiteral("coinCount"));
}

int TaskMsg::getExp() const
{
    return intValue(QStringLiteral("exp"));
}

QDateTime TaskMsg::getUserFinishTime() const
{
    return dateTimeValue(QStringLiteral("userFinishTime"));
}
