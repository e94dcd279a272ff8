/*
 * Keeps a panel in step with one competition room: it replaces and drops the channel client, turns
 * incoming frames into changes of the room held by PkRoomManager, and shows that room in its
 * labels, a chat window and a floating view. Frames enter through onNoticeReceive() and bus events
 * through onEventBus(); handlers that change what the labels say end in showRoom().
 * connectServer() resets everything for a new client, while teardown() resets without making one.
 * The entry points open a Scope on m_state before they work with the room, because PkRoomManager's
 * calls are not told which state to use.
 */
#include "competition/pkconnectionwidget.h"

#include "competition/competitionlog.h"
#include "competition/pkroomchatwindow.h"
#include "competition/pkroomform.h"
#include "competition/pkroommanager.h"
#include "competition/pkroommessagewidget.h"
#include "competition/pkroomtext.h"
#include "competition/pkroomtype.h"
#include "core/busevent.h"
#include "core/eventbus.h"
#include "core/settingutil.h"
#include "core/utils.h"
#include "db/cachemanager.h"
#include "db/chatcontenttype.h"
#include "db/userdatacache.h"
#include "net/cloudutil.h"
#include "net/pknotice.h"
#include "net/pkroom.h"
#include "net/pkwebsocketclient.h"
#include "ui/framework/basedialog.h"
#include "ui/framework/dialogutil.h"
#include "ui/framework/loadingdialog.h"
#include "widgets/elidedlabel.h"
#include "widgets/roundimageview.h"
#include "widgets/svglabel.h"
#include "widgets/svgtoolbutton.h"

#include <QHBoxLayout>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

const QString FlowGroup = QStringLiteral("PkRoom");
const QString FlowKey = QStringLiteral("showPkFlowView");

// The floating view is on until the user turns it off: a missing setting reads as true.
bool flowViewSetting()
{
    return SettingUtil::value(FlowGroup, FlowKey, true).toBool();
}

// Text that is not a JSON object yields an empty object rather than an error, so a handler then
// builds its room or user from no fields.
QJsonObject objectOf(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// The first member with the id, or -1.
qsizetype memberIndex(PkRoom &room, qint64 id)
{
    const QList<PkUser> &users = room.getUserList();
    for (qsizetype i = 0; i < users.size(); ++i) {
        if (users.at(i).getId() == id)
            return i;
    }
    return -1;
}

void notice(const QString &text, qint64 userId)
{
    PkRoomManager::appendChat(ChatContentType::NoticeLine, userId, text);
}

} // namespace

struct PkConnectionWidget::Ui
{
    QLabel *titleLabel = nullptr;
    QLabel *connetStatusLabel = nullptr;
    SvgToolButton *refreshConnect = nullptr;
    QStackedWidget *mainStackedWidget = nullptr;
    QWidget *noPkRoomPage = nullptr;
    QWidget *pkRoomMessagePage = nullptr;
    QLabel *noPkRoomLabel = nullptr;
    RoundImageView *userImageView = nullptr;
    ElidedLabel *roomTitleLabel = nullptr;
    QLabel *roomNoLabel = nullptr;
    QLabel *roomTypeLabel = nullptr;
    QLabel *userCountLabel = nullptr;
    QLabel *roomTargetLabel = nullptr;
    QLabel *roomStatusLabel = nullptr;
    SvgLabel *computerLabel = nullptr;
    SvgLabel *phoneLabel = nullptr;
    SvgLabel *lockLabel = nullptr;
    SvgToolButton *showPkFlowViewButton = nullptr;
    QPushButton *openDetailButton = nullptr;
    QPushButton *leaveRoomButton = nullptr;

    static QPushButton *button(QWidget *parent, const char *name, const QString &text)
    {
        auto *b = new QPushButton(text, parent);
        b->setObjectName(QString::fromLatin1(name));
        b->setFixedSize(60, 20);
        b->setCursor(Qt::PointingHandCursor);
        return b;
    }

