// Two desktops in one process, each with its own login, its own competition
// state and its own windows, against the real local service: create a locked
// room, join it (refused without the password, then with it), get ready,
// start (locked rooms start the writing lock), live progress in both
// floating windows in the same order, the result with the rewards paid, two
// rounds in a row, a kick with the floating window open, and the owner leaving;
// the end of a round while an author types in a chapter editor, and a round in
// a room that does not allow chat; a member removed while its channel is down
// learns it when the channel is back; a line of blanks is not sent; the owner
// is told of its own change of the settings once.

#include "competition/createpkroomdialog.h"
#include "competition/pkconnectionwidget.h"
#include "competition/pkroomchatwindow.h"
#include "competition/pkroommessagewidget.h"
#include "competition/pkroommsgmodifywidget.h"
#include "competition/pkroomuserlistdelegate.h"
#include "competition/pkroomuserlistmodel.h"
#include "competition/pkroomwidget.h"
#include "core/settingutil.h"
#include "social/chatinputwidget.h"
#include "tests/competition/pktestkit.h"
#include "tests/editor/editorfixture.h"
#include "tests/support/testworld.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

using namespace PkTest;

namespace {

// One desktop: its login, its competition state and its competition page.
struct Desktop
{
    Session session;
    PkRoomState *state = nullptr;
    std::unique_ptr<QWidget> host;
    PkRoomWidget *page = nullptr;

    PkConnectionWidget *panel() const { return page->connectionWidget(); }
    PkRoom &room() const
    {
        PkRoomManager::Scope scope(state);
        return PkRoomManager::getCurrentRoom();
    }
    bool inRoom() const
    {
        PkRoomManager::Scope scope(state);
        return PkRoomManager::isInRoom();
    }
    PkWebSocketClient *client() const
    {
        PkRoomManager::Scope scope(state);
        return PkRoomManager::getClient();
    }
    QStringList chat() const
    {
        PkRoomManager::Scope scope(state);
        return chatTexts();
    }
    // The texts of the room chat's chat lines (no notices, no dividers).
    QStringList chatLines() const
    {
        PkRoomManager::Scope scope(state);
        QStringList texts;
        for (const QSharedPointer<ChatContent> &line : PkRoomManager::getChatList()) {
            if (line->type() == 0)
                texts << line->content();
        }
        return texts;
    }
    QList<qint64> flowOrder() const
    {
        QList<qint64> ids;
        PkRoomUserListModel *model = panel()->flowView()->memberModel();
        for (int row = 0; row < model->rowCount(); ++row)
            ids << model->index(row).data(Qt::UserRole).value<PkUser>().getId();
        return ids;
    }
};

} // namespace

class TestPkCompetitionRound : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void wholeRound();
    void twoRoundsInARow();
    void kickWithTheFloatingWindowOpen();
    void ownerLeavingHandsTheRoomOver();
    void roundEndLeavesTheKeyboardInTheEditor();
    void roundWithoutChatClosesTheChatBox();
    void removedWhileAwayIsToldOnReturn_data();
    void removedWhileAwayIsToldOnReturn();
    void blankLineIsNotSent_data();
    void blankLineIsNotSent();
    void ownerIsToldOfItsChangeOnce();

private:
    void openDesktop(Desktop &desktop, PkRoomState *state);
    qint64 createRoom(Desktop &owner, bool locked, int pkType, int pkCount, bool canChat = true);
    // The member gets ready and the owner starts, each from its room window;
    // the start dialogs are answered.
    void startRound(Desktop &owner, Desktop &member);
    // Waits until the desktop's room chat has `count` round results.
    bool waitResults(const Desktop &desktop, int count);
    void join(Desktop &member, qint64 roomId, const QString &password);
    QJsonObject userRecord(const Session &session);
    void write(Desktop &desktop, int words);
    // The owner kicks a member from its room window's member list.
    void kickFromWindow(Desktop &owner, qint64 memberId);

    ServiceFixture m_service;
    PkRoomState m_otherState;
    Desktop m_a;
    Desktop m_b;
    QList<std::tuple<PkRoomState *, bool, int>> m_locks;
    int m_userSerial = 0;
    int m_recordId = 0;
};

void TestPkCompetitionRound::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    CloudUtil::init(qApp);
    SettingUtil::setValue(QStringLiteral("PkRoom"), QStringLiteral("showPkFlowView"), true);
}

void TestPkCompetitionRound::init()
{
    ++m_userSerial;
    m_a.session = newUser(m_service, QStringLiteral("owner%1").arg(m_userSerial));
    m_b.session = newUser(m_service, QStringLiteral("member%1").arg(m_userSerial));
    m_locks.clear();
    PkRoomManager::setLockStarter([this](bool timeType, int count) {
        m_locks.append({PkRoomManager::activeState(), timeType, count});
    });
    openDesktop(m_a, PkRoomManager::processState());
    openDesktop(m_b, &m_otherState);
}

void TestPkCompetitionRound::cleanup()
{
    for (Desktop *desktop : {&m_a, &m_b}) {
        if (desktop->host)
            clearToasts(desktop->host.get());
        desktop->host.reset();
        desktop->page = nullptr;
    }
    PkRoomManager::setLockStarter({});
    QTest::qWait(50);
}

