/*
 * Builds writing record rows, either empty or filled in one step.
 */
#include "db/writerecord.h"

WriteRecord::WriteRecord(QObject *parent)
    : QObject(parent)
{}

// Values are stored as given, without checks or defaults, so an invalid QVariant stays invalid in
// the row.
WriteRecord::WriteRecord(const QVariant &id, const QVariant &userId, const QVariant &count,
                         const QVariant &fee, const QVariant &useTime, const QDateTime &createAt,
                         const QVariant &isBlackHome, const QVariant &upload, const QString &md5,
                         QObject *parent)
    : QObject(parent)
    , m_id(id)
    , m_userId(userId)
    , m_count(count)
    , m_fee(fee)
    , m_useTime(useTime)
    , m_createAt(createAt)
    , m_isBlackHome(isBlackHome)
    , m_upload(upload)
    , m_md5(md5)
{}
