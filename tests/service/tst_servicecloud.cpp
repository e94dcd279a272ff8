// The cloud book store over HTTPS: one user's books, volumes, chapters, texts and
// covers are out of every other user's reach; book uploads are upserts that never
// touch a chapter's text fields; text uploads keep the replaced texts and stop at
// the user's quota; and the control routes the sync tests arrange it with.
#include "service/cloudquota.h"
#include "service/cloudstore.h"
#include "service/servicedatabase.h"
#include "service/servicereply.h"
#include "tests/service/httpsprobe.h"
#include "tests/support/servicefixture.h"
#include "tests/support/testworld.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// Runs a real service through its HTTPS routes and checks what the cloud book store keeps, answers
// and refuses. A test creates fresh accounts, stores a small book, sends uploads, text uploads or
// deletions through HttpsProbe, then compares the reply, the layout read back over the client
// route, and the full stored state read over the control route. The service, the probe and the
// user counter are shared by the tests, while stored records are kept apart by giving each test
// row its own accounts. initTestCase has to start the service before the probe exists. Record
// times matter in most scenarios, because uploads and deletions are judged by them; one test
// instead opens a database file directly and calls CloudStore without HTTPS.
struct Account
{
    // The control routes name a user by this id, while the client routes take the token; 0 stays
    // here when the creation reply has no id.
    qint64 id = 0;
    QString token;
};

using Form = HttpsProbe::Form;

// Ids of a stored book as its owner knows them.
struct Seed
{
    // 0 means nothing was stored: the helpers that fill a Seed return it with zeros when the book
    // upload fails, so callers check that the ids are above 0 before they rely on them.
    qint64 bookId = 0;
    qint64 subId = 0;
    // Also set back to 0 when the book was stored but the text of this chapter was refused, so one
    // check of chapId covers both uploads.
    qint64 chapId = 0;
    // The second chapter, left without a text by the seeding helpers; tests use it where a chapter
    // must start with no stored text.
    qint64 otherChapId = 0;
};

// Builds a chapter record as a client sends it. The record time follows from the position, so
// position 21 gives updatedAt 1021; tests that judge records by age overwrite it. A chapId of 0
// asks for a new chapter, and the defaults describe a chapter without a text.
QJsonObject chapRecord(qint64 chapId, const QString &name, qint64 position,
                       const QString &md5 = QString(), qint64 textTime = 0, qint64 length = 0)
{
    return QJsonObject{{QStringLiteral("chapId"), chapId},
                       {QStringLiteral("chapName"), name},
                       {QStringLiteral("position"), position},
                       {QStringLiteral("md5"), md5},
                       {QStringLiteral("textUpdatedAt"), textTime},
                       {QStringLiteral("chapLength"), length},
                       {QStringLiteral("selection"), 3},
                       {QStringLiteral("updatedAt"), 1000 + position}};
}

// The volume's record time is 500 plus its position, so position 11 gives 511. A subId of 0 asks
// for a new volume, and -1 and -2 name the two special volumes.
QJsonObject subRecord(qint64 subId, const QString &name, qint64 position, const QJsonArray &chaps)
{
    return QJsonObject{{QStringLiteral("subId"), subId},
                       {QStringLiteral("subName"), name},
                       {QStringLiteral("position"), position},
                       {QStringLiteral("updatedAt"), 500 + position},
                       {QStringLiteral("uploadChaps"), chaps}};
}

// The book's own fields are fixed, so sending the record again with the same bookId changes
// nothing but what the caller puts into it. An empty list of volumes makes an upload of the book
// record alone. The non-ASCII values are counted by their UTF-8 length in the quota tests.
QJsonObject bookRecord(qint64 bookId, const QJsonArray &subs)
{
    return QJsonObject{{QStringLiteral("bookId"), bookId},
                       {QStringLiteral("bookName"), QStringLiteral("云书")},
                       {QStringLiteral("group"), QStringLiteral("默认")},
                       {QStringLiteral("progress"), QStringLiteral("第一章")},
                       {QStringLiteral("introduction"), QStringLiteral("简介")},
                       {QStringLiteral("updatedAt"), 42},
                       {QStringLiteral("uploadSubs"), subs}};
}

// Compact text for form fields that carry JSON. Anything that is not an array is taken as an
// object, so a plain number or string would come out as an empty object.
QString json(const QJsonValue &value)
{
    return value.isArray()
               ? QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact))
               : QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
}

// A text in the transfer form's outer shape (standard Base64 with "+", "/" and "=").
QString encoded(int bytes, char fill)
{
    // The first two bytes 0xfb 0xff are the bits 111110 111111 and four more, which Base64 writes
    // as "+/". The "=" appears when the length is no multiple of three: 64 bytes end in "==", 30
    // bytes give 40 characters with none. At least two bytes are needed, since both are
    // overwritten.
    QByteArray raw(bytes, fill);
    raw[0] = char(0xfb);
    raw[1] = char(0xff);
    return QString::fromLatin1(raw.toBase64());
}

// Takes the record by value, so the caller's record stays without an index and can be sent both
// ways.
QJsonObject placedAt(QJsonObject record, qint64 order)
{
    record.insert(QStringLiteral("order"), order);
    return record;
}

// A record in a model of the store's placement rule (the lists hold their records in
// order); place is the index a plan sends it at.
struct ModelRecord
{
    // 0 while the record is only planned; the model takes the id from the upload's answer before
    // it looks the record up or puts it into a list.
    qint64 id = 0;
    QString name;
    qint64 place = 0;
};
using ModelList = QList<ModelRecord>;

} // namespace

using Attempt = std::function<ProbeReply(HttpsProbe &, const QString &token, const Seed &)>;
// The macro specializes a template at global scope, so the anonymous namespace is closed before it
// and opened again after it. The type travels in a column of a test's data table.
Q_DECLARE_METATYPE(Attempt)

namespace {

// The ids of the deletion tests' book: 卷一[一 二] 卷二[三 四], made by computer A (keys
// "A-<name>"); `other` is a volume of another user's book.
struct Made
{
    // The four fields are filled from upload answers before any row's callbacks run, because the
    // ids do not exist yet when the data table is built.
    qint64 bookId = 0;
    // Volumes and chapters share this one map, which works because no volume of the book has the
    // name of a chapter; a second record of the same name would replace the first one's id.
    QHash<QString, qint64> ids; // by name
    // Used as a target the sender may not move a chapter to; it comes from a book seeded for a
    // second account.
    qint64 other = 0;
    // A chapter of that same second account, listed in one row as if the sender had moved it in.
    qint64 otherChapter = 0;
};

// What a computer sends or asks: uploads before the deletion, and the deletion's own items.
struct Sender
{
    // Takes the route's name without the common "cloud/action/" part. A form whose one field is
    // "__json" is a marker: the test sends its value as a JSON body instead of as a form.
    std::function<ProbeReply(const QString &path, const Form &)> post;
    // Not owned: it points at a local of the running test, which lives as long as the Sender does.
    const Made *made = nullptr;

    // An unknown name gives 0, the id of a record yet to be made. The names are non-ASCII
    // literals, so they are read as UTF-8.
    qint64 id(const char *name) const { return made->ids.value(QString::fromUtf8(name)); }
    // A chapter record of computer `who` (its key), at that record time.
    QJsonObject chapter(const char *name, char who, qint64 at) const
    {
        // The key joins the computer and the name, as "A-一", so the same chapter can be written as
        // computer A or as computer B by changing one letter. No text fields are set here: an
        // upload of this record says nothing about the text.
        QJsonObject record{{QStringLiteral("chapId"), id(name)},
                           {QStringLiteral("chapName"), QString::fromUtf8(name)},
                           {QStringLiteral("position"), 1},
                           {QStringLiteral("selection"), 0},
                           {QStringLiteral("updatedAt"), at},
                           {QStringLiteral("localKey"),
                            QStringLiteral("%1-%2").arg(who).arg(QString::fromUtf8(name))}};
        return record;
    }
    // The chapter as A heard of it when it made it (record time 1001, no text).
    QJsonObject heard(const char *name) const
    {
        // Time 1001 and an empty md5 are what the test's first upload stored for a chapter, so an
        // unchanged chapter in the cloud matches this record exactly; a later upload at 5000 no
        // longer does.
        QJsonObject record = chapter(name, 'A', 1001);
        record.insert(QStringLiteral("md5"), QString());
        return record;
    }
    // Sends one chapter inside its volume, with "keepPlaces" and no place, so the upload can
    // change the record but not where it stands. The time passed here is the volume's; the chapter
    // brings its own. The rows pass 501, the time the volume was stored with, so only the chapter
    // looks changed.
    ProbeReply upload(const QString &volume, const QJsonObject &chapter, qint64 at) const
    {
        QJsonObject sub{{QStringLiteral("subId"), made->ids.value(volume)},
                        {QStringLiteral("subName"), volume},
                        {QStringLiteral("position"), 1},
                        {QStringLiteral("updatedAt"), at},
                        {QStringLiteral("uploadChaps"), QJsonArray{chapter}}};
        QJsonObject book{{QStringLiteral("bookId"), made->bookId},
                         {QStringLiteral("bookName"), QStringLiteral("书")},
                         {QStringLiteral("keepPlaces"), true},
                         {QStringLiteral("updatedAt"), 42},
                         {QStringLiteral("uploadSubs"), QJsonArray{sub}}};
        // The one-field "__json" form is recognised by the test's post callback, which parses it
        // and sends a JSON body; uploadMsg is sent that way throughout, while the deletions are
        // form posts.
        return post(QStringLiteral("uploadMsg"),
                    {{QStringLiteral("__json"), QString::fromUtf8(QJsonDocument(book).toJson())}});
    }
    // Uploads a text while the record keeps the time 1001 it was made with, so that the text is
    // the one thing that differs from what computer A heard. The text time 9000 is far above the
    // stored 0, and encoded(6) gives eight characters of Base64.
    ProbeReply text(const char *name, char who, const QString &md5) const
    {
        QJsonObject record = chapter(name, who, 1001);
        record.insert(QStringLiteral("md5"), md5);
        record.insert(QStringLiteral("textUpdatedAt"), 9000);
        record.insert(QStringLiteral("chapLength"), 3);
        return post(QStringLiteral("uploadUserChap"),
                    {{QStringLiteral("uploadChapJson"),
                      QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact))},
                     {QStringLiteral("textBase64"), encoded(6, 't')}});
    }
};

// Arranges the cloud before the deletion, and builds the deletion's items.
using Arrange = std::function<bool(const Sender &)>;
using Items = std::function<QJsonArray(const Sender &)>;

} // namespace

// Arrange and Items differ in their return type, bool and QJsonArray, so they are two types and
// each needs its own declaration, again at global scope.
Q_DECLARE_METATYPE(Arrange)
Q_DECLARE_METATYPE(Items)

class TestServiceCloud : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this slot once before the others and skips the tests when it fails.
    void initTestCase();

    // QtTest pairs a slot ending in "_data" with the slot of the same name without it and runs
    // that one once for each row. Renaming one of a pair alone leaves the test without its table,
    // and its QFETCH calls then find no data.
    void otherUsersIdsAreUnknownIds_data();
    void otherUsersIdsAreUnknownIds();
    void foreignIdsInsideAnUploadMakeNewRecords();
    void uploadMsgIsAnUpsertThatLeavesTextFields();
    void canUpload_data();
    void canUpload();
    void specialVolumesAreOnePerBook();
    void partialUploadPlacesByOrder();
    void textIsStoredByteIdenticalAndAlwaysInTheRecord();
    void olderTextNeverReplacesANewerOne_data();
    void olderTextNeverReplacesANewerOne();
    void historyKeepsTheNewest32();
    void quotaRefusesGrowthWithCode1000();
    void replacedTextsOnlyUseTheRoomLeft();
    void bookUploadsPastTheQuota_data();
    void bookUploadsPastTheQuota();
    void oversizedPartsAreRefused_data();
    void oversizedPartsAreRefused();
    void deletedChaptersKeepOnlyTheirLastText_data();
    void deletedChaptersKeepOnlyTheirLastText();
    void keptTextsGiveWayReplacedOnesFirst();
    void keptTextsGiveWayOldestDeletionFirst();
    void deletedBooksKeepNothing();
    void storingOverAndOverStaysNearTheQuota();
    void deletionsHideRecordsAndMoveLastUpdatedAt();
    void coverTravelsWithTheImageRoute();
    void digestsAreStoredAtADigestsLength_data();
    void digestsAreStoredAtADigestsLength();
    void recordsOfOneUploadAreBounded_data();
    void recordsOfOneUploadAreBounded();
    void placementsMoveEachRecordOnce_data();
    void placementsMoveEachRecordOnce();
    void unplacedRecordsGoAfterTheLiveOnes();
    void placedRecordsTakeTheirIndexAmongTheLiveOnes_data();
    void placedRecordsTakeTheirIndexAmongTheLiveOnes();
    void recordsSentAfterAnotherFollowIt_data();
    void recordsSentAfterAnotherFollowIt();
    void olderRecordsLeaveTheLaterChange();
    void olderVolumesKeepTheirPlaceWhicheverKeyPlacesThem_data();
    void olderVolumesKeepTheirPlaceWhicheverKeyPlacesThem();
    void afterNamingNoRecordIsNoPlace_data();
    void afterNamingNoRecordIsNoPlace();
    void recordsFromAClockAheadFreezeNothing_data();
    void recordsFromAClockAheadFreezeNothing();
    void textsFromAClockAheadFreezeNothing();
    void randomUploadsPlaceByOneRule();
    void damagedTextsForTests();
    void mutateOnceChangesOneReply();
    void keysAnswerTheRecordTheyMade_data();
    void keysAnswerTheRecordTheyMade();
    void deletedMeanwhileUnchangedStaysDeleted_data();
    void deletedMeanwhileUnchangedStaysDeleted();
    void olderDataFilesTakeKeys();
    void bookKeysAnswerTheBookTheyMade_data();
    void bookKeysAnswerTheBookTheyMade();
    void deletionsJudgedByWhatTheSenderHeardOrWrote_data();
    void deletionsJudgedByWhatTheSenderHeardOrWrote();

private:
    Account account();
    ProbeReply upload(const Account &who, const QJsonObject &book);
    ProbeReply uploadText(const Account &who, const QJsonObject &chapter, const QString &text);
    ProbeReply post(const Account &who, const QString &path, const Form &form);
    QJsonObject state(const Account &who);
    qint64 used(const Account &who);
    void setQuota(const Account &who, qint64 bytes);
    // A book with one volume of two chapters (the first with a text) and an outline.
    Seed seed(const Account &who);
    // The same with keys ("<tag>-卷", "<tag>-一", "<tag>-二") and record times `at`, as a
    // client whose clock read `at` sends it.
    Seed keyedSeed(const Account &who, const QString &tag, qint64 at);
    // The stored book's volumes and chapters in their order: "卷[一 二] 卷二[]".
    QString layout(const Account &who, qint64 bookId);

    // Declared before the probe on purpose of lifetime: members go in reverse order, so the probe
    // built from the service is destroyed first.
    ServiceFixture m_service;
    // Empty until initTestCase has started the service; the upload and post helpers dereference it
    // without a check.
    std::unique_ptr<HttpsProbe> m_probe;
    // Counts over the whole run, not per test, so each account created gets an address no earlier
    // row has used.
    int m_users = 0;
};

// QVERIFY2 returns from the function on failure, so no probe is built against a service that did
// not start, and the service's own error text is what the run reports.
void TestServiceCloud::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    m_probe = std::make_unique<HttpsProbe>(m_service);
}

// Creates a user through the control route and logs it in at once, so the reply carries the token
// the client routes want. The counter is raised before it is used, which makes the first address
// number 1. A failed creation shows up as id 0 and an empty token, and the first request with it
// then fails.
Account TestServiceCloud::account()
{
    const QJsonObject created = m_service.createUser(
        {{QStringLiteral("email"), QStringLiteral("c%1@cloud.cn").arg(++m_users)},
         {QStringLiteral("login"), true}});
    return Account{created.value(QStringLiteral("id")).toInteger(),
                   created.value(QStringLiteral("token")).toString()};
}

// Uploads a book's records as a JSON body. Who owns the book is told by the token alone; the
// record carries no user.
ProbeReply TestServiceCloud::upload(const Account &who, const QJsonObject &book)
{
    return m_probe->postJson(QStringLiteral("cloud/action/uploadMsg"), book, who.token);
}

// Uploads one chapter's text. The chapter record goes as a JSON string in one form field and the
// text in another, unlike the record upload, whose whole body is JSON.
ProbeReply TestServiceCloud::uploadText(const Account &who, const QJsonObject &chapter,
                                        const QString &text)
{
    return m_probe->postForm(
        QStringLiteral("cloud/action/uploadUserChap"),
        {{QStringLiteral("uploadChapJson"), json(chapter)}, {QStringLiteral("textBase64"), text}},
        who.token);
}

// The path is the last part of the route, such as "getUserBook"; the common front part is added
// here.
ProbeReply TestServiceCloud::post(const Account &who, const QString &path, const Form &form)
{
    return m_probe->postForm(QStringLiteral("cloud/action/") + path, form, who.token);
}

// Reads the whole store of one user past the client routes: deleted records, stored texts, counts
// of replaced texts and the used capacity. Two such snapshots compared for equality show that a
// refused request left nothing behind.
QJsonObject TestServiceCloud::state(const Account &who)
{
    return m_service.control(QStringLiteral("cloud-state"), {{QStringLiteral("userId"), who.id}})
        .value(QStringLiteral("data"))
        .toObject();
}

// The bytes counted against the quota, as the service itself reports them.
qint64 TestServiceCloud::used(const Account &who)
{
    return state(who)[QStringLiteral("usedCapacity")].toInteger();
}

// A quota of 0 stands for no quota in these tests. The QVERIFY here leaves only this helper: a
// failure is recorded for the running test, but the caller goes on with its next line.
void TestServiceCloud::setQuota(const Account &who, qint64 bytes)
{
    QVERIFY(m_service
                .control(QStringLiteral("user"),
                         {{QStringLiteral("id"), who.id}, {QStringLiteral("maxCapacity"), bytes}})
                .value(QStringLiteral("success"))
                .toBool());
}

// Stores the book with one record upload and then gives its first chapter a text with a second
// upload, because a record upload does not store texts. The ids come from the first reply, whose
// volumes and chapters stand in the order sent: index 0 is the first volume, and its chapters 0
// and 1 are 一 and 二.
Seed TestServiceCloud::seed(const Account &who)
{
    const ProbeReply reply =
        upload(who, bookRecord(0, {subRecord(0, QStringLiteral("第一卷"), 11,
                                             {chapRecord(0, QStringLiteral("一"), 21),
                                              chapRecord(0, QStringLiteral("二"), 22)}),
                                   subRecord(-2, QStringLiteral("大纲"), 12,
                                             {chapRecord(0, QStringLiteral("纲"), 23)})}));
    Seed s;
    // Returned with its zeros; callers that check the ids fail there instead of working on a book
    // that does not exist.
    if (!reply.success())
        return s;
    const QJsonObject book = reply.data().toObject();
    // The outline was sent second, so index 0 is the ordinary volume.
    const QJsonObject sub = book.value(QStringLiteral("uploadSubs")).toArray().at(0).toObject();
    const QJsonArray chaps = sub.value(QStringLiteral("uploadChaps")).toArray();
    s.bookId = book.value(QStringLiteral("bookId")).toInteger();
    s.subId = sub.value(QStringLiteral("subId")).toInteger();
    s.chapId = chaps.at(0).toObject().value(QStringLiteral("chapId")).toInteger();
    s.otherChapId = chaps.at(1).toObject().value(QStringLiteral("chapId")).toInteger();
    // The record repeats the name and position of the upload before and adds the text's fields.
    // Other tests build on them: md5 "MD5A", text time 77, length 5, and a text of 30 bytes that
    // is 40 characters in Base64.
    QJsonObject first =
        chapRecord(s.chapId, QStringLiteral("一"), 21, QStringLiteral("MD5A"), 77, 5);
    // The stored text is part of what callers count on, so its refusal clears chapId and makes
    // their check fail.
    if (!uploadText(who, first, encoded(30, 'a')).success())
        s.chapId = 0;
    return s;
}

// Each row is one request as a function of a token and a set of ids, so the test can send the same
// request as a stranger with unknown ids, as a stranger with real ids and as the owner.
void TestServiceCloud::otherUsersIdsAreUnknownIds_data()
{
    QTest::addColumn<Attempt>("attempt");
    // Builds an attempt with a single form field. The inner lambda copies what it captures, since
    // it runs long after this function has returned; the ids are asked for only then, because the
    // book is seeded inside the test.
    const auto form = [](const char *path, const char *key,
                         std::function<QString(const Seed &)> v) {
        return Attempt([=](HttpsProbe &probe, const QString &token, const Seed &s) {
            return probe.postForm(QStringLiteral("cloud/action/") + QLatin1String(path),
                                  {{QLatin1String(key), v(s)}}, token);
        });
    };
    const auto bookId = [](const Seed &s) { return QString::number(s.bookId); };
    const auto chapId = [](const Seed &s) { return QString::number(s.chapId); };
    QTest::newRow("read book") << form("getUserBook", "bookId", bookId);
    QTest::newRow("read cover") << form("getUserBookImg", "bookId", bookId);
    QTest::newRow("read chapter") << form("getUserChap", "chapId", chapId);
    QTest::newRow("read text") << form("getUserChapText", "chapId", chapId);
    // The deletion routes take a JSON array in a form field, even for a single record, with the
    // field's name differing by the kind of record.
    QTest::newRow("delete book") << form("deleteUserBooks", "uploadMsgsJson", [](const Seed &s) {
        return json(QJsonArray{QJsonObject{{QStringLiteral("bookId"), s.bookId}}});
    });
    QTest::newRow("delete volume") << form("deleteUserSubs", "uploadSubsJson", [](const Seed &s) {
        return json(QJsonArray{QJsonObject{{QStringLiteral("subId"), s.subId}}});
    });
    QTest::newRow("delete chapter")
        << form("deleteUserChaps", "uploadChapsJson", [](const Seed &s) {
               return json(QJsonArray{QJsonObject{{QStringLiteral("chapId"), s.chapId},
                                                  {QStringLiteral("subId"), s.subId}}});
           });
    // The text time 99 is above the seeded 77, so when the owner sends this same request it is not
    // turned away as an older text and the final check can succeed.
    QTest::newRow("replace text") << Attempt([](HttpsProbe &probe, const QString &token,
                                                const Seed &s) {
        return probe.postForm(
            QStringLiteral("cloud/action/uploadUserChap"),
            {{QStringLiteral("uploadChapJson"),
              json(chapRecord(s.chapId, QStringLiteral("x"), 1, QStringLiteral("EVIL"), 99, 1))},
             {QStringLiteral("textBase64"), encoded(3, 'e')}},
            token);
    });
    // A book record with no volumes: it addresses the book by its id alone and touches no volume
    // or chapter.
    QTest::newRow("rename book") << Attempt(
        [](HttpsProbe &probe, const QString &token, const Seed &s) {
            return probe.postJson(QStringLiteral("cloud/action/uploadMsg"),
                                  bookRecord(s.bookId, {}), token);
        });
}

// Whatever user B names of user A's, B gets the answer an unknown id gets, and A's
// store is exactly as it was.
void TestServiceCloud::otherUsersIdsAreUnknownIds()
{
    QFETCH(Attempt, attempt);
    const Account a = account();
    const Account b = account();
    const Seed s = seed(a);
    QVERIFY(s.bookId > 0 && s.chapId > 0);
    // Taken after the seeding and before B sends anything, so any trace of B's requests shows as a
    // difference.
    const QJsonObject before = state(a);

    // Ids far above anything the run creates, in the order of Seed's fields: book, volume,
    // chapter, other chapter.
    const Seed unknown{999999, 999998, 999997, 999996};
    // The unknown ids go first and set the standard the answer for A's real ids is held to, so the
    // test does not need to know each route's refusal.
    const ProbeReply asUnknown = attempt(*m_probe, b.token, unknown);
    const ProbeReply asForeign = attempt(*m_probe, b.token, s);
    // Without this, two successful answers with equal codes would pass the comparison below.
    QVERIFY(!asUnknown.success());
    QVERIFY2(!asForeign.success(), asForeign.body.constData());
    // Code and message are compared apart, since a different wording alone would tell B that the
    // id exists.
    QCOMPARE(asForeign.code(), asUnknown.code());
    QCOMPARE(asForeign.message(), asUnknown.message());
    QCOMPARE(state(a), before);

    // The owner still reaches it.
    const ProbeReply own = attempt(*m_probe, a.token, s);
    // Proves the request itself was well formed, so that B's refusal came from B being the wrong
    // user. It comes last because some of the attempts delete or change A's records.
    QVERIFY2(own.success(), own.body.constData());
}