void TestPkCompetitionRound::openDesktop(Desktop &desktop, PkRoomState *state)
{
    use(desktop.session);
    desktop.state = state;
    desktop.host = std::make_unique<QWidget>();
    desktop.host->resize(1000, 600);
    auto *layout = new QVBoxLayout(desktop.host.get());
    desktop.page = new PkRoomWidget(desktop.host.get(), state);
    layout->addWidget(desktop.page);
    desktop.host->show();
    QVERIFY(QTest::qWaitForWindowExposed(desktop.host.get()));
    QSignalSpy open(desktop.client(), &PkWebSocketClient::pkRoomConnected);
    QVERIFY(open.wait(15000) || !open.isEmpty());
}

qint64 TestPkCompetitionRound::createRoom(Desktop &owner, bool locked, int pkType, int pkCount,
                                          bool canChat)
{
    use(owner.session);
    // The dialog blocks in its own loop: fill and send it from inside.
    bool filled = false;
    QTimer::singleShot(50, owner.host.get(), [&] {
        auto *dialog = owner.host->findChild<CreatePkRoomDialog *>();
        if (!dialog)
            return;
        PkRoomMsgModifyWidget *form = dialog->form();
        PkRoom room = form->getRoom();
        room.setPkType(pkType);
        room.setPkCount(pkCount);
        room.setIsLock(locked);
        room.setPassword(locked ? QStringLiteral("123456") : QString());
        room.setCanChat(canChat);
        form->setRoom(room);
        filled = true;
        QTest::mouseClick(dialog->findChild<QPushButton *>("createRoomButton"), Qt::LeftButton);
    });
    owner.page->openCreateDialog();
    if (!filled)
        return 0;
    if (!QTest::qWaitFor([&] { return owner.inRoom(); }, 15000))
        return 0;
    QSignalSpy open(owner.client(), &PkWebSocketClient::pkRoomConnected);
    if (!open.wait(15000) && open.isEmpty())
        return 0;
    return owner.room().getId();
}

void TestPkCompetitionRound::join(Desktop &member, qint64 roomId, const QString &password)
{
    use(member.session);
    QList<QPair<bool, QString>> answers{{true, QString::number(roomId)}};
    if (!password.isNull())
        answers.append({true, password});
    int answered = 0;
    answerDialogs(QStringLiteral("加入拼字房间"), answers, &answered);
    member.page->showJoinDialog(0, false);
    QVERIFY(QTest::qWaitFor([&] { return member.inRoom(); }, 15000));
    QCOMPARE(answered, int(answers.size()));
    QSignalSpy open(member.client(), &PkWebSocketClient::pkRoomConnected);
    QVERIFY(open.wait(15000) || !open.isEmpty());
}

void TestPkCompetitionRound::startRound(Desktop &owner, Desktop &member)
{
    PkRoomChatWindow *ownerChat = owner.panel()->chatWindow();
    PkRoomChatWindow *memberChat = member.panel()->chatWindow();
    use(member.session);
    QTest::mouseClick(memberChat->findChild<QPushButton *>("readyButton"), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor(
        [&] {
            for (const PkUser &user : owner.room().getUserList()) {
                if (user.getId() == member.session.id)
                    return user.isReady();
            }
            return false;
        },
        15000));
    use(owner.session);
    QTest::mouseClick(ownerChat->findChild<QPushButton *>("startButton"), Qt::LeftButton);
    QVERIFY(
        QTest::qWaitFor([&] { return owner.room().isStart() && member.room().isStart(); }, 15000));
    for (PkRoomChatWindow *chat : {ownerChat, memberChat}) {
        for (BaseDialog *dialog : chat->findChildren<BaseDialog *>()) {
            auto *title = dialog->findChild<QLabel *>(QStringLiteral("title"));
            if (dialog->isVisible() && title && title->text() == QStringLiteral("拼字开始"))
                dialog->findChild<QPushButton *>(QStringLiteral("sure"))->click();
        }
    }
}

bool TestPkCompetitionRound::waitResults(const Desktop &desktop, int count)
{
    return QTest::qWaitFor(
        [&] {
            PkRoomManager::Scope scope(desktop.state);
            int results = 0;
            for (const QSharedPointer<ChatContent> &line : PkRoomManager::getChatList())
                results += line->type() == 100 ? 1 : 0;
            return results == count;
        },
        15000);
}

QJsonObject TestPkCompetitionRound::userRecord(const Session &session)
{
    return m_service.control(QStringLiteral("user"), {{"id", session.id}})
        .value("data")
        .toObject()
        .value("user")
        .toObject();
}

void TestPkCompetitionRound::write(Desktop &desktop, int words)
{
    use(desktop.session);
    const QJsonObject record{{"id", ++m_recordId},
                             {"count", words},
                             {"createAt", QDateTime::currentMSecsSinceEpoch() + 1000},
                             {"useTime", 60000},
                             {"isBlackHome", false},
                             {"upload", 0}};
    bool ok = false;
    bool called = false;
    CloudUtil::addDayCount(QJsonArray{record}, [&](const QJsonValue &, bool o, const QString &) {
        called = true;
        ok = o;
    });
    QVERIFY(QTest::qWaitFor([&] { return called; }, 15000));
    QVERIFY(ok);
}

