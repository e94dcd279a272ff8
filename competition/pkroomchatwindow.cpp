/*
 * Drives the room chat window: chat and input on the left, room form and member list on the right.
 * User actions go to CloudUtil, whose answers return through lambdas into the matching result
 * methods; these change the room behind m_room, add a notice line to the chat and post a bus event
 * so that other views follow. In the other direction onEventBus takes posted events and redraws
 * from the room and chat list as they then stand. setRoom replaces the room's data and ends in
 * refreshRoom, which only redraws. Methods open a PkRoomManager::Scope on m_state before they use
 * the manager's static calls.
 */
#include "competition/pkroomchatwindow.h"

#include "competition/pkroommanager.h"
#include "competition/pkroommsgmodifywidget.h"
#include "competition/pkroomuserlistdelegate.h"
#include "competition/pkroomuserlistmodel.h"
#include "core/busevent.h"
#include "core/eventbus.h"
#include "core/utils.h"
#include "db/chatcontent.h"
#include "db/chatcontenttype.h"
#include "net/cloudutil.h"
#include "net/pkroom.h"
#include "social/chatdialoglistdelegate.h"
#include "social/chatdialoglistmodel.h"
#include "social/chatinputwidget.h"
#include "social/chatlistmode.h"
#include "social/userdetaildialog.h"
#include "ui/framework/basedialog.h"
#include "ui/framework/dialogutil.h"
#include "ui/framework/loadingdialog.h"
#include "ui/framework/titlebar.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

// Only notes the picture's path as a property. The icon itself cannot be drawn yet, because its
// colour comes from a style that loadStyle applies later.
QPushButton *iconButton(QWidget *parent, const char *name, const QString &text, const char *svg)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    // Drawn in the button's text colour once the window has its style (colourIcons).
    b->setProperty("iconFile", QString::fromLatin1(svg));
    return b;
}

// The pictures of the window's buttons in their text colours, so that they follow the skin.
void colourIcons(QWidget *window)
{
    // The search goes through all levels of children, so it also meets buttons made by nested
    // widgets. Those without an iconFile property yield an empty string and keep the icon they
    // have.
    const QList<QPushButton *> buttons = window->findChildren<QPushButton *>();
    for (QPushButton *button : buttons) {
        const QString file = button->property("iconFile").toString();
        if (file.isEmpty())
            continue;
        // The style sheet is applied to a widget when it is polished, which may not have happened
        // before the first show. Without this call the text colour and iconSize read below could
        // still be the defaults.
        button->ensurePolished();
        button->setIcon(Utils::svgIcon(button, file, button->iconSize()));
    }
}

// The member of the user in the room's list, or null.
PkUser *ownEntry(PkRoom &room, qint64 me)
{
    for (PkUser &user : room.getUserList()) {
        if (user.getId() == me)
            return &user;
    }
    return nullptr;
}

} // namespace

// Holds plain pointers to the widgets. Each widget has a Qt parent that deletes it, so destroying
// this struct frees none of them.
struct PkRoomChatWindow::Ui
{
    TitleBar *titleBar = nullptr;
    QLabel *titleLabel = nullptr;
    QSplitter *chatSplitter = nullptr;
    QListView *chatListView = nullptr;
    ChatInputWidget *inputWidget = nullptr;
    QWidget *msgWidget = nullptr;
    QLabel *pkRoomMsgLabel = nullptr;
    QPushButton *editButton = nullptr;
    QPushButton *saveButton = nullptr;
    PkRoomMsgModifyWidget *pkRoomMsgWidget = nullptr;
    QLabel *memberMsgLabel = nullptr;
    QLabel *startTimeLabel = nullptr;
    QPushButton *startButton = nullptr;
    QPushButton *readyButton = nullptr;
    QPushButton *cancelReadyButton = nullptr;
    QListView *userListView = nullptr;

