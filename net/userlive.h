#pragma once

#include "net/jsonentity.h"

#include <QMetaType>

// One line of a user's activity feed ("user/action/userLive").
class UserLive : public JsonEntity
{
public:
    explicit UserLive(const QJsonObject &object = QJsonObject());

    qint64 getId() const;
    qint64 getUserId() const;
    QString getText() const;
    QDateTime getCreatedAt() const;
};

Q_DECLARE_METATYPE(UserLive)
