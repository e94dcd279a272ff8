#pragma once

#include "net/jsonentity.h"

#include <QMetaType>

// One entry of the user's cloud book list ("cloud/action/getAllUserBooks").
class CloudBook : public JsonEntity
{
public:
    explicit CloudBook(const QJsonObject &object = QJsonObject());

    qint64 getId() const;
    qint64 getUserId() const;
    QString getBookName() const;
    QString getGroup() const;
    QString getIntroduction() const;
    QString getProgress() const;
    QString getBookImg() const;
    QString getBookImgMd5() const;
    QDateTime getCreatedAt() const;
    QDateTime getUpdatedAt() const;
    // The last change of anything in the cloud copy.
    QDateTime getLastUpdatedAt() const;
};

Q_DECLARE_METATYPE(CloudBook)
