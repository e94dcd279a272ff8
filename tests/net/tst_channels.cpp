// The two channel clients against the real local service over TLS: connect,
// the state signals, a new attempt 2000 ms after a drop with the token of that
// moment, a refused token, and frames turned into records.

#include "core/settingutil.h"
#include "net/cloudutil.h"
#include "net/notice.h"
#include "net/noticewebsocketclient.h"
#include "net/pkwebsocketclient.h"
#include "tests/net/netwait.h"
#include "tests/support/servicefixture.h"
#include "tests/support/testworld.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QWebSocket>

namespace {
// Filled by keepMessage and read by noLogLineNamesTheChannelAddress, which empties it first so
// that lines logged earlier do not count.
QStringList g_messages;
QtMessageHandler g_previousHandler = nullptr;

// Keeps a copy of each log line and then passes it on to the handler that was installed before, so
// the test's output still shows it.
void keepMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    g_messages << message;
    // The pointer is null until qInstallMessageHandler returns. The new handler is active slightly
    // earlier, so a line logged in between must not be passed on.
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

// Lets the test read the socket's close code after a drop.
class ProbePkClient : public PkWebSocketClient
{
public:
    using PkWebSocketClient::PkWebSocketClient;
    using WebSocketChannel::socket;
};

// Records the state signals of a competition client in order, with times.
// Its connections end with it, so it may die before the client.
struct StateLog
{
    QObject context;
    QStringList events;
    // Runs parallel to events: times[i] belongs to events[i]. A test that removes or clears
    // entries in one list must do the same in the other, or timeOf returns the time of a different
    // signal.
    QList<qint64> times;
    QElapsedTimer clock;

    // Hears only what the client emits after this constructor has run. The client starts its first
    // attempt in its own constructor, so that attempt's pkRoomStartConnect is never in the log,
    // while those of later attempts are.
    explicit StateLog(PkWebSocketClient *client)
    {
        clock.start();
        QObject::connect(client, &PkWebSocketClient::pkRoomStartConnect, &context,
                         [this] { add(QStringLiteral("connecting")); });
        QObject::connect(client, &PkWebSocketClient::pkRoomConnected, &context,
                         [this] { add(QStringLiteral("connected")); });
        QObject::connect(client, &PkWebSocketClient::pkRoomDisconnected, &context,
                         [this] { add(QStringLiteral("disconnected")); });
    }
    void add(const QString &event)
    {
        events << event;
        times << clock.elapsed();
    }
    // Milliseconds since the log was created, or -1 for an index past the end. The tests use
    // differences of two entries, so it does not matter that the clock keeps running when the
    // lists are cleared.
    qint64 timeOf(int index) const { return times.value(index, -1); }
};
} // namespace

// The slots share one running service and the login that CloudUtil keeps for the whole process.
// For that reason init() clears the login before each test, and each test registers users of its
// own instead of relying on those of an earlier one.
class TestChannels : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void connectsWithTheLoginToken();
    void refusedTokenIsClosedAndRetriedWithTheNewToken();
    void doDisconnectCancelsAPendingAttempt();
    void sendBeforeOpenSendsNothing();
    void noticeClientConnectsAndStopsQuietly();
    void framesBecomeRecords_data();
    void framesBecomeRecords();
    void droppedChannelReconnectsWithTheCurrentToken();
    void revokedTokenIsClosedAndTheClientKeepsRunning();
    void chatReachesThePeerAndTheSendersOtherSession();
    void pushedNoticeArrivesAsASystemFrame();
    void noLogLineNamesTheChannelAddress();

private:
    QJsonObject loginNewUser(const QString &email);
    // Waits until the service counts a connection of the user on the channel.
    bool waitForConnection(const QString &channel, qint64 userId);

    ServiceFixture m_service;
};

// The service must run before the first request can be made. When a check fails here, Qt Test runs
// none of the test functions.
void TestChannels::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    CloudUtil::init(qApp);
}

// Runs before each test function and each data row. It saves an empty token and an empty record,
// so a client cannot pick up the session of the test before it.
void TestChannels::init()
{
    CloudUtil::saveLogin(QString(), QJsonObject());
}

