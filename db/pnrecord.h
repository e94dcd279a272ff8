#pragma once

#include <QDateTime>
#include <QObject>
#include <QVariant>

// One writing count of a book.
// Each property is a column of the table of the same name, in column order;
// the first one is the key. An unset variant is left out when a row is inserted.
class PnRecord : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariant id READ id WRITE setId)
    Q_PROPERTY(QVariant count READ count WRITE setCount)
    Q_PROPERTY(QDateTime createdAt READ createdAt WRITE setCreatedAt)

public:
    explicit PnRecord(QObject *parent = nullptr);

    Q_INVOKABLE QVariant id() const { return m_id; }
    Q_INVOKABLE void setId(const QVariant &id) { m_id = id; }
    Q_INVOKABLE QVariant count() const { return m_count; }
    Q_INVOKABLE void setCount(const QVariant &count) { m_count = count; }
    Q_INVOKABLE QDateTime createdAt() const { return m_createdAt; }
    Q_INVOKABLE void setCreatedAt(const QDateTime &createdAt) { m_createdAt = createdAt; }

private:
    QVariant m_id;
    QVariant m_count;
    QDateTime m_createdAt;
};