// A foreign id at the top of an upload is refused, but a foreign id of a volume or chapter inside
// an upload to one's own book is treated like an unknown one: the upload succeeds and the records
// are made new for B.
void TestServiceCloud::foreignIdsInsideAnUploadMakeNewRecords()
{
    const Account a = account();
    const Account b = account();
    const Seed s = seed(a);
    const QJsonObject before = state(a);

    // The book's id is 0, so B makes a book of its own and only the nested ids are A's.
    const ProbeReply reply =
        upload(b, bookRecord(0, {subRecord(s.subId, QStringLiteral("B卷"), 1,
                                           {chapRecord(s.chapId, QStringLiteral("B章"), 2)})}));
    QVERIFY2(reply.success(), reply.body.constData());
    const QJsonObject sub = reply.data()[QStringLiteral("uploadSubs")].toArray().at(0).toObject();
    // B's answer has to carry an id of its own; A's id in it would mean that the upload had
    // reached A's volume.
    QVERIFY(sub.value(QStringLiteral("subId")).toInteger() != s.subId);
    const QJsonObject chap = sub.value(QStringLiteral("uploadChaps")).toArray().at(0).toObject();
    QVERIFY(chap.value(QStringLiteral("chapId")).toInteger() != s.chapId);
    // A new chapter: nothing stored yet, so its text is wanted.
    QCOMPARE(chap.value(QStringLiteral("md5")).toString(), QString());
    // The comparison covers names, order and texts at once, so a moved or renamed record of A
    // would show here.
    QCOMPARE(state(a), before);
}

// Sends one chapter record with other text fields and follows what happens to them in three
// places: the upload's reply, the book read back, and the stored text itself.
void TestServiceCloud::uploadMsgIsAnUpsertThatLeavesTextFields()
{
    const Account a = account();
    const Seed s = seed(a);

    // A record-only upload of the first chapter with a new name, another md5, time
    // and length, and no word of the second chapter or the outline.
    QJsonObject renamed =
        chapRecord(s.chapId, QStringLiteral("一改"), 21, QStringLiteral("MD5NEW"), 500, 999);
    // The volume is named by its id and holds one of its two chapters, so the missing chapter and
    // the missing outline test that absence in an upload is not a deletion.
    const ProbeReply reply = upload(
        a, bookRecord(s.bookId, {subRecord(s.subId, QStringLiteral("第一卷"), 11, {renamed})}));
    QVERIFY2(reply.success(), reply.body.constData());
    const QJsonObject echoed =
        reply.data()[QStringLiteral("uploadSubs")][0][QStringLiteral("uploadChaps")][0].toObject();
    QCOMPARE(echoed.value(QStringLiteral("chapId")).toInteger(), s.chapId);
    QCOMPARE(echoed.value(QStringLiteral("position")).toInteger(), 21);
    // The reply tells the text fields as stored, not as sent: "MD5A", 77 and 5 against the sent
    // "MD5NEW", 500 and 999. A client that took its own values back would believe its text was in
    // the cloud.
    QCOMPARE(echoed.value(QStringLiteral("md5")).toString(), QStringLiteral("MD5A"));
    QCOMPARE(echoed.value(QStringLiteral("textUpdatedAt")).toInteger(), 77);
    QCOMPARE(echoed.value(QStringLiteral("chapLength")).toInteger(), 5);
    // The sent md5 differs from the stored one and the sent time 500 is not below 77, so the
    // service asks for the text.
    QCOMPARE(echoed.value(QStringLiteral("canUpload")).toBool(), true);

    const ProbeReply book = post(a, QStringLiteral("getUserBook"),
                                 {{QStringLiteral("bookId"), QString::number(s.bookId)}});
    const QJsonArray subs = book.data()[QStringLiteral("uploadSubs")].toArray();
    // The outline was not in the last upload and is still there, after the ordinary volume.
    QCOMPARE(subs.size(), 2);
    const QJsonArray chaps = subs.at(0)[QStringLiteral("uploadChaps")].toArray();
    QCOMPARE(chaps.size(), 2);
    // Name and text fields are told apart within one record: the name is the new one, the md5 the
    // old one.
    QCOMPARE(chaps.at(0)[QStringLiteral("chapName")].toString(), QStringLiteral("一改"));
    QCOMPARE(chaps.at(0)[QStringLiteral("md5")].toString(), QStringLiteral("MD5A"));
    QCOMPARE(chaps.at(1)[QStringLiteral("chapId")].toInteger(), s.otherChapId);
    // A special volume is answered with its fixed id -2, not with an id of its own row.
    QCOMPARE(subs.at(1)[QStringLiteral("subId")].toInteger(), -2);
    QCOMPARE(subs.at(1)[QStringLiteral("uploadChaps")].toArray().size(), 1);
    // Records go without texts.
    QVERIFY(!chaps.at(0).toObject().contains(QStringLiteral("text")));

    // Read from the store itself, since the md5 above would look right even if the text had been
    // lost.
    const QJsonObject stored =
        state(a)[QStringLiteral("books")][0][QStringLiteral("subs")][0].toObject();
    QCOMPARE(stored[QStringLiteral("chaps")][0][QStringLiteral("textBase64")].toString(),
             encoded(30, 'a'));
}

void TestServiceCloud::canUpload_data()
{
    QTest::addColumn<QString>("sentMd5");
    QTest::addColumn<qint64>("sentTime");
    QTest::addColumn<bool>("expected");
    // Stored: md5 "MD5A", text time 77.
    QTest::newRow("same text") << QStringLiteral("MD5A") << qint64(90) << false;
    // The stored time is 77: a sent 90 is newer, an equal 77 still counts as uploadable, and 50 is
    // older than the cloud's text and is not asked for. An equal md5 settles it before any time is
    // looked at.
    QTest::newRow("changed, newer") << QStringLiteral("MD5B") << qint64(90) << true;
    QTest::newRow("changed, same time") << QStringLiteral("MD5B") << qint64(77) << true;
    QTest::newRow("changed, cloud newer") << QStringLiteral("MD5B") << qint64(50) << false;
}

// Sends two chapters in one upload. The first runs through the rows against the seeded text; the
// second has no stored text and is sent with time 1, which shows that the comparison of times
// applies only where there is a text to protect.
void TestServiceCloud::canUpload()
{
    QFETCH(QString, sentMd5);
    QFETCH(qint64, sentTime);
    QFETCH(bool, expected);
    const Account a = account();
    const Seed s = seed(a);
    const ProbeReply reply = upload(
        a, bookRecord(s.bookId,
                      {subRecord(s.subId, QStringLiteral("第一卷"), 11,
                                 {chapRecord(s.chapId, QStringLiteral("一"), 21, sentMd5, sentTime),
                                  chapRecord(s.otherChapId, QStringLiteral("二"), 22,
                                             QStringLiteral("ANY"), 1)})}));
    const QJsonArray chaps =
        reply.data()[QStringLiteral("uploadSubs")][0][QStringLiteral("uploadChaps")].toArray();
    // The reply keeps the order sent, so index 0 is the chapter with the row's md5 and time.
    QCOMPARE(chaps.at(0)[QStringLiteral("canUpload")].toBool(), expected);
    // A chapter without a stored text always wants its text, whatever the times say.
    QCOMPARE(chaps.at(1)[QStringLiteral("canUpload")].toBool(), true);
}

// Reads the book over the client's route and writes it as one line, so a failed comparison shows
// both orders at a glance. Deleted records do not appear, as that route leaves them out.
QString TestServiceCloud::layout(const Account &who, qint64 bookId)
{
    const ProbeReply book = post(who, QStringLiteral("getUserBook"),
                                 {{QStringLiteral("bookId"), QString::number(bookId)}});
    // A distinct text instead of an empty one, so a failed read is not mistaken for a book without
    // volumes.
    if (!book.success())
        return QStringLiteral("(not read)");
    QStringList volumes;
    for (const QJsonValue &sub : book.data()[QStringLiteral("uploadSubs")].toArray()) {
        QStringList chapters;
        for (const QJsonValue &chap : sub[QStringLiteral("uploadChaps")].toArray())
            chapters << chap[QStringLiteral("chapName")].toString();
        // A volume without chapters becomes "B[]", which keeps empty volumes visible. The special
        // volumes show their wire names, such as "|outline|".
        volumes << sub[QStringLiteral("subName")].toString() + u'[' + chapters.join(u' ') + u']';
    }
    return volumes.join(u' ');
}

// Each row gives what happens in the cloud before the deletion, the items the deletion sends,
// whether the service reports the record as kept, and the layout it leaves. The book is the same
// in each row, and the callbacks receive its ids through the Sender.
void TestServiceCloud::deletionsJudgedByWhatTheSenderHeardOrWrote_data()
{
    QTest::addColumn<bool>("volume"); // deleteUserSubs, else deleteUserChaps
    QTest::addColumn<Arrange>("arrange");
    QTest::addColumn<Items>("items");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<QString>("expected"); // the book's layout afterwards

    // For rows in which the cloud is still as the sender heard of it.
    const Arrange nothing = [](const Sender &) { return true; };
    // Starts from the record as heard and lets a row change one thing in it. An empty function is
    // allowed and skipped, which is what {} in the rows below stands for. The captures are copies,
    // as the items are built later, inside the test.
    const auto deleteOne = [](const char *name, std::function<void(QJsonObject &)> change) {
        return Items([=](const Sender &x) {
            QJsonObject item = x.heard(name);
            if (change)
                change(item);
            return QJsonArray{item};
        });
    };
    // The two layouts the chapter rows can end in: 一 deleted, or the book as it was made.
    const QString oneGone = QStringLiteral("卷一[二] 卷二[三 四]");
    const QString whole = QStringLiteral("卷一[一 二] 卷二[三 四]");

    // An item with nothing but the id gives the service nothing to judge by, and the chapter is
    // deleted.
    QTest::newRow("chapter, an older client without what it heard")
        << false << nothing << Items([](const Sender &x) {
               return QJsonArray{QJsonObject{{QStringLiteral("chapId"), x.id("一")}}};
           })
        << false << oneGone;
    QTest::newRow("chapter, as heard")
        << false << nothing << deleteOne("一", {}) << false << oneGone;
    // The stored record is now at 5000 with key "B-一" while the item says 1001 and "A-一": neither
    // the time nor the writer matches, so the chapter is kept.
    QTest::newRow("chapter renamed elsewhere since") << false << Arrange([](const Sender &x) {
        return x.upload(QStringLiteral("卷一"), x.chapter("一", 'B', 5000), 501).success();
    }) << deleteOne("一", {}) << true << whole;
    // The time differs as in the row before, but the stored key is the sender's own. The sender
    // changed the record itself and never got the answer, so its deletion still goes through.
    QTest::newRow("chapter written last by the sender, its answer lost")
        << false << Arrange([](const Sender &x) {
               return x.upload(QStringLiteral("卷一"), x.chapter("一", 'A', 5000), 501).success();
           })
        << deleteOne("一", {}) << false << oneGone;
    // Without a key in the item, the service cannot take the last writer for the sender, and the
    // differing time alone decides: kept.
    QTest::newRow("written last by another, sent with no key")
        << false << Arrange([](const Sender &x) {
               return x.upload(QStringLiteral("卷一"), x.chapter("一", 'B', 5000), 501).success();
           })
        << deleteOne("一", [](QJsonObject &item) { item.remove(QStringLiteral("localKey")); })
        << true << whole;
    // The record's writer is the sender, yet the text came from B afterwards. The key of the
    // record does not cover the text, so the chapter stays with B's text.
    QTest::newRow("record written by the sender, the text since by another")
        << false << Arrange([](const Sender &x) {
               return x.upload(QStringLiteral("卷一"), x.chapter("一", 'A', 5000), 501).success() &&
                      x.text("一", 'B', QStringLiteral("MD5B")).success();
           })
        << deleteOne("一", {}) << true << whole;
    // The stored md5 is "MD5A" while the item still says there is no text; as A's key came with
    // that text, the difference is the sender's own and the chapter goes.
    QTest::newRow("text written last by the sender, its answer lost")
        << false << Arrange([](const Sender &x) {
               return x.text("一", 'A', QStringLiteral("MD5A")).success();
           })
        << deleteOne("一", {}) << false << oneGone;

    // A volume: as this computer sees it.
    const auto volumeItem = [](QList<const char *> held,
                               QList<std::pair<const char *, const char *>> movedOut) {
        return Items([=](const Sender &x) {
            QJsonArray chapters;
            for (const char *name : held)
                chapters.append(x.heard(name));
            // Time 501 and key "A-卷二" are those the volume was stored with, so in these rows the
            // volume record itself matches and the verdict rests on its chapters.
            QJsonObject item{{QStringLiteral("subId"), x.made->ids.value(QStringLiteral("卷二"))},
                             {QStringLiteral("updatedAt"), 501},
                             {QStringLiteral("localKey"), QStringLiteral("A-卷二")},
                             {QStringLiteral("uploadChaps"), chapters}};
            QJsonArray moved;
            for (const auto &[name, to] : movedOut) {
                const QString target = QString::fromUtf8(to);
                const qint64 toId = target == QLatin1String("other")  ? x.made->other
                                    : target == QLatin1String("none") ? 999999
                                                                      : x.made->ids.value(target);
                moved.append(QJsonObject{{QStringLiteral("chapId"), x.id(name)},
                                         {QStringLiteral("subId"), toId}});
            }
            // Left out when nothing was moved, so the plain rows send no "movedOut" at all.
            if (!moved.isEmpty())
                item.insert(QStringLiteral("movedOut"), moved);
            return QJsonArray{item};
        });
    };
    // The listed chapters are the ones the cloud holds there and both are as heard, so the volume
    // goes with them.
    QTest::newRow("volume, as heard") << true << nothing << volumeItem({"三", "四"}, {}) << false
                                      << QStringLiteral("卷一[一 二]");
    // As with a single chapter, an item with the bare id is not judged against anything and
    // deletes the volume and its chapters.
    QTest::newRow("volume, an older client without its chapters")
        << true << nothing << Items([](const Sender &x) {
               return QJsonArray{QJsonObject{
                   {QStringLiteral("subId"), x.made->ids.value(QStringLiteral("卷二"))}}};
           })
        << false << QStringLiteral("卷一[一 二]");
    // One changed chapter keeps the whole volume: 四 is unchanged and stays as well, so the result
    // is the full book and not a volume with 三 alone.
    QTest::newRow("volume, a chapter of it renamed elsewhere since")
        << true << Arrange([](const Sender &x) {
               return x.upload(QStringLiteral("卷二"), x.chapter("三", 'B', 5000), 501).success();
           })
        << volumeItem({"三", "四"}, {}) << true << whole;
    // The change at 5000 carries the sender's key, so it does not hold the deletion back.
    QTest::newRow("volume, a chapter of it written last by the sender")
        << true << Arrange([](const Sender &x) {
               return x.upload(QStringLiteral("卷二"), x.chapter("三", 'A', 5000), 501).success();
           })
        << volumeItem({"三", "四"}, {}) << false << QStringLiteral("卷一[一 二]");
    // 四 is not deleted with its old volume but goes to the end of 卷一, which gives "一 二 四"; 三 is
    // deleted.
    QTest::newRow("volume, 四 moved out to 卷一 by the sender")
        << true << nothing << volumeItem({"三"}, {{"四", "卷一"}}) << false
        << QStringLiteral("卷一[一 二 四]");
    // With no volume to move 四 into, deleting 卷二 would lose a chapter the sender meant to keep, so
    // the service keeps everything.
    QTest::newRow("volume, 四 moved out to a volume the cloud does not hold")
        << true << nothing << volumeItem({"三"}, {{"四", "none"}}) << true << whole;
    // Another user's volume is treated like one that does not exist, and the stranger's store is
    // compared at the end of the test.
    QTest::newRow("volume, 四 moved out to another user's volume")
        << true << nothing << volumeItem({"三"}, {{"四", "other"}}) << true << whole;
    // The cloud holds 四 in this volume and the item does not mention it, neither as held nor as
    // moved out. The sender does not know of it, so the volume is kept.
    QTest::newRow("volume, 四 not listed (moved there elsewhere)")
        << true << nothing << volumeItem({"三"}, {}) << true << whole;
    // The cloud still has 一 in 卷一, but the sender lists it inside 卷二. It is deleted with that
    // volume, which leaves 卷一 with 二 alone.
    QTest::newRow("volume, 一 moved in by the sender")
        << true << nothing << volumeItem({"三", "四", "一"}, {}) << false
        << QStringLiteral("卷一[二]");
    // The chapter moved in was changed by B since, and that keeps the volume and leaves 一 in 卷一,
    // where the cloud has it.
    QTest::newRow("volume, 一 moved in by the sender, renamed elsewhere since")
        << true << Arrange([](const Sender &x) {
               return x.upload(QStringLiteral("卷一"), x.chapter("一", 'B', 5000), 501).success();
           })
        << volumeItem({"三", "四", "一"}, {}) << true << whole;
    // Deleted already on another computer: nothing is kept of it, and what the sender moved
    // into it goes, unless changed since.
    const auto deletedElsewhere = [](const Sender &x) {
        // The bare id again, so this first deletion goes through whatever the volume holds.
        const QJsonObject item{
            {QStringLiteral("subId"), x.made->ids.value(QStringLiteral("卷二"))}};
        return x
            .post(QStringLiteral("deleteUserSubs"),
                  {{QStringLiteral("uploadSubsJson"), json(QJsonArray{item})}})
            .success();
    };
    // Repeating a deletion already done is no error and reports nothing as kept.
    QTest::newRow("volume deleted already")
        << true << Arrange(deletedElsewhere) << volumeItem({"三", "四"}, {}) << false
        << QStringLiteral("卷一[一 二]");
    // The volume has been deleted before, but 一 in 卷一 is still alive in the cloud; the sender's
    // list takes it along.
    QTest::newRow("volume deleted already, 一 moved in by the sender")
        << true << Arrange(deletedElsewhere) << volumeItem({"三", "四", "一"}, {}) << false
        << QStringLiteral("卷一[二]");
    // Here the volume is gone already and the item is still answered as kept, because 一 is left
    // alive. The layout shows 卷一 whole and no 卷二.
    QTest::newRow("volume deleted already, 一 moved in by the sender, renamed elsewhere since")
        << true << Arrange([deletedElsewhere](const Sender &x) {
               return deletedElsewhere(x) &&
                      x.upload(QStringLiteral("卷一"), x.chapter("一", 'B', 5000), 501).success();
           })
        << volumeItem({"三", "四", "一"}, {}) << true << QStringLiteral("卷一[一 二]");
    QTest::newRow("volume, another user's chapter listed as moved in")
        << true << nothing << Items([volumeItem](const Sender &x) {
               // Takes the ordinary item apart and adds the foreign chapter by its bare id, so the
               // list reads as heard except for that entry. It has to be ignored: the deletion
               // succeeds and keeps nothing.
               QJsonObject item = volumeItem({"三", "四"}, {})(x).at(0).toObject();
               QJsonArray chapters = item.value(QStringLiteral("uploadChaps")).toArray();
               chapters.append(QJsonObject{{QStringLiteral("chapId"), x.made->otherChapter}});
               item.insert(QStringLiteral("uploadChaps"), chapters);
               return QJsonArray{item};
           })
        << false << QStringLiteral("卷一[一 二]");
}

// A deletion deletes a record the cloud holds as the sender last heard of it, or as the
// sender itself last wrote it (by the key of its row there), and keeps one another computer
// changed since; a volume goes as the sender sees it.
void TestServiceCloud::deletionsJudgedByWhatTheSenderHeardOrWrote()
{
    QFETCH(bool, volume);
    QFETCH(Arrange, arrange);
    QFETCH(Items, items);
    QFETCH(bool, kept);
    QFETCH(QString, expected);

    const Account a = account();
    const Account stranger = account();
    // The second account's book supplies the foreign ids, and it has to exist even in the rows
    // that do not use them, since its state is compared at the end.
    const Seed strangers = seed(stranger);
    QVERIFY(strangers.bookId > 0);
    const QJsonObject strangerBefore = state(stranger);

    // Gives a record its key and replaces the helper's time: 501 for names containing 卷, which are
    // the volumes, and 1001 for the chapters. These numbers have to agree with Sender::heard and
    // the volume item in the table, or a deletion sent "as heard" would no longer match.
    const auto keyed = [](QJsonObject record, const QString &key) {
        record.insert(QStringLiteral("localKey"), key);
        record.insert(QStringLiteral("updatedAt"), key.contains(u'卷') ? 501 : 1001);
        return record;
    };
    const QJsonArray chapters1{keyed(chapRecord(0, QStringLiteral("一"), 1), "A-一"),
                               keyed(chapRecord(0, QStringLiteral("二"), 2), "A-二")};
    const QJsonArray chapters2{keyed(chapRecord(0, QStringLiteral("三"), 3), "A-三"),
                               keyed(chapRecord(0, QStringLiteral("四"), 4), "A-四")};
    // One upload makes both volumes with their chapters, each under a key of computer A.
    const ProbeReply made = upload(
        a, bookRecord(0, {keyed(subRecord(0, QStringLiteral("卷一"), 1, chapters1), "A-卷一"),
                          keyed(subRecord(0, QStringLiteral("卷二"), 2, chapters2), "A-卷二")}));
    QVERIFY2(made.success(), made.body.constData());
    Made ids;
    ids.bookId = made.data()[QStringLiteral("bookId")].toInteger();
    // The ids are gathered by the names in the reply, so the callbacks can speak of 三 or 卷二
    // without knowing a number.
    for (const QJsonValue &sub : made.data()[QStringLiteral("uploadSubs")].toArray()) {
        ids.ids.insert(sub[QStringLiteral("subName")].toString(),
                       sub[QStringLiteral("subId")].toInteger());
        for (const QJsonValue &chap : sub[QStringLiteral("uploadChaps")].toArray())
            ids.ids.insert(chap[QStringLiteral("chapName")].toString(),
                           chap[QStringLiteral("chapId")].toInteger());
    }
    ids.other = strangers.subId;
    ids.otherChapter = strangers.chapId;
    // Checks the starting point once, so a wrong layout at the end can only come from the steps
    // after it.
    QCOMPARE(layout(a, ids.bookId), QStringLiteral("卷一[一 二] 卷二[三 四]"));

    Sender sender;
    sender.made = &ids;
    // Captures the locals of this test by reference; the callback is used only while they exist.
    sender.post = [&](const QString &path, const Form &form) {
        // The marker form from Sender::upload: its text is parsed again and sent as a JSON body.
        // Any other form goes out as it is.
        if (form.size() == 1 && form.first().first == QLatin1String("__json"))
            return m_probe->postJson(QStringLiteral("cloud/action/") + path,
                                     QJsonDocument::fromJson(form.first().second.toUtf8()).object(),
                                     a.token);
        return post(a, path, form);
    };
    // An arrangement whose upload was refused stops the row here, before its deletion is judged
    // against a cloud that was never changed.
    QVERIFY(arrange(sender));

    // Built after the arrangement, but from fixed times and ids, so the items show what the sender
    // last heard and not what the cloud holds now.
    const QJsonArray asked = items(sender);
    const ProbeReply reply = volume ? post(a, QStringLiteral("deleteUserSubs"),
                                           {{QStringLiteral("uploadSubsJson"), json(asked)}})
                                    : post(a, QStringLiteral("deleteUserChaps"),
                                           {{QStringLiteral("uploadChapsJson"), json(asked)}});
    // A deletion that keeps a record is still a successful request; what was kept is told in the
    // reply's list.
    QVERIFY2(reply.success(), reply.body.constData());
    const QJsonArray keptIds = reply.data()[QStringLiteral("kept")].toArray();
    // Each row deletes a single record, so the first item's id is the one to look for.
    const qint64 askedId =
        asked.at(0)[volume ? QStringLiteral("subId") : QStringLiteral("chapId")].toInteger();
    QCOMPARE(keptIds.contains(QJsonValue(askedId)), kept);
    // Besides the asked id, nothing else may be reported, such as a chapter of the volume that was
    // kept with it.
    QCOMPARE(keptIds.size(), kept ? 1 : 0);
    QCOMPARE(layout(a, ids.bookId), expected);
    // Nothing of another user's moves or goes.
    QCOMPARE(state(stranger), strangerBefore);
}

// Volumes -1 and -2 are named by a fixed id in each book. Uploading them again has to find the
// volume already there rather than add another, as an ordinary volume sent with id 0 would.
void TestServiceCloud::specialVolumesAreOnePerBook()
{
    const Account a = account();
    const QJsonArray subs{
        subRecord(-1, QStringLiteral("作品相关"), 1, {chapRecord(0, QStringLiteral("设定"), 5)}),
        subRecord(-2, QStringLiteral("大纲"), 2, {})};
    const ProbeReply first = upload(a, bookRecord(0, subs));
    QVERIFY(first.success());
    const qint64 bookId = first.data()[QStringLiteral("bookId")].toInteger();
    const QJsonObject relate = first.data()[QStringLiteral("uploadSubs")][0].toObject();
    QCOMPARE(relate.value(QStringLiteral("subId")).toInteger(), -1);
    // The name the client sent is replaced by the wire name, so the stored name does not depend on
    // what the client calls the volume.
    QCOMPARE(relate.value(QStringLiteral("subName")).toString(), QStringLiteral("|relate|"));
    QCOMPARE(first.data()[QStringLiteral("uploadSubs")][1][QStringLiteral("subName")].toString(),
             QStringLiteral("|outline|"));

    // The first book's id is now known and goes in; the volumes are sent exactly as at first, with
    // their fixed ids.
    QJsonObject again = bookRecord(bookId, subs);
    QVERIFY(upload(a, again).success());
    QVERIFY(upload(a, again).success());
    const QJsonArray stored =
        state(a)[QStringLiteral("books")][0][QStringLiteral("subs")].toArray();
    // Three uploads carried the two special volumes six times in all, and two are stored. The
    // state is used because it would show deleted duplicates too.
    QCOMPARE(stored.size(), 2);
}

