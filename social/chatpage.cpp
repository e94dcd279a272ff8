/*
 * Fills one conversation view from the stored lines and keeps it in step with sends, arrivals and
 * scrolling. init() builds the model and delegate, then connects the input box, the scroll bar and
 * the bus; until then m_model is null and the loaders return early. Sent lines, failure notices
 * and arrivals all go through appendRows() to the bottom, while loadMoreChats() adds older lines
 * at the top. Both edit the model's own list in place and then call insertRows() with the position
 * and number of the rows just placed, so the two steps belong together.
 */
#include "social/chatpage.h"

#include "core/busevent.h"
#include "core/eventbus.h"
#include "core/utils.h"
#include "db/chatcontent.h"
#include "db/chatcontenttype.h"
#include "db/chatmanager.h"
#include "db/onechat.h"
#include "net/cloudutil.h"
#include "net/pkroom.h"
#include "net/user.h"
#include "social/chatdialoglistdelegate.h"
#include "social/chatdialoglistmodel.h"
#include "social/chatinputwidget.h"
#include "social/chatlog.h"
#include "ui/framework/dialogutil.h"

#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QScrollBar>
#include <QSet>
#include <QSplitter>
#include <QVBoxLayout>

// The widgets are children of the page or of its splitter, so Qt deletes them; these plain
// pointers own nothing.
struct ChatPage::Ui
{
    QVBoxLayout *chatPageLayout = nullptr;
    QLabel *title = nullptr;
    QSplitter *chatSplitter = nullptr;
    QListView *chatListView = nullptr;
    ChatInputWidget *inputWidget = nullptr;

    void setupUi(QWidget *page)
    {
        page->setObjectName(QStringLiteral("ChatPage"));
        page->setWindowTitle(QStringLiteral("ChatPage"));
        page->resize(482, 465);
        chatPageLayout = new QVBoxLayout(page);
        chatPageLayout->setObjectName(QStringLiteral("chatPageLayout"));
        chatPageLayout->setSpacing(0);
        chatPageLayout->setContentsMargins(1, 1, 1, 1);

        title = new QLabel(page);
        title->setObjectName(QStringLiteral("title"));
        // The peer chose the name.
        title->setTextFormat(Qt::PlainText);
        title->setText(QStringLiteral("标题"));
        chatPageLayout->addWidget(title);

        chatSplitter = new QSplitter(Qt::Vertical, page);
        chatSplitter->setObjectName(QStringLiteral("chatSplitter"));
        // Neither pane can be dragged away completely; the input pane also stays between 120 and
        // 200 pixels high.
        chatSplitter->setChildrenCollapsible(false);
        chatListView = new QListView(chatSplitter);
        chatListView->setObjectName(QStringLiteral("chatListView"));
        chatListView->setFocusPolicy(Qt::NoFocus);
        chatListView->setFrameShape(QFrame::NoFrame);
        chatListView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        chatListView->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        chatListView->setEditTriggers(QAbstractItemView::CurrentChanged |
                                      QAbstractItemView::DoubleClicked |
                                      QAbstractItemView::SelectedClicked);
        chatListView->setWordWrap(true);
        chatListView->setMouseTracking(true);
        chatSplitter->addWidget(chatListView);
        inputWidget = new ChatInputWidget(chatSplitter);
        inputWidget->setObjectName(QStringLiteral("inputWidget"));
        inputWidget->setMinimumHeight(120);
        inputWidget->setMaximumHeight(200);
        chatSplitter->addWidget(inputWidget);
        chatPageLayout->addWidget(chatSplitter);
    }
};

ChatPage::ChatPage(QSharedPointer<OneChat> chat, QWidget *parent)
    : InitWidget(parent)
    , ui(std::make_unique<Ui>())
    , m_chat(std::move(chat))
{
    ui->setupUi(this);
}

// init() subscribes the page, so the bus has to drop the pointer here. A page that was never shown
// gets here without having subscribed.
ChatPage::~ChatPage()
{
    EventBus::unsubscribe(this);
}

QLabel *ChatPage::titleLabel() const
{
    return ui->title;
}

QListView *ChatPage::listView() const
{
    return ui->chatListView;
}

ChatInputWidget *ChatPage::inputWidget() const
{
    return ui->inputWidget;
}

