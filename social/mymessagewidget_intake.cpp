// The message centre's intake: frames of the notice channel, the chats that
// waited on the service, and the system notices.
#include "social/mymessagewidget.h"

#include "core/busevent.h"
#include "core/eventbus.h"
#include "core/utils.h"
#include "db/cachemanager.h"
#include "db/chatcontent.h"
#include "db/chatcontenttype.h"
#include "db/chatmanager.h"
#include "db/onechat.h"
#include "net/chatmsg.h"
#include "net/chatnotice.h"
#include "net/cloudutil.h"
#include "net/notice.h"
#include "social/chatlog.h"
#include "social/chatnoticetype.h"
#include "social/messagelistmodel.h"

#include <QHash>
#include <QPair>
#include <QPointer>
#include <QSet>

namespace {

const int kNoticesOnFirstStart = 20;

// What another user may send: text, or an invitation card. Anything else would
// be shown as the service's own (system messages, notice lines, dividers).
int userContentType(qint64 type)
{
    return type == ChatContentType::PkInvitation ? ChatContentType::PkInvitation
                                                 : ChatContentType::Text;
}

void fetchUnknownUser(qint64 userId)
{
    if (userId > 0 && !CacheManager::instance()->getUserCache(userId))
        Utils::getUserInfo(userId, {});
}

} // namespace

void MyMessageWidget::handleChatNotice(const ChatNotice &notice)
{
    const int type = notice.getType();
    const qint64 from = notice.getFromUserId();
    const qint64 to = notice.getToUserId();
    QSharedPointer<OneChat> chat;
    int contentType = ChatContentType::Text;
    if (type >= ChatNoticeType::NotChat) {
        fetchUnknownUser(from);
        return;
    }
    if (type == ChatNoticeType::System) {
        // Addressed to this user or to everyone (0).
        if (to != 0 && to != m_userId) {
            qCWarning(lcChat)
                << "MyMessageWidget::handleChatNotice: dropped a notice for another user";
            return;
        }
        chat = findOrCreateChat(false, 0, QString());
        contentType = ChatContentType::SystemMessage;
    } else if (type < ChatNoticeType::System) {
        if (to != m_userId) {
            qCWarning(lcChat)
                << "MyMessageWidget::handleChatNotice: dropped a chat for another user";
            return;
        }
        chat = findOrCreateChat(false, from, QString());
        contentType = userContentType(type);
    } else {
        // Only this user's own lines come back from another device.
        const int echoed = type - ChatNoticeType::SelfEchoBase;
        if (from != m_userId || userContentType(echoed) != echoed) {
            qCWarning(lcChat) << "MyMessageWidget::handleChatNotice: dropped an echo frame of type"
                              << type;
            return;
        }
        chat = findOrCreateChat(false, to, QString());
        contentType = echoed;
    }
    if (!chat)
        return;
    chat->insertContent(from, notice.getMsg(), contentType, notice.getTime());
    if (type <= ChatNoticeType::System)
        chat->updateNotReadCount(chat->notReadCount() + 1);
    // The peer of the dialog that got the line (0 for the system dialog), so
    // that an open page of that dialog shows it at once.
    EventBus::post(BusEvent::chatMessageArrived,
                   reinterpret_cast<void *>(qintptr(chat->toUserId())));
    updateChatCount();
    window()->activateWindow();
    fetchUnknownUser(from);
}

void MyMessageWidget::downloadChats()
{
    QPointer<MyMessageWidget> self(this);
    CloudUtil::getUserChats(
        [self](const QList<ChatMsg> &list, bool ok, const QString &message) {
            Q_UNUSED(message)
            if (!self || !ok || list.isEmpty())
                return;
            QHash<qint64, QSharedPointer<OneChat>> byPeer;
            for (const QSharedPointer<OneChat> &chat : std::as_const(self->m_chatList))
                byPeer.insert(chat->toUserId(), chat);
            for (const ChatMsg &msg : list) {
                if (msg.getToUserId() != self->m_userId) {
                    qCWarning(lcChat)
                        << "MyMessageWidget::downloadChats: skipped a chat for another user";
                    continue;
                }
                const qint64 sender = msg.getThisUserId();
                QSharedPointer<OneChat> chat = byPeer.value(sender);
                if (!chat) {
                    chat = ChatManager::instance()->appendChat(self->m_userId, sender, QString(), 0,
                                                               QString());
                    if (!chat)
                        continue;
                    byPeer.insert(sender, chat);
                    self->m_chatList.prepend(chat);
                    self->m_model->insertRows(0, 1);
                    fetchUnknownUser(sender);
                }
                chat->insertContent(sender, msg.getContent(), userContentType(msg.getType()),
                                    msg.getCreatedAt());
                chat->updateNotReadCount(chat->notReadCount() + 1);
            }
            self->updateChatCount();
        });
}

void MyMessageWidget::loadNotices()
{
    const QSharedPointer<OneChat> chat = systemChat();
    if (!chat)
        return;
    // A system dialog never written since it was made means a first start here.
    if (chat->updatedAt() == chat->createdAt()) {
        fetchNotices(kNoticesOnFirstStart, chat);
        return;
    }
    QPointer<MyMessageWidget> self(this);
    CloudUtil::getNoReadNoticeCount(
        chat->updatedAt(), [self, chat](int count, bool ok, const QString &message) {
            qCDebug(lcChat) << "CloudUtil::getNoReadNoticeCount" << ok << count << message;
            if (self && ok && count > 0)
                self->fetchNotices(count, chat);
        });
}

void MyMessageWidget::fetchNotices(int count, QSharedPointer<OneChat> systemChat)
{
    QPointer<MyMessageWidget> self(this);
    CloudUtil::getUserNotice(count, [self, systemChat](const QList<Notice> &list, bool ok,
                                                       const QString &message) {
        qCDebug(lcChat) << "CloudUtil::getUserNotice" << ok << list.size() << message;
        if (!self || !ok || list.isEmpty() || !systemChat)
            return;
        // The count is asked in whole seconds, so the notices of the second in
        // which a line was last stored come again: each is stored once.
        QSet<QPair<qint64, QString>> stored;
        bool read = false;
        const auto recent = systemChat->getContents(0, qMax<qint64>(2 * list.size(), 50), &read);
        // Unknown stored lines would store every notice again; the next
        // start asks for them anew.
        if (!read)
            return;
        for (const QSharedPointer<ChatContent> &line : recent)
            stored.insert({line->createdAt().toMSecsSinceEpoch(), line->content()});
        QList<Notice> fresh;
        for (const Notice &notice : list) {
            if (!stored.contains({notice.getCreatedAt().toMSecsSinceEpoch(), notice.getMsg()}))
                fresh << notice;
        }
        // On a first start the notices are history, not news.
        if (systemChat->createdAt() != systemChat->updatedAt())
            systemChat->updateNotReadCount(systemChat->notReadCount() + fresh.size());
        for (const Notice &notice : std::as_const(fresh))
            systemChat->insertContent(0, notice.getMsg(), ChatContentType::SystemMessage,
                                      notice.getCreatedAt());
        systemChat->updateLastContent(list.first().getMsg());
        self->updateChatCount();
    });
}
