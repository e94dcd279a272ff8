// The room panel as the owner of the competition channel: a scripted
// sequence of frames through the real service's channel, with the room, its
// chat, the bus and the toasts checked after each; the writing lock of
// locked rooms with its target kept in the room range; and the teardown
// paths (leaving, removal, the room closing, quitting and logging out).

#include "competition/pkconnectionwidget.h"
#include "competition/pkroomchatwindow.h"
#include "competition/pkroommessagewidget.h"
#include "competition/pkroomuserlistmodel.h"
#include "core/settingutil.h"
#include "core/utils.h"
#include "lock/lockutil.h"
#include "mainwindow/mainpage.h"
#include "mainwindow/mainwindow.h"
#include "social/chatinputwidget.h"
#include "tests/competition/pktestkit.h"
#include "tests/support/testworld.h"

#include <QLabel>
#include <QStackedWidget>
#include <QToolButton>

using namespace PkTest;

// QtTest runs init() and cleanup() around each test and each data row, so every case gets a fresh
// panel, while the service and the user made in initTestCase() are shared by all of them. Tests
// drive the panel by pushing frames to the user's channel and then read the outcome from
// PkRoomManager's shared state, the panel's child widgets and the recorded bus events.
class TestPkConnection : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void frameScript();
    void malformedFramesChangeNothingWrong();
    void startLocksOnlyLockedRoomsInRange_data();
    void startLocksOnlyLockedRoomsInRange();
    void startWithChatWindowOpenGoesThroughTheBus();
    void chatBoxFollowsTheRound_data();
    void chatBoxFollowsTheRound();
    void refusedLineIsMarkedNotSent();
    void cardLabels_data();
    void cardLabels();
    void flowViewSwitchedOff();
    void ownKickTearsDown();
    void leavingTearsDown();
    void dropKeepsTheRoomAndReconnects();
    void quitInARoomAsks();
    void logOutEndsEverything();

private:
    // A panel in a top-level host, connected for m_me.
    void openPanel();
    // Builds the JSON of room 100001, and nowLen is taken from the member array, so two members
    // give the card "2/10". Tests change single keys with insert() before sending it.
    QJsonObject roomJson(qint64 owner, const QString &ownerName, const QJsonArray &members,
                         int pkType = 0, int pkCount = 2000) const;
    // Puts the user in a room through a 205 frame, without creating that room at the service. It
    // hands back the result of push(), which callers wrap in QVERIFY.
    bool enterRoom(const QJsonObject &room);

    ServiceFixture m_service;
    Session m_me;
    std::unique_ptr<QWidget> m_host;
    // Child of m_host and destroyed with it, so whoever resets m_host must null this pointer too.
    PkConnectionWidget *m_panel = nullptr;
    // One (time type, count) pair for each call of the lock starter that init() installs, in call
    // order.
    QList<QPair<bool, int>> m_locks;
};

// Runs once before all tests; a failed check here makes QtTest skip them all.
void TestPkConnection::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    CloudUtil::init(qApp);
    m_me = newUser(m_service, QStringLiteral("me"));
}

void TestPkConnection::init()
{
    use(m_me);
    // The setting outlives a panel, and flowViewSwitchedOff() leaves it false. Without this line
    // the tests that expect a flow view would depend on the order they run in.
    SettingUtil::setValue(QStringLiteral("PkRoom"), QStringLiteral("showPkFlowView"), true);
    m_locks.clear();
    // The starter captures this test object and only records what it is asked for, so a test can
    // compare the number of locks and their exact arguments.
    PkRoomManager::setLockStarter([this](bool t, int c) { m_locks.append({t, c}); });
    openPanel();
}

void TestPkConnection::cleanup()
{
    // logOutEndsEverything() resets the host itself, so it may be null here.
    if (m_host)
        clearToasts(m_host.get());
    m_host.reset();
    m_panel = nullptr;
    // Taken out after the host is gone, so a lock requested during the panel's destruction would
    // still reach the recorder.
    PkRoomManager::setLockStarter({});
    // Runs the event loop for a moment, so deletions and events still queued from this test are
    // handled before the next one builds its panel.
    QTest::qWait(20);
}

void TestPkConnection::openPanel()
{
    m_host = std::make_unique<QWidget>();
    m_host->resize(600, 400);
    m_panel = new PkConnectionWidget(m_host.get());
    m_host->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_host.get()));
    // The client belongs to PkRoomManager and is made by the panel, so the spy can only be
    // attached once the panel exists. The wait ends with the connected signal, after which frames
    // can be pushed and the status label is meaningful.
    QSignalSpy open(PkRoomManager::getClient(), &PkWebSocketClient::pkRoomConnected);
    QVERIFY(open.wait(15000));
    QCOMPARE(m_panel->findChild<QLabel *>("connetStatusLabel")->text(), QStringLiteral("● 已连接"));
    // The refresh button is off while the channel is up; the teardown tests check that it comes
    // back.
    QVERIFY(!m_panel->findChild<QToolButton *>("refreshConnect")->isEnabled());
}