    // Must run before anything calls setRoom or refreshRoom, since both use these pointers
    // unchecked. The texts of the title and start time labels are placeholders that those two
    // methods overwrite.
    void setupUi(QWidget *window)
    {
        window->setObjectName(QStringLiteral("PkRoomChatWindow"));
        window->resize(800, 600);
        window->setMinimumSize(800, 600);
        auto *outer = new QVBoxLayout(window);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->setSpacing(0);

        titleBar = new TitleBar(window);
        titleBar->setObjectName(QStringLiteral("titleBar"));
        titleBar->setFixedHeight(30);
        titleLabel = new QLabel(QStringLiteral("XXX的拼字房间"), titleBar);
        titleLabel->setObjectName(QStringLiteral("titleLabel"));
        // The title contains the owner's user name. As plain text, a name such as <b>x</b> is
        // shown literally instead of being read as markup.
        titleLabel->setTextFormat(Qt::PlainText);
        titleLabel->setIndent(10);
        outer->addWidget(titleBar);

        auto *body = new QHBoxLayout;
        body->setContentsMargins(0, 0, 0, 0);
        body->setSpacing(0);
        outer->addLayout(body, 1);

        chatSplitter = new QSplitter(Qt::Vertical, window);
        chatSplitter->setObjectName(QStringLiteral("chatSplitter"));
        chatSplitter->setHandleWidth(2);
        // Dragging the handle can then not shrink the chat or the input to nothing; the input
        // stays between the 120 and 150 pixels set below.
        chatSplitter->setChildrenCollapsible(false);
        chatListView = new QListView(chatSplitter);
        chatListView->setObjectName(QStringLiteral("chatListView"));
        // A click in the chat list does not take the keyboard focus away from the input box.
        chatListView->setFocusPolicy(Qt::NoFocus);
        chatListView->setFrameShape(QFrame::NoFrame);
        chatListView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        chatListView->setWordWrap(true);
        inputWidget = new ChatInputWidget(chatSplitter);
        inputWidget->setObjectName(QStringLiteral("inputWidget"));
        inputWidget->setMinimumHeight(120);
        inputWidget->setMaximumHeight(150);
        chatSplitter->addWidget(chatListView);
        chatSplitter->addWidget(inputWidget);
        body->addWidget(chatSplitter, 1);

        msgWidget = new QWidget(window);
        msgWidget->setObjectName(QStringLiteral("msgWidget"));
        msgWidget->setAttribute(Qt::WA_StyledBackground);
        msgWidget->setMaximumWidth(390);
        auto *column = new QVBoxLayout(msgWidget);
        column->setSpacing(10);

        auto *roomRow = new QHBoxLayout;
        pkRoomMsgLabel = new QLabel(QStringLiteral("房间信息"), msgWidget);
        pkRoomMsgLabel->setObjectName(QStringLiteral("pkRoomMsgLabel"));
        pkRoomMsgLabel->setEnabled(false);
        editButton =
            iconButton(msgWidget, "editButton", QStringLiteral("编辑"), ":/res/svg/ic_edit.svg");
        saveButton = iconButton(msgWidget, "saveButton", QStringLiteral("保存"),
                                ":/res/svg/ic_indicator.svg");
        roomRow->addWidget(pkRoomMsgLabel, 1);
        roomRow->addWidget(editButton);
        roomRow->addWidget(saveButton);
        column->addLayout(roomRow);

        pkRoomMsgWidget = new PkRoomMsgModifyWidget(msgWidget);
        pkRoomMsgWidget->setObjectName(QStringLiteral("pkRoomMsgWidget"));
        pkRoomMsgWidget->setFixedWidth(380);
        pkRoomMsgWidget->setMinimumHeight(220);
        pkRoomMsgWidget->setMaximumHeight(250);
        column->addWidget(pkRoomMsgWidget);

        auto *memberRow = new QHBoxLayout;
        memberMsgLabel = new QLabel(QStringLiteral("人员信息"), msgWidget);
        memberMsgLabel->setObjectName(QStringLiteral("memberMsgLabel"));
        memberMsgLabel->setEnabled(false);
        startTimeLabel = new QLabel(QStringLiteral("已开始 0 分钟"), msgWidget);
        startTimeLabel->setObjectName(QStringLiteral("startTimeLabel"));
        startButton = iconButton(msgWidget, "startButton", QStringLiteral("开始拼字"),
                                 ":/res/svg/ic_start.svg");
        readyButton = iconButton(msgWidget, "readyButton", QStringLiteral("准备"),
                                 ":/res/svg/ic_indicator.svg");
        cancelReadyButton = iconButton(msgWidget, "cancelReadyButton", QStringLiteral("取消准备"),
                                       ":/res/svg/ic_close.svg");
        memberRow->addWidget(memberMsgLabel, 1);
        memberRow->addWidget(startTimeLabel);
        memberRow->addWidget(startButton);
        memberRow->addWidget(readyButton);
        memberRow->addWidget(cancelReadyButton);
        column->addLayout(memberRow);

        userListView = new QListView(msgWidget);
        userListView->setObjectName(QStringLiteral("userListView"));
        userListView->setFocusPolicy(Qt::NoFocus);
        userListView->setFrameShape(QFrame::NoFrame);
        userListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
        userListView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        // Pointer moves reach the list even with no mouse button held. The rows contain buttons
        // drawn by the delegate, which are not widgets that could receive such moves themselves.
        userListView->setMouseTracking(true);
        column->addWidget(userListView, 1);
        body->addWidget(msgWidget);
    }
};