    // The room labels start with sample texts, which showRoom() overwrites.
    void setupUi(QWidget *panel)
    {
        using PkRoomForm::label;
        using PkRoomForm::svgButton;
        panel->setObjectName(QStringLiteral("PkConnectionWidget"));
        panel->resize(253, 151);
        panel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        auto *layout = new QVBoxLayout(panel);

        auto *head = new QHBoxLayout;
        titleLabel = label(panel, "titleLabel", QStringLiteral("拼字信息"));
        connetStatusLabel = label(panel, "connetStatusLabel", QStringLiteral("● 未连接"));
        refreshConnect = svgButton(panel, "refreshConnect", ":/res/svg/ic_refresh.svg");
        refreshConnect->setToolTip(QStringLiteral("重新连接"));
        head->addWidget(titleLabel, 1);
        head->addWidget(connetStatusLabel);
        head->addWidget(refreshConnect);
        layout->addLayout(head);

        mainStackedWidget = new QStackedWidget(panel);
        mainStackedWidget->setObjectName(QStringLiteral("mainStackedWidget"));
        // Created without a parent; adding it to the stack below makes the stack its owner.
        noPkRoomPage = new QWidget;
        noPkRoomPage->setObjectName(QStringLiteral("noPkRoomPage"));
        auto *empty = new QVBoxLayout(noPkRoomPage);
        noPkRoomLabel = label(noPkRoomPage, "noPkRoomLabel", QStringLiteral("未加入拼字房间"));
        noPkRoomLabel->setEnabled(false);
        noPkRoomLabel->setAlignment(Qt::AlignCenter);
        empty->addWidget(noPkRoomLabel);
        mainStackedWidget->addWidget(noPkRoomPage);

        pkRoomMessagePage = new QWidget;
        pkRoomMessagePage->setObjectName(QStringLiteral("pkRoomMessagePage"));
        auto *row = new QHBoxLayout(pkRoomMessagePage);
        row->setContentsMargins(6, 6, 0, 0);
        userImageView = new RoundImageView(pkRoomMessagePage);
        userImageView->setObjectName(QStringLiteral("userImageView"));
        userImageView->setFixedSize(34, 34);
        row->addWidget(userImageView, 0, Qt::AlignTop);
        auto *column = new QVBoxLayout;
        column->setSpacing(4);
        roomTitleLabel = new ElidedLabel(pkRoomMessagePage);
        roomTitleLabel->setObjectName(QStringLiteral("roomTitleLabel"));
        // The title holds a user's name, which must not be read as markup.
        roomTitleLabel->setTextFormat(Qt::PlainText);
        roomTitleLabel->setText(QStringLiteral("用户名称的拼字房间"));
        column->addWidget(roomTitleLabel);

        auto *line1 = new QHBoxLayout;
        roomNoLabel = label(pkRoomMessagePage, "roomNoLabel", QStringLiteral("房间号：123456"));
        roomNoLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
        roomTypeLabel = label(pkRoomMessagePage, "roomTypeLabel", QStringLiteral("字数房"));
        userCountLabel = label(pkRoomMessagePage, "userCountLabel", QStringLiteral("1/10"));
        line1->addWidget(roomNoLabel);
        line1->addWidget(roomTypeLabel);
        line1->addStretch(1);
        line1->addWidget(userCountLabel);
        column->addLayout(line1);

        auto *line2 = new QHBoxLayout;
        roomTargetLabel =
            label(pkRoomMessagePage, "roomTargetLabel", QStringLiteral("目标12221字"));
        roomStatusLabel = label(pkRoomMessagePage, "roomStatusLabel", QStringLiteral("拼字中"));
        line2->addWidget(roomTargetLabel);
        line2->addWidget(roomStatusLabel);
        line2->addStretch(1);
        const PkRoomForm::Marks marks = PkRoomForm::addMarks(pkRoomMessagePage, line2);
        computerLabel = marks.computer;
        phoneLabel = marks.phone;
        lockLabel = marks.lock;
        column->addLayout(line2);

        auto *line3 = new QHBoxLayout;
        showPkFlowViewButton =
            svgButton(pkRoomMessagePage, "showPkFlowViewButton", ":/res/svg/ic_float.svg");
        showPkFlowViewButton->setToolTip(QStringLiteral("显示(隐藏)悬浮窗"));
        showPkFlowViewButton->setCheckable(true);
        showPkFlowViewButton->setChecked(true);
        openDetailButton =
            button(pkRoomMessagePage, "openDetailButton", QStringLiteral("打开详细"));
        leaveRoomButton = button(pkRoomMessagePage, "leaveRoomButton", QStringLiteral("离开房间"));
        line3->addWidget(showPkFlowViewButton);
        line3->addStretch(1);
        line3->addWidget(openDetailButton);
        line3->addWidget(leaveRoomButton);
        column->addLayout(line3);
        row->addLayout(column, 1);
        mainStackedWidget->addWidget(pkRoomMessagePage);
        // The room page is current only until the constructor calls connectServer(), which
        // switches to the empty page.
        mainStackedWidget->setCurrentIndex(1);
        layout->addWidget(mainStackedWidget);
    }
};

