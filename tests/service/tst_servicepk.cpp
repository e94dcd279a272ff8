// Competition rooms over HTTPS and the competition channel over wss: a whole
// round (create, enter, ready, start, progress from writing records, end
// with rewards), the room password, the owner's rights, the settings ranges,
// and which members see which frames, also after a member's channel was down.
#include "service/pkrooms.h"
#include "tests/service/channelprobe.h"
#include "tests/service/httpsprobe.h"
#include "tests/support/servicefixture.h"
#include "tests/support/testworld.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <memory>

namespace {

// Requests and channels are opened with the token; the id is what frames, member lists and the
// kick form carry.
struct TestUser
{
    qint64 id = 0;
    QString token;
};

using Channel = ChannelProbe::Channel;
using Form = HttpsProbe::Form;

// The defaults make an open word room for ten with a target of 500, the smallest word target
// accepted. The form is a list of pairs whose values are text, so tests can append, replace or
// drop fields, including ones the service must refuse. Keep pkType last: a test drops it with
// removeLast().
Form roomForm(int pkType = 0, int pkCount = 500, bool isLock = false,
              const QString &password = QString(), int maxLen = 10, bool canChat = true)
{
    return Form{
        {QStringLiteral("canChat"), canChat ? QStringLiteral("true") : QStringLiteral("false")},
        {QStringLiteral("equipmentLimit"), QStringLiteral("0")},
        {QStringLiteral("isLock"), isLock ? QStringLiteral("true") : QStringLiteral("false")},
        {QStringLiteral("maxLen"), QString::number(maxLen)},
        {QStringLiteral("password"), password},
        {QStringLiteral("pkCount"), QString::number(pkCount)},
        {QStringLiteral("pkMsg"), QStringLiteral("只有拼字，才有码字的动力！")},
        {QStringLiteral("pkType"), QString::number(pkType)}};
}

// The frames a member received, as "type" or, for ready frames, "207 from".
QStringList frameTypes(const ChannelProbe &probe)
{
    QStringList types;
    for (const QJsonObject &frame : probe.frames()) {
        const int type = frame.value(QStringLiteral("type")).toInt();
        // Several members may get ready in one round, and their frames would look alike by type
        // alone. The sender tells whose ready arrived and shows that nobody received their own.
        types << (type == 207 ? QStringLiteral("207 from %1")
                                    .arg(frame.value(QStringLiteral("fromUserId")).toInteger())
                              : QString::number(type));
    }
    return types;
}

// The order of the list is kept, because it is what the tests compare: joining order while the
// room waits, ranking in the frame that ends a round.
QList<qint64> memberIds(const QJsonObject &room)
{
    QList<qint64> ids;
    const QJsonArray users = room.value(QStringLiteral("userList")).toArray();
    for (const QJsonValue &u : users)
        ids.append(u.toObject().value(QStringLiteral("id")).toInteger());
    return ids;
}

} // namespace

// The tests share one running service, so rooms and users of one test are still there in the next.
// Each test therefore makes its own users and looks for its own room id, and does not count on an
// empty room list.
class TestServicePk : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void wholeRound();
    void roundsEndWaitingAndTellOthersOnce();
    void tiesRankInJoiningOrder();
    void passwordGuardsTheRoom();
    void onlyTheOwnerUpdatesKicksStarts();
    void kickReachesTheOtherMembers();
    void removalIsToldOnReturn_data();
    void removalIsToldOnReturn();
    void settingsRanges_data();
    void settingsRanges();
    void createTakesOnlySettings();
    void chatFramesStayInTheRoom();
    void chatRefusedInARoundWithoutChat();
    void leavingHandsTheRoomOver();
    void startNeedsReadyMembersAndCoins();
    void roomCostsCountTokensFirst_data();
    void roomCostsCountTokensFirst();
    void rankReward_data();
    void rankReward();

private:
    TestUser user(const QString &name, qint64 coins = 10);
    QJsonObject me(const TestUser &u);
    QJsonObject create(const TestUser &owner, const Form &form);
    ProbeReply enter(const TestUser &u, qint64 roomId, const QString &password = QString());
    // createAt 0: now.
    void write(const TestUser &u, qint64 words, qint64 useTime = 60000, qint64 createAt = 0);

    ServiceFixture m_service;
    // Numbers the e-mail addresses, so that no two users of the run share one although the tests
    // reuse the same display names.
    int m_users = 0;
    // Runs on across users and tests, so each uploaded writing record has an id of its own.
    qint64 m_recordId = 0;
};

void TestServicePk::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
}

// The ten coins given by default pay for five starts at two coins each; tests about money pass
// their own amount. The same createUser call, given an id, changes an existing account, which some
// tests use to set a balance midway.
TestUser TestServicePk::user(const QString &name, qint64 coins)
{
    const QJsonObject created =
        m_service.createUser({{QStringLiteral("email"), QStringLiteral("p%1@pk.cn").arg(++m_users)},
                              {QStringLiteral("name"), name},
                              {QStringLiteral("coinCount"), coins},
                              {QStringLiteral("login"), true}});
    return TestUser{created.value(QStringLiteral("id")).toInteger(),
                    created.value(QStringLiteral("token")).toString()};
}

// Asks the service anew on each call, as the user concerned, so a balance read after a start or an
// end is the one the service holds then.
QJsonObject TestServicePk::me(const TestUser &u)
{
    HttpsProbe probe(m_service);
    return probe.get(QStringLiteral("user/action/userInfo?userId=%1").arg(u.id), u.token)
        .data()
        .toObject();
}

// A refused creation gives an empty object, whose id reads as 0. Callers check the id or isEmpty()
// where they depend on the room; those that need the refusal's code post the form themselves.
QJsonObject TestServicePk::create(const TestUser &owner, const Form &form)
{
    HttpsProbe probe(m_service);
    const ProbeReply reply =
        probe.postForm(QStringLiteral("pk/action/createPkRoom"), form, owner.token);
    return reply.success() ? reply.data().toObject() : QJsonObject();
}

// The password field is sent even when empty, which a locked room answers with -10. For someone
// already in the room the call succeeds without a password and returns the room, so tests also use
// it to read the room's state.
ProbeReply TestServicePk::enter(const TestUser &u, qint64 roomId, const QString &password)
{
    HttpsProbe probe(m_service);
    return probe.postForm(QStringLiteral("pk/action/enterPkRoom"),
                          {{QStringLiteral("pkRoomId"), QString::number(roomId)},
                           {QStringLiteral("password"), password}},
                          u.token);
}

// Uploads one record the way writing progress is reported: a JSON array as text in the form field
// addList. A running round counts words in a word room and useTime, in milliseconds, in a time
// room. Only records made after the start count, so createAt decides whether a record belongs to
// the round.
void TestServicePk::write(const TestUser &u, qint64 words, qint64 useTime, qint64 createAt)
{
    const QJsonObject record{
        {QStringLiteral("id"), ++m_recordId},
        {QStringLiteral("count"), words},
        {QStringLiteral("createAt"), createAt > 0 ? createAt : QDateTime::currentMSecsSinceEpoch()},
        {QStringLiteral("useTime"), useTime},
        {QStringLiteral("isBlackHome"), false},
        {QStringLiteral("upload"), 0}};
    HttpsProbe probe(m_service);
    QVERIFY(probe
                .postForm(QStringLiteral("user/action/addDayCount"),
                          {{QStringLiteral("addList"),
                            QString::fromUtf8(
                                QJsonDocument(QJsonArray{record}).toJson(QJsonDocument::Compact))}},
                          u.token)
                .success());
}