QJsonObject TestPkConnection::roomJson(qint64 owner, const QString &ownerName,
                                       const QJsonArray &members, int pkType, int pkCount) const
{
    return QJsonObject{{"id", 100001},       {"userId", owner},          {"userName", ownerName},
                       {"pkType", pkType},   {"pkCount", pkCount},       {"pkMsg", "冲"},
                       {"maxLen", 10},       {"nowLen", members.size()}, {"isLock", false},
                       {"canChat", true},    {"equipmentLimit", 0},      {"isStart", false},
                       {"userList", members}};
}

bool TestPkConnection::enterRoom(const QJsonObject &room)
{
    // The room travels as JSON text in the content of the frame, not as a nested object.
    return push(m_service, m_me.id, frame(205, text(room)));
}

// One continuous script: each step builds on the members, owner and chat lines left by the one
// before, so moving or removing a step shifts the later indexes and counts.
void TestPkConnection::frameScript()
{
    BusRecorder bus;
    // Some toasts are looked up on the panel and others on its window, hence the two parents used
    // below.
    QWidget *window = m_host.get();
    // A member name in markup, which must come out literally in chat lines and toasts.
    const QString evil = QStringLiteral("<b>x</b>");

    // 205: the room the user is in; the card and the floating window show it.
    QVERIFY(enterRoom(roomJson(501, "甲", {member(501, "甲"), member(m_me.id, "me")})));
    QVERIFY(PkRoomManager::isInRoom());
    QCOMPARE(PkRoomManager::getCurrentRoom().getUserList().size(), 2);
    QVERIFY(m_panel->flowView());
    QVERIFY(m_panel->flowView()->isVisible());
    QCOMPARE(m_panel->findChild<QStackedWidget *>("mainStackedWidget")->currentIndex(), 1);
    // A 205 frame posts nothing on the bus; the panel updates its own widgets.
    QVERIFY(bus.take().isEmpty());

    // 201: a member joins; a second 201 of the same member replaces the entry.
    QVERIFY(push(m_service, m_me.id, frame(201, text(member(502, evil)))));
    QVERIFY(push(m_service, m_me.id, frame(201, text(member(502, evil, 0, false)))));
    // Held by reference, so the checks below see what each later frame does to the current room.
    PkRoom &room = PkRoomManager::getCurrentRoom();
    QCOMPARE(room.getUserList().size(), 3);
    QCOMPARE(room.getNowLen(), 3);
    // The repeated 201 is still announced on the bus although the list does not grow: 2 members
    // plus 502 is 3, not 4.
    QCOMPARE(bus.take(), (QList<int>{BusEvent::pkUserJoined, BusEvent::pkUserJoined}));
    QCOMPARE(chatTexts().last(), QStringLiteral("用户【<b>x</b>】加入房间"));
    QCOMPARE(PkRoomManager::getChatList().last()->userId(), qint64(502));
    // Notices about members carry type -3 and the id of the member they are about; a line somebody
    // wrote has type 0 and the result card 100.
    QCOMPARE(PkRoomManager::getChatList().last()->type(), qint64(-3));
    QVERIFY(push(m_service, m_me.id, frame(201, text(member(503, "丙")))));
    // take() empties the recorder, so the next comparison holds only the events of its own step.
    bus.take();

    // 207: ready; no card refresh needed, the bus tells the windows.
    QVERIFY(push(m_service, m_me.id, frame(207, "true", 502)));
    // The members are now 501, the user, 502 and 503, so index 2 is 502. The frame names the
    // member by its sender id and gives the state as the text "true" or "false".
    QVERIFY(room.getUserList().at(2).isReady());
    QCOMPARE(chatTexts().last(), QStringLiteral("用户【<b>x</b>】已准备"));
    QVERIFY(push(m_service, m_me.id, frame(207, "false", 503)));
    QCOMPARE(chatTexts().last(), QStringLiteral("用户【丙】取消准备"));
    QCOMPARE(bus.take(), (QList<int>{BusEvent::pkUserReady, BusEvent::pkUserReady}));

    // 202: the owner leaves and hands the room to the user.
    clearToasts(m_panel);
    // The sender, 501, is the one who leaves, and the content is the id of the owner from now on.
    // Four members become three.
    QVERIFY(push(m_service, m_me.id, frame(202, QString::number(m_me.id), 501)));
    QCOMPARE(room.getUserId(), m_me.id);
    QCOMPARE(room.getUserName(), QStringLiteral("me"));
    QCOMPARE(room.getUserList().size(), 3);
    QCOMPARE(room.getNowLen(), 3);
    // One frame gives three lines: the departure, the handover, and a line for the user because
    // the new owner is the user. The bus still gets a single event.
    QCOMPARE(chatTexts().mid(chatTexts().size() - 3),
             (QStringList{"用户【甲】离开房间", "房主已转移给【me】", "您已成为拼字房间的房主"}));
    QCOMPARE(bus.take(), QList<int>{BusEvent::pkUserLeft});
    // The newest toast of the panel: the handover, names shown as text.
    QCOMPARE(toastWith(m_panel, "房主已转移给【me】")->textFormat(), Qt::PlainText);
    // This toast has markup of its own and sits on the window, unlike the plain-text handover
    // toast on the panel.
    QVERIFY(toastWith(window, "<h3>拼字房间</h3>您已成为拼字房间的房主！"));

    // 202 of a member with a name in markup: the toast shows the name as text.
    QVERIFY(push(m_service, m_me.id, frame(202, QString::number(m_me.id), 503)));
    QCOMPARE(room.getUserList().size(), 2);
    QVERIFY(push(m_service, m_me.id, frame(201, text(member(503, "丙")))));
    bus.take();

    // 208: progress replaces the member; the bus is told even for a stranger.
    QVERIFY(push(m_service, m_me.id, frame(208, text(member(502, evil, 300, true)))));
    // The entry is replaced in its place: 502 is still at index 1 and now has the count 300.
    QCOMPARE(room.getUserList().at(1).getId(), qint64(502));
    QCOMPARE(room.getUserList().at(1).getCount(), 300);
    // 999 is not in the room, and its progress must not add it: the list stays at three.
    QVERIFY(push(m_service, m_me.id, frame(208, text(member(999, "nobody", 5)))));
    QCOMPARE(room.getUserList().size(), 3);
    QCOMPARE(bus.take(), (QList<int>{BusEvent::pkUserProgress, BusEvent::pkUserProgress}));

    // 206: a chat line from its sender.
    QVERIFY(push(m_service, m_me.id, frame(206, "加油", 502)));
    QCOMPARE(chatTexts().last(), QStringLiteral("加油"));
    QCOMPARE(PkRoomManager::getChatList().last()->type(), qint64(0));
    QCOMPARE(PkRoomManager::getChatList().last()->userId(), qint64(502));
    QCOMPARE(bus.take(), QList<int>{BusEvent::pkChatMessage});
    // The notices added so far did not count as unread; the single line written by a member did.
    QCOMPARE(m_panel->flowView()->unreadCount(), 1);

    // 209: another member is removed.
    QVERIFY(push(m_service, m_me.id, frame(209, "502")));
    QCOMPARE(room.getUserList().size(), 2);
    QCOMPARE(room.getNowLen(), 2);
    // The frame holds only the id, so the name in this line has to come from the member list, read
    // before the entry is removed.
    QCOMPARE(chatTexts().last(), QStringLiteral("用户【<b>x</b>】被房主踢出"));
    QCOMPARE(bus.take(), QList<int>{BusEvent::pkUserKicked});
    // The flow view's member model follows the room: the user and 503 remain.
    QCOMPARE(m_panel->flowView()->memberModel()->rowCount(), 2);

    // 200: settings changed by the owner, the user itself: its room window
    // told it, the chat does not tell it again.
    QJsonObject changed = roomJson(m_me.id, "me", {member(m_me.id, "me"), member(503, "丙")});
    changed.insert("pkMsg", "改了");
    const qsizetype lines = chatTexts().size();
    QVERIFY(push(m_service, m_me.id, frame(200, text(changed), m_me.id)));
    QCOMPARE(room.getPkMsg(), QStringLiteral("改了"));
    QCOMPARE(chatTexts().size(), lines);
    QCOMPARE(bus.take(), QList<int>{BusEvent::pkRoomChanged});

    // 204: the result card and the chat window brought into view.
    QJsonObject final = changed;
    final.insert("isStart", true);
    QVERIFY(push(m_service, m_me.id, frame(204, text(final))));
    QCOMPARE(PkRoomManager::getChatList().last()->type(), qint64(100));
    // The card's chat line keeps the frame's JSON text unchanged as its content.
    QCOMPARE(PkRoomManager::getChatList().last()->content(), text(final));
    QVERIFY(m_panel->chatWindow());
    QVERIFY(m_panel->chatWindow()->isVisible());
    QCOMPARE(bus.take(), QList<int>{BusEvent::pkEnded});

    // 210: the room closes; the reason is shown as text inside the toast's markup.
    QPointer<PkRoomChatWindow> chat = m_panel->chatWindow();
    QPointer<PkRoomMessageWidget> flow = m_panel->flowView();
    QVERIFY(push(m_service, m_me.id, frame(210, "<i>bye</i>")));
    QVERIFY(toastWith(window, "<h3>房间关闭</h3>&lt;i&gt;bye&lt;/i&gt;"));
    QVERIFY(!PkRoomManager::isInRoom());
    QVERIFY(PkRoomManager::getChatList().isEmpty());
    QCOMPARE(PkRoomManager::getClient(), nullptr);
    QCOMPARE(m_panel->findChild<QStackedWidget *>("mainStackedWidget")->currentIndex(), 0);
    QVERIFY(QTest::qWaitFor([&] { return chat.isNull() && flow.isNull(); }, 5000));
    // The channel ended with the room, not by a fault.
    QCOMPARE(m_panel->findChild<QLabel *>("connetStatusLabel")->text(), QStringLiteral("● 未连接"));
    QVERIFY(m_panel->findChild<QToolButton *>("refreshConnect")->isEnabled());
}