void TestChannels::cleanup()
{
    // Sockets released by the clients go with the event loop.
    QTest::qWait(50);
}

// Registers a user through the service, asks for a session in the same step and makes it the
// current login. Clients created afterwards connect with this token. The reply is returned with
// the token still in it, so a caller can later compare it, revoke it or log in with it again.
QJsonObject TestChannels::loginNewUser(const QString &email)
{
    const QJsonObject user =
        m_service.createUser({{QStringLiteral("email"), email},
                              {QStringLiteral("password"), QStringLiteral("secret1")},
                              {QStringLiteral("login"), true}});
    // Works on a copy: the token leaves the record that is saved, but stays in the value returned
    // to the caller.
    QJsonObject record = user;
    record.remove(QStringLiteral("token"));
    CloudUtil::saveLogin(user.value(QStringLiteral("token")).toString(), record);
    return user;
}

void TestChannels::connectsWithTheLoginToken()
{
    loginNewUser(QStringLiteral("chan1@pennora.test"));
    ProbePkClient client;
    StateLog log(&client);
    QVERIFY(waitFor([&] { return log.events.contains(QStringLiteral("connected")); }));
    // The start signal went out before the constructor returned.
    QCOMPARE(log.events, QStringList{QStringLiteral("connected")});
    QVERIFY(client.socket()->isValid());
    QCOMPARE(client.socket()->requestUrl().scheme(), QStringLiteral("wss"));
    // The token is the last part of the request path, which is what lets the tests read from the
    // URL which login an attempt used.
    QVERIFY(client.socket()->requestUrl().path().endsWith(QStringLiteral("/pk/websocket/") +
                                                          CloudUtil::getToken()));
    client.doDisconnect();
    // No event loop runs between doDisconnect and this check, so the signal has to be emitted
    // during the call itself.
    QCOMPARE(log.events.last(), QStringLiteral("disconnected"));
}

void TestChannels::refusedTokenIsClosedAndRetriedWithTheNewToken()
{
    // A token the service does not know (revoked, or never issued).
    CloudUtil::saveLogin(QStringLiteral("not-a-session"), QJsonObject{{QStringLiteral("id"), 1}});
    ProbePkClient client;
    StateLog log(&client);
    QVERIFY(waitFor([&] { return log.events.contains(QStringLiteral("disconnected")); }));
    // The service may finish the handshake before it closes the socket.
    if (log.events.first() == QLatin1String("connected")) {
        // Both lists lose their first entry together. After that, index 0 is the first
        // "disconnected" whether or not the handshake was completed, and the time calculation
        // below can rely on it.
        log.events.removeFirst();
        log.times.removeFirst();
    }
    QCOMPARE(log.events, QStringList{QStringLiteral("disconnected")});
    QCOMPARE(int(client.socket()->closeCode()), int(QWebSocketProtocol::CloseCodePolicyViolated));
    // A refusal is treated like any other drop: the client plans a new attempt instead of giving
    // up.
    QVERIFY(client.isReconnectPending());

    // The next attempt carries the login of that moment.
    loginNewUser(QStringLiteral("chan2@pennora.test"));
    // The new login has to be saved within the reconnect delay. If a retry had gone out with the
    // refused token, its own signals would be in the list and the exact comparison that follows
    // would fail.
    QVERIFY(waitFor([&] { return log.events.contains(QStringLiteral("connected")); }, 30000));
    QCOMPARE(log.events,
             (QStringList{QStringLiteral("disconnected"), QStringLiteral("disconnected"),
                          QStringLiteral("connecting"), QStringLiteral("connected")}));
    // Never before the reconnect delay; the sequence above shows the one
    // attempt after it was the one that connected.
    const qint64 wait = log.timeOf(2) - log.timeOf(0);
    // Index 0 is the drop and index 2 the "connecting" of the retry. The limit is 200 ms below the
    // 2000 ms delay, because Qt's default coarse timers may fire up to 5 percent, here 100 ms,
    // early.
    QVERIFY2(wait >= 1800, qPrintable(QString::number(wait)));
    QVERIFY(
        client.socket()->requestUrl().path().endsWith(QLatin1Char('/') + CloudUtil::getToken()));
}