// A null state falls back to processState(). setupUi() has to come before connectServer(), which
// writes to the labels and switches the page.
PkConnectionWidget::PkConnectionWidget(QWidget *parent, PkRoomState *state)
    : InitWidget(parent)
    , ui(std::make_unique<Ui>())
    , m_state(state ? state : PkRoomManager::processState())
{
    ui->setupUi(this);
    EventBus::subscribe(this,
                        {BusEvent::pkRoomLeft, BusEvent::pkRoomJoined, BusEvent::pkRoomChanged,
                         BusEvent::pkStarted, BusEvent::showPkRoomChat});
    connectServer();
}

// Unsubscribing comes first, so that no bus event reaches a panel being taken apart. The chat
// window and the floating view are not created as children of this panel, so they are closed here.
// The empty reason keeps closeRoomWindow() from showing a toast.
PkConnectionWidget::~PkConnectionWidget()
{
    EventBus::unsubscribe(this);
    PkRoomManager::Scope scope(m_state);
    PkRoomManager::destroyClient();
    PkRoomManager::reset();
    showNoRoomPage();
    closeFlowView();
    closeRoomWindow(QString());
}

PkRoomChatWindow *PkConnectionWidget::chatWindow() const
{
    return m_chatWindow;
}

PkRoomMessageWidget *PkConnectionWidget::flowView() const
{
    return m_flowView;
}

void PkConnectionWidget::init()
{
    connect(ui->refreshConnect, &QToolButton::clicked, this, &PkConnectionWidget::connectServer);
    connect(ui->leaveRoomButton, &QPushButton::clicked, this, &PkConnectionWidget::leaveRoom);
    connect(ui->openDetailButton, &QPushButton::clicked, this, &PkConnectionWidget::openChatWindow);
    connect(ui->showPkFlowViewButton, &QToolButton::clicked, this,
            &PkConnectionWidget::toggleFlowView);
}

// Starts from nothing each time: the old client and room state go before the new client is made,
// so what was shown for the earlier room does not linger. An open chat window is left alone. A
// caller with a room to show must call showRoom() afterwards.
void PkConnectionWidget::connectServer()
{
    PkRoomManager::Scope scope(m_state);
    PkRoomManager::destroyClient();
    PkRoomManager::reset();
    showNoRoomPage();
    closeFlowView();
    PkWebSocketClient *client = PkRoomManager::createClient();
    setConnectState(PkConnectState::Connecting);
    connect(client, &PkWebSocketClient::onNoticeReceive, this,
            &PkConnectionWidget::onNoticeReceive);
    // From the start of connecting until a disconnect the button stays disabled, so a click cannot
    // throw away a live channel.
    connect(client, &PkWebSocketClient::pkRoomStartConnect, this, [this] {
        setConnectState(PkConnectState::Connecting);
        ui->refreshConnect->setEnabled(false);
    });
    connect(client, &PkWebSocketClient::pkRoomConnected, this, [this] {
        setConnectState(PkConnectState::Connected);
        ui->refreshConnect->setEnabled(false);
    });
    connect(client, &PkWebSocketClient::pkRoomDisconnected, this, [this] {
        setConnectState(PkConnectState::Disconnected);
        ui->refreshConnect->setEnabled(true);
    });
}