// As soon as one record in an upload has an "order", the upload is a partial one: records with an
// index are placed there and the others keep their place or go last. With no "order" anywhere, the
// position in the upload is the place.
void TestServiceCloud::partialUploadPlacesByOrder()
{
    const Account a = account();
    const Seed s = seed(a);
    // A new chapter placed between the two, sent alone with "order" 1.
    QJsonObject middle = chapRecord(0, QStringLiteral("插入"), 30);
    // Index 1 among the two stored chapters puts the new one between them: 一, 插入, 二.
    middle.insert(QStringLiteral("order"), 1);
    QJsonObject sub = subRecord(s.subId, QStringLiteral("第一卷"), 11, {middle});
    // The volume is placed at 0 and was first already, so only its new chapter changes the book.
    sub.insert(QStringLiteral("order"), 0);
    QVERIFY(upload(a, bookRecord(s.bookId, {sub})).success());

    const ProbeReply book = post(a, QStringLiteral("getUserBook"),
                                 {{QStringLiteral("bookId"), QString::number(s.bookId)}});
    const QJsonArray chaps =
        book.data()[QStringLiteral("uploadSubs")][0][QStringLiteral("uploadChaps")].toArray();
    QStringList names;
    for (const QJsonValue &c : chaps)
        names << c[QStringLiteral("chapName")].toString();
    QCOMPARE(names,
             QStringList({QStringLiteral("一"), QStringLiteral("插入"), QStringLiteral("二")}));

    // A second volume after the first; then a partial upload that names both volumes
    // without placing them (second first) leaves the volumes where they were.
    const ProbeReply full =
        upload(a, bookRecord(s.bookId, {subRecord(s.subId, QStringLiteral("第一卷"), 11, {}),
                                        subRecord(0, QStringLiteral("第二卷"), 13, {})}));
    // Index 1 in this reply is the second volume sent, which is the new one.
    const qint64 second =
        full.data()[QStringLiteral("uploadSubs")][1][QStringLiteral("subId")].toInteger();
    // Placed at 0, where it already stands. Together with the new chapter's index it makes the
    // upload a partial one, although neither volume has an index.
    QJsonObject placed = chapRecord(s.chapId, QStringLiteral("一"), 21);
    placed.insert(QStringLiteral("order"), 0);
    QJsonObject moved = chapRecord(0, QStringLiteral("新章"), 31);
    moved.insert(QStringLiteral("order"), 0);
    QVERIFY(upload(a, bookRecord(s.bookId,
                                 {subRecord(second, QStringLiteral("第二卷"), 13, {moved}),
                                  subRecord(s.subId, QStringLiteral("第一卷"), 11, {placed})}))
                .success());
    const QJsonArray volumes = post(a, QStringLiteral("getUserBook"),
                                    {{QStringLiteral("bookId"), QString::number(s.bookId)}})
                                   .data()[QStringLiteral("uploadSubs")]
                                   .toArray();
    // The upload named the second volume first. Had the service read that as their order, the
    // names here would be swapped.
    QCOMPARE(volumes.at(0)[QStringLiteral("subName")].toString(), QStringLiteral("第一卷"));
    QCOMPARE(volumes.at(1)[QStringLiteral("subName")].toString(), QStringLiteral("第二卷"));
    // 一 was sent with its id and the other two were not mentioned, so the volume still has its
    // three chapters.
    QCOMPARE(volumes.at(0)[QStringLiteral("uploadChaps")].toArray().size(), 3);
}

// Follows a text through storing and both ways of reading it, and then shows that a refused upload
// leaves it alone. It uses the chapter the seeding left without a text.
void TestServiceCloud::textIsStoredByteIdenticalAndAlwaysInTheRecord()
{
    const Account a = account();
    const Seed s = seed(a);
    const Form other{{QStringLiteral("chapId"), QString::number(s.otherChapId)}};
    // No text stored yet: "" in both reads, never an absent key.
    ProbeReply chap = post(a, QStringLiteral("getUserChap"), other);
    // The key itself is checked apart from its value, because reading a missing key would give an
    // empty text as well.
    QVERIFY(chap.data().toObject().contains(QStringLiteral("text")));
    QCOMPARE(chap.data()[QStringLiteral("text")].toString(), QStringLiteral(""));
    QCOMPARE(post(a, QStringLiteral("getUserChapText"), other).data().toString(), QString());

    // 64 bytes are one more than a multiple of three, so the text ends in "=="; with the "+/" at
    // its start it holds the characters that form encoding is most likely to alter.
    const QString text = encoded(64, 'z');
    // Guards the test's own input: without these characters the comparison below would prove less
    // than it says.
    QVERIFY(text.contains(QLatin1Char('+')) && text.contains(QLatin1Char('/')) &&
            text.endsWith(QLatin1Char('=')));
    const ProbeReply stored = uploadText(
        a, chapRecord(s.otherChapId, QStringLiteral("二"), 22, QStringLiteral("MD5Z"), 123, 64),
        text);
    QVERIFY2(stored.success(), stored.body.constData());
    // A text upload does set the text fields, in contrast to a record upload, and its reply tells
    // them.
    QCOMPARE(stored.data()[QStringLiteral("md5")].toString(), QStringLiteral("MD5Z"));
    QCOMPARE(stored.data()[QStringLiteral("textUpdatedAt")].toInteger(), 123);
    // This route answers with the bare text as its data, while getUserChap has it inside the
    // chapter record; both must give it back character for character.
    QCOMPARE(post(a, QStringLiteral("getUserChapText"), other).data().toString(), text);
    QCOMPARE(
        post(a, QStringLiteral("getUserChap"), other).data()[QStringLiteral("text")].toString(),
        text);

    // Not Base64 at all: refused, the stored text stays.
    const ProbeReply bad = uploadText(
        a, chapRecord(s.otherChapId, QStringLiteral("二"), 22, QStringLiteral("MD5Q"), 124, 1),
        QStringLiteral("not base64!"));
    // The text time 124 is newer than 123, so the refusal comes from the content and not from the
    // age.
    QVERIFY(!bad.success());
    QCOMPARE(post(a, QStringLiteral("getUserChapText"), other).data().toString(), text);
}

void TestServiceCloud::olderTextNeverReplacesANewerOne_data()
{
    // The seeded text's time is 77.
    QTest::addColumn<qint64>("textTime");
    QTest::addColumn<bool>("taken");
    QTest::newRow("older") << qint64(76) << false;
    QTest::newRow("much older") << qint64(0) << false;
    QTest::newRow("same time") << qint64(77) << true;
    QTest::newRow("newer") << qint64(78) << true;
}

// Sends a different text for the seeded chapter at the row's time. Only the time varies, so the
// rows pin down where the limit lies: 76 is refused and 77, the stored time itself, is taken.
void TestServiceCloud::olderTextNeverReplacesANewerOne()
{
    QFETCH(qint64, textTime);
    QFETCH(bool, taken);
    const Account a = account();
    const Seed s = seed(a);
    QVERIFY(s.chapId > 0);
    const QJsonObject before = state(a);
    const ProbeReply reply = uploadText(
        a, chapRecord(s.chapId, QStringLiteral("一"), 21, QStringLiteral("MD5B"), textTime, 6),
        encoded(30, 'b'));
    // Success has to match the row exactly, so a refusal of an equal time fails the test as much
    // as the taking of an older one.
    QCOMPARE(reply.success(), taken);
    const QJsonObject chap =
        state(a)[QStringLiteral("books")][0][QStringLiteral("subs")][0][QStringLiteral("chaps")][0]
            .toObject();
    if (taken) {
        QCOMPARE(chap.value(QStringLiteral("md5")).toString(), QStringLiteral("MD5B"));
        return;
    }
    // The refusal has a code of its own, distinct from the one for a full quota, so that a client
    // can tell that it must fetch first.
    QCOMPARE(reply.code(), 409);
    QCOMPARE(reply.message(), QStringLiteral("云端的章节内容较新，请先同步"));
    // The whole state is compared: the refused text must not show up as a replaced text or in the
    // used capacity either.
    QCOMPARE(state(a), before);
}

// The 34 uploads replace 34 texts, namely the seeded one and the first 33 sent, which is two more
// than the 32 that are kept.
void TestServiceCloud::historyKeepsTheNewest32()
{
    const Account a = account();
    const Seed s = seed(a);
    // Time, md5 and length all change with the number, so each call is a new and newer text: call
    // 0 has time 100 and 20 bytes, call 33 has time 133 and 53 bytes.
    const auto send = [&](int i) {
        return uploadText(a,
                          chapRecord(s.chapId, QStringLiteral("一"), 21,
                                     QStringLiteral("MD5-%1").arg(i), 100 + i, i),
                          encoded(20 + i, 'h'));
    };
    for (int i = 0; i < 34; ++i)
        QVERIFY(send(i).success());
    // The same text again replaces nothing.
    QVERIFY(send(33).success());
    const QJsonObject chap =
        state(a)[QStringLiteral("books")][0][QStringLiteral("subs")][0][QStringLiteral("chaps")][0]
            .toObject();
    // The count stays at 32 although more texts were replaced, and repeating the last upload did
    // not push a copy of the current text into it.
    QCOMPARE(chap.value(QStringLiteral("historyCount")).toInteger(), 32);
    // The current text is the last one sent, 20 + 33 = 53 bytes; the limit applies to the replaced
    // texts and not to this one.
    QCOMPARE(chap.value(QStringLiteral("textBase64")).toString(), encoded(53, 'h'));
}

// Sets the quota a little above what the seeded book uses and sends texts on both sides of the
// limit, then lowers the quota below the stored amount and does the same again.
void TestServiceCloud::quotaRefusesGrowthWithCode1000()
{
    const Account a = account();
    const Seed s = seed(a);
    // Written with this-> because the local variable has the function's name. For the seeded book
    // it is 94: 40 characters of text and 54 bytes of names, where 15 Chinese characters take
    // three bytes each and "|outline|" takes 9.
    const qint64 used = this->used(a);
    // The text, and the texts of the records as UTF-8 (names, group, progress,
    // introduction; the outline volume is stored under its wire name).
    QCOMPARE(used, encoded(30, 'a').size() +
                       QStringLiteral("云书默认第一章简介第一卷|outline|一二纲").toUtf8().size());
    // That is room for 100 more bytes: a first text of 80 fits, and replacing it with one of 120
    // does not.
    setQuota(a, used + 100);

    const auto send = [&](qint64 chapId, int bytes, const QString &md5) {
        return uploadText(a, chapRecord(chapId, QStringLiteral("x"), 22, md5, 300, bytes),
                          encoded(bytes, 'q'));
    };
    QVERIFY(send(s.otherChapId, 60, QStringLiteral("FITS")).success()); // 80 bytes of Base64
    // 90 bytes become 120 characters, 40 more than the 80 they would replace, while about 20 are
    // left. What counts is the growth over the stored text.
    const ProbeReply full = send(s.otherChapId, 90, QStringLiteral("FULL"));
    QVERIFY(!full.success());
    QCOMPARE(full.code(), 1000);
    QCOMPARE(full.message(), QStringLiteral("云盘容量不足"));
    const QJsonObject chap =
        state(a)[QStringLiteral("books")][0][QStringLiteral("subs")][0][QStringLiteral("chaps")][1]
            .toObject();
    // The refused upload must not have cleared or relabelled the text that was there.
    QCOMPARE(chap.value(QStringLiteral("md5")).toString(), QStringLiteral("FITS"));

    // Over the quota after it was lowered: a smaller text is still taken.
    m_service.control(QStringLiteral("user"),
                      {{QStringLiteral("id"), a.id}, {QStringLiteral("maxCapacity"), 10}});
    // With a quota of 10 the user is far over it, but 8 characters in place of 80 make the store
    // smaller, and such an upload is taken.
    QVERIFY(send(s.otherChapId, 6, QStringLiteral("SMALL")).success());
    // Nine bytes are 12 characters, more than the 8 now stored, so growth is refused again.
    QCOMPARE(send(s.otherChapId, 9, QStringLiteral("BIGGER")).code(), 1000);

    // The user record reports the storage in use.
    const ProbeReply me =
        m_probe->get(QStringLiteral("user/action/userInfo?userId=%1").arg(a.id), a.token);
    // The client's user record and the control route must agree on the amount, as the client shows
    // its user the first one.
    QCOMPARE(me.data()[QStringLiteral("usedCapacity")].toInteger(),
             state(a)[QStringLiteral("usedCapacity")].toInteger());
}

// Replaced texts count against the quota but may not use it up: old ones are dropped before an
// edit of the same size is refused.
void TestServiceCloud::replacedTextsOnlyUseTheRoomLeft()
{
    const Account a = account();
    const Seed s = seed(a);
    // The room is 1000 bytes. The chapter's first text of 400 leaves 600, which holds one replaced
    // text of 400 and not a second one.
    const qint64 quota = used(a) + 1000;
    setQuota(a, quota);
    // Twenty edits of a 400-character text: each replaces one of the same size.
    const auto edit = [&](int i, char fill) {
        // 300 bytes make exactly 400 characters of Base64. Each edit has a newer time and its own
        // md5, so none is taken for a repeat or for an older text.
        return uploadText(a,
                          chapRecord(s.otherChapId, QStringLiteral("二"), 22,
                                     QStringLiteral("E%1").arg(i), 200 + i, 300),
                          QString::fromLatin1(QByteArray(300, fill).toBase64()));
    };
    // Twenty texts of 400 characters would need 8000 bytes if they were all kept; each upload has
    // to succeed in a room of 1000.
    for (int i = 0; i < 20; ++i) {
        const ProbeReply sent = edit(i, char('a' + i));
        QVERIFY2(sent.success(), sent.body.constData());
    }
    const QJsonObject stored = state(a);
    const QJsonObject chap =
        stored[QStringLiteral("books")][0][QStringLiteral("subs")][0][QStringLiteral("chaps")][1]
            .toObject();
    // The newest text is the one stored, so making room never touched the live text.
    QCOMPARE(chap.value(QStringLiteral("md5")).toString(), QStringLiteral("E19"));
    // The room left holds only the newest replaced text; all of it is counted.
    QCOMPARE(chap.value(QStringLiteral("historyCount")).toInteger(), 1);
    // The bound holds with the kept replaced text included in the sum.
    QVERIFY(stored[QStringLiteral("usedCapacity")].toInteger() <= quota);

    // Without a quota the replaced texts stay, and count.
    setQuota(a, 0);
    // Measured after the quota was lifted, so the next edit is the only change between the two
    // readings.
    const qint64 before = used(a);
    QVERIFY(edit(20, 'z').success());
    // The new text takes the place of one of the same size, and the old one is kept beside it: 400
    // more bytes in total.
    QCOMPARE(used(a), before + 400);
}

// Each row adds one part to the book's record for a user who is already over the quota. Covers and
// introductions are held to the quota, while names and new records are let through up to an
// allowance.
void TestServiceCloud::bookUploadsPastTheQuota_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<int>("code"); // 0: taken
    // 3004 bytes, which is 4008 characters of Base64: much smaller than the size limit on covers,
    // so the quota is what refuses it.
    const QString cover =
        QString::fromLatin1((QByteArray("\xff\xd8\xff\xe0") + QByteArray(3000, 'c')).toBase64());
    QTest::newRow("new cover") << QStringLiteral("bookImg") << QJsonValue(cover) << 1000;
    // The character takes three bytes in UTF-8, so 500 of them are 1500 bytes while staying below
    // the limit on an introduction's length.
    QTest::newRow("longer introduction")
        << QStringLiteral("introduction") << QJsonValue(QString(500, QChar(0x7b80))) << 1000;
    // The program sends a book's records before its texts and stops the job at the
    // first text refused for capacity: records go up, within an allowance.
    QTest::newRow("new chapter records")
        << QStringLiteral("uploadSubs")
        << QJsonValue(QJsonArray{subRecord(0, QStringLiteral("新卷"), 31,
                                           {chapRecord(0, QStringLiteral("新章一"), 32),
                                            chapRecord(0, QStringLiteral("新章二"), 33)})})
        << 0;
    // 90 bytes of name against a quota that is already exceeded: taken, because it counts as part
    // of the records.
    QTest::newRow("longer book name")
        << QStringLiteral("bookName") << QJsonValue(QString(30, QChar(0x540d))) << 0;
    // Records that would take the user far past the quota are not.
    QJsonArray many;
    // 600 chapters with names of 600 three-byte characters come to 1,080,000 bytes. Each name
    // alone is within the limit on names, so what refuses the upload is the sum.
    for (int i = 0; i < 600; ++i)
        many.append(chapRecord(0, QString(600, QChar(0x540d)), 100 + i));
    QTest::newRow("records past the allowance")
        << QStringLiteral("uploadSubs")
        << QJsonValue(QJsonArray{subRecord(0, QStringLiteral("卷"), 31, many)}) << 1000;
}

// Runs the row's upload with a quota of 1 byte, which the seeded book exceeds from the start. A
// row that is taken must then be stopped at its first text; a row that is refused must leave
// nothing and pass once the quota is lifted.
void TestServiceCloud::bookUploadsPastTheQuota()
{
    QFETCH(QString, key);
    QFETCH(QJsonValue, value);
    QFETCH(int, code);
    const Account a = account();
    const Seed s = seed(a);
    const qint64 before = used(a);
    setQuota(a, 1);
    QJsonObject book = bookRecord(s.bookId, {});
    // Replaces the field of the same name, so the row's value goes in place of the plain record's
    // volumes, name or introduction.
    book.insert(key, value);
    const ProbeReply reply = upload(a, book);
    if (code == 0) {
        QVERIFY2(reply.success(), reply.body.constData());
        // Records taken past the quota are still counted, so they bring the user further over it.
        QVERIFY(used(a) > before);
        // The first text is where the full quota is refused.
        const QJsonObject chap =
            reply.data()[QStringLiteral("uploadSubs")].toArray().isEmpty()
                ? chapRecord(s.otherChapId, QStringLiteral("二"), 22)
                : reply.data()[QStringLiteral("uploadSubs")][0][QStringLiteral("uploadChaps")][0]
                      .toObject();
        // Uses a chapter the upload has just made, or the seeded one without a text when the row
        // sent no volumes. Its 40 characters are growth, and the user is over the quota.
        const ProbeReply text = uploadText(a, chap, encoded(30, 't'));
        QCOMPARE(text.code(), 1000);
        QCOMPARE(text.message(), QStringLiteral("云盘容量不足"));
        return;
    }
    QVERIFY(!reply.success());
    // The code is the one for a full quota, which tells this refusal from one for an oversized
    // part.
    QCOMPARE(reply.code(), code);
    QCOMPARE(reply.message(), QStringLiteral("云盘容量不足"));
    // Nothing of the refused upload stays.
    QCOMPARE(used(a), before);
    // With room for it, it is taken and counted.
    setQuota(a, 0);
    // The same book is sent again unchanged, which shows that nothing but the quota stood against
    // it.
    QVERIFY(upload(a, book).success());
    QVERIFY(used(a) > before);
}

// A row has either a book to upload or a text; the empty one tells the test which request to send.
// Each value lies just above its limit, such as a name of 1001 characters or a text of 65537
// bytes.
void TestServiceCloud::oversizedPartsAreRefused_data()
{
    QTest::addColumn<QJsonObject>("book");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    const QJsonObject plain = bookRecord(0, {});
    // Copies the plain book and sets one field in it, so a row has a single oversized part and the
    // message can be tied to it.
    const auto with = [&plain](const QString &key, const QJsonValue &value) {
        QJsonObject book = plain;
        book.insert(key, value);
        return book;
    };
    // Four bytes of image header and 300 KB of filling, above the 256 KB that the test later shows
    // to be accepted.
    const QString bigCover = QString::fromLatin1(
        (QByteArray("\xff\xd8\xff\xe0") + QByteArray(300 * 1024, 'c')).toBase64());
    const QString longName(1001, QLatin1Char('n'));
    QTest::newRow("cover of 300 KB")
        << with(QStringLiteral("bookImg"), bigCover) << QString() << QStringLiteral("封面图片过大");
    QTest::newRow("book name") << with(QStringLiteral("bookName"), longName) << QString()
                               << QStringLiteral("书籍信息过长");
    QTest::newRow("group") << with(QStringLiteral("group"), longName) << QString()
                           << QStringLiteral("书籍信息过长");
    QTest::newRow("progress") << with(QStringLiteral("progress"), longName) << QString()
                              << QStringLiteral("书籍信息过长");
    QTest::newRow("introduction") << with(QStringLiteral("introduction"),
                                          QString(10001, QLatin1Char('i')))
                                  << QString() << QStringLiteral("书籍信息过长");
    QTest::newRow("volume name") << bookRecord(0, {subRecord(0, longName, 1, {})}) << QString()
                                 << QStringLiteral("书籍信息过长");
    QTest::newRow("chapter name") << bookRecord(0, {subRecord(0, QStringLiteral("卷"), 1,
                                                              {chapRecord(0, longName, 2)})})
                                  << QString() << QStringLiteral("书籍信息过长");
    // One byte more than 65536 before it is encoded. The book stays an empty object, since this
    // row is sent over the text route.
    QTest::newRow("chapter text over 64 KB")
        << QJsonObject() << encoded(65537, 't') << QStringLiteral("单章字节数大于了65KB");
}

// Checks each part against its own limit with the quota lifted, then sends the largest sizes that
// are still taken, all in one book.
void TestServiceCloud::oversizedPartsAreRefused()
{
    QFETCH(QJsonObject, book);
    QFETCH(QString, text);
    QFETCH(QString, message);
    // However much room the user has.
    const Account a = account();
    const Seed s = seed(a);
    setQuota(a, 0);
    const QJsonObject before = state(a);
    // An empty text means the row is about the book's record. The text is sent for the chapter
    // without one, at a time above 0, so its size is the only thing against it.
    const ProbeReply refused = text.isEmpty()
                                   ? upload(a, book)
                                   : uploadText(a,
                                                chapRecord(s.otherChapId, QStringLiteral("二"), 22,
                                                           QStringLiteral("BIG"), 400, 1),
                                                text);
    QVERIFY(!refused.success());
    QCOMPARE(refused.message(), message);
    // A volume or book made before the oversized part was noticed would show here.
    QCOMPARE(state(a), before);

    // The largest of each that the program sends is taken.
    QJsonObject largest = bookRecord(
        s.bookId, {subRecord(s.subId, QString(1000, QLatin1Char('v')), 11,
                             {chapRecord(s.chapId, QString(1000, QLatin1Char('c')), 21)})});
    // Names of 1000 characters and an introduction of 10000 are each one character below what the
    // rows above have refused.
    largest.insert(QStringLiteral("bookName"), QString(1000, QLatin1Char('n')));
    largest.insert(QStringLiteral("introduction"), QString(10000, QLatin1Char('i')));
    // 256 KB before encoding. With it the book is at its largest in each part at once, which shows
    // that the limits apply to the parts and not to their sum.
    largest.insert(QStringLiteral("bookImg"),
                   QString::fromLatin1(QByteArray(256 * 1024, 'c').toBase64()));
    const ProbeReply taken = upload(a, largest);
    QVERIFY2(taken.success(), taken.body.constData());
    // 65016 bytes stay below the 65536 at which the table's row starts to be refused.
    QVERIFY(uploadText(
                a,
                chapRecord(s.otherChapId, QStringLiteral("二"), 22, QStringLiteral("MAX"), 401, 1),
                encoded(65016, 'm'))
                .success());
}

// The second column lists the names whose bytes are freed: 一 alone is 3 bytes, and the volume with
// both its chapters is five characters or 15 bytes.
void TestServiceCloud::deletedChaptersKeepOnlyTheirLastText_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("freedNames"); // the names the deletion drops
    QTest::newRow("chapter deleted") << QStringLiteral("deleteUserChaps") << QStringLiteral("一");
    QTest::newRow("deleted with its volume")
        << QStringLiteral("deleteUserSubs") << QStringLiteral("第一卷一二");
}

