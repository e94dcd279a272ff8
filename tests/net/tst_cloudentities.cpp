// The cloud book records: how a book built for upload serialises, the special
// volumes, list keys that hold something else, a chapter text that is absent
// against one that is empty, and the transfer form's decoder on its own.

#include "core/constants.h"
#include "core/encryptutil.h"
#include "net/cloudbook.h"
#include "net/cloudmanager.h"
#include "net/uploadbook.h"
#include "tests/support/testworld.h"

#include <QJsonDocument>
#include <QTest>

namespace {
// Text that fails to parse gives an empty object rather than an error, so a typo in a JSON literal
// behaves like "{}" in the tests below.
QJsonObject object(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

// Builds a chapter text that is encrypted and Base64 coded but never compressed, which is the
// second form the decoder takes. Base64 is pure ASCII, so the Latin-1 conversion loses nothing.
QString sealed(const QByteArray &plain)
{
    return QString::fromLatin1(EncryptUtil::encryptAES(CHAPTER_KEY, plain).toBase64());
}
} // namespace

class TestCloudEntities : public QObject
{
    Q_OBJECT
private slots:
    void uploadBookIsCompactSortedAndNested();
    void listKeys_data();
    void listKeys();
    void textAbsentOrEmpty_data();
    void textAbsentOrEmpty();
    void cloudBookDates();
    void decodeAcceptsBothForms_data();
    void decodeAcceptsBothForms();
    void decodeFailuresAreNull_data();
    void decodeFailuresAreNull();
    void encodeLimitIsOnTheCompressedSize();
};

void TestCloudEntities::uploadBookIsCompactSortedAndNested()
{
    UploadChap chapter;
    chapter.setChapId(0);
    chapter.setSubId(UploadSub::OutlineSubId);
    chapter.setChapName(QStringLiteral("大纲一"));
    chapter.setTextUpdatedAt(QDateTime::fromMSecsSinceEpoch(1700000000123));
    chapter.setMd5(QStringLiteral("AB"));
    UploadSub outline;
    outline.setSubName(UploadSub::outlineName());
    outline.setSubId(UploadSub::OutlineSubId);
    // Records are nested from the inside out: the chapter is complete before it enters the volume,
    // and the volumes before they enter the book. A setter called on the local object afterwards
    // would not reach the nested copy.
    outline.setUploadChaps({chapter});
    UploadSub relate;
    relate.setSubId(UploadSub::RelateSubId);
    relate.setSubName(UploadSub::relateName());
    UploadBook book;
    book.setUploadSubs({relate, outline});
    book.setBookName(QStringLiteral("书"));
    book.setBookId(0);

    // The setters ran in another order than the keys appear, as QJsonObject sorts its keys at each
    // level. Arrays keep the order given, so relate stays ahead of outline. Ids of 0 are still
    // written, while a volume whose chapter list was never set has no "uploadChaps" key at all.
    QCOMPARE(QString::fromUtf8(book.toJsonText()),
             QStringLiteral(R"({"bookId":0,"bookName":"书","uploadSubs":[)"
                            R"({"subId":-1,"subName":"|relate|"},)"
                            R"({"subId":-2,"subName":"|outline|","uploadChaps":[)"
                            R"({"chapId":0,"chapName":"大纲一","md5":"AB","subId":-2,)"
                            R"("textUpdatedAt":1700000000123}]}]})"));

    // Lists are copies: a changed element changes the record only when set back.
    QList<UploadSub> subs = book.getUploadSubs();
    subs[0].setSubName(QStringLiteral("changed"));
    QCOMPARE(book.getUploadSubs().at(0).getSubName(), QStringLiteral("|relate|"));
    book.setUploadSubs(subs);
    QCOMPARE(book.getUploadSubs().at(0).getSubName(), QStringLiteral("changed"));
    // The nested chapter has now been through two reads and one write of the list, and its time
    // still holds the 123 milliseconds.
    QCOMPARE(book.getUploadSubs().at(1).getUploadChaps().at(0).getTextUpdatedAt(),
             QDateTime::fromMSecsSinceEpoch(1700000000123));

    // A time that was never set goes out as 0, whatever the local time zone.
    UploadChap neverPulled;
    neverPulled.setTextUpdatedAt(QDateTime());
    // The default of -1 would show up if the key were missing or not a number, so a result of 0
    // proves that a zero was really written.
    QCOMPARE(neverPulled.getJson().value(QStringLiteral("textUpdatedAt")).toInteger(-1), 0);
}

void TestCloudEntities::listKeys_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QList<qint64>>("subIds");
    QTest::newRow("absent") << QByteArray("{}") << QList<qint64>();
    QTest::newRow("not an array") << QByteArray(R"({"uploadSubs":{"subId":3}})") << QList<qint64>();
    // An element that is not an object keeps its place as a record with id 0 instead of being
    // dropped: four elements give 3, 0, 0, -2.
    QTest::newRow("non-object elements")
        << QByteArray(R"({"uploadSubs":[{"subId":3},2,null,{"subId":-2}]})")
        << QList<qint64>{3, 0, 0, -2};
}

void TestCloudEntities::listKeys()
{
    QFETCH(QByteArray, json);
    QFETCH(QList<qint64>, subIds);
    QList<qint64> ids;
    const QList<UploadSub> subs = UploadBook(object(json)).getUploadSubs();
    for (const UploadSub &sub : subs)
        ids << sub.getSubId();
    QCOMPARE(ids, subIds);
}

