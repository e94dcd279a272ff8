#pragma once

#include "db/nextsort.h"
#include <QDateTime>
#include <QString>
#include <QVariant>

class QSqlQuery;
class StoredTimes;

// One chapter of a volume, kept in linked order within it.
// Each property is a column of the table of the same name, in column order;
// the first one is the key. An unset variant is left out when a row is inserted.
class PnChapter : public NextSort
{
    Q_OBJECT
    Q_PROPERTY(QVariant id READ id WRITE setId)
    Q_PROPERTY(QVariant subId READ subId WRITE setSubId)
    Q_PROPERTY(QString name READ name WRITE setName)
    Q_PROPERTY(QVariant count READ count WRITE setCount)
    Q_PROPERTY(QVariant selection READ selection WRITE setSelection)
    Q_PROPERTY(QVariant textId READ textId WRITE setTextId)
    Q_PROPERTY(QVariant nextId READ nextId WRITE setNextId)
    Q_PROPERTY(QVariant yunId READ yunId WRITE setYunId)
    Q_PROPERTY(QString md5 READ md5 WRITE setMd5)
    Q_PROPERTY(QString yunMd5 READ yunMd5 WRITE setYunMd5)
    Q_PROPERTY(QDateTime yunUpdatedAt READ yunUpdatedAt WRITE setYunUpdatedAt)
    Q_PROPERTY(QDateTime yunTextUpdatedAt READ yunTextUpdatedAt WRITE setYunTextUpdatedAt)
    Q_PROPERTY(QDateTime updatedAt READ updatedAt WRITE setUpdatedAt)
    Q_PROPERTY(QDateTime textUpdatedAt READ textUpdatedAt WRITE setTextUpdatedAt)
    Q_PROPERTY(QDateTime createdAt READ createdAt WRITE setCreatedAt)
    Q_PROPERTY(QVariant isDelete READ isDelete WRITE setIsDelete)

public:
    explicit PnChapter(QObject *parent = nullptr);
    PnChapter(const QVariant &id, const QVariant &subId, const QString &name, const QVariant &count,
              const QVariant &selection, const QVariant &textId, const QVariant &nextId,
              const QVariant &yunId, const QString &md5, const QString &yunMd5,
              const QDateTime &yunUpdatedAt, const QDateTime &yunTextUpdatedAt,
              const QDateTime &updatedAt, const QDateTime &createdAt,
              const QDateTime &textUpdatedAt, const QVariant &isDelete, QObject *parent = nullptr);
    // Copies the values of another row, not its object identity.
    PnChapter(const PnChapter &other, QObject *parent = nullptr);

    Q_INVOKABLE QVariant id() const { return m_id; }
    Q_INVOKABLE void setId(const QVariant &id) { m_id = id; }
    Q_INVOKABLE QVariant subId() const { return m_subId; }
    Q_INVOKABLE void setSubId(const QVariant &subId) { m_subId = subId; }
    Q_INVOKABLE QString name() const { return m_name; }
    Q_INVOKABLE void setName(const QString &name) { m_name = name; }
    Q_INVOKABLE QVariant count() const { return m_count; }
    Q_INVOKABLE void setCount(const QVariant &count) { m_count = count; }
    Q_INVOKABLE QVariant selection() const { return m_selection; }
    Q_INVOKABLE void setSelection(const QVariant &selection) { m_selection = selection; }
    Q_INVOKABLE QVariant textId() const { return m_textId; }
    Q_INVOKABLE void setTextId(const QVariant &textId) { m_textId = textId; }
    Q_INVOKABLE QVariant nextId() const { return m_nextId; }
    Q_INVOKABLE void setNextId(const QVariant &nextId) { m_nextId = nextId; }
    Q_INVOKABLE QVariant yunId() const { return m_yunId; }
    Q_INVOKABLE void setYunId(const QVariant &yunId) { m_yunId = yunId; }
    Q_INVOKABLE QString md5() const { return m_md5; }
    Q_INVOKABLE void setMd5(const QString &md5) { m_md5 = md5; }
    Q_INVOKABLE QString yunMd5() const { return m_yunMd5; }
    Q_INVOKABLE void setYunMd5(const QString &yunMd5) { m_yunMd5 = yunMd5; }
    Q_INVOKABLE QDateTime yunUpdatedAt() const { return m_yunUpdatedAt; }
    Q_INVOKABLE void setYunUpdatedAt(const QDateTime &yunUpdatedAt)
    {
        m_yunUpdatedAt = yunUpdatedAt;
    }
    Q_INVOKABLE QDateTime yunTextUpdatedAt() const { return m_yunTextUpdatedAt; }
    Q_INVOKABLE void setYunTextUpdatedAt(const QDateTime &yunTextUpdatedAt)
    {
        m_yunTextUpdatedAt = yunTextUpdatedAt;
    }
    Q_INVOKABLE QDateTime updatedAt() const { return m_updatedAt; }
    Q_INVOKABLE void setUpdatedAt(const QDateTime &updatedAt) { m_updatedAt = updatedAt; }
    Q_INVOKABLE QDateTime textUpdatedAt() const { return m_textUpdatedAt; }
    Q_INVOKABLE void setTextUpdatedAt(const QDateTime &textUpdatedAt)
    {
        m_textUpdatedAt = textUpdatedAt;
    }
    Q_INVOKABLE QDateTime createdAt() const { return m_createdAt; }
    Q_INVOKABLE void setCreatedAt(const QDateTime &createdAt) { m_createdAt = createdAt; }
    Q_INVOKABLE QVariant isDelete() const { return m_isDelete; }
    Q_INVOKABLE void setIsDelete(const QVariant &isDelete) { m_isDelete = isDelete; }

    // Sets the columns of one result row (for each result column its property index, -1
    // for none) through the setters; false, with the row half set, when a column is none
    // of this class's. For reading many rows: no property look-up per value.
    bool fillColumns(const QSqlQuery &query, const QList<int> &properties, StoredTimes &times);
    // Copies the column values of another row.
    void assignColumns(const PnChapter &other);

    qint64 sortId() const override;
    qint64 sortNext() const override;

private:
    QVariant m_id;
    QVariant m_subId;
    QString m_name;
    QVariant m_count;
    QVariant m_selection;
    QVariant m_textId;
    QVariant m_nextId;
    QVariant m_yunId;
    QString m_md5;
    QString m_yunMd5;
    QDateTime m_yunUpdatedAt;
    QDateTime m_yunTextUpdatedAt;
    QDateTime m_updatedAt;
    QDateTime m_textUpdatedAt;
    QDateTime m_createdAt;
    QVariant m_isDelete;
};
