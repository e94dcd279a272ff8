// One competition round against the real local service, with two users each
// on their own competition channel: create, enter (refused without the
// password, then with it), ready, start, progress from writing records and
// the end, each seen as the frame the room's members receive.

#include "net/cloudutil.h"
#include "net/pkroom.h"
#include "net/pkwebsocketclient.h"
#include "tests/net/netwait.h"
#include "tests/support/servicefixture.h"
#include "tests/support/testworld.h"

#include <QJsonDocument>
#include <QSignalSpy>

namespace {
// One logged-in user as the service created it. Both users live in the same process, so a test
// keeps a session for each and switches between them.
struct Session
{
    QString token;
    qint64 id = 0;
};

// Several frames carry a room or a user as JSON text inside their message; this turns that text
// back into an object. Text that is not JSON gives an empty one.
QJsonObject objectOf(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// The frames of one type a client received so far.
QList<PkNotice> framesOf(const QSignalSpy &spy, int type)
{
    // The spy holds one argument list per signal, with the notice as its first argument. Frames
    // stay in the order they arrived, so first() is the earliest of its type.
    QList<PkNotice> frames;
    for (const QList<QVariant> &call : spy) {
        const PkNotice notice = call.at(0).value<PkNotice>();
        if (notice.getType() == type)
            frames << notice;
    }
    return frames;
}
} // namespace

class TestPkRound : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void wholeRound();
    void onlyTheOwnerStartsOrKicks();

private:
    Session newSession(const QString &email);
    // Static because it touches no member: the login it changes belongs to the whole process, so
    // only one user can be active at a time.
    static void use(const Session &session);

    // One service runs for all the test functions, which is why each of them creates users with
    // email addresses of its own.
    ServiceFixture m_service;
};

// Runs once before the tests. If the service does not start, Qt Test skips them all, and the
// message gives the reason.
void TestPkRound::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    CloudUtil::init(qApp);
}

Session TestPkRound::newSession(const QString &email)
{
    const QJsonObject user =
        m_service.createUser({{QStringLiteral("email"), email},
                              {QStringLiteral("password"), QStringLiteral("secret1")},
                              {QStringLiteral("name"), email.section(u'@', 0, 0)},
                              {QStringLiteral("coinCount"), 100},
                              {QStringLiteral("login"), true}});
    return Session{user.value(QStringLiteral("token")).toString(),
                   user.value(QStringLiteral("id")).toInteger()};
}

// Later CloudUtil requests are made as this user. A channel that is already built stays with the
// user it was built for, so the owner's channel goes on receiving the owner's frames after a
// switch to the member.
void TestPkRound::use(const Session &session)
{
    CloudUtil::saveLogin(session.token, QJsonObject{{QStringLiteral("id"), session.id}});
}

