/*
 * Builds and drives a frameless, always-on-top window that mirrors the current room of one
 * PkRoomState. The constructor builds the widgets, fills them once and then subscribes to the
 * event bus; from then on onEventBus drops posts that belong to another state and either counts a
 * chat line, raises the window or calls refreshRoom. refreshRoom writes the labels, feeds the
 * member model and switches a one-second timer on or off, and that timer does nothing but rewrite
 * the elapsed time. Room data is read inside a PkRoomManager::Scope for m_state, so a new method
 * that reads the room needs one too. init restores the window's geometry and closeEvent saves it.
 */
#include "competition/pkroommessagewidget.h"

#include "competition/competitionlog.h"
#include "competition/pkroomform.h"
#include "competition/pkroommanager.h"
#include "competition/pkroomtext.h"
#include "competition/pkroomuserlistdelegate.h"
#include "competition/pkroomuserlistmodel.h"
#include "core/busevent.h"
#include "core/eventbus.h"
#include "core/utils.h"
#include "ui/framework/dialogutil.h"
#include "widgets/svglabel.h"
#include "widgets/svgtoolbutton.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QScreen>
#include <QTimerEvent>
#include <QVBoxLayout>

struct PkRoomMessageWidget::Ui
{
    // Plain pointers that Ui never deletes: the widgets are children in the window's tree, and Qt
    // destroys them with it.
    QWidget *mainWidget = nullptr;
    QLabel *titleLabel = nullptr;
    SvgToolButton *openPkRoomWindowButton = nullptr;
    QLabel *roomNoLabel = nullptr;
    QLabel *roomTypeLabel = nullptr;
    QLabel *roomTargetLabel = nullptr;
    QLabel *userCountLabel = nullptr;
    QLabel *roomStatusLabel = nullptr;
    QLabel *roomTimeLabel = nullptr;
    SvgLabel *computerLabel = nullptr;
    SvgLabel *phoneLabel = nullptr;
    SvgLabel *lockLabel = nullptr;
    QListView *userListView = nullptr;

    void setupUi(QWidget *window)
    {
        using PkRoomForm::label;
        window->setObjectName(QStringLiteral("PkRoomMessageWidget"));
        window->resize(220, 300);
        window->setMinimumSize(0, 200);
        window->setMaximumSize(400, 600);
        auto *outer = new QVBoxLayout(window);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->setSpacing(0);
        mainWidget = new QWidget(window);
        mainWidget->setObjectName(QStringLiteral("mainWidget"));
        // The window itself is translucent, so this inner widget is the one asked to paint a
        // background from the style sheet.
        mainWidget->setAttribute(Qt::WA_StyledBackground);
        outer->addWidget(mainWidget);
        auto *layout = new QVBoxLayout(mainWidget);
        layout->setSpacing(2);
        layout->setContentsMargins(5, 5, 5, 5);

        auto *title = new QHBoxLayout;
        titleLabel = label(mainWidget, "titleLabel", QStringLiteral("拼字信息"));
        openPkRoomWindowButton = PkRoomForm::svgButton(mainWidget, "openPkRoomWindowButton",
                                                       ":/res/svg/ic_right-arrow.svg");
        title->addWidget(titleLabel, 1);
        title->addWidget(openPkRoomWindowButton);
        layout->addLayout(title);

        auto *first = new QHBoxLayout;
        first->setSpacing(2);
        roomNoLabel = label(mainWidget, "roomNoLabel");
        roomNoLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
        roomTypeLabel = label(mainWidget, "roomTypeLabel");
        roomTargetLabel = label(mainWidget, "roomTargetLabel");
        userCountLabel = label(mainWidget, "userCountLabel");
        first->addWidget(roomNoLabel);
        first->addWidget(roomTypeLabel);
        first->addWidget(roomTargetLabel);
        first->addStretch(1);
        first->addWidget(userCountLabel);
        layout->addLayout(first);

        auto *second = new QHBoxLayout;
        second->setSpacing(2);
        roomStatusLabel = label(mainWidget, "roomStatusLabel");
        roomTimeLabel = label(mainWidget, "roomTimeLabel", QStringLiteral("已进行0分钟"));
        second->addWidget(roomStatusLabel);
        second->addWidget(roomTimeLabel);
        second->addStretch(1);
        const PkRoomForm::Marks marks = PkRoomForm::addMarks(mainWidget, second);
        computerLabel = marks.computer;
        phoneLabel = marks.phone;
        lockLabel = marks.lock;
        layout->addLayout(second);

        userListView = new QListView(mainWidget);
        userListView->setObjectName(QStringLiteral("userListView"));
        userListView->setFrameShape(QFrame::NoFrame);
        userListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
        userListView->setSelectionMode(QAbstractItemView::NoSelection);
        userListView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        userListView->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        userListView->setMouseTracking(true);
        layout->addWidget(userListView, 1);
    }
};

