// The competition records: a room with its defaults, fallback keys and member
// cache, its members, and the frames of the competition channel.

#include "net/pknotice.h"
#include "net/pkroom.h"
#include "net/pkuser.h"
#include "tests/support/testworld.h"

#include <QJsonDocument>
#include <QTest>

namespace {
QJsonObject object(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

// Reduces a member list to its ids in order, so one comparison checks the number, the identity and
// the order of the members.
QList<qint64> memberIds(const QList<PkUser> &users)
{
    QList<qint64> ids;
    for (const PkUser &user : users)
        ids << user.getId();
    return ids;
}
} // namespace

class TestPkEntities : public QObject
{
    Q_OBJECT
private slots:
    void roomDefaults_data();
    void roomDefaults();
    void lockFallback_data();
    void lockFallback();
    void ownerFallback_data();
    void ownerFallback();
    void memberChangesLiveInTheCache();
    void emptyMemberListIsReadAgain();
    void nonObjectMembersAreEmpty();
    void copiesCarryTheirOwnCache();
    void sortKeepsTheServiceOrderForTies();
    void settersWriteTheWireKeys();
    void frames();
};

// These two getters have defaults of their own, 2000 and 10, used when the key is absent or its
// value is no valid int. A zero is a valid value and must not be replaced by the default.
void TestPkEntities::roomDefaults_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("pkCount");
    QTest::addColumn<int>("maxLen");
    QTest::newRow("absent") << QByteArray("{}") << 2000 << 10;
    QTest::newRow("zero target is kept") << QByteArray(R"({"pkCount":0,"maxLen":3})") << 0 << 3;
    QTest::newRow("not whole numbers")
        << QByteArray(R"({"pkCount":12.5,"maxLen":"9"})") << 2000 << 10;
    // The lower 32 bits of this number are all zero, so cutting it down would give 0. Getting 2000
    // shows that the value is rejected as a whole.
    QTest::newRow("beyond 32 bits") << QByteArray(R"({"pkCount":4294967296})") << 2000 << 10;
}

void TestPkEntities::roomDefaults()
{
    QFETCH(QByteArray, json);
    const PkRoom room(object(json));
    QTEST(room.getPkCount(), "pkCount");
    QTEST(room.getMaxLen(), "maxLen");
    // Every other key has its type's default.
    if (json == "{}") {
        QCOMPARE(room.getNowLen(), 0);
        QCOMPARE(room.getPkType(), 0);
        QVERIFY(!room.canChat() && !room.isStart() && !room.isLock());
        QCOMPARE(room.getStartTime().toMSecsSinceEpoch(), qint64(0));
        // A missing password is a null string, which can be told apart from one that was sent
        // empty.
        QVERIFY(room.getPassword().isNull());
    }
}

// A room is locked when either "isLock" or "lock" is true. A false in one does not hide a true in
// the other, so the fallback is more than a check for a missing key.
void TestPkEntities::lockFallback_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("locked");
    QTest::newRow("isLock false, lock true")
        << QByteArray(R"({"isLock":false,"lock":true})") << true;
    QTest::newRow("only lock") << QByteArray(R"({"lock":true})") << true;
    QTest::newRow("isLock true, lock false")
        << QByteArray(R"({"isLock":true,"lock":false})") << true;
    QTest::newRow("LOCK upper case") << QByteArray(R"({"LOCK":true})") << true;
    // Both keys have to be booleans; the number 1 does not lock the room.
    QTest::newRow("lock as number") << QByteArray(R"({"lock":1})") << false;
    QTest::newRow("neither") << QByteArray("{}") << false;
}

void TestPkEntities::lockFallback()
{
    QFETCH(QByteArray, json);
    QTEST(PkRoom(object(json)).isLock(), "locked");
}

// The owner is "userId" unless that reads 0, and then "userID". A zero therefore counts as
// missing, while 7 wins over 42.
void TestPkEntities::ownerFallback_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<qint64>("owner");
    QTest::newRow("userId 0, userID 42") << QByteArray(R"({"userId":0,"userID":42})") << qint64(42);
    QTest::newRow("userId wins") << QByteArray(R"({"userId":7,"userID":42})") << qint64(7);
    // "USERID" is the upper-case form of both keys.
    QTest::newRow("upper-case USERID") << QByteArray(R"({"USERID":9})") << qint64(9);
    QTest::newRow("neither") << QByteArray("{}") << qint64(0);
}

void TestPkEntities::ownerFallback()
{
    QFETCH(QByteArray, json);
    QTEST(PkRoom(object(json)).getUserId(), "owner");
}

// The member list is parsed once into a cache, and getUserList gives a reference to it. Edits
// through that reference last as long as the room does but are never written to the room's JSON.
void TestPkEntities::memberChangesLiveInTheCache()
{
    const QByteArray json =
        R"({"id":100001,"userList":[{"id":1,"name":"甲","isReady":false},{"id":2,"count":5}]})";
    PkRoom room(object(json));
    // Taken before any change, to compare with the text afterwards.
    const QByteArray sent = room.toJsonText();
    room.getUserList()[0].setIsReady(true);
    QVERIFY(room.getUserList().at(0).isReady());
    room.getUserList().removeLast();
    QCOMPARE(room.getUserList().size(), 1);
    // The room's JSON still carries the members as they came.
    QCOMPARE(room.toJsonText(), sent);
    // A room rebuilt from the text has both members again and the first one not ready. Code that
    // passes a room on as JSON loses the changes made in the cache.
    QCOMPARE(PkRoom(object(room.toJsonText())).getUserList().size(), 2);
    QVERIFY(!PkRoom(object(room.toJsonText())).getUserList().at(0).isReady());
}

