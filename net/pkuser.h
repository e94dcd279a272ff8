#pragma once

#include "net/jsonentity.h"

#include <QMetaType>

// One member of a competition room: an element of the room's "userList", and
// the form in which some competition frames carry one member.
class PkUser : public JsonEntity
{
public:
    explicit PkUser(const QJsonObject &object = QJsonObject());

    qint64 getId() const;
    QString getName() const;
    QString getUserImgUrl() const;
    // Progress in the running race: words, or minutes in a time room.
    int getCount() const;
    bool isReady() const;
    qint64 getPkRoomId() const;

    void setIsReady(bool value);
};

Q_DECLARE_METATYPE(PkUser)
