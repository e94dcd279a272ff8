/*
 * Holds one row of the record table as plain values behind getters and setters. The Qt property
 * names equal the column names in WriteRecordDao::createTable, so a rename has to be made in both
 * places. WriteRecordManager fills a record field by field before storing it, and also receives
 * its sums in one, where only count and perhaps useTime are selected. The setters neither check a
 * value nor emit a signal.
 */
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariant>

// One stretch of writing: words, active time, fee value and whether the writing
// lock was on. Waiting rows carry a check digest until the server accepts them.
class WriteRecord : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariant id READ id WRITE setId)
    Q_PROPERTY(QVariant userId READ userId WRITE setUserId)
    Q_PROPERTY(QVariant count READ count WRITE setCount)
    Q_PROPERTY(QVariant fee READ fee WRITE setFee)
    Q_PROPERTY(QVariant useTime READ useTime WRITE setUseTime)
    Q_PROPERTY(QDateTime createAt READ createAt WRITE setCreateAt)
    Q_PROPERTY(QVariant isBlackHome READ isBlackHome WRITE setIsBlackHome)
    Q_PROPERTY(QVariant upload READ upload WRITE setUpload)
    Q_PROPERTY(QString md5 READ md5 WRITE setMd5)

public:
    explicit WriteRecord(QObject *parent = nullptr);
    WriteRecord(const QVariant &id, const QVariant &userId, const QVariant &count,
                const QVariant &fee, const QVariant &useTime, const QDateTime &createAt,
                const QVariant &isBlackHome, const QVariant &upload, const QString &md5,
                QObject *parent = nullptr);

    Q_INVOKABLE QVariant id() const { return m_id; }
    Q_INVOKABLE void setId(const QVariant &id) { m_id = id; }
    Q_INVOKABLE QVariant userId() const { return m_userId; }
    Q_INVOKABLE void setUserId(const QVariant &userId) { m_userId = userId; }
    Q_INVOKABLE QVariant count() const { return m_count; }
    Q_INVOKABLE void setCount(const QVariant &count) { m_count = count; }
    Q_INVOKABLE QVariant fee() const { return m_fee; }
    Q_INVOKABLE void setFee(const QVariant &fee) { m_fee = fee; }
    Q_INVOKABLE QVariant useTime() const { return m_useTime; }
    Q_INVOKABLE void setUseTime(const QVariant &useTime) { m_useTime = useTime; }
    Q_INVOKABLE QDateTime createAt() const { return m_createAt; }
    Q_INVOKABLE void setCreateAt(const QDateTime &createAt) { m_createAt = createAt; }
    Q_INVOKABLE QVariant isBlackHome() const { return m_isBlackHome; }
    Q_INVOKABLE void setIsBlackHome(const QVariant &isBlackHome) { m_isBlackHome = isBlackHome; }
    Q_INVOKABLE QVariant upload() const { return m_upload; }
    Q_INVOKABLE void setUpload(const QVariant &upload) { m_upload = upload; }
    Q_INVOKABLE QString md5() const { return m_md5; }
    Q_INVOKABLE void setMd5(const QString &md5) { m_md5 = md5; }

private:
    // Invalid until set. WriteRecordManager::getMd5 would hash that as 0, so the digest has to
    // wait until the row has its id.
    QVariant m_id;
    QVariant m_userId;
    // As a QVariant this can hold the null that an SQL sum over no rows gives; toLongLong turns it
    // into 0.
    QVariant m_count;
    QVariant m_fee;
    QVariant m_useTime;
    QDateTime m_createAt;
    QVariant m_isBlackHome;
    // False marks a waiting row. The flag is part of the digest, so changing it makes a stored
    // digest stale.
    QVariant m_upload;
    QString m_md5;
};