// room must not be null: it is dereferenced here and in nearly every method. A null state falls
// back to the manager's active state at this moment, and the window keeps that one for its
// lifetime.
PkRoomChatWindow::PkRoomChatWindow(PkRoom *room, QWidget *parent, PkRoomState *state)
    : PnWindow(parent, Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowCloseButtonHint)
    , ui(std::make_unique<Ui>())
    , m_room(room)
    , m_state(state ? state : PkRoomManager::activeState())
{
    ui->setupUi(this);
    setTitleBar(ui->titleBar, ui->titleLabel);
    EventBus::subscribe(this,
                        {BusEvent::skinChanged, BusEvent::writingLockChanged,
                         BusEvent::pkUserJoined, BusEvent::pkUserLeft, BusEvent::pkChatMessage,
                         BusEvent::pkRoomChanged, BusEvent::pkUserKicked, BusEvent::pkUserProgress,
                         BusEvent::pkUserReady, BusEvent::pkStarted, BusEvent::pkEnded});
    DialogUtil::restoreWindowGeometry(this);
    // Fills the window and creates the member model, so the member list works before init runs.
    // The chat model is created only in init.
    setRoom(PkRoom(*m_room));
}

// Unsubscribes first, so that no event is delivered to a window being torn down. The body stands
// here, where Ui is a complete type, because the unique_ptr needs that to delete it.
PkRoomChatWindow::~PkRoomChatWindow()
{
    EventBus::unsubscribe(this);
}

// Runs from init and again at each skin change. The icons come last because they take their colour
// from the style sheets loaded just before.
void PkRoomChatWindow::loadStyle()
{
    Utils::loadQssList(this, {QStringLiteral("main.qss"),
                              QStringLiteral("pkroomchatwindow/pkroomchatwindow.qss")});
    Utils::setHideBorder(this, true);
    colourIcons(this);
}

// Second stage of the setup, after the constructor: style, button connections and chat model. It
// must run once only, since another run would connect each button again and create a second chat
// model.
void PkRoomChatWindow::init()
{
    PkRoomManager::Scope scope(m_state);
    loadStyle();
    setRoom(PkRoom(*m_room));
    connect(ui->editButton, &QPushButton::clicked, this, [this] {
        // The form already shows the current room, so with the flag set setRoom leaves its content
        // alone, enables it and swaps the edit button for the save button.
        m_editing = true;
        setRoom(PkRoom(*m_room));
    });
    connect(ui->saveButton, &QPushButton::clicked, this, &PkRoomChatWindow::saveRoom);
    connect(ui->startButton, &QPushButton::clicked, this, &PkRoomChatWindow::startPk);
    connect(ui->readyButton, &QPushButton::clicked, this, [this] { setReady(true); });
    connect(ui->cancelReadyButton, &QPushButton::clicked, this, [this] { setReady(false); });
    m_chatModel = new ChatDialogListModel(PkRoomManager::myUserId(), PkRoomManager::getChatList(),
                                          ChatListMode::Room, ui->chatListView);
    m_chatDelegate = new ChatDialogListDelegate(ui->chatListView);
    ui->chatListView->setModel(m_chatModel);
    ui->chatListView->setItemDelegate(m_chatDelegate);
    ui->chatListView->setWordWrap(true);
    connect(ui->inputWidget, &ChatInputWidget::send, this, &PkRoomChatWindow::sendChat);
    refreshChat();
}

