#pragma once

#include "net/jsonentity.h"

#include <QMetaType>

// A notice addressed to the current user ("push/notice/getUserNotice").
class Notice : public JsonEntity
{
public:
    explicit Notice(const QJsonObject &object = QJsonObject());

    qint64 getId() const;
    qint64 getUserId() const;
    QString getMsg() const;
    bool isSendAll() const;
    QDateTime getCreatedAt() const;
};

Q_DECLARE_METATYPE(Notice)
