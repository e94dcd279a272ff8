// The "cloud/action/" wrappers and the chapter text transfer form against the real
// local service: what each wrapper sends, texts that come back byte for byte, and
// the size limit that refuses a chapter before anything is sent.

#include "book/bookmanager.h"
#include "book/onebook.h"
#include "book/onechapter.h"
#include "book/onesubsection.h"
#include "core/constants.h"
#include "core/encryptutil.h"
#include "net/cloudbook.h"
#include "net/cloudmanager.h"
#include "net/cloudutil.h"
#include "net/httpclient.h"
#include "net/uploadbook.h"
#include "tests/net/netwait.h"
#include "tests/support/servicefixture.h"
#include "tests/support/testworld.h"

#include "db/dbutil.h"

#include <QPixmap>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QUrlQuery>

using Call = std::function<void()>;
using Items = QMap<QString, QString>;
// Lets a data column hold a callable: QTest passes row values through the meta-type system, which
// has to know the std::function type before addColumn and QFETCH can use it.
Q_DECLARE_METATYPE(Call)

namespace {
// Turns a form body back into its fields, so tests compare decoded values rather than percent
// signs. The map forgets the order of fields, and a repeated key keeps its last value. QUrlQuery
// leaves a '+' as it is instead of reading it as a space, so what a form decoder makes of that
// character is seen only in base64TextIsStoredByteIdentical.
Items items(const QString &encoded)
{
    Items map;
    const QUrlQuery query(encoded);
    for (const auto &item : query.queryItems(QUrl::FullyDecoded))
        map.insert(item.first, item.second);
    return map;
}

// Builds a record with just the two ids. The request rows expect exactly these two keys in the
// JSON, so a further setter here would change what they have to expect.
UploadChap chapId(qint64 id, qint64 subId)
{
    UploadChap chapter;
    chapter.setChapId(id);
    chapter.setSubId(subId);
    return chapter;
}

// One outcome of an asynchronous call, filled by its callback.
struct Outcome
{
    // The wait loops poll this flag. When a wait runs out, ok is still false too, so a test that
    // checks only ok also fails on a missing reply.
    bool done = false;
    bool ok = false;
    QString message;
    UploadChap chapter;
};
} // namespace

// Drives the cloud calls against a running service and checks both ends: the request log of the
// service and the values handed to the callbacks. One user, one book and one volume are made at
// the start and shared by the tests, while each test that transfers text inserts its own chapter.
// Such a chapter goes through registerChapters first, because text is uploaded and fetched under
// the cloud id given there. The calls are asynchronous, so a test waits for a callback or a log
// entry before it compares anything.
class TestCloudApi : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void requestShapes_data();
    void requestShapes();
    void emptyDeletionListIsAnEmptyArray();
    void base64TextIsStoredByteIdentical();
    void uploadReplyCarriesServiceIds();
    void transferRoundTrip_data();
    void transferRoundTrip();
    void sizeLimitBoundary();
    void capacityRefusalCarriesCode1000();
    void unreadableTextIsNeverSentAsEmpty();
    void stalledTextRequestFailsAsAFailure();

private:
    QJsonObject cloudState();
    QList<QJsonObject> requestsTo(const QString &path);
    // Uploads the book record of the chapters (one volume) and gives them their cloud ids.
    bool registerChapters(const QList<QSharedPointer<OneChapter>> &chapters);
    Outcome uploadChapter(const QSharedPointer<OneChapter> &chapter);

    ServiceFixture m_service;
    // The account and its token are set once in initTestCase, and init logs in with them again
    // before each test.
    qint64 m_userId = 0;
    QString m_token;
    // Shared by the tests, and changed by registerChapters: once the book and volume have cloud
    // ids, later registrations go to the same cloud book.
    QSharedPointer<OneBook> m_book;
    QSharedPointer<OneSubsection> m_volume;
};