// An empty cache counts as not yet read, so the next call looks at the JSON again and finds the
// member that was put there after the first read.
void TestPkEntities::emptyMemberListIsReadAgain()
{
    PkRoom room(object(R"({"userList":[]})"));
    QVERIFY(room.getUserList().isEmpty());
    // setValue changes the JSON directly and leaves the member cache alone.
    room.setValue(QStringLiteral("userList"), QJsonArray{QJsonObject{{QStringLiteral("id"), 4}}});
    QCOMPARE(memberIds(room.getUserList()), QList<qint64>{4});
}

void TestPkEntities::nonObjectMembersAreEmpty()
{
    PkRoom room(object(R"({"userList":[{"id":3,"name":"乙","pkRoomId":100002},2,null]})"));
    // The reference points into the room's own cache, so it is valid only while the room exists.
    const QList<PkUser> &users = room.getUserList();
    QCOMPARE(users.size(), 3);
    QCOMPARE(users.at(0).getName(), QStringLiteral("乙"));
    QCOMPARE(users.at(0).getPkRoomId(), qint64(100002));
    QVERIFY(users.at(1).isEmpty());
    QVERIFY(users.at(2).isEmpty());
    // An object in place of the array gives no members, even though it looks like a single one.
    PkRoom notAList(object(R"({"userList":{"id":1}})"));
    QVERIFY(notAList.getUserList().isEmpty());
}

void TestPkEntities::copiesCarryTheirOwnCache()
{
    PkRoom room(object(R"({"userList":[{"id":1},{"id":2}]})"));
    // The cache is filled and changed before the copy is made. The copy must then hold only member
    // 2; reading its JSON afresh would bring member 1 back.
    room.getUserList().removeFirst();
    PkRoom copy(room);
    QCOMPARE(memberIds(copy.getUserList()), QList<qint64>{2});
    copy.getUserList()[0].setIsReady(true);
    copy.getUserList().append(PkUser(object(R"({"id":8})")));
    // After the copy the two lists are separate: neither the ready flag nor the added member 8
    // reaches the first room.
    QCOMPARE(memberIds(room.getUserList()), QList<qint64>{2});
    QVERIFY(!room.getUserList().at(0).isReady());
}

// The highest count comes first. Ids 1 to 6 have the counts 3, 9, 3, 0, 9 and 0, so 2 and 5 lead,
// 1 and 3 follow, and 4 and 6 come last. A sort that is not stable could swap the members of a
// pair.
void TestPkEntities::sortKeepsTheServiceOrderForTies()
{
    PkRoom room(object(R"({"userList":[{"id":1,"count":3},{"id":2,"count":9},
        {"id":3,"count":3},{"id":4},{"id":5,"count":9},{"id":6,"count":"7"}]})"));
    // Called without reading the list first, so the sort has to load the cache itself.
    room.sortUserList();
    // Equal counts keep the order the service sent; a count that is not a number reads 0.
    QCOMPARE(memberIds(room.getUserList()), (QList<qint64>{2, 5, 1, 3, 4, 6}));
}

void TestPkEntities::settersWriteTheWireKeys()
{
    PkRoom room;
    // The defaults live in the getters. A new room holds no keys although its target reads 2000,
    // so nothing is sent that was not set.
    QVERIFY(room.isEmpty());
    room.setPkType(1);
    room.setPkCount(30);
    room.setPkMsg(QStringLiteral("冲"));
    room.setIsLock(true);
    room.setPassword(QStringLiteral("123456"));
    room.setMaxLen(5);
    room.setNowLen(1);
    // False is written like any other value, so the key shows up in the text below and is not left
    // out.
    room.setCanChat(false);
    room.setEquipmentLimit(2);
    room.setIsStart(false);
    // The owner is written under "userId", the key the getter tries first.
    room.setUserId(42);
    room.setUserName(QStringLiteral("房主"));
    QCOMPARE(room.toJsonText(),
             QStringLiteral(R"({"canChat":false,"equipmentLimit":2,"isLock":true,"isStart":false,)"
                            R"("maxLen":5,"nowLen":1,"password":"123456","pkCount":30,)"
                            R"("pkMsg":"冲","pkType":1,"userId":42,"userName":"房主"})")
                 .toUtf8());

    // A setter writes where the key already stands, in whatever spelling.
    PkRoom lower(object(R"({"islock":false})"));
    lower.setIsLock(true);
    QCOMPARE(lower.toJsonText(), QByteArray(R"({"islock":true})"));
}

void TestPkEntities::frames()
{
    const PkNotice notice(object(R"({"type":206,"msg":"hi","fromUserId":3,"time":1700000000123})"));
    QCOMPARE(notice.getType(), 206);
    QCOMPARE(notice.getMsg(), QStringLiteral("hi"));
    QCOMPARE(notice.getFromUserId(), qint64(3));
    QCOMPARE(notice.getTime().toMSecsSinceEpoch(), qint64(1700000000123));

    // The one frame the client sends: the chat text with type 0.
    PkNotice chat;
    chat.setType(0);
    chat.setMsg(QStringLiteral("加油"));
    // Only the two keys that were set are in the frame; the sender and the time are absent, not
    // sent as zero.
    QCOMPARE(chat.toJsonText(), QStringLiteral(R"({"msg":"加油","type":0})").toUtf8());

    const PkUser user(object(R"({"id":5,"name":"丙","userImgUrl":"u","count":120,"isReady":1})"));
    QCOMPARE(user.getId(), qint64(5));
    QCOMPARE(user.getUserImgUrl(), QStringLiteral("u"));
    QCOMPARE(user.getCount(), 120);
    QVERIFY(!user.isReady()); // a number is not a boolean
}

PN_TEST_GUILESS_MAIN(TestPkEntities)
#include "tst_pkentities.moc"
