// The two WebSocket channels of the service over wss with the test CA: who
// may connect (a live session's token only; anything else is closed with
// 1008), chats pushed to the receiver and echoed to the sender's other
// sessions, notices to their user only, and the control routes a client
// test drives them with (push a frame, revoke a token, drop connections).
#include "tests/service/channelprobe.h"
#include "tests/service/httpsprobe.h"
#include "tests/support/servicefixture.h"
#include "tests/support/testworld.h"

#include <QJsonArray>
#include <QMutex>
#include <QtTest>

namespace {

// The id is used to address a user in forms and control calls, the token to open channels and
// authorise requests. A test may hold further tokens for the same id, one for each session.
struct TestUser
{
    qint64 id = 0;
    QString token;
};

using Channel = ChannelProbe::Channel;

// Collects what the program logs while it lives (from every thread).
class LogCapture
{
public:
    // The lock covers the change of handler as well as the clear, so a message from another thread
    // cannot be added between the two steps.
    LogCapture()
    {
        QMutexLocker lock(&s_mutex);
        s_lines.clear();
        s_previous = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture() { qInstallMessageHandler(s_previous); }
    QString text() const
    {
        // The lock is held while the lines are joined, because other threads may still be logging.
        // The mutex is static, so this const method can lock it.
        QMutexLocker lock(&s_mutex);
        return s_lines.join(QLatin1Char('\n'));
    }

private:
    // Runs in whichever thread logs. QMutex is not recursive, so nothing in here may log a
    // message: the handler would be entered again and block on its own lock.
    static void handler(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        QMutexLocker lock(&s_mutex);
        s_lines.append(message);
    }
    static inline QMutex s_mutex;
    static inline QStringList s_lines;
    static inline QtMessageHandler s_previous = nullptr;
};

} // namespace

class TestServiceChannels : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void unknownTokenIsClosedWith1008_data();
    void unknownTokenIsClosedWith1008();
    void chatReachesPeerAndSendersOtherSessions();
    void invitationKeepsItsType();
    void noticeReachesOnlyItsUser();
    void revokedTokenIsClosedWith1008_data();
    void revokedTokenIsClosedWith1008();
    void dropLeavesTheSessionUsable();
    void pushFrameSendsTextAsItIs();
    void clientFramesOnTheNoticeChannelAreIgnored();
    void channelLogsHoldNoToken();

private:
    TestUser user(const QString &name);
    QString newSession(qint64 userId);

    // Shared by all tests of this class, and nothing resets it between them. The tests keep apart
    // by creating their own users, not by relying on a fresh service.
    ServiceFixture m_service;
    int m_users = 0;
};

void TestServiceChannels::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
}

// Creates a user who is already logged in and hands back the id and first token. If creation
// fails, the id is 0 and the token empty, which then shows up when a channel is opened.
TestUser TestServiceChannels::user(const QString &name)
{
    const QJsonObject created =
        m_service.createUser({{QStringLiteral("email"), QStringLiteral("c%1@ch.cn").arg(++m_users)},
                              {QStringLiteral("name"), name},
                              {QStringLiteral("login"), true}});
    return TestUser{created.value(QStringLiteral("id")).toInteger(),
                    created.value(QStringLiteral("token")).toString()};
}

// Passing the id of an existing user with login set opens one more session for that user. Earlier
// tokens stay valid, so one user can have several sessions connected side by side.
QString TestServiceChannels::newSession(qint64 userId)
{
    return m_service.createUser({{QStringLiteral("id"), userId}, {QStringLiteral("login"), true}})
        .value(QStringLiteral("token"))
        .toString();
}

void TestServiceChannels::unknownTokenIsClosedWith1008_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<QString>("token");
    // Two channels with three bad tokens each make six rows. The channel is stored as an int and
    // cast back to the enum in the test.
    for (const Channel channel : {Channel::Notice, Channel::Pk}) {
        const char *name = channel == Channel::Notice ? "notice" : "pk";
        QTest::addRow("%s, empty last segment", name) << int(channel) << QString();
        QTest::addRow("%s, made up", name) << int(channel) << QStringLiteral("not-a-token");
        // User ids are visible to others, for instance in chat frames, so an id in place of a
        // token must not open a channel.
        QTest::addRow("%s, a user id", name) << int(channel) << QStringLiteral("1");
    }
}

