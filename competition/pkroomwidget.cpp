/*
 * Pages through the open rooms and turns a click, a typed number or an invitation into a request
 * to enter a room. loadRooms() asks for the next page and onRoomsResult() appends it to m_rooms,
 * which the list model is given by pointer, so list and model have to change together. Joining
 * runs through showJoinDialog(), enterRoom() and onEnterResult(); a reply that wants a password
 * leads back to the dialog, and success is posted as pkRoomJoined. Replies arrive in callbacks
 * that may outlive the page, hence the QPointer guards.
 */
#include "competition/pkroomwidget.h"

#include "competition/createpkroomdialog.h"
#include "competition/pkconnectionwidget.h"
#include "competition/pkroomlistdelegate.h"
#include "competition/pkroomlistmodel.h"
#include "competition/pkroommanager.h"
#include "core/busevent.h"
#include "core/eventbus.h"
#include "core/utils.h"
#include "db/cachemanager.h"
#include "db/userdatacache.h"
#include "net/cloudutil.h"
#include "ui/framework/basedialog.h"
#include "ui/framework/dialogutil.h"
#include "ui/framework/emptydialog.h"
#include "ui/framework/loadingdialog.h"
#include "widgets/svgtoolbutton.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QScreen>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A function-local static exists from the first call on, so the factory can be registered before
// any page is built, even during static initialisation. setupUi() reads it once: a page already
// built keeps the card it has.
PkRoomWidget::CardFactory &coinCardFactory()
{
    static PkRoomWidget::CardFactory factory;
    return factory;
}

QToolButton *textToolButton(QWidget *parent, const char *name, const QString &text, const char *svg)
{
    auto *button = new SvgToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(text);
    button->setSvgFile(QString::fromLatin1(svg));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    return button;
}

} // namespace

struct PkRoomWidget::Ui
{
    QWidget *leftWidget = nullptr;
    QLabel *titleLabel = nullptr;
    SvgToolButton *refreshButton = nullptr;
    QToolButton *enterRoomButton = nullptr;
    QToolButton *createRoomButton = nullptr;
    QListView *roomListView = nullptr;
    QWidget *coinCountWidget = nullptr;
    PkConnectionWidget *pkConnectionWidget = nullptr;

    void setupUi(QWidget *page, PkRoomState *state)
    {
        page->setObjectName(QStringLiteral("PkRoomWidget"));
        page->resize(767, 444);
        auto *pkRoomLayout = new QHBoxLayout(page);
        pkRoomLayout->setObjectName(QStringLiteral("pkRoomLayout"));

        leftWidget = new QWidget(page);
        leftWidget->setObjectName(QStringLiteral("leftWidget"));
        auto *leftLayout = new QVBoxLayout(leftWidget);
        leftLayout->setObjectName(QStringLiteral("leftLayout"));
        auto *titleLayout = new QHBoxLayout;
        titleLayout->setObjectName(QStringLiteral("titleLayout"));
        titleLabel = new QLabel(QStringLiteral("房间列表"), leftWidget);
        titleLabel->setObjectName(QStringLiteral("titleLabel"));
        refreshButton = new SvgToolButton(leftWidget);
        refreshButton->setObjectName(QStringLiteral("refreshButton"));
        refreshButton->setSvgFile(QStringLiteral(":/res/svg/ic_refresh.svg"));
        refreshButton->setIconSize(QSize(16, 16));
        refreshButton->setToolTip(QStringLiteral("刷新房间列表"));
        enterRoomButton = textToolButton(leftWidget, "enterRoomButton", QStringLiteral("加入房间"),
                                         ":/res/svg/ic_add.svg");
        createRoomButton = textToolButton(leftWidget, "createRoomButton",
                                          QStringLiteral("创建房间"), ":/res/svg/ic_new.svg");
        titleLayout->addWidget(titleLabel);
        titleLayout->addWidget(refreshButton);
        titleLayout->addStretch(1);
        titleLayout->addWidget(enterRoomButton);
        titleLayout->addWidget(createRoomButton);
        leftLayout->addLayout(titleLayout);

        roomListView = new QListView(leftWidget);
        roomListView->setObjectName(QStringLiteral("roomListView"));
        roomListView->setFrameShape(QFrame::NoFrame);
        roomListView->setViewMode(QListView::IconMode);
        roomListView->setMovement(QListView::Snap);
        roomListView->setResizeMode(QListView::Adjust);
        roomListView->setGridSize(QSize(200, 80));
        roomListView->setMouseTracking(true);
        leftLayout->addWidget(roomListView, 1);
        pkRoomLayout->addWidget(leftWidget, 1);

        auto *rightLayout = new QVBoxLayout;
        rightLayout->setObjectName(QStringLiteral("rightLayout"));
        // The factory is tested first, since calling an empty std::function throws. Name and size
        // are set here, so they hold for a supplied card and the plain frame alike.
        coinCountWidget = coinCardFactory() ? coinCardFactory()(page) : new QFrame(page);
        coinCountWidget->setObjectName(QStringLiteral("coinCountWidget"));
        coinCountWidget->setFixedSize(240, 100);
        pkConnectionWidget = new PkConnectionWidget(page, state);
        pkConnectionWidget->setFixedWidth(240);
        pkConnectionWidget->setMinimumHeight(150);
        rightLayout->addWidget(coinCountWidget);
        rightLayout->addWidget(pkConnectionWidget);
        rightLayout->addStretch(1);
        pkRoomLayout->addLayout(rightLayout);
    }
};