void TestServicePk::wholeRound()
{
    // The start takes two coins from each, so 5 and 3 become 3 and 1. The different amounts keep a
    // mix-up of the two accounts from going unnoticed.
    const TestUser owner = user(QStringLiteral("房主"), 5);
    const TestUser member = user(QStringLiteral("成员"), 3);
    HttpsProbe http(m_service);
    // Words before the start do not count.
    const QJsonObject room = create(owner, roomForm(0, 500, true, QStringLiteral("123456")));
    const qint64 roomId = room.value(QStringLiteral("id")).toInteger();
    QVERIFY(roomId >= 100000);
    QCOMPARE(room.value(QStringLiteral("userId")).toInteger(), owner.id);
    QCOMPARE(room.value(QStringLiteral("password")).toString(), QStringLiteral("123456"));
    QCOMPARE(room.value(QStringLiteral("nowLen")).toInt(), 1);
    QCOMPARE(room.value(QStringLiteral("isStart")), QJsonValue(false));

    ChannelProbe ownerPk(m_service, Channel::Pk, owner.token);
    QVERIFY(ownerPk.open());
    QVERIFY(ownerPk.waitFrames(1)); // in a room at connection: 205
    QCOMPARE(ownerPk.frames().first().value(QStringLiteral("type")).toInt(), 205);
    QCOMPARE(
        ChannelProbe::msgObject(ownerPk.frames().first()).value(QStringLiteral("id")).toInteger(),
        roomId);
    // The probes collect frames until cleared. Clearing after each step lets the next check take
    // the first frame as the answer to that step alone.
    ownerPk.clear();

    // Enter: -10 without the password, then in.
    QCOMPARE(enter(member, roomId).code(), -10);
    const ProbeReply entered = enter(member, roomId, QStringLiteral("123456"));
    QVERIFY2(entered.success(), entered.body.constData());
    QCOMPARE(memberIds(entered.data().toObject()), (QList<qint64>{owner.id, member.id}));
    // The reply to a member leaves the password out. It was in the reply to the creation and comes
    // back in the owner's reply to the start, but no frame carries it.
    QVERIFY(!entered.data().toObject().contains(QStringLiteral("password")));
    QVERIFY(ownerPk.waitFrames(1));
    const QJsonObject join = ownerPk.frames().first();
    QCOMPARE(join.value(QStringLiteral("type")).toInt(), 201);
    const QJsonObject joined = ChannelProbe::msgObject(join);
    QCOMPARE(joined.value(QStringLiteral("id")).toInteger(), member.id);
    QCOMPARE(joined.value(QStringLiteral("name")).toString(), QStringLiteral("成员"));
    QCOMPARE(joined.value(QStringLiteral("count")).toInt(), 0);
    QCOMPARE(joined.value(QStringLiteral("isReady")), QJsonValue(false));
    QCOMPARE(joined.value(QStringLiteral("pkRoomId")).toInteger(), roomId);

    ChannelProbe memberPk(m_service, Channel::Pk, member.token);
    QVERIFY(memberPk.open());
    QVERIFY(memberPk.waitFrames(1));
    QVERIFY(
        !ChannelProbe::msgObject(memberPk.frames().first()).contains(QStringLiteral("password")));
    memberPk.clear();
    ownerPk.clear();
    write(member, 400); // before the start

    // Ready: 207 from the member to the others; the member has the reply.
    QVERIFY(http.postForm(QStringLiteral("pk/action/prepare"),
                          {{QStringLiteral("isReady"), QStringLiteral("true")}}, member.token)
                .success());
    // The 400 words were uploaded before this request. Had they raised a progress frame, it would
    // stand first here instead of the 207.
    QVERIFY(ownerPk.waitFrames(1));
    const QJsonObject ready = ownerPk.frames().first();
    QCOMPARE(ready.value(QStringLiteral("type")).toInt(), 207);
    QCOMPARE(ready.value(QStringLiteral("msg")).toString(), QStringLiteral("true"));
    QCOMPARE(ready.value(QStringLiteral("fromUserId")).toInteger(), member.id);
    ownerPk.clear();

    // Start: 2 coins each, 203 to the others; the owner has the reply, with
    // the password, which reaches the owner only.
    const ProbeReply started =
        http.postForm(QStringLiteral("pk/action/startPkRoom"), {}, owner.token);
    QVERIFY2(started.success(), started.body.constData());
    QCOMPARE(started.data().toObject().value(QStringLiteral("isStart")), QJsonValue(true));
    QVERIFY(started.data().toObject().value(QStringLiteral("startTime")).toInteger() > 0);
    QCOMPARE(started.data().toObject().value(QStringLiteral("password")).toString(),
             QStringLiteral("123456"));
    QVERIFY(memberPk.waitFrames(1));
    // The member's first frame since its ready is the start: no echo of its ready.
    QCOMPARE(memberPk.frames().first().value(QStringLiteral("type")).toInt(), 203);
    QVERIFY(
        !ChannelProbe::msgObject(memberPk.frames().first()).contains(QStringLiteral("password")));
    QCOMPARE(me(owner).value(QStringLiteral("coinCount")).toInteger(), 3);
    QCOMPARE(me(member).value(QStringLiteral("coinCount")).toInteger(), 1);
    memberPk.clear();

    // Progress: 208 with the new count to all.
    QTest::qWait(2);
    // The short wait before this puts the record's time past the start, since both are taken in
    // milliseconds and could otherwise be equal. Other tests pass startTime + 1 instead.
    write(member, 300);
    QVERIFY(ownerPk.waitFrames(1));
    // The owner's first frame since the start is this one: no echo of its start.
    QCOMPARE(ownerPk.frames().first().value(QStringLiteral("type")).toInt(), 208);
    // The frame carries the member's total in the round, not the words just added: 300 now, and
    // 550 after the next 250. The 400 from before the start are not in it.
    const QJsonObject progress = ChannelProbe::msgObject(ownerPk.frames().first());
    QCOMPARE(progress.value(QStringLiteral("id")).toInteger(), member.id);
    QCOMPARE(progress.value(QStringLiteral("count")).toInt(), 300);
    ownerPk.clear();
    memberPk.clear();

    // The target reached: 208, then 204 with the members by count.
    write(member, 250);
    // Two frames are due, because the record that reaches the target is first reported as progress
    // like any other and only then ends the round.
    QVERIFY(ownerPk.waitFrames(2));
    QVERIFY(memberPk.waitFrames(2));
    QCOMPARE(ownerPk.frames().at(0).value(QStringLiteral("type")).toInt(), 208);
    const QJsonObject end = ownerPk.frames().at(1);
    QCOMPARE(end.value(QStringLiteral("type")).toInt(), 204);
    const QJsonObject final = ChannelProbe::msgObject(end);
    // The member with 550 words comes before the owner with none, the reverse of the joining order
    // checked on entering. So the list has really been ranked.
    QCOMPARE(memberIds(final), (QList<qint64>{member.id, owner.id}));
    QCOMPARE(final.value(QStringLiteral("userList"))
                 .toArray()
                 .first()
                 .toObject()
                 .value(QStringLiteral("count"))
                 .toInt(),
             550);
    QVERIFY(!ChannelProbe::msgObject(memberPk.frames().at(1)).contains(QStringLiteral("password")));
    // The room as the round left it: waiting again, nobody ready.
    QCOMPARE(final.value(QStringLiteral("isStart")), QJsonValue(false));
    for (const QJsonValue &u : final.value(QStringLiteral("userList")).toArray())
        QCOMPARE(u.toObject().value(QStringLiteral("isReady")), QJsonValue(false));
    // Two members: the first gets 1 token coin and 30 points, the second 20 points.
    QCOMPARE(me(member).value(QStringLiteral("tokenCoinCount")).toInteger(), 1);
    QCOMPARE(me(owner).value(QStringLiteral("tokenCoinCount")).toInteger(), 0);
    QCOMPARE(me(owner).value(QStringLiteral("experience")).toInteger(), 20);
    // The member's experience: 30 for the place and 95 for 950 words written.
    QCOMPARE(me(member).value(QStringLiteral("experience")).toInteger(), 125);
    // The room stays, no longer running.
    const QJsonArray rooms =
        http.get(QStringLiteral("pk/action/getPkRooms?offset=0&count=50"), owner.token)
            .data()
            .toArray();
    // The loop checks only the room it finds. Without this flag a room that vanished at the end of
    // the round would pass unnoticed.
    bool found = false;
    for (const QJsonValue &r : rooms) {
        if (r.toObject().value(QStringLiteral("id")).toInteger() == roomId) {
            found = true;
            QCOMPARE(r.toObject().value(QStringLiteral("isStart")), QJsonValue(false));
            QVERIFY(!r.toObject().contains(QStringLiteral("password"))); // not even for the owner
        }
    }
    QVERIFY(found);
}