void PkRoomChatWindow::showEvent(QShowEvent *event)
{
    PnWindow::showEvent(event);
    Utils::setHideBorder(this, true);
}

// The geometry is saved after the base class has handled the event, whether or not it accepted the
// close. The constructor restores it for the next window.
void PkRoomChatWindow::closeEvent(QCloseEvent *event)
{
    PnWindow::closeEvent(event);
    DialogUtil::saveWindowGeometry(this);
}

void PkRoomChatWindow::toast(const QString &text, int type)
{
    const QPointer<ToastDialog> shown =
        DialogUtil::showToast(ui->msgWidget, text, type, ToastPos::TopCenter, 4000);
    // Server messages and names are shown as text.
    if (shown)
        shown->setTextFormat(Qt::PlainText);
}

// Takes over the given data, then updates title, form, buttons and member list. Callers that only
// want a full redraw pass a copy of *m_room. The data is written into the object m_room points to,
// so whoever else holds that room sees the change.
void PkRoomChatWindow::setRoom(const PkRoom &room)
{
    PkRoomManager::Scope scope(m_state);
    if (m_room != &room)
        *m_room = room;
    const QString title = QStringLiteral("%1的拼字房间").arg(m_room->getUserName());
    ui->titleLabel->setText(title);
    setWindowTitle(title);
    const bool owner = m_room->getUserId() == PkRoomManager::myUserId();
    const bool running = m_room->isStart();
    // Editing lasts only while the user owns the room and no round is running. While it lasts the
    // form is not reloaded, so a redraw, for instance after a member was kicked, does not wipe
    // what the owner has typed. Once either condition fails, editing ends and the form shows the
    // room's data again.
    if (!(m_editing && owner && !running)) {
        m_editing = false;
        ui->pkRoomMsgWidget->setRoom(*m_room);
    }
    ui->editButton->setVisible(!m_editing);
    ui->editButton->setEnabled(owner && !running);
    ui->saveButton->setVisible(m_editing);
    ui->pkRoomMsgWidget->setEnabled(m_editing);

    // Created on the first call only; later calls reuse the pair and pass new data through
    // refreshRoom. This also keeps the delegate's click signal connected just once.
    if (!m_memberModel) {
        m_memberModel =
            new PkRoomUserListModel(PkRoomManager::myUserId(), m_room, ui->userListView);
        m_memberDelegate = new PkRoomUserListDelegate(true, ui->userListView);
        ui->userListView->setModel(m_memberModel);
        ui->userListView->setItemDelegate(m_memberDelegate);
        connect(m_memberDelegate, &InnerButtonItemDelegate::onInnerButtonClicked, this,
                [this](const QModelIndex &index, qsizetype button, QRect) {
                    onMemberButtonClicked(index, button);
                });
    }
    refreshRoom();
}

// Redraws from m_room without touching the form or the title. Before a round the owner sees the
// start button and the others see the ready buttons; during a round all three are hidden and the
// elapsed time appears.
void PkRoomChatWindow::refreshRoom()
{
    PkRoomManager::Scope scope(m_state);
    const qint64 me = PkRoomManager::myUserId();
    const bool owner = m_room->getUserId() == me;
    const bool started = m_room->isStart();
    ui->startButton->setVisible(owner && !started);
    ui->startButton->setEnabled(!started);
    if (owner) {
        ui->readyButton->setVisible(false);
        ui->cancelReadyButton->setVisible(false);
    } else {
        ui->readyButton->setVisible(!started);
        ui->cancelReadyButton->setVisible(!started);
        // Exactly one of the two buttons stays visible for a member found in the list, depending
        // on the ready flag. If the user has no entry there, both remain visible until the round
        // starts.
        if (const PkUser *mine = ownEntry(*m_room, me)) {
            ui->readyButton->setVisible(!started && !mine->isReady());
            ui->cancelReadyButton->setVisible(!started && mine->isReady());
        }
    }
    // A round in a room without chat closes the chat box for every member:
    // the service would refuse each line.
    ui->inputWidget->setEnabled(!(started && !m_room->canChat()));
    ui->startTimeLabel->setVisible(started);
    const qint64 startMs = m_room->getStartTime().toMSecsSinceEpoch();
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    // Whole minutes, rounded down: a start 125000 ms ago gives 125 seconds and thus 2 minutes. A
    // start time of zero or less, or one ahead of the local clock, gives 0 rather than a wild or
    // negative number.
    ui->startTimeLabel->setText(
        QStringLiteral("拼字已进行 %1 分钟")
            .arg(started && startMs > 0 && nowMs > startMs ? (nowMs - startMs) / 1000 / 60 : 0));
    // Sorts the room's own list, not a copy, before the model receives it. Clicks are resolved by
    // using the row as an index into that list, so the two must keep the same order.
    if (started)
        PkRoomManager::sortMembers(*m_room);
    if (m_memberModel)
        m_memberModel->setRoom(*m_room);
}

