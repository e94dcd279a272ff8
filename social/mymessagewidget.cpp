/*
 * Runs the message page: three tabs over a stack on the left, and the opened chat pages in a stack
 * on the right. m_chatList is the central state; the model shows that same list and not a copy, so
 * a change to it has to be announced through m_model. A press on a row, the context menu and the
 * startChat event lead to openChat, removeChat or findOrCreateChat, and updateChatCount refreshes
 * the title and posts the unread total. m_chatListRead records that the store was read at least
 * once, so a failed read is not mistaken for an empty list.
 */
#include "social/mymessagewidget.h"

#include "core/busevent.h"
#include "core/eventbus.h"
#include "core/utils.h"
#include "db/chatmanager.h"
#include "db/onechat.h"
#include "net/chatnotice.h"
#include "net/cloudutil.h"
#include "net/friend.h"
#include "net/noticewebsocketclient.h"
#include "social/chatpage.h"
#include "social/messagelistdelegate.h"
#include "social/messagelistmodel.h"
#include "ui/framework/basedialog.h"
#include "ui/framework/dialogutil.h"
#include "widgets/emptywidget.h"
#include "widgets/svgtoolbutton.h"

#include <QButtonGroup>
#include <QCursor>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

const QString kStyle = QStringLiteral("mainwindow/page/main/messagelist.qss");

// Clearing removes the dialogs of peers from this id on; the context menu
// offers removing and the profile only above it.
const qint64 kFirstUserPeer = 10000;

// Hooks shared by all MyMessageWidget objects in the process. The page factory is read only in the
// constructor, so it has to be set before a widget is built; the profile opener is looked up on
// each call.
struct Seams
{
    MyMessageWidget::FollowPageFactory followPages;
    MyMessageWidget::ProfileOpener profile;
};

Seams &seams()
{
    static Seams instance;
    return instance;
}

} // namespace

// Holds plain pointers: the widgets belong to their Qt parents, so destroying Ui deletes none of
// them. setupUi must run before any of the pointers is used.
struct MyMessageWidget::Ui
{
    QHBoxLayout *mainLayout = nullptr;
    QSplitter *splitter = nullptr;
    QWidget *leftWidget = nullptr;
    QVBoxLayout *leftLayout = nullptr;
    QWidget *tabWidget = nullptr;
    QHBoxLayout *tabLayout = nullptr;
    QPushButton *tabMessage = nullptr;
    QPushButton *tabFollow = nullptr;
    QPushButton *tabFans = nullptr;
    QButtonGroup *tabButtonGroup = nullptr;
    QStackedWidget *leftStackedWidget = nullptr;
    QWidget *messagePage = nullptr;
    QVBoxLayout *messagePageLayout = nullptr;
    QHBoxLayout *menuLayout = nullptr;
    QLabel *titleLabel = nullptr;
    SvgToolButton *findButton = nullptr;
    SvgToolButton *clearButton = nullptr;
    QListView *messageListView = nullptr;
    QStackedWidget *rightStackedWidget = nullptr;