void ChatPage::init()
{
    ui->title->setText(m_chat->toUserName());
    // The conversation's owner is the signed-in user of this login.
    bool read = false;
    // The read flag tells a failed read from an empty conversation: both can give no lines, but
    // only the failure ends in readFailed().
    const QList<QSharedPointer<ChatContent>> page = m_chat->getContents(0, PageSize, &read);
    m_model =
        new ChatDialogListModel(m_chat->userId(), page, ChatListMode::Private, ui->chatListView);
    m_delegate = new ChatDialogListDelegate(ui->chatListView);
    ui->chatListView->setItemDelegate(m_delegate);
    ui->chatListView->setModel(m_model);
    ui->chatListView->setWordWrap(true);

    bool counted = false;
    // The number itself travels in the pointer value, so a receiver must cast it back and never
    // dereference it. When counting fails nothing is posted, and a 0 that was not counted cannot
    // pass for "all read".
    const qint64 unread = ChatManager::instance()->noReadCount(m_chat->userId(), &counted);
    if (counted)
        EventBus::post(BusEvent::unreadCountChanged, reinterpret_cast<void *>(qintptr(unread)));
    ui->chatListView->scrollToBottom();
    if (!read)
        readFailed();

    if (m_chat->toUserId() != 0) {
        // Direct, so that the slot runs inside the emit and its answer can go back to the input
        // box.
        connect(ui->inputWidget, &ChatInputWidget::send, this, &ChatPage::sendChat,
                Qt::DirectConnection);
        // The reply may come after the page is closed; the guarded pointer is then null and the
        // reply is dropped.
        QPointer<ChatPage> self(this);
        Utils::getUserInfo(m_chat->toUserId(),
                           [self](const User &user, bool ok, const QString &message) {
                               if (self)
                                   self->onUserInfoLoaded(user, ok, message);
                           });
    } else {
        ui->inputWidget->close();
    }
    // Connected after the first fill and scroll, so scroll bar changes made during those steps do
    // not ask for older lines.
    connect(ui->chatListView->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &ChatPage::loadMoreChats);
    connect(m_delegate, &ChatDialogListDelegate::onInnerButtonClicked, this,
            &ChatPage::onJoinClicked);
    EventBus::subscribe(this, {BusEvent::chatMessageArrived});
}

// On failure the title keeps the stored name that init() put there, and only the toast reports the
// problem.
void ChatPage::onUserInfoLoaded(const User &user, bool ok, const QString &message)
{
    if (ok) {
        m_chat->updateToUserName(user.getName());
        ui->title->setText(user.getName());
        return;
    }
    QPointer<ToastDialog> toast =
        DialogUtil::showToast(this, QStringLiteral("获取用户信息失败, %1").arg(message),
                              ToastType::Error, ToastPos::TopCenter, 4000);
    if (toast)
        toast->setTextFormat(Qt::PlainText);
}

// Storing comes before sending: a text that could not be stored is never sent, and the returned
// message keeps it in the box. The empty answer at the end means only that the text was stored and
// handed on; the result of the send arrives later in onSendResult().
QString ChatPage::sendChat(const QString &text)
{
    m_chat->updateNotReadCount(0);
    EventBus::post(BusEvent::chatRead);
    const QList<QSharedPointer<ChatContent>> rows =
        m_chat->insertContent(m_chat->userId(), text, ChatContentType::Text, QDateTime());
    if (rows.isEmpty()) {
        // Not stored, so not sent: the text stays in the box for another try.
        qCWarning(lcChat) << "ChatPage::sendChat: the message could not be stored";
        return QStringLiteral("发送失败，消息未能保存");
    }
    appendRows(rows);
    QPointer<ChatPage> self(this);
    // The reply holds the conversation by shared pointer, so a failure can still be stored as a
    // notice line when the page is already gone.
    const QSharedPointer<OneChat> chat = m_chat;
    CloudUtil::sendChat(0, m_chat->toUserId(), text, [self, chat](bool ok, const QString &message) {
        if (self)
            self->onSendResult(ok, message);
        else if (!ok)
            storeSendFailure(chat, message);
    });
    return QString();
}

// Static because the send reply also calls it when no page exists any more; it needs nothing but
// the conversation.
QList<QSharedPointer<ChatContent>> ChatPage::storeSendFailure(const QSharedPointer<OneChat> &chat,
                                                              const QString &message)
{
    return chat->insertContent(chat->userId(), QStringLiteral("发送失败，%1").arg(message),
                               ChatContentType::NoticeLine, QDateTime::currentDateTime());
}

void ChatPage::onSendResult(bool ok, const QString &message)
{
    if (ok)
        return;
    const QList<QSharedPointer<ChatContent>> rows = storeSendFailure(m_chat, message);
    if (m_model)
        appendRows(rows);
}

