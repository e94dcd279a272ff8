// The key lookup, conversions and defaults shared by every service record,
// and the user and social records built on them.

#include "net/appmsg.h"
#include "net/chatnotice.h"
#include "net/friend.h"
#include "net/httpresult.h"
#include "net/notice.h"
#include "net/signin.h"
#include "net/taskmsg.h"
#include "net/user.h"
#include "tests/support/testworld.h"

#include <QJsonDocument>
#include <QTest>

namespace {
// Text that does not parse gives an empty object, not an error, so a typo in a test's JSON shows
// up as missing keys.
QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// A record exposing the protected list accessors.
class Listing : public JsonEntity
{
public:
    using JsonEntity::JsonEntity;
    // The accessors are protected in the base class, so these two wrappers fix the key to "list"
    // and the element type to User, which lets a test read and write a record list directly.
    QList<User> users() const { return listValue<User>(QStringLiteral("list")); }
    void setUsers(const QList<User> &users) { setListValue(QStringLiteral("list"), users); }
};
} // namespace

// Qt Test runs each function once per row of the _data function with the same name, and QFETCH and
// QTEST find the row's values by column name, so the column names must match on both sides.
class TestJsonEntity : public QObject
{
    Q_OBJECT
private slots:
    void lookupSpellings_data();
    void lookupSpellings();
    void setValueWritesOneSpelling_data();
    void setValueWritesOneSpelling();
    void removeTakesAllThreeSpellings();
    void conversions_data();
    void conversions();
    void listsKeepEveryElement();
    void emptiness();
    void userDefaultsAndSetters();
    void friendMutualIsNumeric_data();
    void friendMutualIsNumeric();
    void recordsReadTheirKeys();
};

// Every row is read through one getter, whose key is "userImgUrl". The spellings that count are
// the exact one, all upper case and all lower case; a mixed form such as "UserImgUrl" is treated
// as missing.
void TestJsonEntity::lookupSpellings_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("expected");
    QTest::newRow("upper") << QByteArray(R"({"USERIMGURL":"u"})") << QStringLiteral("u");
    QTest::newRow("lower") << QByteArray(R"({"userimgurl":"l"})") << QStringLiteral("l");
    QTest::newRow("other spelling not found") << QByteArray(R"({"UserImgUrl":"x"})") << QString();
    QTest::newRow("exact wins") << QByteArray(R"({"userImgUrl":"e","userimgurl":"l"})")
                                << QStringLiteral("e");
    // A key that is present ends the search even when its value is null: the lower-case "l" is not
    // used as a fallback and the getter returns a null string.
    QTest::newRow("present null stops")
        << QByteArray(R"({"userImgUrl":null,"userimgurl":"l"})") << QString();
}

void TestJsonEntity::lookupSpellings()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, expected);
    const User user(QJsonDocument::fromJson(json).object());
    QCOMPARE(user.getUserImgUrl(), expected);
    // QString compares a null string equal to an empty one, so nullness needs its own check to
    // tell "not found" from "found but empty".
    QCOMPARE(user.getUserImgUrl().isNull(), expected.isNull());
}

// The setter's key is "QQ". A write goes to the spelling already in the record, the exact one
// first, and only a record with neither gets the key as given. With both present, "QQ" becomes
// "123" and "qq" keeps "2".
void TestJsonEntity::setValueWritesOneSpelling_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::newRow("replaces lower") << QByteArray(R"({"qq":"9"})") << QByteArray(R"({"qq":"123"})");
    QTest::newRow("adds as given") << QByteArray("{}") << QByteArray(R"({"QQ":"123"})");
    QTest::newRow("exact first") << QByteArray(R"({"QQ":"1","qq":"2"})")
                                 << QByteArray(R"({"QQ":"123","qq":"2"})");
}

void TestJsonEntity::setValueWritesOneSpelling()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    User user(QJsonDocument::fromJson(before).object());
    user.setQQ(QStringLiteral("123"));
    // The whole text is compared, so a second spelling added beside the first would fail.
    // QJsonObject keeps its keys sorted, which makes the text predictable.
    QCOMPARE(user.toJsonText(), after);
}