void TestChannels::doDisconnectCancelsAPendingAttempt()
{
    CloudUtil::saveLogin(QStringLiteral("not-a-session"), QJsonObject{{QStringLiteral("id"), 1}});
    PkWebSocketClient client;
    StateLog log(&client);
    QVERIFY(waitFor([&] { return client.isReconnectPending(); }));
    client.doDisconnect();
    QVERIFY(!client.isReconnectPending());
    // Counted after doDisconnect, so signals that the call itself emits are included and only
    // later ones would change the number.
    const int seen = log.events.size();
    // Longer than the 2000 ms delay: an attempt that had survived the cancelling would start
    // within this time and add at least "connecting" to the log.
    QTest::qWait(3000);
    QCOMPARE(log.events.size(), seen);
}

void TestChannels::sendBeforeOpenSendsNothing()
{
    loginNewUser(QStringLiteral("chan3@pennora.test"));
    PkWebSocketClient client;
    // The event loop has not run since the constructor, so the handshake cannot be finished. The
    // message is refused with false; the caller has to send it again once pkRoomConnected has
    // come.
    QVERIFY(!client.sendMessage(QStringLiteral(R"({"msg":"早","type":0})")));
    QSignalSpy connected(&client, &PkWebSocketClient::pkRoomConnected);
    QVERIFY(connected.wait(10000));
    QVERIFY(client.sendMessage(QStringLiteral(R"({"msg":"早","type":0})")));
    client.doDisconnect();
    // After doDisconnect the client is back in the state it had before opening, and sending
    // reports false again.
    QVERIFY(!client.sendMessage(QStringLiteral(R"({"msg":"早","type":0})")));
}

// Uses a token the service refuses, so that the client reaches the waiting state between two
// attempts. The test then ends it there: first the pending attempt is cancelled, then the object
// is deleted.
void TestChannels::noticeClientConnectsAndStopsQuietly()
{
    CloudUtil::saveLogin(QStringLiteral("not-a-session"), QJsonObject{{QStringLiteral("id"), 1}});
    auto *client = new NoticeWebSocketClient;
    QVERIFY(waitFor([&] { return client->isReconnectPending(); }));
    client->doDisconnect();
    QVERIFY(!client->isReconnectPending());
    delete client;
}

// Polls the service's own list of open connections instead of asking the client. A test that goes
// on to push a frame or revoke a token needs the service to know the connection already. A missing
// key on the way down gives an empty array, which counts as "not yet", and polling continues until
// waitFor gives up.
bool TestChannels::waitForConnection(const QString &channel, qint64 userId)
{
    return waitFor([&] {
        const QJsonArray open = m_service.control(QStringLiteral("channels"))
                                    .value(QStringLiteral("data"))
                                    .toObject()
                                    .value(channel)
                                    .toObject()
                                    .value(QStringLiteral("connections"))
                                    .toArray();
        for (const QJsonValue &entry : open) {
            if (entry.toObject().value(QStringLiteral("userId")).toInteger() == userId)
                return true;
        }
        return false;
    });
}

void TestChannels::framesBecomeRecords_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("type"); // -1: nothing emitted
    // The first four rows must produce no record: valid JSON that is not an object, an object
    // without content, plain text, and an object whose last string is never closed. A row's name
    // also becomes part of the user's address, with spaces turned into hyphens: "cut off" gives
    // "frames-cut-off". Names therefore have to stay distinct and plain.
    QTest::newRow("array") << R"([{"type":206}])" << -1;
    QTest::newRow("empty object") << "{}" << -1;
    QTest::newRow("not JSON") << "type=206" << -1;
    QTest::newRow("cut off") << R"({"type":206,"msg":"hi)" << -1;
    QTest::newRow("chat relay") << R"({"type":206,"msg":"hi","fromUserId":3,"time":0})" << 206;
}

