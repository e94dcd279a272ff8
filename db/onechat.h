#pragma once

#include "db/chatdialog.h"

#include <QList>
#include <QSharedPointer>

class ChatContent;
class ChatContentDao;
class ChatDialogDao;

// One conversation bound to the chat store: reads its lines page by page,
// stores new lines with their time dividers and writes its own changes back.
// Deliberately without a meta-object of its own, so writing it touches exactly
// the conversation columns.
class OneChat : public ChatDialog
{
public:
    OneChat(ChatDialogDao *dialogDao, ChatContentDao *contentDao, const ChatDialog &row);
    ~OneChat() override;

    // One page counted from the newest line, returned oldest first. Both reads
    // return empty with *ok false when the file cannot be read, so a caller
    // tells a failure from the end of the conversation.
    QList<QSharedPointer<ChatContent>> getContents(qint64 offset, qint64 limit, bool *ok = nullptr);
    // The lines stored after the newest one shown, oldest first.
    QList<QSharedPointer<ChatContent>> getNewContents(const QVariant &excludeId,
                                                      const QDateTime &since, bool *ok = nullptr);
    // Stores one line (after a time divider when the conversation was quiet for
    // more than three minutes or has no line yet) and updates the conversation,
    // all or nothing. Returns the stored rows; empty when nothing was stored.
    QList<QSharedPointer<ChatContent>> insertContent(qint64 userId, const QString &content,
                                                     int type, const QDateTime &time);

    // Each writes the row when the value changes; on a failed write the old
    // value is put back, so memory never claims what the file lacks.
    bool updateLastContent(const QString &text);
    bool updateNotReadCount(qint64 count);
    bool updateToUserName(const QString &name);
    bool save(bool touchUpdatedAt);

    // The order of getContents: createdAt, then id, so a divider precedes its
    // line and rows of one millisecond keep their order.
    static void sortContents(QList<QSharedPointer<ChatContent>> &contents);
    // Whether a line of this type stored at now needs a time divider before it.
    static bool needsDivider(int type, const QDateTime &updatedAt, const QString &lastContent,
                             const QDateTime &now);

private:
    bool writeRow(const char *where);

    ChatDialogDao *dialogDao;
    ChatContentDao *contentDao;
};
