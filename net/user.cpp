/*
 * Maps a user account record to typed getters and setters over its JSON. Profile, contact,
 * membership, ban, coin, writing and storage fields sit side by side as independent keys. The
 * getters return what is stored, without checking one field against another or against the clock,
 * so such rules belong to the callers.
 */
#include "net/user.h"

User::User(const QJsonObject &object)
    : JsonEntity(object)
{}

qint64 User::getId() const
{
    return longValue(QStringLiteral("id"));
}

QString User::getName() const
{
    return textValue(QStringLiteral("name"));
}

bool User::getSex() const
{
    return boolValue(QStringLiteral("sex"));
}

QString User::getSign() const
{
    return textValue(QStringLiteral("sign"));
}

QString User::getUserImgUrl() const
{
    return textValue(QStringLiteral("userImgUrl"));
}

QString User::getQQ() const
{
    // JSON keys are case-sensitive: this one is upper case, and setQQ() must use the same
    // spelling.
    return textValue(QStringLiteral("QQ"));
}

QString User::getWeiXin() const
{
    return textValue(QStringLiteral("weiXin"));
}

QString User::getBindEmail() const
{
    return textValue(QStringLiteral("bindEmail"));
}

bool User::getBindQQ() const
{
    // A flag under its own key; it does not depend on whether "QQ" holds text.
    return boolValue(QStringLiteral("bindQQ"));
}

QDateTime User::getVipOverDate() const
{
    // Only the date: a caller that needs to know whether it has passed compares it with the
    // current time.
    return dateTimeValue(QStringLiteral("vipOverDate"));
}

bool User::getOnline() const
{
    return boolValue(QStringLiteral("online"));
}

bool User::getBanned() const
{
    return boolValue(QStringLiteral("banned"));
}

QString User::getBannedMsg() const
{
    // Read whether or not "banned" is true, so check getBanned() first.
    return textValue(QStringLiteral("bannedMsg"));
}

qint64 User::getCoinCount() const
{
    return longValue(QStringLiteral("coinCount"));
}

qint64 User::getTokenCoinCount() const
{
    return longValue(QStringLiteral("tokenCoinCount"));
}

qint64 User::getExperience() const
{
    return longValue(QStringLiteral("experience"));
}

qint64 User::getAllCount() const
{
    return longValue(QStringLiteral("allCount"));
}

qint64 User::getDayCount() const
{
    // Not compared with "dayCountDate": a count stored on an earlier day is returned unchanged.
    return longValue(QStringLiteral("dayCount"));
}

QDateTime User::getDayCountDate() const
{
    return dateTimeValue(QStringLiteral("dayCountDate"));
}

qint64 User::getUseTime() const
{
    return longValue(QStringLiteral("useTime"));
}

qint64 User::getMaxCapacity() const
{
    return longValue(QStringLiteral("maxCapacity"));
}

qint64 User::getUsedCapacity() const
{
    // Independent of "maxCapacity"; a caller working out the space left should allow for a result
    // below zero.
    return longValue(QStringLiteral("usedCapacity"));
}

QString User::getToken() const
{
    return textValue(QStringLiteral("token"));
}

void User::setId(qint64 value)
{
    setValue(QStringLiteral("id"), value);
}

void User::setName(const QString &value)
{
    // A null string would be stored as JSON null, not as "" (see UploadChap::setText()).
    setValue(QStringLiteral("name"), value);
}

void User::setSex(bool value)
{
    setValue(QStringLiteral("sex"), value);
}

void User::setSign(const QString &value)
{
    setValue(QStringLiteral("sign"), value);
}

void User::setUserImgUrl(const QString &value)
{
    setValue(QStringLiteral("userImgUrl"), value);
}

void User::setQQ(const QString &value)
{
    setValue(QStringLiteral("QQ"), value);
}

void User::setWeiXin(const QString &value)
{
    setValue(QStringLiteral("weiXin"), value);
}

void User::setBindEmail(const QString &value)
{
    setValue(QStringLiteral("bindEmail"), value);
}

void User::setBindQQ(bool value)
{
    // Changes the flag alone and leaves the "QQ" text in place.
    setValue(QStringLiteral("bindQQ"), value);
}

void User::setVipOverDate(const QDateTime &value)
{
    // Uses the date helper that matches the dateTimeValue() in getVipOverDate().
    setDateTimeValue(QStringLiteral("vipOverDate"), value);
}
