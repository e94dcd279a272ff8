#pragma once

#include "net/jsonentity.h"

#include <QMetaType>

// One text frame of the competition channel, in either direction. The client
// sends only chat frames (type 0 with "msg"); the service fills in the sender
// and the time.
class PkNotice : public JsonEntity
{
public:
    explicit PkNotice(const QJsonObject &object = QJsonObject());

    // 0 a chat frame of this client, 200 to 211 the service's room notices.
    int getType() const;
    // The chat text, or for most notices the JSON text of a room or a member, or an id.
    QString getMsg() const;
    // Why the service refused a chat line (211 only; empty when not given).
    QString getReason() const;
    qint64 getFromUserId() const;
    QDateTime getTime() const;

    void setType(int value);
    void setMsg(const QString &value);
};

Q_DECLARE_METATYPE(PkNotice)
