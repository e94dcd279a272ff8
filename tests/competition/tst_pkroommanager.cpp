// The process-wide competition state: the room chat with its time dividers
// and trimming, the place rewards, being in a room, the lock target range,
// and the chat frame as the real service receives it.

#include "competition/pkroommanager.h"
#include "db/chatcontent.h"
#include "db/chatcontenttype.h"
#include "net/cloudutil.h"
#include "net/pkwebsocketclient.h"
#include "tests/support/servicefixture.h"
#include "tests/support/testworld.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

// Drives the static interface of PkRoomManager through Qt Test, which runs the private slots in
// order and feeds each function rows from its _data partner. The manager holds its state
// statically, so every test must begin and end with no client, an empty chat and no current room.
// Most tests append lines or set a room directly and read the state back, with fixed timestamps
// where the time gap matters. One test goes through a running service and reads back the text that
// arrived there, and another swaps in a second state object to show that writes do not leak
// between the two.
class TestPkRoomManager : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls init and cleanup around each test function, and for data-driven tests around
    // each row, so rows cannot inherit chat lines or a room from one another.
    void init();
    void cleanup();

    void rankReward_data();
    void rankReward();
    void firstLineGetsADivider();
    void dividerAfterQuietGap_data();
    void dividerAfterQuietGap();
    void trimmingDropsTheOldestFifty_data();
    void trimmingDropsTheOldestFifty();
    void inRoom_data();
    void inRoom();
    void resetKeepsTheClient();
    void lockTargetStaysInTheRoomRange_data();
    void lockTargetStaysInTheRoomRange();
    void onlyLockedTypesLock_data();
    void onlyLockedTypesLock();
    void sendChatWithoutClientSendsNothing();
    void sendChatReachesTheService();
    void createClientReplacesTheOldOne();
    void statesOfTwoDesktopsStayApart();

private:
    // Declared outside the slots section so that Qt Test does not run it as a test.
    static void fill(int lines, const QDateTime &at);
    // One fixture for the whole test object. Only sendChatReachesTheService starts it; the other
    // tests do without the service.
    ServiceFixture m_service;
};

void TestPkRoomManager::init()
{
    // Both calls are needed, because reset clears the room and chat but leaves the client in
    // place.
    PkRoomManager::destroyClient();
    PkRoomManager::reset();
}

void TestPkRoomManager::cleanup()
{
    // The starter installed by onlyLockedTypesLock captures a local list by reference. It has to
    // be replaced before another test could trigger it, and cleanup also runs when a check fails
    // early.
    PkRoomManager::setLockStarter({});
    PkRoomManager::destroyClient();
    PkRoomManager::reset();
}

// Brings the chat to exactly the given number of entries, dividers included. The first append
// already yields two entries, so lines must be at least 2. Reusing the same time keeps further
// dividers out, so each pass of the loop adds one entry.
void TestPkRoomManager::fill(int lines, const QDateTime &at)
{
    // One divider, then lines in the same second.
    PkRoomManager::appendChat(ChatContentType::Text, 1, QStringLiteral("x"), at);
    while (PkRoomManager::getChatList().size() < lines)
        PkRoomManager::appendChat(ChatContentType::Text, 1, QStringLiteral("x"), at);
    QCOMPARE(PkRoomManager::getChatList().size(), lines);
}