    static QPushButton *tab(QWidget *parent, const char *name, const QString &text)
    {
        auto *button = new QPushButton(parent);
        button->setObjectName(QLatin1String(name));
        button->setText(text);
        button->setCheckable(true);
        button->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Preferred);
        return button;
    }

    static SvgToolButton *tool(QWidget *parent, const char *name, const QString &svg,
                               const QString &tip)
    {
        auto *button = new SvgToolButton(parent);
        button->setObjectName(QLatin1String(name));
        button->setSvgFile(svg);
        button->setToolTip(tip);
        button->setContextMenuPolicy(Qt::NoContextMenu);
        return button;
    }

    void setupUi(QWidget *page)
    {
        page->setObjectName(QStringLiteral("MyMessageWidget"));
        page->setWindowTitle(QStringLiteral("MyMessageWidget"));
        page->resize(558, 430);
        mainLayout = new QHBoxLayout(page);
        mainLayout->setObjectName(QStringLiteral("mainLayout"));
        mainLayout->setSpacing(0);
        mainLayout->setContentsMargins(0, 0, 0, 0);
        splitter = new QSplitter(Qt::Horizontal, page);
        splitter->setObjectName(QStringLiteral("splitter"));
        splitter->setHandleWidth(2);
        splitter->setChildrenCollapsible(false);
        mainLayout->addWidget(splitter);

        leftWidget = new QWidget(splitter);
        leftWidget->setObjectName(QStringLiteral("leftWidget"));
        // With collapsing off, the splitter can drag this side only between 200 and 300 px.
        leftWidget->setMinimumSize(200, 0);
        leftWidget->setMaximumSize(300, 16777215);
        leftLayout = new QVBoxLayout(leftWidget);
        leftLayout->setObjectName(QStringLiteral("leftLayout"));
        leftLayout->setSpacing(0);
        leftLayout->setContentsMargins(0, 0, 5, 0);

        tabWidget = new QWidget(leftWidget);
        tabWidget->setObjectName(QStringLiteral("tabWidget"));
        tabLayout = new QHBoxLayout(tabWidget);
        tabLayout->setObjectName(QStringLiteral("tabLayout"));
        tabLayout->setSpacing(0);
        tabLayout->setContentsMargins(0, 0, 0, 0);
        tabMessage = tab(tabWidget, "tabMessage", QStringLiteral("消息"));
        tabMessage->setChecked(true);
        tabFollow = tab(tabWidget, "tabFollow", QStringLiteral("关注"));
        tabFans = tab(tabWidget, "tabFans", QStringLiteral("粉丝"));
        tabButtonGroup = new QButtonGroup(page);
        tabButtonGroup->setObjectName(QStringLiteral("tabButtonGroup"));
        tabButtonGroup->setExclusive(true);
        for (QPushButton *button : {tabMessage, tabFollow, tabFans}) {
            tabLayout->addWidget(button);
            tabButtonGroup->addButton(button);
        }
        leftLayout->addWidget(tabWidget);

        leftStackedWidget = new QStackedWidget(leftWidget);
        leftStackedWidget->setObjectName(QStringLiteral("leftStackedWidget"));
        leftStackedWidget->setMinimumSize(100, 0);
        messagePage = new QWidget();
        messagePage->setObjectName(QStringLiteral("messagePage"));
        messagePageLayout = new QVBoxLayout(messagePage);
        messagePageLayout->setObjectName(QStringLiteral("messagePageLayout"));
        messagePageLayout->setSpacing(0);
        messagePageLayout->setContentsMargins(0, 0, 0, 0);
        menuLayout = new QHBoxLayout();
        menuLayout->setObjectName(QStringLiteral("menuLayout"));
        menuLayout->setContentsMargins(0, 0, 0, 0);
        titleLabel = new QLabel(messagePage);
        titleLabel->setObjectName(QStringLiteral("titleLabel"));
        titleLabel->setIndent(10);
        titleLabel->setText(QStringLiteral("共 1 条"));
        menuLayout->addWidget(titleLabel);
        findButton = tool(messagePage, "findButton", QStringLiteral(":/res/svg/ic_friend_add.svg"),
                          QStringLiteral("添加好友"));
        menuLayout->addWidget(findButton);
        clearButton = tool(messagePage, "clearButton", QStringLiteral(":res/svg/ic_clear.svg"),
                           QStringLiteral("清空聊天"));
        menuLayout->addWidget(clearButton);
        messagePageLayout->addLayout(menuLayout);
        messageListView = new QListView(messagePage);
        messageListView->setObjectName(QStringLiteral("messageListView"));
        messageListView->setContextMenuPolicy(Qt::CustomContextMenu);
        messageListView->setFrameShape(QFrame::NoFrame);
        messageListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
        messageListView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        messageListView->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        messagePageLayout->addWidget(messageListView);
        leftStackedWidget->addWidget(messagePage);
        leftLayout->addWidget(leftStackedWidget);
        splitter->addWidget(leftWidget);

        rightStackedWidget = new QStackedWidget(splitter);
        rightStackedWidget->setObjectName(QStringLiteral("rightStackedWidget"));
        splitter->addWidget(rightStackedWidget);
    }
};

void MyMessageWidget::setFollowPageFactory(FollowPageFactory factory)
{
    seams().followPages = std::move(factory);
}

void MyMessageWidget::setProfileOpener(ProfileOpener opener)
{
    seams().profile = std::move(opener);
}