// Pushes the row's text on both channels, then a valid marker frame, and compares how many records
// came out. Counting up to a marker proves that nothing was emitted for a bad frame without
// waiting for a fixed time.
void TestChannels::framesBecomeRecords()
{
    QFETCH(QString, text);
    QFETCH(int, type);
    const qint64 userId = loginNewUser(QStringLiteral("frames-%1@pennora.test")
                                           .arg(QString::fromLatin1(QTest::currentDataTag())
                                                    .replace(QLatin1Char(' '), QLatin1Char('-'))))
                              .value(QStringLiteral("id"))
                              .toInteger();
    PkWebSocketClient pk;
    NoticeWebSocketClient notice;
    QSignalSpy pkFrames(&pk, &PkWebSocketClient::onNoticeReceive);
    QSignalSpy noticeFrames(&notice, &NoticeWebSocketClient::onNoticeReceive);
    // Both connections must be listed before anything is pushed; otherwise the push would reach no
    // one and the count of 1 checked below would be wrong.
    QVERIFY(waitForConnection(QStringLiteral("pk"), userId));
    QVERIFY(waitForConnection(QStringLiteral("notice"), userId));

    for (const char *channel : {"pk", "notice"}) {
        // The row goes out under "text", as a string, so that malformed input reaches the client
        // unchanged. The marker further down is a JSON object and goes under "frame".
        const QJsonObject sent = m_service.control(
            QStringLiteral("push-frame"), {{QStringLiteral("channel"), QLatin1String(channel)},
                                           {QStringLiteral("userId"), userId},
                                           {QStringLiteral("text"), text}});
        QCOMPARE(sent.value(QStringLiteral("data")).toInt(), 1);
    }
    // A frame that follows shows that the ones before were read.
    const QJsonObject marker{{QStringLiteral("type"), 207},
                             {QStringLiteral("msg"), QStringLiteral("end")}};
    for (const char *channel : {"pk", "notice"})
        m_service.control(QStringLiteral("push-frame"),
                          {{QStringLiteral("channel"), QLatin1String(channel)},
                           {QStringLiteral("userId"), userId},
                           {QStringLiteral("frame"), marker}});
    // A WebSocket delivers the messages of one connection in the order they were sent. Once type
    // 207 is the last record, the client has dealt with the row's text too. Each channel needs its
    // own marker, as there is no order between two connections.
    QVERIFY(waitFor([&] {
        return !pkFrames.isEmpty() && pkFrames.last().at(0).value<PkNotice>().getType() == 207;
    }));
    QVERIFY(waitFor([&] {
        return !noticeFrames.isEmpty() &&
               noticeFrames.last().at(0).value<ChatNotice>().getType() == 207;
    }));
    // One record means the marker alone, two mean the row's frame and then the marker. The "array"
    // row expects 1, the "chat relay" row 2.
    QCOMPARE(pkFrames.size(), type < 0 ? 1 : 2);
    QCOMPARE(noticeFrames.size(), type < 0 ? 1 : 2);
    if (type >= 0) {
        // The first record is the row's frame, since the marker came second. The two channels
        // deliver different types, PkNotice and ChatNotice, so the values must be unpacked with
        // the matching one.
        const PkNotice frame = pkFrames.first().at(0).value<PkNotice>();
        QCOMPARE(frame.getType(), type);
        QCOMPARE(frame.getMsg(), QStringLiteral("hi"));
        QCOMPARE(frame.getFromUserId(), qint64(3));
        QCOMPARE(noticeFrames.first().at(0).value<ChatNotice>().getMsg(), QStringLiteral("hi"));
    }
}