void PkConnectionWidget::setConnectState(int state)
{
    QLabel *label = ui->connetStatusLabel;
    label->setProperty("type", state);
    switch (state) {
    case PkConnectState::Connecting:
        label->setText(QStringLiteral("● 连接中"));
        break;
    case PkConnectState::Connected:
        label->setText(QStringLiteral("● 已连接"));
        break;
    case PkConnectState::Disconnected:
        label->setText(QStringLiteral("● 已断开"));
        break;
    case PkConnectState::NotConnected:
        label->setText(QStringLiteral("● 未连接"));
        break;
    default:
        break;
    }
    // A style sheet rule that depends on the type property is evaluated again only when the widget
    // is repolished.
    Utils::repolish(label);
}

void PkConnectionWidget::showNoRoomPage()
{
    ui->mainStackedWidget->setCurrentWidget(ui->noPkRoomPage);
}

void PkConnectionWidget::toastOnPanel(const QString &text, int type)
{
    // Texts with member names are shown exactly as given, never as markup.
    const QPointer<ToastDialog> toast =
        DialogUtil::showToast(this, text, type, ToastPos::TopCenter, 4000);
    if (toast)
        toast->setTextFormat(Qt::PlainText);
}

// Callers pass markup, unlike with toastOnPanel(), so they have to escape outside text first, as
// closeRoomWindow() does.
void PkConnectionWidget::toastOnWindow(const QString &text, int type)
{
    DialogUtil::showToast(window(), text, type, ToastPos::BottomRight, 0);
}

// ---- frames ----

void PkConnectionWidget::onNoticeReceive(const PkNotice &notice)
{
    // Holds for every handler in the switch; they rely on it and work on the current room without
    // choosing a state themselves.
    PkRoomManager::Scope scope(m_state);
    switch (notice.getType()) {
    case PkNoticeType::RoomChanged:
    case PkNoticeType::RoomInfo:
        onRoomMessage(notice);
        break;
    case PkNoticeType::UserJoin:
        onUserJoin(notice);
        break;
    case PkNoticeType::UserLeave:
        onUserLeave(notice);
        break;
    case PkNoticeType::PkStart:
        onPkRoomStart(notice);
        break;
    case PkNoticeType::PkEnd:
        onPkEnd(notice);
        break;
    case PkNoticeType::ChatMessage:
        onChatMessage(notice);
        break;
    case PkNoticeType::Ready:
        onReadyChanged(notice);
        break;
    case PkNoticeType::UserUpdate:
        onUserUpdate(notice);
        break;
    case PkNoticeType::Kick:
        onUserKicked(notice);
        break;
    case PkNoticeType::RoomClose:
        onRoomClose(notice);
        break;
    case PkNoticeType::ChatRefused:
        onChatRefused(notice);
        break;
    default:
        break;
    }
}

// Both frame types carry a whole room, which replaces the current one. A change is noted in the
// chat and posted on the bus; plain room info brings up the floating view instead.
void PkConnectionWidget::onRoomMessage(const PkNotice &frame)
{
    showRoom(PkRoom(objectOf(frame.getMsg())));
    if (frame.getType() == PkNoticeType::RoomChanged) {
        // The owner who made the change was told by its own window.
        const qint64 from = frame.getFromUserId();
        if (from != 0 && from != PkRoomManager::myUserId())
            notice(QStringLiteral("房主变更房间信息"), from);
        PkRoomManager::post(BusEvent::pkRoomChanged);
    } else {
        showFlowView();
    }
}

// For members 4 and 9, another join of 9 replaces index 1 and the count stays 2. An id of 0
// identifies nobody, so such a user is always appended.
void PkConnectionWidget::onUserJoin(const PkNotice &frame)
{
    const PkUser user(objectOf(frame.getMsg()));
    PkRoom &room = PkRoomManager::getCurrentRoom();
    QList<PkUser> &users = room.getUserList();
    // A member who joins again replaces the old entry instead of showing twice.
    const qsizetype existing = user.getId() != 0 ? memberIndex(room, user.getId()) : -1;
    if (existing >= 0)
        users[existing] = user;
    else
        users.append(user);
    room.setNowLen(int(users.size()));
    notice(QStringLiteral("用户【%1】加入房间").arg(user.getName()), user.getId());
    showRoom(room);
    PkRoomManager::post(BusEvent::pkUserJoined);
}