MyMessageWidget::MyMessageWidget(QWidget *parent)
    : InitWidget(parent)
    , ui(std::make_unique<Ui>())
    , m_userId(CloudUtil::getUserId())
{
    ui->setupUi(this);
    // These pages take stack indexes 1 and 2, after messagePage at 0, which the tab ids set in
    // init() rely on. Without a factory an EmptyWidget fills the slot, so the indexes stay the
    // same.
    for (int kind = 0; kind < 2; ++kind) {
        const FollowPageFactory &factory = seams().followPages;
        QWidget *page =
            factory ? factory(kind, ui->leftStackedWidget) : new EmptyWidget(ui->leftStackedWidget);
        ui->leftStackedWidget->addWidget(page);
    }
    ui->leftStackedWidget->setCurrentIndex(0);
    EventBus::subscribe(this, {BusEvent::skinChanged, BusEvent::startChat, BusEvent::chatRead});
    // Needs the widgets from setupUi and m_userId. It leaves m_model set whether or not the read
    // succeeds, and findOrCreateChat and removeChat use m_model without a test.
    loadChatList();

    m_noticeClient = new NoticeWebSocketClient(this);
    connect(m_noticeClient, &NoticeWebSocketClient::onNoticeReceive, this,
            &MyMessageWidget::handleChatNotice);
}

MyMessageWidget::~MyMessageWidget()
{
    // Comes first so that no bus event reaches a page that is being taken apart.
    EventBus::unsubscribe(this);
    // No frame of this login may arrive once the page is gone.
    m_noticeClient->doDisconnect();
    // Deleted here and not left to the Qt parent, whose cleanup runs only after this class's own
    // members are gone.
    delete m_noticeClient;
    m_noticeClient = nullptr;
}

QListView *MyMessageWidget::messageListView() const
{
    return ui->messageListView;
}

QWidget *MyMessageWidget::messagePage() const
{
    return ui->messagePage;
}

ChatPage *MyMessageWidget::chatPage(qint64 dialogId) const
{
    // Null when the dialog was never opened or its page has since been destroyed.
    return m_chatPages.value(dialogId).data();
}

ChatPage *MyMessageWidget::currentChatPage() const
{
    return qobject_cast<ChatPage *>(ui->rightStackedWidget->currentWidget());
}

void MyMessageWidget::loadStyle()
{
    Utils::loadQss(this, kStyle);
}

void MyMessageWidget::init()
{
    loadStyle();
    // The ids equal the stack indexes, so idClicked can drive setCurrentIndex directly.
    ui->tabButtonGroup->setId(ui->tabMessage, 0);
    ui->tabButtonGroup->setId(ui->tabFollow, 1);
    ui->tabButtonGroup->setId(ui->tabFans, 2);
    connect(ui->tabButtonGroup, &QButtonGroup::idClicked, ui->leftStackedWidget,
            &QStackedWidget::setCurrentIndex);
    connect(ui->messageListView, &QListView::pressed, this, [this](const QModelIndex &index) {
        if (index.isValid() && index.row() < m_chatList.size())
            openChat(m_chatList.at(index.row()));
    });
    connect(ui->clearButton, &SvgToolButton::clicked, this, &MyMessageWidget::clearChats);
    m_menu = new QMenu(this);
    // onMenu finds these by position: remove is 0, the read toggle 1, the separator 2 and the
    // profile 3. An action inserted here shifts the numbers used there.
    m_menu->addAction(QStringLiteral("从聊天列表移除"));
    m_menu->addAction(QStringLiteral("全部已读"));
    m_menu->addSeparator();
    m_menu->addAction(QStringLiteral("查看资料"));
    ui->messageListView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui->messageListView, &QListView::customContextMenuRequested, this,
            &MyMessageWidget::onMenu);
    connect(ui->findButton, &SvgToolButton::clicked, this, &MyMessageWidget::addFriend);
}

// Reads the dialogs from the store and returns whether that worked. A failed read leaves
// m_chatListRead as it was, so as long as no read has succeeded, findOrCreateChat and clearChats
// try again. loadNotices and downloadChats run only after a good read.
bool MyMessageWidget::loadChatList()
{
    if (!m_delegate) {
        m_delegate = new MessageListDelegate(ui->messageListView);
        ui->messageListView->setItemDelegate(m_delegate);
    }
    bool ok = false;
    const QList<QSharedPointer<OneChat>> chats =
        ChatManager::instance()->getChatList(m_userId, &ok);
    if (!ok) {
        // Never shown as "no chats": the list stays as it was and says why.
        if (!m_model) {
            m_model = new MessageListModel(&m_chatList, ui->messageListView);
            ui->messageListView->setModel(m_model);
        }
        ui->titleLabel->setText(QStringLiteral("加载聊天列表失败"));
        DialogUtil::showToast(ui->messagePage, QStringLiteral("加载聊天列表失败"), ToastType::Error,
                              ToastPos::TopCenter, 4000);
        return false;
    }
    m_chatListRead = true;
    if (m_model) {
        // setList writes through the model's pointer into m_chatList, within a reset, so the list
        // needs no assignment of its own here.
        m_model->setList(chats);
    } else {
        m_chatList = chats;
        m_model = new MessageListModel(&m_chatList, ui->messageListView);
        ui->messageListView->setModel(m_model);
    }
    updateChatCount();
    loadNotices();
    downloadChats();
    return true;
}

