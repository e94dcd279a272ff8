#pragma once

#include <QJsonObject>
#include <QMetaType>

// The cloud record of one chapter, as the service sends and receives it.
class UploadChap
{
public:
    explicit UploadChap(const QJsonObject &object = QJsonObject());

    qint64 getChapId() const;
    void setChapId(qint64 chapId);
    qint64 getSubId() const;
    void setSubId(qint64 subId);

    const QJsonObject &object() const { return m_object; }

private:
    QJsonObject m_object;
};

Q_DECLARE_METATYPE(UploadChap)