void TestPkCompetitionRound::wholeRound()
{
    const qint64 roomId = createRoom(m_a, true, 2, 500);
    QVERIFY(roomId > 0);
    QVERIFY(m_a.panel()->chatWindow() && m_a.panel()->chatWindow()->isVisible());
    QVERIFY(m_a.panel()->flowView());
    QCOMPARE(m_a.room().getUserId(), m_a.session.id);

    // Joining asks for the room number, is refused without the password, then asked for it.
    join(m_b, roomId, QStringLiteral("123456"));
    QCOMPARE(m_b.room().getId(), roomId);
    QVERIFY(QTest::qWaitFor([&] { return m_a.room().getUserList().size() == 2; }, 15000));
    QCOMPARE(m_a.chat().last(), QStringLiteral("用户【%1】加入房间").arg(m_b.session.name));
    QVERIFY(m_b.panel()->chatWindow()->isVisible());

    // The member's window offers "准备"; the owner's offers the start.
    PkRoomChatWindow *chatA = m_a.panel()->chatWindow();
    PkRoomChatWindow *chatB = m_b.panel()->chatWindow();
    auto *startButton = chatA->findChild<QPushButton *>("startButton");
    auto *readyButton = chatB->findChild<QPushButton *>("readyButton");
    QVERIFY(startButton->isVisibleTo(chatA));
    QVERIFY(!chatA->findChild<QPushButton *>("readyButton")->isVisibleTo(chatA));
    QVERIFY(readyButton->isVisibleTo(chatB));
    QVERIFY(!chatB->findChild<QPushButton *>("startButton")->isVisibleTo(chatB));

    use(m_b.session);
    QTest::mouseClick(readyButton, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return m_a.room().getUserList().value(1).isReady(); }, 15000));
    QVERIFY(QTest::qWaitFor(
        [&] { return chatB->findChild<QPushButton *>("cancelReadyButton")->isVisibleTo(chatB); },
        5000));
    QVERIFY(
        QTest::qWaitFor([&] { return m_b.chat().contains(QStringLiteral("您已准备")); }, 15000));
    const qint64 coinsA = userRecord(m_a.session).value("coinCount").toInteger();
    const qint64 coinsB = userRecord(m_b.session).value("coinCount").toInteger();

    // The owner starts: both lock their writing for the room's words.
    use(m_a.session);
    QTest::mouseClick(startButton, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return m_a.room().isStart() && m_b.room().isStart(); }, 15000));
    QVERIFY(QTest::qWaitFor(
        [&] {
            bool a = false, b = false;
            for (const auto &[state, timeType, count] : m_locks) {
                if (timeType || count != 500)
                    continue;
                a = a || state == m_a.state;
                b = b || state == m_b.state;
            }
            return a && b;
        },
        10000));
    QVERIFY(!startButton->isVisibleTo(chatA));
    QCOMPARE(userRecord(m_a.session).value("coinCount").toInteger(), coinsA - 2);
    QCOMPARE(userRecord(m_b.session).value("coinCount").toInteger(), coinsB - 2);

    // Progress: both floating windows list the members by words, most first.
    write(m_b, 300);
    QVERIFY(QTest::qWaitFor(
        [&] {
            return m_a.flowOrder() == QList<qint64>{m_b.session.id, m_a.session.id} &&
                   m_b.flowOrder() == QList<qint64>{m_b.session.id, m_a.session.id};
        },
        15000));
    write(m_a, 100);
    QVERIFY(QTest::qWaitFor([&] { return m_a.room().getUserList().value(1).getCount() == 100; },
                            15000));
    QCOMPARE(m_a.flowOrder(), (QList<qint64>{m_b.session.id, m_a.session.id}));
    QVERIFY(QTest::qWaitFor([&] { return m_b.room().getUserList().value(1).getCount() == 100; },
                            15000));
    QCOMPARE(m_b.flowOrder(), m_a.flowOrder());
    // Pictures of the windows during the round, when asked for.
    const QString shots = qEnvironmentVariable("PN_PK_SHOTS");
    if (!shots.isEmpty()) {
        m_a.host->grab().save(shots + QStringLiteral("/roomlist.png"));
        chatA->grab().save(shots + QStringLiteral("/roomchat.png"));
        m_a.panel()->flowView()->grab().save(shots + QStringLiteral("/floating.png"));
    }
    // The chat windows' member lists agree with the floating windows.
    QCOMPARE(chatA->memberModel()->index(0).data(Qt::UserRole).value<PkUser>().getId(),
             m_b.session.id);

    // The end: a result line in both room chats, rewards paid by place.
    write(m_b, 250);
    auto resultLine = [](const Desktop &d) -> QSharedPointer<ChatContent> {
        PkRoomManager::Scope scope(d.state);
        for (const QSharedPointer<ChatContent> &line : PkRoomManager::getChatList()) {
            if (line->type() == 100)
                return line;
        }
        return {};
    };
    QVERIFY(QTest::qWaitFor([&] { return resultLine(m_a) && resultLine(m_b); }, 15000));
    PkRoom *final = resultLine(m_a)->getPkRoom();
    QVERIFY(final);
    QCOMPARE(final->getUserList().size(), 2);
    QCOMPARE(final->getUserList().at(0).getId(), m_b.session.id);
    QCOMPARE(final->getUserList().at(0).getCount(), 550);
    const QPair<int, int> first = PkRoomManager::getRankReward(0, 2);
    const QPair<int, int> second = PkRoomManager::getRankReward(1, 2);
    QCOMPARE(first, (QPair<int, int>{1, 30}));
    QCOMPARE(second, (QPair<int, int>{0, 20}));
    QVERIFY(QTest::qWaitFor(
        [&] { return userRecord(m_b.session).value("tokenCoinCount").toInteger() == first.first; },
        10000));
    QCOMPARE(userRecord(m_a.session).value("tokenCoinCount").toInteger(), second.first);
    QVERIFY(m_a.panel()->chatWindow()->isVisible());
    QVERIFY(m_b.panel()->chatWindow()->isVisible());
}

