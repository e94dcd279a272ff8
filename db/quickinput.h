#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

// One quick-input shortcut of a book.
// Each property is a column of the table of the same name, in column order;
// the first one is the key. An unset variant is left out when a row is inserted.
class QuickInput : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariant id READ id WRITE setId)
    Q_PROPERTY(QString key READ key WRITE setKey)
    Q_PROPERTY(QString value READ value WRITE setValue)

public:
    explicit QuickInput(QObject *parent = nullptr);

    Q_INVOKABLE QVariant id() const { return m_id; }
    Q_INVOKABLE void setId(const QVariant &id) { m_id = id; }
    Q_INVOKABLE QString key() const { return m_key; }
    Q_INVOKABLE void setKey(const QString &key) { m_key = key; }
    Q_INVOKABLE QString value() const { return m_value; }
    Q_INVOKABLE void setValue(const QString &value) { m_value = value; }

private:
    QVariant m_id;
    QString m_key;
    QString m_value;
};