// The replies arrive through callbacks and the frames through the channels, so each step waits for
// its result before the next begins. The right user must be made active before each request.
void TestPkRound::wholeRound()
{
    const Session owner = newSession(QStringLiteral("owner@pennora.test"));
    const Session member = newSession(QStringLiteral("member@pennora.test"));

    // The owner creates a locked word room.
    use(owner);
    PkRoom settings;
    settings.setPkType(0);
    // The target is 500 words; the two records further down bring 300 and 250.
    settings.setPkCount(500);
    settings.setMaxLen(10);
    settings.setPkMsg(QStringLiteral("冲"));
    settings.setIsLock(true);
    settings.setPassword(QStringLiteral("123456"));
    settings.setCanChat(true);
    settings.setEquipmentLimit(0);
    PkRoom created;
    bool ok = false;
    bool called = false;
    // The callback runs later, while waitFor is waiting, and writes to local variables by
    // reference. The function must not go on before it has been called.
    CloudUtil::createPkRoom(settings, [&](const PkRoom &room, bool o, const QString &) {
        called = true, ok = o, created = room;
    });
    QVERIFY(waitFor([&] { return called; }));
    QVERIFY(ok);
    const qint64 roomId = created.getId();
    QVERIFY(roomId >= 100000);
    QCOMPARE(created.getUserId(), owner.id);
    QVERIFY(created.isLock());

    PkWebSocketClient ownerChannel; // built with the owner's token
    // A spy records only what is emitted after it was attached, so both are set up before the next
    // wait.
    QSignalSpy atOwner(&ownerChannel, &PkWebSocketClient::onNoticeReceive);
    QSignalSpy ownerOpen(&ownerChannel, &PkWebSocketClient::pkRoomConnected);

    // The member is refused without the password, then enters with it.
    use(member);
    PkWebSocketClient memberChannel;
    QSignalSpy atMember(&memberChannel, &PkWebSocketClient::onNoticeReceive);
    QSignalSpy memberOpen(&memberChannel, &PkWebSocketClient::pkRoomConnected);
    // Both channels have to be open before the member enters; a frame sent earlier would have no
    // connection to arrive on.
    QVERIFY(waitFor([&] { return !ownerOpen.isEmpty() && !memberOpen.isEmpty(); }));
    int code = 0;
    PkRoom entered;
    // Reset before each request, or the next wait would end at once on the reply to the previous
    // one.
    called = false;
    CloudUtil::enterPkRoom(roomId, QString(), [&](const PkRoom &room, int c, const QString &) {
        called = true, code = c, entered = room;
    });
    QVERIFY(waitFor([&] { return called; }));
    // The missing password has a code of its own, which sets it apart from the 200 of a successful
    // entry.
    QCOMPARE(code, -10);
    called = false;
    CloudUtil::enterPkRoom(roomId, QStringLiteral("123456"),
                           [&](const PkRoom &room, int c, const QString &) {
                               called = true, code = c, entered = room;
                           });
    QVERIFY(waitFor([&] { return called; }));
    QCOMPARE(code, 200);
    QCOMPARE(entered.getId(), roomId);
    // The reply already lists the member who has just entered, next to the owner.
    QCOMPARE(entered.getUserList().size(), 2);
    // A member who is not the owner never sees the password.
    QVERIFY(!entered.getJson().contains(QStringLiteral("password")));

    // 201 to the owner: the new member.
    QVERIFY(waitFor([&] { return !framesOf(atOwner, 201).isEmpty(); }));
    const PkUser joined(objectOf(framesOf(atOwner, 201).first().getMsg()));
    QCOMPARE(joined.getId(), member.id);
    // The member learns of the entry from the reply and gets no frame about it.
    QVERIFY(framesOf(atMember, 201).isEmpty());

    // 207 to the owner: the member is ready (the member has the reply).
    called = false;
    CloudUtil::prepare(true, [&](bool o, const QString &) { called = true, ok = o; });
    QVERIFY(waitFor([&] { return called; }));
    QVERIFY(ok);
    QVERIFY(waitFor([&] { return !framesOf(atOwner, 207).isEmpty(); }));
    // Here the message is the bare text "true" and not an object, so the frame's sender is what
    // tells whose state changed.
    QCOMPARE(framesOf(atOwner, 207).first().getMsg(), QStringLiteral("true"));
    QCOMPARE(framesOf(atOwner, 207).first().getFromUserId(), member.id);

    // 203 to the member: the owner starts (the owner has the reply).
    use(owner);
    PkRoom started;
    called = false;
    CloudUtil::startPkRoom([&](const PkRoom &room, bool o, const QString &) {
        called = true, ok = o, started = room;
    });
    QVERIFY(waitFor([&] { return called; }));
    QVERIFY(ok);
    QVERIFY(started.isStart());
    QVERIFY(waitFor([&] { return !framesOf(atMember, 203).isEmpty(); }));
    // Its own ready, had it come back, would have come before the start.
    QVERIFY(framesOf(atMember, 207).isEmpty());
    const PkRoom startFrame(objectOf(framesOf(atMember, 203).first().getMsg()));
    QCOMPARE(startFrame.getId(), roomId);
    QVERIFY(startFrame.isStart());
    // A missing start time would read as the epoch, which is 0 ms, so a positive value shows that
    // the frame really carries one.
    QVERIFY(startFrame.getStartTime().toMSecsSinceEpoch() > 0);
    QVERIFY(!startFrame.getJson().contains(QStringLiteral("password")));

    // 208: the member's words since the start; 204 when the target is reached.
    use(member);
    // Progress counts only words written since the start. One second is added so that the record's
    // time falls after the start of the round.
    const qint64 now = QDateTime::currentMSecsSinceEpoch() + 1000;
    const auto record = [](int id, int count, qint64 at) {
        return QJsonObject{{QStringLiteral("id"), id},
                           {QStringLiteral("count"), count},
                           {QStringLiteral("createAt"), at},
                           {QStringLiteral("useTime"), 60000},
                           {QStringLiteral("isBlackHome"), false},
                           {QStringLiteral("upload"), 0}};
    };
    called = false;
    CloudUtil::addDayCount(
        QJsonArray{record(1, 300, now)},
        [&](const QJsonValue &, bool o, const QString &) { called = true, ok = o; });
    QVERIFY(waitFor([&] { return called; }));
    QVERIFY(ok);
    QVERIFY(waitFor([&] { return !framesOf(atOwner, 208).isEmpty(); }));
    const PkUser progress(objectOf(framesOf(atOwner, 208).first().getMsg()));
    QCOMPARE(progress.getId(), member.id);
    // With 300 of 500 words the target is not reached yet, so this step yields progress only.
    QCOMPARE(progress.getCount(), 300);
    // The owner's own start, had it come back, would have come before this.
    QVERIFY(framesOf(atOwner, 203).isEmpty());

    called = false;
    // The second record brings the total to 300 + 250 = 550, past the target of 500, which ends
    // the round. It has a new id and a later time, so it stands as a separate record.
    CloudUtil::addDayCount(
        QJsonArray{record(2, 250, now + 1000)},
        [&](const QJsonValue &, bool o, const QString &) { called = true, ok = o; });
    QVERIFY(waitFor([&] { return called; }));
    // The end is reported to both members, unlike the entry, ready and start frames, which go only
    // to the other one.
    QVERIFY(waitFor(
        [&] { return !framesOf(atOwner, 204).isEmpty() && !framesOf(atMember, 204).isEmpty(); }));
    PkRoom finished(objectOf(framesOf(atMember, 204).first().getMsg()));
    QCOMPARE(finished.getId(), roomId);
    // A reference into the room's member cache, so the room has to be a named variable that
    // outlives it.
    QList<PkUser> &places = finished.getUserList();
    QCOMPARE(places.size(), 2);
    // The list comes in order of result: the member with at least 500 words is first and the
    // owner, who wrote nothing, is last.
    QCOMPARE(places.first().getId(), member.id);
    QVERIFY(places.first().getCount() >= 500);
    QCOMPARE(places.last().getId(), owner.id);
    // The round is over: the room waits for the next one.
    QVERIFY(!finished.isStart());
    QVERIFY(!PkRoom(objectOf(framesOf(atOwner, 204).first().getMsg())).isStart());

    ownerChannel.doDisconnect();
    memberChannel.doDisconnect();
}