void TestCloudApi::initTestCase()
{
    // The service must run before the first control call below, and a failure in this function
    // makes QTest skip the tests.
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    CloudUtil::init(qApp);
    const QJsonObject user =
        m_service.createUser({{QStringLiteral("email"), QStringLiteral("cloud@pennora.test")},
                              {QStringLiteral("login"), true}});
    m_token = user.value(QStringLiteral("token")).toString();
    m_userId = user.value(QStringLiteral("id")).toInteger();
    // toInteger gives 0 when the reply has no id, so a failed user creation stops here instead of
    // surfacing in some later test.
    QVERIFY(m_userId > 0);
    m_book = BookManager::creteOneBook(QStringLiteral("云端测试"), m_userId, QPixmap(), QString(),
                                       false, 0, QString(), QString(), QString());
    QVERIFY(m_book);
    // A new book must already have a volume, since last() may not be called on an empty list.
    m_volume = m_book->getSubsections(false).last();
    QVERIFY(m_volume);
}

// Runs before each test function and each data row. Logging in again undoes whatever an earlier
// test did to the login, and the emptied log keeps lastRequest from finding an entry of the
// previous row.
void TestCloudApi::init()
{
    CloudUtil::saveLogin(m_token, QJsonObject{{QStringLiteral("id"), m_userId}});
    m_service.clearRequests();
}

// Asks the service directly instead of going through the client under test. A missing "data" gives
// an empty object, in which a number reads as 0.
QJsonObject TestCloudApi::cloudState()
{
    return m_service.control(QStringLiteral("cloud-state"), {{QStringLiteral("userId"), m_userId}})
        .value(QStringLiteral("data"))
        .toObject();
}

// Matches the whole path without a leading slash, so the size of the result counts the requests to
// one action since the last clearRequests.
QList<QJsonObject> TestCloudApi::requestsTo(const QString &path)
{
    QList<QJsonObject> found;
    const QJsonArray log = m_service.requests();
    for (const QJsonValue &entry : log) {
        if (entry[QStringLiteral("path")].toString() == path)
            found << entry.toObject();
    }
    return found;
}

bool TestCloudApi::registerChapters(const QList<QSharedPointer<OneChapter>> &chapters)
{
    QList<UploadChap> records;
    for (const auto &chapter : chapters) {
        UploadChap record;
        // The ids are kept as text here, and toLongLong gives 0 for a text that is not a number.
        record.setChapId(chapter->yunId().toLongLong());
        record.setChapName(chapter->name());
        // The position field carries the local id, and that is the only link between a stored
        // record and its chapter. If local chapter 12 is sent as position 12 and comes back with
        // chapId 340, the loop below finds chapter 12 and gives it cloud id 340. Sending a real
        // ordinal here would break that lookup.
        record.setPosition(chapter->id().toLongLong());
        records << record;
    }
    UploadSub sub;
    sub.setSubId(m_volume->yunId().toLongLong());
    sub.setSubName(m_volume->name());
    sub.setPosition(m_volume->id().toLongLong());
    sub.setUploadChaps(records);
    UploadBook book;
    book.setBookId(m_book->getYunId());
    book.setBookName(QStringLiteral("云端测试"));
    book.setUploadSubs({sub});

    UploadBook reply;
    bool done = false, ok = false;
    CloudUtil::uploadMsg(book, [&](const UploadBook &b, bool success, const QString &) {
        reply = b;
        ok = success;
        done = true;
    });
    // The reply may be read only after this wait, since the callback fills the locals from the
    // event loop.
    if (!waitFor([&] { return done; }) || !ok)
        return false;
    // Keeping the book id makes the next call name the same cloud book. That is why
    // uploadReplyCarriesServiceIds finds one book although earlier tests have registered chapters
    // as well.
    m_book->setYunId(reply.getBookId());
    const UploadSub stored = reply.getUploadSubs().value(0);
    m_volume->setYunId(stored.getSubId());
    for (const UploadChap &c : stored.getUploadChaps()) {
        const auto chapter = m_volume->getChapterById(c.getPosition());
        // A position that matches no local chapter means the reply does not belong to what was
        // sent, so the registration counts as failed.
        if (!chapter)
            return false;
        chapter->setYunId(c.getChapId());
    }
    return true;
}