void TestServiceChannels::unknownTokenIsClosedWith1008()
{
    QFETCH(int, channel);
    QFETCH(QString, token);
    ChannelProbe probe(m_service, Channel(channel), token);
    // The result of open() is ignored on purpose. The close code travels in a WebSocket close
    // frame, so the connection may be established for a moment before it is refused.
    probe.open();
    QVERIFY(probe.waitClosed());
    // 1008 is the WebSocket close code for a policy violation. Here it marks a token that is not
    // accepted.
    QCOMPARE(probe.closeCode(), 1008);
    QVERIFY(probe.frames().isEmpty());
}

// User a has two sessions and b has one session on both channels. One chat from a's first session
// must reach b's notice channel and a's second session, and neither of the other two probes.
void TestServiceChannels::chatReachesPeerAndSendersOtherSessions()
{
    const TestUser a = user(QStringLiteral("甲"));
    const TestUser b = user(QStringLiteral("乙"));
    const QString aOther = newSession(a.id);
    ChannelProbe aSending(m_service, Channel::Notice, a.token);
    ChannelProbe aElsewhere(m_service, Channel::Notice, aOther);
    ChannelProbe bProbe(m_service, Channel::Notice, b.token);
    ChannelProbe bOnPk(m_service, Channel::Pk, b.token);
    QVERIFY(aSending.open());
    QVERIFY(aElsewhere.open());
    QVERIFY(bProbe.open());
    QVERIFY(bOnPk.open());

    HttpsProbe http(m_service);
    QVERIFY(http.postForm(QStringLiteral("push/chat/sendChat"),
                          {{QStringLiteral("type"), QStringLiteral("0")},
                           {QStringLiteral("toUserId"), QString::number(b.id)},
                           {QStringLiteral("content"), QStringLiteral("<b>你好</b>")},
                           {QStringLiteral("fromUserId"), QStringLiteral("1")}},
                          a.token)
                .success());

    QVERIFY(bProbe.waitFrames(1));
    const QJsonObject atPeer = bProbe.frames().first();
    QCOMPARE(atPeer.value(QStringLiteral("type")).toInt(), 0);
    // The form claimed fromUserId 1, but the frame carries the id that belongs to the token. A
    // sender cannot pose as another user.
    QCOMPARE(atPeer.value(QStringLiteral("fromUserId")).toInteger(), a.id);
    QCOMPARE(atPeer.value(QStringLiteral("toUserId")).toInteger(), b.id);
    QCOMPARE(atPeer.value(QStringLiteral("msg")).toString(), QStringLiteral("<b>你好</b>"));
    QVERIFY(atPeer.value(QStringLiteral("time")).toInteger() > 0);
    QCOMPARE(atPeer.value(QStringLiteral("equipment")).toString(), QStringLiteral("windows"));

    QVERIFY(aElsewhere.waitFrames(1));
    const QJsonObject echo = aElsewhere.frames().first();
    // The echo adds 110 to the type sent, so 0 becomes 110 here and an invitation of type 3
    // becomes 113. A client can thus tell its own line from one it received, even though the
    // message text is the same.
    QCOMPARE(echo.value(QStringLiteral("type")).toInt(), 110);
    QCOMPARE(echo.value(QStringLiteral("fromUserId")).toInteger(), a.id);
    QCOMPARE(echo.value(QStringLiteral("toUserId")).toInteger(), b.id);
    QCOMPARE(echo.value(QStringLiteral("msg")).toString(), QStringLiteral("<b>你好</b>"));

    // The next checks expect that nothing arrives. Without a pause they would run before a stray
    // frame had the time to come in, and pass too easily.
    ChannelProbe::settle();
    QVERIFY(aSending.frames().isEmpty()); // the sending session shows its own line itself
    QVERIFY(bOnPk.frames().isEmpty());    // chats travel on the notice channel only
    // Checked again after the pause: waitFrames(1) returns at the first frame and would not notice
    // a second copy.
    QCOMPARE(bProbe.frames().size(), 1);
    // Delivered at once: nothing waits for b.
    QVERIFY(http.postForm(QStringLiteral("push/chat/getUserChats"), {}, b.token)
                .data()
                .toArray()
                .isEmpty());
}

