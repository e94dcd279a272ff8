#pragma once

#include "net/jsonentity.h"

#include <QMetaType>

// One entry of the current user's follows or fans list ("user/friend/userFollows",
// "user/friend/userFans"); the user detail dialog also fills one from a user record.
class Friend : public JsonEntity
{
public:
    explicit Friend(const QJsonObject &object = QJsonObject());

    qint64 getId() const;
    QString getName() const;
    QString getUserImgUrl() const;
    // "isEachOther" is a number: any non-zero value means the two follow each
    // other; a JSON boolean is not a number and reads as not mutual.
    bool isEachOther() const;
    bool isOnline() const;
    QDateTime getVipOverDate() const;

    void setId(qint64 value);
    void setName(const QString &value);
    void setUserImgUrl(const QString &value);
    // Stores the number as given; the bool form stores 1 or 0.
    void setIsEachOther(int value);
    void setIsEachOther(bool value);
    void setIsOnline(bool value);
    void setVipOverDate(const QDateTime &value);
};

Q_DECLARE_METATYPE(Friend)