// Makes the asynchronous upload look synchronous. A refusal before sending and an answer from the
// service arrive through the same callback, so the caller tells them apart by message and request
// log. The result of the wait is not looked at: a timeout comes back as ok false with an empty
// message.
Outcome TestCloudApi::uploadChapter(const QSharedPointer<OneChapter> &chapter)
{
    Outcome outcome;
    CloudManager::uploadChapter(UploadChap(), chapter,
                                [&outcome](const UploadChap &reply, bool ok, const QString &m) {
                                    outcome.chapter = reply;
                                    outcome.ok = ok;
                                    outcome.message = m;
                                    outcome.done = true;
                                });
    waitFor([&] { return outcome.done; });
    return outcome;
}

void TestCloudApi::requestShapes_data()
{
    // Each row stores its call unexecuted. Nothing is sent while the table is built, and
    // requestShapes runs the call after init has cleared the log.
    QTest::addColumn<Call>("call");
    QTest::addColumn<QString>("path");
    QTest::addColumn<Items>("expected");
    const auto one = [](const char *key, const char *value) {
        return Items{{QLatin1String(key), QLatin1String(value)}};
    };
    QTest::newRow("books") << Call([] { CloudUtil::getAllUserBooks({}); })
                           << QStringLiteral("cloud/action/getAllUserBooks") << Items();
    // The id is larger than 32 bits can hold: cut down to 32 bits, 5000000001 would arrive as
    // 705032705 and the comparison would fail.
    QTest::newRow("book") << Call([] { CloudUtil::getUserBook(5000000001, {}); })
                          << QStringLiteral("cloud/action/getUserBook")
                          << one("bookId", "5000000001");
    QTest::newRow("cover") << Call([] { CloudUtil::getUserBookImg(12, {}); })
                           << QStringLiteral("cloud/action/getUserBookImg") << one("bookId", "12");
    QTest::newRow("chapter") << Call([] { CloudUtil::getUserChap(13, {}); })
                             << QStringLiteral("cloud/action/getUserChap") << one("chapId", "13");
    QTest::newRow("text") << Call([] { CloudUtil::getUserChapText(14, {}); })
                          << QStringLiteral("cloud/action/getUserChapText") << one("chapId", "14");
    QTest::newRow("delete books") << Call([] {
        UploadBook book;
        book.setBookId(7);
        CloudUtil::deleteUserBooks({book}, {});
    }) << QStringLiteral("cloud/action/deleteUserBooks")
                                  << one("uploadMsgsJson", R"([{"bookId":7}])");
    // The expected JSON is compared as text, so spacing, key order and the order of the list all
    // count, not just the values.
    QTest::newRow("delete volumes") << Call([] {
        UploadSub a, b;
        a.setSubId(8);
        b.setSubId(9);
        CloudUtil::deleteUserSubs({a, b}, {});
    }) << QStringLiteral("cloud/action/deleteUserSubs")
                                    << one("uploadSubsJson", R"([{"subId":8},{"subId":9}])");
    // A negative volume id has to travel unchanged; it must not be dropped or turned into 0.
    QTest::newRow("delete chapters")
        << Call([] { CloudUtil::deleteUserChaps({chapId(10, -2)}, {}); })
        << QStringLiteral("cloud/action/deleteUserChaps")
        << one("uploadChapsJson", R"([{"chapId":10,"subId":-2}])");
    // The text holds '+', '/' and '=', characters with a meaning of their own in a form body, next
    // to a JSON field in the same request.
    QTest::newRow("upload text")
        << Call([] { CloudUtil::uploadUserChap(chapId(11, 3), QStringLiteral("a+b/c=="), {}); })
        << QStringLiteral("cloud/action/uploadUserChap")
        << Items{{QStringLiteral("uploadChapJson"), QStringLiteral(R"({"chapId":11,"subId":3})")},
                 {QStringLiteral("textBase64"), QStringLiteral("a+b/c==")}};
}