// Gives 0 until init has created the chat model.
int PkRoomChatWindow::chatLineCount() const
{
    return m_chatModel ? m_chatModel->rowCount() : 0;
}

// Hands the manager's whole chat list to the model. Does nothing before init, so an event that
// arrives early is harmless here; init calls it once the model exists.
void PkRoomChatWindow::refreshChat(bool takeKeyboard)
{
    PkRoomManager::Scope scope(m_state);
    if (!m_chatModel)
        return;
    const int before = m_chatModel->rowCount();
    // setChatList resets the model, which already shows every new line; the
    // view is not told of rows a second time.
    m_chatModel->setChatList(PkRoomManager::getChatList());
    // The line count decides whether something new arrived. With an equal count the view neither
    // scrolls nor asks for the keyboard, so events without a chat line leave the reader's position
    // alone.
    if (m_chatModel->rowCount() == before)
        return;
    ui->chatListView->scrollToBottom();
    // A new line never takes the keyboard from another window of the
    // program: an author typing in the editor would type into the chat. A
    // hidden window is not asked either (X11 would activate it when it is
    // next shown).
    const QWidget *active = QApplication::activeWindow();
    if (takeKeyboard && isVisible() && (!active || active == this))
        activateWindow();
}

// Handler of the input widget's send signal. A returned text explains why the line was refused; a
// failure to send is not reported that way but as a notice line in the chat.
QString PkRoomChatWindow::sendChat(const QString &text)
{
    // The service takes no line of blanks: it would show as sent and reach nobody.
    if (text.trimmed().isEmpty())
        return QStringLiteral("请输入内容");
    PkRoomManager::Scope scope(m_state);
    // Added before sending, so the line is in the chat whatever happens, and a failure notice
    // comes directly below the line it concerns.
    PkRoomManager::appendChat(ChatContentType::Text, PkRoomManager::myUserId(), text);
    if (!PkRoomManager::sendChat(0, text))
        PkRoomManager::appendChat(ChatContentType::NoticeLine, 0, QStringLiteral("发送失败"));
    refreshChat();
    return QString();
}

void PkRoomChatWindow::saveRoom()
{
    PkRoomManager::Scope scope(m_state);
    m_editing = false;
    const PkRoom edited = ui->pkRoomMsgWidget->getRoom();
    if (m_room->isStart()) {
        toast(QStringLiteral("拼字中，无法更变"), ToastType::Error);
        return;
    }
    if (edited.getPkMsg().isEmpty()) {
        toast(QStringLiteral("请输入附加信息"), ToastType::Error);
        return;
    }
    // A locked room needs a password of exactly 6 characters: five or seven are refused. For an
    // unlocked room the password is not looked at.
    if (edited.isLock() && edited.getPassword().size() != 6) {
        toast(QStringLiteral("请输入6位密码"), ToastType::Error);
        return;
    }
    QPointer<LoadingDialog> loading =
        DialogUtil::showLoading(ui->msgWidget, QStringLiteral("修改房间信息"));
    ui->inputWidget->setEnabled(!(edited.isStart() && !edited.canChat()));
    // The answer may come after the window or the loading dialog is gone. Both are held as
    // QPointer, which turns null on deletion; a bare this would dangle. The other requests below
    // use the same pattern.
    QPointer<PkRoomChatWindow> self(this);
    CloudUtil::updatePkRoom(edited, [self, loading, edited](bool ok, const QString &message) {
        if (!self)
            return;
        if (loading)
            loading->close();
        self->onSaveRoomResult(edited, ok, message);
    });
}