void ChatPage::appendRows(const QList<QSharedPointer<ChatContent>> &rows)
{
    if (rows.isEmpty() || !m_model)
        return;
    QList<QSharedPointer<ChatContent>> &list = m_model->getChatList();
    // The old size is the index of the first new row: with 30 lines shown and 1 added,
    // insertRows() gets (30, 1).
    const int first = int(list.size());
    list.append(rows);
    m_model->insertRows(first, int(rows.size()));
    ui->chatListView->scrollToBottom();
}

void ChatPage::readFailed()
{
    DialogUtil::showToast(this, QStringLiteral("加载聊天记录失败"), ToastType::Error,
                          ToastPos::TopCenter, 4000);
}

void ChatPage::loadMoreChats(int value)
{
    // Only the very top of the scroll range asks for more, and no longer once a short page has
    // shown that the stored lines are used up.
    if (value != 0 || m_allLoaded || !m_model)
        return;
    QList<QSharedPointer<ChatContent>> &list = m_model->getChatList();
    bool read = false;
    // The lines already shown are the offset: with 30 in the list this asks for up to 30 more
    // after skipping 30.
    const QList<QSharedPointer<ChatContent>> rows =
        m_chat->getContents(list.size(), PageSize, &read);
    if (!read) {
        readFailed(); // the next scroll to the top asks again
        return;
    }
    // A full page leaves the question open: if exactly 30 lines were left, the next read returns
    // none, and 0 < 30 sets the flag then. A failed read has returned above, so it never counts as
    // a short page.
    if (rows.size() < PageSize)
        m_allLoaded = true;
    if (rows.isEmpty())
        return;
    // Inserting row i at index i keeps the page's own order and puts it as a block above the lines
    // already shown.
    for (int i = 0; i < rows.size(); ++i)
        list.insert(i, rows.at(i));
    m_model->insertRows(0, int(rows.size()));
    // The line that was first now has the index rows.size(). Scrolling it to the top keeps the
    // reader's place: after 12 older lines, old row 0 is row 12. It also moves the bar off 0, so
    // the next scroll to the top is a change again.
    ui->chatListView->scrollTo(m_model->index(int(rows.size())), QAbstractItemView::PositionAtTop);
}

void ChatPage::onEventBus(int event, void *payload)
{
    // The payload is the peer's id stored in the pointer value, not an address. Arrivals for other
    // conversations are ignored.
    if (event == BusEvent::chatMessageArrived &&
        qint64(reinterpret_cast<qintptr>(payload)) == m_chat->toUserId())
        loadNewChats();
}

void ChatPage::loadNewChats()
{
    if (!m_model)
        return;
    QList<QSharedPointer<ChatContent>> &list = m_model->getChatList();
    // With no line shown yet, the id and the time both stay invalid and nothing is filtered out
    // below.
    QVariant excludeId;
    QDateTime since;
    QSet<qint64> shown;
    if (!list.isEmpty()) {
        excludeId = list.last()->id();
        since = list.last()->updatedAt();
        // Lines stored in the same millisecond as the last one shown carry the
        // same time: ask from a millisecond earlier and skip what is shown.
        since = since.addMSecs(-1);
        // Example: the last line has the time .500, so the query starts at .499. A shown line of
        // .500 is in the set and gets dropped, while a new line of .500 is not in it and is kept.
        for (const QSharedPointer<ChatContent> &row : std::as_const(list)) {
            if (row->id().isValid() && row->updatedAt() >= since)
                shown.insert(row->id().toLongLong());
        }
    }
    bool read = false;
    QList<QSharedPointer<ChatContent>> rows = m_chat->getNewContents(excludeId, since, &read);
    if (!read) {
        // The next arrival asks again from the last line shown.
        readFailed();
        return;
    }
    rows.removeIf([&shown](const QSharedPointer<ChatContent> &row) {
        return row->id().isValid() && shown.contains(row->id().toLongLong());
    });
    appendRows(rows);
}

void ChatPage::onJoinClicked(const QModelIndex &index, qsizetype innerButtonIndex, QRect buttonRect)
{
    Q_UNUSED(innerButtonIndex)
    Q_UNUSED(buttonRect)
    if (!index.isValid())
        return;
    const QSharedPointer<ChatContent> line = ChatDialogListModel::lineAt(index);
    if (!line)
        return;
    // The bus gets the address of this local copy, which is valid only until the method returns; a
    // receiver that needs the room longer must copy it.
    PkRoom room = *line->getPkRoom();
    EventBus::post(BusEvent::joinPkRoom, &room);
}