// Two rounds are played in one room without anyone leaving or entering again. The second can only
// start if the first left the room waiting and the members can get ready anew, and its frames must
// be the same as in the first.
void TestServicePk::roundsEndWaitingAndTellOthersOnce()
{
    const TestUser owner = user(QStringLiteral("房主"));
    const TestUser writer = user(QStringLiteral("快手"));
    const TestUser third = user(QStringLiteral("旁人"));
    const qint64 roomId = create(owner, roomForm(0, 500)).value(QStringLiteral("id")).toInteger();
    QVERIFY(roomId > 0);
    QVERIFY(enter(writer, roomId).success());
    QVERIFY(enter(third, roomId).success());
    ChannelProbe ownerPk(m_service, Channel::Pk, owner.token);
    ChannelProbe writerPk(m_service, Channel::Pk, writer.token);
    ChannelProbe thirdPk(m_service, Channel::Pk, third.token);
    for (ChannelProbe *p : {&ownerPk, &writerPk, &thirdPk}) {
        QVERIFY(p->open());
        QVERIFY(p->waitFrames(1)); // 205
    }
    HttpsProbe http(m_service);
    const QString writerReady = QStringLiteral("207 from %1").arg(writer.id);
    const QString thirdReady = QStringLiteral("207 from %1").arg(third.id);

    for (int round = 1; round <= 2; ++round) {
        // Drops the 205 of the connection, or the frames of the round before. An old 204 left here
        // would satisfy the wait for the end at once, and the lists below would mix two rounds.
        for (ChannelProbe *p : {&ownerPk, &writerPk, &thirdPk})
            p->clear();
        for (const TestUser &u : {writer, third})
            QVERIFY(http.postForm(QStringLiteral("pk/action/prepare"),
                                  {{QStringLiteral("isReady"), QStringLiteral("true")}}, u.token)
                        .success());
        const ProbeReply started =
            http.postForm(QStringLiteral("pk/action/startPkRoom"), {}, owner.token);
        QVERIFY2(started.success(), started.body.constData());
        const qint64 startTime =
            started.data().toObject().value(QStringLiteral("startTime")).toInteger();
        // The record is dated one millisecond after the start the service reported, so it counts
        // whatever the clock says. Its 500 words meet the target in one step, which gives exactly
        // one 208 before the 204.
        write(writer, 500, 60000, startTime + 1);
        for (ChannelProbe *p : {&ownerPk, &writerPk, &thirdPk})
            QTRY_VERIFY(!p->framesOfType(204).isEmpty());

        // Everything before the end has arrived: each start and each ready
        // reached the others once and never the member who asked.
        QCOMPARE(frameTypes(ownerPk), (QStringList{writerReady, thirdReady, "208", "204"}));
        // The writer sees the other member's ready but not its own, and the start because the
        // owner asked for it. The owner's list above has both readies and no 203, for the same
        // reason.
        QCOMPARE(frameTypes(writerPk), (QStringList{thirdReady, "203", "208", "204"}));
        QCOMPARE(frameTypes(thirdPk), (QStringList{writerReady, "203", "208", "204"}));

        // The end: the ranking for the result, the room waiting with nobody ready.
        for (ChannelProbe *p : {&ownerPk, &writerPk, &thirdPk}) {
            const QJsonObject final = ChannelProbe::msgObject(p->framesOfType(204).first());
            QCOMPARE(final.value(QStringLiteral("isStart")), QJsonValue(false));
            // The start time stays in the final frame although isStart is already false, so the
            // result can still be matched to its round.
            QCOMPARE(final.value(QStringLiteral("startTime")).toInteger(), startTime);
            // The writer leads with 500. The owner and the third member are tied at 0 and follow
            // in the order they joined.
            QCOMPARE(memberIds(final), (QList<qint64>{writer.id, owner.id, third.id}));
            const QJsonArray users = final.value(QStringLiteral("userList")).toArray();
            QCOMPARE(users.first().toObject().value(QStringLiteral("count")).toInt(), 500);
            for (const QJsonValue &u : users)
                QCOMPARE(u.toObject().value(QStringLiteral("isReady")), QJsonValue(false));
        }
    }
}

// The two who write nothing must not swap places, because the place decides the reward: with three
// members the second still gets a token coin and the third does not.
void TestServicePk::tiesRankInJoiningOrder()
{
    const TestUser owner = user(QStringLiteral("甲"));
    const TestUser second = user(QStringLiteral("乙"));
    const TestUser third = user(QStringLiteral("丙"));
    const qint64 roomId = create(owner, roomForm(1, 10)).value(QStringLiteral("id")).toInteger();
    QVERIFY(roomId > 0);
    QVERIFY(enter(second, roomId).success());
    QVERIFY(enter(third, roomId).success());
    HttpsProbe http(m_service);
    for (const TestUser &u : {second, third})
        QVERIFY(http.postForm(QStringLiteral("pk/action/prepare"),
                              {{QStringLiteral("isReady"), QStringLiteral("true")}}, u.token)
                    .success());
    // One channel is enough, since the end goes to each member. It also brings the room, the start
    // and the progress, so the 204 is picked out by type and not by position.
    ChannelProbe pk(m_service, Channel::Pk, second.token);
    QVERIFY(pk.open());
    QVERIFY(http.postForm(QStringLiteral("pk/action/startPkRoom"), {}, owner.token).success());
    QTest::qWait(2);
    // A time room: 10 minutes of writing end it.
    write(third, 50, 9 * 60000);
    // Nine minutes and one minute make the ten that end the round. The 60 words written in them
    // play no part.
    write(third, 10, 60000);
    QTRY_VERIFY(!pk.framesOfType(204).isEmpty());
    const QJsonObject final = ChannelProbe::msgObject(pk.framesOfType(204).first());
    // owner and second tied at 0 keep their joining order.
    QCOMPARE(memberIds(final), (QList<qint64>{third.id, owner.id, second.id}));
    // In a time room the count is in minutes, here 9 + 1 = 10. A count of 60 would mean that words
    // had been added up.
    QCOMPARE(final.value(QStringLiteral("userList"))
                 .toArray()
                 .first()
                 .toObject()
                 .value(QStringLiteral("count"))
                 .toInt(),
             10);
    // Three members: half is 2, so places 0 and 1 get a token coin, place 2 none.
    QCOMPARE(me(third).value(QStringLiteral("tokenCoinCount")).toInteger(), 1);
    QCOMPARE(me(owner).value(QStringLiteral("tokenCoinCount")).toInteger(), 1);
    QCOMPARE(me(second).value(QStringLiteral("tokenCoinCount")).toInteger(), 0);
}

// A missing password and a wrong one get the same code, and case matters. The two wrong guesses
// stay far below the number at which the room refuses further ones. Once in, the guest may enter
// again without giving the password.
void TestServicePk::passwordGuardsTheRoom()
{
    const TestUser owner = user(QStringLiteral("房主"));
    const TestUser guest = user(QStringLiteral("客人"));
    const qint64 roomId = create(owner, roomForm(0, 2000, true, QStringLiteral("abc123")))
                              .value(QStringLiteral("id"))
                              .toInteger();
    QVERIFY(roomId > 0);
    const ProbeReply none = enter(guest, roomId);
    QCOMPARE(none.code(), -10);
    QVERIFY(!none.success());
    QCOMPARE(enter(guest, roomId, QStringLiteral("abc124")).code(), -10);
    QCOMPARE(enter(guest, roomId, QStringLiteral("ABC123")).code(), -10);
    HttpsProbe http(m_service);
    const QJsonArray rooms =
        http.get(QStringLiteral("pk/action/getPkRooms?offset=0&count=50"), guest.token)
            .data()
            .toArray();
    for (const QJsonValue &r : rooms)
        QVERIFY(!r.toObject().contains(QStringLiteral("password")));
    // An id with no room behind it answers 404, not the -10 that asks for a password.
    QCOMPARE(enter(guest, 999999).code(), 404);
    const ProbeReply in = enter(guest, roomId, QStringLiteral("abc123"));
    QCOMPARE(in.code(), 200);
    QVERIFY(!in.data().toObject().contains(QStringLiteral("password")));
    // Entering again is harmless; another room is refused while in one.
    QVERIFY(enter(guest, roomId).success());
    // This room is open and the guest can pay, so the 403 comes only from being a member
    // elsewhere.
    const qint64 other =
        create(user(QStringLiteral("别人")), roomForm()).value(QStringLiteral("id")).toInteger();
    QCOMPARE(enter(guest, other).code(), 403);
}

