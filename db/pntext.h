#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariant>

// One stored version of a chapter text (the blob is the enciphered UTF-8 text).
// Each property is a column of the table of the same name, in column order;
// the first one is the key. An unset variant is left out when a row is inserted.
class PnText : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariant id READ id WRITE setId)
    Q_PROPERTY(QVariant chapId READ chapId WRITE setChapId)
    Q_PROPERTY(QByteArray text READ text WRITE setText)
    Q_PROPERTY(QVariant count READ count WRITE setCount)
    Q_PROPERTY(QString md5 READ md5 WRITE setMd5)
    Q_PROPERTY(QDateTime createdAt READ createdAt WRITE setCreatedAt)

public:
    explicit PnText(QObject *parent = nullptr);

    Q_INVOKABLE QVariant id() const { return m_id; }
    Q_INVOKABLE void setId(const QVariant &id) { m_id = id; }
    Q_INVOKABLE QVariant chapId() const { return m_chapId; }
    Q_INVOKABLE void setChapId(const QVariant &chapId) { m_chapId = chapId; }
    Q_INVOKABLE QByteArray text() const { return m_text; }
    Q_INVOKABLE void setText(const QByteArray &text) { m_text = text; }
    Q_INVOKABLE QVariant count() const { return m_count; }
    Q_INVOKABLE void setCount(const QVariant &count) { m_count = count; }
    Q_INVOKABLE QString md5() const { return m_md5; }
    Q_INVOKABLE void setMd5(const QString &md5) { m_md5 = md5; }
    Q_INVOKABLE QDateTime createdAt() const { return m_createdAt; }
    Q_INVOKABLE void setCreatedAt(const QDateTime &createdAt) { m_createdAt = createdAt; }

private:
    QVariant m_id;
    QVariant m_chapId;
    QByteArray m_text;
    QVariant m_count;
    QString m_md5;
    QDateTime m_createdAt;
};