// Removal follows the lookup rule: the key as given, its upper-case and its lower-case form go.
// For "token" the given and lower-case forms are the same, so two entries disappear and "Token"
// stays.
void TestJsonEntity::removeTakesAllThreeSpellings()
{
    JsonEntity entity(object(R"({"token":"a","TOKEN":"b","Token":"c"})"));
    entity.remove(QStringLiteral("token"));
    QCOMPARE(entity.toJsonText(), QByteArray(R"({"Token":"c"})"));
}

// Each row feeds one object to four conversions, and a key the row leaves out expects that type's
// default. No conversion guesses: text is not parsed, fractions are not truncated and 1 is not
// taken for true.
void TestJsonEntity::conversions_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<qint64>("coinCount"); // qint64
    QTest::addColumn<int>("exp");          // int
    QTest::addColumn<bool>("bindQQ");      // bool
    QTest::addColumn<qint64>("ms");        // date-time
    QTest::newRow("missing") << QByteArray("{}") << 0LL << 0 << false << 0LL;
    QTest::newRow("numbers") << QByteArray(R"({"coinCount":12,"exp":7,"bindQQ":true,"t":5})")
                             << 12LL << 7 << true << 5LL;
    QTest::newRow("text is no number")
        << QByteArray(R"({"coinCount":"12","exp":"7","bindQQ":"true","t":"5"})") << 0LL << 0
        << false << 0LL;
    // A fraction gives the default and not its whole part, so 12.5 reads as 0 and not 12.
    QTest::newRow("fractions") << QByteArray(R"({"coinCount":12.5,"exp":7.5,"t":1.5})") << 0LL << 0
                               << false << 0LL;
    QTest::newRow("one is no boolean") << QByteArray(R"({"bindQQ":1})") << 0LL << 0 << false << 0LL;
    // The value is 2 to the power 32. It fits the 64-bit coin count and is kept there, while the
    // int getter has no room for it and gives 0.
    QTest::newRow("out of int range") << QByteArray(R"({"coinCount":4294967296,"exp":4294967296})")
                                      << 4294967296LL << 0 << false << 0LL;
    // 1e20 is above the largest qint64, about 9.2e18, so the default is returned.
    QTest::newRow("beyond 64 bits")
        << QByteArray(R"({"coinCount":1e20})") << 0LL << 0 << false << 0LL;
    // This is 2 to the power 53 plus 1, which a double cannot hold; a read through double would
    // end in 992. The row fails if ids ever take that path.
    QTest::newRow("large id exact") << QByteArray(R"({"coinCount":9007199254740993})")
                                    << 9007199254740993LL << 0 << false << 0LL;
}

void TestJsonEntity::conversions()
{
    QFETCH(QByteArray, json);
    const QJsonObject record = QJsonDocument::fromJson(json).object();
    const User user(record);
    const TaskMsg task(record);
    QTEST(user.getCoinCount(), "coinCount");
    QTEST(task.getExp(), "exp");
    QTEST(user.getBindQQ(), "bindQQ");
    QFETCH(qint64, ms);
    // The static conversion is called on the raw value of "t". Comparing milliseconds keeps the
    // result independent of the machine's time zone.
    QCOMPARE(JsonEntity::toDateTime(record.value(QStringLiteral("t"))).toMSecsSinceEpoch(), ms);
    // A missing date is the epoch, not an invalid date-time.
    QVERIFY(user.getVipOverDate().isValid());
    QCOMPARE(user.getVipOverDate().toUTC(), QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC));
}

// Elements that are not objects become empty records and are not skipped, so the size and the
// positions match the array that came in.
void TestJsonEntity::listsKeepEveryElement()
{
    const Listing listing(object(R"({"list":[{"id":3},2,null]})"));
    const QList<User> users = listing.users();
    QCOMPARE(users.size(), 3);
    QCOMPARE(users.at(0).getId(), 3);
    QVERIFY(users.at(1).isEmpty());
    QVERIFY(users.at(2).isEmpty());

    Listing written;
    written.setUsers(users);
    // Writing back is not lossless: the 2 and the null were read as empty users, so they return as
    // empty objects.
    QCOMPARE(written.toJsonText(), QByteArray(R"({"list":[{"id":3},{},{}]})"));
    // A value that is no array, here a string, reads as an empty list.
    QVERIFY(Listing(object(R"({"list":"x"})")).users().isEmpty());
}

