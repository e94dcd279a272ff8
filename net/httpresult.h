#pragma once

#include "net/jsonentity.h"

#include <QMetaType>

// The envelope of every API reply: {"success", "data", "message", "code"},
// plus "httpStatus", which the client writes after parsing.
class HttpResult : public JsonEntity
{
public:
    explicit HttpResult(const QJsonObject &object = QJsonObject());

    // Absent or not a boolean means refused.
    bool isSuccess() const;
    QJsonValue getData() const;
    QString getMessage() const;
    qint64 getCode() const;
    int getHttpStatus() const;

    void setHttpStatus(int value);
};

Q_DECLARE_METATYPE(HttpResult)