// A computer that never fetched a chapter's text restores it after the other computer
// deleted it: the cloud keeps the deleted chapter's last text for its owner, and nothing
// else of it. What is kept is counted; a deleted book keeps nothing.
void TestServiceCloud::deletedChaptersKeepOnlyTheirLastText()
{
    // Replaces the seeded text once, deletes the chapter by either route, and then asks for it in
    // the different ways a client can: the text, the record, the book, as a stranger, and by an
    // upload.
    QFETCH(QString, route);
    QFETCH(QString, freedNames);
    const Account a = account();
    const Seed s = seed(a);
    // A replaced text in the history, then the chapter goes.
    const QString last = encoded(40, 'b');
    // Time 90 is after the seeded 77, so this becomes the chapter's current text and the seeded
    // one its single replaced text.
    QVERIFY(uploadText(
                a, chapRecord(s.chapId, QStringLiteral("一"), 21, QStringLiteral("B"), 90, 1), last)
                .success());
    const qint64 before = used(a);
    // Both routes end in the same state of the chapter. They differ in the field they take and in
    // whether the volume's name goes too.
    const Form deletion =
        route == QLatin1String("deleteUserChaps")
            ? Form{{QStringLiteral("uploadChapsJson"),
                    json(QJsonArray{QJsonObject{{QStringLiteral("chapId"), s.chapId}}})}}
            : Form{{QStringLiteral("uploadSubsJson"),
                    json(QJsonArray{QJsonObject{{QStringLiteral("subId"), s.subId}}})}};
    QVERIFY(post(a, route, deletion).success());
    // The state lists deleted records in their places, so the first chapter of the first volume is
    // still the one looked for.
    const QJsonObject chap =
        state(a)[QStringLiteral("books")][0][QStringLiteral("subs")][0][QStringLiteral("chaps")][0]
            .toObject();
    QCOMPARE(chap.value(QStringLiteral("deleted")).toBool(), true);
    // The current text outlives the deletion, whereas the replaced text and the name next to it
    // are gone.
    QCOMPARE(chap.value(QStringLiteral("textBase64")).toString(), last);
    QCOMPARE(chap.value(QStringLiteral("historyCount")).toInteger(), 0);
    QCOMPARE(chap.value(QStringLiteral("chapName")).toString(), QString());
    // The replaced text and the names are freed; the kept text still counts.
    QCOMPARE(used(a), before - encoded(30, 'a').size() - freedNames.toUtf8().size());

    // Its owner fetches the text; the record stays out of the lists.
    const Form chapForm{{QStringLiteral("chapId"), QString::number(s.chapId)}};
    // The text route still answers for a deleted chapter, while the record route gives 404 for the
    // same id. A client restoring the chapter depends on the first.
    const ProbeReply text = post(a, QStringLiteral("getUserChapText"), chapForm);
    QVERIFY2(text.success(), text.body.constData());
    QCOMPARE(text.data().toString(), last);
    QCOMPARE(post(a, QStringLiteral("getUserChap"), chapForm).code(), 404);
    const ProbeReply book = post(a, QStringLiteral("getUserBook"),
                                 {{QStringLiteral("bookId"), QString::number(s.bookId)}});
    // Neither the chapter nor a volume still holding it may be listed; after the volume's deletion
    // the inner loop has only the outline to go through.
    for (const QJsonValue &sub : book.data()[QStringLiteral("uploadSubs")].toArray()) {
        for (const QJsonValue &c : sub[QStringLiteral("uploadChaps")].toArray())
            QVERIFY(c[QStringLiteral("chapId")].toInteger() != s.chapId);
    }
    // Another user gets what an unknown id gets.
    const Account b = account();
    // The text kept for the owner must not become readable through the id alone: a stranger gets
    // 404, the same as for an id that was never given.
    const ProbeReply foreign = post(b, QStringLiteral("getUserChapText"), chapForm);
    QVERIFY(!foreign.success());
    QCOMPARE(foreign.code(), 404);
    // The body is searched too, since a refusal that carried the text would pass the check of the
    // code.
    QVERIFY(!foreign.body.contains(last.toLatin1()));
    // A text upload for it is refused: the kept text stays the deleted chapter's last one.
    QCOMPARE(uploadText(a,
                        chapRecord(s.chapId, QStringLiteral("一"), 21, QStringLiteral("C"), 95, 1),
                        encoded(40, 'c'))
                 .code(),
             404);
    // The refused upload has not replaced the kept text, so the owner can still restore from it.
    QCOMPARE(post(a, QStringLiteral("getUserChapText"), chapForm).data().toString(), last);
    // A deleted chapter stored without a text (as deletions used to leave it) has none to
    // give: no empty answer.
    QVERIFY(m_service
                .control(QStringLiteral("corrupt-text"),
                         {{QStringLiteral("chapId"), s.chapId},
                          {QStringLiteral("mode"), QStringLiteral("absent")}})
                .value(QStringLiteral("success"))
                .toBool());
    // An empty text as the answer would let a client restore the chapter as empty, so the missing
    // text is answered with 404 instead.
    QCOMPARE(post(a, QStringLiteral("getUserChapText"), chapForm).code(), 404);
}

// What deleted records keep besides the live ones gives way before an upload is refused:
// the replaced texts of live chapters first, then the deleted chapters' last texts.
void TestServiceCloud::keptTextsGiveWayReplacedOnesFirst()
{
    // Sets up two kinds of kept text of 400 bytes each, one replaced text of 二 and the last text
    // of the deleted 一, and then tightens the room in two steps to see which goes first.
    const Account a = account();
    const Seed s = seed(a);
    // Plain filling without the two special bytes: 300 bytes make 400 characters and 600 make 800,
    // which is what the arithmetic below counts in.
    const auto text = [](int bytes, char fill) {
        return QString::fromLatin1(QByteArray(bytes, fill).toBase64());
    };
    // The number gives each edit a newer time and its own md5; the size is free, so a later edit
    // can also grow the live text.
    const auto edit = [&](int i, int bytes, char fill) {
        return uploadText(a,
                          chapRecord(s.otherChapId, QStringLiteral("二"), 22,
                                     QStringLiteral("E%1").arg(i), 200 + i, bytes),
                          text(bytes, fill));
    };
    const auto chaps = [&] {
        return state(a)[QStringLiteral("books")][0][QStringLiteral("subs")][0]
                       [QStringLiteral("chaps")]
                           .toArray();
    };
    // Asks for the text as the owner's client would, so both the kept text and its absence are
    // seen through the answer.
    const auto keptText = [&] {
        return post(a, QStringLiteral("getUserChapText"),
                    {{QStringLiteral("chapId"), QString::number(s.chapId)}});
    };
    // 一 is deleted with a text of 400 bytes; 二 keeps one replaced text of 400 bytes.
    QVERIFY(uploadText(a,
                       chapRecord(s.chapId, QStringLiteral("一"), 21, QStringLiteral("D"), 90, 300),
                       text(300, 'd'))
                .success());
    // The first edit fills the empty chapter and the second replaces it, so exactly one replaced
    // text exists.
    QVERIFY(edit(1, 300, 'e').success());
    QVERIFY(edit(2, 300, 'f').success());
    // With this deletion the 400 bytes of 一 change from live to kept; its own replaced text, the
    // seeded one, is dropped.
    QVERIFY(post(a, QStringLiteral("deleteUserChaps"),
                 {{QStringLiteral("uploadChapsJson"),
                   json(QJsonArray{QJsonObject{{QStringLiteral("chapId"), s.chapId}}})}})
                .success());
    QCOMPARE(chaps()[1][QStringLiteral("historyCount")].toInteger(), 1);
    // What is left after taking off both kept texts of 400 bytes: the bytes that belong to live
    // records.
    const qint64 live = used(a) - 800;

    // Room for 500 bytes besides the live ones: the next edit of 二 keeps no replaced
    // text, and the deleted chapter's text stays.
    setQuota(a, live + 500);
    // The edit has the size of the text it replaces, so the live bytes do not change. Of the kept
    // texts only one of 400 fits into 500.
    const ProbeReply same = edit(3, 300, 'g');
    QVERIFY2(same.success(), same.body.constData());
    QCOMPARE(chaps()[1][QStringLiteral("historyCount")].toInteger(), 0);
    // The deleted chapter's text won over the replaced one, as it is the last copy of that chapter
    // in the cloud.
    QCOMPARE(keptText().data().toString(), text(300, 'd'));
    QCOMPARE(used(a), live + 400);

    // A longer 二 takes 400 of those bytes: the deleted chapter's text gives way rather than
    // the upload being refused, and its fetch answers that it is gone.
    const ProbeReply longer = edit(4, 600, 'h');
    // The text grows from 400 to 800 and leaves 100 of the 500 bytes. The kept 400 no longer fit,
    // and the live upload goes first.
    QVERIFY2(longer.success(), longer.body.constData());
    QCOMPARE(chaps()[0][QStringLiteral("textBase64")], QJsonValue());
    QCOMPARE(keptText().code(), 404);
    // The same number as before, but it now consists of the growth of 二 and no kept text at all.
    QCOMPARE(used(a), live + 400);
}

// When the quota has no room for every text kept of the deleted chapters, the ones deleted
// first give way, whatever their ids.
void TestServiceCloud::keptTextsGiveWayOldestDeletionFirst()
{
    // The chapter with the higher id is deleted first. If the store went by id instead of by the
    // time of deletion, the wrong text would be given up and the test would notice.
    const Account a = account();
    const Seed s = seed(a);
    QVERIFY(s.chapId > 0 && s.otherChapId > s.chapId);
    // The service runs on the same machine, so its deletion times and this clock can be compared
    // to the millisecond.
    const auto clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
    const auto remove = [&](qint64 chapId) {
        return post(a, QStringLiteral("deleteUserChaps"),
                    {{QStringLiteral("uploadChapsJson"),
                      json(QJsonArray{QJsonObject{{QStringLiteral("chapId"), chapId}}})}});
    };
    const auto keptText = [&](qint64 chapId) {
        return post(a, QStringLiteral("getUserChapText"),
                    {{QStringLiteral("chapId"), QString::number(chapId)}});
    };
    // 一 holds a text of 40 bytes (the seed's), 二 one of 400. 二 is deleted first, then 一.
    const QString second = QString::fromLatin1(QByteArray(300, 'b').toBase64());
    // 400 characters for 二 against the 40 of the seeded text. The different sizes let the used
    // capacity tell which of the two was dropped.
    QVERIFY(uploadText(
                a,
                chapRecord(s.otherChapId, QStringLiteral("二"), 22, QStringLiteral("B"), 90, 300),
                second)
                .success());
    QVERIFY(remove(s.otherChapId).success());
    const qint64 firstDeletion = clock();
    // Waits until the clock has moved on by at least a millisecond; two deletions within the same
    // one would have no order to go by.
    while (clock() <= firstDeletion) {
    }
    QVERIFY(remove(s.chapId).success());
    // 440 is the sum of the two kept texts, 400 and 40. With room for 420, giving up either one
    // would be enough, so which one goes is decided by the rule alone.
    const qint64 live = used(a) - 440;

    // Room for 420 bytes besides the live ones: the text of 二 gives way, that of 一 stays.
    setQuota(a, live + 420);
    QJsonObject book = bookRecord(s.bookId, {});
    // A book upload with the same fields and no records adds nothing to the live bytes. It is sent
    // so that the store has an upload in which to bring the kept texts under the new quota.
    book.insert(QStringLiteral("keepPlaces"), true);
    const ProbeReply touched = upload(a, book);
    QVERIFY2(touched.success(), touched.body.constData());
    QCOMPARE(keptText(s.chapId).data().toString(), encoded(30, 'a'));
    QCOMPARE(keptText(s.otherChapId).code(), 404);
    // The live bytes and the 40 of the chapter that was deleted last.
    QCOMPARE(used(a), live + 40);
}

void TestServiceCloud::deletedBooksKeepNothing()
{
    const Account a = account();
    const Seed s = seed(a);
    // 一 is deleted first, and keeps its last text while the book stays.
    QVERIFY(post(a, QStringLiteral("deleteUserChaps"),
                 {{QStringLiteral("uploadChapsJson"),
                   json(QJsonArray{QJsonObject{{QStringLiteral("chapId"), s.chapId}}})}})
                .success());

    // A deleted book keeps no cover, introduction, name or text, its deleted chapters'
    // texts included: storing and deleting over and over cannot pile up what the quota
    // does not see.
    QJsonObject book = bookRecord(s.bookId, {});
    // With the cover, the introduction, the names and two texts, each kind of content that counts
    // is present before the book is deleted.
    book.insert(QStringLiteral("bookImg"),
                QString::fromLatin1(QByteArray("\xff\xd8\xff\xe0 jpeg").toBase64()));
    QVERIFY(upload(a, book).success());
    QVERIFY(uploadText(
                a, chapRecord(s.otherChapId, QStringLiteral("二"), 22, QStringLiteral("O"), 91, 1),
                encoded(40, 'o'))
                .success());
    // Deletes the whole book, including the chapter deleted before, whose text was still being
    // kept until then.
    QVERIFY(post(a, QStringLiteral("deleteUserBooks"),
                 {{QStringLiteral("uploadMsgsJson"),
                   json(QJsonArray{QJsonObject{{QStringLiteral("bookId"), s.bookId}}})}})
                .success());
    const QJsonObject stored = state(a)[QStringLiteral("books")][0].toObject();
    QCOMPARE(stored.value(QStringLiteral("bookImgBytes")).toInteger(), 0);
    QCOMPARE(stored.value(QStringLiteral("bookImgMd5")).toString(), QString());
    QCOMPARE(stored.value(QStringLiteral("introduction")).toString(), QString());
    QCOMPARE(stored.value(QStringLiteral("bookName")).toString(), QString());
    // Goes through the deleted volumes and chapters as well; the state still lists them, but as
    // empty rows.
    for (const QJsonValue &sub : stored[QStringLiteral("subs")].toArray()) {
        QCOMPARE(sub[QStringLiteral("subName")].toString(), QString());
        for (const QJsonValue &c : sub[QStringLiteral("chaps")].toArray()) {
            QVERIFY(c[QStringLiteral("textBase64")].isNull());
            QCOMPARE(c[QStringLiteral("chapName")].toString(), QString());
        }
    }
    // Nothing in a deleted book counts any more. As it was the user's only book, the sum is 0 and
    // not just smaller.
    QCOMPARE(state(a)[QStringLiteral("usedCapacity")].toInteger(), 0);
    // 一 could still be fetched after its own deletion, but not after the deletion of its book.
    QCOMPARE(post(a, QStringLiteral("getUserChapText"),
                  {{QStringLiteral("chapId"), QString::number(s.chapId)}})
                 .code(),
             404);
}

// A client that keeps storing covers, introductions, names and edited texts, and
// deletes what it stored, holds no more than its quota (and the records' allowance),
// counted from what the store holds.
void TestServiceCloud::storingOverAndOverStaysNearTheQuota()
{
    // Repeats the most expensive uploads a client can make, eight books with 34 texts each, and
    // adds up what is stored. Individual uploads may be refused, as long as the reason is the
    // quota.
    const Account a = account();
    const qint64 quota = 200 * 1024;
    setQuota(a, quota);
    // 60 KB of image become 81920 characters, within the size allowed for a cover but a large part
    // of the 200 KB quota, so a few rounds are enough to fill it.
    const QString cover = QString::fromLatin1(QByteArray(60 * 1024, 'c').toBase64());
    for (int round = 0; round < 8; ++round) {
        // A new book each round, with names of 1000 three-byte characters, 3000 bytes each, and an
        // introduction of 30000 bytes added below.
        QJsonObject book =
            bookRecord(0, {subRecord(0, QString(1000, QChar(0x5377)), 1,
                                     {chapRecord(0, QString(1000, QChar(0x7ae0)), 2)})});
        book.insert(QStringLiteral("bookImg"), cover);
        book.insert(QStringLiteral("introduction"), QString(10000, QChar(0x7b80)));
        const ProbeReply up = upload(a, book);
        // Once the quota is full, a round ends here, without texts and without a deletion; another
        // code than 1000 would be a different problem and fails the test.
        if (!up.success()) {
            QCOMPARE(up.code(), 1000);
            continue;
        }
        const QJsonObject chap =
            up.data()[QStringLiteral("uploadSubs")][0][QStringLiteral("uploadChaps")][0].toObject();
        // 34 edits are two more than the number of replaced texts kept, so that limit is reached
        // as well if the quota leaves the room for it.
        for (int edit = 0; edit < 34; ++edit) {
            QJsonObject sent = chap;
            sent.insert(QStringLiteral("md5"), QStringLiteral("M%1").arg(edit));
            sent.insert(QStringLiteral("textUpdatedAt"), 1000 + edit);
            // The letter changes with each edit and starts again after 26, but the md5 and the
            // time go on counting, so each edit is a new text.
            QByteArray raw(60 * 1024, char('a' + edit % 26));
            const ProbeReply reply = uploadText(a, sent, QString::fromLatin1(raw.toBase64()));
            if (!reply.success())
                QCOMPARE(reply.code(), 1000);
        }
        // Every other book is deleted again.
        if (round % 2 == 1) {
            QVERIFY(post(a, QStringLiteral("deleteUserBooks"),
                         {{QStringLiteral("uploadMsgsJson"),
                           json(QJsonArray{QJsonObject{
                               {QStringLiteral("bookId"), up.data()[QStringLiteral("bookId")]}}})}})
                        .success());
        }
    }

    // What the store holds, deleted records included.
    qint64 held = 0;
    // A sum made from the listed contents, not from the service's own count, so an error in that
    // count cannot hide what is stored.
    const QJsonObject stored = state(a);
    for (const QJsonValue &b : stored[QStringLiteral("books")].toArray()) {
        held += b[QStringLiteral("bookImgBytes")].toInteger() +
                b[QStringLiteral("introduction")].toString().toUtf8().size() +
                b[QStringLiteral("bookName")].toString().toUtf8().size();
        for (const QJsonValue &sub : b[QStringLiteral("subs")].toArray()) {
            held += sub[QStringLiteral("subName")].toString().toUtf8().size();
            for (const QJsonValue &c : sub[QStringLiteral("chaps")].toArray()) {
                // The state tells how many replaced texts there are, but not their sizes. All the
                // texts sent here are equally long, so the current text's length stands for each
                // of them.
                const qint64 textBytes = c[QStringLiteral("textBase64")].toString().size();
                held += c[QStringLiteral("chapName")].toString().toUtf8().size() + textBytes +
                        c[QStringLiteral("historyCount")].toInteger() * textBytes;
            }
        }
    }
    // One megabyte above the quota is the margin for the records, which may go past it; the texts
    // and covers sent would exceed this bound many times over.
    QVERIFY2(held <= quota + 1024 * 1024, qPrintable(QString::number(held)));
    // The service may count more than the sum made here, but counting less would mean that stored
    // bytes escape the quota.
    QVERIFY(stored[QStringLiteral("usedCapacity")].toInteger() >= held);
}

// Deletes a chapter, its volume and its book one after the other, and after each step checks that
// the record is gone from the client's answers. Clients notice a change by the book's
// lastUpdatedAt, so a deletion has to move it forward.
void TestServiceCloud::deletionsHideRecordsAndMoveLastUpdatedAt()
{
    const Account a = account();
    const Seed s = seed(a);
    // Reads the first book of the listing, which is the account's only one.
    const auto lastUpdated = [&] {
        return post(a, QStringLiteral("getAllUserBooks"), {})
            .data()[0][QStringLiteral("lastUpdatedAt")]
            .toInteger();
    };
    const qint64 before = lastUpdated();
    QVERIFY(before >= 1022); // the newest record time the client sent

    // An empty list of deletions is a valid request.
    QVERIFY(post(a, QStringLiteral("deleteUserChaps"),
                 {{QStringLiteral("uploadChapsJson"), QStringLiteral("[]")}})
                .success());
    QVERIFY(post(a, QStringLiteral("deleteUserChaps"),
                 {{QStringLiteral("uploadChapsJson"),
                   json(QJsonArray{QJsonObject{{QStringLiteral("chapId"), s.otherChapId},
                                               {QStringLiteral("subId"), s.subId}}})}})
                .success());
    // A deletion leaves no record with a new time behind in the book, so the book's time has to
    // tell of it.
    QVERIFY(lastUpdated() > before);
    ProbeReply book = post(a, QStringLiteral("getUserBook"),
                           {{QStringLiteral("bookId"), QString::number(s.bookId)}});
    // The first volume had two chapters, and the one left is the seeded chapter with the text.
    QCOMPARE(book.data()[QStringLiteral("uploadSubs")][0][QStringLiteral("uploadChaps")]
                 .toArray()
                 .size(),
             1);
    QCOMPARE(post(a, QStringLiteral("getUserChap"),
                  {{QStringLiteral("chapId"), QString::number(s.otherChapId)}})
                 .code(),
             404);

    QVERIFY(post(a, QStringLiteral("deleteUserSubs"),
                 {{QStringLiteral("uploadSubsJson"),
                   json(QJsonArray{QJsonObject{{QStringLiteral("subId"), s.subId}}})}})
                .success());
    // The volume's deletion named no chapter, yet the chapter in it can no longer be read.
    QCOMPARE(post(a, QStringLiteral("getUserChap"),
                  {{QStringLiteral("chapId"), QString::number(s.chapId)}})
                 .code(),
             404);

    QVERIFY(post(a, QStringLiteral("deleteUserBooks"),
                 {{QStringLiteral("uploadMsgsJson"),
                   json(QJsonArray{QJsonObject{{QStringLiteral("bookId"), s.bookId}}})}})
                .success());
    // The book disappears from the listing, while the state below still has its row with the mark.
    QCOMPARE(post(a, QStringLiteral("getAllUserBooks"), {}).data().toArray().size(), 0);
    // Kept for the record, marked deleted, and no longer counted.
    const QJsonObject stored = state(a);
    QCOMPARE(stored[QStringLiteral("books")][0][QStringLiteral("deleted")].toBool(), true);
    QCOMPARE(stored[QStringLiteral("usedCapacity")].toInteger(), 0);
}

// A cover can be large, so the ordinary book answer leaves it out and gives its digest; a client
// compares that and fetches the image over its own route when it needs to.
void TestServiceCloud::coverTravelsWithTheImageRoute()
{
    const Account a = account();
    QJsonObject book = bookRecord(0, {});
    const QString cover = QString::fromLatin1(QByteArray("\xff\xd8\xff\xe0 jpeg").toBase64());
    book.insert(QStringLiteral("bookImg"), cover);
    book.insert(QStringLiteral("bookImgMd5"), QStringLiteral("COVERMD5"));
    const ProbeReply up = upload(a, book);
    QVERIFY(up.success());
    const QString id = QString::number(up.data()[QStringLiteral("bookId")].toInteger());
    // The image is absent as a key, not just empty, which keeps the answer from reading like a
    // book without a cover.
    const QJsonObject plain =
        post(a, QStringLiteral("getUserBook"), {{QStringLiteral("bookId"), id}}).data().toObject();
    QVERIFY(!plain.contains(QStringLiteral("bookImg")));
    QCOMPARE(plain.value(QStringLiteral("bookImgMd5")).toString(), QStringLiteral("COVERMD5"));
    const QJsonObject withImage =
        post(a, QStringLiteral("getUserBookImg"), {{QStringLiteral("bookId"), id}})
            .data()
            .toObject();
    // The image comes back in exactly the Base64 text that was sent.
    QCOMPARE(withImage.value(QStringLiteral("bookImg")).toString(), cover);

    // An upload without the cover keeps it.
    book.remove(QStringLiteral("bookImg"));
    book.insert(QStringLiteral("bookId"), id.toLongLong());
    // The digest is still in this upload but the image is not, and a missing image does not clear
    // the stored one.
    QVERIFY(upload(a, book).success());
    QCOMPARE(post(a, QStringLiteral("getUserBookImg"), {{QStringLiteral("bookId"), id}})
                 .data()[QStringLiteral("bookImg")]
                 .toString(),
             cover);
}

// 32 characters is the length of an md5 in hexadecimal. The rows take that length, one character
// more, and a megabyte, for both places where a client supplies a digest.
void TestServiceCloud::digestsAreStoredAtADigestsLength_data()
{
    QTest::addColumn<bool>("cover"); // the cover's digest, else a text's
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("taken");
    QTest::newRow("cover, an md5") << true << 32 << true;
    QTest::newRow("cover, one more") << true << 33 << false;
    QTest::newRow("cover, 1 MB") << true << 1024 * 1024 << false;
    QTest::newRow("text, an md5") << false << 32 << true;
    QTest::newRow("text, one more") << false << 33 << false;
    QTest::newRow("text, 1 MB") << false << 1024 * 1024 << false;
}

// The digest is the one thing out of bounds: the cover and the text sent with it are small, and
// the text's time 80 is above the seeded 77.
void TestServiceCloud::digestsAreStoredAtADigestsLength()
{
    QFETCH(bool, cover);
    QFETCH(int, length);
    QFETCH(bool, taken);
    const Account a = account();
    const Seed s = seed(a);
    QVERIFY(s.chapId > 0);
    const QJsonObject before = state(a);
    const QString digest(length, QLatin1Char('d'));
    ProbeReply reply;
    if (cover) {
        QJsonObject book = bookRecord(s.bookId, {});
        book.insert(QStringLiteral("bookImg"),
                    QString::fromLatin1(QByteArray("\xff\xd8\xff\xe0 jpeg").toBase64()));
        book.insert(QStringLiteral("bookImgMd5"), digest);
        reply = upload(a, book);
    } else {
        reply = uploadText(a, chapRecord(s.chapId, QStringLiteral("一"), 21, digest, 80, 5),
                           encoded(30, 'e'));
    }
    QCOMPARE(reply.success(), taken);
    const QJsonObject after = state(a);
    if (taken) {
        // Looks for the digest where the row put it, at the book or at its first chapter; the
        // accepted one is stored as sent and not computed from the content.
        QCOMPARE(cover ? after[QStringLiteral("books")][0][QStringLiteral("bookImgMd5")].toString()
                       : after[QStringLiteral("books")][0][QStringLiteral("subs")][0]
                              [QStringLiteral("chaps")][0][QStringLiteral("md5")]
                                  .toString(),
                 digest);
        return;
    }
    QCOMPARE(reply.code(), 400);
    QCOMPARE(reply.message(), QStringLiteral("参数错误"));
    // A refusal for the digest must also leave the cover or text that came with it unstored.
    QCOMPARE(after, before);
}