void TestChannels::droppedChannelReconnectsWithTheCurrentToken()
{
    const QJsonObject first = loginNewUser(QStringLiteral("drop@pennora.test"));
    const qint64 userId = first.value(QStringLiteral("id")).toInteger();
    ProbePkClient client;
    StateLog log(&client);
    QVERIFY(waitFor([&] { return log.events.contains(QStringLiteral("connected")); }));
    // With the first connection removed from the log, index 0 will be the drop that the test
    // causes below.
    log.events.clear();
    log.times.clear();

    // A second login of the same user while the channel is down: the new attempt uses it.
    bool loggedIn = false;
    CloudUtil::loginEmail(QStringLiteral("drop@pennora.test"), QStringLiteral("secret1"),
                          [&](const QJsonValue &, bool ok, const QString &) { loggedIn = ok; });
    // The second login is finished while the old connection is still open, and loginEmail has
    // stored its token by then. The drop comes after that, so the retry finds the new token in
    // place.
    QVERIFY(waitFor([&] { return loggedIn; }));
    const QString newToken = CloudUtil::getToken();
    // Guards the rest of the test: with equal tokens, the checks on the new connection could not
    // tell which login was used.
    QVERIFY(newToken != first.value(QStringLiteral("token")).toString());

    // The reply gives the number of connections closed. Exactly one shows that the second login
    // did not open a channel of its own.
    QCOMPARE(m_service
                 .control(QStringLiteral("drop-channels"),
                          {{QStringLiteral("channel"), QStringLiteral("pk")},
                           {QStringLiteral("userId"), userId}})
                 .value(QStringLiteral("data"))
                 .toInt(),
             1);
    QVERIFY(waitFor([&] { return log.events.contains(QStringLiteral("connected")); }, 8000));
    QCOMPARE(log.events,
             (QStringList{QStringLiteral("disconnected"), QStringLiteral("disconnected"),
                          QStringLiteral("connecting"), QStringLiteral("connected")}));
    // Never before the reconnect delay; the sequence above shows the one
    // attempt after it was the one that connected.
    const qint64 wait = log.timeOf(2) - log.timeOf(0);
    QVERIFY2(wait >= 1800, qPrintable(QString::number(wait)));
    QVERIFY(client.socket()->requestUrl().path().endsWith(QLatin1Char('/') + newToken));

    // The service sees the new session's token on the new connection.
    const QJsonArray open = m_service.control(QStringLiteral("channels"))
                                .value(QStringLiteral("data"))
                                .toObject()
                                .value(QStringLiteral("pk"))
                                .toObject()
                                .value(QStringLiteral("connections"))
                                .toArray();
    // Collects the label of each connection this user has. Comparing the whole list with one label
    // shows two things: the new token is in use, and the dropped connection is no longer listed.
    QStringList labels;
    for (const QJsonValue &entry : open) {
        if (entry.toObject().value(QStringLiteral("userId")).toInteger() == userId)
            labels << entry.toObject().value(QStringLiteral("token")).toString();
    }
    QCOMPARE(labels, QStringList{ServiceFixture::label(newToken)});
}

void TestChannels::revokedTokenIsClosedAndTheClientKeepsRunning()
{
    const QJsonObject user = loginNewUser(QStringLiteral("revoke@pennora.test"));
    ProbePkClient pk;
    // Created on the heap so that the test can delete it at the end without calling doDisconnect
    // first, the other way a client may be ended.
    auto *notice = new NoticeWebSocketClient;
    QSignalSpy dropped(&pk, &PkWebSocketClient::pkRoomDisconnected);
    QVERIFY(waitForConnection(QStringLiteral("pk"), user.value(QStringLiteral("id")).toInteger()));
    QVERIFY(
        waitForConnection(QStringLiteral("notice"), user.value(QStringLiteral("id")).toInteger()));

    const QJsonObject revoked = m_service.control(
        QStringLiteral("revoke"), {{QStringLiteral("token"), user.value(QStringLiteral("token"))}});
    // Both clients connected with the same token, so revoking it closes two connections, one on
    // each channel. The waits above make sure that both are counted.
    QCOMPARE(revoked.value(QStringLiteral("data")).toInt(), 2);
    QVERIFY(waitFor([&] { return !dropped.isEmpty(); }));
    QCOMPARE(int(pk.socket()->closeCode()), int(QWebSocketProtocol::CloseCodePolicyViolated));
    QVERIFY(pk.isReconnectPending());
    QVERIFY(waitFor([&] { return notice->isReconnectPending(); }));
    // The next attempts are refused the same way; the clients go on and can be ended.
    QVERIFY(waitFor([&] { return dropped.size() >= 3; }, 30000));
    // After the third refusal the client still schedules the next attempt.
    QVERIFY(waitFor([&] { return pk.isReconnectPending(); }));
    pk.doDisconnect();
    QVERIFY(!pk.isReconnectPending());
    delete notice;
}