void TestPkConnection::malformedFramesChangeNothingWrong()
{
    BusRecorder bus;
    QVERIFY(enterRoom(roomJson(m_me.id, "me", {member(m_me.id, "me"), member(502, "乙")})));
    PkRoom &room = PkRoomManager::getCurrentRoom();

    // A departure without a usable owner keeps the owner.
    QVERIFY(push(m_service, m_me.id, frame(202, "not a number", 502)));
    QCOMPARE(room.getUserId(), m_me.id);
    QCOMPARE(room.getUserList().size(), 1);
    QVERIFY(push(m_service, m_me.id, frame(201, text(member(502, "乙")))));
    // Zero does parse as a number, yet it names no owner and is refused like the text above.
    QVERIFY(push(m_service, m_me.id, frame(202, "0", 502)));
    QCOMPARE(room.getUserId(), m_me.id);
    QCOMPARE(chatTexts().last(), QStringLiteral("用户【乙】离开房间"));
    bus.take();

    // Frames naming nobody in the room, and unknown types, change nothing.
    const int lines = int(PkRoomManager::getChatList().size());
    QVERIFY(push(m_service, m_me.id, frame(202, QString::number(m_me.id), 777)));
    QVERIFY(push(m_service, m_me.id, frame(207, "true", 777)));
    QVERIFY(push(m_service, m_me.id, frame(209, "777")));
    QVERIFY(push(m_service, m_me.id, frame(209, "garbage")));
    QVERIFY(push(m_service, m_me.id, frame(199, "x")));
    QVERIFY(push(m_service, m_me.id, frame(0, "x")));
    QCOMPARE(PkRoomManager::getChatList().size(), lines);
    QVERIFY(bus.take().isEmpty());
    QCOMPARE(room.getUserList().size(), 1);
    QVERIFY(PkRoomManager::isInRoom());

    // A room that is not JSON empties the room: the user counts as outside it.
    QVERIFY(push(m_service, m_me.id, frame(205, "{broken")));
    QVERIFY(!PkRoomManager::isInRoom());
}

