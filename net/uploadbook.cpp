/*
 * Maps a cloud book record to typed getters and setters over its JSON. Volumes are nested records:
 * they are converted to and from UploadSub objects as a whole list, and each of those holds its
 * chapters in the same way.
 */
#include "net/uploadbook.h"

UploadBook::UploadBook(const QJsonObject &object)
    : JsonEntity(object)
{}

qint64 UploadBook::getBookId() const
{
    return longValue(QStringLiteral("bookId"));
}

QString UploadBook::getBookName() const
{
    return textValue(QStringLiteral("bookName"));
}

QString UploadBook::getProgress() const
{
    return textValue(QStringLiteral("progress"));
}

QString UploadBook::getGroup() const
{
    return textValue(QStringLiteral("group"));
}

QString UploadBook::getIntroduction() const
{
    return textValue(QStringLiteral("introduction"));
}

QDateTime UploadBook::getUpdatedAt() const
{
    return dateTimeValue(QStringLiteral("updatedAt"));
}

QString UploadBook::getBookImg() const
{
    return textValue(QStringLiteral("bookImg"));
}

QString UploadBook::getBookImgMd5() const
{
    return textValue(QStringLiteral("bookImgMd5"));
}

QList<UploadSub> UploadBook::getUploadSubs() const
{
    // Builds the list from the JSON on each call, so keep the result in a variable when looping
    // over it or changing it.
    return listValue<UploadSub>(QStringLiteral("uploadSubs"));
}

QString UploadBook::getLocalKey() const
{
    return textValue(QStringLiteral("localKey"));
}

void UploadBook::setKeepPlaces(bool value)
{
    // Written for the service; this class has no getter for it.
    setValue(QStringLiteral("keepPlaces"), value);
}

void UploadBook::setBookId(qint64 value)
{
    setValue(QStringLiteral("bookId"), value);
}

void UploadBook::setBookName(const QString &value)
{
    setValue(QStringLiteral("bookName"), value);
}

void UploadBook::setProgress(const QString &value)
{
    setValue(QStringLiteral("progress"), value);
}

void UploadBook::setGroup(const QString &value)
{
    setValue(QStringLiteral("group"), value);
}

void UploadBook::setIntroduction(const QString &value)
{
    setValue(QStringLiteral("introduction"), value);
}

void UploadBook::setUpdatedAt(const QDateTime &value)
{
    // Goes through the date helper, the counterpart of the dateTimeValue() used by getUpdatedAt();
    // a date stored in another form might not read back.
    setDateTimeValue(QStringLiteral("updatedAt"), value);
}

void UploadBook::setBookImg(const QString &value)
{
    setValue(QStringLiteral("bookImg"), value);
}

void UploadBook::setBookImgMd5(const QString &value)
{
    setValue(QStringLiteral("bookImgMd5"), value);
}

void UploadBook::setUploadSubs(const QList<UploadSub> &volumes)
{
    // Replaces the whole list, so volumes left out of the argument are gone from the record.
    // Finish changes to the volumes and their chapters before this call.
    setListValue(QStringLiteral("uploadSubs"), volumes);
}

void UploadBook::setLocalKey(const QString &value)
{
    setValue(QStringLiteral("localKey"), value);
}
