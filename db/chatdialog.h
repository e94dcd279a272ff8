/*
 * Declares a conversation row whose properties double as the table's columns, so their names and
 * order must match the create statement in ChatDialogDao. Setters change only this object; the
 * file changes when a DAO writes the row.
 */
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariant>

// One conversation of a local user with one peer (peer 0: system messages).
class ChatDialog : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariant id READ id WRITE setId)
    Q_PROPERTY(qint64 userId READ userId WRITE setUserId)
    Q_PROPERTY(qint64 toUserId READ toUserId WRITE setToUserId)
    Q_PROPERTY(QString toUserName READ toUserName WRITE setToUserName)
    Q_PROPERTY(qint64 notReadCount READ notReadCount WRITE setNotReadCount)
    Q_PROPERTY(QString lastContent READ lastContent WRITE setLastContent)
    Q_PROPERTY(QDateTime updatedAt READ updatedAt WRITE setUpdatedAt)
    Q_PROPERTY(QDateTime createdAt READ createdAt WRITE setCreatedAt)

public:
    // BaseDao creates result rows with new T(), so this must stay callable without arguments.
    explicit ChatDialog(QObject *parent = nullptr);
    // An invalid id marks a row not yet stored; insert() then fills it in.
    ChatDialog(const QVariant &id, qint64 userId, qint64 toUserId, const QString &toUserName,
               qint64 notReadCount, const QString &lastContent, const QDateTime &updatedAt,
               const QDateTime &createdAt, QObject *parent = nullptr);
    ChatDialog(const ChatDialog &other, QObject *parent = nullptr);

    Q_INVOKABLE QVariant id() const { return m_id; }
    Q_INVOKABLE void setId(const QVariant &id) { m_id = id; }
    Q_INVOKABLE qint64 userId() const { return m_userId; }
    Q_INVOKABLE void setUserId(qint64 userId) { m_userId = userId; }
    Q_INVOKABLE qint64 toUserId() const { return m_toUserId; }
    Q_INVOKABLE void setToUserId(qint64 toUserId) { m_toUserId = toUserId; }
    Q_INVOKABLE QString toUserName() const { return m_toUserName; }
    Q_INVOKABLE void setToUserName(const QString &name) { m_toUserName = name; }
    Q_INVOKABLE qint64 notReadCount() const { return m_notReadCount; }
    // No setter emits a signal, so a view showing the value has to be refreshed separately.
    Q_INVOKABLE void setNotReadCount(qint64 count) { m_notReadCount = count; }
    Q_INVOKABLE QString lastContent() const { return m_lastContent; }
    Q_INVOKABLE void setLastContent(const QString &content) { m_lastContent = content; }
    Q_INVOKABLE QDateTime updatedAt() const { return m_updatedAt; }
    Q_INVOKABLE void setUpdatedAt(const QDateTime &time) { m_updatedAt = time; }
    Q_INVOKABLE QDateTime createdAt() const { return m_createdAt; }
    Q_INVOKABLE void setCreatedAt(const QDateTime &time) { m_createdAt = time; }

private:
    // A QVariant rather than a number, so that "no id yet" differs from id 0.
    QVariant m_id;
    qint64 m_userId = 0;
    qint64 m_toUserId = 0;
    QString m_toUserName;
    // In the row read by ChatManager::noReadCount this holds the sum over all of a user's
    // conversations.
    qint64 m_notReadCount = 0;
    QString m_lastContent;
    // The list of conversations is sorted by this, so it has to move forward for a conversation to
    // rise.
    QDateTime m_updatedAt;
    QDateTime m_createdAt;
};