void TestPkCompetitionRound::twoRoundsInARow()
{
    const qint64 roomId = createRoom(m_a, false, 0, 500);
    QVERIFY(roomId > 0);
    join(m_b, roomId, QString());
    QVERIFY(QTest::qWaitFor([&] { return m_a.room().getUserList().size() == 2; }, 15000));
    PkRoomChatWindow *chatA = m_a.panel()->chatWindow();
    PkRoomChatWindow *chatB = m_b.panel()->chatWindow();
    auto visibleIn = [](PkRoomChatWindow *chat, const char *name) {
        return chat->findChild<QWidget *>(name)->isVisibleTo(chat);
    };
    auto countOf = [](const Desktop &d, qint64 id) {
        for (const PkUser &user : d.room().getUserList()) {
            if (user.getId() == id)
                return user.getCount();
        }
        return -1;
    };
    auto results = [](const Desktop &d) {
        PkRoomManager::Scope scope(d.state);
        QList<QSharedPointer<ChatContent>> lines;
        for (const QSharedPointer<ChatContent> &line : PkRoomManager::getChatList()) {
            if (line->type() == 100)
                lines << line;
        }
        return lines;
    };
    auto startDialogs = [](QWidget *chat) {
        QList<BaseDialog *> dialogs;
        for (BaseDialog *dialog : chat->findChildren<BaseDialog *>()) {
            auto *title = dialog->findChild<QLabel *>(QStringLiteral("title"));
            if (dialog->isVisible() && title && title->text() == QStringLiteral("拼字开始"))
                dialogs << dialog;
        }
        return dialogs;
    };
    const QString readyOfB = QStringLiteral("用户【%1】已准备").arg(m_b.session.name);

    for (int round = 1; round <= 2; ++round) {
        // The member gets ready from its window.
        QVERIFY(visibleIn(chatB, "readyButton"));
        QVERIFY(!visibleIn(chatB, "cancelReadyButton"));
        use(m_b.session);
        QSignalSpy flowB(m_b.panel()->flowView()->memberModel(), &QAbstractItemModel::modelReset);
        QTest::mouseClick(chatB->findChild<QPushButton *>("readyButton"), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor(
            [&] {
                return m_a.chat().count(readyOfB) == round && visibleIn(chatB, "cancelReadyButton");
            },
            15000));
        // The member's floating window shows it ready too.
        QVERIFY(!flowB.isEmpty());

        // The owner starts from its window.
        QVERIFY(visibleIn(chatA, "startButton"));
        use(m_a.session);
        QTest::mouseClick(chatA->findChild<QPushButton *>("startButton"), Qt::LeftButton);
        QVERIFY(
            QTest::qWaitFor([&] { return m_a.room().isStart() && m_b.room().isStart(); }, 15000));
        // The member's own ready would have come back before the start.
        QCOMPARE(m_b.chat().count(QStringLiteral("您已准备")), round);
        QCOMPARE(m_b.chat().count(readyOfB), 0);
        // The owner's own start would have come back before the member's progress.
        write(m_b, 300);
        QVERIFY(QTest::qWaitFor([&] { return countOf(m_a, m_b.session.id) == 300; }, 15000));
        QCOMPARE(m_a.chat().count(QStringLiteral("拼字已开始")), round);
        QCOMPARE(m_b.chat().count(QStringLiteral("拼字已开始")), round);
        for (PkRoomChatWindow *chat : {chatA, chatB}) {
            const QList<BaseDialog *> dialogs = startDialogs(chat);
            QCOMPARE(dialogs.size(), 1);
            dialogs.first()->findChild<QPushButton *>(QStringLiteral("sure"))->click();
        }

        // The end: the result on both desktops, and the room waiting again.
        write(m_b, 250);
        QVERIFY(QTest::qWaitFor(
            [&] { return results(m_a).size() == round && results(m_b).size() == round; }, 15000));
        for (const Desktop *d : {&m_a, &m_b}) {
            PkRoom *final = results(*d).last()->getPkRoom();
            QCOMPARE(final->getUserList().first().getId(), m_b.session.id);
            QCOMPARE(final->getUserList().first().getCount(), 550);
            QVERIFY(!d->room().isStart());
            QCOMPARE(d->panel()->findChild<QLabel *>("roomStatusLabel")->text(),
                     QStringLiteral("等待中"));
            PkRoomMessageWidget *flow = d->panel()->flowView();
            QCOMPARE(flow->findChild<QLabel *>("roomStatusLabel")->text(),
                     QStringLiteral("等待中"));
            QVERIFY(!flow->findChild<QLabel *>("roomTimeLabel")->isVisibleTo(flow));
        }
        for (PkRoomChatWindow *chat : {chatA, chatB}) {
            QVERIFY(chat->isVisible());
            QVERIFY(!visibleIn(chat, "startTimeLabel"));
        }
        QVERIFY(visibleIn(chatA, "startButton"));
        QVERIFY(chatA->findChild<QPushButton *>("startButton")->isEnabled());
        QVERIFY(chatA->findChild<QPushButton *>("editButton")->isEnabled());
    }
}