void PkRoomWidget::setCoinCardFactory(CardFactory factory)
{
    coinCardFactory() = std::move(factory);
}

// Without a state from the caller the page uses PkRoomManager::processState(). m_state is settled
// before setupUi() runs, so the room panel gets the same state as the page's own checks.
PkRoomWidget::PkRoomWidget(QWidget *parent, PkRoomState *state)
    : InitWidget(parent)
    , ui(std::make_unique<Ui>())
    , m_state(state ? state : PkRoomManager::processState())
{
    ui->setupUi(this, m_state);
    EventBus::subscribe(this, {BusEvent::skinChanged, BusEvent::joinPkRoom});
}

PkRoomWidget::~PkRoomWidget()
{
    EventBus::unsubscribe(this);
}

PkConnectionWidget *PkRoomWidget::connectionWidget() const
{
    return ui->pkConnectionWidget;
}

// The division comes first and drops the remainder: a height of 1080 gives 4 * 10 = 40 rooms, 1440
// gives 56 and 768 gives 28. Without a screen the height counts as 1080.
int PkRoomWidget::pageSize()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const int height = screen ? screen->size().height() : 1080;
    return 4 * (height / 100);
}

void PkRoomWidget::init()
{
    Utils::loadQss(this, QStringLiteral("mainwindow/page/main/pkroom.qss"));
    loadRooms();
    connect(ui->roomListView, &QListView::clicked, this, &PkRoomWidget::onRoomClicked);
    connect(ui->refreshButton, &QToolButton::clicked, this, &PkRoomWidget::refreshRooms);
    connect(ui->roomListView->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) {
                // Reaching the bottom asks for the next page. An empty page changes nothing, so
                // the next arrival at the bottom asks again from the same place.
                if (value == ui->roomListView->verticalScrollBar()->maximum())
                    loadRooms();
            });
    connect(ui->createRoomButton, &QToolButton::clicked, this, &PkRoomWidget::openCreateDialog);
    connect(ui->enterRoomButton, &QToolButton::clicked, this, [this] { showJoinDialog(0, false); });
}

void PkRoomWidget::resizeEvent(QResizeEvent *event)
{
    InitWidget::resizeEvent(event);
    updateGridSize();
}

void PkRoomWidget::showEvent(QShowEvent *event)
{
    InitWidget::showEvent(event);
    updateGridSize();
}

void PkRoomWidget::updateGridSize()
{
    // One column per full 420 pixels, and at least one so that the division below cannot hit zero.
    // A width of 1300 gives 3 columns; with childrenRect() equally wide each cell gets 1300 / 3 -
    // 10 = 423 pixels, which leaves 31 spare for three cells in a row.
    const int columns = qMax(1, ui->roomListView->contentsRect().width() / 420);
    ui->roomListView->setGridSize(
        QSize(ui->roomListView->childrenRect().width() / columns - 10, 100));
}

