#include "net/uploadchap.h"

#include <QJsonValue>

namespace {
// Whole numbers only; anything else reads as 0.
qint64 readId(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    const auto whole = qint64(number);
    return double(whole) == number ? whole : 0;
}
} // namespace

UploadChap::UploadChap(const QJsonObject &object)
    : m_object(object)
{}

qint64 UploadChap::getChapId() const
{
    return readId(m_object, QStringLiteral("chapId"));
}

void UploadChap::setChapId(qint64 chapId)
{
    m_object.insert(QStringLiteral("chapId"), chapId);
}

qint64 UploadChap::getSubId() const
{
    return readId(m_object, QStringLiteral("subId"));
}

void UploadChap::setSubId(qint64 subId)
{
    m_object.insert(QStringLiteral("subId"), subId);
}