void TestPkCompetitionRound::kickWithTheFloatingWindowOpen()
{
    const qint64 roomId = createRoom(m_a, false, 0, 2000);
    QVERIFY(roomId > 0);
    join(m_b, roomId, QString());
    QVERIFY(QTest::qWaitFor([&] { return m_a.room().getUserList().size() == 2; }, 15000));
    PkRoomMessageWidget *flowA = m_a.panel()->flowView();
    QVERIFY(flowA && flowA->isVisible());
    QCOMPARE(flowA->memberModel()->rowCount(), 2);
    QPointer<PkRoomChatWindow> chatB = m_b.panel()->chatWindow();

    // The owner kicks the member from the chat window's member list.
    use(m_a.session);
    PkRoomChatWindow *chatA = m_a.panel()->chatWindow();
    auto *members = chatA->findChild<QListView *>("userListView");
    auto *delegate = qobject_cast<PkRoomUserListDelegate *>(members->itemDelegate());
    QVERIFY(delegate);
    int row = -1;
    for (int r = 0; r < chatA->memberModel()->rowCount(); ++r) {
        if (chatA->memberModel()->index(r).data(PkRoomUserListModel::KickableRole).toBool())
            row = r;
    }
    QCOMPARE(chatA->memberModel()->index(row).data(Qt::UserRole).value<PkUser>().getId(),
             m_b.session.id);
    emit delegate->onInnerButtonClicked(chatA->memberModel()->index(row), 1, QRect());
    QVERIFY(QTest::qWaitFor([&] { return m_a.room().getUserList().size() == 1; }, 15000));
    // Every view of the shared room follows at once: floating window, panel, chat window.
    QCOMPARE(flowA->memberModel()->rowCount(), 1);
    flowA->repaint();
    QCOMPARE(m_a.panel()->findChild<QLabel *>("userCountLabel")->text(), QStringLiteral("1/10"));
    QCOMPARE(chatA->memberModel()->rowCount(), 1);
    QVERIFY(QTest::qWaitFor(
        [&] {
            return m_a.chat().contains(
                QStringLiteral("您已将用户【%1】踢出房间").arg(m_b.session.name));
        },
        15000));
    // The member is out: no room, no client, both windows gone.
    QVERIFY(QTest::qWaitFor([&] { return !m_b.inRoom(); }, 15000));
    QCOMPARE(m_b.client(), nullptr);
    QVERIFY(QTest::qWaitFor([&] { return chatB.isNull(); }, 5000));
    QVERIFY(!m_b.panel()->flowView());
    QVERIFY(toastWith(m_b.host.get(), "<h3>拼字房间</h3>非常抱歉，您已被房主请出房间！"));
    // Nothing of the member's desktop reached the owner's.
    QCOMPARE(m_a.room().getUserList().size(), 1);
    QTest::qWait(200);
    QCOMPARE(flowA->memberModel()->rowCount(), 1);
}

void TestPkCompetitionRound::ownerLeavingHandsTheRoomOver()
{
    const qint64 roomId = createRoom(m_a, false, 1, 30);
    QVERIFY(roomId > 0);
    join(m_b, roomId, QString());
    QVERIFY(QTest::qWaitFor([&] { return m_a.room().getUserList().size() == 2; }, 15000));

    use(m_a.session);
    answerDialogs(QStringLiteral("离开拼字房间"), {{true, QString()}});
    m_a.panel()->leaveRoom();
    QVERIFY(QTest::qWaitFor([&] { return !m_a.inRoom(); }, 15000));
    QVERIFY(QTest::qWaitFor([&] { return m_b.room().getUserId() == m_b.session.id; }, 15000));
    QCOMPARE(m_b.room().getUserList().size(), 1);
    QCOMPARE(m_b.room().getUserName(), m_b.session.name);
    QVERIFY(m_b.chat().contains(QStringLiteral("您已成为拼字房间的房主")));
    QVERIFY(m_b.chat().contains(QStringLiteral("房主已转移给【%1】").arg(m_b.session.name)));
    // The new owner's window now offers the start and the edit.
    PkRoomChatWindow *chatB = m_b.panel()->chatWindow();
    QVERIFY(QTest::qWaitFor(
        [&] { return chatB->findChild<QPushButton *>("startButton")->isVisibleTo(chatB); }, 5000));
    QVERIFY(chatB->findChild<QPushButton *>("editButton")->isEnabled());
}