// The sender is the member who left, and the message text is the id of the owner from then on.
// With owner 5 leaving and "7" in the frame, 5 is removed, 7 differs from the stored owner and
// takes over the room. If the leaver is not in the list, the frame changes nothing.
void PkConnectionWidget::onUserLeave(const PkNotice &frame)
{
    PkRoom &room = PkRoomManager::getCurrentRoom();
    const qint64 leaver = frame.getFromUserId();
    const qsizetype index = memberIndex(room, leaver);
    if (index < 0)
        return;
    const PkUser gone = room.getUserList().takeAt(index);
    room.setNowLen(int(room.getUserList().size()));
    const QString left = QStringLiteral("用户【%1】离开房间").arg(gone.getName());
    notice(left, leaver);
    toastOnPanel(left, ToastType::Normal);

    bool isNumber = false;
    const qint64 owner = frame.getMsg().trimmed().toLongLong(&isNumber);
    // A frame without a usable owner keeps the one the room has.
    if (isNumber && owner >= 1 && owner != room.getUserId()) {
        room.setUserId(owner);
        const qsizetype heir = memberIndex(room, owner);
        if (heir >= 0) {
            const QString name = room.getUserList().at(heir).getName();
            // showRoom() builds the title from this name, so it is updated along with the owner's
            // id.
            room.setUserName(name);
            const QString moved = QStringLiteral("房主已转移给【%1】").arg(name);
            notice(moved, leaver);
            toastOnPanel(moved, ToastType::Success);
        }
        if (owner == PkRoomManager::myUserId()) {
            notice(QStringLiteral("您已成为拼字房间的房主"), leaver);
            // With the chat window on screen the line just added is enough; otherwise a toast on
            // the main window announces it.
            if (!m_chatWindow || !m_chatWindow->isVisible())
                toastOnWindow(QStringLiteral("<h3>拼字房间</h3>您已成为拼字房间的房主！"),
                              ToastType::Success);
        }
    } else if (!isNumber || owner < 1) {
        qCWarning(lcPk) << "PkConnectionWidget::onUserLeave: no owner in the frame, kept"
                        << room.getUserId();
    }
    showRoom(room);
    PkRoomManager::post(BusEvent::pkUserLeft);
}

// The lock is started once on either path. With the chat window visible, pkStarted comes back to
// onEventBus(), which marks the room started and calls startRoomLock(); otherwise the lock is
// started here after a toast.
void PkConnectionWidget::onPkRoomStart(const PkNotice &frame)
{
    qCDebug(lcPk) << "PkConnectionWidget::onPkRoomStart";
    showRoom(PkRoom(objectOf(frame.getMsg())));
    notice(QStringLiteral("拼字已开始"), 0);
    if (m_chatWindow && m_chatWindow->isVisible()) {
        PkRoomManager::post(BusEvent::pkStarted);
        return;
    }
    toastOnWindow(QStringLiteral("<h3>拼字房间</h3>拼字已经开始，赶快去码字吧！"),
                  ToastType::Success);
    PkRoomManager::startRoomLock(PkRoomManager::getCurrentRoom());
}

// The frame text is used twice: as the finished room to show and, unchanged, as the chat entry
// holding the result.
void PkConnectionWidget::onPkEnd(const PkNotice &frame)
{
    showRoom(PkRoom(objectOf(frame.getMsg())));
    PkRoomManager::appendChat(ChatContentType::PkResult, 0, frame.getMsg());
    // The result comes into view, but an author still typing in the editor
    // goes on typing there: the keys must not go into the room's chat.
    showChatWindow(false);
    // The payload pointer is not const, hence the copy; it lives only until this method returns.
    PkNotice copy = frame;
    PkRoomManager::post(BusEvent::pkEnded, &copy);
}

void PkConnectionWidget::onChatMessage(const PkNotice &frame)
{
    PkRoomManager::appendChat(ChatContentType::Text, frame.getFromUserId(), frame.getMsg());
    PkRoomManager::post(BusEvent::pkChatMessage);
}