void TestServiceCloud::recordsOfOneUploadAreBounded_data()
{
    QTest::addColumn<int>("chapters");
    QTest::addColumn<bool>("placed"); // each chapter with its "order", as a partial upload
    // One volume record besides the chapters.
    QTest::newRow("records") << CloudQuota::MAX_RECORDS << false;
    // The limit is lower-level than a count of bytes: placed records have a limit of their own,
    // and here the volume has an index too, so one more than the permitted number is sent.
    QTest::newRow("placed records") << CloudQuota::MAX_PLACED_RECORDS << true;
}

// Sends just one record too many, the volume on top of as many chapters as the limit names. The
// constants come from CloudQuota, so the test follows when they are changed.
void TestServiceCloud::recordsOfOneUploadAreBounded()
{
    QFETCH(int, chapters);
    QFETCH(bool, placed);
    const Account a = account();
    const Seed s = seed(a);
    QVERIFY(s.bookId > 0);
    const QJsonObject before = state(a);
    QJsonArray chaps;
    for (int i = 0; i < chapters; ++i) {
        // A bare new chapter without a name. The request is about the number of records, and no
        // other limit should come into play.
        QJsonObject chap{{QStringLiteral("chapId"), 0}};
        if (placed)
            chap.insert(QStringLiteral("order"), 0);
        chaps.append(chap);
    }
    QJsonObject sub{{QStringLiteral("subId"), s.subId}, {QStringLiteral("uploadChaps"), chaps}};
    if (placed)
        sub.insert(QStringLiteral("order"), 0);
    const ProbeReply reply = upload(a, bookRecord(s.bookId, {sub}));
    QVERIFY(!reply.success());
    QCOMPARE(reply.code(), 400);
    QCOMPARE(reply.message(), QStringLiteral("章节数量过多"));
    // None of the chapters before the limit may have been stored.
    QCOMPARE(state(a), before);
}

// The first number is how many records the list holds, the second how many new ones are placed at
// its front in a single upload.
void TestServiceCloud::placementsMoveEachRecordOnce_data()
{
    QTest::addColumn<bool>("volumes"); // place volumes, else chapters of one volume
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("placed");
    QTest::newRow("chapters") << false << 3000 << 200;
    QTest::newRow("volumes") << true << 300 << 200;
}

// Each placed record moves every record after it; one upload writes a moved record
// once, however many placements move it (else one request writes the volume
// over and over, holding every other request meanwhile).
void TestServiceCloud::placementsMoveEachRecordOnce()
{
    // Fills a list, places many new records at index 0 in one upload, and measures the rows
    // written by the database around that upload. The expected names are collected along with the
    // records sent.
    QFETCH(bool, volumes);
    QFETCH(int, stored);
    QFETCH(int, placed);
    const Account a = account();
    const auto name = [](const char *prefix, int i) {
        return QStringLiteral("%1%2").arg(QLatin1String(prefix)).arg(i);
    };
    QJsonArray records;
    QStringList expected;
    for (int i = 0; i < stored; ++i) {
        records.append(volumes ? QJsonValue(subRecord(0, name("旧", i), i, {}))
                               : QJsonValue(chapRecord(0, name("旧", i), i)));
        expected << name("旧", i);
    }
    const ProbeReply first = upload(
        a, bookRecord(0, volumes ? records
                                 : QJsonArray{subRecord(0, QStringLiteral("卷"), 1, records)}));
    QVERIFY2(first.success(), first.body.constData());
    const qint64 bookId = first.data()[QStringLiteral("bookId")].toInteger();
    const qint64 subId =
        first.data()[QStringLiteral("uploadSubs")][0][QStringLiteral("subId")].toInteger();

    // Every new record goes first, so the last one sent ends first.
    records = QJsonArray();
    // All the new records ask for index 0. Of several at one index the one sent last comes first,
    // so the expected list grows at its front, ending with the first record sent just before the
    // stored ones.
    for (int i = 0; i < placed; ++i) {
        QJsonObject record =
            volumes ? subRecord(0, name("新", i), i, {}) : chapRecord(0, name("新", i), i);
        record.insert(QStringLiteral("order"), 0);
        records.append(record);
        expected.prepend(name("新", i));
    }
    // Only used when chapters are placed; for volumes the records are themselves the book's list.
    QJsonObject sub = subRecord(subId, QStringLiteral("卷"), 1, records);
    sub.insert(QStringLiteral("order"), 0);
    // -1 stands for a failed control request, so a missing counter is not mistaken for zero rows.
    const auto rowsWritten = [this] {
        const QJsonObject reply = m_service.control(QStringLiteral("rows-written"));
        return reply.value(QStringLiteral("success")).toBool()
                   ? reply.value(QStringLiteral("data")).toInteger()
                   : -1;
    };
    // Read directly before the upload, as the counter covers all the writes of the service and the
    // first upload would otherwise be included.
    const qint64 before = rowsWritten();
    QVERIFY(before >= 0);
    // With 3000 chapters and 200 placements the bound below is 3000 + 400 + 10 = 3410 rows, while
    // moving the whole list for each placement would take some 600,000.
    const ProbeReply second = upload(a, bookRecord(bookId, volumes ? records : QJsonArray{sub}));
    QVERIFY2(second.success(), second.body.constData());
    const qint64 written = m_service.control(QStringLiteral("rows-written"))
                               .value(QStringLiteral("data"))
                               .toInteger() -
                           before;
    // The stored records once, the placed ones when written and when later ones moved them,
    // the book and its volume, with room for a few more.
    QVERIFY2(written <= stored + 2 * placed + 10, qPrintable(QString::number(written)));

    const QJsonValue book = post(a, QStringLiteral("getUserBook"),
                                 {{QStringLiteral("bookId"), QString::number(bookId)}})
                                .data();
    const QJsonArray list =
        volumes ? book[QStringLiteral("uploadSubs")].toArray()
                : book[QStringLiteral("uploadSubs")][0][QStringLiteral("uploadChaps")].toArray();
    QStringList names;
    for (const QJsonValue &record : list)
        names
            << record[volumes ? QStringLiteral("subName") : QStringLiteral("chapName")].toString();
    // The order is checked too, since few rows written would be worth nothing if the placements
    // came out wrong.
    QCOMPARE(names, expected);
}

// Tests the control routes that other tests use to arrange a damaged text: each mode is set and
// then seen through the client's routes, so a test that relies on one gets the damage it asked
// for.
void TestServiceCloud::damagedTextsForTests()
{
    const Account a = account();
    const Seed s = seed(a);
    const Form chap{{QStringLiteral("chapId"), QString::number(s.chapId)}};
    // Hands back whether the control route accepted the mode; the text matters only for "set".
    const auto damage = [&](const QString &mode, const QString &text = QString()) {
        return m_service
            .control(QStringLiteral("corrupt-text"), {{QStringLiteral("chapId"), s.chapId},
                                                      {QStringLiteral("mode"), mode},
                                                      {QStringLiteral("text"), text}})
            .value(QStringLiteral("success"))
            .toBool();
    };
    QVERIFY(damage(QStringLiteral("corrupt")));
    const QString corrupt = post(a, QStringLiteral("getUserChapText"), chap).data().toString();
    // The damaged text is still there but is no longer the one uploaded, which is different from
    // the empty and the absent modes below.
    QVERIFY(!corrupt.isEmpty() && corrupt != encoded(30, 'a'));
    // The record still says the chapter has its text.
    const QJsonObject record = post(a, QStringLiteral("getUserChap"), chap).data().toObject();
    // The record keeps the md5 and length of the good text. A client therefore has no hint in the
    // record and can notice the damage only from the text.
    QCOMPARE(record.value(QStringLiteral("md5")).toString(), QStringLiteral("MD5A"));
    QCOMPARE(record.value(QStringLiteral("chapLength")).toInteger(), 5);

    QVERIFY(damage(QStringLiteral("empty")));
    // The empty mode leaves a text of no characters, and the absent mode after it leaves none at
    // all, which the state shows as null.
    QCOMPARE(post(a, QStringLiteral("getUserChapText"), chap).data().toString(), QString());
    QVERIFY(damage(QStringLiteral("absent")));
    QVERIFY(state(a)[QStringLiteral("books")][0][QStringLiteral("subs")][0][QStringLiteral("chaps")]
                    [0][QStringLiteral("textBase64")]
                        .isNull());
    QVERIFY(damage(QStringLiteral("set"), QStringLiteral("AAAA")));
    QCOMPARE(post(a, QStringLiteral("getUserChapText"), chap).data().toString(),
             QStringLiteral("AAAA"));
    // An unknown mode is refused, so a misspelt one fails at once instead of leaving the text
    // undamaged without a word.
    QVERIFY(!damage(QStringLiteral("melt")));

    // A failed text request, once.
    m_service.control(QStringLiteral("reply-once"),
                      {{QStringLiteral("path"), QStringLiteral("cloud/action/getUserChapText")},
                       {QStringLiteral("body"),
                        QStringLiteral("{\"success\":false,\"code\":500,\"message\":\"坏了\"}")}});
    // The prepared body is sent in place of the real answer. The request after it succeeds again,
    // so the replacement is used up by one reply.
    QCOMPARE(post(a, QStringLiteral("getUserChapText"), chap).message(), QStringLiteral("坏了"));
    QVERIFY(post(a, QStringLiteral("getUserChapText"), chap).success());
}

// Two changes are prepared before any request is made, each for its own path, and each waits for
// the next reply on that path: one sets a value, the other removes a key.
void TestServiceCloud::mutateOnceChangesOneReply()
{
    const Account a = account();
    const Seed s = seed(a);
    const QJsonObject book =
        bookRecord(s.bookId, {subRecord(s.subId, QStringLiteral("第一卷"), 11,
                                        {chapRecord(s.chapId, QStringLiteral("一"), 21)})});
    QVERIFY(
        m_service
            .control(QStringLiteral("mutate-once"),
                     {{QStringLiteral("path"), QStringLiteral("cloud/action/uploadMsg")},
                      {QStringLiteral("pointer"), QStringLiteral("/data/uploadSubs/0/position")},
                      {QStringLiteral("value"), 123456}})
            .value(QStringLiteral("success"))
            .toBool());
    m_service.control(QStringLiteral("mutate-once"),
                      {{QStringLiteral("path"), QStringLiteral("cloud/action/getUserChap")},
                       {QStringLiteral("pointer"), QStringLiteral("/data/text")},
                       {QStringLiteral("remove"), true}});

    ProbeReply first = upload(a, book);
    QCOMPARE(first.data()[QStringLiteral("uploadSubs")][0][QStringLiteral("position")].toInteger(),
             123456);
    // The second upload answers 11, the value sent. The change was made to the reply on its way
    // out and not to the stored volume.
    QCOMPARE(upload(a, book)
                 .data()[QStringLiteral("uploadSubs")][0][QStringLiteral("position")]
                 .toInteger(),
             11);
    const Form chap{{QStringLiteral("chapId"), QString::number(s.chapId)}};
    // The key is missing once and is back in the next answer, which is what a client's handling of
    // an incomplete reply can be tested with.
    QVERIFY(!post(a, QStringLiteral("getUserChap"), chap)
                 .data()
                 .toObject()
                 .contains(QStringLiteral("text")));
    QVERIFY(post(a, QStringLiteral("getUserChap"), chap)
                .data()
                .toObject()
                .contains(QStringLiteral("text")));
}

// A record sent without "order" in a partial upload goes after the records its list
// holds at that moment, not after one that moved away or forward earlier in the same
// upload, so that a record placed after it in the upload lands where it is asked.
void TestServiceCloud::unplacedRecordsGoAfterTheLiveOnes()
{
    const Account a = account();
    // Picks ids out of a reply by position, which follows the order in which the records were
    // sent.
    const auto subIdAt = [](const ProbeReply &reply, int sub) {
        return reply.data()[QStringLiteral("uploadSubs")][sub][QStringLiteral("subId")].toInteger();
    };
    const auto chapIdAt = [](const ProbeReply &reply, int sub, int chap) {
        return reply
            .data()[QStringLiteral("uploadSubs")][sub][QStringLiteral("uploadChaps")][chap]
                   [QStringLiteral("chapId")]
            .toInteger();
    };

    // Chapters: A holds a1 and a2, B holds b1. One upload moves a1 and a2 to B, then
    // sends A with a new chapter put last and b1 placed second.
    const ProbeReply chapters =
        upload(a, bookRecord(0, {subRecord(0, QStringLiteral("A"), 1,
                                           {chapRecord(0, QStringLiteral("a1"), 1),
                                            chapRecord(0, QStringLiteral("a2"), 2)}),
                                 subRecord(0, QStringLiteral("B"), 2,
                                           {chapRecord(0, QStringLiteral("b1"), 3)})}));
    QVERIFY(chapters.success());
    qint64 bookId = chapters.data()[QStringLiteral("bookId")].toInteger();
    QCOMPARE(layout(a, bookId), QStringLiteral("A[a1 a2] B[b1]"));
    // The two chapters leave A first, so A is empty when its own part is read. The new chapter
    // goes last in an empty list, which is index 0, and b1 placed at 1 comes after it.
    QVERIFY(
        upload(
            a,
            bookRecord(
                bookId,
                {subRecord(
                     subIdAt(chapters, 1), QStringLiteral("B"), 2,
                     {placedAt(chapRecord(chapIdAt(chapters, 0, 0), QStringLiteral("a1"), 1), 0),
                      placedAt(chapRecord(chapIdAt(chapters, 0, 1), QStringLiteral("a2"), 2), 1)}),
                 subRecord(subIdAt(chapters, 0), QStringLiteral("A"), 1,
                           {chapRecord(0, QStringLiteral("new"), 4),
                            placedAt(chapRecord(chapIdAt(chapters, 1, 0), QStringLiteral("b1"), 3),
                                     1)})}))
            .success());
    // Had the new chapter been put after the places a1 and a2 used to take, b1 at index 1 would
    // have come before it.
    QCOMPARE(layout(a, bookId), QStringLiteral("A[new b1] B[a1 a2]"));

    // Volumes: A first and B at place 3. One upload places B first, then sends a new
    // volume N put last and a new volume C placed at 3 (a volume's "order" counts the
    // related material first).
    const ProbeReply volumes =
        upload(a, bookRecord(0, {placedAt(subRecord(0, QStringLiteral("A"), 1, {}), 0),
                                 placedAt(subRecord(0, QStringLiteral("B"), 2, {}), 3)}));
    QVERIFY(volumes.success());
    bookId = volumes.data()[QStringLiteral("bookId")].toInteger();
    // Two volumes were placed at 0 and 3, but the list has no gaps: an index past the end just
    // means last.
    QCOMPARE(layout(a, bookId), QStringLiteral("A[] B[]"));
    // B goes to the front and N to the end, after A. C is sent with 4, which is index 3 once the
    // related material is counted off, so it comes after B, A and N.
    QVERIFY(upload(a, bookRecord(
                          bookId,
                          {placedAt(subRecord(subIdAt(volumes, 1), QStringLiteral("B"), 2, {}), 0),
                           subRecord(0, QStringLiteral("N"), 3, {}),
                           placedAt(subRecord(0, QStringLiteral("C"), 4, {}), 4)}))
                .success());
    QCOMPARE(layout(a, bookId), QStringLiteral("B[] A[] N[] C[]"));
}

// The columns hold lists of names. An upload such as "N@0; M@2" is two requests, and "N@3 M@1" is
// one request with two records; a name that was not stored before makes a new record.
void TestServiceCloud::placedRecordsTakeTheirIndexAmongTheLiveOnes_data()
{
    QTest::addColumn<bool>("volumes");     // place volumes, else chapters of volume V
    QTest::addColumn<QString>("stored");   // uploaded in full: V's chapters, or the volumes
    QTest::addColumn<QString>("deleted");  // then deleted
    QTest::addColumn<QString>("uploads");  // partial uploads, "name@index" or "name", by ";"
    QTest::addColumn<QString>("expected"); // V's chapters, or the volumes, in their order

    // The editor's uploads: each record with its index among the live ones of its list.
    for (const bool volumes : {false, true}) {
        // Starts a row with its kind in the name, so each case runs for chapters and for volumes
        // and a failure tells which of the two went wrong. It returns the row so the other columns
        // can be added.
        const auto row = [volumes](const char *name) -> QTestData & {
            return QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(
                       QLatin1String(volumes ? "volumes" : "chapters"), QLatin1String(name))))
                   << volumes;
        };
        // Placing a record where it already stands must not move anything, even when the records
        // come back in another order.
        row("sent again at its index") << "A B C"
                                       << ""
                                       << "B@1; A@0; C@2"
                                       << "A B C";
        // Three new records are placed at the end, each followed by a stored one sent again at its
        // old index. The old ones stay and the end grows from 3 to 6.
        row("written on, mended, written on") << "A B C"
                                              << ""
                                              << "D@3; B@1; E@4; A@0; F@5; C@2"
                                              << "A B C D E F";
        // Step by step: N A B, then N A M B, then N A M B L, where index 4 is the end of a list of
        // four.
        row("new first, between two, after the last") << "A B"
                                                      << ""
                                                      << "N@0; M@2; L@4"
                                                      << "N A M B L";
        // The index counts in the finished list. A is taken out first, leaving B C D, and index 2
        // puts it between C and D.
        row("moved back") << "A B C D"
                          << ""
                          << "A@2"
                          << "B C A D";
        row("moved forward") << "A B C D"
                             << ""
                             << "D@1"
                             << "A D B C";
        // With B deleted the live list is A C D. E at 2 gives A C E D, and C at 1 is where it
        // stands already; an index that counted B would be off by one.
        row("deleted records take no place") << "A B C D"
                                             << "B"
                                             << "E@2; C@1"
                                             << "A C E D";
        // After A is gone, index 0 is the place before B. N goes there first, and B at 0 in the
        // next upload then moves ahead of N.
        row("deleted first") << "A B C"
                             << "A"
                             << "N@0; B@0"
                             << "B N C";
        // Both indexes are places in the finished list, so M at 1 and N at 3 come out the same
        // although N was sent first.
        row("placed in one upload against the order sent") << "A B C"
                                                           << ""
                                                           << "N@3 M@1"
                                                           << "A M B N C";
        // D and A both leave the list, which is then B C; they go in at 0 and 2, and the others
        // fill what is left: D B A C.
        row("two moved in one upload") << "A B C D"
                                       << ""
                                       << "D@0 A@2"
                                       << "D B A C";
        // M was sent later and asks for the same index, so it comes before N, as it would if the
        // two had been sent in two uploads.
        row("several at one index: the last sent first") << "A B"
                                                         << ""
                                                         << "N@0 M@0"
                                                         << "M N A B";
        row("past the end") << "A B"
                            << ""
                            << "N@7"
                            << "A B N";
        // C has the only index, which makes the upload a partial one. B is already in the list and
        // stays, N is new and goes to the end.
        row("without an index: stays, or goes last") << "A B C"
                                                     << ""
                                                     << "B N C@0"
                                                     << "C A B N";
    }
    // From another volume (W holds X and Y).
    QTest::newRow("chapters: moved in from another volume") << false << "A B C"
                                                            << ""
                                                            << "X@1; Y@0"
                                                            << "Y A X B C";
    // X is not yet in this volume, so without an index it is treated like a new record and goes
    // last; the sender's volume is taken as its volume.
    QTest::newRow("chapters: moved in without an index") << false << "A B C"
                                                         << ""
                                                         << "X"
                                                         << "A B C X";
}

// A placed record takes its index among the live records of its list, the others keep
// their relative order; deleted records take no place. A volume's "order" counts the
// related material, which begins every client's list of volumes.
void TestServiceCloud::placedRecordsTakeTheirIndexAmongTheLiveOnes()
{
    // Stores the lists, deletes the row's records, plays its uploads one after another and
    // compares the layout at the end. Names stand for records throughout, and the map turns them
    // into ids.
    QFETCH(bool, volumes);
    QFETCH(QString, stored);
    QFETCH(QString, deleted);
    QFETCH(QString, uploads);
    QFETCH(QString, expected);
    const Account a = account();
    const QString V = QStringLiteral("V");
    const QString W = QStringLiteral("W");

    // A name that is not in it gives 0, and the record is then sent as a new one.
    QHash<QString, qint64> ids; // by name; chapters, or volumes
    qint64 subV = 0;
    qint64 subW = 0;
    const QStringList storedNames = stored.split(u' ', Qt::SkipEmptyParts);
    QJsonArray records;
    for (const QString &name : storedNames)
        records.append(volumes ? QJsonValue(subRecord(0, name, 1, {}))
                               : QJsonValue(chapRecord(0, name, 1)));
    // The second volume exists only when chapters are placed. It supplies X and Y to be moved in.
    const QJsonArray subs = volumes
                                ? records
                                : QJsonArray{subRecord(0, V, 1, records),
                                             subRecord(0, W, 2,
                                                       {chapRecord(0, QStringLiteral("X"), 1),
                                                        chapRecord(0, QStringLiteral("Y"), 2)})};
    const ProbeReply first = upload(a, bookRecord(0, subs));
    QVERIFY2(first.success(), first.body.constData());
    const qint64 bookId = first.data()[QStringLiteral("bookId")].toInteger();
    for (const QJsonValue &sub : first.data()[QStringLiteral("uploadSubs")].toArray()) {
        const QString name = sub[QStringLiteral("subName")].toString();
        const qint64 id = sub[QStringLiteral("subId")].toInteger();
        if (volumes)
            ids.insert(name, id);
        (name == V ? subV : subW) = id;
        // With volumes these lists are empty; with chapters the names of both volumes go into one
        // map, as a row may name chapters of either.
        for (const QJsonValue &chap : sub[QStringLiteral("uploadChaps")].toArray())
            ids.insert(chap[QStringLiteral("chapName")].toString(),
                       chap[QStringLiteral("chapId")].toInteger());
    }
    for (const QString &name : deleted.split(u' ', Qt::SkipEmptyParts)) {
        const QJsonObject gone = volumes ? QJsonObject{{QStringLiteral("subId"), ids.value(name)}}
                                         : QJsonObject{{QStringLiteral("chapId"), ids.value(name)},
                                                       {QStringLiteral("subId"), subV}};
        QVERIFY(
            post(a, volumes ? QStringLiteral("deleteUserSubs") : QStringLiteral("deleteUserChaps"),
                 {{volumes ? QStringLiteral("uploadSubsJson") : QStringLiteral("uploadChapsJson"),
                   json(QJsonArray{gone})}})
                .success());
    }

    // A part after ";" begins with a blank, and the empty piece in front of it is skipped when the
    // part is split into its records.
    for (const QString &one : uploads.split(u';')) {
        QJsonArray sent;
        QStringList names;
        // Each item is a name, with or without "@" and an index.
        for (const QString &item : one.split(u' ', Qt::SkipEmptyParts)) {
            const QString name = item.section(u'@', 0, 0);
            const QJsonObject record = volumes ? subRecord(ids.value(name), name, 1, {})
                                               : chapRecord(ids.value(name), name, 1);
            // The client counts the related material first among the volumes.
            sent.append(item.contains(u'@')
                            ? placedAt(record, item.section(u'@', 1).toInt() + (volumes ? 1 : 0))
                            : record);
            names << name;
        }
        // With chapters the volume is sent with the index 1, which is the first place after the
        // related material and so leaves V where it is.
        QJsonObject sub = subRecord(subV, V, 1, sent);
        const ProbeReply reply =
            upload(a, bookRecord(bookId, volumes ? sent : QJsonArray{placedAt(sub, 1)}));
        QVERIFY2(reply.success(), reply.body.constData());
        // New records keep their names' ids for the uploads after.
        for (const QJsonValue &s : reply.data()[QStringLiteral("uploadSubs")].toArray()) {
            // Records made by this upload are needed by id later, for example when a row sends a
            // new record again at another index.
            if (volumes) {
                ids.insert(s[QStringLiteral("subName")].toString(),
                           s[QStringLiteral("subId")].toInteger());
                continue;
            }
            for (const QJsonValue &c : s[QStringLiteral("uploadChaps")].toArray())
                ids.insert(c[QStringLiteral("chapName")].toString(),
                           c[QStringLiteral("chapId")].toInteger());
        }
    }

    // Volumes show as "name[]" in the layout, because those uploads have no chapters.
    QStringList want;
    for (const QString &name : expected.split(u' '))
        want << (volumes ? name + QStringLiteral("[]") : name);
    QString wanted = want.join(u' ');
    // X and Y stay in W unless the row expects them in V, so the second volume is derived from the
    // same column: when X is expected in V, W should read "W[Y]".
    if (!volumes) {
        QStringList rest{QStringLiteral("X"), QStringLiteral("Y")};
        rest.removeIf([&](const QString &n) { return expected.split(u' ').contains(n); });
        wanted = QStringLiteral("V[%1] W[%2]").arg(wanted, rest.join(u' '));
    }
    QCOMPARE(layout(a, bookId), wanted);
}