// A null state is replaced by the one active at this moment, and the choice is never revisited, so
// the window stays with its room when another state becomes active. The pointer is not owned and
// must outlive the window.
PkRoomMessageWidget::PkRoomMessageWidget(QWidget *parent, PkRoomState *state)
    : PnWindow(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::CustomizeWindowHint)
    , ui(std::make_unique<Ui>())
    , m_state(state ? state : PkRoomManager::activeState())
{
    setAttribute(Qt::WA_TranslucentBackground);
    ui->setupUi(this);
    loadStyle();
    // The first fill is done by hand, since the subscription below brings later changes only.
    refreshRoom();
    // Chat lines and the writing lock have their own cases in onEventBus; any other event added to
    // this list triggers a full refreshRoom there.
    EventBus::subscribe(this,
                        {BusEvent::writingLockChanged, BusEvent::pkRoomLeft, BusEvent::pkRoomJoined,
                         BusEvent::pkUserJoined, BusEvent::pkUserLeft, BusEvent::pkChatMessage,
                         BusEvent::pkRoomChanged, BusEvent::pkUserKicked, BusEvent::pkUserProgress,
                         BusEvent::pkUserReady, BusEvent::pkStarted, BusEvent::pkEnded});
}

PkRoomMessageWidget::~PkRoomMessageWidget()
{
    // Without this the bus would keep a receiver that no longer exists.
    EventBus::unsubscribe(this);
}

void PkRoomMessageWidget::loadStyle()
{
    Utils::loadQss(this, QStringLiteral("mainwindow/page/main/pkroommessage.qss"));
    Utils::setHideBorder(this, false);
}

void PkRoomMessageWidget::init()
{
    // Default place: the right edge, centred vertically. With an available area of 1920 x 1040 at
    // the origin and a 220 x 300 window this gives x = 1700 and y = 520 - 150 = 370. With no
    // primary screen the step is skipped.
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.width() - width(), area.height() / 2 - height() / 2);
    }
    // Restoring comes after the default so that a saved geometry wins over it, and clamping comes
    // last because it works on the final position and size.
    DialogUtil::restoreWindowGeometry(this);
    move(Utils::clampPosition(pos(), size(), nullptr));
    connect(ui->openPkRoomWindowButton, &QToolButton::clicked, this,
            &PkRoomMessageWidget::onOpenClicked);
}

// Pressing the button counts as having read the chat: the count and the red point are reset
// together, then the request goes out within this window's state.
void PkRoomMessageWidget::onOpenClicked()
{
    PkRoomManager::Scope scope(m_state);
    m_unreadCount = 0;
    ui->openPkRoomWindowButton->setShowRedPoint(false);
    PkRoomManager::post(BusEvent::showPkRoomChat);
}

void PkRoomMessageWidget::onEventBus(int event, void *payload)
{
    // Checked before the Scope below is opened, while the poster's state is still in place.
    if (PkRoomManager::isForeignPost(event, m_state))
        return;
    PkRoomManager::Scope scope(m_state);
    switch (event) {
    case BusEvent::pkChatMessage:
        // A chat line changes nothing else that is shown, so the labels and the list are left
        // alone. Three lines since the last press show a 3 on the button.
        ++m_unreadCount;
        ui->openPkRoomWindowButton->setShowRedPoint(true, m_unreadCount);
        break;
    case BusEvent::writingLockChanged:
        // The payload serves as a flag only and is never dereferenced: non-null brings the window
        // to the front, null does nothing.
        if (payload)
            raise();
        break;
    default:
        refreshRoom();
        break;
    }
}