void TestServiceChannels::invitationKeepsItsType()
{
    const TestUser a = user(QStringLiteral("甲"));
    const TestUser b = user(QStringLiteral("乙"));
    const QString aOther = newSession(a.id);
    ChannelProbe bProbe(m_service, Channel::Notice, b.token);
    ChannelProbe aElsewhere(m_service, Channel::Notice, aOther);
    QVERIFY(bProbe.open());
    QVERIFY(aElsewhere.open());
    // The invitation is JSON inside the chat's content field. The service must carry it as plain
    // text, so the quotes have to come through exactly as written.
    const QString room = QStringLiteral("{\"id\":100001,\"isLock\":true,\"password\":\"123456\"}");
    HttpsProbe http(m_service);
    QVERIFY(http.postForm(QStringLiteral("push/chat/sendChat"),
                          {{QStringLiteral("type"), QStringLiteral("3")},
                           {QStringLiteral("toUserId"), QString::number(b.id)},
                           {QStringLiteral("content"), room}},
                          a.token)
                .success());
    QVERIFY(bProbe.waitFrames(1));
    QCOMPARE(bProbe.frames().first().value(QStringLiteral("type")).toInt(), 3);
    QCOMPARE(bProbe.frames().first().value(QStringLiteral("msg")).toString(), room);
    QVERIFY(aElsewhere.waitFrames(1));
    // The sent type 3 plus 110 for the copy to the sender's other session.
    QCOMPARE(aElsewhere.frames().first().value(QStringLiteral("type")).toInt(), 113);
}

void TestServiceChannels::noticeReachesOnlyItsUser()
{
    const TestUser a = user(QStringLiteral("甲"));
    const TestUser b = user(QStringLiteral("乙"));
    ChannelProbe aProbe(m_service, Channel::Notice, a.token);
    ChannelProbe bProbe(m_service, Channel::Notice, b.token);
    QVERIFY(aProbe.open());
    QVERIFY(bProbe.open());
    // The notice is addressed to a alone. Both users are connected on the same channel, so b's
    // silence is due to the address and not to a missing connection.
    const QJsonObject pushed = m_service.control(
        QStringLiteral("notice"),
        {{QStringLiteral("userId"), a.id}, {QStringLiteral("msg"), QStringLiteral("维护通知")}});
    QVERIFY(pushed.value(QStringLiteral("success")).toBool());
    QVERIFY(aProbe.waitFrames(1));
    const QJsonObject frame = aProbe.frames().first();
    QCOMPARE(frame.value(QStringLiteral("type")).toInt(), 100);
    QCOMPARE(frame.value(QStringLiteral("msg")).toString(), QStringLiteral("维护通知"));
    QCOMPARE(frame.value(QStringLiteral("toUserId")).toInteger(), a.id);
    ChannelProbe::settle();
    QVERIFY(bProbe.frames().isEmpty());

    // A userId of 0 addresses everyone connected, so both probes get this one.
    m_service.control(QStringLiteral("notice"), {{QStringLiteral("userId"), 0},
                                                 {QStringLiteral("msg"), QStringLiteral("全体")}});
    // The counts are totals since the probe was created: a already has the first notice and now
    // waits for a second frame, while b waits for its first.
    QVERIFY(aProbe.waitFrames(2));
    QVERIFY(bProbe.waitFrames(1));
    QCOMPARE(bProbe.frames().first().value(QStringLiteral("msg")).toString(),
             QStringLiteral("全体"));
}

void TestServiceChannels::revokedTokenIsClosedWith1008_data()
{
    QTest::addColumn<bool>("byLogOut");
    QTest::newRow("control route") << false;
    QTest::newRow("acl/login/out") << true;
}

// Runs once with the control route and once with a real log-out. Both must close each connection
// of that token, on both channels, and leave the user's other session alone.
void TestServiceChannels::revokedTokenIsClosedWith1008()
{
    QFETCH(bool, byLogOut);
    const TestUser a = user(QStringLiteral("甲"));
    const QString other = newSession(a.id);
    ChannelProbe notice(m_service, Channel::Notice, a.token);
    ChannelProbe pk(m_service, Channel::Pk, a.token);
    ChannelProbe otherSession(m_service, Channel::Notice, other);
    QVERIFY(notice.open());
    QVERIFY(pk.open());
    QVERIFY(otherSession.open());
    if (byLogOut) {
        HttpsProbe http(m_service);
        QVERIFY(http.postEmpty(QStringLiteral("acl/login/out"), a.token).success());
    } else {
        const QJsonObject reply =
            m_service.control(QStringLiteral("revoke"), {{QStringLiteral("token"), a.token}});
        // The control route reports how many connections it closed: one on the notice channel and
        // one on the pk channel. The other session has its own token and is not counted.
        QCOMPARE(reply.value(QStringLiteral("data")).toInt(), 2);
    }
    QVERIFY(notice.waitClosed());
    QVERIFY(pk.waitClosed());
    QCOMPARE(notice.closeCode(), 1008);
    QCOMPARE(pk.closeCode(), 1008);
    // The user's other session stays connected; the revoked token cannot come back.
    ChannelProbe::settle(100);
    // Checked after a short pause, so that a close sent to this session by mistake would have
    // arrived by now.
    QVERIFY(otherSession.isOpen());
    ChannelProbe again(m_service, Channel::Notice, a.token);
    // The result is not checked, as in unknownTokenIsClosedWith1008(): what matters is how the
    // connection ends. After the revocation the token is treated like an unknown one.
    again.open();
    QVERIFY(again.waitClosed());
    QCOMPARE(again.closeCode(), 1008);
}