// Types 0 and 1 never lock, 2 locks by words and 3 by minutes. For the rows without a lock the
// last two columns are not read.
void TestPkConnection::startLocksOnlyLockedRoomsInRange_data()
{
    QTest::addColumn<int>("pkType");
    QTest::addColumn<int>("pkCount");
    QTest::addColumn<bool>("locks");
    QTest::addColumn<bool>("timeType");
    QTest::addColumn<int>("count");
    QTest::newRow("words") << 0 << 2000 << false << false << 0;
    QTest::newRow("minutes") << 1 << 60 << false << false << 0;
    QTest::newRow("locked words") << 2 << 3000 << true << false << 3000;
    // The target is cut to the upper bound of 10000 words.
    QTest::newRow("locked words, huge") << 2 << 2'000'000'000 << true << false << 10000;
    QTest::newRow("locked minutes") << 3 << 60 << true << true << 60;
    // 100000 minutes are 6,000,000,000 ms, more than a signed 32-bit integer holds. The target is
    // cut to 120 minutes before that can matter.
    QTest::newRow("locked minutes, beyond 32-bit ms") << 3 << 100'000 << true << true << 120;
    // The lower bound works too: 1 minute is raised to 10.
    QTest::newRow("locked minutes, too short") << 3 << 1 << true << true << 10;
}

// The room is entered waiting, then sent again as started in a 203 frame, because the start frame
// and not the entry is what sets off the lock.
void TestPkConnection::startLocksOnlyLockedRoomsInRange()
{
    QFETCH(int, pkType);
    QFETCH(int, pkCount);
    QFETCH(bool, locks);
    QVERIFY(enterRoom(
        roomJson(501, "甲", {member(501, "甲"), member(m_me.id, "me")}, pkType, pkCount)));
    QJsonObject started =
        roomJson(501, "甲", {member(501, "甲"), member(m_me.id, "me")}, pkType, pkCount);
    started.insert("isStart", true);
    started.insert("startTime", QDateTime::currentMSecsSinceEpoch());
    QVERIFY(push(m_service, m_me.id, frame(203, text(started))));
    QVERIFY(PkRoomManager::getCurrentRoom().isStart());
    QCOMPARE(chatTexts().last(), QStringLiteral("拼字已开始"));
    // The chat window is closed: the toast on the window, the lock directly.
    QVERIFY(toastWith(m_host.get(), "<h3>拼字房间</h3>拼字已经开始，赶快去码字吧！"));
    // A locked room must ask for exactly one lock, so a second call would fail here as well.
    QCOMPARE(m_locks.size(), locks ? 1 : 0);
    // first() needs a non-empty list, so the arguments are compared only for rows that lock.
    if (locks) {
        QTEST(m_locks.first().first, "timeType");
        QTEST(m_locks.first().second, "count");
    }
}