void TestPkRound::onlyTheOwnerStartsOrKicks()
{
    const Session owner = newSession(QStringLiteral("owner2@pennora.test"));
    const Session other = newSession(QStringLiteral("other2@pennora.test"));
    use(owner);
    // No lock is set here, so the other user can enter with an empty password and gets 200 at
    // once.
    PkRoom settings;
    settings.setPkType(0);
    settings.setPkCount(500);
    settings.setPkMsg(QStringLiteral("来"));
    settings.setCanChat(true);
    bool called = false;
    bool ok = false;
    PkRoom created;
    CloudUtil::createPkRoom(settings, [&](const PkRoom &room, bool o, const QString &) {
        called = true, ok = o, created = room;
    });
    QVERIFY(waitFor([&] { return called; }));
    QVERIFY(ok);

    // From here on all requests come from a user who is in the room but does not own it. Both the
    // start and the attempt to remove the owner must be answered with a refusal.
    use(other);
    int code = 0;
    called = false;
    CloudUtil::enterPkRoom(created.getId(), QString(), [&](const PkRoom &, int c, const QString &) {
        called = true, code = c;
    });
    QVERIFY(waitFor([&] { return called; }));
    QCOMPARE(code, 200);
    called = false;
    CloudUtil::startPkRoom([&](const PkRoom &, bool o, const QString &) { called = true, ok = o; });
    // A refusal is still a reply: the callback is called with false, so the wait has to succeed
    // before the result is checked.
    QVERIFY(waitFor([&] { return called; }));
    QVERIFY(!ok);
    called = false;
    CloudUtil::kickPkUser(owner.id, [&](bool o, const QString &) { called = true, ok = o; });
    QVERIFY(waitFor([&] { return called; }));
    QVERIFY(!ok);
}

PN_TEST_MAIN(TestPkRound)
#include "tst_pkround.moc"
