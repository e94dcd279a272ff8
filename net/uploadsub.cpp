/*
 * Maps a cloud volume record to typed getters and setters over its JSON, and supplies the fixed
 * names of the two special volumes. Chapters are converted as a whole list, and the volume is
 * itself an element of a book's list.
 */
#include "net/uploadsub.h"

QString UploadSub::relateName()
{
    return QStringLiteral("|relate|");
}

QString UploadSub::outlineName()
{
    return QStringLiteral("|outline|");
}

UploadSub::UploadSub(const QJsonObject &object)
    : JsonEntity(object)
{}

qint64 UploadSub::getSubId() const
{
    return longValue(QStringLiteral("subId"));
}

QString UploadSub::getSubName() const
{
    return textValue(QStringLiteral("subName"));
}

qint64 UploadSub::getPosition() const
{
    return longValue(QStringLiteral("position"));
}

int UploadSub::getOrder() const
{
    return intValue(QStringLiteral("order"));
}

QDateTime UploadSub::getUpdatedAt() const
{
    return dateTimeValue(QStringLiteral("updatedAt"));
}

QList<UploadChap> UploadSub::getUploadChaps() const
{
    // Changing one chapter takes the whole way back: edit it in this list, call setUploadChaps(),
    // then put the volume into the book with UploadBook::setUploadSubs().
    return listValue<UploadChap>(QStringLiteral("uploadChaps"));
}

QString UploadSub::getLocalKey() const
{
    return textValue(QStringLiteral("localKey"));
}

void UploadSub::setSubId(qint64 value)
{
    setValue(QStringLiteral("subId"), value);
}

void UploadSub::setSubName(const QString &value)
{
    setValue(QStringLiteral("subName"), value);
}

void UploadSub::setPosition(qint64 value)
{
    setValue(QStringLiteral("position"), value);
}

void UploadSub::setOrder(int value)
{
    setValue(QStringLiteral("order"), value);
}

void UploadSub::setAfter(qint64 value)
{
    // With volumes 12 and 15, passing 12 for volume 15 puts it right behind 12. An "order" set
    // earlier stays in the record.
    setValue(QStringLiteral("after"), value);
}

void UploadSub::setUpdatedAt(const QDateTime &value)
{
    setDateTimeValue(QStringLiteral("updatedAt"), value);
}

void UploadSub::setUploadChaps(const QList<UploadChap> &chapters)
{
    setListValue(QStringLiteral("uploadChaps"), chapters);
}

void UploadSub::setLocalKey(const QString &value)
{
    setValue(QStringLiteral("localKey"), value);
}