void TestChannels::chatReachesThePeerAndTheSendersOtherSession()
{
    // The sender with two sessions, the peer with one.
    const QJsonObject sender = loginNewUser(QStringLiteral("sender@pennora.test"));
    const qint64 senderId = sender.value(QStringLiteral("id")).toInteger();
    // Each client connects with the login saved when it is created, so logins and clients have to
    // alternate: first session, its client, second session, its client, peer, its client. Creating
    // the clients together at the end would give all three the peer's token.
    auto sending = std::make_unique<NoticeWebSocketClient>();
    bool loggedIn = false;
    CloudUtil::loginEmail(QStringLiteral("sender@pennora.test"), QStringLiteral("secret1"),
                          [&](const QJsonValue &, bool ok, const QString &) { loggedIn = ok; });
    QVERIFY(waitFor([&] { return loggedIn; }));
    const QString otherToken = CloudUtil::getToken();
    auto other = std::make_unique<NoticeWebSocketClient>();
    const QJsonObject peer = loginNewUser(QStringLiteral("peer@pennora.test"));
    const qint64 peerId = peer.value(QStringLiteral("id")).toInteger();
    auto receiving = std::make_unique<NoticeWebSocketClient>();
    QSignalSpy atSending(sending.get(), &NoticeWebSocketClient::onNoticeReceive);
    QSignalSpy atOther(other.get(), &NoticeWebSocketClient::onNoticeReceive);
    QSignalSpy atPeer(receiving.get(), &NoticeWebSocketClient::onNoticeReceive);
    QVERIFY(waitForConnection(QStringLiteral("notice"), peerId));
    // waitForConnection is content with one connection, but here both sessions of the sender have
    // to be open, or the copy for the other session would have no receiver.
    QVERIFY(waitFor([&] {
        int count = 0;
        const QJsonArray open = m_service.control(QStringLiteral("channels"))
                                    .value(QStringLiteral("data"))
                                    .toObject()
                                    .value(QStringLiteral("notice"))
                                    .toObject()
                                    .value(QStringLiteral("connections"))
                                    .toArray();
        for (const QJsonValue &entry : open)
            count += entry.toObject().value(QStringLiteral("userId")).toInteger() == senderId;
        return count == 2;
    }));

    // Sent from the first session.
    CloudUtil::saveLogin(sender.value(QStringLiteral("token")).toString(),
                         QJsonObject{{QStringLiteral("id"), senderId}});
    bool sent = false;
    // sendChat goes out under the saved login. With the first token restored just above, the
    // session behind "sending" is the author and "other" is the one that should get the copy.
    CloudUtil::sendChat(0, peerId, QStringLiteral("你好 <b>"),
                        [&](bool ok, const QString &) { sent = ok; });
    QVERIFY(waitFor([&] { return sent; }));
    QVERIFY(waitFor([&] { return !atPeer.isEmpty() && !atOther.isEmpty(); }));
    // The peer gets the type given to sendChat, here 0, and the text exactly as typed, with the
    // angle brackets unescaped. Whoever displays it must not take it for markup.
    const ChatNotice delivered = atPeer.first().at(0).value<ChatNotice>();
    QCOMPARE(delivered.getType(), 0);
    QCOMPARE(delivered.getFromUserId(), senderId);
    QCOMPARE(delivered.getToUserId(), peerId);
    QCOMPARE(delivered.getMsg(), QStringLiteral("你好 <b>"));
    QVERIFY(delivered.getTime().toMSecsSinceEpoch() > 0);
    const ChatNotice echo = atOther.first().at(0).value<ChatNotice>();
    // The sender's other session gets type 110 instead of 0. The ids are not swapped: the sender
    // is still the "from" side, so the type is what marks the message as one's own.
    QCOMPARE(echo.getType(), 110);
    QCOMPARE(echo.getFromUserId(), senderId);
    QCOMPARE(echo.getToUserId(), peerId);
    // Leaves time for a frame that should not come. Only after this pause do an empty spy on the
    // sending session and a single frame at the peer mean something.
    QTest::qWait(300);
    QVERIFY(atSending.isEmpty());
    QCOMPARE(atPeer.size(), 1);
    Q_UNUSED(otherToken);
}