void TestPkRoomManager::rankReward_data()
{
    // Places count from zero, so 0 is the winner. The reward depends on the room size as well:
    // place 2 earns 0 coins and 20 exp among four users, but 1 coin and 50 exp among five.
    QTest::addColumn<int>("place");
    QTest::addColumn<int>("users");
    QTest::addColumn<int>("coins");
    QTest::addColumn<int>("exp");
    QTest::newRow("alone") << 0 << 1 << 1 << 30;
    QTest::newRow("second of two") << 1 << 2 << 0 << 20;
    QTest::newRow("first of two") << 0 << 2 << 1 << 30;
    QTest::newRow("first of four") << 0 << 4 << 1 << 50;
    QTest::newRow("second of four") << 1 << 4 << 1 << 30;
    QTest::newRow("third of four") << 2 << 4 << 0 << 20;
    QTest::newRow("third of five") << 2 << 5 << 1 << 50;
    QTest::newRow("first of five") << 0 << 5 << 3 << 200;
    QTest::newRow("second of six") << 1 << 6 << 2 << 100;
    QTest::newRow("fourth of six") << 3 << 6 << 0 << 20;
    QTest::newRow("fourth of eight") << 3 << 8 << 1 << 30;
    QTest::newRow("fifth of eight") << 4 << 8 << 0 << 20;
    // An empty room must still give a defined result, the same 0 coins and 20 exp that the lowest
    // places get.
    QTest::newRow("nobody") << 0 << 0 << 0 << 20;
}

void TestPkRoomManager::rankReward()
{
    QFETCH(int, place);
    QFETCH(int, users);
    const QPair<int, int> reward = PkRoomManager::getRankReward(place, users);
    // QTEST compares against the column of that name in the current row, so the expected values
    // need no QFETCH.
    QTEST(reward.first, "coins");
    QTEST(reward.second, "exp");
}

void TestPkRoomManager::firstLineGetsADivider()
{
    const QDateTime at = QDateTime::currentDateTime();
    PkRoomManager::appendChat(ChatContentType::NoticeLine, 7, QStringLiteral("用户【甲】加入房间"),
                              at);
    const auto &list = PkRoomManager::getChatList();
    QCOMPARE(list.size(), 2);
    QCOMPARE(list.at(0)->type(), qint64(ChatContentType::TimeDivider));
    QCOMPARE(list.at(0)->userId(), qint64(0));
    QVERIFY(list.at(0)->content().isEmpty());
    QCOMPARE(list.at(1)->type(), qint64(ChatContentType::NoticeLine));
    QCOMPARE(list.at(1)->userId(), qint64(7));
    QCOMPARE(list.at(1)->createdAt(), at);
    QCOMPARE(list.at(1)->updatedAt(), at);
    QVERIFY(list.at(1)->id().isNull());
    QCOMPARE(list.at(1)->dialogId(), qint64(0));

    // After a reset the next line starts with a divider again.
    PkRoomManager::reset();
    // An invalid time is passed on purpose: the stored line must still carry a valid creation
    // time.
    PkRoomManager::appendChat(ChatContentType::Text, 7, QStringLiteral("hi"), QDateTime());
    QCOMPARE(PkRoomManager::getChatList().size(), 2);
    QCOMPARE(PkRoomManager::getChatList().at(0)->type(), qint64(ChatContentType::TimeDivider));
    QVERIFY(PkRoomManager::getChatList().at(1)->createdAt().isValid());
}

void TestPkRoomManager::dividerAfterQuietGap_data()
{
    QTest::addColumn<int>("gapSeconds");
    QTest::addColumn<int>("lines");
    // The gap has to exceed 180 seconds. At 180 the list is divider, a, b, which makes 3; at 181 a
    // second divider goes in before b, which makes 4.
    QTest::newRow("exactly 180 s") << 180 << 3;
    QTest::newRow("181 s") << 181 << 4;
    QTest::newRow("same second") << 0 << 3;
}