// Each of the three owner's actions is tried by a plain member and by someone outside the room.
// Afterwards both the silence on the owner's channel and the room itself show that nothing was
// changed, not merely that the replies were refusals.
void TestServicePk::onlyTheOwnerUpdatesKicksStarts()
{
    const TestUser owner = user(QStringLiteral("房主"));
    const TestUser member = user(QStringLiteral("成员"));
    const TestUser outsider = user(QStringLiteral("路人"));
    const qint64 roomId = create(owner, roomForm()).value(QStringLiteral("id")).toInteger();
    QVERIFY(enter(member, roomId).success());
    ChannelProbe ownerPk(m_service, Channel::Pk, owner.token);
    QVERIFY(ownerPk.open());
    QVERIFY(ownerPk.waitFrames(1));
    ownerPk.clear();
    HttpsProbe http(m_service);
    Form update = roomForm(2, 5000, false, QString(), 20, false);
    // An update takes seven of the eight settings; the equipment limit belongs to the creation
    // only.
    update.removeIf([](const auto &item) { return item.first == QLatin1String("equipmentLimit"); });
    for (const TestUser &u : {member, outsider}) {
        QVERIFY(http.postForm(QStringLiteral("pk/action/updatePkRoom"), update, u.token).code() !=
                200);
        QVERIFY(http.postForm(QStringLiteral("pk/action/kickPkUser"),
                              {{QStringLiteral("kickUserId"), QString::number(owner.id)}}, u.token)
                    .code() != 200);
        QVERIFY(http.postForm(QStringLiteral("pk/action/startPkRoom"), {}, u.token).code() != 200);
    }
    QCOMPARE(http.postForm(QStringLiteral("pk/action/startPkRoom"), {}, member.token).code(), 403);
    // That no frame comes can only be seen by giving one the time to arrive. Without this pause
    // the check below would pass before a stray frame was delivered.
    ChannelProbe::settle();
    QVERIFY(ownerPk.frames().isEmpty());
    // Entering one's own room again changes nothing and returns it as it stands, which makes it a
    // way to read the room.
    const QJsonObject room = enter(owner, roomId).data().toObject();
    QCOMPARE(room.value(QStringLiteral("userId")).toInteger(), owner.id);
    QCOMPARE(room.value(QStringLiteral("pkCount")).toInt(), 500);
    QCOMPARE(room.value(QStringLiteral("isStart")), QJsonValue(false));
    QCOMPARE(memberIds(room), (QList<qint64>{owner.id, member.id}));

    // The owner's update goes through: 200 from the owner to every member.
    QVERIFY(http.postForm(QStringLiteral("pk/action/updatePkRoom"), update, owner.token).success());
    // Unlike a ready or a start, an update comes back to the one who asked for it as a frame as
    // well.
    QVERIFY(ownerPk.waitFrames(1));
    const QJsonObject changed = ownerPk.frames().first();
    QCOMPARE(changed.value(QStringLiteral("type")).toInt(), 200);
    QCOMPARE(changed.value(QStringLiteral("fromUserId")).toInteger(), owner.id);
    QCOMPARE(ChannelProbe::msgObject(changed).value(QStringLiteral("pkCount")).toInt(), 5000);
    QCOMPARE(ChannelProbe::msgObject(changed).value(QStringLiteral("canChat")), QJsonValue(false));
    // An update needs all seven keys.
    update.removeLast();
    // The field dropped is pkType, the last one of roomForm(). The six left are valid in
    // themselves, so the 400 is for the missing one.
    QCOMPARE(http.postForm(QStringLiteral("pk/action/updatePkRoom"), update, owner.token).code(),
             400);
}

void TestServicePk::kickReachesTheOtherMembers()
{
    const TestUser owner = user(QStringLiteral("房主"));
    const TestUser kicked = user(QStringLiteral("被踢"));
    const TestUser stays = user(QStringLiteral("留下"));
    const qint64 roomId = create(owner, roomForm()).value(QStringLiteral("id")).toInteger();
    QVERIFY(enter(kicked, roomId).success());
    QVERIFY(enter(stays, roomId).success());
    ChannelProbe ownerPk(m_service, Channel::Pk, owner.token);
    ChannelProbe kickedPk(m_service, Channel::Pk, kicked.token);
    ChannelProbe staysPk(m_service, Channel::Pk, stays.token);
    for (ChannelProbe *p : {&ownerPk, &kickedPk, &staysPk}) {
        QVERIFY(p->open());
        QVERIFY(p->waitFrames(1)); // 205
        p->clear();
    }
    HttpsProbe http(m_service);
    // Owners cannot kick themselves. They leave by leavePkRoom, which hands the room over.
    QCOMPARE(http.postForm(QStringLiteral("pk/action/kickPkUser"),
                           {{QStringLiteral("kickUserId"), QString::number(owner.id)}}, owner.token)
                 .code(),
             400);
    QVERIFY(http.postForm(QStringLiteral("pk/action/kickPkUser"),
                          {{QStringLiteral("kickUserId"), QString::number(kicked.id)}}, owner.token)
                .success());
    // The kick goes to the other members, the removed one included; the owner
    // who kicked has the reply and no frame, so that it is told once.
    QVERIFY(kickedPk.waitFrames(1));
    QVERIFY(staysPk.waitFrames(1));
    // waitFrames() returns as soon as the first frame is there. The pause lets a second one, or
    // one to the owner, show up before the exact counts are compared.
    ChannelProbe::settle(200);
    for (ChannelProbe *p : {&kickedPk, &staysPk}) {
        QCOMPARE(p->frames().size(), 1);
        const QJsonObject kick = p->frames().first();
        QCOMPARE(kick.value(QStringLiteral("type")).toInt(), 209);
        QCOMPARE(kick.value(QStringLiteral("msg")).toString(), QString::number(kicked.id));
        // The sender is 0 and not the owner's id; who was removed stands in msg, as text.
        QCOMPARE(kick.value(QStringLiteral("fromUserId")).toInteger(), 0);
    }
    QCOMPARE(frameTypes(ownerPk), QStringList());

    // Out of the room: its frames no longer reach the kicked user.
    kickedPk.clear();
    staysPk.clear();
    QVERIFY(http.postForm(QStringLiteral("pk/action/prepare"),
                          {{QStringLiteral("isReady"), QStringLiteral("true")}}, stays.token)
                .success());
    // The kicked member never got ready, yet the start goes through: someone removed no longer
    // holds up the others.
    QVERIFY(http.postForm(QStringLiteral("pk/action/startPkRoom"), {}, owner.token).success());
    QVERIFY(staysPk.waitFrames(1));
    QVERIFY(ownerPk.waitFrames(1));
    ChannelProbe::settle(200);
    QCOMPARE(frameTypes(staysPk), QStringList{"203"});
    QCOMPARE(frameTypes(ownerPk), QStringList{QStringLiteral("207 from %1").arg(stays.id)});
    QVERIFY(kickedPk.frames().isEmpty());
}

