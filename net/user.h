/*
 * Typed view of a user account's JSON record. The getters and setters give names and types to
 * values in the object handed to the JsonEntity base, so one class serves replies that carry
 * different sets of fields. Code that must tell a missing field from a false or zero one has to
 * look at the raw JSON value instead.
 */
#pragma once

#include "net/jsonentity.h"

#include <QMetaType>

// A user account and its public profile: login replies, "user/action/userInfo",
// ranking lists and the stored login record.
class User : public JsonEntity
{
public:
    explicit User(const QJsonObject &object = QJsonObject());

    qint64 getId() const;
    QString getName() const;
    bool getSex() const;
    QString getSign() const;
    QString getUserImgUrl() const;
    QString getQQ() const;
    QString getWeiXin() const;
    QString getBindEmail() const;
    bool getBindQQ() const;
    QDateTime getVipOverDate() const;
    bool getOnline() const;
    bool getBanned() const;
    QString getBannedMsg() const;
    qint64 getCoinCount() const;
    qint64 getTokenCoinCount() const;
    qint64 getExperience() const;
    qint64 getAllCount() const;
    qint64 getDayCount() const;
    QDateTime getDayCountDate() const;
    qint64 getUseTime() const;
    qint64 getMaxCapacity() const;
    qint64 getUsedCapacity() const;
    QString getToken() const;

    // Only profile fields can be set; counts, ban state and token have no setter here.
    void setId(qint64 value);
    void setName(const QString &value);
    void setSex(bool value);
    void setSign(const QString &value);
    void setUserImgUrl(const QString &value);
    void setQQ(const QString &value);
    void setWeiXin(const QString &value);
    void setBindEmail(const QString &value);
    void setBindQQ(bool value);
    void setVipOverDate(const QDateTime &value);
};

Q_DECLARE_METATYPE(User)
