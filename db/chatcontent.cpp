/*
 * Holds the fields of one chat line and builds two costly views of its content on demand: a room
 * parsed from JSON and a text document. Both are kept after the first build and are not rebuilt
 * when the content changes, so the content has to be set before they are asked for.
 */
#include "db/chatcontent.h"

#include "net/pkroom.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTextDocument>

ChatContent::ChatContent(QObject *parent)
    : QObject(parent)
{}

// The change time comes before the creation time; both have the same type, so swapped arguments
// still compile.
ChatContent::ChatContent(const QVariant &id, qint64 dialogId, qint64 userId, const QString &content,
                         qint64 type, const QDateTime &updatedAt, const QDateTime &createdAt,
                         QObject *parent)
    : QObject(parent)
    , m_id(id)
    , m_dialogId(dialogId)
    , m_userId(userId)
    , m_type(type)
    , m_content(content)
    , m_updatedAt(updatedAt)
    , m_createdAt(createdAt)
{}

ChatContent::ChatContent(const ChatContent &other, QObject *parent)
    : QObject(parent)
    , m_id(other.m_id)
    , m_dialogId(other.m_dialogId)
    , m_userId(other.m_userId)
    , m_type(other.m_type)
    , m_content(other.m_content)
    , m_updatedAt(other.m_updatedAt)
    , m_createdAt(other.m_createdAt)
{}

ChatContent::~ChatContent() = default;

PkRoom *ChatContent::getPkRoom()
{
    if (!m_pkRoom) {
        // Damaged or foreign content gives an empty room, never a crash.
        const QJsonObject object = QJsonDocument::fromJson(m_content.toUtf8()).object();
        m_pkRoom = std::make_unique<PkRoom>(object);
        // The result card lists the members by their words, most first.
        m_pkRoom->sortUserList();
    }
    return m_pkRoom.get();
}

QTextDocument *ChatContent::getDocument(bool create)
{
    // The content is taken as plain text, so markup in it is not interpreted.
    if (!m_document && create)
        m_document = std::make_unique<QTextDocument>(m_content);
    return m_document.get();
}

void ChatContent::setDocument(QTextDocument *document)
{
    // Deletes the previous document, so pointers from getDocument become invalid. Null just drops
    // it; the document already held must not be passed in.
    m_document.reset(document);
}