// The column live lists the frames expected on the connection open at the removal, onReturn those
// on the next one. A removal is told on one of the two and not on both. Whoever has joined another
// room since gets only that room's 205 on return.
void TestServicePk::removalIsToldOnReturn_data()
{
    QTest::addColumn<bool>("kick");
    QTest::addColumn<bool>("away");
    QTest::addColumn<bool>("newRoom");
    QTest::addColumn<QStringList>("live");
    QTest::addColumn<QStringList>("onReturn");
    const QStringList none;
    QTest::newRow("kicked while away") << true << true << false << none << QStringList{"209"};
    QTest::newRow("room closed while away") << false << true << false << none << QStringList{"210"};
    QTest::newRow("kicked while there") << true << false << false << QStringList{"209"} << none;
    QTest::newRow("room closed while there")
        << false << false << false << QStringList{"210"} << none;
    QTest::newRow("kicked while away, in a new room since")
        << true << true << true << none << QStringList{"205"};
    QTest::newRow("room closed while away, in a new room since")
        << false << true << true << none << QStringList{"205"};
}

// The member is removed by a kick or by the service closing the room, while connected or while cut
// off. The test then connects twice more: the first connection must bring what was missed, the
// second nothing of it.
void TestServicePk::removalIsToldOnReturn()
{
    QFETCH(bool, kick);
    QFETCH(bool, away);
    QFETCH(bool, newRoom);
    QFETCH(QStringList, live);
    QFETCH(QStringList, onReturn);
    const TestUser owner = user(QStringLiteral("房主"));
    const TestUser member = user(QStringLiteral("成员"));
    const qint64 roomId = create(owner, roomForm()).value(QStringLiteral("id")).toInteger();
    QVERIFY(enter(member, roomId).success());
    // Held by pointer so that this connection can be ended halfway through the test, before the
    // member comes back on a new one.
    auto memberPk = std::make_unique<ChannelProbe>(m_service, Channel::Pk, member.token);
    QVERIFY(memberPk->open());
    QVERIFY(memberPk->waitFrames(1)); // 205
    memberPk->clear();
    // The data of the answer is the number of channels dropped. Exactly one shows that the member
    // was connected and is now cut off; otherwise the removal could still be delivered live and
    // the row would test something else.
    if (away) {
        // The network drops the member's channel; nothing closes it.
        QCOMPARE(m_service
                     .control(QStringLiteral("drop-channels"),
                              {{QStringLiteral("channel"), QStringLiteral("pk")},
                               {QStringLiteral("userId"), member.id}})
                     .value(QStringLiteral("data"))
                     .toInt(),
                 1);
    }

    // The text given when the room is closed is the msg of the 210 frame, so a member who was away
    // must get this very reason on return.
    const QString reason = QStringLiteral("房间违规，已被关闭");
    if (kick) {
        HttpsProbe http(m_service);
        QVERIFY(http.postForm(QStringLiteral("pk/action/kickPkUser"),
                              {{QStringLiteral("kickUserId"), QString::number(member.id)}},
                              owner.token)
                    .success());
    } else {
        QVERIFY(m_service
                    .control(QStringLiteral("close-room"), {{QStringLiteral("roomId"), roomId},
                                                            {QStringLiteral("reason"), reason}})
                    .value(QStringLiteral("success"))
                    .toBool());
    }
    // Rows that expect nothing live have no frame to wait for. For them the pause and the
    // comparison with an empty list do the checking.
    if (!live.isEmpty())
        QVERIFY(memberPk->waitFrames(int(live.size())));
    ChannelProbe::settle(200);
    QCOMPARE(frameTypes(*memberPk), live);
    memberPk.reset();

    qint64 otherRoom = 0;
    // Entering works because the removal already took the member out of the first room, even while
    // the member has not been told of it.
    if (newRoom) {
        const TestUser other = user(QStringLiteral("另一房主"));
        otherRoom = create(other, roomForm()).value(QStringLiteral("id")).toInteger();
        QVERIFY(enter(member, otherRoom).success());
    }

    // Back: what the member missed comes first, as the frame would have been.
    ChannelProbe back(m_service, Channel::Pk, member.token);
    QVERIFY(back.open());
    if (!onReturn.isEmpty())
        QVERIFY(back.waitFrames(int(onReturn.size())));
    ChannelProbe::settle(200);
    QCOMPARE(frameTypes(back), onReturn);
    // A member told while connected gets nothing on return, so there may be no first frame to look
    // at.
    if (!back.frames().isEmpty()) {
        const QJsonObject told = back.frames().first();
        QCOMPARE(told.value(QStringLiteral("fromUserId")).toInteger(), 0);
        // Each kind says what happened in its own way: 209 carries the removed user's id, 210 the
        // reason, and 205 the room the member is in now, which must be the new one.
        const int type = told.value(QStringLiteral("type")).toInt();
        if (type == 209)
            QCOMPARE(told.value(QStringLiteral("msg")).toString(), QString::number(member.id));
        else if (type == 210)
            QCOMPARE(told.value(QStringLiteral("msg")).toString(), reason);
        else
            QCOMPARE(ChannelProbe::msgObject(told).value(QStringLiteral("id")).toInteger(),
                     otherRoom);
    }

    // Told once: the next connection hears of it no more.
    ChannelProbe again(m_service, Channel::Pk, member.token);
    QVERIFY(again.open());
    // The 205 is not a one-time message: each connection made while in a room brings it. Only the
    // removal must not appear again.
    if (newRoom)
        QVERIFY(again.waitFrames(1));
    ChannelProbe::settle(200);
    QCOMPARE(frameTypes(again), newRoom ? QStringList{"205"} : QStringList());

    // Out of the new room, a connection that would be told a kept removal: the one missed
    // before was answered by the new room (told over it, it would take the desktop out of
    // the room the member is in), so nothing of it comes now or ever. A frame pushed after
    // the connection comes after whatever the connection brought.
    if (newRoom) {
        HttpsProbe http(m_service);
        // The member leaves first, because a connection made inside a room would bring the 205 and
        // hide what is being looked for.
        QVERIFY(http.postForm(QStringLiteral("pk/action/leavePkRoom"), {}, member.token).success());
        ChannelProbe out(m_service, Channel::Pk, member.token);
        QVERIFY(out.open());
        // The marker replaces a pause. Frames arrive in order, so a removal still kept would stand
        // before it in the list, and a list with the marker alone proves that there was none.
        const QJsonObject marker{{QStringLiteral("type"), 206},
                                 {QStringLiteral("msg"), QStringLiteral("marker")},
                                 {QStringLiteral("fromUserId"), 0},
                                 {QStringLiteral("time"), 0}};
        QVERIFY(m_service
                    .control(QStringLiteral("push-frame"),
                             {{QStringLiteral("channel"), QStringLiteral("pk")},
                              {QStringLiteral("userId"), member.id},
                              {QStringLiteral("frame"), marker}})
                    .value(QStringLiteral("data"))
                    .toInt() > 0);
        QVERIFY(out.waitFrames(1));
        QCOMPARE(frameTypes(out), QStringList{"206"});
        QCOMPARE(out.frames().first(), marker);
    }

    // Out of the room, the member may join one again.
    if (!newRoom) {
        // These rows put the member in no room after the removal. Being let in here shows that the
        // old membership is gone, since a member of one room is refused by another.
        const TestUser other = user(QStringLiteral("新房主"));
        const qint64 next = create(other, roomForm()).value(QStringLiteral("id")).toInteger();
        QVERIFY(enter(member, next).success());
    }
}

