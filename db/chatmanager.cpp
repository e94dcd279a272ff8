/*
 * Opens, lists, adds and deletes conversations in chat.db through one DAO for conversations and
 * one for their lines. Each stored row is handed out as a OneChat that works with the same two
 * DAOs, so the manager has to outlive the chats it returns. Database errors arrive as thrown texts
 * and stop here: they are logged and turned into an empty, null, false or zero result.
 */
#include "db/chatmanager.h"

#include "core/pathutil.h"
#include "db/chatcontentdao.h"
#include "db/chatdialogdao.h"
#include "db/dbutil.h"
#include "db/onechat.h"
#include "db/querybuilder.h"

#include <QDir>
#include <QMutex>
#include <QMutexLocker>
#include <atomic>

namespace {
// Held while the constructor runs and not recursive, so nothing the constructor calls may use
// instance().
QMutex g_chatMutex;
std::atomic<ChatManager *> g_chatManager{nullptr};
} // namespace

ChatManager *ChatManager::instance()
{
    if (ChatManager *manager = g_chatManager.load())
        return manager;
    QMutexLocker locker(&g_chatMutex);
    if (!g_chatManager.load()) {
        const QString dir = PathUtil::cacheDir();
        QDir().mkpath(dir);
        g_chatManager.store(new ChatManager(dir + QStringLiteral("chat.db")));
    }
    return g_chatManager.load();
}

ChatManager::ChatManager(const QString &dbPath, QObject *parent)
    : QObject(parent)
    , dialogDao(new ChatDialogDao(dbPath, this))
    , contentDao(new ChatContentDao(dbPath, this))
{
    dialogDao->checkTable();
    contentDao->checkTable();
}

ChatManager::~ChatManager() = default;

QList<QSharedPointer<OneChat>> ChatManager::getChatList(qint64 userId, bool *ok)
{
    // Set first, so that every early return reports failure; only the end of the method sets it to
    // true.
    if (ok)
        *ok = false;
    QList<QSharedPointer<ChatDialog>> rows;
    try {
        // A failed count must not add a second system conversation.
        const qint64 systemDialogs = dialogDao->query()
                                         .where(QStringLiteral("userId"), userId)
                                         .where(QStringLiteral("toUserId"), 0)
                                         .count();
        // appendChat logs its own failure instead of throwing, so the list is still read without
        // the system conversation and the next call tries again.
        if (systemDialogs == 0)
            appendChat(userId, 0, QStringLiteral("系统消息"), 0, QString());
        rows = dialogDao->query()
                   .where(QStringLiteral("userId"), userId)
                   .desc(QStringLiteral("updatedAt"))
                   .list();
    } catch (const QString &error) {
        qCritical().noquote() << "ChatManager::getChatList:" << error;
        return {};
    }
    QList<QSharedPointer<OneChat>> chats;
    chats.reserve(rows.size());
    for (const QSharedPointer<ChatDialog> &row : rows)
        chats << QSharedPointer<OneChat>::create(dialogDao, contentDao, *row);
    if (ok)
        *ok = true;
    return chats;
}

QSharedPointer<OneChat> ChatManager::appendChat(qint64 userId, qint64 toUserId,
                                                const QString &toUserName, qint64 notReadCount,
                                                const QString &lastContent)
{
    // One timestamp for both columns, so a new conversation starts with equal change and creation
    // times.
    const QDateTime now = QDateTime::currentDateTime();
    // The invalid id makes insert() leave the key out and write the new row id back, which the
    // OneChat below needs. An existing conversation with the same peer makes the insert fail on
    // the unique index, and the caller gets null.
    ChatDialog row(QVariant(), userId, toUserId, toUserName, notReadCount, lastContent, now, now);
    try {
        dialogDao->insert(&row);
    } catch (const QString &error) {
        qCritical().noquote() << "ChatManager::appendChat:" << error;
        return {};
    }
    return QSharedPointer<OneChat>::create(dialogDao, contentDao, row);
}

bool ChatManager::deleteChat(qint64 dialogId)
{
    try {
        // Lines without their conversation would stay in the file for good.
        DBUtil::transaction(dialogDao->dbPath, [&] {
            // Both DAOs were built on the same file, so the transaction opened on dialogDao's path
            // covers this delete too.
            contentDao->query().where(QStringLiteral("dialogId"), dialogId).remove();
            dialogDao->deleteById(QVariant(dialogId));
        });
    } catch (const QString &error) {
        qCritical().noquote() << "ChatManager::deleteChat:" << error;
        return false;
    }
    return true;
}

qint64 ChatManager::noReadCount(qint64 userId, bool *ok)
{
    if (ok)
        *ok = false;
    QSharedPointer<ChatDialog> sum;
    try {
        // The sum is named after the property so that it lands in notReadCount: counts of 2, 0 and
        // 3 give a row holding 5. The other fields of that row are unset, so it must not be saved.
        sum = dialogDao->query()
                  .select(QStringList{QStringLiteral("sum(notReadCount) as notReadCount")})
                  .where(QStringLiteral("userId"), userId)
                  .one(false);
    } catch (const QString &error) {
        qCritical().noquote() << "ChatManager::noReadCount:" << error;
        return 0;
    }
    if (ok)
        *ok = true;
    return sum ? sum->notReadCount() : 0;
}