void MyMessageWidget::updateChatCount()
{
    ui->titleLabel->setText(QStringLiteral("共 %1 条聊天").arg(m_chatList.size()));
    qint64 unread = 0;
    for (const QSharedPointer<OneChat> &chat : std::as_const(m_chatList))
        unread += chat->notReadCount();
    // Unread counts change inside the OneChat objects without a dataChanged signal, so the rows
    // are repainted by hand.
    ui->messageListView->viewport()->update();
    // The total travels in the pointer itself: unread counts of 3 and 2 arrive as the value 5.
    // Receivers must cast it back and never dereference it.
    EventBus::post(BusEvent::unreadCountChanged, reinterpret_cast<void *>(qintptr(unread)));
}

void MyMessageWidget::openChat(const QSharedPointer<OneChat> &chat)
{
    if (!chat)
        return;
    const qint64 dialogId = chat->id().toLongLong();
    // One page per dialog is kept and reused. The entry goes null if the page was destroyed, and
    // then a new page replaces it.
    ChatPage *page = m_chatPages.value(dialogId).data();
    if (!page) {
        page = new ChatPage(chat, this);
        m_chatPages.insert(dialogId, page);
        ui->rightStackedWidget->addWidget(page);
    }
    ui->rightStackedWidget->setCurrentWidget(page);
    chat->updateNotReadCount(0);
    updateChatCount();
}

// Returns the dialog with that peer, making it if needed, or null if the list can't be read or the
// store gives no new dialog. The name is used only for a new dialog; an existing one keeps its
// own.
QSharedPointer<OneChat> MyMessageWidget::findOrCreateChat(bool open, qint64 toUserId,
                                                          const QString &name)
{
    // Without a list that was read, an existing dialog would look absent and be appended a second
    // time.
    if (!m_chatListRead && !loadChatList())
        return {};
    for (const QSharedPointer<OneChat> &chat : std::as_const(m_chatList)) {
        if (chat->toUserId() == toUserId) {
            if (open)
                openChat(chat);
            return chat;
        }
    }
    const QSharedPointer<OneChat> chat =
        ChatManager::instance()->appendChat(m_userId, toUserId, name, 0, QString());
    if (!chat)
        return {};
    // The list is changed first because insertRows only announces; the new dialog becomes row 0.
    m_chatList.prepend(chat);
    m_model->insertRows(0, 1);
    if (open)
        openChat(chat);
    return chat;
}

// Deletes the dialog from the store first; if that is refused, the list and the page stay as they
// are. Refreshing the unread total is left to the caller, so clearChats can do it once for the
// whole run.
bool MyMessageWidget::removeChat(const QSharedPointer<OneChat> &chat)
{
    if (!chat || !ChatManager::instance()->deleteChat(chat->id().toLongLong()))
        return false;
    // take() also forgets the entry, so opening the same dialog id later builds a new page.
    const QPointer<ChatPage> page = m_chatPages.take(chat->id().toLongLong());
    const qsizetype row = m_chatList.indexOf(chat);
    // removeRows takes the entry out of m_chatList itself, unlike insertRows; removing it here as
    // well would drop a second dialog.
    if (row >= 0)
        m_model->removeRows(int(row), 1);
    if (page) {
        ui->rightStackedWidget->removeWidget(page);
        page->close();
    }
    return true;
}

void MyMessageWidget::clearChats()
{
    // An unread list is not an empty one: nothing is said to be cleared.
    if (!m_chatListRead && !loadChatList())
        return;
    // removeChat shortens m_chatList, so the loop walks a copy.
    const QList<QSharedPointer<OneChat>> snapshot = m_chatList;
    bool failed = false;
    for (const QSharedPointer<OneChat> &chat : snapshot) {
        // Peers 0 and 9999 are skipped and don't count as failures, while 10000 and 12345 are
        // removed. One refusal doesn't stop the rest.
        if (chat->toUserId() >= kFirstUserPeer && !removeChat(chat))
            failed = true;
    }
    ui->messageListView->reset();
    updateChatCount();
    // A dialog the store kept is still listed: never report it as cleared.
    if (failed)
        DialogUtil::showToast(ui->messagePage, QStringLiteral("清空聊天失败"), ToastType::Error,
                              ToastPos::TopCenter, 4000);
    else
        DialogUtil::showToast(ui->messagePage, QStringLiteral("已清除所有聊天"), ToastType::Normal,
                              ToastPos::TopCenter, 4000);
}