// ">" gives the record to follow. "N>A" puts N behind A, and "N>" with nothing after it puts N
// first. Parts divided by ";" are again separate uploads.
void TestServiceCloud::recordsSentAfterAnotherFollowIt_data()
{
    QTest::addColumn<bool>("volumes");     // place volumes, else chapters of volume V
    QTest::addColumn<QString>("stored");   // uploaded in full: V's chapters, or the volumes
    QTest::addColumn<QString>("deleted");  // then deleted
    QTest::addColumn<QString>("uploads");  // "name>before" ("name>" first) or "name", by ";"
    QTest::addColumn<QString>("expected"); // V's chapters, or the volumes, in their order

    // Uploads that keep the cloud's places: only a record sent after another one moves.
    for (const bool volumes : {false, true}) {
        // As in the table of indexes, each case is run for chapters and for volumes under a name
        // that tells them apart.
        const auto row = [volumes](const char *name) -> QTestData & {
            return QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(
                       QLatin1String(volumes ? "volumes" : "chapters"), QLatin1String(name))))
                   << volumes;
        };
        // Without "keepPlaces" a full upload in this order would turn the list round.
        row("sent without a place, in any order: all stay") << "A B C D"
                                                            << ""
                                                            << "D C B A"
                                                            << "A B C D";
        row("new after one") << "A B C"
                             << ""
                             << "N>A"
                             << "A N B C";
        // Two records behind the same one keep the order they were sent in, so N comes directly
        // after A and M after N. This is the reverse of two records at one index.
        row("new ones after one: in the order sent") << "A B C"
                                                     << ""
                                                     << "N>A M>A"
                                                     << "A N M B C";
        row("new first") << "A B"
                         << ""
                         << "N>"
                         << "N A B";
        row("moved forward") << "A B C D"
                             << ""
                             << "D>A"
                             << "A D B C";
        row("moved back") << "A B C D"
                          << ""
                          << "A>C"
                          << "B C A D";
        // D goes behind A and C behind D, so both move: A D C B.
        row("after one moved in the same upload") << "A B C D"
                                                  << ""
                                                  << "D>A C>D"
                                                  << "A D C B";
        // The same two moves sent the other way round give the same list. C follows D to the place
        // D ends up at, not the one it had when C was read.
        row("after one sent later in the upload") << "A B C D"
                                                  << ""
                                                  << "C>D D>A"
                                                  << "A D C B";
        // B is no longer in the list, so C has nothing to follow and stays where it is.
        row("after a deleted one: stays") << "A B C D"
                                          << "B"
                                          << "C>B"
                                          << "A C D";
        // In separate uploads each record goes directly behind A, and the later N therefore comes
        // before M. B is then sent without a place and does not move in between.
        row("beside records it was not sent after") << "A B C"
                                                    << ""
                                                    << "M>A; N>A; B"
                                                    << "A N M B C";
        // A loop names no place: its records stay, and what follows one of them follows it.
        row("in a loop of two: both stay") << "A B C"
                                           << ""
                                           << "A>B B>A"
                                           << "A B C";
        // A record cannot follow itself; it is the shortest loop and is treated like one without a
        // place.
        row("after itself: stays") << "A B C"
                                   << ""
                                   << "B>B"
                                   << "A B C";
        // A and B only name each other and stay. N follows A, which has a place of its own all the
        // same, so N is put behind it.
        row("after one in a loop") << "A B C"
                                   << ""
                                   << "A>B B>A N>A"
                                   << "A N B C";
    }
    // From another volume (W holds X and Y).
    QTest::newRow("chapters: moved in after one") << false << "A B C"
                                                  << ""
                                                  << "X>B"
                                                  << "A B X C";
    // X is sent inside V but with no place. With "keepPlaces" it is not moved out of W, whereas an
    // upload without that key would have moved it to V's end.
    QTest::newRow("chapters: sent in another volume without a place: stays in its own")
        << false << "A B C"
        << ""
        << "X"
        << "A B C";
    // X lives in W and is therefore no record of V's list; B is taken as sent without a place.
    QTest::newRow("chapters: after one in another volume: stays") << false << "A B C"
                                                                  << ""
                                                                  << "B>X"
                                                                  << "A B C";
}

// With "keepPlaces", a record sent without a place keeps its volume and place; one sent
// "after" another goes right behind it wherever that one ends up, and one sent after a
// record its list does not hold is taken as sent without a place.
void TestServiceCloud::recordsSentAfterAnotherFollowIt()
{
    // The same play as for indexes, but each upload has "keepPlaces" and places its records by
    // "after". The expected layout is made from the row in the same way.
    QFETCH(bool, volumes);
    QFETCH(QString, stored);
    QFETCH(QString, deleted);
    QFETCH(QString, uploads);
    QFETCH(QString, expected);
    const Account a = account();
    const QString V = QStringLiteral("V");
    const QString W = QStringLiteral("W");

    QHash<QString, qint64> ids; // by name; chapters, or volumes
    qint64 subV = 0;
    QJsonArray records;
    for (const QString &name : stored.split(u' ', Qt::SkipEmptyParts))
        records.append(volumes ? QJsonValue(subRecord(0, name, 1, {}))
                               : QJsonValue(chapRecord(0, name, 1)));
    const QJsonArray subs = volumes
                                ? records
                                : QJsonArray{subRecord(0, V, 1, records),
                                             subRecord(0, W, 2,
                                                       {chapRecord(0, QStringLiteral("X"), 1),
                                                        chapRecord(0, QStringLiteral("Y"), 2)})};
    const ProbeReply first = upload(a, bookRecord(0, subs));
    QVERIFY2(first.success(), first.body.constData());
    const qint64 bookId = first.data()[QStringLiteral("bookId")].toInteger();
    for (const QJsonValue &sub : first.data()[QStringLiteral("uploadSubs")].toArray()) {
        const QString name = sub[QStringLiteral("subName")].toString();
        if (volumes)
            ids.insert(name, sub[QStringLiteral("subId")].toInteger());
        // Only V is named in the uploads that follow, so the second volume's id is not kept.
        if (name == V)
            subV = sub[QStringLiteral("subId")].toInteger();
        for (const QJsonValue &chap : sub[QStringLiteral("uploadChaps")].toArray())
            ids.insert(chap[QStringLiteral("chapName")].toString(),
                       chap[QStringLiteral("chapId")].toInteger());
    }
    for (const QString &name : deleted.split(u' ', Qt::SkipEmptyParts)) {
        const QJsonObject gone = volumes ? QJsonObject{{QStringLiteral("subId"), ids.value(name)}}
                                         : QJsonObject{{QStringLiteral("chapId"), ids.value(name)},
                                                       {QStringLiteral("subId"), subV}};
        QVERIFY(
            post(a, volumes ? QStringLiteral("deleteUserSubs") : QStringLiteral("deleteUserChaps"),
                 {{volumes ? QStringLiteral("uploadSubsJson") : QStringLiteral("uploadChapsJson"),
                   json(QJsonArray{gone})}})
                .success());
    }

    for (const QString &one : uploads.split(u';')) {
        QJsonArray sent;
        for (const QString &item : one.split(u' ', Qt::SkipEmptyParts)) {
            const QString name = item.section(u'>', 0, 0);
            QJsonObject record = volumes ? subRecord(ids.value(name), name, 1, {})
                                         : chapRecord(ids.value(name), name, 1);
            // The predecessor goes as an id. For "N>" the name after the sign is empty, the lookup
            // gives 0, and 0 asks for the first place.
            if (item.contains(u'>'))
                record.insert(QStringLiteral("after"), ids.value(item.section(u'>', 1), 0));
            sent.append(record);
        }
        QJsonObject book =
            bookRecord(bookId, volumes ? sent : QJsonArray{subRecord(subV, V, 1, sent)});
        // Without this key, records sent without a place would take their places from the order of
        // the upload.
        book.insert(QStringLiteral("keepPlaces"), true);
        const ProbeReply reply = upload(a, book);
        QVERIFY2(reply.success(), reply.body.constData());
        for (const QJsonValue &s : reply.data()[QStringLiteral("uploadSubs")].toArray()) {
            if (volumes) {
                ids.insert(s[QStringLiteral("subName")].toString(),
                           s[QStringLiteral("subId")].toInteger());
                continue;
            }
            for (const QJsonValue &c : s[QStringLiteral("uploadChaps")].toArray())
                ids.insert(c[QStringLiteral("chapName")].toString(),
                           c[QStringLiteral("chapId")].toInteger());
        }
    }

    QStringList want;
    for (const QString &name : expected.split(u' '))
        want << (volumes ? name + QStringLiteral("[]") : name);
    QString wanted = want.join(u' ');
    // Only the chapter rows have a second volume; whatever the row does not expect in V is
    // expected to be still in W.
    if (!volumes) {
        QStringList rest{QStringLiteral("X"), QStringLiteral("Y")};
        rest.removeIf([&](const QString &n) { return expected.split(u' ').contains(n); });
        wanted = QStringLiteral("V[%1] W[%2]").arg(wanted, rest.join(u' '));
    }
    QCOMPARE(layout(a, bookId), wanted);
}

// With "keepPlaces", a record older than the stored one (another computer renamed or moved
// it since this one synced) leaves the stored name and place, and the reply tells the
// stored time; a client that sends no "keepPlaces" is served as before.
void TestServiceCloud::olderRecordsLeaveTheLaterChange()
{
    // Plays two computers against each other over the chapter C by the record's time alone: a
    // change at 9000, a stale record at 1003, then a newer one at 9500, and last a client without
    // "keepPlaces".
    const Account a = account();
    const ProbeReply first =
        upload(a, bookRecord(0, {subRecord(0, QStringLiteral("V"), 1,
                                           {chapRecord(0, QStringLiteral("A"), 1),
                                            chapRecord(0, QStringLiteral("B"), 2),
                                            chapRecord(0, QStringLiteral("C"), 3)})}));
    QVERIFY2(first.success(), first.body.constData());
    const qint64 bookId = first.data()[QStringLiteral("bookId")].toInteger();
    const QJsonObject sub = first.data()[QStringLiteral("uploadSubs")][0].toObject();
    const qint64 subId = sub[QStringLiteral("subId")].toInteger();
    QHash<QString, qint64> ids;
    for (const QJsonValue &c : sub[QStringLiteral("uploadChaps")].toArray())
        ids.insert(c[QStringLiteral("chapName")].toString(),
                   c[QStringLiteral("chapId")].toInteger());
    // Each upload carries the volume unchanged and a single chapter, with the key for keeping
    // places set or not, so the chapter's time and place are what the service decides on.
    const auto send = [&](const QJsonObject &chap, bool keepPlaces) {
        QJsonObject book = bookRecord(bookId, {subRecord(subId, QStringLiteral("V"), 1, {chap})});
        if (keepPlaces)
            book.insert(QStringLiteral("keepPlaces"), true);
        return upload(a, book);
    };

    // The other computer renames C and puts it first, later than this one's last sync.
    QJsonObject renamed = chapRecord(ids.value(QStringLiteral("C")), QStringLiteral("C2"), 3);
    renamed.insert(QStringLiteral("updatedAt"), 9000);
    // 0 puts it first.
    renamed.insert(QStringLiteral("after"), 0);
    QVERIFY(send(renamed, true).success());
    QCOMPARE(layout(a, bookId), QStringLiteral("V[C2 A B]"));

    // This one still has C as it was, and moved it after B: the later change stays.
    QJsonObject stale = chapRecord(ids.value(QStringLiteral("C")), QStringLiteral("C"), 3);
    // Position 3 gives this record the time 1003, older than the stored 9000. It asks for another
    // name and another place, and must get neither.
    stale.insert(QStringLiteral("after"), ids.value(QStringLiteral("B")));
    const ProbeReply reply = send(stale, true);
    QVERIFY2(reply.success(), reply.body.constData());
    QCOMPARE(layout(a, bookId), QStringLiteral("V[C2 A B]"));
    const QJsonObject answered =
        reply.data()[QStringLiteral("uploadSubs")][0][QStringLiteral("uploadChaps")][0].toObject();
    // The stored time and name are answered, not the ones sent. From these the sender learns that
    // its record was not taken and what stands there instead.
    QCOMPARE(answered[QStringLiteral("updatedAt")].toInteger(), 9000);
    QCOMPARE(answered[QStringLiteral("chapName")].toString(), QStringLiteral("C2"));

    // A newer change of this one wins in turn; a client without "keepPlaces" is served as
    // before, whatever the times.
    stale.insert(QStringLiteral("updatedAt"), 9500);
    QVERIFY(send(stale, true).success());
    // With the time 9500 the same record is now newer, and both the name and the place behind B
    // are taken.
    QCOMPARE(layout(a, bookId), QStringLiteral("V[A B C]"));
    QJsonObject old = chapRecord(ids.value(QStringLiteral("C")), QStringLiteral("C3"), 3);
    // The time is back at 1003, far below 9500, but without "keepPlaces" the times are not
    // compared: the name C3 and index 0 go through.
    QVERIFY(send(placedAt(old, 0), false).success());
    QCOMPARE(layout(a, bookId), QStringLiteral("V[C3 A B]"));
}

void TestServiceCloud::olderVolumesKeepTheirPlaceWhicheverKeyPlacesThem_data()
{
    QTest::addColumn<QString>("key"); // how the stale record places the volume

    QTest::newRow("order") << QStringLiteral("order");
    QTest::newRow("after") << QStringLiteral("after");
}

// With "keepPlaces", a volume record older than the stored one changes neither the stored
// name nor the place, whether it comes with an index or with the volume before it.
void TestServiceCloud::olderVolumesKeepTheirPlaceWhicheverKeyPlacesThem()
{
    // The same conflict for volumes, where the stale record can place itself by an index or by its
    // predecessor. Both keys must lose to the later change.
    QFETCH(QString, key);
    const Account a = account();
    const ProbeReply first = upload(a, bookRecord(0, {subRecord(0, QStringLiteral("V1"), 1, {}),
                                                      subRecord(0, QStringLiteral("V2"), 2, {}),
                                                      subRecord(0, QStringLiteral("V3"), 3, {})}));
    QVERIFY2(first.success(), first.body.constData());
    const qint64 bookId = first.data()[QStringLiteral("bookId")].toInteger();
    QHash<QString, qint64> ids;
    for (const QJsonValue &sub : first.data()[QStringLiteral("uploadSubs")].toArray())
        ids.insert(sub[QStringLiteral("subName")].toString(),
                   sub[QStringLiteral("subId")].toInteger());
    // Sends one volume with no chapters; the others are not in the upload and are found again by
    // the layout.
    const auto send = [&](const QJsonObject &sub) {
        QJsonObject book = bookRecord(bookId, {sub});
        book.insert(QStringLiteral("keepPlaces"), true);
        return upload(a, book);
    };

    // The other computer renames V3 and puts it first, later than this one's last sync.
    QJsonObject renamed = subRecord(ids.value(QStringLiteral("V3")), QStringLiteral("V3b"), 3, {});
    // Stored at 9000, while the stale record below has 503 from its position.
    renamed.insert(QStringLiteral("updatedAt"), 9000);
    renamed.insert(QStringLiteral("after"), 0);
    QVERIFY(send(renamed).success());
    QCOMPARE(layout(a, bookId), QStringLiteral("V3b[] V1[] V2[]"));

    // This one still has V3 as it was, last (its index 3 counts the related material).
    QJsonObject stale = subRecord(ids.value(QStringLiteral("V3")), QStringLiteral("V3"), 3, {});
    // Both forms ask for the last place: index 3 with the related material counted in, or directly
    // behind V2.
    stale.insert(key, key == QLatin1String("order") ? 3 : ids.value(QStringLiteral("V2")));
    const ProbeReply reply = send(stale);
    QVERIFY2(reply.success(), reply.body.constData());
    QCOMPARE(layout(a, bookId), QStringLiteral("V3b[] V1[] V2[]"));
    const QJsonObject answered = reply.data()[QStringLiteral("uploadSubs")][0].toObject();
    // The reply tells the later name, the later time and the place the volume really has, so the
    // sender can correct its own copy from it.
    QCOMPARE(answered[QStringLiteral("subName")].toString(), QStringLiteral("V3b"));
    QCOMPARE(answered[QStringLiteral("updatedAt")].toInteger(), 9000);
    QCOMPARE(answered[QStringLiteral("order")].toInteger(), 0);
}

// The column is a double, because JSON numbers are not limited to whole ids. The last two rows are
// at the edges of a signed 64-bit integer: 2^63 is one past the largest and -2^63 is the smallest.
void TestServiceCloud::afterNamingNoRecordIsNoPlace_data()
{
    QTest::addColumn<bool>("volumes"); // place volumes, else chapters of one volume
    QTest::addColumn<double>("after");

    for (const bool volumes : {false, true}) {
        const char *kind = volumes ? "volumes" : "chapters";
        const auto row = [&](const char *name, double after) {
            QTest::addRow("%s: %s", kind, name) << volumes << after;
        };
        row("-1", -1);
        row("-7", -7);
        row("1.5", 1.5);
        row("1e300", 1e300);
        row("2^63", 9223372036854775808.0);
        row("-2^63", -9223372036854775808.0);
    }
}