// The flag changes in place in the current room, through a reference to the list entry. Only the
// exact text "true" means ready; "1" or "True" clears the flag.
void PkConnectionWidget::onReadyChanged(const PkNotice &frame)
{
    PkRoom &room = PkRoomManager::getCurrentRoom();
    const qsizetype index = memberIndex(room, frame.getFromUserId());
    if (index < 0)
        return;
    const bool ready = frame.getMsg() == QLatin1String("true");
    PkUser &user = room.getUserList()[index];
    user.setIsReady(ready);
    notice(QStringLiteral("用户【%1】%2")
               .arg(user.getName(), ready ? QStringLiteral("已准备") : QStringLiteral("取消准备")),
           user.getId());
    PkRoomManager::post(BusEvent::pkUserReady);
}

// Replaces the whole member entry with the one from the frame. Unknown ids and id 0 leave the list
// alone, yet the event is posted in every case.
void PkConnectionWidget::onUserUpdate(const PkNotice &frame)
{
    const PkUser user(objectOf(frame.getMsg()));
    PkRoom &room = PkRoomManager::getCurrentRoom();
    const qsizetype index = memberIndex(room, user.getId());
    if (index >= 0 && user.getId() != 0)
        room.getUserList()[index] = user;
    PkRoomManager::post(BusEvent::pkUserProgress);
}

// The message text is the id of the member removed. If it is the user's own, the room is taken
// down and a toast explains why; otherwise the member is removed from a copy, which becomes the
// current room in showRoom().
void PkConnectionWidget::onUserKicked(const PkNotice &frame)
{
    bool isNumber = false;
    const qint64 kicked = frame.getMsg().trimmed().toLongLong(&isNumber);
    if (!isNumber || kicked == 0)
        return;
    if (kicked == PkRoomManager::myUserId()) {
        teardown();
        closeRoomWindow(QString());
        toastOnWindow(QStringLiteral("<h3>拼字房间</h3>非常抱歉，您已被房主请出房间！"),
                      ToastType::Error);
        return;
    }
    PkRoom copy = PkRoomManager::getCurrentRoom();
    const qsizetype index = memberIndex(copy, kicked);
    if (index < 0)
        return;
    const PkUser gone = copy.getUserList().takeAt(index);
    copy.setNowLen(int(copy.getUserList().size()));
    notice(QStringLiteral("用户【%1】被房主踢出").arg(gone.getName()), kicked);
    showRoom(copy);
    PkRoomManager::post(BusEvent::pkUserKicked);
}

void PkConnectionWidget::onRoomClose(const PkNotice &frame)
{
    // The window goes first: closeRoomWindow() shows the reason only while isInRoom() holds, and
    // teardown() resets the state behind it.
    closeRoomWindow(frame.getMsg());
    teardown();
}

// refuseChat() reports whether the refused line was found in this state's chat; only then is there
// something to redraw.
void PkConnectionWidget::onChatRefused(const PkNotice &frame)
{
    if (!PkRoomManager::refuseChat(frame.getMsg(), frame.getReason())) {
        qCDebug(lcPk) << "PkConnectionWidget::onChatRefused: not a line of this desktop";
        return;
    }
    if (m_chatWindow)
        m_chatWindow->refreshChat();
}

// Ends the room without opening another channel, which is what sets it apart from connectServer().
// The chat window is not touched, so callers pair this with closeRoomWindow().
void PkConnectionWidget::teardown()
{
    PkRoomManager::Scope scope(m_state);
    PkRoomManager::destroyClient();
    // The channel was ended on purpose, not lost: the client's last report
    // ("已断开") would read as a fault.
    setConnectState(PkConnectState::NotConnected);
    PkRoomManager::reset();
    showNoRoomPage();
    closeFlowView();
}

// ---- bus ----