// Types 0 and 2 are word rooms, from 500 to 10000; types 1 and 3 are time rooms, accepted here at
// 10 and at 120 minutes. A row changes one setting from a valid form, so its 400 can be laid to
// that setting. extraKey and extraValue replace a field's text where roomForm() has no parameter
// for it or an int cannot hold it.
void TestServicePk::settingsRanges_data()
{
    QTest::addColumn<int>("pkType");
    QTest::addColumn<int>("pkCount");
    QTest::addColumn<bool>("isLock");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("maxLen");
    QTest::addColumn<QString>("extraKey");
    QTest::addColumn<QString>("extraValue");
    QTest::addColumn<int>("code");
    const QString none;
    QTest::newRow("words 500") << 0 << 500 << false << none << 10 << none << none << 200;
    QTest::newRow("words 10000 locked type")
        << 2 << 10000 << false << none << 10 << none << none << 200;
    QTest::newRow("words 499") << 0 << 499 << false << none << 10 << none << none << 400;
    QTest::newRow("words 10001") << 2 << 10001 << false << none << 10 << none << none << 400;
    QTest::newRow("minutes 10") << 1 << 10 << false << none << 10 << none << none << 200;
    QTest::newRow("minutes 120") << 3 << 120 << false << none << 10 << none << none << 200;
    QTest::newRow("minutes 9") << 1 << 9 << false << none << 10 << none << none << 400;
    QTest::newRow("minutes 100000") << 3 << 100000 << false << none << 10 << none << none << 400;
    QTest::newRow("type 4") << 4 << 500 << false << none << 10 << none << none << 400;
    QTest::newRow("type -1") << -1 << 500 << false << none << 10 << none << none << 400;
    QTest::newRow("maxLen 1") << 0 << 500 << false << none << 1 << none << none << 400;
    QTest::newRow("maxLen 21") << 0 << 500 << false << none << 21 << none << none << 400;
    // A room password has exactly six characters: five and seven are refused here, while other
    // tests lock rooms with six.
    QTest::newRow("password of 5")
        << 0 << 500 << true << QStringLiteral("12345") << 10 << none << none << 400;
    QTest::newRow("password of 7")
        << 0 << 500 << true << QStringLiteral("1234567") << 10 << none << none << 400;
    QTest::newRow("message of 31")
        << 0 << 500 << false << none << 10 << QStringLiteral("pkMsg") << QString(31, u'字') << 400;
    QTest::newRow("equipment 3") << 0 << 500 << false << none << 10
                                 << QStringLiteral("equipmentLimit") << QStringLiteral("3") << 400;
    QTest::newRow("count as text") << 0 << 500 << false << none << 10 << QStringLiteral("pkCount")
                                   << QStringLiteral("lots") << 400;
    // The value is 2^32 + 500. Cut to 32 bits it would become 500, a valid target, so the row
    // fails if the number is narrowed before its range is checked.
    QTest::newRow("count beyond int")
        << 0 << 500 << false << none << 10 << QStringLiteral("pkCount")
        << QStringLiteral("4294967796") << 400;
}

void TestServicePk::settingsRanges()
{
    QFETCH(int, pkType);
    QFETCH(int, pkCount);
    QFETCH(bool, isLock);
    QFETCH(QString, password);
    QFETCH(int, maxLen);
    QFETCH(QString, extraKey);
    QFETCH(QString, extraValue);
    QFETCH(int, code);
    Form form = roomForm(pkType, pkCount, isLock, password, maxLen);
    if (!extraKey.isEmpty()) {
        // The field is replaced in place and not appended, so the form holds each key once and the
        // service has no second value to choose.
        for (auto &item : form) {
            if (item.first == extraKey)
                item.second = extraValue;
        }
    }
    const TestUser owner = user(QStringLiteral("房主"));
    HttpsProbe http(m_service);
    QCOMPARE(http.postForm(QStringLiteral("pk/action/createPkRoom"), form, owner.token).code(),
             code);

    // The same ranges hold for an update.
    const TestUser other = user(QStringLiteral("房主"));
    // The update needs a room that exists, and the first user has none in the rows where the
    // creation was refused. A second user with a valid room gives each row the same starting
    // point.
    QVERIFY(!create(other, roomForm()).isEmpty());
    form.removeIf([](const auto &item) { return item.first == QLatin1String("equipmentLimit"); });
    // Once the equipment limit is taken out of the form, the row about it has nothing wrong left
    // in it, so it is skipped for the update.
    if (extraKey != QLatin1String("equipmentLimit"))
        QCOMPARE(http.postForm(QStringLiteral("pk/action/updatePkRoom"), form, other.token).code(),
                 code);
}

// The additional fields are names the room has in the service's replies, such as its id, owner and
// state. They must be ignored without failing the request: the id is not 5, the owner is the one
// who asked, and the room is neither running nor filled.
void TestServicePk::createTakesOnlySettings()
{
    const TestUser owner = user(QStringLiteral("房主"));
    const TestUser victim = user(QStringLiteral("别人"));
    Form form = roomForm();
    form.append({QStringLiteral("id"), QStringLiteral("5")});
    form.append({QStringLiteral("userId"), QString::number(victim.id)});
    form.append({QStringLiteral("isStart"), QStringLiteral("true")});
    form.append({QStringLiteral("nowLen"), QStringLiteral("9")});
    form.append({QStringLiteral("startTime"), QStringLiteral("1")});
    form.append({QStringLiteral("userList"), QString()});
    const QJsonObject room = create(owner, form);
    QVERIFY(room.value(QStringLiteral("id")).toInteger() >= 100000);
    QCOMPARE(room.value(QStringLiteral("userId")).toInteger(), owner.id);
    QCOMPARE(room.value(QStringLiteral("userName")).toString(), QStringLiteral("房主"));
    QCOMPARE(room.value(QStringLiteral("isStart")), QJsonValue(false));
    QCOMPARE(room.value(QStringLiteral("nowLen")).toInt(), 1);
    QCOMPARE(memberIds(room), QList<qint64>{owner.id});
    // An open room keeps no password.
    QCOMPARE(room.value(QStringLiteral("password")).toString(), QString());
    // The form sends a password with isLock false. The password is dropped, so the room is not
    // left with one that nobody is asked for.
    const QJsonObject open =
        create(user(QStringLiteral("甲")), roomForm(0, 500, false, QStringLiteral("999999")));
    QCOMPARE(open.value(QStringLiteral("isLock")), QJsonValue(false));
    QCOMPARE(open.value(QStringLiteral("password")).toString(), QString());
    // One room at a time.
    HttpsProbe http(m_service);
    // The owner is still in the room made above, and the form is valid, so the 403 is for having a
    // room already.
    QCOMPARE(
        http.postForm(QStringLiteral("pk/action/createPkRoom"), roomForm(), owner.token).code(),
        403);
}

void TestServicePk::chatFramesStayInTheRoom()
{
    const TestUser owner = user(QStringLiteral("房主"));
    const TestUser member = user(QStringLiteral("成员"));
    const TestUser outsider = user(QStringLiteral("路人"));
    // The room is made with chat off, yet the first line below gets through: the setting applies
    // only while a round runs.
    const qint64 roomId = create(owner, roomForm(0, 500, false, QString(), 10, false))
                              .value(QStringLiteral("id"))
                              .toInteger();
    QVERIFY(enter(member, roomId).success());
    ChannelProbe ownerPk(m_service, Channel::Pk, owner.token);
    ChannelProbe memberPk(m_service, Channel::Pk, member.token);
    ChannelProbe outsiderPk(m_service, Channel::Pk, outsider.token);
    QVERIFY(ownerPk.open());
    QVERIFY(memberPk.open());
    QVERIFY(outsiderPk.open());
    QVERIFY(ownerPk.waitFrames(1));
    QVERIFY(memberPk.waitFrames(1));
    ownerPk.clear();
    memberPk.clear();

    // The sender is the session's user, whatever the frame says; no echo.
    memberPk.send(
        QStringLiteral("{\"type\":0,\"msg\":\"<b>加油</b>\",\"fromUserId\":%1}").arg(owner.id));
    QVERIFY(ownerPk.waitFrames(1));
    const QJsonObject chat = ownerPk.frames().first();
    QCOMPARE(chat.value(QStringLiteral("type")).toInt(), 206);
    QCOMPARE(chat.value(QStringLiteral("msg")).toString(), QStringLiteral("<b>加油</b>"));
    // The line claimed to be from the owner and arrives under the member's id. A client sends type
    // 0 and the others receive it as 206, with the text unchanged, markup included.
    QCOMPARE(chat.value(QStringLiteral("fromUserId")).toInteger(), member.id);
    QVERIFY(chat.value(QStringLiteral("time")).toInteger() > 0);
    // Frames a client may not send, and chat from outside the room, reach nobody.
    memberPk.send(QStringLiteral("{\"type\":209,\"msg\":\"%1\"}").arg(owner.id));
    memberPk.send(QStringLiteral("{\"type\":210,\"msg\":\"closed\"}"));
    memberPk.send(QStringLiteral("{\"type\":\"0\",\"msg\":\"x\"}"));
    memberPk.send(QStringLiteral("{\"type\":0,\"msg\":\"%1\"}").arg(QString(1001, u'x')));
    memberPk.send(QStringLiteral("[0]"));
    outsiderPk.send(QStringLiteral("{\"type\":0,\"msg\":\"hello\"}"));
    // The frames sent above are a kick, a closing, a type given as text, a line of 1001
    // characters, JSON that is no object, and chat from someone in no room. One pause serves for
    // them together.
    ChannelProbe::settle();
    QCOMPARE(ownerPk.frames().size(), 1);
    QVERIFY(memberPk.frames().isEmpty());
    QVERIFY(outsiderPk.frames().isEmpty());

    // Running with chat off: dropped.
    HttpsProbe http(m_service);
    QVERIFY(http.postForm(QStringLiteral("pk/action/prepare"),
                          {{QStringLiteral("isReady"), QStringLiteral("true")}}, member.token)
                .success());
    QVERIFY(http.postForm(QStringLiteral("pk/action/startPkRoom"), {}, owner.token).success());
    QVERIFY(ownerPk.waitFrames(2)); // 206, 207 (the owner has the start's reply)
    ownerPk.clear();
    memberPk.send(QStringLiteral("{\"type\":0,\"msg\":\"偷偷说\"}"));
    ChannelProbe::settle();
    QVERIFY(ownerPk.frames().isEmpty());
}