void TestCloudApi::requestShapes()
{
    QFETCH(Call, call);
    QFETCH(QString, path);
    QFETCH(Items, expected);
    call();
    QJsonObject entry;
    // Waits for the request to appear in the log, not for its reply: the calls have empty
    // callbacks, and most of the ids used do not exist on the service.
    QVERIFY(waitFor([&] {
        entry = lastRequest(m_service, path);
        return !entry.isEmpty();
    }));
    QCOMPARE(entry[QStringLiteral("method")].toString(), QStringLiteral("POST"));
    // Comparing whole maps makes an additional field fail as well as a missing or wrong one.
    QCOMPARE(items(entry[QStringLiteral("body")].toString()), expected);
    // For the call without parameters the raw body is checked too, so it must really be empty and
    // not merely parse to no fields.
    if (expected.isEmpty())
        QCOMPARE(entry[QStringLiteral("body")].toString(), QString());
}

// An empty list must still send its field, holding "[]". The wrapper may neither leave the field
// out nor skip the request, and the service has to accept it as a success.
void TestCloudApi::emptyDeletionListIsAnEmptyArray()
{
    bool done = false, ok = false;
    CloudUtil::deleteUserChaps({}, [&](bool success, const QString &) {
        ok = success;
        done = true;
    });
    QVERIFY(waitFor([&] { return done; }));
    QVERIFY(ok);
    const QJsonObject entry =
        lastRequest(m_service, QStringLiteral("cloud/action/deleteUserChaps"));
    QCOMPARE(items(entry[QStringLiteral("body")].toString()),
             Items({{QStringLiteral("uploadChapsJson"), QStringLiteral("[]")}}));
}

void TestCloudApi::base64TextIsStoredByteIdentical()
{
    const auto chapter = m_volume->insertChapterToNext(0, QStringLiteral("符号"), 0, {}, {}, {});
    QVERIFY(chapter && registerChapters({chapter}));
    // Five bytes leave a remainder of two after one group of three, which gives a single '=' of
    // padding. The next check makes sure that '+' and '/' occur as well, because a '+' sent
    // unescaped in a form body is commonly read as a space.
    const QString text = QString::fromLatin1(QByteArray("\xfb\xff\xbf\xfe\xfb", 5).toBase64());
    QVERIFY(text.contains(QLatin1Char('+')) && text.contains(QLatin1Char('/')) &&
            text.contains(QLatin1Char('=')));
    Outcome outcome;
    CloudUtil::uploadUserChap(chapId(chapter->yunId().toLongLong(), 0), text,
                              [&](const UploadChap &c, bool ok, const QString &) {
                                  outcome.chapter = c;
                                  outcome.ok = ok;
                                  outcome.done = true;
                              });
    QVERIFY(waitFor([&] { return outcome.done; }));
    QVERIFY(outcome.ok);
    QString back;
    bool done = false;
    // The text is read back through a separate request, so the comparison covers what the service
    // kept and not an echo in the upload reply.
    CloudUtil::getUserChapText(chapter->yunId().toLongLong(),
                               [&](const QString &t, bool, const QString &) {
                                   back = t;
                                   done = true;
                               });
    QVERIFY(waitFor([&] { return done; }));
    QCOMPARE(back, text);
}