void TestChannels::pushedNoticeArrivesAsASystemFrame()
{
    const QJsonObject user = loginNewUser(QStringLiteral("notice@pennora.test"));
    const qint64 userId = user.value(QStringLiteral("id")).toInteger();
    NoticeWebSocketClient client;
    QSignalSpy frames(&client, &NoticeWebSocketClient::onNoticeReceive);
    // The spy and the connection have to be there before the notice is created, because the test
    // expects the frame to be pushed at that moment.
    QVERIFY(waitForConnection(QStringLiteral("notice"), userId));
    const qint64 noticeId = m_service
                                .control(QStringLiteral("notice"),
                                         {{QStringLiteral("userId"), userId},
                                          {QStringLiteral("msg"), QStringLiteral("系统维护通知")}})
                                .value(QStringLiteral("data"))
                                .toInteger();
    QVERIFY(noticeId > 0);
    QVERIFY(waitFor([&] { return !frames.isEmpty(); }));
    const ChatNotice frame = frames.first().at(0).value<ChatNotice>();
    QCOMPARE(frame.getType(), 100);
    QCOMPARE(frame.getMsg(), QStringLiteral("系统维护通知"));

    // The same notice is the newest of the user's list.
    QList<Notice> notices;
    bool called = false;
    CloudUtil::getUserNotice(20, [&](const QList<Notice> &list, bool ok, const QString &) {
        // Set before the check, because QVERIFY only leaves this lambda. On a failed request the
        // wait below still ends at once, and the empty list then stops the test.
        called = true;
        QVERIFY(ok);
        notices = list;
    });
    QVERIFY(waitFor([&] { return called; }));
    QVERIFY(!notices.isEmpty());
    // The id returned when the notice was created is found again at the front of the list, so the
    // pushed frame and the stored notice are the same one and the list starts with the newest.
    QCOMPARE(notices.first().getId(), noticeId);
    QCOMPARE(notices.first().getMsg(), QStringLiteral("系统维护通知"));
}

void TestChannels::noLogLineNamesTheChannelAddress()
{
    // Every category at every level, Qt's own included: the address carries the token.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true\nqt.qpa.*=false"));
    g_messages.clear();
    g_previousHandler = qInstallMessageHandler(keepMessage);
    const QString token = loginNewUser(QStringLiteral("quiet@pennora.test"))
                              .value(QStringLiteral("token"))
                              .toString();
    {
        // The inner block destroys both clients while keepMessage is still installed, so lines
        // logged during their closing are checked as well.
        PkWebSocketClient pk;
        NoticeWebSocketClient notice;
        QSignalSpy connected(&pk, &PkWebSocketClient::pkRoomConnected);
        QVERIFY(connected.wait(10000));
        m_service.control(QStringLiteral("revoke"), {{QStringLiteral("token"), token}});
        QVERIFY(waitFor([&] { return pk.isReconnectPending() && notice.isReconnectPending(); }));
        // Longer than the 2000 ms delay. The saved login is still the revoked one, so the retry is
        // refused too and the lines of a failed attempt are also collected.
        QTest::qWait(2500); // one refused attempt more
    }
    // The old handler returns before the checks start, so what Qt Test prints about a failure is
    // not added to the list being examined.
    qInstallMessageHandler(g_previousHandler);
    QLoggingCategory::setFilterRules(QString());
    // Without a minimum number of lines, the loop below would also pass when nothing had been
    // collected.
    QVERIFY(g_messages.size() > 4);
    for (const QString &message : std::as_const(g_messages)) {
        QVERIFY2(!message.contains(token), qPrintable(message));
        // Looks for the fixed part of the path that stands before the token, so a line that shows
        // the address with the token cut out is caught as well.
        QVERIFY2(!message.contains(QLatin1String("websocket/")), qPrintable(message));
    }
}

PN_TEST_MAIN(TestChannels)
#include "tst_channels.moc"