void TestPkRoomManager::dividerAfterQuietGap()
{
    QFETCH(int, gapSeconds);
    const QDateTime at = QDateTime::fromSecsSinceEpoch(1'700'000'000);
    PkRoomManager::appendChat(ChatContentType::Text, 1, QStringLiteral("a"), at);
    PkRoomManager::appendChat(ChatContentType::Text, 1, QStringLiteral("b"),
                              at.addSecs(gapSeconds));
    QTEST(int(PkRoomManager::getChatList().size()), "lines");
    QCOMPARE(PkRoomManager::getChatList().last()->content(), QStringLiteral("b"));
}

void TestPkRoomManager::trimmingDropsTheOldestFifty_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<bool>("withDivider");
    QTest::addColumn<int>("after");
    // Trimming starts above 200 entries and removes a fixed 50 rather than cutting back to 200. So
    // 200 + 1 = 201 leaves 151, and 200 + 2 = 202 leaves 152, while 199 + 1 = 200 stays whole.
    // Dividers count as entries.
    QTest::newRow("200 + line") << 200 << false << 151;
    QTest::newRow("199 + divider + line") << 199 << true << 151;
    QTest::newRow("200 + divider + line") << 200 << true << 152;
    QTest::newRow("199 + line") << 199 << false << 200;
}