// With the chat window open the start takes another way: the frame posts pkStarted, the panel's
// own handler asks for the lock and the chat window shows a dialog in place of the toast.
void TestPkConnection::startWithChatWindowOpenGoesThroughTheBus()
{
    BusRecorder bus;
    QVERIFY(enterRoom(roomJson(501, "甲", {member(501, "甲"), member(m_me.id, "me")}, 3, 500)));
    m_panel->openChatWindow();
    QVERIFY(m_panel->chatWindow()->isVisible());
    bus.take();
    QJsonObject started = roomJson(501, "甲", {member(501, "甲"), member(m_me.id, "me")}, 3, 500);
    started.insert("isStart", true);
    QVERIFY(push(m_service, m_me.id, frame(203, text(started))));
    QCOMPARE(bus.take(), QList<int>{BusEvent::pkStarted});
    QVERIFY(!toastWith(m_host.get(), "<h3>拼字房间</h3>拼字已经开始，赶快去码字吧！"));
    // The panel's own handling of 33 started the lock, clamped.
    QCOMPARE(m_locks, (QList<QPair<bool, int>>{{true, 120}}));
    // The chat window showed its start dialog.
    bool shown = false;
    // The chat window does not hand out its dialog, so it is searched for among all widgets by
    // type, visibility and title. reject() closes it so that it does not stay open into later
    // tests.
    for (QWidget *w : QApplication::allWidgets()) {
        auto *dialog = qobject_cast<BaseDialog *>(w);
        if (dialog && dialog->isVisible() &&
            dialog->findChild<QLabel *>("title")->text() == QStringLiteral("拼字开始")) {
            shown = true;
            dialog->reject();
        }
    }
    QVERIFY(shown);
}

void TestPkConnection::chatBoxFollowsTheRound_data()
{
    // Frames in order, and whether the chat box takes input after each:
    // 203 the round starts, 204 it ends, 200 the room's settings as given
    // ("+chat" allows chat, "-chat" not; the room keeps running or waiting),
    // "open" the user opens the room window (till then it does not exist).
    QTest::addColumn<bool>("canChat");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<bool>>("enabled");
    QTest::newRow("no chat: the start closes it, the end opens it")
        << false << QStringList{"open", "203", "204"} << QList<bool>{true, false, true};
    // The two lists run in parallel, one value for each step. The first value here is never
    // compared, since no window exists before "open".
    QTest::newRow("no chat: opened during the round")
        << false << QStringList{"203", "open", "204"} << QList<bool>{false, false, true};
    QTest::newRow("no chat: the owner allows chat")
        << false << QStringList{"open", "203", "200+chat"} << QList<bool>{true, false, true};
    // Forbidding chat has no effect while the room waits: the box stays open after "200-chat",
    // closes when 203 starts the round and opens again with 204.
    QTest::newRow("chat: the owner forbids it while waiting")
        << true << QStringList{"open", "200-chat", "203", "204"}
        << QList<bool>{true, true, false, true};
    QTest::newRow("chat: the round keeps it open")
        << true << QStringList{"open", "203", "204"} << QList<bool>{true, true, true};
}

void TestPkConnection::chatBoxFollowsTheRound()
{
    QFETCH(bool, canChat);
    QFETCH(QStringList, steps);
    QFETCH(QList<bool>, enabled);
    const QJsonArray members{member(501, "甲"), member(m_me.id, "me")};
    // This object is changed and sent again at each step, so a setting from a 200 step is still in
    // the 203 or 204 frame that follows.
    QJsonObject room = roomJson(501, "甲", members);
    room.insert("canChat", canChat);
    QVERIFY(enterRoom(room));
    for (int i = 0; i < steps.size(); ++i) {
        const QString &step = steps.at(i);
        if (step == QLatin1String("open")) {
            m_panel->openChatWindow();
        } else if (step.startsWith(QLatin1String("200"))) {
            room.insert("canChat", step.endsWith(QLatin1String("+chat")));
            // Sent in the name of the owner 501, not the user. isStart is left as the last step
            // set it, so the change reaches a running or a waiting room.
            QVERIFY(push(m_service, m_me.id, frame(200, text(room), 501)));
        } else {
            // The step text is both the frame type and the state: 203 sends a started room, 204 an
            // ended one.
            room.insert("isStart", step == QLatin1String("203"));
            QVERIFY(push(m_service, m_me.id, frame(step.toInt(), text(room))));
        }
        // Nothing to check before the window is open.
        if (!m_panel->chatWindow())
            continue;
        auto *box = m_panel->chatWindow()->findChild<ChatInputWidget *>("inputWidget");
        QVERIFY(box);
        QVERIFY2(box->isEnabled() == enabled.at(i), qPrintable(QStringLiteral("after ") + step));
    }
}