// The counterpart to revoking: the connection is cut but the session lives on, so a client's
// reconnect can be tested with the same token.
void TestServiceChannels::dropLeavesTheSessionUsable()
{
    const TestUser a = user(QStringLiteral("甲"));
    const TestUser b = user(QStringLiteral("乙"));
    ChannelProbe aProbe(m_service, Channel::Pk, a.token);
    ChannelProbe bProbe(m_service, Channel::Pk, b.token);
    QVERIFY(aProbe.open());
    QVERIFY(bProbe.open());
    const QJsonObject before =
        m_service.control(QStringLiteral("channels")).value(QStringLiteral("data")).toObject();
    const QJsonArray open = before.value(QStringLiteral("pk"))
                                .toObject()
                                .value(QStringLiteral("connections"))
                                .toArray();
    bool listed = false;
    // The list holds the connections of other users too, at least b's, so the entry is looked up
    // by user id and not by position.
    for (const QJsonValue &c : open) {
        const QJsonObject connection = c.toObject();
        if (connection.value(QStringLiteral("userId")).toInteger() == a.id) {
            // The token shows as its hash label only.
            QCOMPARE(connection.value(QStringLiteral("token")).toString(),
                     ServiceFixture::label(a.token));
            listed = true;
        }
    }
    // Fails if a's connection was not listed; otherwise the label check in the loop could be
    // passed over without notice.
    QVERIFY(listed);

    const QJsonObject dropped = m_service.control(
        QStringLiteral("drop-channels"),
        {{QStringLiteral("channel"), QStringLiteral("pk")}, {QStringLiteral("userId"), a.id}});
    // User a has a single connection on the pk channel, so one is dropped. User b is on the same
    // channel and must not be touched.
    QCOMPARE(dropped.value(QStringLiteral("data")).toInt(), 1);
    QVERIFY(aProbe.waitClosed());
    // The code must differ from 1008, because 1008 tells the client that its token is no longer
    // accepted, whereas after a drop it may connect again.
    QVERIFY(aProbe.closeCode() != 1008);
    ChannelProbe::settle(100);
    QVERIFY(bProbe.isOpen());
    // The same token connects again.
    ChannelProbe back(m_service, Channel::Pk, a.token);
    QVERIFY(back.open());
}

void TestServiceChannels::pushFrameSendsTextAsItIs()
{
    const TestUser a = user(QStringLiteral("甲"));
    ChannelProbe pk(m_service, Channel::Pk, a.token);
    QVERIFY(pk.open());
    const QJsonObject frame{{QStringLiteral("type"), 206},
                            {QStringLiteral("msg"), QStringLiteral("hi")},
                            {QStringLiteral("fromUserId"), 3},
                            {QStringLiteral("time"), 0}};
    // The result is the number of connections the frame was sent to: 1, the single probe of this
    // user.
    QCOMPARE(m_service
                 .control(QStringLiteral("push-frame"),
                          {{QStringLiteral("channel"), QStringLiteral("pk")},
                           {QStringLiteral("userId"), a.id},
                           {QStringLiteral("frame"), frame}})
                 .value(QStringLiteral("data"))
                 .toInt(),
             1);
    // These go in the "text" field instead of "frame", so they need not be JSON objects. Client
    // tests can use this to send malformed input.
    for (const QString &text :
         {QStringLiteral("[1,2]"), QStringLiteral("{}"), QStringLiteral("not json")}) {
        m_service.control(QStringLiteral("push-frame"),
                          {{QStringLiteral("channel"), QStringLiteral("pk")},
                           {QStringLiteral("userId"), a.id},
                           {QStringLiteral("text"), text}});
    }
    // One frame from the object above and three from the loop make four. Even "not json" has to
    // arrive, so the service does not filter what it is told to push.
    QVERIFY(pk.waitFrames(4));
    // QJsonObject compares by keys and values, so the order in which the keys were sent plays no
    // part.
    QCOMPARE(pk.frames().first(), frame);
    QVERIFY(pk.frames().at(1).isEmpty()); // the probe parses "[1,2]" as no object
}

