/*
 * Builds conversation rows, either from separate values or from another row. QObject cannot be
 * copied, so the copying constructor lists each field by hand.
 */
#include "db/chatdialog.h"

ChatDialog::ChatDialog(QObject *parent)
    : QObject(parent)
{}

ChatDialog::ChatDialog(const QVariant &id, qint64 userId, qint64 toUserId,
                       const QString &toUserName, qint64 notReadCount, const QString &lastContent,
                       const QDateTime &updatedAt, const QDateTime &createdAt, QObject *parent)
    : QObject(parent)
    , m_id(id)
    , m_userId(userId)
    , m_toUserId(toUserId)
    , m_toUserName(toUserName)
    , m_notReadCount(notReadCount)
    , m_lastContent(lastContent)
    , m_updatedAt(updatedAt)
    , m_createdAt(createdAt)
{}

// A field added to the class must be added here too, or copies silently lose it. The parent is not
// taken over from the other row.
ChatDialog::ChatDialog(const ChatDialog &other, QObject *parent)
    : QObject(parent)
    , m_id(other.m_id)
    , m_userId(other.m_userId)
    , m_toUserId(other.m_toUserId)
    , m_toUserName(other.m_toUserName)
    , m_notReadCount(other.m_notReadCount)
    , m_lastContent(other.m_lastContent)
    , m_updatedAt(other.m_updatedAt)
    , m_createdAt(other.m_createdAt)
{}