void TestJsonEntity::emptiness()
{
    Friend row;
    QVERIFY(row.isEmpty());
    row.setName(QStringLiteral("a"));
    QVERIFY(!row.isEmpty());
}

void TestJsonEntity::userDefaultsAndSetters()
{
    User user;
    QCOMPARE(user.getSex(), false);      // male
    QVERIFY(user.getMaxCapacity() <= 0); // unlimited

    const QDateTime end = QDateTime::fromMSecsSinceEpoch(1767225600123);
    user.setVipOverDate(end);
    // A date is stored as whole milliseconds since the epoch, so the trailing 123 ms survive the
    // round trip.
    QCOMPARE(user.getJson().value(QStringLiteral("vipOverDate")).toInteger(), 1767225600123LL);
    QCOMPARE(user.getVipOverDate(), end);
    user.setId(42);
    user.setSex(true);
    // The date was set first but comes last, because the keys are written in sorted order.
    QCOMPARE(user.toJsonText(), QByteArray(R"({"id":42,"sex":true,"vipOverDate":1767225600123})"));
}

// The key holds a number, and any of the non-zero values here means mutual. A boolean true is not
// a number, so it falls back to 0 and reads as false.
void TestJsonEntity::friendMutualIsNumeric_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("mutual");
    QTest::newRow("two") << QByteArray(R"({"isEachOther":2})") << true;
    QTest::newRow("one") << QByteArray(R"({"isEachOther":1})") << true;
    QTest::newRow("zero") << QByteArray(R"({"isEachOther":0})") << false;
    QTest::newRow("boolean true") << QByteArray(R"({"isEachOther":true})") << false;
    QTest::newRow("missing") << QByteArray("{}") << false;
}

void TestJsonEntity::friendMutualIsNumeric()
{
    QFETCH(QByteArray, json);
    QTEST(Friend(QJsonDocument::fromJson(json).object()).isEachOther(), "mutual");
}

void TestJsonEntity::recordsReadTheirKeys()
{
    Friend row;
    row.setIsEachOther(true);
    // The setter must write the number 1 for true: a JSON true would be read back as not mutual.
    QCOMPARE(row.toJsonText(), QByteArray(R"({"isEachOther":1})"));
    row.setIsEachOther(3);
    QVERIFY(row.isEachOther());

    // "SUCCESS" is found as the upper-case form of the key, and the negative code comes through
    // with its sign.
    const HttpResult result(object(R"({"SUCCESS":true,"data":[1],"Message":"m","code":-10})"));
    QVERIFY(result.isSuccess());
    QVERIFY(result.getData().isArray());
    QCOMPARE(result.getMessage(), QString()); // "Message" is no spelling of "message"
    QCOMPARE(result.getCode(), -10);
    // The text "true" is not a boolean, so a reply carrying it counts as failed.
    QVERIFY(!HttpResult(object(R"({"success":"true"})")).isSuccess());

    const SignIn signIn(object(R"({"signInDayCount":5,"updatedAt":86400000})"));
    QCOMPARE(signIn.getSignInDayCount(), 5);
    QCOMPARE(signIn.getUpdatedAt(), QDateTime::fromMSecsSinceEpoch(86400000));
    // Two QDateTime values compare equal when they are the same instant, whatever their time spec,
    // so local time has to be checked separately.
    QCOMPARE(signIn.getUpdatedAt().timeSpec(), Qt::LocalTime);

    const ChatNotice frame(object(R"({"type":110,"fromUserId":7,"msg":"hi","time":1000})"));
    QCOMPARE(frame.getType(), 110);
    QCOMPARE(frame.getFromUserId(), 7);
    QCOMPARE(frame.getTime().toMSecsSinceEpoch(), 1000);
    QCOMPARE(ChatNotice(QJsonObject()).getType(), 0); // no type: a text chat

    const Notice notice(object(R"({"isSendAll":true,"msg":"n"})"));
    QVERIFY(notice.isSendAll());
    const AppMsg version(object(R"({"name":"window_version","value":"11101","addText2":"d"})"));
    // The version is kept as text; a caller that wants to compare it as a number has to convert
    // it.
    QCOMPARE(version.getValue(), QStringLiteral("11101"));
    QCOMPARE(version.getAddText2(), QStringLiteral("d"));
}

PN_TEST_GUILESS_MAIN(TestJsonEntity)
#include "tst_jsonentity.moc"