void TestPkConnection::refusedLineIsMarkedNotSent()
{
    QVERIFY(enterRoom(roomJson(501, "甲", {member(501, "甲"), member(m_me.id, "me")})));
    m_panel->openChatWindow();
    PkRoomChatWindow *chat = m_panel->chatWindow();
    const QString reason = QStringLiteral("拼字中，本房间不允许聊天");
    const QString failed = QStringLiteral("发送失败，") + reason;
    // A 211 frame gives the refused line as its content and no id of it, so the match can only be
    // made by text. The reason is an extra field.
    auto refusal = [&](const QString &line) {
        QJsonObject f = frame(211, line);
        f.insert("reason", reason);
        return f;
    };

    // The refused line is followed by the refusal; a line the user sent twice
    // gets one refusal each, the latest first.
    QCOMPARE(chat->sendChat(QStringLiteral("同样")), QString());
    QCOMPARE(chat->sendChat(QStringLiteral("同样")), QString());
    // The same text from 501 comes last in the list, so a search by text alone would hit the wrong
    // line.
    QVERIFY(push(m_service, m_me.id, frame(206, QStringLiteral("同样"), 501)));
    // The chat is the user's two lines and then 501's. The refusal passes over 501's line and goes
    // below the user's second one; the next finds that line already told and goes below the first.
    QVERIFY(push(m_service, m_me.id, refusal(QStringLiteral("同样"))));
    QCOMPARE(chatTexts(), (QStringList{"同样", "同样", failed, "同样"}));
    QVERIFY(push(m_service, m_me.id, refusal(QStringLiteral("同样"))));
    QCOMPARE(chatTexts(), (QStringList{"同样", failed, "同样", failed, "同样"}));
    QCOMPARE(PkRoomManager::getChatList().at(2)->type(), qint64(-3));
    QCOMPARE(PkRoomManager::getChatList().at(2)->userId(), qint64(0));
    // The window shows it.
    QCOMPARE(chat->chatLineCount(), int(PkRoomManager::getChatList().size()));

    // A refusal for no line of this desktop (the member's line, or one sent
    // from the user's other desktop, or one already told) adds nothing.
    QVERIFY(push(m_service, m_me.id, refusal(QStringLiteral("同样"))));
    QVERIFY(push(m_service, m_me.id, refusal(QStringLiteral("别处说的"))));
    QCOMPARE(chatTexts(), (QStringList{"同样", failed, "同样", failed, "同样"}));
    // Without a reason the refusal still tells the line was not sent.
    QCOMPARE(chat->sendChat(QStringLiteral("再说")), QString());
    // This frame lacks the reason field, so the notice is the bare "发送失败" without the comma.
    QVERIFY(push(m_service, m_me.id, frame(211, QStringLiteral("再说"))));
    QCOMPARE(chatTexts().mid(5), (QStringList{"再说", "发送失败"}));
}

// The target is 2000 in every row, the default of roomJson(); the type decides whether it is shown
// in 字 (0 and 2) or 分钟 (1 and 3). A device limit of 0 shows both device labels, 1 only the phone
// and 2 only the computer.
void TestPkConnection::cardLabels_data()
{
    QTest::addColumn<int>("pkType");
    QTest::addColumn<int>("equipment");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("computer");
    QTest::addColumn<bool>("phone");
    QTest::newRow("words, any device") << 0 << 0 << "字数房"
                                       << "目标2000字" << true << true;
    QTest::newRow("locked time, phones") << 3 << 1 << "锁定时间房"
                                         << "目标2000分钟" << false << true;
    QTest::newRow("locked words, computers") << 2 << 2 << "锁定字数房"
                                             << "目标2000字" << true << false;
    QTest::newRow("time") << 1 << 0 << "时间房"
                          << "目标2000分钟" << true << true;
}

void TestPkConnection::cardLabels()
{
    QFETCH(int, pkType);
    QFETCH(int, equipment);
    // The owner's name in markup goes into the title, which must be a plain-text label for it to
    // appear literally.
    QJsonObject room =
        roomJson(501, "<i>甲</i>", {member(501, "甲"), member(m_me.id, "me")}, pkType);
    room.insert("equipmentLimit", equipment);
    room.insert("isLock", true);
    QVERIFY(enterRoom(room));
    auto label = [this](const char *name) { return m_panel->findChild<QLabel *>(name); };
    QTEST(label("roomTypeLabel")->text(), "type");
    QTEST(label("roomTargetLabel")->text(), "target");
    QCOMPARE(label("roomNoLabel")->text(), QStringLiteral("房间号：100001"));
    QCOMPARE(label("userCountLabel")->text(), QStringLiteral("2/10"));
    QCOMPARE(label("roomStatusLabel")->text(), QStringLiteral("等待中"));
    QCOMPARE(label("roomTitleLabel")->text(), QStringLiteral("<i>甲</i>的拼字房间"));
    QCOMPARE(label("roomTitleLabel")->textFormat(), Qt::PlainText);
    // isVisibleTo() tells whether the label would show with the panel, so the result does not
    // depend on the panel itself being on screen.
    QTEST(label("computerLabel")->isVisibleTo(m_panel), "computer");
    QTEST(label("phoneLabel")->isVisibleTo(m_panel), "phone");
    QVERIFY(label("lockLabel")->isVisibleTo(m_panel));
}