void TestCloudApi::uploadReplyCarriesServiceIds()
{
    const auto chapter = m_volume->insertChapterToNext(0, QStringLiteral("识别"), 0, {}, {}, {});
    QVERIFY(chapter && registerChapters({chapter}));
    QVERIFY(m_book->getYunId() > 0);
    QVERIFY(chapter->yunId().toLongLong() > 0);

    QList<CloudBook> books;
    bool done = false;
    CloudUtil::getAllUserBooks([&](const QList<CloudBook> &list, bool, const QString &) {
        books = list;
        done = true;
    });
    QVERIFY(waitFor([&] { return done; }));
    QCOMPARE(books.size(), 1);
    QCOMPARE(books.at(0).getId(), m_book->getYunId());
    QCOMPARE(books.at(0).getBookName(), QStringLiteral("云端测试"));

    // An unknown chapter is refused, and the entity then wraps the envelope.
    Outcome refused;
    CloudUtil::getUserChap(987654321, [&](const UploadChap &c, bool ok, const QString &m) {
        refused.chapter = c;
        refused.ok = ok;
        refused.message = m;
        refused.done = true;
    });
    QVERIFY(waitFor([&] { return refused.done; }));
    QVERIFY(!refused.ok);
    // The failed reply is still readable through the chapter entity: its JSON holds the service's
    // code, so a caller can see why the request was refused.
    QCOMPARE(refused.chapter.getJson().value(QStringLiteral("code")).toInt(), 404);
}

void TestCloudApi::transferRoundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("CJK") << QStringLiteral(
        "第一章 归来\n　　天色渐晚，山路崎岖，他终于看见了村口的老槐树。");
    // An empty chapter is a valid text to upload and, unlike an unreadable one, must succeed.
    QTest::newRow("empty") << QStringLiteral("");
    // Line ends must survive unchanged: neither "\r\n" turned into "\n" nor the trailing empty
    // line trimmed.
    QTest::newRow("CRLF") << QStringLiteral("第一行\r\n第二行\r\n\r\n");
}

// What the transfer form sends is what the service keeps, and it decodes with the
// chapter key back to the chapter's own UTF-8 bytes.
void TestCloudApi::transferRoundTrip()
{
    QFETCH(QString, text);
    const auto chapter = m_volume->insertChapterToNext(0, QStringLiteral("往返"), 0, {}, {}, {});
    QVERIFY(chapter && registerChapters({chapter}));
    QVERIFY(chapter->setText(text));
    const Outcome outcome = uploadChapter(chapter);
    QVERIFY2(outcome.ok, qPrintable(outcome.message));
    // The reply has to describe the chapter just sent. Checksum and text time must equal the local
    // values, so both sides agree about which text they hold.
    QCOMPARE(outcome.chapter.getChapId(), chapter->yunId().toLongLong());
    QCOMPARE(outcome.chapter.getMd5(), chapter->getMd5());
    QCOMPARE(outcome.chapter.getTextUpdatedAt(), chapter->textUpdatedAt());

    QString stored;
    bool done = false;
    CloudUtil::getUserChap(chapter->yunId().toLongLong(),
                           [&](const UploadChap &c, bool, const QString &) {
                               stored = c.getText();
                               done = true;
                           });
    QVERIFY(waitFor([&] { return done; }));
    // Tells an empty text from none at all: a callback that delivers no text leaves a null string,
    // while a stored empty chapter gives an empty one that is not null.
    QVERIFY(!stored.isNull());
    if (text.isEmpty()) {
        // QString treats null and empty as equal here, which is enough after the check above. An
        // empty chapter is stored as an empty string, so there is nothing to decrypt or
        // uncompress.
        QCOMPARE(stored, QString());
        return;
    }
    // Decoded by hand with the chapter key, and by the program's decoder.
    const QByteArray packed =
        EncryptUtil::decryptAES(CHAPTER_KEY, QByteArray::fromBase64(stored.toLatin1()));
    QCOMPARE(EncryptUtil::gzipUncompress(packed), text.toUtf8());
    QCOMPARE(CloudManager::decodeChapterText(stored), text.toUtf8());
}

