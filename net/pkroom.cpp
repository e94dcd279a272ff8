/*
 * Maps a competition room's JSON to typed getters and setters, and keeps a separate list of its
 * members. Plain fields go straight to and from the JSON. Members are parsed into m_userList on
 * first use, and sorting or editing them afterwards works on that list.
 */
#include "net/pkroom.h"

#include <algorithm>

PkRoom::PkRoom(const QJsonObject &object)
    : JsonEntity(object)
{}

qint64 PkRoom::getId() const
{
    return longValue(QStringLiteral("id"));
}

qint64 PkRoom::getUserId() const
{
    // 0 stands for "no owner here": with "userId" 0 and "userID" 42 the result is 42, and with
    // "userId" 7 it is 7 whatever the other key holds.
    const qint64 id = longValue(QStringLiteral("userId"));
    return id != 0 ? id : longValue(QStringLiteral("userID"));
}

QString PkRoom::getUserName() const
{
    return textValue(QStringLiteral("userName"));
}

QString PkRoom::getUserImgUrl() const
{
    return textValue(QStringLiteral("userImgUrl"));
}

int PkRoom::getPkType() const
{
    return intValue(QStringLiteral("pkType"));
}

int PkRoom::getPkCount() const
{
    return intValue(QStringLiteral("pkCount"), DefaultPkCount);
}

QString PkRoom::getPkMsg() const
{
    return textValue(QStringLiteral("pkMsg"));
}

bool PkRoom::isLock() const
{
    return boolValue(QStringLiteral("isLock")) || boolValue(QStringLiteral("lock"));
}

QString PkRoom::getPassword() const
{
    return textValue(QStringLiteral("password"));
}

int PkRoom::getMaxLen() const
{
    return intValue(QStringLiteral("maxLen"), DefaultMaxLen);
}

int PkRoom::getNowLen() const
{
    // Comes from the JSON number, not from the size of the member cache, so the two can differ.
    return intValue(QStringLiteral("nowLen"));
}

bool PkRoom::canChat() const
{
    return boolValue(QStringLiteral("canChat"));
}

int PkRoom::getEquipmentLimit() const
{
    return intValue(QStringLiteral("equipmentLimit"));
}

bool PkRoom::isStart() const
{
    return boolValue(QStringLiteral("isStart"));
}

QDateTime PkRoom::getStartTime() const
{
    return dateTimeValue(QStringLiteral("startTime"));
}

QList<PkUser> &PkRoom::getUserList()
{
    // Emptiness is the only sign that the cache is unfilled. A room without members is therefore
    // parsed again on each call, and clearing the list through the returned reference brings the
    // JSON's members back on the next call.
    if (m_userList.isEmpty())
        m_userList = listValue<PkUser>(QStringLiteral("userList"));
    // A reference into this room: it must not outlive the room.
    return m_userList;
}

void PkRoom::sortUserList()
{
    QList<PkUser> &users = getUserList();
    // Stable, so ties keep their order: counts 300, 500, 300 become 500, then the first 300, then
    // the second.
    std::stable_sort(users.begin(), users.end(),
                     [](const PkUser &a, const PkUser &b) { return a.getCount() > b.getCount(); });
}

void PkRoom::setUserId(qint64 value)
{
    // A non-zero owner written here takes precedence over "userID" in getUserId().
    setValue(QStringLiteral("userId"), value);
}

void PkRoom::setUserName(const QString &value)
{
    setValue(QStringLiteral("userName"), value);
}

void PkRoom::setPkType(int value)
{
    setValue(QStringLiteral("pkType"), value);
}

void PkRoom::setPkCount(int value)
{
    setValue(QStringLiteral("pkCount"), value);
}

void PkRoom::setPkMsg(const QString &value)
{
    setValue(QStringLiteral("pkMsg"), value);
}

void PkRoom::setIsLock(bool value)
{
    setValue(QStringLiteral("isLock"), value);
}

void PkRoom::setPassword(const QString &value)
{
    setValue(QStringLiteral("password"), value);
}

void PkRoom::setMaxLen(int value)
{
    setValue(QStringLiteral("maxLen"), value);
}

void PkRoom::setNowLen(int value)
{
    // Leaves the cached members as they are; a caller that adds or removes one updates this number
    // itself.
    setValue(QStringLiteral("nowLen"), value);
}

void PkRoom::setCanChat(bool value)
{
    setValue(QStringLiteral("canChat"), value);
}

void PkRoom::setEquipmentLimit(int value)
{
    setValue(QStringLiteral("equipmentLimit"), value);
}

void PkRoom::setIsStart(bool value)
{
    setValue(QStringLiteral("isStart"), value);
}
