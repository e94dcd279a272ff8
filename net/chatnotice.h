/*
 * Typed getters over one JSON object, with no data members beyond those of the base.
 */
#pragma once

#include "net/jsonentity.h"

#include <QMetaType>

// One text frame of the notice channel.
class ChatNotice : public JsonEntity
{
public:
    // The default argument also makes this the default constructor that Q_DECLARE_METATYPE needs.
    explicit ChatNotice(const QJsonObject &object = QJsonObject());

    int getType() const;
    qint64 getFromUserId() const;
    qint64 getToUserId() const;
    QString getMsg() const;
    QDateTime getTime() const;
    QString getEquipment() const;
};

Q_DECLARE_METATYPE(ChatNotice)
