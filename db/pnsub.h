#pragma once

#include "db/nextsort.h"
#include <QDateTime>
#include <QString>
#include <QVariant>

// One volume of a book (ordinary, related material or outline), kept in linked order.
// Each property is a column of the table of the same name, in column order;
// the first one is the key. An unset variant is left out when a row is inserted.
class PnSub : public NextSort
{
    Q_OBJECT
    Q_PROPERTY(QVariant id READ id WRITE setId)
    Q_PROPERTY(QString name READ name WRITE setName)
    Q_PROPERTY(QVariant subType READ subType WRITE setSubType)
    Q_PROPERTY(QVariant subNext READ subNext WRITE setSubNext)
    Q_PROPERTY(QVariant yunId READ yunId WRITE setYunId)
    Q_PROPERTY(QDateTime yunUpdatedAt READ yunUpdatedAt WRITE setYunUpdatedAt)
    Q_PROPERTY(QDateTime updatedAt READ updatedAt WRITE setUpdatedAt)
    Q_PROPERTY(QDateTime createdAt READ createdAt WRITE setCreatedAt)
    Q_PROPERTY(QVariant isDelete READ isDelete WRITE setIsDelete)

public:
    explicit PnSub(QObject *parent = nullptr);
    PnSub(const QVariant &id, const QString &name, const QVariant &subType, const QVariant &subNext,
          const QVariant &yunId, const QDateTime &yunUpdatedAt, const QDateTime &updatedAt,
          const QDateTime &createdAt, const QVariant &isDelete, QObject *parent = nullptr);
    // Copies the values of another row, not its object identity.
    PnSub(const PnSub &other, QObject *parent = nullptr);

    Q_INVOKABLE QVariant id() const { return m_id; }
    Q_INVOKABLE void setId(const QVariant &id) { m_id = id; }
    Q_INVOKABLE QString name() const { return m_name; }
    Q_INVOKABLE void setName(const QString &name) { m_name = name; }
    Q_INVOKABLE QVariant subType() const { return m_subType; }
    Q_INVOKABLE void setSubType(const QVariant &subType) { m_subType = subType; }
    Q_INVOKABLE QVariant subNext() const { return m_subNext; }
    Q_INVOKABLE void setSubNext(const QVariant &subNext) { m_subNext = subNext; }
    Q_INVOKABLE QVariant yunId() const { return m_yunId; }
    Q_INVOKABLE void setYunId(const QVariant &yunId) { m_yunId = yunId; }
    Q_INVOKABLE QDateTime yunUpdatedAt() const { return m_yunUpdatedAt; }
    Q_INVOKABLE void setYunUpdatedAt(const QDateTime &yunUpdatedAt)
    {
        m_yunUpdatedAt = yunUpdatedAt;
    }
    Q_INVOKABLE QDateTime updatedAt() const { return m_updatedAt; }
    Q_INVOKABLE void setUpdatedAt(const QDateTime &updatedAt) { m_updatedAt = updatedAt; }
    Q_INVOKABLE QDateTime createdAt() const { return m_createdAt; }
    Q_INVOKABLE void setCreatedAt(const QDateTime &createdAt) { m_createdAt = createdAt; }
    Q_INVOKABLE QVariant isDelete() const { return m_isDelete; }
    Q_INVOKABLE void setIsDelete(const QVariant &isDelete) { m_isDelete = isDelete; }

    qint64 sortId() const override;
    qint64 sortNext() const override;
    int sortType() const override;

private:
    QVariant m_id;
    QString m_name;
    QVariant m_subType;
    QVariant m_subNext;
    QVariant m_yunId;
    QDateTime m_yunUpdatedAt;
    QDateTime m_updatedAt;
    QDateTime m_createdAt;
    QVariant m_isDelete;
};
