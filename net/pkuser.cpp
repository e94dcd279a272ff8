/*
 * Gives typed reads of a room member's JSON fields, with readiness as the one field that can be
 * written.
 */
#include "net/pkuser.h"

PkUser::PkUser(const QJsonObject &object)
    : JsonEntity(object)
{}

qint64 PkUser::getId() const
{
    return longValue(QStringLiteral("id"));
}

QString PkUser::getName() const
{
    return textValue(QStringLiteral("name"));
}

QString PkUser::getUserImgUrl() const
{
    return textValue(QStringLiteral("userImgUrl"));
}

int PkUser::getCount() const
{
    // The key PkRoom::sortUserList() sorts by.
    return intValue(QStringLiteral("count"));
}

bool PkUser::isReady() const
{
    return boolValue(QStringLiteral("isReady"));
}

qint64 PkUser::getPkRoomId() const
{
    return longValue(QStringLiteral("pkRoomId"));
}

void PkUser::setIsReady(bool value)
{
    // On an element of PkRoom::getUserList(), this leaves the room's own JSON unchanged.
    setValue(QStringLiteral("isReady"), value);
}