namespace {

// Keys as the keyboard gives them: to the window that holds the focus.
void typeKeys(const QString &keys)
{
    for (const QChar key : keys) {
        QWindow *target = QGuiApplication::focusWindow();
        QVERIFY(target);
        if (key == QLatin1Char('\n'))
            QTest::keyClick(target, Qt::Key_Return);
        else
            QTest::keyClick(target, key.toLatin1());
    }
}

} // namespace

void TestPkCompetitionRound::roundEndLeavesTheKeyboardInTheEditor()
{
    const qint64 roomId = createRoom(m_a, false, 0, 500);
    QVERIFY(roomId > 0);
    join(m_b, roomId, QString());
    QVERIFY(QTest::qWaitFor([&] { return m_a.room().getUserList().size() == 2; }, 15000));
    PkRoomChatWindow *chatA = m_a.panel()->chatWindow();
    PkRoomChatWindow *chatB = m_b.panel()->chatWindow();
    startRound(m_a, m_b);
    if (QTest::currentTestFailed())
        return;

    // The author writes in a chapter editor of its own window; both room
    // windows stay open behind it.
    const QSharedPointer<OneBook> book = BookFixture::newBook(m_a.session.id);
    QVERIFY(book);
    EditorFixture::Window writing(EditorFixture::firstChapter(book));
    QVERIFY(writing.open());
    writing.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&writing));
    writing.editor->setFocus();
    typeKeys(QStringLiteral("para1\n"));
    if (QTest::currentTestFailed())
        return;
    QVERIFY(writing.editor->toPlainText().contains(QStringLiteral("para1")));
    QVERIFY(chatA->isVisible() && chatB->isVisible());

    // The round ends as the author goes on typing.
    const int linesA = chatA->chatLineCount();
    const int linesB = chatB->chatLineCount();
    write(m_b, 550);
    QVERIFY(waitResults(m_a, 1));
    QVERIFY(waitResults(m_b, 1));
    // What the end asked of the windows has happened: the result is in both room windows,
    // which are shown, and what the window system said back is delivered.
    QTRY_VERIFY_WITH_TIMEOUT(chatA->chatLineCount() > linesA && chatB->chatLineCount() > linesB,
                             15000);
    QVERIFY(QTest::qWaitForWindowExposed(chatA) && QTest::qWaitForWindowExposed(chatB));
    QCoreApplication::processEvents();
    typeKeys(QStringLiteral("para7\npara8\n"));

    // The keys went into the chapter; the result is in view on both desktops.
    QCOMPARE(QApplication::activeWindow(), static_cast<QWidget *>(&writing));
    const QString chapter = writing.editor->toPlainText();
    QVERIFY2(chapter.contains(QStringLiteral("para7")) && chapter.contains(QStringLiteral("para8")),
             qPrintable(chapter));
    QVERIFY(chatA->isVisible() && chatB->isVisible());
    for (PkRoomChatWindow *chat : {chatA, chatB}) {
        auto *box = chat->findChild<ChatInputWidget *>("inputWidget");
        QCOMPARE(box->textEdit()->toPlainText(), QString());
    }
    // Nothing was sent: a line each way arrives as the first chat line.
    QCOMPARE(chatA->sendChat(QStringLiteral("A的一句")), QString());
    QCOMPARE(chatB->sendChat(QStringLiteral("B的一句")), QString());
    QVERIFY(QTest::qWaitFor(
        [&] {
            return m_a.chatLines().contains(QStringLiteral("B的一句")) &&
                   m_b.chatLines().contains(QStringLiteral("A的一句"));
        },
        15000));
    QCOMPARE(m_a.chatLines(), (QStringList{"A的一句", "B的一句"}));
    QCOMPARE(m_b.chatLines(), (QStringList{"B的一句", "A的一句"}));
}