void PkRoomChatWindow::onSaveRoomResult(const PkRoom &edited, bool ok, const QString &message)
{
    // The answer can arrive after saveRoom has returned and its scope has ended, so the result
    // methods each open their own.
    PkRoomManager::Scope scope(m_state);
    if (!ok) {
        // Editing is already switched off at this point, so setRoom puts the unchanged room back
        // into the form and brings the edit button back.
        setRoom(PkRoom(*m_room));
        toast(QStringLiteral("修改房间信息失败，") + message, ToastType::Error);
        return;
    }
    // The members stay those the window knows; the form's copy may be older.
    PkRoom saved = edited;
    saved.getUserList() = m_room->getUserList();
    setRoom(saved);
    toast(QStringLiteral("修改成功"), ToastType::Success);
    // The manager's room is updated before the event is posted, so that a receiver reading it
    // finds the saved data.
    PkRoomManager::setCurrentRoom(saved);
    PkRoomManager::post(BusEvent::pkRoomChanged);
}

// Asks the service to start the round. Nothing changes in the window until it agrees, as the start
// time and state come with the room in its answer.
void PkRoomChatWindow::startPk()
{
    QPointer<LoadingDialog> loading =
        DialogUtil::showLoading(ui->msgWidget, QStringLiteral("开始拼字"));
    QPointer<PkRoomChatWindow> self(this);
    CloudUtil::startPkRoom([self, loading](const PkRoom &room, bool ok, const QString &message) {
        if (!self)
            return;
        if (loading)
            loading->close();
        self->onStartPkResult(room, ok, message);
    });
}

void PkRoomChatWindow::onStartPkResult(const PkRoom &room, bool ok, const QString &message)
{
    PkRoomManager::Scope scope(m_state);
    if (!ok) {
        toast(QStringLiteral("开始拼字失败，") + message, ToastType::Error);
        return;
    }
    // The service's room replaces the whole local one, members included. If it is marked as
    // started, setRoom also ends any editing in progress.
    setRoom(room);
    PkRoomManager::appendChat(ChatContentType::NoticeLine, 0, QStringLiteral("拼字已开始"));
    refreshChat();
    PkRoomManager::post(BusEvent::pkStarted);
}

// Serves both ready buttons. The flag travels in the lambda, so that the answer is applied to the
// request it belongs to.
void PkRoomChatWindow::setReady(bool ready)
{
    QPointer<LoadingDialog> loading =
        DialogUtil::showLoading(ui->msgWidget, QStringLiteral("请求中"));
    QPointer<PkRoomChatWindow> self(this);
    CloudUtil::prepare(ready, [self, loading, ready](bool ok, const QString &message) {
        if (!self)
            return;
        if (loading)
            loading->close();
        self->onSetReadyResult(ready, ok, message);
    });
}

void PkRoomChatWindow::onSetReadyResult(bool ready, bool ok, const QString &message)
{
    PkRoomManager::Scope scope(m_state);
    const QString what = ready ? QStringLiteral("准备") : QStringLiteral("取消准备");
    if (!ok) {
        toast(what + QStringLiteral("失败，") + message, ToastType::Error);
        return;
    }
    // Changes the entry inside the room's list, which refreshRoom then reads to swap the two ready
    // buttons. If the user is not in the list this step is skipped, and the notice line and event
    // still follow.
    if (PkUser *mine = ownEntry(*m_room, PkRoomManager::myUserId()))
        mine->setIsReady(ready);
    refreshRoom();
    PkRoomManager::appendChat(ChatContentType::NoticeLine, 0, QStringLiteral("您已") + what);
    refreshChat();
    // The service tells only the others: the floating window learns it here.
    PkRoomManager::post(BusEvent::pkUserReady);
}

// Button 1 of a row kicks the member and button 0 opens the user's details; other numbers do
// nothing. The row serves as an index into the room's member list.
void PkRoomChatWindow::onMemberButtonClicked(const QModelIndex &index, qsizetype button)
{
    if (!index.isValid())
        return;
    if (button == 1) {
        kickUser(index.row());
        return;
    }
    // The row may be gone by now (a member left while the pointer moved).
    const int row = index.row();
    if (button == 0 && row >= 0 && row < m_room->getUserList().size())
        UserDetailDialog::openFor(m_room->getUserList().at(row).getId(), QPoint(), this);
}