void TestPkRoomManager::trimmingDropsTheOldestFifty()
{
    QFETCH(int, before);
    QFETCH(bool, withDivider);
    const QDateTime at = QDateTime::fromSecsSinceEpoch(1'700'000'000);
    fill(before, at);
    // Index 50 is the first entry to survive when the oldest 50 go. Holding the shared pointer
    // lets the later check compare the very same object, since the filler lines all have equal
    // text.
    const QSharedPointer<ChatContent> keptFirst = PkRoomManager::getChatList().at(50);
    PkRoomManager::appendChat(ChatContentType::Text, 2, QStringLiteral("last"),
                              withDivider ? at.addSecs(600) : at);
    const auto &list = PkRoomManager::getChatList();
    QTEST(int(list.size()), "after");
    QCOMPARE(list.last()->content(), QStringLiteral("last"));
    // True only when entries were dropped. In the row 199 + line the list grows to 200, which
    // equals before + 1, so its first entry is still the original divider and is not compared.
    if (list.size() < before + 1)
        QCOMPARE(list.first(), keptFirst);
}

void TestPkRoomManager::inRoom_data()
{
    QTest::addColumn<QJsonObject>("room");
    QTest::addColumn<bool>("inRoom");
    QTest::newRow("empty") << QJsonObject() << false;
    // Other fields do not make a room: without an id, or with id 0, the user counts as outside.
    QTest::newRow("no id") << QJsonObject{{"userId", 5}} << false;
    QTest::newRow("id 0") << QJsonObject{{"id", 0}} << false;
    QTest::newRow("id 1") << QJsonObject{{"id", 1}} << true;
    QTest::newRow("id 100001") << QJsonObject{{"id", 100001}, {"userList", QJsonArray()}} << true;
}

void TestPkRoomManager::inRoom()
{
    QFETCH(QJsonObject, room);
    PkRoomManager::setCurrentRoom(PkRoom(room));
    QTEST(PkRoomManager::isInRoom(), "inRoom");
    PkRoomManager::reset();
    QVERIFY(!PkRoomManager::isInRoom());
}

void TestPkRoomManager::resetKeepsTheClient()
{
    CloudUtil::saveLogin(QStringLiteral("t"), QJsonObject{{"id", 9}});
    PkWebSocketClient *client = PkRoomManager::createClient();
    PkRoomManager::setCurrentRoom(PkRoom(QJsonObject{{"id", 100001}}));
    PkRoomManager::appendChat(0, 1, QStringLiteral("x"));
    PkRoomManager::reset();
    // The client must be the same object as before, not a new one; only the room and the chat are
    // cleared.
    QCOMPARE(PkRoomManager::getClient(), client);
    QVERIFY(PkRoomManager::getChatList().isEmpty());
    QVERIFY(PkRoomManager::getCurrentRoom().isEmpty());
    // Both are safe to repeat in any state.
    PkRoomManager::destroyClient();
    PkRoomManager::destroyClient();
    PkRoomManager::reset();
    QCOMPARE(PkRoomManager::getClient(), nullptr);
}

void TestPkRoomManager::lockTargetStaysInTheRoomRange_data()
{
    QTest::addColumn<int>("pkType");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("locked");
    // Type 2 is held to 500 to 10000 words and type 3 to 10 to 120 minutes, both ends included.
    QTest::newRow("words in range") << 2 << 2000 << 2000;
    QTest::newRow("words too many") << 2 << 1'000'000 << 10000;
    QTest::newRow("words too few") << 2 << 10 << 500;
    QTest::newRow("words negative") << 2 << -5 << 500;
    QTest::newRow("minutes in range") << 3 << 60 << 60;
    // 100000 minutes are 6,000,000,000 ms, more than a 32-bit int can hold, whereas the upper
    // limit of 120 minutes is 7,200,000 ms and fits.
    QTest::newRow("minutes beyond int ms") << 3 << 100'000 << 120;
    QTest::newRow("minutes max int") << 3 << std::numeric_limits<int>::max() << 120;
    QTest::newRow("minutes too few") << 3 << 1 << 10;
    QTest::newRow("minutes at edge") << 3 << 120 << 120;
}

void TestPkRoomManager::lockTargetStaysInTheRoomRange()
{
    QFETCH(int, pkType);
    QFETCH(int, count);
    QFETCH(int, locked);
    QCOMPARE(PkRoomManager::clampLockTarget(pkType, count), locked);
}

void TestPkRoomManager::onlyLockedTypesLock_data()
{
    QTest::addColumn<int>("pkType");
    QTest::addColumn<int>("pkCount");
    QTest::addColumn<bool>("locks");
    QTest::addColumn<bool>("timeType");
    QTest::addColumn<int>("count");
    // Types 0 and 1 must leave the starter uncalled, so their last two columns are placeholders
    // that are not compared.
    QTest::newRow("words") << 0 << 2000 << false << false << 0;
    QTest::newRow("time") << 1 << 60 << false << false << 0;
    QTest::newRow("locked words") << 2 << 3000 << true << false << 3000;
    QTest::newRow("locked time") << 3 << 60 << true << true << 60;
    // The starter must receive the clamped 120, which shows that startRoomLock applies the range
    // itself before passing the count on.
    QTest::newRow("locked time, huge") << 3 << 100000 << true << true << 120;
}

void TestPkRoomManager::onlyLockedTypesLock()
{
    QFETCH(int, pkType);
    QFETCH(int, pkCount);
    QList<QPair<bool, int>> calls;
    // Stands in for the real lock and records each call, so the test can check both the arguments
    // and that the starter ran exactly once or not at all.
    PkRoomManager::setLockStarter([&](bool t, int c) { calls.append({t, c}); });
    PkRoom room;
    room.setPkType(pkType);
    room.setPkCount(pkCount);
    QTEST(PkRoomManager::startRoomLock(room), "locks");
    QFETCH(bool, locks);
    QCOMPARE(calls.size(), locks ? 1 : 0);
    if (locks) {
        QTEST(calls.first().first, "timeType");
        QTEST(calls.first().second, "count");
    }
}

void TestPkRoomManager::sendChatWithoutClientSendsNothing()
{
    // init has just destroyed any client, so sendChat has to report failure through its return
    // value.
    QVERIFY(!PkRoomManager::sendChat(0, QStringLiteral("hi")));
}

void TestPkRoomManager::sendChatReachesTheService()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    CloudUtil::init(qApp);
    const QJsonObject user = m_service.createUser(
        {{"email", "chat@pennora.test"}, {"password", "secret1"}, {"login", true}});
    // The token and id of the user just created are stored before the client is made, so the
    // connection can be opened under that login.
    CloudUtil::saveLogin(user.value("token").toString(),
                         QJsonObject{{"id", user.value("id").toInteger()}});
    PkWebSocketClient *client = PkRoomManager::createClient();
    QSignalSpy open(client, &PkWebSocketClient::pkRoomConnected);
    // wait returns false if no further signal arrives while it waits, even when one was already
    // recorded, hence the second condition.
    QVERIFY(open.wait(15000) || !open.isEmpty());
    // Clears what the service has recorded so far, so that the first entry read below is the chat
    // frame and not earlier traffic.
    m_service.control(QStringLiteral("channels"), {{"clear", true}});
    QVERIFY(PkRoomManager::sendChat(0, QStringLiteral("加油 \"quoted\"")));
    QJsonArray received;
    // Sending returns before the frame has arrived. qWaitFor keeps the event loop running between
    // polls, which the socket in this process needs to make progress.
    QVERIFY(QTest::qWaitFor(
        [&] {
            received = m_service.control(QStringLiteral("channels"))
                           .value("data")
                           .toObject()
                           .value("pk")
                           .toObject()
                           .value("received")
                           .toArray();
            return !received.isEmpty();
        },
        15000));
    // Compact JSON with only the type and the text; the service fills the rest.
    const QString text = received.first().toObject().value("text").toString();
    const QJsonObject frame = QJsonDocument::fromJson(text.toUtf8()).object();
    // QJsonObject returns its keys sorted, so this checks which fields exist, not the order they
    // were sent in.
    QCOMPARE(frame.keys(), (QStringList{"msg", "type"}));
    // The default of -1 keeps a missing or non-numeric type from passing as the valid type 0.
    QCOMPARE(frame.value("type").toInt(-1), 0);
    QCOMPARE(frame.value("msg").toString(), QStringLiteral("加油 \"quoted\""));
    // Serialising the parsed frame again gives the compact form, so any extra whitespace in the
    // received text would show up as a difference.
    QCOMPARE(text, QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
}

void TestPkRoomManager::createClientReplacesTheOldOne()
{
    CloudUtil::saveLogin(QStringLiteral("t"), QJsonObject{{"id", 9}});
    // QPointer turns null when the object is destroyed, which lets the test watch the old client
    // go without touching freed memory.
    QPointer<PkWebSocketClient> first = PkRoomManager::createClient();
    QSignalSpy dropped(first.data(), &PkWebSocketClient::pkRoomDisconnected);
    PkWebSocketClient *second = PkRoomManager::createClient();
    QVERIFY(second != first.data());
    QCOMPARE(PkRoomManager::getClient(), second);
    // The old one reported its drop, lost its connections and goes away.
    QCOMPARE(dropped.size(), 1);
    QVERIFY(QTest::qWaitFor([&] { return first.isNull(); }, 5000));
}

void TestPkRoomManager::statesOfTwoDesktopsStayApart()
{
    // Declared outside the block so that it outlives the Scope pointing at it and can be inspected
    // afterwards.
    PkRoomState other;
    PkRoomManager::setCurrentRoom(PkRoom(QJsonObject{{"id", 100001}}));
    {
        // While this object lives, the static calls work on the other state; leaving the block
        // brings the previous one back.
        PkRoomManager::Scope scope(&other);
        QVERIFY(!PkRoomManager::isInRoom());
        PkRoomManager::setCurrentRoom(PkRoom(QJsonObject{{"id", 100002}}));
        PkRoomManager::appendChat(0, 1, QStringLiteral("x"));
        QCOMPARE(PkRoomManager::activeState(), &other);
    }
    QCOMPARE(PkRoomManager::getCurrentRoom().getId(), qint64(100001));
    QVERIFY(PkRoomManager::getChatList().isEmpty());
    QCOMPARE(other.room.getId(), qint64(100002));
    // The single line plus its divider landed here, while the default chat stayed empty.
    QCOMPARE(other.chatList.size(), 2);
}

// The class with Q_OBJECT is defined in a .cpp file, so its moc output has to be included after it
// for the slots to be found.
PN_TEST_MAIN(TestPkRoomManager)
#include "tst_pkroommanager.moc"