void PkRoomWidget::errorToast(QWidget *parent, const QString &text)
{
    const QPointer<ToastDialog> shown =
        DialogUtil::showToast(parent, text, ToastType::Error, ToastPos::TopCenter, 4000);
    // Some texts end in a message from the service; as plain text, any markup in it is shown
    // literally instead of being rendered.
    if (shown)
        shown->setTextFormat(Qt::PlainText);
}

void PkRoomWidget::loadRooms()
{
    if (!m_model) {
        m_model = new PkRoomListModel(&m_rooms, ui->roomListView);
        m_delegate = new PkRoomListDelegate(ui->roomListView);
        ui->roomListView->setModel(m_model);
        ui->roomListView->setItemDelegate(m_delegate);
    }
    // Stays off until onRoomsResult() turns it on again, which it does after a failure too.
    ui->refreshButton->setEnabled(false);
    if (m_placeholder) {
        m_placeholder->close();
        m_placeholder->deleteLater();
        m_placeholder.clear();
    }
    updateGridSize();
    QPointer<LoadingDialog> loading =
        DialogUtil::showLoading(ui->leftWidget, QStringLiteral("获取拼字列表中"));
    QPointer<PkRoomWidget> self(this);
    // The number of rooms already held marks where the page starts: on a screen 1080 pixels high
    // the first call passes 0 and 40, the one after a full page 40 and 40.
    CloudUtil::getPkRooms(
        int(m_rooms.size()), pageSize(),
        [self, loading](const QList<PkRoom> &rooms, bool ok, const QString &message) {
            // The reply can come after the page is destroyed; self is then null and no member may
            // be touched. The loading dialog has its own guard, as it can go earlier than the
            // page.
            if (!self)
                return;
            if (loading)
                loading->close();
            self->onRoomsResult(rooms, ok, message);
        });
}

void PkRoomWidget::onRoomsResult(const QList<PkRoom> &rooms, bool ok, const QString &message)
{
    if (ok && !rooms.isEmpty()) {
        CacheManager *cache = CacheManager::instance();
        for (const PkRoom &room : rooms) {
            UserDataCache owner;
            owner.setId(room.getUserId());
            owner.setName(room.getUserName());
            owner.setUserImgUrl(room.getUserImgUrl());
            cache->saveUserCache(owner);
        }
        // Taken before the append, since it is the row of the first new room: 40 held and 25
        // received give insertRows(40, 25).
        const int first = int(m_rooms.size());
        m_rooms.append(rooms);
        m_model->insertRows(first, int(rooms.size()));
    } else if (!ok) {
        errorToast(ui->leftWidget, QStringLiteral("获取房间列表失败，") + message);
    }
    // Judged by the whole list, not by this reply: a failed or empty later page keeps the cards,
    // while a failed first page shows both the toast and the placeholder.
    if (m_rooms.isEmpty())
        m_placeholder = DialogUtil::showEmpty(ui->leftWidget, QStringLiteral("无房间列表"), false);
    ui->refreshButton->setEnabled(true);
}

void PkRoomWidget::refreshRooms()
{
    // Removed through the model, so the view never holds rows of the old list.
    if (m_model && !m_rooms.isEmpty())
        m_model->removeRows(0, int(m_rooms.size()));
    // loadRooms() starts at the size of m_rooms, so the list has to be empty here to get the first
    // page.
    m_rooms.clear();
    ui->roomListView->reset();
    loadRooms();
}

void PkRoomWidget::onRoomClicked(const QModelIndex &index)
{
    if (!index.isValid() || index.row() >= m_rooms.size())
        return;
    const PkRoom &room = m_rooms.at(index.row());
    if (room.isStart())
        return;
    // The id and the lock flag are passed by value, so the reference into m_rooms is no longer
    // needed while the dialogs run their own event loop, in which a reply may grow the list.
    showJoinDialog(room.getId(), room.isLock());
}