void TestPkCompetitionRound::roundWithoutChatClosesTheChatBox()
{
    const qint64 roomId = createRoom(m_a, false, 0, 500, false);
    QVERIFY(roomId > 0);
    QVERIFY(!m_a.room().canChat());
    join(m_b, roomId, QString());
    QVERIFY(QTest::qWaitFor([&] { return m_a.room().getUserList().size() == 2; }, 15000));
    PkRoomChatWindow *chatA = m_a.panel()->chatWindow();
    PkRoomChatWindow *chatB = m_b.panel()->chatWindow();
    auto *boxA = chatA->findChild<ChatInputWidget *>("inputWidget");
    auto *boxB = chatB->findChild<ChatInputWidget *>("inputWidget");

    // While the room waits its members chat.
    QVERIFY(boxA->isEnabled() && boxB->isEnabled());
    QTest::keyClicks(boxB->textEdit(), QStringLiteral("hello"));
    QTest::keyClick(boxB->textEdit(), Qt::Key_Return);
    QVERIFY(QTest::qWaitFor([&] { return m_a.chatLines() == QStringList{"hello"}; }, 15000));

    // The round closes the chat box on both desktops.
    startRound(m_a, m_b);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(QTest::qWaitFor([&] { return !boxA->isEnabled() && !boxB->isEnabled(); }, 5000));

    // A line that goes anyway (sent as the round began) is refused: its
    // sender is told right after it, and it reaches nobody.
    const QString refused = QStringLiteral("发送失败，拼字中，本房间不允许聊天");
    QCOMPARE(chatB->sendChat(QStringLiteral("偷偷说")), QString());
    QVERIFY(QTest::qWaitFor([&] { return m_b.chat().contains(refused); }, 15000));
    const QStringList chatOfB = m_b.chat();
    QCOMPARE(chatOfB.at(chatOfB.indexOf(refused) - 1), QStringLiteral("偷偷说"));
    {
        PkRoomManager::Scope scope(m_b.state);
        QCOMPARE(chatB->chatLineCount(), int(PkRoomManager::getChatList().size()));
    }

    // The end opens it again, and chat flows; the refused line never came.
    write(m_b, 550);
    QVERIFY(waitResults(m_a, 1));
    QVERIFY(waitResults(m_b, 1));
    QVERIFY(QTest::qWaitFor([&] { return boxA->isEnabled() && boxB->isEnabled(); }, 5000));
    QCOMPARE(chatB->sendChat(QStringLiteral("结束了")), QString());
    QVERIFY(
        QTest::qWaitFor([&] { return m_a.chatLines().contains(QStringLiteral("结束了")); }, 15000));
    QCOMPARE(m_a.chatLines(), (QStringList{"hello", "结束了"}));
}

void TestPkCompetitionRound::kickFromWindow(Desktop &owner, qint64 memberId)
{
    use(owner.session);
    PkRoomChatWindow *chat = owner.panel()->chatWindow();
    auto *members = chat->findChild<QListView *>("userListView");
    auto *delegate = qobject_cast<PkRoomUserListDelegate *>(members->itemDelegate());
    QVERIFY(delegate);
    const int before = chat->memberModel()->rowCount();
    for (int row = 0; row < before; ++row) {
        const QModelIndex index = chat->memberModel()->index(row);
        if (index.data(Qt::UserRole).value<PkUser>().getId() != memberId)
            continue;
        QVERIFY(index.data(PkRoomUserListModel::KickableRole).toBool());
        emit delegate->onInnerButtonClicked(index, 1, QRect());
        QVERIFY(QTest::qWaitFor([&] { return owner.room().getUserList().size() == before - 1; },
                                15000));
        return;
    }
    QFAIL("the member is not in the owner's list");
}

void TestPkCompetitionRound::removedWhileAwayIsToldOnReturn_data()
{
    QTest::addColumn<bool>("kick");
    QTest::addColumn<QString>("toast");
    QTest::newRow("kicked") << true << "<h3>拼字房间</h3>非常抱歉，您已被房主请出房间！";
    QTest::newRow("room closed") << false << "<h3>房间关闭</h3>房间违规，已被关闭";
}

void TestPkCompetitionRound::removedWhileAwayIsToldOnReturn()
{
    QFETCH(bool, kick);
    QFETCH(QString, toast);
    const qint64 roomId = createRoom(m_a, false, 0, 2000);
    QVERIFY(roomId > 0);
    join(m_b, roomId, QString());
    QVERIFY(QTest::qWaitFor([&] { return m_a.room().getUserList().size() == 2; }, 15000));
    QPointer<PkRoomChatWindow> chatB = m_b.panel()->chatWindow();
    QVERIFY(chatB);

    // The member's channel drops, as a broken network drops it; its client
    // would try again in two seconds, and is held off until the room has
    // gone on without the member.
    PkWebSocketClient *clientB = m_b.client();
    QCOMPARE(m_service.control("drop-channels", {{"channel", "pk"}, {"userId", m_b.session.id}})
                 .value("data")
                 .toInt(),
             1);
    QVERIFY(QTest::qWaitFor([&] { return clientB->isReconnectPending(); }, 10000));
    clientB->doDisconnect();
    if (kick) {
        kickFromWindow(m_a, m_b.session.id);
        if (QTest::currentTestFailed())
            return;
    } else {
        QVERIFY(
            m_service.control("close-room", {{"roomId", roomId}, {"reason", "房间违规，已被关闭"}})
                .value("success")
                .toBool());
        QVERIFY(QTest::qWaitFor([&] { return !m_a.inRoom(); }, 15000));
    }
    QVERIFY(m_b.inRoom());

    // Back: the member learns it, once, and is in no room.
    use(m_b.session);
    clientB->doConnect();
    QVERIFY(QTest::qWaitFor([&] { return !m_b.inRoom(); }, 15000));
    QCOMPARE(m_b.client(), nullptr);
    QVERIFY(QTest::qWaitFor([&] { return chatB.isNull(); }, 5000));
    QVERIFY(!m_b.panel()->flowView());
    auto *stack = m_b.panel()->findChild<QStackedWidget *>("mainStackedWidget");
    QCOMPARE(stack->currentWidget()->objectName(), QStringLiteral("noPkRoomPage"));
    QCOMPARE(toastTexts(m_b.host.get()).count(toast), 1);
    QVERIFY(m_b.panel()->findChild<QToolButton *>("refreshConnect")->isEnabled());

    // And may join again.
    qint64 next = roomId;
    if (!kick) {
        next = createRoom(m_a, false, 0, 2000);
        QVERIFY(next > 0);
    }
    join(m_b, next, QString());
    QCOMPARE(m_b.room().getId(), next);
    QVERIFY(QTest::qWaitFor([&] { return m_a.room().getUserList().size() == 2; }, 15000));
    QCOMPARE(m_b.room().getUserList().size(), 2);
    QCOMPARE(toastTexts(m_b.host.get()).count(toast), 1);
}