// Where chat is off, a line sent during a round must not vanish silently: the sender gets it back
// in a 211 with the reason. Three members are needed, two who speak and a third who must hear
// nothing.
void TestServicePk::chatRefusedInARoundWithoutChat()
{
    const TestUser owner = user(QStringLiteral("房主"));
    const TestUser member = user(QStringLiteral("成员"));
    const TestUser third = user(QStringLiteral("旁人"));
    const qint64 roomId = create(owner, roomForm(0, 500, false, QString(), 10, false))
                              .value(QStringLiteral("id"))
                              .toInteger();
    QVERIFY(enter(member, roomId).success());
    QVERIFY(enter(third, roomId).success());
    ChannelProbe ownerPk(m_service, Channel::Pk, owner.token);
    ChannelProbe memberPk(m_service, Channel::Pk, member.token);
    ChannelProbe thirdPk(m_service, Channel::Pk, third.token);
    QList<ChannelProbe *> all{&ownerPk, &memberPk, &thirdPk};
    for (ChannelProbe *p : all) {
        QVERIFY(p->open());
        QVERIFY(p->waitFrames(1)); // 205
    }
    HttpsProbe http(m_service);
    for (const TestUser &u : {member, third})
        QVERIFY(http.postForm(QStringLiteral("pk/action/prepare"),
                              {{QStringLiteral("isReady"), QStringLiteral("true")}}, u.token)
                    .success());
    const ProbeReply started =
        http.postForm(QStringLiteral("pk/action/startPkRoom"), {}, owner.token);
    QVERIFY2(started.success(), started.body.constData());
    // The frames of the setup are waited for by number before the clearing below. One arriving
    // late would be counted as an answer to the chat lines and break the exact counts.
    QVERIFY(memberPk.waitFrames(3)); // 205, 207, 203
    QVERIFY(thirdPk.waitFrames(3));
    QVERIFY(ownerPk.waitFrames(3)); // 205, 207, 207
    for (ChannelProbe *p : all)
        p->clear();

    // A line in the round: nobody gets it, and its sender alone is told, with
    // the line and the reason. The owner's line is refused the same way.
    const QString line = QStringLiteral("<b>偷偷说</b>");
    memberPk.send(QStringLiteral("{\"type\":0,\"msg\":\"%1\"}").arg(line));
    ownerPk.send(QStringLiteral("{\"type\":0,\"msg\":\"房主也说\"}"));
    QVERIFY(memberPk.waitFrames(1));
    QVERIFY(ownerPk.waitFrames(1));
    ChannelProbe::settle(200);
    const QList<QPair<ChannelProbe *, QString>> refusals{{&memberPk, line},
                                                         {&ownerPk, QStringLiteral("房主也说")}};
    for (const auto &[probe, text] : refusals) {
        // One frame each means more than the refusal: the two speak at about the same time, and
        // neither sees the other's line or the other's refusal.
        QCOMPARE(probe->frames().size(), 1);
        const QJsonObject refusal = probe->frames().first();
        QCOMPARE(refusal.value(QStringLiteral("type")).toInt(), 211);
        QCOMPARE(refusal.value(QStringLiteral("msg")).toString(), text);
        QCOMPARE(refusal.value(QStringLiteral("reason")).toString(),
                 QStringLiteral("拼字中，本房间不允许聊天"));
        QVERIFY(refusal.value(QStringLiteral("time")).toInteger() > 0);
    }
    QVERIFY(thirdPk.frames().isEmpty());

    // Once the round is over the room chats again, without refusals.
    for (ChannelProbe *p : all)
        p->clear();
    // A single record of 500 words reaches the room's target and ends the round, dated just after
    // the start so that it counts.
    write(member, 500, 60000,
          started.data().toObject().value(QStringLiteral("startTime")).toInteger() + 1);
    for (ChannelProbe *p : all)
        QTRY_VERIFY(!p->framesOfType(204).isEmpty());
    for (ChannelProbe *p : all)
        p->clear();
    memberPk.send(QStringLiteral("{\"type\":0,\"msg\":\"结束了\"}"));
    QVERIFY(ownerPk.waitFrames(1));
    QVERIFY(thirdPk.waitFrames(1));
    for (ChannelProbe *p : {&ownerPk, &thirdPk}) {
        QCOMPARE(frameTypes(*p), QStringList{"206"});
        QCOMPARE(p->frames().first().value(QStringLiteral("msg")).toString(),
                 QStringLiteral("结束了"));
    }
    // The sender's silence has two meanings here: no echo of the line, and no 211, which would
    // still come if the room were taken as running.
    ChannelProbe::settle(200);
    QVERIFY(memberPk.frames().isEmpty());
}

// The owner leaves a room of three. It passes to the heir, who joined before the last member, and
// lives on until the last one has left.
void TestServicePk::leavingHandsTheRoomOver()
{
    const TestUser owner = user(QStringLiteral("房主"));
    const TestUser heir = user(QStringLiteral("继承"));
    const TestUser last = user(QStringLiteral("最后"));
    const qint64 roomId = create(owner, roomForm()).value(QStringLiteral("id")).toInteger();
    QVERIFY(enter(heir, roomId).success());
    QVERIFY(enter(last, roomId).success());
    ChannelProbe heirPk(m_service, Channel::Pk, heir.token);
    ChannelProbe ownerPk(m_service, Channel::Pk, owner.token);
    QVERIFY(heirPk.open());
    QVERIFY(ownerPk.open());
    QVERIFY(heirPk.waitFrames(1));
    QVERIFY(ownerPk.waitFrames(1));
    heirPk.clear();
    ownerPk.clear();
    HttpsProbe http(m_service);
    QVERIFY(http.postForm(QStringLiteral("pk/action/leavePkRoom"), {}, owner.token).success());
    QVERIFY(heirPk.waitFrames(1));
    const QJsonObject left = heirPk.frames().first();
    // One frame tells both changes: fromUserId is the one who left and msg the id of the new
    // owner.
    QCOMPARE(left.value(QStringLiteral("type")).toInt(), 202);
    QCOMPARE(left.value(QStringLiteral("fromUserId")).toInteger(), owner.id);
    QCOMPARE(left.value(QStringLiteral("msg")).toString(), QString::number(heir.id));
    ChannelProbe::settle(200);
    QVERIFY(ownerPk.frames().isEmpty());
    // The heir now owns the room and may start it.
    QVERIFY(http.postForm(QStringLiteral("pk/action/prepare"),
                          {{QStringLiteral("isReady"), QStringLiteral("true")}}, last.token)
                .success());
    // The former owner is in no room any more, so leaving a second time answers 404 and does not
    // touch the room of the others.
    QCOMPARE(http.postForm(QStringLiteral("pk/action/leavePkRoom"), {}, owner.token).code(), 404);
    QVERIFY(http.postForm(QStringLiteral("pk/action/leavePkRoom"), {}, heir.token).success());
    QVERIFY(http.postForm(QStringLiteral("pk/action/leavePkRoom"), {}, last.token).success());
    // Empty: gone.
    QCOMPARE(enter(owner, roomId).code(), 404);
}

