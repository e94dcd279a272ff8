/*
 * Maps a cloud chapter record to typed getters and setters over its JSON. The record carries the
 * chapter's identity, its place, its checksum and two separate times, and in its own request the
 * encoded text. Setters change one key each, so related values such as text, length and MD5 are
 * not kept in step here.
 */
#include "net/uploadchap.h"

UploadChap::UploadChap(const QJsonObject &object)
    : JsonEntity(object)
{}

qint64 UploadChap::getChapId() const
{
    return longValue(QStringLiteral("chapId"));
}

qint64 UploadChap::getSubId() const
{
    return longValue(QStringLiteral("subId"));
}

QString UploadChap::getChapName() const
{
    return textValue(QStringLiteral("chapName"));
}

qint64 UploadChap::getChapLength() const
{
    // The stored number, not measured from "text", which a record inside a book does not carry.
    return longValue(QStringLiteral("chapLength"));
}

QString UploadChap::getMd5() const
{
    return textValue(QStringLiteral("md5"));
}

qint64 UploadChap::getPosition() const
{
    return longValue(QStringLiteral("position"));
}

int UploadChap::getSelection() const
{
    return intValue(QStringLiteral("selection"));
}

int UploadChap::getOrder() const
{
    return intValue(QStringLiteral("order"));
}

QDateTime UploadChap::getUpdatedAt() const
{
    return dateTimeValue(QStringLiteral("updatedAt"));
}

QDateTime UploadChap::getTextUpdatedAt() const
{
    return dateTimeValue(QStringLiteral("textUpdatedAt"));
}

bool UploadChap::canUpload() const
{
    // Has no setter, as the answer comes from the service.
    return boolValue(QStringLiteral("canUpload"));
}

QString UploadChap::getText() const
{
    // Test the result with isNull() to tell a record without text from an empty chapter; isEmpty()
    // is true for both.
    return textValue(QStringLiteral("text"));
}

QString UploadChap::getLocalKey() const
{
    return textValue(QStringLiteral("localKey"));
}

void UploadChap::setChapId(qint64 value)
{
    setValue(QStringLiteral("chapId"), value);
}

void UploadChap::setSubId(qint64 value)
{
    setValue(QStringLiteral("subId"), value);
}

void UploadChap::setChapName(const QString &value)
{
    setValue(QStringLiteral("chapName"), value);
}

void UploadChap::setChapLength(qint64 value)
{
    setValue(QStringLiteral("chapLength"), value);
}

void UploadChap::setMd5(const QString &value)
{
    setValue(QStringLiteral("md5"), value);
}

void UploadChap::setPosition(qint64 value)
{
    setValue(QStringLiteral("position"), value);
}

void UploadChap::setSelection(int value)
{
    setValue(QStringLiteral("selection"), value);
}

void UploadChap::setOrder(int value)
{
    setValue(QStringLiteral("order"), value);
}

void UploadChap::setAfter(qint64 value)
{
    // Names a neighbour, not an index: to place a chapter behind the one with cloud id 40, pass
    // 40; to make it the first, pass 0. It does not remove an "order" already in the record.
    setValue(QStringLiteral("after"), value);
}

void UploadChap::setUpdatedAt(const QDateTime &value)
{
    setDateTimeValue(QStringLiteral("updatedAt"), value);
}

void UploadChap::setTextUpdatedAt(const QDateTime &value)
{
    // Separate from "updatedAt": setting either time leaves the other as it was.
    setDateTimeValue(QStringLiteral("textUpdatedAt"), value);
}

// Null and "" are both stored as "", so a record passed through here counts as carrying text.
void UploadChap::setText(const QString &value)
{
    // A null text would become JSON null; an empty chapter's text is "".
    setValue(QStringLiteral("text"), value.isNull() ? QStringLiteral("") : value);
}

void UploadChap::setLocalKey(const QString &value)
{
    setValue(QStringLiteral("localKey"), value);
}
