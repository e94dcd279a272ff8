/*
 * Builds volume rows and hands their key, link and type to the NextSort base as plain integers,
 * converted from the stored variants on each call.
 */
#include "db/pnsub.h"

PnSub::PnSub(QObject *parent)
    : NextSort(parent)
{}

PnSub::PnSub(const QVariant &id, const QString &name, const QVariant &subType,
             const QVariant &subNext, const QVariant &yunId, const QDateTime &yunUpdatedAt,
             const QDateTime &updatedAt, const QDateTime &createdAt, const QVariant &isDelete,
             QObject *parent)
    : NextSort(parent)
    , m_id(id)
    , m_name(name)
    , m_subType(subType)
    , m_subNext(subNext)
    , m_yunId(yunId)
    , m_yunUpdatedAt(yunUpdatedAt)
    , m_updatedAt(updatedAt)
    , m_createdAt(createdAt)
    , m_isDelete(isDelete)
{}

// QObject itself cannot be copied, so the base is built afresh: the new row gets the parent passed
// here, not the parent of other.
PnSub::PnSub(const PnSub &other, QObject *parent)
    : NextSort(parent)
    , m_id(other.m_id)
    , m_name(other.m_name)
    , m_subType(other.m_subType)
    , m_subNext(other.m_subNext)
    , m_yunId(other.m_yunId)
    , m_yunUpdatedAt(other.m_yunUpdatedAt)
    , m_updatedAt(other.m_updatedAt)
    , m_createdAt(other.m_createdAt)
    , m_isDelete(other.m_isDelete)
{}

qint64 PnSub::sortId() const
{
    return m_id.toLongLong();
}

// An unset or non-numeric link gives 0, so here it looks the same as a stored 0.
qint64 PnSub::sortNext() const
{
    return m_subNext.toLongLong();
}

int PnSub::sortType() const
{
    return m_subType.toInt();
}