// Can be called at any time and any number of times: the model is made once, and the timer is
// started or stopped only when its state has to change.
void PkRoomMessageWidget::refreshRoom()
{
    PkRoomManager::Scope scope(m_state);
    // Not const, because sortMembers reorders this very room and the model's constructor takes its
    // address.
    PkRoom &room = PkRoomManager::getCurrentRoom();
    ui->roomNoLabel->setText(PkRoomText::numberText(room));
    ui->roomTypeLabel->setText(PkRoomText::typeText(room.getPkType()));
    ui->userCountLabel->setText(PkRoomText::countText(room));
    ui->roomTargetLabel->setText(PkRoomText::targetText(room));
    ui->roomStatusLabel->setText(PkRoomText::statusText(room));
    ui->lockLabel->setVisible(room.isLock());
    // Each mark is hidden only by the limit that excludes its device: 0 shows both, 1 only the
    // phone, 2 only the computer.
    ui->computerLabel->setVisible(room.getEquipmentLimit() != 1);
    ui->phoneLabel->setVisible(room.getEquipmentLimit() != 2);

    // Made on the first call and kept, so later calls only hand over new data. The delegate's
    // false turns off the row buttons in this window.
    if (!m_memberModel) {
        m_memberModel = new PkRoomUserListModel(PkRoomManager::myUserId(), &room, ui->userListView);
        m_memberDelegate = new PkRoomUserListDelegate(false, ui->userListView);
        ui->userListView->setModel(m_memberModel);
        ui->userListView->setItemDelegate(m_memberDelegate);
    }
    if (room.isStart()) {
        PkRoomManager::sortMembers(room);
        // -1 means no timer. Without the check each refresh of a running room would start one
        // more, and only the last id could be killed.
        if (m_timerId == -1)
            m_timerId = startTimer(1000, Qt::CoarseTimer);
        updateStartedTimeText();
    } else {
        updateStartedTimeText();
        if (m_timerId != -1) {
            killTimer(m_timerId);
            m_timerId = -1;
        }
    }
    // Last, so that the model receives the members in the order sorted above.
    m_memberModel->setRoom(room);
}

// Opens its own Scope because timer ticks arrive outside refreshRoom. The label is hidden until
// the room has started.
void PkRoomMessageWidget::updateStartedTimeText()
{
    qCDebug(lcPk) << "PkRoomMessageWidget::updateStartedTimeText";
    PkRoomManager::Scope scope(m_state);
    const PkRoom &room = PkRoomManager::getCurrentRoom();
    ui->roomTimeLabel->setVisible(room.isStart());
    ui->roomTimeLabel->setText(
        QStringLiteral("已进行 %1 分钟")
            .arg(PkRoomText::elapsedMinutes(room, QDateTime::currentMSecsSinceEpoch())));
}

void PkRoomMessageWidget::timerEvent(QTimerEvent *event)
{
    // Ids other than ours may belong to the base class and are passed on.
    if (event->timerId() == m_timerId)
        updateStartedTimeText();
    else
        PnWindow::timerEvent(event);
}

void PkRoomMessageWidget::mousePressEvent(QMouseEvent *event)
{
    PnWindow::mousePressEvent(event);
    // A press the base class has accepted does not start a drag.
    if (event->isAccepted())
        return;
    m_dragging = event->buttons().testFlag(Qt::LeftButton);
    m_pressGlobalPos = event->globalPosition().toPoint();
    m_pressWindowPos = pos();
}

void PkRoomMessageWidget::mouseMoveEvent(QMouseEvent *event)
{
    PnWindow::mouseMoveEvent(event);
    if (m_dragging && event->buttons().testFlag(Qt::LeftButton)) {
        // Measured from the press, not from the previous move, so clamping adds no drift. Pressed
        // at (500, 400) with the window at (300, 200), a pointer at (520, 390) asks for (320,
        // 190).
        const QPoint target =
            m_pressWindowPos + (event->globalPosition().toPoint() - m_pressGlobalPos);
        move(Utils::clampPosition(target, size(), nullptr));
    }
}

void PkRoomMessageWidget::mouseReleaseEvent(QMouseEvent *event)
{
    PnWindow::mouseReleaseEvent(event);
    m_dragging = false;
}

void PkRoomMessageWidget::closeEvent(QCloseEvent *event)
{
    PnWindow::closeEvent(event);
    DialogUtil::saveWindowGeometry(this);
}