void PkConnectionWidget::onEventBus(int event, void *payload)
{
    // Several panels can listen on the same bus, so a post that belongs to another state is
    // dropped before anything changes.
    if (PkRoomManager::isForeignPost(event, m_state))
        return;
    PkRoomManager::Scope scope(m_state);
    switch (event) {
    // onLeaveRoomResult() posts this too, so a leave confirmed on the panel is finished here.
    case BusEvent::pkRoomLeft:
        teardown();
        closeRoomWindow(QString());
        break;
    case BusEvent::pkRoomJoined: {
        if (!payload)
            break;
        // Copied before connectServer() resets the room state, so the payload is not needed past
        // this line. showRoom() has to follow the reset, which also brings back the empty page,
        // and openChatWindow() then reads the current room that showRoom() has set.
        const PkRoom joined = *static_cast<const PkRoom *>(payload);
        connectServer();
        showRoom(joined);
        openChatWindow();
        showFlowView();
        break;
    }
    case BusEvent::pkRoomChanged:
        showRoom(PkRoomManager::getCurrentRoom());
        break;
    case BusEvent::pkStarted: {
        PkRoom &room = PkRoomManager::getCurrentRoom();
        room.setIsStart(true);
        showRoom(room);
        PkRoomManager::startRoomLock(room);
        break;
    }
    case BusEvent::showPkRoomChat:
        openChatWindow();
        break;
    default:
        break;
    }
}

// ---- view ----

void PkConnectionWidget::showRoom(const PkRoom &room)
{
    // Makes the given room current, then fills the panel and the chat window from the stored one.
    // Callers may pass the reference from getCurrentRoom() after editing it in place.
    PkRoomManager::Scope scope(m_state);
    PkRoomManager::setCurrentRoom(room);
    PkRoom &current = PkRoomManager::getCurrentRoom();
    ui->mainStackedWidget->setCurrentWidget(ui->pkRoomMessagePage);
    CacheManager *cache = CacheManager::instance();
    for (const PkUser &user : current.getUserList()) {
        if (user.getId() == 0)
            continue;
        UserDataCache row;
        row.setId(user.getId());
        row.setName(user.getName());
        row.setUserImgUrl(user.getUserImgUrl());
        cache->saveUserCache(row);
    }
    Utils::downloadUserImg(current.getUserId(), ui->userImageView);
    ui->roomTitleLabel->setText(QStringLiteral("%1的拼字房间").arg(current.getUserName()));
    ui->roomNoLabel->setText(PkRoomText::numberText(current));
    ui->roomTypeLabel->setText(PkRoomText::typeText(current.getPkType()));
    ui->userCountLabel->setText(PkRoomText::countText(current));
    ui->roomTargetLabel->setText(PkRoomText::targetText(current));
    ui->roomStatusLabel->setText(PkRoomText::statusText(current));
    ui->lockLabel->setVisible(current.isLock());
    // PhoneOnly hides the computer mark and PcOnly the phone mark; with any other limit both show.
    ui->computerLabel->setVisible(current.getEquipmentLimit() != PkEquipmentLimit::PhoneOnly);
    ui->phoneLabel->setVisible(current.getEquipmentLimit() != PkEquipmentLimit::PcOnly);
    // setChecked() does not emit clicked, so this cannot run toggleFlowView().
    ui->showPkFlowViewButton->setChecked(flowViewSetting());
    if (m_chatWindow)
        m_chatWindow->setRoom(current);
}

void PkConnectionWidget::openChatWindow()
{
    showChatWindow(true);
}

// The window is made on first use and kept until closeRoomWindow() drops it. takeKeyboard is false
// when a result arrives unasked, and true when openChatWindow() is the caller.
void PkConnectionWidget::showChatWindow(bool takeKeyboard)
{
    PkRoomManager::Scope scope(m_state);
    if (!m_chatWindow)
        m_chatWindow = new PkRoomChatWindow(&PkRoomManager::getCurrentRoom(), nullptr, m_state);
    // Unasked for, the window is mapped without the focus where the window
    // manager honours it.
    m_chatWindow->setAttribute(Qt::WA_ShowWithoutActivating, !takeKeyboard);
    m_chatWindow->showNormal();
    // A window that already existed may hold an older room, so it is given the current one on
    // every call.
    m_chatWindow->setRoom(PkRoomManager::getCurrentRoom());
    m_chatWindow->raise();
    if (takeKeyboard)
        m_chatWindow->activateWindow();
}