// An "after" that is no id of a record (negative, fractional, past the range of ids) names
// no place: the record is taken as sent without one, as after an unknown id. A stored
// one keeps its place and takes the rest of the record; a new one goes last.
void TestServiceCloud::afterNamingNoRecordIsNoPlace()
{
    // Sends two records with the same unusable "after": B, which is stored, and N, which is new.
    // One shows that an existing place is kept, the other where a record without a place goes.
    QFETCH(bool, volumes);
    QFETCH(double, after);
    const Account a = account();
    const QStringList names{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
    QJsonArray records;
    for (const QString &name : names)
        records.append(volumes ? subRecord(0, name, 1, {}) : chapRecord(0, name, 1));
    const QString V = QStringLiteral("V");
    const ProbeReply first =
        upload(a, bookRecord(0, volumes ? records : QJsonArray{subRecord(0, V, 1, records)}));
    QVERIFY2(first.success(), first.body.constData());
    const qint64 bookId = first.data()[QStringLiteral("bookId")].toInteger();
    const QJsonArray subs = first.data()[QStringLiteral("uploadSubs")].toArray();
    // The second record of the list. It is in the middle, so a move to either end would be seen.
    const qint64 b =
        volumes
            ? subs.at(1)[QStringLiteral("subId")].toInteger()
            : subs.at(0)[QStringLiteral("uploadChaps")][1][QStringLiteral("chapId")].toInteger();

    QJsonObject renamed = volumes ? subRecord(b, QStringLiteral("B2"), 1, {})
                                  : chapRecord(b, QStringLiteral("B2"), 1);
    QJsonObject added =
        volumes ? subRecord(0, QStringLiteral("N"), 1, {}) : chapRecord(0, QStringLiteral("N"), 1);
    // Put in as the raw number, without a conversion to an id, so the service gets the value as
    // the row has it.
    renamed.insert(QStringLiteral("after"), after);
    added.insert(QStringLiteral("after"), after);
    const QJsonArray sent{renamed, added};
    QJsonObject book = bookRecord(
        bookId, volumes ? sent
                        : QJsonArray{subRecord(subs.at(0)[QStringLiteral("subId")].toInteger(), V,
                                               1, sent)});
    book.insert(QStringLiteral("keepPlaces"), true);
    const ProbeReply reply = upload(a, book);
    QVERIFY2(reply.success(), reply.body.constData());
    QCOMPARE(layout(a, bookId),
             volumes ? QStringLiteral("A[] B2[] C[] N[]") : QStringLiteral("V[A B2 C N]"));
}

// A change names a volume, or a volume and a chapter divided by ":". "=" gives a new name and ">"
// the record to follow, so "V:B=B2" renames B and "W:A>X" moves A into W behind X.
void TestServiceCloud::recordsFromAClockAheadFreezeNothing_data()
{
    QTest::addColumn<qint64>("ahead");    // how far the first computer's clock runs ahead
    QTest::addColumn<QString>("changes"); // "vol:chap[=name][>after]" or "vol[=name][>after]"
    QTest::addColumn<qint64>("offset");   // the second computer's times against the clock
    QTest::addColumn<QString>("expected");

    // Written with LL, since a year is 31,536,000,000 milliseconds and would not fit into 32 bits.
    const qint64 year = 365LL * 24 * 3600 * 1000;
    const qint64 hour = 3600LL * 1000;
    // From a computer a year ahead: the later changes of the other computer win.
    QTest::newRow("chapter renamed") << year << "V:B=B2" << qint64(0) << "V[A B2 C] W[X Y]";
    QTest::newRow("chapter moved to the top") << year << "V:C>" << qint64(0) << "V[C A B] W[X Y]";
    // The chapter is named under the volume it is to move to, not the one it is in.
    QTest::newRow("chapter moved into the other volume")
        << year << "W:A>X" << qint64(0) << "V[B C] W[X A Y]";
    QTest::newRow("volume renamed and moved") << year << "W=W2>" << qint64(0) << "W2[X Y] V[A B C]";
    // Three changes in one upload: W is renamed and put first, C moves to its front, and A gets a
    // new name where it stands.
    QTest::newRow("renamed and moved together")
        << year << "W=W2> W:C> V:A=A2" << qint64(0) << "W2[C X Y] V[A2 B]";
    // The later change still wins: one older than the cloud's own time stays out.
    QTest::newRow("chapter renamed, older than the upload")
        << year << "V:B=B2" << -hour << "V[A B C] W[X Y]";
    QTest::newRow("volume renamed, older than the upload")
        << year << "W=W2>" << -hour << "V[A B C] W[X Y]";
    // A clock within a day of the service's is taken at its word.
    QTest::newRow("an hour ahead: chapter renamed")
        << hour << "V:B=B2" << qint64(0) << "V[A B C] W[X Y]";
    QTest::newRow("an hour ahead: volume renamed and moved")
        << hour << "W=W2>" << qint64(0) << "V[A B C] W[X Y]";
}

// A book uploaded from a computer whose clock runs ahead stores no time past the service's
// own clock by more than a day: such a time is taken as the service's now, and the reply
// tells it. The other computer's later renames and moves ("keepPlaces") then win.
void TestServiceCloud::recordsFromAClockAheadFreezeNothing()
{
    // Uploads a book with all its times set by a clock that runs ahead, checks which times were
    // stored, and then sends the row's changes from a second computer with the right time.
    QFETCH(qint64, ahead);
    QFETCH(QString, changes);
    QFETCH(qint64, offset);
    QFETCH(QString, expected);
    const Account a = account();
    const auto clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
    // Replaces the time the record helpers derive from the position.
    const auto timed = [](QJsonObject record, qint64 time) {
        record.insert(QStringLiteral("updatedAt"), time);
        return record;
    };

    // This reading and the one after the upload enclose the moment at which the service handled
    // it, which is how a time set by the service can be checked without knowing it exactly.
    const qint64 before = clock();
    const qint64 fast = before + ahead;
    QJsonArray v;
    for (const char *name : {"A", "B", "C"})
        v.append(timed(chapRecord(0, QLatin1String(name), 1), fast));
    QJsonArray w;
    for (const char *name : {"X", "Y"})
        w.append(timed(chapRecord(0, QLatin1String(name), 1), fast));
    // The book, its volumes and its chapters all carry the fast time, so the rule is tried on each
    // kind of record.
    const ProbeReply first =
        upload(a, timed(bookRecord(0, {timed(subRecord(0, QStringLiteral("V"), 1, v), fast),
                                       timed(subRecord(0, QStringLiteral("W"), 2, w), fast)}),
                        fast));
    const qint64 after = clock();
    QVERIFY2(first.success(), first.body.constData());
    const qint64 bookId = first.data()[QStringLiteral("bookId")].toInteger();

    // The reply tells the times as stored, as the cloud's own record does.
    const ProbeReply cloud = post(a, QStringLiteral("getUserBook"),
                                  {{QStringLiteral("bookId"), QString::number(bookId)}});
    QVERIFY(cloud.success());
    // A time within a day of the service's clock has to be stored as sent. One further ahead has
    // to be replaced by a time between the two readings. The reply and the stored record must
    // agree in both cases; otherwise the first computer would go on with a time the cloud does not
    // have.
    const auto checkTime = [&](const QJsonValue &answered, const QJsonValue &stored) {
        const qint64 time = answered[QStringLiteral("updatedAt")].toInteger();
        QCOMPARE(time, stored[QStringLiteral("updatedAt")].toInteger());
        if (ahead <= 24 * 3600 * 1000)
            QCOMPARE(time, fast);
        else
            QVERIFY2(time >= before && time <= after, qPrintable(QString::number(time - before)));
    };
    checkTime(first.data(), cloud.data());
    QHash<QString, qint64> ids;
    // Goes through both volumes and their chapters, comparing reply and stored book by position
    // and collecting the ids on the way.
    for (qsizetype i = 0; i < 2; ++i) {
        const QJsonValue sub = first.data()[QStringLiteral("uploadSubs")][i];
        const QJsonValue storedSub = cloud.data()[QStringLiteral("uploadSubs")][i];
        checkTime(sub, storedSub);
        ids.insert(sub[QStringLiteral("subName")].toString(),
                   sub[QStringLiteral("subId")].toInteger());
        for (qsizetype j = 0; j < sub[QStringLiteral("uploadChaps")].toArray().size(); ++j) {
            const QJsonValue chap = sub[QStringLiteral("uploadChaps")][j];
            checkTime(chap, storedSub[QStringLiteral("uploadChaps")][j]);
            ids.insert(chap[QStringLiteral("chapName")].toString(),
                       chap[QStringLiteral("chapId")].toInteger());
        }
    }
    QCOMPARE(layout(a, bookId), QStringLiteral("V[A B C] W[X Y]"));

    // The other computer, with the right time, after the upload: its changes in one upload
    // that keeps the cloud's places.
    while (clock() <= after) {
    }
    // An offset of 0 is later than anything the upload could have stored at the service's own
    // time; minus an hour is older than that and must lose.
    const qint64 now = clock() + offset;
    // Keeps the volumes in the order the row first names them, since a hash has no order of its
    // own.
    QStringList order;
    QHash<QString, QJsonObject> volumes;
    QHash<QString, QJsonArray> chapters;
    for (const QString &change : changes.split(u' ')) {
        // Taken apart for "W=W2>": the target is "W=W2", the sign is there, and the predecessor is
        // empty, which later becomes id 0 and means first.
        const QString target = change.section(u'>', 0, 0);
        const bool placed = change.contains(u'>');
        const QString predecessor = change.section(u'>', 1);
        // The part before ":" and before "=" is the volume's stored name: V for "V:A=A2" and W for
        // "W=W2".
        const QString volume = target.section(u':', 0, 0).section(u'=', 0, 0);
        // A volume that is named only for the sake of a chapter is sent too, under its own name
        // and without a place, so it stays as it is.
        if (!order.contains(volume)) {
            order << volume;
            volumes.insert(volume, timed(subRecord(ids.value(volume), volume, 1, {}), now));
        }
        if (!target.contains(u':')) {
            QJsonObject &sub = volumes[volume];
            // The last part after "=" is the new name; without a "=" it is the whole target, which
            // is the old name.
            sub.insert(QStringLiteral("subName"), target.section(u'=', -1));
            if (placed)
                sub.insert(QStringLiteral("after"), ids.value(predecessor, 0));
            continue;
        }
        // For "V:A=A2" the chapter looked up is A and the name sent is A2; for "W:C>" both are C.
        const QString chapter = target.section(u':', 1).section(u'=', 0, 0);
        QJsonObject chap = timed(
            chapRecord(ids.value(chapter), target.section(u':', 1).section(u'=', -1), 1), now);
        if (placed)
            chap.insert(QStringLiteral("after"), ids.value(predecessor, 0));
        chapters[volume].append(chap);
    }
    QJsonArray subs;
    // Puts the chapters collected for each volume into its record. A volume without changes to its
    // chapters gets an empty list.
    for (const QString &volume : std::as_const(order)) {
        QJsonObject sub = volumes.value(volume);
        sub.insert(QStringLiteral("uploadChaps"), chapters.value(volume));
        subs.append(sub);
    }
    QJsonObject book = timed(bookRecord(bookId, subs), now);
    book.insert(QStringLiteral("keepPlaces"), true);
    const ProbeReply reply = upload(a, book);
    QVERIFY2(reply.success(), reply.body.constData());
    QCOMPARE(layout(a, bookId), expected);
}

// A text uploaded from a computer whose clock runs a year ahead is stored at the service's
// now: a later text from a computer with the right time replaces it, an older one does not.
void TestServiceCloud::textsFromAClockAheadFreezeNothing()
{
    // The same rule for a text's time as for a record's. Three texts are sent for one chapter: one
    // from a clock a year ahead, one an hour old, and one with the right time.
    const Account a = account();
    const Seed s = seed(a);
    QVERIFY(s.chapId > 0);
    const auto clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
    const auto send = [&](const QString &md5, qint64 time, char fill) {
        return uploadText(a, chapRecord(s.chapId, QStringLiteral("一"), 21, md5, time, 5),
                          encoded(30, fill));
    };

    const qint64 before = clock();
    const ProbeReply fast = send(QStringLiteral("FAST"), before + 365LL * 24 * 3600 * 1000, 'f');
    const qint64 after = clock();
    QVERIFY2(fast.success(), fast.body.constData());
    // The reply tells the time that was stored, which must lie between the two readings instead of
    // a year from now.
    const qint64 stored = fast.data()[QStringLiteral("textUpdatedAt")].toInteger();
    QVERIFY2(stored >= before && stored <= after, qPrintable(QString::number(stored - before)));

    // An older text is still turned away; a later one is taken.
    QCOMPARE(send(QStringLiteral("OLD"), before - 3600 * 1000, 'o').code(),
             int(CloudStore::CodeNewerInCloud));
    // Waits past the last possible stored time, so the next text is really later and not just
    // equal.
    while (clock() <= after) {
    }
    const qint64 now = clock();
    const ProbeReply later = send(QStringLiteral("RIGHT"), now, 'r');
    QVERIFY2(later.success(), later.body.constData());
    QCOMPARE(later.data()[QStringLiteral("md5")].toString(), QStringLiteral("RIGHT"));
    // A time that is not ahead is stored exactly as sent.
    QCOMPARE(later.data()[QStringLiteral("textUpdatedAt")].toInteger(), now);
    const ProbeReply text = post(a, QStringLiteral("getUserChapText"),
                                 {{QStringLiteral("chapId"), QString::number(s.chapId)}});
    QCOMPARE(text.data().toString(), encoded(30, 'r'));
}

// Random partial and full uploads that move chapters between a few small volumes
// and place records at, between and past the stored ones, against a model of the
// placement rule: a few short-lived books, so that new records keep coming to small
// lists (a fixed seed, so that a run can be repeated).
void TestServiceCloud::randomUploadsPlaceByOneRule()
{
    // Each step plans an upload, sends it, applies the same upload to the model with the ids from
    // the reply, and compares the two layouts as text. The model is a second, simpler statement of
    // the placement rule, so a change of the rule has to be made in both.
    const Account a = account();
    qint64 bookId = 0;
    ModelList volumes;
    QHash<qint64, ModelList> chapters; // by volume id
    // A linear search is enough for these small lists. 0 means that the chapter is in no volume
    // yet, as no stored volume has that id.
    const auto volumeOf = [&chapters](qint64 chapId) -> qint64 {
        for (auto at = chapters.cbegin(); at != chapters.cend(); ++at) {
            for (const ModelRecord &r : at.value()) {
                if (r.id == chapId)
                    return at.key();
            }
        }
        return 0;
    };
    // Written in the same form as layout(), so the two can be compared as they are.
    const auto expected = [&] {
        QStringList out;
        for (const ModelRecord &v : std::as_const(volumes)) {
            QStringList names;
            for (const ModelRecord &c : chapters.value(v.id))
                names << c.name;
            out << v.name + u'[' + names.join(u' ') + u']';
        }
        return out.join(u' ');
    };

    QRandomGenerator random(45);
    // Numbers the names of volumes and chapters over all the books, so each name is unique and a
    // wrong layout points to one record.
    int names = 0;
    for (int step = 0; step < 600; ++step) {
        // Starts a new book after every 20 uploads, 30 books in all, and empties the model with
        // it.
        if (step % 20 == 0) {
            const ProbeReply book = upload(a, bookRecord(0, {}));
            QVERIFY(book.success());
            bookId = book.data()[QStringLiteral("bookId")].toInteger();
            volumes.clear();
            chapters.clear();
        }
        // Plan: one to three volumes (now and then a new one), each with up to three
        // chapters (new ones while the book is small, else taken from any volume).
        struct Sent
        {
            ModelRecord record;
            bool ordered = false;
            QList<std::pair<ModelRecord, bool>> chapters; // ordered or not
        };
        QList<Sent> plan;
        QSet<qint64> sentVolumes;
        QSet<qint64> sentChapters;
        qsizetype chapterCount = 0;
        // Counted from the model before planning; new chapters of this plan are added to it below,
        // so the limit of 16 holds within one upload too.
        for (const ModelList &list : std::as_const(chapters))
            chapterCount += list.size();
        // In about one upload of six nothing gets an index. These are full uploads, in which the
        // position sent is the place.
        const bool placing = random.bounded(6) != 0;
        const int volumeCount = 1 + random.bounded(3);
        for (int v = 0; v < volumeCount; ++v) {
            Sent sent;
            // The first volume of a book is always new. Later there is a chance of one in four as
            // long as the book had fewer than five.
            if (volumes.isEmpty() || (volumes.size() < 5 && random.bounded(4) == 0)) {
                sent.record.name = QStringLiteral("卷%1").arg(++names);
            } else {
                sent.record = volumes.at(random.bounded(int(volumes.size())));
                // A volume may appear once in an upload. A second draw of the same one is dropped,
                // so a plan can have fewer volumes than were drawn, but never none.
                if (sentVolumes.contains(sent.record.id))
                    continue;
                sentVolumes.insert(sent.record.id);
            }
            sent.ordered = placing && random.bounded(2) == 0;
            // From 0 to one past the number of volumes, so some indexes lie beyond the end even
            // with the related material counted in.
            sent.record.place = random.bounded(int(volumes.size()) + 2);
            // The length of the volume's list before this upload; a new volume has the id 0, for
            // which the model holds no list, so it counts 0.
            const int target = int(chapters.value(sent.record.id).size());
            const int chapCount = random.bounded(4);
            for (int c = 0; c < chapCount; ++c) {
                ModelRecord chap;
                if (chapterCount < 16 && random.bounded(2) == 0) {
                    chap.name = QStringLiteral("章%1").arg(++names);
                    ++chapterCount;
                } else {
                    // Chapters come from any volume, which is what makes them move. With no volume
                    // stored yet, the range is kept at one and the lookup gives an empty record,
                    // whose list is empty, so nothing is taken.
                    const ModelList &from = chapters.value(
                        volumes.value(random.bounded(qMax(1, int(volumes.size())))).id);
                    if (from.isEmpty())
                        continue;
                    chap = from.at(random.bounded(int(from.size())));
                    // The same for chapters: each stored one is sent at most once in an upload,
                    // whichever volumes it is drawn for.
                    if (sentChapters.contains(chap.id))
                        continue;
                    sentChapters.insert(chap.id);
                }
                // Up to one past the end of the list as it was. Moves in the same upload can make
                // that list shorter or longer, so the index may end up anywhere relative to it.
                chap.place = random.bounded(target + 2);
                sent.chapters.append({chap, placing && random.bounded(2) == 0});
            }
            plan.append(sent);
        }

        QJsonArray subs;
        for (const Sent &sent : std::as_const(plan)) {
            QJsonArray chaps;
            for (const auto &[chap, ordered] : sent.chapters) {
                // The position is 0 in each record, so the store cannot take a place from it.
                const QJsonObject record = chapRecord(chap.id, chap.name, 0);
                chaps.append(ordered ? placedAt(record, chap.place) : record);
            }
            const QJsonObject record = subRecord(sent.record.id, sent.record.name, 0, chaps);
            subs.append(sent.ordered ? placedAt(record, sent.record.place) : record);
        }
        const ProbeReply reply = upload(a, bookRecord(bookId, subs));
        QVERIFY2(reply.success(), reply.body.constData());
        const QJsonArray stored = reply.data()[QStringLiteral("uploadSubs")].toArray();
        // The model reads the ids by position in the reply, so the reply must have one volume for
        // each one sent.
        QCOMPARE(stored.size(), plan.size());

        // The model takes the same upload, with the ids the store gave new records: the
        // placed records leave their lists, the others new to a list go last in it, then
        // the placed ones go in by index (of two at one index the later sent first).
        bool partial = false;
        // A single index on any volume or chapter makes the whole upload a partial one, in which
        // records without an index no longer get a place from the order sent.
        for (const Sent &sent : std::as_const(plan)) {
            partial = partial || sent.ordered;
            for (const auto &chap : sent.chapters)
                partial = partial || chap.second;
        }
        // Removes a record from a list if it is there. The id is the model's only key, as the
        // names are not changed here.
        const auto take = [](ModelList &list, qint64 id) {
            const auto at = std::find_if(list.begin(), list.end(),
                                         [&](const ModelRecord &r) { return r.id == id; });
            if (at == list.end())
                return false;
            list.erase(at);
            return true;
        };
        struct Placing
        {
            ModelRecord record;
            qint64 index;
        };
        QList<Placing> placedVolumes;
        QHash<qint64, QList<Placing>> placedChapters;
        for (qsizetype v = 0; v < plan.size(); ++v) {
            const Sent &sent = plan.at(v);
            // For a new volume the plan has the id 0; the reply's id is set before the model is
            // searched for it.
            ModelRecord volume = sent.record;
            volume.id = stored[v][QStringLiteral("subId")].toInteger();
            // A volume's "order" counts the related material first.
            const qint64 index = !partial       ? v
                                 : sent.ordered ? qMax<qint64>(0, volume.place - 1)
                                                : -1;
            // Whether the volume has a place already: a known one without an index stays where it
            // is, an unknown one goes last.
            const bool known = std::any_of(volumes.cbegin(), volumes.cend(),
                                           [&](const ModelRecord &r) { return r.id == volume.id; });
            // Placed volumes are only taken out here and put back after the loop, since an index
            // counts in the list as it is after all the moves of the upload.
            if (index >= 0) {
                take(volumes, volume.id);
                placedVolumes.append({volume, index});
            } else if (!known) {
                volumes.append(volume);
            }

            for (qsizetype c = 0; c < sent.chapters.size(); ++c) {
                auto [chap, ordered] = sent.chapters.at(c);
                chap.id = stored[v][QStringLiteral("uploadChaps")][c][QStringLiteral("chapId")]
                              .toInteger();
                // Looked up at this point and not before the loop, because an earlier part of the
                // same upload cannot have moved this chapter but the answer decides which list it
                // leaves.
                const qint64 from = volumeOf(chap.id);
                // In a full upload the index is the position within its volume, in a partial one
                // the planned place, or -1 for a chapter without an index.
                const qint64 chapIndex = !partial ? c : ordered ? chap.place : -1;
                // A chapter with an index leaves its present list, even if that is the target, and
                // waits with the others. One without an index moves only when it comes from
                // elsewhere, and then to the end.
                if (chapIndex >= 0) {
                    if (from)
                        take(chapters[from], chap.id);
                    placedChapters[volume.id].append({chap, chapIndex});
                } else if (from != volume.id) {
                    if (from)
                        take(chapters[from], chap.id);
                    chapters[volume.id].append(chap);
                }
            }
        }
        // Each placed record, by index, takes its index or else the place after the one
        // placed before it, and none goes past the end; the others fill the rest in order.
        const auto placeAll = [](ModelList &list, QList<Placing> placing) {
            // Reversed and then sorted with a stable sort, so that among records at the same index
            // the one sent last comes first.
            std::reverse(placing.begin(), placing.end());
            std::stable_sort(placing.begin(), placing.end(),
                             [](const Placing &a, const Placing &b) { return a.index < b.index; });
            // Worked through for the list A B with N and M both at 0: after the sorting M comes
            // before N, M takes 0, N takes 1, and A and B fill 2 and 3.
            const qsizetype size = list.size() + placing.size();
            QList<ModelRecord> out(size);
            QList<bool> taken(size, false);
            qsizetype last = -1;
            for (qsizetype i = 0; i < placing.size(); ++i) {
                // Two limits apply: not before the place after the last one placed, and not past
                // the end of the list as far as it is filled. With A B and N at 7 the second gives
                // 2, so no gap is left.
                last = qMin(qMax(placing.at(i).index, last + 1), list.size() + i);
                out[last] = placing.at(i).record;
                taken[last] = true;
            }
            // The records that were not placed go into the free places and keep their order among
            // themselves.
            qsizetype next = 0;
            for (qsizetype at = 0; at < size; ++at) {
                if (!taken.at(at))
                    out[at] = list.at(next++);
            }
            list = out;
        };
        placeAll(volumes, placedVolumes);
        // Adds the placed chapters to each volume that received some. The lists they left are
        // complete already, since they were taken out in the loop.
        for (auto at = placedChapters.cbegin(); at != placedChapters.cend(); ++at)
            placeAll(chapters[at.key()], at.value());
        const QString wanted = expected();
        const QString got = layout(a, bookId);
        // The message has the number of the step and the whole upload, so a failing step can be
        // written down as a test of its own.
        QVERIFY2(got == wanted,
                 qPrintable(QStringLiteral("upload %1 (%2):\n   stored %3\n   wanted %4")
                                .arg(step)
                                .arg(json(subs), got, wanted)));
    }
}

namespace {

// The ids of the records an upload answered, in the order sent.
QList<qint64> answeredIds(const QJsonObject &book)
{
    // One flat list: each volume's id followed by those of its chapters. For the upload made by
    // newRecords that is the old volume, the chapter new in it, the new volume and its chapter, at
    // 0 to 3.
    QList<qint64> ids;
    for (const QJsonValue &sub : book.value(QStringLiteral("uploadSubs")).toArray()) {
        ids << sub[QStringLiteral("subId")].toInteger();
        for (const QJsonValue &chap : sub[QStringLiteral("uploadChaps")].toArray())
            ids << chap[QStringLiteral("chapId")].toInteger();
    }
    return ids;
}

// The data of a reply of the store called directly; null when it is a refusal.
QJsonValue dataOf(const ServiceReply &reply)
{
    // For calls to the store without HTTPS, where the reply's body has to be parsed here. A
    // refusal gives null, so a caller's check for an object catches it.
    const QJsonObject envelope = QJsonDocument::fromJson(reply.body).object();
    return envelope.value(QStringLiteral("success")).toBool()
               ? envelope.value(QStringLiteral("data"))
               : QJsonValue();
}

// An empty key leaves the field out altogether, which is how a client that knows no keys sends the
// record.
QJsonObject keyed(QJsonObject record, const QString &key)
{
    if (!key.isEmpty())
        record.insert(QStringLiteral("localKey"), key);
    return record;
}

// A new chapter in the book's volume, and a new volume with a new chapter, with keys when
// keys is set; the records of an upload that keeps the cloud's places. With newChapterChanged
// the new volume's chapter was renamed since it was first sent.
QJsonObject newRecords(qint64 bookId, qint64 subId, bool keys, bool newChapterChanged = false)
{
    // Switches all three keys on or off together, so the upload is the same apart from them.
    const auto key = [keys](const char *name) {
        return keys ? QString::fromLatin1(name) : QString();
    };
    QJsonObject newChapter = chapRecord(0, QStringLiteral("新章"), 31);
    if (newChapterChanged) {
        // The new name comes with the time 5000, against the 1031 the chapter was first sent with;
        // that later time is what marks it as changed since.
        newChapter.insert(QStringLiteral("chapName"), QStringLiteral("新章改"));
        newChapter.insert(QStringLiteral("updatedAt"), 5000);
    }
    // The records have the id 0 but fixed keys, so sending the same upload twice is what a client
    // does when it has lost the first answer.
    QJsonObject book = bookRecord(
        bookId, {subRecord(subId, QStringLiteral("第一卷"), 11,
                           {keyed(chapRecord(0, QStringLiteral("又一章"), 33), key("K7-33"))}),
                 keyed(subRecord(0, QStringLiteral("新卷"), 32, {keyed(newChapter, key("K7-31"))}),
                       key("K7-32"))});
    book.insert(QStringLiteral("keepPlaces"), true);
    return book;
}

} // namespace

// The last column tells whether the second upload is answered with the records of the first. In
// the row with one changed chapter that is true for some of them only, and the test handles it by
// the sender's name.
void TestServiceCloud::keysAnswerTheRecordTheyMade_data()
{
    // The owner, into the same book or another, or with a chapter changed; another user.
    QTest::addColumn<QString>("sender");
    QTest::addColumn<bool>("keys");
    QTest::addColumn<bool>("deletedFirst");
    QTest::addColumn<bool>("sameRecords");

    QTest::newRow("sent again with its keys") << "owner" << true << false << true;
    // Without keys the service cannot know the records again, and a second set of them is
    // expected.
    QTest::newRow("sent again without keys: made again, as ever")
        << "owner" << false << false << false;
    // Deleted since with all it held, and sent again unchanged: the deleted records answer.
    QTest::newRow("deleted in between") << "owner" << true << true << true;
    // The new volume's chapter changed here since: that volume comes back, the other stays.
    QTest::newRow("deleted in between, one chapter changed since")
        << "changed" << true << true << false;
    QTest::newRow("the keys in another book of the owner")
        << "other book" << true << false << false;
    QTest::newRow("the keys in another user's book") << "other user" << true << false << false;
}

// A new record sent again with the key it was made with gets the record made for it, and
// nothing else changes; a key finds only a live record of the same book of the same user.
void TestServiceCloud::keysAnswerTheRecordTheyMade()
{
    // Uploads the new records, deletes them in some rows, and sends them again as the row's
    // sender. The ids of both answers and the layouts tell whether records were found by their
    // keys or made anew.
    QFETCH(QString, sender);
    QFETCH(bool, keys);
    QFETCH(bool, deletedFirst);
    QFETCH(bool, sameRecords);

    const Account a = account();
    const Seed s = seed(a);
    QVERIFY(s.bookId > 0);
    const ProbeReply first = upload(a, newRecords(s.bookId, s.subId, keys));
    QVERIFY2(first.success(), first.body.constData());
    const QList<qint64> made = answeredIds(first.data().toObject());
    // The volume named by its id, its new chapter, the new volume and the chapter in it.
    QCOMPARE(made.size(), 4);
    const QString layoutBefore = layout(a, s.bookId);
    QCOMPARE(layoutBefore, QStringLiteral("第一卷[一 二 又一章] 新卷[新章] |outline|[纲]"));
    if (deletedFirst) {
        // The volume goes with the chapter in it, and the other new chapter is deleted by itself
        // below, so all three records made by the upload are gone.
        QVERIFY(post(a, QStringLiteral("deleteUserSubs"),
                     {{QStringLiteral("uploadSubsJson"),
                       json(QJsonArray{QJsonObject{{QStringLiteral("subId"), made.at(2)}}})}})
                    .success());
        QVERIFY(post(a, QStringLiteral("deleteUserChaps"),
                     {{QStringLiteral("uploadChapsJson"),
                       json(QJsonArray{QJsonObject{{QStringLiteral("chapId"), made.at(1)}}})}})
                    .success());
        QCOMPARE(layout(a, s.bookId), QStringLiteral("第一卷[一 二] |outline|[纲]"));
    }
    // The book as it is when the records are sent again. In most rows it must look the same
    // afterwards.
    const QString layoutSent = layout(a, s.bookId);
    // The owner's listing tells the keys back.
    const ProbeReply listed = post(a, QStringLiteral("getUserBook"),
                                   {{QStringLiteral("bookId"), QString::number(s.bookId)}});
    const QJsonArray listedSubs = listed.data()[QStringLiteral("uploadSubs")].toArray();
    if (keys && !deletedFirst) {
        // The new volume stands second, before the outline; its chapter and the new chapter of the
        // first volume have their own keys.
        QCOMPARE(listedSubs.at(1)[QStringLiteral("localKey")].toString(), QStringLiteral("K7-32"));
        QCOMPARE(listedSubs.at(1)[QStringLiteral("uploadChaps")][0][QStringLiteral("localKey")]
                     .toString(),
                 QStringLiteral("K7-31"));
        QCOMPARE(listedSubs.at(0)[QStringLiteral("uploadChaps")][2][QStringLiteral("localKey")]
                     .toString(),
                 QStringLiteral("K7-33"));
    }
    // The seeded chapters were sent without a key, and the listing leaves the field out for them
    // instead of giving an empty one.
    QVERIFY(!listedSubs.at(0)[QStringLiteral("uploadChaps")][0].toObject().contains(
        QStringLiteral("localKey")));

    Account who = a;
    Seed target = s;
    const bool changed = sender == QLatin1String("changed");
    // The rows with another book need a book to send the same keys to: a second one of the same
    // user, or one of a new account.
    if (sender != QLatin1String("owner") && !changed) {
        if (sender == QLatin1String("other user"))
            who = account();
        target = seed(who);
        QVERIFY(target.bookId > 0 && target.bookId != s.bookId);
    }
    // Taken just before the second upload, so it shows whether a stranger's use of the keys has
    // touched the owner's records.
    const QJsonObject stateOfA = state(a);
    const ProbeReply again = upload(who, newRecords(target.bookId, target.subId, keys, changed));
    QVERIFY2(again.success(), again.body.constData());
    const QList<qint64> answered = answeredIds(again.data().toObject());
    QCOMPARE(answered.size(), 4);
    // Index 0 is skipped, as the first volume was named by its cloud id and not by a key.
    for (const int at : {1, 2, 3}) {
        // In the row with one changed chapter, 又一章 at 1 is unchanged and is answered by its
        // deleted record, while the volume and its changed chapter at 2 and 3 get new ids.
        if (sameRecords || (changed && at == 1))
            QCOMPARE(answered.at(at), made.at(at));
        else
            QVERIFY2(answered.at(at) != made.at(at), qPrintable(QString::number(at)));
    }
    if (sameRecords) {
        const QJsonObject chap =
            again.data()[QStringLiteral("uploadSubs")][1][QStringLiteral("uploadChaps")][0]
                .toObject();
        QCOMPARE(chap.value(QStringLiteral("chapName")).toString(), QStringLiteral("新章"));
        QCOMPARE(chap.value(QStringLiteral("position")).toInteger(), 31);
    }
    // Four outcomes: a stranger changes nothing here; a changed chapter brings its new volume back
    // but not the unchanged chapter; records that were found, or went to another book, leave the
    // layout as it was; without keys they are there twice.
    if (who.id != a.id)
        QCOMPARE(state(a), stateOfA);
    else if (changed)
        QCOMPARE(layout(a, s.bookId), QStringLiteral("第一卷[一 二] 新卷[新章改] |outline|[纲]"));
    else if (sameRecords || deletedFirst || target.bookId != s.bookId)
        QCOMPARE(layout(a, s.bookId), layoutSent); // each record once, none back
    else
        QCOMPARE(layout(a, s.bookId),
                 QStringLiteral("第一卷[一 二 又一章 又一章] 新卷[新章] 新卷[新章] |outline|[纲]"));
}

// The text is uploaded after the records, as in seed(), and its failure again clears chapId. The
// keyed records are the volume and its two chapters; the outline is sent without a key and with
// its usual time.
Seed TestServiceCloud::keyedSeed(const Account &who, const QString &tag, qint64 at)
{
    // Puts the given time in place of the derived one and makes the key from the tag and the short
    // name, as in "A-二". Two books seeded with different tags have no key in common.
    const auto record = [&](QJsonObject r, const QString &name) {
        r.insert(QStringLiteral("updatedAt"), at);
        return keyed(r, tag + u'-' + name);
    };
    const ProbeReply reply = upload(
        who,
        bookRecord(
            0, {record(subRecord(
                           0, QStringLiteral("第一卷"), 11,
                           {record(chapRecord(0, QStringLiteral("一"), 21), QStringLiteral("一")),
                            record(chapRecord(0, QStringLiteral("二"), 22), QStringLiteral("二"))}),
                       QStringLiteral("卷")),
                subRecord(-2, QStringLiteral("大纲"), 12,
                          {chapRecord(0, QStringLiteral("纲"), 23)})}));
    Seed s;
    if (!reply.success())
        return s;
    const QJsonObject sub = reply.data()[QStringLiteral("uploadSubs")][0].toObject();
    const QJsonArray chaps = sub.value(QStringLiteral("uploadChaps")).toArray();
    s.bookId = reply.data()[QStringLiteral("bookId")].toInteger();
    s.subId = sub.value(QStringLiteral("subId")).toInteger();
    s.chapId = chaps.at(0)[QStringLiteral("chapId")].toInteger();
    s.otherChapId = chaps.at(1)[QStringLiteral("chapId")].toInteger();
    // Has the text fields other tests count on: md5 "MD5A", time 77 and length 5.
    QJsonObject first =
        chapRecord(s.chapId, QStringLiteral("一"), 21, QStringLiteral("MD5A"), 77, 5);
    if (!uploadText(who, first, encoded(30, 'a')).success())
        s.chapId = 0;
    return s;
}

// The rows vary four things: what was deleted, whose it was, how the upload names it, and what the
// sender changed since. The clock column shifts the sender's times by an hour to either side and
// must make no difference.
void TestServiceCloud::deletedMeanwhileUnchangedStaysDeleted_data()
{
    QTest::addColumn<bool>("volumeDeleted"); // else the chapter 二 alone
    // Whose deleted records the upload names: "" this book's, "book" another book's of the
    // same user, "user" another user's.
    QTest::addColumn<QString>("owner");
    QTest::addColumn<bool>("byKey");        // named as new with their keys, else by cloud id
    QTest::addColumn<qint64>("clockAhead"); // the sender's clock against the service's
    QTest::addColumn<QString>("changed");   // what the sender changed in 二 since: "", name, text
    QTest::addColumn<bool>("answeredDeleted");
    QTest::addColumn<QString>("expected"); // the sender's book in the cloud afterwards

    constexpr qint64 hour = 3600 * 1000;
    // The layouts of the sender's book when the deletion stands: without 二, or without the whole
    // volume.
    const QString chapterGone = QStringLiteral("第一卷[一] |outline|[纲]");
    const QString volumeGone = QStringLiteral("|outline|[纲]");
    QTest::newRow("chapter, unchanged") << false << "" << false << 0LL << "" << true << chapterGone;
    // The answer names the deleted chapter and the book stays without it.
    QTest::newRow("chapter, renamed since")
        << false << "" << false << 0LL << "name" << false << "第一卷[一 二改] |outline|[纲]";
    QTest::newRow("chapter, text changed since")
        << false << "" << false << 0LL << "text" << false << "第一卷[一 二] |outline|[纲]";
    QTest::newRow("volume with all it held, unchanged")
        << true << "" << false << 0LL << "" << true << volumeGone;
    // The changed chapter brings its volume back; the unchanged one stays deleted.
    QTest::newRow("volume, a chapter renamed since")
        << true << "" << false << 0LL << "name" << false << "第一卷[二改] |outline|[纲]";
    // Sent again as new after the answer that made them was lost.
    QTest::newRow("chapter by its key, unchanged")
        << false << "" << true << 0LL << "" << true << chapterGone;
    QTest::newRow("chapter by its key, renamed since")
        << false << "" << true << 0LL << "name" << false << "第一卷[一 二改] |outline|[纲]";
    // The volume and both its chapters are sent as new with their keys; the three deleted rows are
    // found by them and nothing comes back.
    QTest::newRow("volume by its key, unchanged")
        << true << "" << true << 0LL << "" << true << volumeGone;
    // Every time is the sender's own: its clock does not decide.
    QTest::newRow("chapter, unchanged, sender an hour ahead")
        << false << "" << false << hour << "" << true << chapterGone;
    QTest::newRow("chapter, unchanged, sender an hour behind")
        << false << "" << false << -hour << "" << true << chapterGone;
    QTest::newRow("chapter, renamed since, sender an hour ahead")
        << false << "" << false << hour << "name" << false << "第一卷[一 二改] |outline|[纲]";
    QTest::newRow("chapter, renamed since, sender an hour behind")
        << false << "" << false << -hour << "name" << false << "第一卷[一 二改] |outline|[纲]";
    // The key and a shifted clock together: the times stored with the records came from the same
    // clock, so they still match.
    QTest::newRow("volume by its key, unchanged, sender an hour ahead")
        << true << "" << true << hour << "" << true << volumeGone;
    // A deleted record of another book is no record of this one: what names it is made new
    // here, and the other book stays as it is.
    const QString madeHere = QStringLiteral("第一卷[一 二 二] |outline|[纲]");
    QTest::newRow("another book's chapter by id")
        << false << "book" << false << 0LL << "" << false << madeHere;
    QTest::newRow("another book's chapter by key")
        << false << "book" << true << 0LL << "" << false << madeHere;
    QTest::newRow("another user's chapter by id")
        << false << "user" << false << 0LL << "" << false << madeHere;
    QTest::newRow("another user's chapter by key")
        << false << "user" << true << 0LL << "" << false << madeHere;
    // The sender's own volume is still there, and the one named from elsewhere is made beside it
    // with both its chapters, under the same name.
    const QString volumeMadeHere = QStringLiteral("第一卷[一 二] 第一卷[一 二] |outline|[纲]");
    QTest::newRow("another book's volume by id")
        << true << "book" << false << 0LL << "" << false << volumeMadeHere;
    QTest::newRow("another user's volume by key")
        << true << "user" << true << 0LL << "" << false << volumeMadeHere;
}

// A computer's upload carries a record with its cloud id, unchanged there since it last heard
// of it, which another computer deleted while the upload was on its way: it stays deleted, and
// the answer names the deleted record, whose absence the sender's next pull takes for a
// deletion. Changed there since, it is made again. So is a record sent again as new with its
// key, its answer lost. Only the book's own records are looked up.
void TestServiceCloud::deletedMeanwhileUnchangedStaysDeleted()
{
    // Seeds the sender's book, has the named records deleted by their owner, and then sends the
    // sender's upload as it would have left its computer before it heard of the deletion.
    QFETCH(bool, volumeDeleted);
    QFETCH(QString, owner);
    QFETCH(bool, byKey);
    QFETCH(qint64, clockAhead);
    QFETCH(QString, changed);
    QFETCH(bool, answeredDeleted);
    QFETCH(QString, expected);

    // The sender last changed the records ten minutes ago by its clock.
    const qint64 at = QDateTime::currentMSecsSinceEpoch() - 10 * 60 * 1000 + clockAhead;
    const Account a = account();
    const Seed s = keyedSeed(a, QStringLiteral("A"), at);
    QVERIFY(s.chapId > 0);
    // The records the upload names, and their owner, who deletes them.
    const Account b = owner == QLatin1String("user") ? account() : a;
    // The keys of the other book begin with B, so a key that is found must have been looked up
    // beyond the sender's own book.
    const QString tag = owner.isEmpty() ? QStringLiteral("A") : QStringLiteral("B");
    // When the row is about the sender's own records, both names stand for the same book;
    // otherwise a second one is seeded at the same time of change.
    const Seed v = owner.isEmpty() ? s : keyedSeed(b, tag, at);
    QVERIFY(v.chapId > 0);
    if (volumeDeleted) {
        QVERIFY(post(b, QStringLiteral("deleteUserSubs"),
                     {{QStringLiteral("uploadSubsJson"),
                       json(QJsonArray{QJsonObject{{QStringLiteral("subId"), v.subId}}})}})
                    .success());
    } else {
        QVERIFY(post(b, QStringLiteral("deleteUserChaps"),
                     {{QStringLiteral("uploadChapsJson"),
                       json(QJsonArray{QJsonObject{{QStringLiteral("chapId"), v.otherChapId}}})}})
                    .success());
    }
    // Read after the deletion, as the other book may not change from that point on.
    const QString victimBefore = layout(b, v.bookId);

    // As the seed left them, but for the change.
    const auto named = [&](QJsonObject record, const char *idKey, const char *name) {
        // The time the records were seeded with, which marks them as unchanged since the cloud
        // last had them.
        record.insert(QStringLiteral("updatedAt"), at);
        if (!byKey)
            return record;
        // By key the record goes as a new one: the id is set to 0 and the key made from the
        // owner's tag is added.
        record.insert(QLatin1String(idKey), 0);
        return keyed(record, tag + u'-' + QString::fromUtf8(name));
    };
    // When the volume was deleted, 一 is the named volume's chapter; otherwise it is the sender's
    // own live one. It is sent with its stored text fields, so it counts as unchanged in any case.
    QJsonObject first = chapRecord(volumeDeleted ? v.chapId : s.chapId, QStringLiteral("一"), 21,
                                   QStringLiteral("MD5A"), 77, 5);
    first.insert(QStringLiteral("updatedAt"), at);
    if (volumeDeleted)
        first = named(first, "chapId", "一");
    QJsonObject second = named(chapRecord(v.otherChapId, QStringLiteral("二"), 22), "chapId", "二");
    // Five minutes after the seeded time and still five minutes before the sender's present, so
    // the change is newer than the stored record without lying in the future.
    if (changed == QLatin1String("name")) {
        second.insert(QStringLiteral("chapName"), QStringLiteral("二改"));
        second.insert(QStringLiteral("updatedAt"), at + 5 * 60 * 1000);
    } else if (changed == QLatin1String("text")) {
        // Only the text's fields change here, while the record keeps its time; a change of the
        // text alone must also bring the chapter back.
        second.insert(QStringLiteral("md5"), QStringLiteral("MD5B"));
        second.insert(QStringLiteral("textUpdatedAt"), at + 5 * 60 * 1000);
    }
    QJsonObject volume =
        subRecord(volumeDeleted ? v.subId : s.subId, QStringLiteral("第一卷"), 11, {first, second});
    volume.insert(QStringLiteral("updatedAt"), at);
    // Named by the same way as its chapters, by id or by key, so that a whole volume is sent again
    // in one manner.
    if (volumeDeleted)
        volume = named(volume, "subId", "卷");
    QJsonObject book =
        bookRecord(s.bookId, {volume, subRecord(-2, QStringLiteral("大纲"), 12, {})});
    book.insert(QStringLiteral("keepPlaces"), true);
    const ProbeReply reply = upload(a, book);
    QVERIFY2(reply.success(), reply.body.constData());

    const QJsonObject sub = reply.data()[QStringLiteral("uploadSubs")][0].toObject();
    // The second chapter sent is 二, whichever book it was taken from.
    const qint64 chapAnswered =
        sub.value(QStringLiteral("uploadChaps"))[1][QStringLiteral("chapId")].toInteger();
    QCOMPARE(chapAnswered == v.otherChapId, answeredDeleted);
    // A new id is expected: neither the deleted record's nor, in the rows about another book, that
    // of the sender's own 二.
    if (!answeredDeleted)
        QVERIFY(chapAnswered > 0 && chapAnswered != s.otherChapId);
    // The volume follows its chapters: unchanged it is answered by its deleted record, and with a
    // changed chapter in it, or from another book, it is made new.
    if (volumeDeleted)
        QCOMPARE(sub.value(QStringLiteral("subId")).toInteger() == v.subId, answeredDeleted);
    QCOMPARE(layout(a, s.bookId), expected);
    // In these rows the upload named records of another book; that book must not have got them
    // back.
    if (!owner.isEmpty())
        QCOMPARE(layout(b, v.bookId), victimBefore);
}

namespace {

// A book new to the cloud as a client sends it: every record new, each with its key, and the
// book with its key when there is one.
QJsonObject newBook(const QString &bookKey)
{
    // The outline itself has no key, as its fixed id already identifies it within the book, but
    // the chapter in it has one. An empty book key leaves the book without one while the records
    // keep theirs.
    return keyed(
        bookRecord(
            0,
            {keyed(subRecord(
                       0, QStringLiteral("第一卷"), 11,
                       {keyed(chapRecord(0, QStringLiteral("一"), 21), QStringLiteral("K-21")),
                        keyed(chapRecord(0, QStringLiteral("二"), 22), QStringLiteral("K-22"))}),
                   QStringLiteral("K-11")),
             subRecord(-2, QStringLiteral("大纲"), 12,
                       {keyed(chapRecord(0, QStringLiteral("纲"), 23), QStringLiteral("K-23"))})}),
        bookKey);
}

// The cloud ids an answer gives, without the fixed wire ids of the special volumes.
QSet<qint64> cloudIds(const QJsonObject &book)
{
    // Leaves out ids such as -2, which are the same in each book and would make two different
    // books seem to share a record.
    QSet<qint64> ids{book.value(QStringLiteral("bookId")).toInteger()};
    for (const qint64 id : answeredIds(book)) {
        if (id > 0)
            ids.insert(id);
    }
    return ids;
}

} // namespace

// A data file of a service older than the keys opens, keeps every record, and takes keys.
void TestServiceCloud::olderDataFilesTakeKeys()
{
    // A file left behind by an earlier run would make the CREATE TABLE statements fail.
    const QString file = TestWorld::instance()->path(QStringLiteral("before-keys.db"));
    QFile::remove(file);
    {
        // In a block of its own, because removeDatabase below expects that no connection object or
        // query of that name is in use any more.
        QSqlDatabase old =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("before-keys"));
        old.setDatabaseName(file);
        QVERIFY(old.open());
        QSqlQuery q(old);
        // Creates the three cloud tables without any column for a key and puts one book of user 5
        // in them: book 7, volume 70 and chapter 700. The ids are fixed so that the uploads below
        // can name them.
        for (const char *sql :
             {"CREATE TABLE cloud_books (id INTEGER PRIMARY KEY AUTOINCREMENT,"
              " user_id INTEGER NOT NULL, book_name TEXT NOT NULL DEFAULT '',"
              " grp TEXT NOT NULL DEFAULT '', introduction TEXT NOT NULL DEFAULT '',"
              " progress TEXT NOT NULL DEFAULT '', img TEXT NOT NULL DEFAULT '',"
              " img_md5 TEXT NOT NULL DEFAULT '', created_at INTEGER NOT NULL,"
              " updated_at INTEGER NOT NULL DEFAULT 0,"
              " last_deleted_at INTEGER NOT NULL DEFAULT 0,"
              " deleted INTEGER NOT NULL DEFAULT 0)",
              "CREATE TABLE cloud_subs (id INTEGER PRIMARY KEY AUTOINCREMENT,"
              " book_id INTEGER NOT NULL, kind INTEGER NOT NULL DEFAULT 0,"
              " name TEXT NOT NULL DEFAULT '', position INTEGER NOT NULL DEFAULT 0,"
              " ord INTEGER NOT NULL DEFAULT 0, updated_at INTEGER NOT NULL DEFAULT 0,"
              " deleted INTEGER NOT NULL DEFAULT 0)",
              "CREATE TABLE cloud_chaps (id INTEGER PRIMARY KEY AUTOINCREMENT,"
              " book_id INTEGER NOT NULL, sub_id INTEGER NOT NULL,"
              " name TEXT NOT NULL DEFAULT '', length INTEGER NOT NULL DEFAULT 0,"
              " md5 TEXT NOT NULL DEFAULT '', position INTEGER NOT NULL DEFAULT 0,"
              " selection INTEGER NOT NULL DEFAULT 0, ord INTEGER NOT NULL DEFAULT 0,"
              " updated_at INTEGER NOT NULL DEFAULT 0,"
              " text_updated_at INTEGER NOT NULL DEFAULT 0, text TEXT,"
              " text_bytes INTEGER NOT NULL DEFAULT 0, deleted INTEGER NOT NULL DEFAULT 0)",
              "INSERT INTO cloud_books(id, user_id, book_name, created_at) VALUES(7, 5, '旧书', 1)",
              "INSERT INTO cloud_subs(id, book_id, name, position) VALUES(70, 7, '旧卷', 1)",
              "INSERT INTO cloud_chaps(id, book_id, sub_id, name, position)"
              " VALUES(700, 7, 70, '旧章', 2)"})
            QVERIFY2(q.exec(QString::fromUtf8(sql)), sql);
        old.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("before-keys"));

    // Opening the file is the step under test: it has to bring the old tables to the form the
    // store works with.
    ServiceDatabase db;
    QString error;
    QVERIFY2(db.open(file, &error), qPrintable(error));
    // The file had no users table of its own, so this also shows that opening created it. The id
    // is the owner's id in the old book.
    QVERIFY(db.exec(
        QStringLiteral("INSERT INTO users(id, email, created_at) VALUES(5, 'old@pennora.cn', 1)")));
    CloudStore store(db);
    // newRecords sends its own book name; the old one is put back, and the rest adds a chapter to
    // the old volume and a new volume with a chapter, all with keys.
    const auto record = [&] {
        QJsonObject book = newRecords(7, 70, true);
        book.insert(QStringLiteral("bookName"), QStringLiteral("旧书"));
        return book;
    };
    const QJsonValue first = dataOf(store.upload(5, record()));
    QVERIFY(first.isObject());
    // The same upload again: the same ids in the answer mean that the keys were stored in the
    // upgraded tables and found there.
    const QJsonValue again = dataOf(store.upload(5, record()));
    QVERIFY(again.isObject());
    QCOMPARE(answeredIds(again.toObject()), answeredIds(first.toObject()));
    const QJsonArray subs =
        dataOf(store.book(5, 7, false)).toObject().value(QStringLiteral("uploadSubs")).toArray();
    QCOMPARE(subs.size(), 2);
    // The old chapter and the one added to its volume. A third would mean that the second upload
    // had made its record again.
    QCOMPARE(subs.at(0)[QStringLiteral("uploadChaps")].toArray().size(), 2);
    QCOMPARE(subs.at(0)[QStringLiteral("uploadChaps")][0][QStringLiteral("chapName")].toString(),
             QStringLiteral("旧章"));
    QCOMPARE(subs.at(1)[QStringLiteral("uploadChaps")][0][QStringLiteral("localKey")].toString(),
             QStringLiteral("K7-31"));

    // Opened again, it is as it was.
    ServiceDatabase reopened;
    // The first connection is still open, so the book can be read through both and compared.
    // Opening an upgraded file once more must not change it.
    QVERIFY2(reopened.open(file, &error), qPrintable(error));
    CloudStore reopenedStore(reopened);
    QCOMPARE(dataOf(reopenedStore.book(5, 7, false)), dataOf(store.book(5, 7, false)));

    // Its books take keys too: a new one sent again with its key is the one made then.
    const QJsonValue made = dataOf(reopenedStore.upload(5, newBook(QStringLiteral("K-old"))));
    QVERIFY(made.isObject());
    const QJsonValue madeAgain = dataOf(reopenedStore.upload(5, newBook(QStringLiteral("K-old"))));
    QVERIFY(madeAgain.isObject());
    QCOMPARE(madeAgain[QStringLiteral("bookId")], made[QStringLiteral("bookId")]);
    // The records inside are found by their keys as well, and the answer lists them in the same
    // order.
    QCOMPARE(answeredIds(madeAgain.toObject()), answeredIds(made.toObject()));
}

