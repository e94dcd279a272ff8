#pragma once

#include "widgets/initwidget.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSharedPointer>

#include <functional>
#include <memory>

QT_BEGIN_NAMESPACE
class QListView;
class QMenu;
QT_END_NAMESPACE
class ChatNotice;
class ChatPage;
class MessageListDelegate;
class MessageListModel;
class NoticeWebSocketClient;
class OneChat;

// The message centre (page 1 of the home page): the signed-in user's dialogs
// on the left beside the follows and fans pages, one chat page per opened
// dialog on the right. It lives for exactly one login: it is built hidden
// after login and destroyed with the main window at log-out. It owns the
// notice channel for that login and stores every incoming chat and notice in
// chat.db (mymessagewidget_intake.cpp), whether or not it is ever shown, and
// publishes the unread total on the bus.
//
// The dialogs belong to the user who was signed in when the page was built;
// frames addressed to anyone else are dropped.
class MyMessageWidget : public InitWidget
{
    Q_OBJECT
public:
    // Builds the follows (kind 0) or fans (kind 1) page of the left stack.
    using FollowPageFactory = std::function<QWidget *(int kind, QWidget *parent)>;
    // Opens a user's profile at pos (in window's coordinates) and waits until it closes.
    using ProfileOpener = std::function<void(qint64 userId, const QPoint &pos, QWidget *window)>;
    // Set by the start-up; without them the left tabs show empty pages and
    // "查看资料" opens nothing.
    static void setFollowPageFactory(FollowPageFactory factory);
    static void setProfileOpener(ProfileOpener opener);

    explicit MyMessageWidget(QWidget *parent = nullptr);
    ~MyMessageWidget() override;

    qint64 userId() const { return m_userId; }
    const QList<QSharedPointer<OneChat>> &chatList() const { return m_chatList; }
    QListView *messageListView() const;
    QWidget *messagePage() const;
    ChatPage *chatPage(qint64 dialogId) const;
    ChatPage *currentChatPage() const;
    NoticeWebSocketClient *noticeClient() const { return m_noticeClient; }
    QMenu *menu() const { return m_menu; }

    // Reads the conversations; false when the store could not be read, and
    // then nothing is fetched into it until a later read succeeds.
    bool loadChatList();
    void updateChatCount();
    void openChat(const QSharedPointer<OneChat> &chat);
    QSharedPointer<OneChat> findOrCreateChat(bool open, qint64 toUserId, const QString &name);
    // False when the chat store kept the dialog (it then stays listed).
    bool removeChat(const QSharedPointer<OneChat> &chat);
    void clearChats();
    void addFriend();

    // Incoming chats and notices.
    void handleChatNotice(const ChatNotice &notice);
    void downloadChats();
    void loadNotices();
    void fetchNotices(int count, QSharedPointer<OneChat> systemChat);

public slots:
    void onEventBus(int event, void *data);
    void onMenu(const QPoint &point);

protected:
    void init() override;

private:
    void loadStyle();
    void openProfile(qint64 userId, const QPoint &pos);
    QSharedPointer<OneChat> systemChat() const;

    struct Ui;
    std::unique_ptr<Ui> ui;
    qint64 m_userId = 0;
    MessageListDelegate *m_delegate = nullptr;
    MessageListModel *m_model = nullptr;
    QList<QSharedPointer<OneChat>> m_chatList;
    // Whether m_chatList holds what the store has; an unread list must not
    // get a second conversation with a peer it already has.
    bool m_chatListRead = false;
    QHash<qint64, QPointer<ChatPage>> m_chatPages;
    QMenu *m_menu = nullptr;
    NoticeWebSocketClient *m_noticeClient = nullptr;
};