// Works on the selected row, not on the row under point. The chat is held by a shared pointer
// while exec() runs its own event loop, so it stays alive even if the list changes meanwhile.
void MyMessageWidget::onMenu(const QPoint &point)
{
    const QModelIndexList selected = ui->messageListView->selectionModel()
                                         ? ui->messageListView->selectionModel()->selectedIndexes()
                                         : QModelIndexList();
    if (selected.isEmpty() || !m_menu)
        return;
    const int row = selected.first().row();
    if (row < 0 || row >= m_chatList.size())
        return;
    const QSharedPointer<OneChat> chat = m_chatList.at(row);
    const QList<QAction *> actions = m_menu->actions();
    const bool user = chat->toUserId() > kFirstUserPeer;
    actions.at(0)->setVisible(user);
    actions.at(3)->setVisible(user);
    // The label has to agree with case 1 below: with 4 unread it offers reading and sets 0, with
    // none it offers marking as unread and sets 1.
    actions.at(1)->setText(chat->notReadCount() != 0 ? QStringLiteral("全部已读")
                                                     : QStringLiteral("标记未读"));
    QAction *chosen = m_menu->exec(QCursor::pos());
    // A dismissed menu returns null, which indexOf turns into -1, so the default branch is taken.
    switch (actions.indexOf(chosen)) {
    case 0:
        removeChat(chat);
        updateChatCount();
        break;
    case 1:
        chat->updateNotReadCount(chat->notReadCount() == 0 ? 1 : 0);
        updateChatCount();
        break;
    case 3:
        openProfile(chat->toUserId(), ui->messageListView->mapTo(window(), point));
        break;
    default:
        break;
    }
}

// pos is in the coordinates of window(), which the callers get with mapTo. Nothing happens until
// an opener has been set.
void MyMessageWidget::openProfile(qint64 userId, const QPoint &pos)
{
    if (seams().profile)
        seams().profile(userId, pos, window());
}

// Asks for a user id and opens that user's profile; no friend is added here.
void MyMessageWidget::addFriend()
{
    BaseDialog *dialog = DialogUtil::createBaseDialog(window(), QStringLiteral("添加好友"),
                                                      QStringLiteral("请输入用户ID"), true, true,
                                                      false, 0, true, QString(), 6, 10);
    const int result = dialog->exec();
    const QString text = dialog->getEditText();
    dialog->deleteLater();
    if (result != QDialog::Accepted)
        return;
    bool ok = false;
    const qint64 userId = text.toLongLong(&ok, 10);
    // "123456" opens the profile, while "abc", "0" and "-5" end in the toast.
    if (ok && userId > 0) {
        openProfile(userId, ui->messagePage->mapTo(window(), QPoint(0, 0)));
        return;
    }
    DialogUtil::showToast(ui->messagePage, QStringLiteral("请输入正确的ID"), ToastType::Error,
                          ToastPos::TopCenter, 4000);
}

// The meaning of data depends on the event: for startChat it must point to a QJsonObject, from
// which Friend is built during the call. The cast can't check the type, so whoever posts the event
// has to keep to this.
void MyMessageWidget::onEventBus(int event, void *data)
{
    switch (event) {
    case BusEvent::skinChanged:
        loadStyle();
        break;
    case BusEvent::startChat: {
        if (!data)
            break;
        const Friend user(*static_cast<const QJsonObject *>(data));
        findOrCreateChat(true, user.getId(), user.getName());
        break;
    }
    case BusEvent::chatRead:
        updateChatCount();
        break;
    default:
        break;
    }
}

// Finds the dialog with peer id 0, the one the delegate draws with the notice icon. Null when the
// list holds none.
QSharedPointer<OneChat> MyMessageWidget::systemChat() const
{
    for (const QSharedPointer<OneChat> &chat : m_chatList) {
        if (chat->toUserId() == 0)
            return chat;
    }
    return {};
}