void TestPkCompetitionRound::blankLineIsNotSent_data()
{
    QTest::addColumn<QString>("line");
    QTest::newRow("spaces") << "   ";
    QTest::newRow("tab") << "\t";
    QTest::newRow("ideographic space") << QString(QChar(0x3000));
    QTest::newRow("blank lines") << " \n ";
}

void TestPkCompetitionRound::blankLineIsNotSent()
{
    QFETCH(QString, line);
    const qint64 roomId = createRoom(m_a, false, 0, 2000);
    QVERIFY(roomId > 0);
    join(m_b, roomId, QString());
    QVERIFY(QTest::qWaitFor([&] { return m_a.room().getUserList().size() == 2; }, 15000));
    PkRoomChatWindow *chatB = m_b.panel()->chatWindow();
    auto *box = chatB->findChild<ChatInputWidget *>("inputWidget");
    m_service.control("channels", {{"clear", true}});

    // The member sends a line of blanks: it is not sent and not shown as
    // sent; the box says why, as for an empty line, and keeps it.
    use(m_b.session);
    const int shown = chatB->chatLineCount();
    box->textEdit()->setPlainText(line);
    QTest::keyClick(box->textEdit(), Qt::Key_Return);
    QVERIFY(toastWith(box, QStringLiteral("请输入内容")));
    QCOMPARE(box->textEdit()->toPlainText(), line);
    QCOMPARE(m_b.chatLines(), QStringList());
    QCOMPARE(chatB->chatLineCount(), shown);

    // A line with words after it is the only one that went.
    QCOMPARE(chatB->sendChat(QStringLiteral("有字")), QString());
    QVERIFY(QTest::qWaitFor([&] { return !m_a.chatLines().isEmpty(); }, 15000));
    QCOMPARE(m_a.chatLines(), QStringList{"有字"});
    QCOMPARE(m_b.chatLines(), QStringList{"有字"});
    const QJsonArray received = m_service.control("channels")
                                    .value("data")
                                    .toObject()
                                    .value("pk")
                                    .toObject()
                                    .value("received")
                                    .toArray();
    QCOMPARE(received.size(), 1);
    QCOMPARE(QJsonDocument::fromJson(received.first().toObject().value("text").toString().toUtf8())
                 .object()
                 .value("msg")
                 .toString(),
             QStringLiteral("有字"));
}

void TestPkCompetitionRound::ownerIsToldOfItsChangeOnce()
{
    const qint64 roomId = createRoom(m_a, false, 0, 2000);
    QVERIFY(roomId > 0);
    join(m_b, roomId, QString());
    QVERIFY(QTest::qWaitFor([&] { return m_a.room().getUserList().size() == 2; }, 15000));
    PkRoomChatWindow *chatA = m_a.panel()->chatWindow();
    int changes = 0;
    connect(m_a.client(), &PkWebSocketClient::onNoticeReceive, chatA,
            [&changes](const PkNotice &notice) { changes += notice.getType() == 200 ? 1 : 0; });

    // The owner changes the room's message from its room window.
    use(m_a.session);
    const QString message = QStringLiteral("改过的附加信息");
    QTest::mouseClick(chatA->findChild<QPushButton *>("editButton"), Qt::LeftButton);
    auto *form = chatA->findChild<PkRoomMsgModifyWidget *>();
    PkRoom edited = form->getRoom();
    edited.setPkMsg(message);
    form->setRoom(edited);
    QTest::mouseClick(chatA->findChild<QPushButton *>("saveButton"), Qt::LeftButton);

    // Both have the change; the owner's window told it, the member's chat tells it.
    const QString changed = QStringLiteral("房主变更房间信息");
    auto *msgA = chatA->findChild<QWidget *>("msgWidget");
    QVERIFY(QTest::qWaitFor(
        [&] {
            return changes == 1 && m_b.chat().contains(changed) &&
                   toastWith(msgA, QStringLiteral("修改成功"));
        },
        15000));
    QCOMPARE(m_a.room().getPkMsg(), message);
    QCOMPARE(m_b.room().getPkMsg(), message);
    QCOMPARE(m_a.chat().count(changed), 0);
    QCOMPARE(m_b.chat().count(changed), 1);
    PkRoomChatWindow *chatB = m_b.panel()->chatWindow();
    QVERIFY(!toastWith(chatB->findChild<QWidget *>("msgWidget"), QStringLiteral("修改成功")));
}

PN_EDITOR_TEST_MAIN(TestPkCompetitionRound)
#include "tst_pkcompetitionround.moc"