// With the setting on, a second call finds the view open and does nothing. With it off, a toast
// reminds the user of the room instead.
void PkConnectionWidget::showFlowView()
{
    PkRoomManager::Scope scope(m_state);
    if (flowViewSetting()) {
        if (!m_flowView) {
            m_flowView = new PkRoomMessageWidget(nullptr, m_state);
            m_flowView->show();
        }
        return;
    }
    DialogUtil::showToast(window(), QStringLiteral("您当前仍在拼字房间中"), ToastType::Success,
                          ToastPos::TopCenter, 4000);
}

void PkConnectionWidget::closeFlowView()
{
    if (!m_flowView)
        return;
    PkRoomMessageWidget *view = m_flowView;
    // The member is emptied before close(), so code run by closing finds no view to close again.
    // deleteLater() puts the deletion off until control is back in the event loop.
    m_flowView.clear();
    view->close();
    view->deleteLater();
}

// The setting is saved first because showFlowView() reads it: with the old value false it would
// show the toast and no window.
void PkConnectionWidget::toggleFlowView(bool checked)
{
    SettingUtil::setValue(FlowGroup, FlowKey, checked);
    if (checked)
        showFlowView();
    else
        closeFlowView();
}

// Two independent parts: the chat window is dropped if there is one, and a toast gives the reason
// if the user is in a room and the reason is not empty. An empty string therefore closes quietly.
void PkConnectionWidget::closeRoomWindow(const QString &reason)
{
    PkRoomManager::Scope scope(m_state);
    if (m_chatWindow) {
        PkRoomChatWindow *chat = m_chatWindow;
        m_chatWindow.clear();
        chat->close();
        chat->deleteLater();
    }
    if (PkRoomManager::isInRoom() && !reason.isEmpty()) {
        // The reason comes from the service and is shown as text inside the markup.
        toastOnWindow(QStringLiteral("<h3>房间关闭</h3>") + reason.toHtmlEscaped(),
                      ToastType::Error);
    }
}

// ---- leaving and closing ----

void PkConnectionWidget::leaveRoom()
{
    BaseDialog *dialog = DialogUtil::createConfirmDialog(
        window(), QStringLiteral("离开拼字房间"), QStringLiteral("您是否确定要离开拼字房间吗？"));
    // exec() runs its own event loop, in which the dialog can be deleted along with its parent;
    // the guard is then null and the dialog is not deleted twice.
    const QPointer<BaseDialog> guard(dialog);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    if (guard)
        delete guard.data();
    if (!accepted)
        return;
    QPointer<LoadingDialog> loading = DialogUtil::showLoading(this, QStringLiteral("离开房间"));
    // The answer can come after the panel is gone, so the callback holds guarded pointers and
    // touches nothing once self is null.
    QPointer<PkConnectionWidget> self(this);
    CloudUtil::leavePkRoom([self, loading](bool ok, const QString &message) {
        if (!self)
            return;
        if (loading)
            loading->close();
        self->onLeaveRoomResult(ok, message);
    });
}

// On success the cleaning up is left to onEventBus(), which receives the pkRoomLeft posted here.
// On failure the room and the channel stay as they were.
void PkConnectionWidget::onLeaveRoomResult(bool ok, const QString &message)
{
    PkRoomManager::Scope scope(m_state);
    if (ok) {
        DialogUtil::showToast(this, QStringLiteral("已离开房间"), ToastType::Success,
                              ToastPos::TopCenter, 4000);
        PkRoomManager::post(BusEvent::pkRoomLeft);
    } else {
        toastOnPanel(QStringLiteral("离开房间失败，") + message, ToastType::Error);
    }
}

// Returns true when closing may go on: at once outside a room, otherwise on the user's
// confirmation. Nothing is torn down here.
bool PkConnectionWidget::requireClose()
{
    PkRoomManager::Scope scope(m_state);
    if (!PkRoomManager::isInRoom())
        return true;
    BaseDialog *dialog = DialogUtil::createConfirmDialog(
        window(), QStringLiteral("退出"),
        QStringLiteral("当前正处于拼字状态，是否确认退出程序？\n【注】退出程序不会退出拼字房间。"));
    const QPointer<BaseDialog> guard(dialog);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    if (guard)
        delete guard.data();
    return accepted;
}
