#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariant>
#include <memory>

class PkRoom;
class QTextDocument;

// One line of a conversation, or an unsaved line of the competition-room chat.
// The document and room caches are built on first use, never copied, and die
// with the line.
class ChatContent : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariant id READ id WRITE setId)
    Q_PROPERTY(qint64 dialogId READ dialogId WRITE setDialogId)
    Q_PROPERTY(qint64 userId READ userId WRITE setUserId)
    Q_PROPERTY(qint64 type READ type WRITE setType)
    Q_PROPERTY(QString content READ content WRITE setContent)
    Q_PROPERTY(QDateTime updatedAt READ updatedAt WRITE setUpdatedAt)
    Q_PROPERTY(QDateTime createdAt READ createdAt WRITE setCreatedAt)

public:
    explicit ChatContent(QObject *parent = nullptr);
    ChatContent(const QVariant &id, qint64 dialogId, qint64 userId, const QString &content,
                qint64 type, const QDateTime &updatedAt, const QDateTime &createdAt,
                QObject *parent = nullptr);
    ChatContent(const ChatContent &other, QObject *parent = nullptr);
    ~ChatContent() override;

    Q_INVOKABLE QVariant id() const { return m_id; }
    Q_INVOKABLE void setId(const QVariant &id) { m_id = id; }
    Q_INVOKABLE qint64 dialogId() const { return m_dialogId; }
    Q_INVOKABLE void setDialogId(qint64 dialogId) { m_dialogId = dialogId; }
    Q_INVOKABLE qint64 userId() const { return m_userId; }
    Q_INVOKABLE void setUserId(qint64 userId) { m_userId = userId; }
    Q_INVOKABLE qint64 type() const { return m_type; }
    Q_INVOKABLE void setType(qint64 type) { m_type = type; }
    Q_INVOKABLE QString content() const { return m_content; }
    Q_INVOKABLE void setContent(const QString &content) { m_content = content; }
    Q_INVOKABLE QDateTime updatedAt() const { return m_updatedAt; }
    Q_INVOKABLE void setUpdatedAt(const QDateTime &time) { m_updatedAt = time; }
    Q_INVOKABLE QDateTime createdAt() const { return m_createdAt; }
    Q_INVOKABLE void setCreatedAt(const QDateTime &time) { m_createdAt = time; }

    // The room of an invitation or result line, parsed from the content on the
    // first call (its members sorted by count, most first) and kept by the line.
    PkRoom *getPkRoom();
    // The cached document of the content; built when missing and create is true.
    QTextDocument *getDocument(bool create);
    // Replaces the cached document with one built by the caller (a rich-text
    // line needs a document of its own kind); the line takes ownership.
    void setDocument(QTextDocument *document);

private:
    QVariant m_id;
    qint64 m_dialogId = 0;
    qint64 m_userId = 0;
    qint64 m_type = 0;
    QString m_content;
    QDateTime m_updatedAt;
    QDateTime m_createdAt;
    std::unique_ptr<QTextDocument> m_document;
    std::unique_ptr<PkRoom> m_pkRoom;
};
