#pragma once

#include <QList>
#include <QObject>
#include <QSharedPointer>

class ChatContentDao;
class ChatDialogDao;
class OneChat;

// The process-wide chat store over chat.db: the conversations of every user who
// signs in on this machine, kept apart by user id. Used from the GUI thread.
class ChatManager : public QObject
{
public:
    static ChatManager *instance();

    // The store over the given chat.db; instance() builds the one the program uses.
    explicit ChatManager(const QString &dbPath, QObject *parent = nullptr);
    ~ChatManager() override;

    // The user's conversations, newest change first; the system-message
    // conversation is created the first time. A failed read returns empty
    // with *ok false, so it is never taken for a user without chats.
    QList<QSharedPointer<OneChat>> getChatList(qint64 userId, bool *ok = nullptr);
    QSharedPointer<OneChat> appendChat(qint64 userId, qint64 toUserId, const QString &toUserName,
                                       qint64 notReadCount, const QString &lastContent);
    // Deletes the conversation and its lines together.
    bool deleteChat(qint64 dialogId);
    // The user's unread lines over all conversations; a failed read returns 0 with *ok
    // false, so it never clears a badge that stands for unread lines.
    qint64 noReadCount(qint64 userId, bool *ok = nullptr);

private:
    ChatDialogDao *dialogDao;
    ChatContentDao *contentDao;
};