// The start is tried in turn with a member not ready, with a member short of coins, and with
// everything in place. The refusals share the code 403, so each step changes one thing only.
void TestServicePk::startNeedsReadyMembersAndCoins()
{
    const TestUser poor = user(QStringLiteral("没钱"), 1);
    HttpsProbe http(m_service);
    QCOMPARE(http.postForm(QStringLiteral("pk/action/createPkRoom"), roomForm(), poor.token).code(),
             403);
    const TestUser owner = user(QStringLiteral("房主"));
    const TestUser member = user(QStringLiteral("成员"), 2);
    const qint64 roomId = create(owner, roomForm()).value(QStringLiteral("id")).toInteger();
    // Joining asks for the two coins as creating does, although neither takes them.
    QCOMPARE(enter(poor, roomId).code(), 403);
    QVERIFY(enter(member, roomId).success());
    QCOMPARE(http.postForm(QStringLiteral("pk/action/startPkRoom"), {}, owner.token).code(), 403);
    QVERIFY(http.postForm(QStringLiteral("pk/action/prepare"),
                          {{QStringLiteral("isReady"), QStringLiteral("true")}}, member.token)
                .success());
    // The member spent a coin meanwhile: the start is refused and nobody pays.
    m_service.createUser({{QStringLiteral("id"), member.id}, {QStringLiteral("coinCount"), 1}});
    QCOMPARE(http.postForm(QStringLiteral("pk/action/startPkRoom"), {}, owner.token).code(), 403);
    // The owner could have paid and still has all ten coins, so the balances of all members are
    // checked before the first is charged.
    QCOMPARE(me(owner).value(QStringLiteral("coinCount")).toInteger(), 10);
    m_service.createUser(
        {{QStringLiteral("id"), member.id}, {QStringLiteral("tokenCoinCount"), 1}});
    // One coin and one token coin make up the two. The member does not get ready again, so the
    // refused start has left the readiness as it was.
    QVERIFY(http.postForm(QStringLiteral("pk/action/startPkRoom"), {}, owner.token).success());
    // Token coins go first.
    QCOMPARE(me(member).value(QStringLiteral("tokenCoinCount")).toInteger(), 0);
    QCOMPARE(me(member).value(QStringLiteral("coinCount")).toInteger(), 0);
    QCOMPARE(me(owner).value(QStringLiteral("coinCount")).toInteger(), 8);
    // While a round runs, readiness can no longer be taken back.
    QCOMPARE(http.postForm(QStringLiteral("pk/action/prepare"),
                           {{QStringLiteral("isReady"), QStringLiteral("false")}}, member.token)
                 .code(),
             403);
}

void TestServicePk::roomCostsCountTokensFirst_data()
{
    // Creating and joining need the 2 coins a start costs; token coins are
    // spent before coins, so they count towards it.
    QTest::addColumn<int>("coins");
    QTest::addColumn<int>("tokens");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("nothing") << 0 << 0 << false;
    QTest::newRow("one coin") << 1 << 0 << false;
    QTest::newRow("one token") << 0 << 1 << false;
    // The deciding row: neither balance is enough alone, but their sum is the two a start costs.
    QTest::newRow("one of each") << 1 << 1 << true;
    QTest::newRow("two tokens, no coins") << 0 << 2 << true;
    QTest::newRow("two coins") << 2 << 0 << true;
}

// The same balance is tried on both sides, first by creating a room and then by entering one. Each
// refusal has its own message, which tells the two apart.
void TestServicePk::roomCostsCountTokensFirst()
{
    QFETCH(int, coins);
    QFETCH(int, tokens);
    QFETCH(bool, allowed);
    const TestUser owner = user(QStringLiteral("开房"), coins);
    m_service.createUser(
        {{QStringLiteral("id"), owner.id}, {QStringLiteral("tokenCoinCount"), tokens}});
    HttpsProbe http(m_service);
    const ProbeReply created =
        http.postForm(QStringLiteral("pk/action/createPkRoom"), roomForm(), owner.token);
    QCOMPARE(created.success(), allowed);
    if (!allowed)
        QCOMPARE(created.message(), QStringLiteral("硬币不足，无法创建拼字房间"));

    // The host has the default ten coins and a fresh room, so only the guest's balance can decide
    // the entry.
    const TestUser host = user(QStringLiteral("房东"));
    const qint64 roomId = create(host, roomForm()).value(QStringLiteral("id")).toInteger();
    const TestUser guest = user(QStringLiteral("来客"), coins);
    m_service.createUser(
        {{QStringLiteral("id"), guest.id}, {QStringLiteral("tokenCoinCount"), tokens}});
    const ProbeReply entered = enter(guest, roomId);
    QCOMPARE(entered.success(), allowed);
    if (!allowed)
        QCOMPARE(entered.message(), QStringLiteral("硬币不足，无法加入拼字房间"));
    // Neither costs anything yet: the coins go at the start.
    QCOMPARE(me(guest).value(QStringLiteral("coinCount")).toInteger(), coins);
    QCOMPARE(me(guest).value(QStringLiteral("tokenCoinCount")).toInteger(), tokens);
    // The replies are not checked, because in the refused rows the owner and the guest are in no
    // room and have nothing to leave.
    for (const TestUser &u : {owner, host, guest})
        http.postForm(QStringLiteral("pk/action/leavePkRoom"), {}, u.token);
}

// Places count from 0. In a room of four the first gets more than in one of two, and from five on
// the first three have rewards of their own. Beyond those, places in the upper half get 1 coin and
// 30 points: place 3 of 8 lies within the first 4, while place 3 of 6 lies outside the first 3 and
// gets no coin and 20 points.
void TestServicePk::rankReward_data()
{
    QTest::addColumn<int>("place");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("coins");
    QTest::addColumn<int>("experience");
    QTest::newRow("0 of 1") << 0 << 1 << 1 << 30;
    QTest::newRow("1 of 2") << 1 << 2 << 0 << 20;
    QTest::newRow("0 of 4") << 0 << 4 << 1 << 50;
    QTest::newRow("1 of 4") << 1 << 4 << 1 << 30;
    QTest::newRow("0 of 5") << 0 << 5 << 3 << 200;
    QTest::newRow("1 of 5") << 1 << 5 << 2 << 100;
    QTest::newRow("2 of 5") << 2 << 5 << 1 << 50;
    QTest::newRow("3 of 6") << 3 << 6 << 0 << 20;
    QTest::newRow("3 of 8") << 3 << 8 << 1 << 30;
    // An empty room must give the lowest reward, with no coin, and not count place 0 as a winner.
    QTest::newRow("0 of 0") << 0 << 0 << 0 << 20;
}

void TestServicePk::rankReward()
{
    QFETCH(int, place);
    QFETCH(int, count);
    QFETCH(int, coins);
    QFETCH(int, experience);
    // Called directly, without a room or a round, so sizes can be covered that would take many
    // users to play. The pair holds the token coins first and the experience second.
    QCOMPARE(PkRooms::rankReward(place, count), qMakePair(coins, experience));
}

// The class with Q_OBJECT is declared in a .cpp, so the code moc generates for it has to be
// included below, after the class is known.
PN_TEST_GUILESS_MAIN(TestServicePk)
#include "tst_servicepk.moc"