// A chapter whose compressed text takes exactly 65000 bytes is sent; one byte more is
// refused before any request.
void TestCloudApi::sizeLimitBoundary()
{
    // Random CJK text hardly compresses: grow it to just under the limit, then try short
    // random ASCII endings until one compresses to exactly the wanted size.
    QRandomGenerator random(20240601);
    // bounded excludes its upper end, so the values run from 0x4e00 to 0x9dff. Each is one QChar
    // and three bytes in UTF-8.
    const auto cjk = [&random] { return QChar(0x4e00 + int(random.bounded(0x5000))); };
    const auto packed = [](const QString &s) {
        return int(EncryptUtil::gzipCompress(s.toUtf8()).size());
    };
    QString base;
    for (int i = 0; i < 25000; ++i)
        base += cjk();
    // Each size check compresses the whole text again, so it grows by 100 characters at a time up
    // to 64500 bytes and singly only for the last stretch to 64985.
    while (packed(base) < 64500) {
        for (int i = 0; i < 100; ++i)
            base += cjk();
    }
    while (packed(base) < 64985)
        base += cjk();
    // The compressed size cannot be computed from the length, so endings are tried on an unchanged
    // base until one fits. An ending has 1 to 6 printable ASCII characters from 0x21 to 0x7e.
    // After 5000 misses the result is a null string, which the check below reports.
    const auto exactly = [&](int target) {
        for (int attempt = 0; attempt < 5000; ++attempt) {
            QString candidate = base;
            const int tail = 1 + int(random.bounded(6));
            for (int k = 0; k < tail; ++k)
                candidate += QChar(char16_t(0x21 + random.bounded(94)));
            if (packed(candidate) == target)
                return candidate;
        }
        return QString();
    };
    const QString at65000 = exactly(65000);
    const QString at65001 = exactly(65001);
    QVERIFY(!at65000.isEmpty() && !at65001.isEmpty());
    // Keeps the text within the chapter's own length limit, so the refusal below comes from the
    // compressed size.
    QVERIFY(at65001.size() <= OneChapter::MaxTextLength);

    const auto chapter = m_volume->insertChapterToNext(0, QStringLiteral("边界"), 0, {}, {}, {});
    QVERIFY(chapter && registerChapters({chapter}));
    // The counts below must cover only the two uploads of this test.
    m_service.clearRequests();

    // The refused text goes first: a count of 0 could not be shown once the accepted upload is in
    // the log.
    QVERIFY(chapter->setText(at65001));
    const Outcome refused = uploadChapter(chapter);
    QVERIFY(!refused.ok);
    QCOMPARE(refused.message, QStringLiteral("单章字节数大于了65KB"));
    QVERIFY(refused.chapter.isEmpty());
    // The refusal has already been reported, but a request sent by mistake might reach the log
    // later; the pause gives it time to show up.
    QTest::qWait(200);
    QCOMPARE(requestsTo(QStringLiteral("cloud/action/uploadUserChap")).size(), 0);

    QVERIFY(chapter->setText(at65000));
    const Outcome sent = uploadChapter(chapter);
    QVERIFY2(sent.ok, qPrintable(sent.message));
    QCOMPARE(requestsTo(QStringLiteral("cloud/action/uploadUserChap")).size(), 1);
}

void TestCloudApi::capacityRefusalCarriesCode1000()
{
    const auto chapter = m_volume->insertChapterToNext(0, QStringLiteral("容量"), 0, {}, {}, {});
    QVERIFY(chapter && registerChapters({chapter}));
    QVERIFY(chapter->setText(QStringLiteral("一段不算短的正文，用来超出很小的容量。")));
    const qint64 used = cloudState()[QStringLiteral("usedCapacity")].toInteger();
    // Leaves room for just 1 more than is already used, so the upload of this text must exceed it
    // whatever the earlier tests have stored.
    m_service.control(QStringLiteral("user"), {{QStringLiteral("id"), m_userId},
                                               {QStringLiteral("maxCapacity"), used + 1}});
    const Outcome full = uploadChapter(chapter);
    // Put back before any check, because a failing QVERIFY leaves the function at once and the
    // later tests upload with the same account.
    m_service.control(QStringLiteral("user"),
                      {{QStringLiteral("id"), m_userId}, {QStringLiteral("maxCapacity"), 0}});
    QVERIFY(!full.ok);
    QCOMPARE(full.message, QStringLiteral("云盘容量不足"));
    // The number lets a caller recognise this refusal without comparing message texts.
    QCOMPARE(full.chapter.getJson().value(QStringLiteral("code")).toInt(), 1000);
}