void TestCloudEntities::textAbsentOrEmpty_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("isNull");
    QTest::addColumn<QString>("text");
    QTest::newRow("absent") << QByteArray("{}") << true << QString();
    QTest::newRow("null") << QByteArray(R"({"text":null})") << true << QString();
    QTest::newRow("a number") << QByteArray(R"({"text":5})") << true << QString();
    QTest::newRow("empty") << QByteArray(R"({"text":""})") << false << QString();
    // The getter hands the text over as it stands, still encoded; decoding is left to
    // CloudManager.
    QTest::newRow("encoded") << QByteArray(R"({"text":"q+/="})") << false << QStringLiteral("q+/=");
}

void TestCloudEntities::textAbsentOrEmpty()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, isNull);
    QFETCH(QString, text);
    const UploadChap chapter(object(json));
    // QString treats null and empty as equal, so the comparison of the text alone could not tell
    // an absent text from an empty one.
    QCOMPARE(chapter.getText().isNull(), isNull);
    QCOMPARE(chapter.getText(), text);
    // canUpload is only ever a JSON boolean.
    QCOMPARE(UploadChap(object(R"({"canUpload":1})")).canUpload(), false);
    QCOMPARE(UploadChap(object(R"({"canUpload":true})")).canUpload(), true);
}

void TestCloudEntities::cloudBookDates()
{
    const CloudBook missing(object(R"({"id":4})"));
    // A missing date reads as the epoch, a valid time, and not as an invalid QDateTime.
    QCOMPARE(missing.getLastUpdatedAt(), QDateTime::fromMSecsSinceEpoch(0));
    const CloudBook full(object(R"({"id":4,"lastUpdatedAt":1700000000000,"createdAt":5,)"
                                R"("bookImgMd5":"M","bookImg":"QUJD"})"));
    QCOMPARE(full.getLastUpdatedAt(), QDateTime::fromMSecsSinceEpoch(1700000000000));
    QCOMPARE(full.getCreatedAt(), QDateTime::fromMSecsSinceEpoch(5));
    QCOMPARE(full.getBookImgMd5(), QStringLiteral("M"));
    QCOMPARE(full.getBookImg(), QStringLiteral("QUJD"));
}

void TestCloudEntities::decodeAcceptsBothForms_data()
{
    QTest::addColumn<QByteArray>("utf8");
    QTest::newRow("CJK") << QStringLiteral("第一章\n　　天色渐晚，山路崎岖。").toUtf8();
    QTest::newRow("CRLF") << QByteArray("line one\r\nline two\r\n");
    // The gzip wrapper is longer than this text, yet the test still expects the compressed form.
    QTest::newRow("one character") << QByteArray("x");
}

// The encoder's form and an encrypted but uncompressed text decode alike.
void TestCloudEntities::decodeAcceptsBothForms()
{
    QFETCH(QByteArray, utf8);
    QString refusal;
    const QString encoded = CloudManager::encodeChapterText(utf8, &refusal);
    QVERIFY2(!encoded.isEmpty(), qPrintable(refusal));
    // Undoes the outer two layers by hand, Base64 and then AES, to look at what the encoder
    // encrypted. Finding gzip there shows that the two decode calls below really take different
    // forms.
    const QByteArray packed =
        EncryptUtil::decryptAES(CHAPTER_KEY, QByteArray::fromBase64(encoded.toLatin1()));
    QVERIFY(EncryptUtil::isGzip(packed));
    QCOMPARE(CloudManager::decodeChapterText(encoded), utf8);
    QCOMPARE(CloudManager::decodeChapterText(sealed(utf8)), utf8);
    // Equal texts give equal forms: the sync compares them by digest.
    QCOMPARE(CloudManager::encodeChapterText(utf8, &refusal), encoded);
}

void TestCloudEntities::decodeFailuresAreNull_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("not Base64") << QStringLiteral("这不是密文");
    // Valid Base64, but its 17 bytes are one AES block of 16 and one byte over.
    QTest::newRow("not whole blocks") << QString::fromLatin1(QByteArray(17, 'x').toBase64());
    QTest::newRow("another key") << QString::fromLatin1(
        EncryptUtil::encryptAES(QByteArray(32, 'k'), QByteArray("plain text")).toBase64());
    // Encrypted with the right key, so decryption succeeds and the failure comes from unpacking:
    // the gzip signature is there, the data behind it is not. The length of 11 must be given,
    // since the literal contains a zero byte and would otherwise end after three.
    QTest::newRow("damaged gzip") << sealed(QByteArray("\x1f\x8b\x08\x00garbage", 11));
}

void TestCloudEntities::decodeFailuresAreNull()
{
    QFETCH(QString, text);
    // The check is for null, not merely empty, because null is what marks a failed decode.
    QVERIFY(CloudManager::decodeChapterText(text).isNull());
}

void TestCloudEntities::encodeLimitIsOnTheCompressedSize()
{
    QString refusal;
    // Half a megabyte of one letter compresses far below the limit.
    QVERIFY(!CloudManager::encodeChapterText(QByteArray(500000, 'a'), &refusal).isEmpty());
    // A successful call leaves the refusal text empty.
    QVERIFY(refusal.isEmpty());
    QCOMPARE(CloudManager::encodeChapterText(QByteArray(), &refusal), QStringLiteral(""));
    // The comparison above would also pass for a null string, so this line pins down that an empty
    // chapter encodes to an empty but non-null text.
    QVERIFY(!CloudManager::encodeChapterText(QByteArray(), &refusal).isNull());
}

// The class sits in a .cpp file, so its moc output has to be included after it, or the meta-object
// code that Q_OBJECT declares would be missing at link time.
PN_TEST_GUILESS_MAIN(TestCloudEntities)
#include "tst_cloudentities.moc"
