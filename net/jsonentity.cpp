/*
 * Keeps a record as its JSON object and converts only on access: a getter finds the raw value with
 * value() and passes it to a static conversion, while setters end in setValue(). Both search the
 * spellings in the same order, so a value written is the one read next.
 */
#include "net/jsonentity.h"

#include <QJsonDocument>

#include <cmath>

JsonEntity::JsonEntity(const QJsonObject &object)
    : m_json(object)
{}

// For "chapId" the order is "chapId", "chapid", "CHAPID".
QJsonValue JsonEntity::value(const QString &key) const
{
    // Present means present: a key holding null stops the search.
    auto it = m_json.constFind(key);
    if (it != m_json.constEnd())
        return it.value();
    it = m_json.constFind(key.toLower());
    if (it != m_json.constEnd())
        return it.value();
    it = m_json.constFind(key.toUpper());
    if (it != m_json.constEnd())
        return it.value();
    return QJsonValue(QJsonValue::Null);
}

void JsonEntity::setValue(const QString &key, const QVariant &value)
{
    QJsonValue json;
    switch (value.metaType().id()) {
    case QMetaType::QJsonArray:
        json = value.toJsonArray();
        break;
    case QMetaType::QJsonObject:
        json = value.toJsonObject();
        break;
    case QMetaType::QJsonValue:
        json = value.toJsonValue();
        break;
    default:
        json = QJsonValue::fromVariant(value);
        break;
    }
    const QString lower = key.toLower();
    const QString upper = key.toUpper();
    // With "chapid" present, setting "chapId" overwrites "chapid"; adding a second spelling would
    // leave the old value in the object.
    if (m_json.contains(key))
        m_json.insert(key, json);
    else if (m_json.contains(lower))
        m_json.insert(lower, json);
    else if (m_json.contains(upper))
        m_json.insert(upper, json);
    else
        m_json.insert(key, json);
}

void JsonEntity::remove(const QString &key)
{
    // All three go, or value() would fall through to a remaining spelling.
    m_json.remove(key);
    m_json.remove(key.toLower());
    m_json.remove(key.toUpper());
}

QByteArray JsonEntity::toJsonText() const
{
    return QJsonDocument(m_json).toJson(QJsonDocument::Compact);
}

bool JsonEntity::toBool(const QJsonValue &value)
{
    return value.isBool() && value.toBool();
}

int JsonEntity::toInt(const QJsonValue &value, int defaultValue)
{
    if (!value.isDouble())
        return defaultValue;
    const double number = value.toDouble();
    // The range is checked before the cast, since converting a double outside int's range is
    // undefined. 3.0 gives 3; 3.5 gives the default.
    if (std::trunc(number) != number || number < double(INT_MIN) || number > double(INT_MAX))
        return defaultValue;
    return int(number);
}

qint64 JsonEntity::toLong(const QJsonValue &value)
{
    // Whole numbers within the 64-bit range only; 12.5 or "12" read as 0.
    return value.toInteger(0);
}

QString JsonEntity::toText(const QJsonValue &value)
{
    return value.isString() ? value.toString() : QString();
}

QDateTime JsonEntity::toDateTime(const QJsonValue &value)
{
    // A missing value becomes the epoch itself, a valid time, so an invalid time that was stored
    // does not read back as invalid.
    return QDateTime::fromMSecsSinceEpoch(toLong(value));
}

void JsonEntity::setDateTimeValue(const QString &key, const QDateTime &time)
{
    // An invalid time (a text never pulled) has no defined epoch value; it travels as
    // 0, the value a missing date reads as.
    setValue(key, time.isValid() ? time.toMSecsSinceEpoch() : qint64(0));
}
