#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QVariant>

// One record exchanged with the service, held as the JSON object it came in
// (or is being built as). Getters never fail: a missing key, a key of another
// JSON type or a number out of range reads as the key's default. Keys are
// found as given, then in lower case, then in upper case.
class JsonEntity
{
public:
    explicit JsonEntity(const QJsonObject &object = QJsonObject());

    // The value under the key's first present spelling; null when none is present.
    QJsonValue value(const QString &key) const;
    // Replaces the value under the first present spelling, or adds the key as given.
    void setValue(const QString &key, const QVariant &value);
    // Removes the key as given and its lower- and upper-case spellings.
    void remove(const QString &key);

    QJsonObject &getJson() { return m_json; }
    const QJsonObject &getJson() const { return m_json; }
    bool isEmpty() const { return m_json.isEmpty(); }

    // Compact JSON text of the object (keys in sorted order).
    QByteArray toJsonText() const;

    // Conversions shared by all typed getters, usable on any JSON value.
    static bool toBool(const QJsonValue &value);
    static int toInt(const QJsonValue &value, int defaultValue = 0);
    static qint64 toLong(const QJsonValue &value);
    static QString toText(const QJsonValue &value);
    // Local date-time of a number of ms since the epoch; 0 ms when not a whole number.
    static QDateTime toDateTime(const QJsonValue &value);

protected:
    bool boolValue(const QString &key) const { return toBool(value(key)); }
    int intValue(const QString &key, int defaultValue = 0) const
    {
        return toInt(value(key), defaultValue);
    }
    qint64 longValue(const QString &key) const { return toLong(value(key)); }
    QString textValue(const QString &key) const { return toText(value(key)); }
    QDateTime dateTimeValue(const QString &key) const { return toDateTime(value(key)); }
    void setDateTimeValue(const QString &key, const QDateTime &time);

    // One T per array element, in order; an element that is not an object gives an empty T.
    template <class T> QList<T> listValue(const QString &key) const
    {
        QList<T> list;
        const QJsonArray array = value(key).toArray();
        list.reserve(array.size());
        for (const QJsonValue &element : array)
            list.append(T(element.toObject()));
        return list;
    }

    template <class T> void setListValue(const QString &key, const QList<T> &list)
    {
        QJsonArray array;
        for (const T &entity : list)
            array.append(entity.getJson());
        setValue(key, QVariant::fromValue(array));
    }

private:
    QJsonObject m_json;
};
