#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

// One setting of a book, keyed by its name.
// Each property is a column of the table of the same name, in column order;
// the first one is the key. An unset variant is left out when a row is inserted.
class PnBookMsg : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName)
    Q_PROPERTY(QVariant value READ value WRITE setValue)

public:
    explicit PnBookMsg(QObject *parent = nullptr);

    Q_INVOKABLE QString name() const { return m_name; }
    Q_INVOKABLE void setName(const QString &name) { m_name = name; }
    Q_INVOKABLE QVariant value() const { return m_value; }
    Q_INVOKABLE void setValue(const QVariant &value) { m_value = value; }

private:
    QString m_name;
    QVariant m_value;
};