// The rows with false in the last column differ in why the book is not found: no key, a deleted
// book, or another user.
void TestServiceCloud::bookKeysAnswerTheBookTheyMade_data()
{
    QTest::addColumn<QString>("sender"); // the owner or another user
    QTest::addColumn<bool>("keys");
    QTest::addColumn<bool>("deletedFirst");
    QTest::addColumn<bool>("sameBook");

    QTest::newRow("sent again with its key") << "owner" << true << false << true;
    QTest::newRow("sent again without a key: made again, as ever")
        << "owner" << false << false << false;
    // Unlike a volume or chapter, which stays deleted when it is sent again unchanged, a deleted
    // book does not answer for its key, and a new one is made.
    QTest::newRow("the book deleted in between") << "owner" << true << true << false;
    QTest::newRow("the key from another user") << "other user" << true << false << false;
}

// A new book sent again with the key it was made with gets the book made for it, with the
// records in it found by their keys; a key finds only a live book of the same user.
void TestServiceCloud::bookKeysAnswerTheBookTheyMade()
{
    // Sends the same new book twice, as a client does that never got its first answer, and tells
    // by the ids and the number of books whether the second upload found the first one's book.
    QFETCH(QString, sender);
    QFETCH(bool, keys);
    QFETCH(bool, deletedFirst);
    QFETCH(bool, sameBook);

    // The key itself means nothing to the test. It has to be the same in both uploads, and an
    // empty one makes newBook leave the field out.
    const QString key = keys ? QStringLiteral("Lw3kQ0s8cB2n1xYz7pA9Vg") : QString();
    const Account a = account();
    const ProbeReply first = upload(a, newBook(key));
    QVERIFY2(first.success(), first.body.constData());
    const QJsonObject made = first.data().toObject();
    const qint64 bookId = made.value(QStringLiteral("bookId")).toInteger();
    QVERIFY(bookId > 0);
    if (deletedFirst) {
        QVERIFY(post(a, QStringLiteral("deleteUserBooks"),
                     {{QStringLiteral("uploadMsgsJson"),
                       json(QJsonArray{QJsonObject{{QStringLiteral("bookId"), bookId}}})}})
                    .success());
    }

    const Account who = sender == QLatin1String("owner") ? a : account();
    // After the deletion, if there was one, so it is the state a second user's upload must leave
    // as it is.
    const QJsonObject stateOfA = state(a);
    const ProbeReply again = upload(who, newBook(key));
    QVERIFY2(again.success(), again.body.constData());
    const QJsonObject answered = again.data().toObject();
    // The listing leaves deleted books out, so this counts the sender's live books after the
    // second upload.
    const int books = int(post(who, QStringLiteral("getAllUserBooks"), {}).data().toArray().size());
    if (sameBook) {
        QCOMPARE(answered.value(QStringLiteral("bookId")).toInteger(), bookId);
        // Not just the book but each volume and chapter in it has its first id, in the same order.
        QCOMPARE(answeredIds(answered), answeredIds(made));
        QCOMPARE(books, 1);
        QCOMPARE(layout(a, bookId), QStringLiteral("第一卷[一 二] |outline|[纲]"));
        return;
    }
    // No id at all may be shared, although the records of both uploads have the same keys: a
    // record's key finds nothing outside its own book.
    QVERIFY2(!cloudIds(answered).intersects(cloudIds(made)), again.body.constData());
    // Two are expected only when the owner sends again and the first book still lives. After a
    // deletion the new book is alone, and another user has just the one it made.
    QCOMPARE(books, who.id == a.id && !deletedFirst ? 2 : 1);
    if (who.id != a.id)
        QCOMPARE(state(a), stateOfA);
}

PN_TEST_GUILESS_MAIN(TestServiceCloud)
#include "tst_servicecloud.moc"