void TestPkConnection::flowViewSwitchedOff()
{
    QVERIFY(enterRoom(roomJson(501, "甲", {member(501, "甲"), member(m_me.id, "me")})));
    // Held in a QPointer because the click gets the view deleted later, and the wait below sees it
    // turn null.
    QPointer<PkRoomMessageWidget> flow = m_panel->flowView();
    QVERIFY(flow);
    auto *toggle = m_panel->findChild<QToolButton *>("showPkFlowViewButton");
    QVERIFY(toggle->isChecked());
    QTest::mouseClick(toggle, Qt::LeftButton);
    QVERIFY(!SettingUtil::value("PkRoom", "showPkFlowView", true).toBool());
    QVERIFY(QTest::qWaitFor([&] { return flow.isNull(); }, 5000));
    // Removes the toasts so far, so the one found below must come from entering the room a second
    // time.
    clearToasts(m_host.get());
    QVERIFY(enterRoom(roomJson(501, "甲", {member(501, "甲"), member(m_me.id, "me")})));
    QVERIFY(!m_panel->flowView());
    // With the view switched off, this toast is what tells the user that they are in a room.
    QVERIFY(toastWith(m_host.get(), "您当前仍在拼字房间中"));
    QVERIFY(!toggle->isChecked());
}

void TestPkConnection::ownKickTearsDown()
{
    QVERIFY(enterRoom(roomJson(501, "甲", {member(501, "甲"), member(m_me.id, "me")})));
    m_panel->openChatWindow();
    QPointer<PkRoomChatWindow> chat = m_panel->chatWindow();
    QPointer<PkRoomMessageWidget> flow = m_panel->flowView();
    // From here on the service's list holds only requests made during the kick and its teardown.
    m_service.clearRequests();
    // The same frame type as for another member, but with the user's own id it ends the room for
    // this panel.
    QVERIFY(push(m_service, m_me.id, frame(209, QString::number(m_me.id))));
    QVERIFY(!PkRoomManager::isInRoom());
    QCOMPARE(PkRoomManager::getClient(), nullptr);
    QVERIFY(toastWith(m_host.get(), "<h3>拼字房间</h3>非常抱歉，您已被房主请出房间！"));
    QVERIFY(QTest::qWaitFor([&] { return chat.isNull() && flow.isNull(); }, 5000));
    QCOMPARE(m_panel->findChild<QStackedWidget *>("mainStackedWidget")->currentIndex(), 0);
    QCOMPARE(m_panel->findChild<QLabel *>("connetStatusLabel")->text(), QStringLiteral("● 未连接"));
    // No leave request was sent.
    for (const QJsonValue &request : m_service.requests())
        QVERIFY(!request.toObject().value("path").toString().contains("leavePkRoom"));
}

void TestPkConnection::leavingTearsDown()
{
    // A real room of the service: the user creates it, then leaves.
    PkRoom settings;
    settings.setPkType(0);
    settings.setPkCount(500);
    settings.setMaxLen(10);
    settings.setPkMsg(QStringLiteral("冲"));
    settings.setCanChat(true);
    PkRoom created;
    bool called = false;
    // The answer comes by callback, so the test waits on the called flag. created is filled only
    // on success, which the id check below relies on.
    CloudUtil::createPkRoom(settings, [&](const PkRoom &room, bool ok, const QString &) {
        called = true;
        if (ok)
            created = room;
    });
    QVERIFY(QTest::qWaitFor([&] { return called; }, 15000));
    QVERIFY(created.getId() > 0);
    BusRecorder bus;
    // Posting this event is the other way into a room. Unlike a 205 frame it also opens the chat
    // window, and it is handled before post() returns, as the checks right after it show.
    EventBus::post(BusEvent::pkRoomJoined, &created);
    QVERIFY(m_panel->chatWindow());
    QVERIFY(m_panel->flowView());
    QCOMPARE(PkRoomManager::getCurrentRoom().getId(), created.getId());
    QPointer<PkRoomChatWindow> chat = m_panel->chatWindow();

    // Cancelling asks nothing of the service.
    m_service.clearRequests();
    // The answer is set up before the call, because leaveRoom() asks its question while it runs.
    answerDialog(QStringLiteral("离开拼字房间"), false);
    m_panel->leaveRoom();
    QVERIFY(PkRoomManager::isInRoom());
    QVERIFY(m_service.requests().isEmpty());

    answerDialog(QStringLiteral("离开拼字房间"), true);
    m_panel->leaveRoom();
    // Leaving goes through the service, so the room is given up only some time after leaveRoom()
    // returns.
    QVERIFY(QTest::qWaitFor([&] { return !PkRoomManager::isInRoom(); }, 15000));
    QVERIFY(toastWith(m_panel, "已离开房间"));
    // The recorder was not emptied since the join, so this looks for the event among others and
    // does not compare the whole list.
    QVERIFY(bus.events.contains(BusEvent::pkRoomLeft));
    QCOMPARE(PkRoomManager::getClient(), nullptr);
    QVERIFY(QTest::qWaitFor([&] { return chat.isNull(); }, 5000));
    QVERIFY(m_panel->findChild<QToolButton *>("refreshConnect")->isEnabled());
}