// Asks for what is still missing, the room number when roomId is 0 and the password when
// needPassword is set, then calls enterRoom(). Cancelling either dialog ends the join.
void PkRoomWidget::showJoinDialog(qint64 roomId, bool needPassword)
{
    PkRoomManager::Scope scope(m_state);
    if (PkRoomManager::isInRoom()) {
        errorToast(window(), QStringLiteral("您已加入拼字房间，不能重复加入"));
        return;
    }
    if (roomId == 0) {
        BaseDialog *dialog =
            DialogUtil::createConfirmDialog(window(), QStringLiteral("加入拼字房间"),
                                            QStringLiteral("请输入房间号"), true, QString(), 6, 10);
        // exec() runs a nested event loop, in which the dialog can be destroyed along with its
        // parent window. A null guard therefore returns at once, without touching the dialog or
        // this page.
        const QPointer<BaseDialog> guard(dialog);
        const bool accepted = dialog->exec() == QDialog::Accepted;
        if (!guard)
            return;
        const QString text = guard->getEditText();
        delete guard.data();
        if (!accepted)
            return;
        // Failed conversion and overflow both give 0, so the one test below rejects "", "12a", "0"
        // and "-5".
        const qint64 id = text.toLongLong(nullptr, 10);
        if (id < 1) {
            errorToast(window(), QStringLiteral("请输入正确的房间号"));
            return;
        }
        roomId = id;
    }
    // Stays empty for a room joined by number: whether it is locked is not known yet, and code -10
    // in onEnterResult() brings the user back for the password.
    QString password;
    if (needPassword) {
        BaseDialog *dialog = DialogUtil::createConfirmDialog(
            window(), QStringLiteral("加入拼字房间"),
            QStringLiteral("加入拼字房间(%1)需要密码，请输入").arg(roomId), true, QString(), 6, 6);
        const QPointer<BaseDialog> guard(dialog);
        const bool accepted = dialog->exec() == QDialog::Accepted;
        if (!guard)
            return;
        password = guard->getEditText();
        delete guard.data();
        if (!accepted)
            return;
    }
    enterRoom(roomId, password);
}

void PkRoomWidget::enterRoom(qint64 roomId, const QString &password)
{
    QPointer<LoadingDialog> loading =
        DialogUtil::showLoading(window(), QStringLiteral("加入拼字房间"));
    QPointer<PkRoomWidget> self(this);
    CloudUtil::enterPkRoom(
        roomId, password,
        [self, loading, roomId](const PkRoom &room, int code, const QString &message) {
            if (!self)
                return;
            if (loading)
                loading->close();
            self->onEnterResult(roomId, room, code, message);
        });
}

void PkRoomWidget::onEnterResult(qint64 roomId, const PkRoom &room, int code,
                                 const QString &message)
{
    PkRoomManager::Scope scope(m_state);
    if (code == 200) {
        // The payload points at this local copy, which ends with the function: a receiver has to
        // copy what it wants to keep.
        PkRoom joined = room;
        PkRoomManager::post(BusEvent::pkRoomJoined, &joined);
    } else if (code == -10) {
        // Starts another password round through the dialog and enterRoom() back to here, repeated
        // as long as the service answers -10 and ended by cancelling. A non-zero roomId skips the
        // question for the number.
        showJoinDialog(roomId, true);
    } else {
        errorToast(window(), QStringLiteral("加入拼字房间失败，") + message);
    }
}

void PkRoomWidget::openCreateDialog()
{
    PkRoomManager::Scope scope(m_state);
    auto *dialog = new CreatePkRoomDialog(window());
    const QPointer<CreatePkRoomDialog> guard(dialog);
    dialog->open();
    if (guard)
        delete guard.data();
}

void PkRoomWidget::onEventBus(int event, void *payload)
{
    if (PkRoomManager::isForeignPost(event, m_state))
        return;
    PkRoomManager::Scope scope(m_state);
    if (event == BusEvent::skinChanged) {
        Utils::loadQss(this, QStringLiteral("mainwindow/page/main/pkroom.qss"));
        return;
    }
    if (event != BusEvent::joinPkRoom || !payload)
        return;
    // The sender owns the payload; with a copy, nothing below depends on how long it lives.
    const PkRoom invited = *static_cast<const PkRoom *>(payload);
    // An invitation never takes the user out of the room they are in.
    if (PkRoomManager::isInRoom()) {
        errorToast(window(), QStringLiteral("您已加入拼字房间，不能重复加入"));
        return;
    }
    // A locked invitation brings its password along and goes straight to the service. enterRoom()
    // does not check whether the user is in a room, so the check above has to come first. An open
    // room passes through showJoinDialog(), which asks nothing when the id is not 0.
    if (invited.isLock())
        enterRoom(invited.getId(), invited.getPassword());
    else
        showJoinDialog(invited.getId(), false);
}