void TestServiceChannels::clientFramesOnTheNoticeChannelAreIgnored()
{
    const TestUser a = user(QStringLiteral("甲"));
    const TestUser b = user(QStringLiteral("乙"));
    ChannelProbe aProbe(m_service, Channel::Notice, a.token);
    ChannelProbe bProbe(m_service, Channel::Notice, b.token);
    QVERIFY(aProbe.open());
    QVERIFY(bProbe.open());
    // Empties the record of received frames, so that the count of 2 below covers this test alone.
    m_service.control(QStringLiteral("channels"), {{QStringLiteral("clear"), true}});
    // A client cannot forge a chat or a notice on the channel.
    aProbe.send(QStringLiteral("{\"type\":0,\"fromUserId\":%1,\"toUserId\":%2,\"msg\":\"x\"}")
                    .arg(b.id)
                    .arg(b.id));
    // The first frame poses as a chat and this one as a notice of type 100, the type that
    // noticeReachesOnlyItsUser() sees from the service itself.
    aProbe.send(QStringLiteral("{\"type\":100,\"toUserId\":%1,\"msg\":\"x\"}").arg(b.id));
    ChannelProbe::settle();
    QVERIFY(bProbe.frames().isEmpty());
    const QJsonArray received = m_service.control(QStringLiteral("channels"))
                                    .value(QStringLiteral("data"))
                                    .toObject()
                                    .value(QStringLiteral("notice"))
                                    .toObject()
                                    .value(QStringLiteral("received"))
                                    .toArray();
    // Both frames did reach the service. This shows that b received nothing because they were
    // ignored, not because they were lost on the way.
    QCOMPARE(received.size(), 2);
    // The recorded user comes from the connection: the first frame names b as the sender, yet it
    // is listed under a.
    QCOMPARE(received.first().toObject().value(QStringLiteral("userId")).toInteger(), a.id);
}

void TestServiceChannels::channelLogsHoldNoToken()
{
    const TestUser a = user(QStringLiteral("甲"));
    const TestUser b = user(QStringLiteral("乙"));
    // Created before the probes and outside their block, so it also catches what is logged while
    // they connect and while they are torn down.
    LogCapture log;
    {
        ChannelProbe notice(m_service, Channel::Notice, a.token);
        ChannelProbe pk(m_service, Channel::Pk, a.token);
        // A refused token must stay out of the log just like a valid one, so a recognisable
        // made-up value is used that can be searched for afterwards.
        ChannelProbe refused(m_service, Channel::Pk, QStringLiteral("guessed-token-1234"));
        QVERIFY(notice.open());
        QVERIFY(pk.open());
        refused.open();
        QVERIFY(refused.waitClosed());
        HttpsProbe http(m_service);
        QVERIFY(http.postForm(QStringLiteral("push/chat/sendChat"),
                              {{QStringLiteral("type"), QStringLiteral("0")},
                               {QStringLiteral("toUserId"), QString::number(b.id)},
                               {QStringLiteral("content"), QStringLiteral("x")}},
                              a.token)
                    .success());
        // Ends the session from the service's side, so that the messages logged for a revocation
        // are part of the search as well.
        m_service.control(QStringLiteral("revoke"), {{QStringLiteral("token"), a.token}});
        QVERIFY(notice.waitClosed());
    }
    // Gives the service time to log the closing of the probes that have just been destroyed,
    // before the text is read.
    ChannelProbe::settle(100);
    const QString text = log.text();
    // Proves that the channels did log something during the capture; otherwise the three checks
    // below would pass on empty text.
    QVERIFY(text.contains(QStringLiteral("channel")));
    QVERIFY(!text.contains(a.token));
    QVERIFY(!text.contains(QStringLiteral("guessed-token-1234")));
    // The token is the last segment of the channel's address, so the path must not appear either,
    // whatever token it carries.
    QVERIFY(!text.contains(QStringLiteral("/websocket/")));
}

PN_TEST_GUILESS_MAIN(TestServiceChannels)
#include "tst_servicechannels.moc"