void TestPkConnection::dropKeepsTheRoomAndReconnects()
{
    QVERIFY(enterRoom(roomJson(501, "甲", {member(501, "甲"), member(m_me.id, "me")})));
    PkWebSocketClient *client = PkRoomManager::getClient();
    // Both spies are attached before the drop, so neither signal can be missed.
    QSignalSpy dropped(client, &PkWebSocketClient::pkRoomDisconnected);
    QSignalSpy back(client, &PkWebSocketClient::pkRoomConnected);
    m_service.control("drop-channels", {{"channel", "pk"}, {"userId", m_me.id}});
    // The signal may arrive while control() is still running. wait() would then see no new one,
    // and the recorded entry counts instead.
    QVERIFY(dropped.wait(10000) || !dropped.isEmpty());
    QCOMPARE(m_panel->findChild<QLabel *>("connetStatusLabel")->text(), QStringLiteral("● 已断开"));
    QVERIFY(PkRoomManager::isInRoom());
    QVERIFY(back.wait(15000));
    // The same client object reconnects. No new 205 frame is sent by the test, so the room seen
    // here is the one kept through the drop.
    QCOMPARE(PkRoomManager::getClient(), client);
    QVERIFY(PkRoomManager::isInRoom());
    QCOMPARE(m_panel->findChild<QLabel *>("connetStatusLabel")->text(), QStringLiteral("● 已连接"));
}

// requireClose() answers whether the panel may be closed. The counter proves that the dialog
// really appeared, since a bare false or true could also come without a question.
void TestPkConnection::quitInARoomAsks()
{
    // Not in a room: no question.
    QVERIFY(m_panel->requireClose());
    QVERIFY(enterRoom(roomJson(501, "甲", {member(501, "甲"), member(m_me.id, "me")})));
    int answered = 0;
    answerDialog(QStringLiteral("退出"), false, &answered);
    QVERIFY(!m_panel->requireClose());
    QCOMPARE(answered, 1);
    answerDialog(QStringLiteral("退出"), true, &answered);
    QVERIFY(m_panel->requireClose());
    QCOMPARE(answered, 2);
    // Agreeing only permits the closing; the room is given up when the panel is destroyed, as the
    // log-out test shows.
    QVERIFY(PkRoomManager::isInRoom());
}

void TestPkConnection::logOutEndsEverything()
{
    // The panel inside a main window, as the program builds it after login.
    m_host.reset();
    m_panel = nullptr;
    // The main window owns the panel, so the test only watches it. Declared before the window, so
    // the factory can fill it during construction.
    QPointer<PkConnectionWidget> panel;
    MainPage::setPageFactory(MainPage::PkRoom, [&panel](QWidget *parent) {
        auto *p = new PkConnectionWidget(parent);
        panel = p;
        return p;
    });
    auto window = std::make_unique<MainWindow>();
    // The factory captures a local variable, so it is taken out as soon as the constructor has
    // built the page.
    MainPage::setPageFactory(MainPage::PkRoom, {});
    window->show();
    QVERIFY(panel);
    // The client need not exist yet when the window is shown, and the spy below needs one.
    QVERIFY(QTest::qWaitFor([] { return PkRoomManager::getClient(); }, 5000));
    QSignalSpy open(PkRoomManager::getClient(), &PkWebSocketClient::pkRoomConnected);
    QVERIFY(open.wait(15000));
    QVERIFY(enterRoom(roomJson(501, "甲", {member(501, "甲"), member(m_me.id, "me")})));
    panel->openChatWindow();
    QPointer<PkRoomChatWindow> chat = panel->chatWindow();
    QPointer<PkRoomMessageWidget> flow = panel->flowView();
    QVERIFY(chat && flow);

    // Log-out asks every window: the panel asks the user, who refuses.
    int answered = 0;
    answerDialog(QStringLiteral("退出"), false, &answered);
    // One refusal is enough to stop the log-out, and the room must be untouched by the attempt.
    QVERIFY(!Utils::requireCloseAll());
    QCOMPARE(answered, 1);
    QVERIFY(PkRoomManager::isInRoom());

    answerDialog(QStringLiteral("退出"), true, &answered);
    QVERIFY(Utils::requireCloseAll());
    QCOMPARE(answered, 2);

    // The log-out destroys the main window: nothing of the login is left.
    m_service.clearRequests();
    // The exiting state covers just the destruction of the window and is reset afterwards, so
    // later tests do not run in it.
    Utils::setExiting();
    window.reset();
    Utils::resetExiting();
    // The panel goes together with the window and clears the room, the client and the chat on its
    // way. The chat window and the flow view are deleted later, so they are waited for.
    QVERIFY(panel.isNull());
    QVERIFY(!PkRoomManager::isInRoom());
    QCOMPARE(PkRoomManager::getClient(), nullptr);
    QVERIFY(PkRoomManager::getChatList().isEmpty());
    QVERIFY(QTest::qWaitFor([&] { return chat.isNull() && flow.isNull(); }, 5000));
    // No leave request was sent.
    for (const QJsonValue &request : m_service.requests())
        QVERIFY(!request.toObject().value("path").toString().contains("leavePkRoom"));
}

// The moc include after this line is needed because a class with Q_OBJECT is defined in a source
// file and not in a header.
PN_TEST_MAIN(TestPkConnection)
#include "tst_pkconnection.moc"
