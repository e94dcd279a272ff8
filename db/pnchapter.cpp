#include "db/pnchapter.h"

PnChapter::PnChapter(QObject *parent)
    : NextSort(parent)
{}

PnChapter::PnChapter(const QVariant &id, const QVariant &subId, const QString &name,
                     const QVariant &count, const QVariant &selection, const QVariant &textId,
                     const QVariant &nextId, const QVariant &yunId, const QString &md5,
                     const QString &yunMd5, const QDateTime &yunUpdatedAt,
                     const QDateTime &yunTextUpdatedAt, const QDateTime &updatedAt,
                     const QDateTime &createdAt, const QDateTime &textUpdatedAt,
                     const QVariant &isDelete, QObject *parent)
    : NextSort(parent)
    , m_id(id)
    , m_subId(subId)
    , m_name(name)
    , m_count(count)
    , m_selection(selection)
    , m_textId(textId)
    , m_nextId(nextId)
    , m_yunId(yunId)
    , m_md5(md5)
    , m_yunMd5(yunMd5)
    , m_yunUpdatedAt(yunUpdatedAt)
    , m_yunTextUpdatedAt(yunTextUpdatedAt)
    , m_updatedAt(updatedAt)
    , m_textUpdatedAt(textUpdatedAt)
    , m_createdAt(createdAt)
    , m_isDelete(isDelete)
{}

PnChapter::PnChapter(const PnChapter &other, QObject *parent)
    : NextSort(parent)
    , m_id(other.m_id)
    , m_subId(other.m_subId)
    , m_name(other.m_name)
    , m_count(other.m_count)
    , m_selection(other.m_selection)
    , m_textId(other.m_textId)
    , m_nextId(other.m_nextId)
    , m_yunId(other.m_yunId)
    , m_md5(other.m_md5)
    , m_yunMd5(other.m_yunMd5)
    , m_yunUpdatedAt(other.m_yunUpdatedAt)
    , m_yunTextUpdatedAt(other.m_yunTextUpdatedAt)
    , m_updatedAt(other.m_updatedAt)
    , m_textUpdatedAt(other.m_textUpdatedAt)
    , m_createdAt(other.m_createdAt)
    , m_isDelete(other.m_isDelete)
{}

qint64 PnChapter::sortId() const
{
    return m_id.toLongLong();
}

qint64 PnChapter::sortNext() const
{
    return m_nextId.toLongLong();
}