// The row is checked again against the current list, as it comes from a click on a view that may
// lag behind it.
void PkRoomChatWindow::kickUser(int row)
{
    if (row < 0 || row >= m_room->getUserList().size())
        return;
    // A copy, not a reference: the list can change while the request is under way. Id and name are
    // then captured by value, so the answer does not depend on the row any more.
    const PkUser member = m_room->getUserList().at(row);
    QPointer<LoadingDialog> loading =
        DialogUtil::showLoading(ui->msgWidget, QStringLiteral("踢出用户"));
    QPointer<PkRoomChatWindow> self(this);
    const qint64 id = member.getId();
    const QString name = member.getName();
    CloudUtil::kickPkUser(id, [self, loading, id, name](bool ok, const QString &message) {
        if (!self)
            return;
        if (loading)
            loading->close();
        self->onKickUserResult(id, name, ok, message);
    });
}

void PkRoomChatWindow::onKickUserResult(qint64 userId, const QString &name, bool ok,
                                        const QString &message)
{
    PkRoomManager::Scope scope(m_state);
    if (!ok) {
        toast(QStringLiteral("踢出用户失败，") + message, ToastType::Error);
        return;
    }
    QList<PkUser> &users = m_room->getUserList();
    // Looks the member up by id, because rows may have shifted since the click. If the member has
    // already left, nothing is removed. The loop ends right after a removal, so i is not used on
    // the shortened list.
    for (qsizetype i = 0; i < users.size(); ++i) {
        if (users.at(i).getId() == userId) {
            users.removeAt(i);
            break;
        }
    }
    // Taken from the list's size instead of counting down by one, so it stays right even when the
    // member was already gone.
    m_room->setNowLen(int(users.size()));
    PkRoomManager::appendChat(ChatContentType::NoticeLine, 0,
                              QStringLiteral("您已将用户【%1】踢出房间").arg(name));
    refreshChat();
    setRoom(PkRoom(*m_room));
    // Every other view of the shared room (the panel, the floating window) is told too.
    PkRoomManager::post(BusEvent::pkRoomChanged);
}

// Redraws from the shared room and the manager's chat list, not from the payload. Whoever posts an
// event must therefore have updated both beforehand, or the window shows the old state. Posts the
// manager counts as foreign to m_state are dropped first.
void PkRoomChatWindow::onEventBus(int event, void *payload)
{
    if (PkRoomManager::isForeignPost(event, m_state))
        return;
    PkRoomManager::Scope scope(m_state);
    switch (event) {
    case BusEvent::skinChanged:
        loadStyle();
        return;
    case BusEvent::writingLockChanged: {
        // Read before the flag changes, because in Qt setWindowFlag hides a visible window. It is
        // shown again only if it was visible, so a hidden window does not pop up when the lock
        // changes. The payload counts here only as null or not null: not null keeps the window on
        // top.
        const bool shown = isVisible();
        setWindowFlag(Qt::WindowStaysOnTopHint, payload != nullptr);
        if (shown) {
            show();
            raise();
        }
        return;
    }
    default:
        break;
    }
    // The result of a round comes into view without the keyboard, which may
    // be in any program the author writes in.
    refreshChat(event != BusEvent::pkEnded);
    // These events can change the members or end the round, so buttons, time and member list are
    // redrawn. A chat message needs only the refresh already done above.
    switch (event) {
    case BusEvent::pkUserJoined:
    case BusEvent::pkUserLeft:
    case BusEvent::pkUserKicked:
    case BusEvent::pkUserProgress:
    case BusEvent::pkUserReady:
    case BusEvent::pkEnded:
        refreshRoom();
        break;
    case BusEvent::pkStarted: {
        BaseDialog *dialog = DialogUtil::createBaseDialog(
            this, QStringLiteral("拼字开始"), QStringLiteral("拼字已经开始，赶快去码字吧！"), true,
            false, false, 0, false, QString(), 1, 32767);
        // Shown without a nested loop: this runs inside the delivery of a frame.
        connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
        dialog->showWithMask();
        break;
    }
    default:
        break;
    }
}