// A local text that cannot be read (damaged, or written with another key) must not
// reach the cloud as an empty chapter.
void TestCloudApi::unreadableTextIsNeverSentAsEmpty()
{
    const auto chapter = m_volume->insertChapterToNext(0, QStringLiteral("损坏"), 0, {}, {}, {});
    QVERIFY(chapter && registerChapters({chapter}));
    QVERIFY(chapter->setText(QStringLiteral("云端已有的正文")));
    // The cloud must hold a real text first; that is the text an empty upload would overwrite.
    QVERIFY(uploadChapter(chapter).ok);

    // Writes to the book's database directly, past the chapter's own setText, since only that way
    // can the stored bytes become unreadable.
    QSqlQuery damage(DBUtil::getDatabase(m_book->getFile().fileName()));
    damage.prepare(QStringLiteral("update PnText set text = ? where id = ?"));
    damage.addBindValue(QByteArray::fromHex("00112233445566778899aabbccddeeff"));
    damage.addBindValue(chapter->textId());
    QVERIFY(damage.exec());
    // Confirms the damage took effect. A null text stands for a failed read, unlike the empty text
    // of a chapter without content, and the upload has to respect that difference.
    QVERIFY(chapter->getText().isNull());
    m_service.clearRequests();

    const Outcome refused = uploadChapter(chapter);
    QVERIFY(!refused.ok);
    QCOMPARE(refused.message, QStringLiteral("读取章节失败"));
    // Gives a request sent in spite of the refusal time to reach the log.
    QTest::qWait(200);
    QCOMPARE(requestsTo(QStringLiteral("cloud/action/uploadUserChap")).size(), 0);
}

// A text request the service never answers ends as a failure with no text, never as
// an empty chapter text; the next one is answered.
void TestCloudApi::stalledTextRequestFailsAsAFailure()
{
    const auto chapter = m_volume->insertChapterToNext(0, QStringLiteral("停顿"), 0, {}, {}, {});
    QVERIFY(chapter && registerChapters({chapter}));
    QVERIFY(chapter->setText(QStringLiteral("停顿之前")));
    QVERIFY(uploadChapter(chapter).ok);
    // Only the next request to this path is left unanswered, so the second fetch needs no further
    // control call.
    m_service.control(QStringLiteral("stall-once"),
                      {{QStringLiteral("path"), QStringLiteral("cloud/action/getUserChapText")}});
    const int timeout = HttpClient::transferTimeout();
    // The timeout is shared by the whole client, hence the saved old value. At 500 ms the stalled
    // request ends soon instead of holding up the test for the normal time.
    HttpClient::setTransferTimeout(500);
    const auto fetch = [&](bool *ok) {
        QString text;
        bool done = false;
        CloudUtil::getUserChapText(chapter->yunId().toLongLong(),
                                   [&](const QString &t, bool success, const QString &) {
                                       text = t;
                                       *ok = success;
                                       done = true;
                                   });
        waitFor([&] { return done; });
        return text;
    };
    // Starts as true so that only the callback can turn it false. If the client never reported the
    // stalled request, ok would stay true and the check below would fail.
    bool ok = true;
    const QString stalled = fetch(&ok);
    // Restored before the checks, so neither a failing check nor the second fetch runs on with the
    // short timeout.
    HttpClient::setTransferTimeout(timeout);
    QVERIFY(!ok);
    QVERIFY(stalled.isEmpty());
    const QString answered = fetch(&ok);
    // ok was false after the first fetch, so true here must come from the second reply.
    QVERIFY(ok);
    QCOMPARE(CloudManager::decodeChapterText(answered), QStringLiteral("停顿之前").toUtf8());
}

// initTestCase creates a QPixmap, which Qt supports only with a GUI application object.
PN_TEST_MAIN(TestCloudApi)
#include "tst_cloudapi.moc"
