// Two devices, one service: two book files of the same user kept in step through the real
// local service. Device A writes and uploads; device B pulls, edits and uploads back.

#include "book/bookmanager.h"
#include "book/booksyncstate.h"
#include "book/booktypes.h"
#include "book/onebook.h"
#include "book/onechapter.h"
#include "book/onesubsection.h"
#include "book/synccontext.h"
#include "core/busevent.h"
#include "core/eventbus.h"
#include "core/lambdathread.h"
#include "core/settingutil.h"
#include "db/pntext.h"
#include "net/cloudmanager.h"
#include "net/cloudutil.h"
#include "net/uploadchap.h"
#include "tests/book/bookfixture.h"
#include "tests/net/netwait.h"
#include "tests/net/syncfixture.h"
#include "tests/support/servicefixture.h"
#include "tests/support/testworld.h"

#include <QJsonDocument>
#include <QMutex>
#include <QPixmap>
#include <QThreadPool>

namespace {

// How the two devices differ before B pulls, one row of the text decision.
enum class Arrange
{
    CloudEdited,        // A changed the text and uploaded it
    LocalEdited,        // B changed the text
    LocalEditedLater,   // A changed and uploaded, then B changed it later
    CloudEditedLater,   // B changed it, then A changed and uploaded it later
    SameTextLocalOlder, // nobody changed the text; B's text time is older
};

// The roads by which a pull stores a text on B.
enum class PullRoad
{
    FullPull,    // the sync run fetching every text (the shelf's first pull of a book)
    SyncRun,     // the sync run fetching the texts the cloud changed
    ChapterPull, // one chapter's pull (the edit page's tool bar, a chapter opened)
};

// B's chapter before the pull.
enum class Before
{
    NoText,             // its text never came here
    TextAsVersion,      // its text is also its newest version (as the editor's typing keeps it)
    TextAsOlderVersion, // its text is an older version; the newest is another text
    TextNoVersions,     // a text and no versions
};

// The versions of the chapter, newest first, as texts.
QStringList versionTexts(const Chapter &chapter)
{
    QStringList texts;
    // The rows hold the text in encrypted form, so each is decrypted here; the tests can then
    // compare the list with plain strings. A chapter without versions gives an empty list.
    for (const auto &version : chapter->getHistoryTexts())
        texts << OneChapter::decryptText(version->text());
    return texts;
}

// Finds a volume by its exact name; the first match wins when two volumes share a name. With no
// match it returns a null pointer, so callers check the result or pick a name they know is there.
QSharedPointer<OneSubsection> volumeNamed(const Book &book, const QString &name)
{
    for (const auto &volume : book->getSubsections(false)) {
        if (volume->name() == name)
            return volume;
    }
    return QSharedPointer<OneSubsection>();
}

// Live chapters per kind of volume: ordinary, related material, outline.
QString outlineCounts(const Book &book)
{
    // Gives the counts as one string, so that a single QCOMPARE covers the three kinds and a
    // failure prints them together. Three ordinary chapters, two of related material and ten in
    // the outline give "3/2/10".
    int normal = 0, relate = 0, outline = 0;
    for (const auto &volume : book->getSubsections(false)) {
        // The test is for Relate alone; volumes of any other subtype in this list are counted as
        // ordinary.
        const int n = int(volume->getChapters(false).size());
        (volume->subType().toInt() == SubType::Relate ? relate : normal) += n;
    }
    // The outline is reached through its own getter instead of the list above. A book without one
    // keeps the count at 0.
    if (const auto o = book->getOutline())
        outline = int(o->getChapters(false).size());
    return QStringLiteral("%1/%2/%3").arg(normal).arg(relate).arg(outline);
}

} // namespace

// Qt Test runs the private slots in the order they are declared. The tests share one login and one
// local service, but each makes its own books, and init() and cleanup() reset what one test could
// leave to the next: the request log, the recorded events and the open books.
class TestCloudSync : public SyncFixture
{
    Q_OBJECT
public slots:
    // Called through the EventBus subscription made in initTestCase(). The untyped payload of
    // chapterDeleted is a OneChapter pointer; the tests use it for its identity and for counting.
    void onEventBus(int event, void *data)
    {
        if (event == BusEvent::chapterDeleted)
            m_deleted.append(static_cast<OneChapter *>(data));
    }

private slots:
    // Qt Test knows these three by name: initTestCase() runs once before the tests, init() and
    // cleanup() around each test function and around each row of a data-driven one.
    void initTestCase();
    void init();
    void cleanup();

    void firstUploadSendsEachTextOnceAndTheSecondNone();
    void oneEditSendsOneText();
    void textsGoUpSideBySideAndAreTakenInOrder();
    void partialUploadSendsTheChosenChaptersInPlace();
    void fullPullBuildsTheSameBookAndRepeatedPullsAddNothing();
    void normalPullLeavesTextsInTheCloud();
    // A slot ending in _data fills the table for the test of the same name, which then runs once
    // per row and reads its columns with QFETCH. Column names and types must agree between the
    // two.
    void textDecision_data();
    void textDecision();
    void pullKeepsOnlyVersionsThatRecordSomething_data();
    void pullKeepsOnlyVersionsThatRecordSomething();
    void newRenamedAndMovedItemsReachTheOtherDevice();
    void cloudDeletionsGoToTheRecycleBin();
    void recycleNoteNamesAScreenfulAtMost();
    void deletionGuards_data();
    void deletionGuards();
    void badCloudTextLeavesTheLocalText_data();
    void badCloudTextLeavesTheLocalText();
    void capacityAbortLeavesTheRestWaiting();
    void bookWithoutCloudIdIsNeitherPulledNorUploaded();
    void pullAndUploadSideBySideLeaveTheEditorSaving();

private:
    // Chapters reported by chapterDeleted since init(), in the order of the events. The pointers
    // own nothing and are compared by address with chapters the books still hold.
    QList<OneChapter *> m_deleted;
    // The answer the recycle check gives when a pull asks. It is true after init(); a test that
    // wants a refusal sets it before pulling.
    bool m_allowRecycle = true;
    // How often a pull asked since init(). It tells a pull that recycled without asking from one
    // that asked and was allowed.
    int m_recycleAsked = 0;
};

void TestCloudSync::initTestCase()
{
    // The books of every test are synced as this user. A failure here makes Qt Test skip the test
    // functions.
    QVERIFY(logIn(QStringLiteral("sync@pennora.test")));
    EventBus::subscribe(this, {BusEvent::chapterDeleted});
    // Takes the place of a question to the author. It ignores the book and the counts it is given,
    // records that it was asked and answers with m_allowRecycle, read at the time of the call, so
    // a test can change the answer after this registration.
    CloudManager::setRecycleCheck([this](const Book &, int, int) {
        ++m_recycleAsked;
        return m_allowRecycle;
    });
}

void TestCloudSync::init()
{
    // Request counts are taken from the service's log, so it has to start empty for each test.
    // Tests that upload as part of their preparation clear it once more before the step they
    // measure.
    m_service.clearRequests();
    m_deleted.clear();
    m_allowRecycle = true;
    m_recycleAsked = 0;
}

void TestCloudSync::cleanup()
{
    // Runs after a failed check too, since QVERIFY and QCOMPARE merely return from the test
    // function. No test has to close its books at its own end.
    closeBooks();
}

// ---------------------------------------------------------------- upload

void TestCloudSync::firstUploadSendsEachTextOnceAndTheSecondNone()
{
    const Book a = newBook(QStringLiteral("初次上传"));
    // This text has a CR LF line break, so the status checks and the second upload below also
    // cover a text whose md5 has to agree across such a break.
    chapterNamed(a, QStringLiteral("序章"))->setText(QStringLiteral("第一段。\r\n第二段。"));
    chapterNamed(a, QStringLiteral("主线"))->setText(QStringLiteral("大纲的主线"));
    // A volume without chapters still has to get a cloud id, which the loop over the volumes below
    // checks.
    const auto second = a->insertSubsectionToNext(1, QStringLiteral("空卷"), 0, QDateTime());
    QVERIFY(second);

    const SyncOutcome first = sync(a, false, true);
    QVERIFY(first.finished);
    QCOMPARE(first.message, QString());
    QVERIFY(a->getYunId() > 0);
    QCOMPARE(requestCount(QStringLiteral("cloud/action/uploadMsg")), 1);
    // Only the two chapters with a text; the empty ones have nothing to send.
    QCOMPARE(requestCount(QStringLiteral("cloud/action/uploadUserChap")), 2);
    // Cloud ids are demanded of ordinary volumes alone. The outline is addressed by a fixed id
    // instead, as the records with -2 further down show.
    for (const auto &volume : a->getSubsections(false)) {
        if (volume->subType().toInt() == SubType::Normal)
            QVERIFY2(volume->yunId().toLongLong() > 0, qPrintable(volume->name()));
    }
    // Chapters without a text are included: they sent no text request, yet they must have a cloud
    // id and must not be left waiting for upload.
    for (const auto &chapter : liveChapters(a)) {
        QVERIFY2(chapter->yunId().toLongLong() > 0, qPrintable(chapter->name()));
        // The status is a set of flags, so one bit is tested. On failure the message prints local
        // and cloud md5, text time and record time side by side, which shows the pair that
        // disagrees.
        QVERIFY2(!(chapter->getCloudStatus() & CloudStatus::NeedUpload),
                 qPrintable(QStringLiteral("%1 md5 %2/%3 text %4/%5 record %6/%7")
                                .arg(chapter->name(), chapter->getMd5(), chapter->yunMd5(),
                                     chapter->textUpdatedAt().toString(Qt::ISODateWithMs),
                                     chapter->yunTextUpdatedAt().toString(Qt::ISODateWithMs),
                                     chapter->updatedAt().toString(Qt::ISODateWithMs),
                                     chapter->yunUpdatedAt().toString(Qt::ISODateWithMs))));
    }
    QVERIFY(!a->isNeedUpload());

    m_service.clearRequests();
    // With nothing changed the book's record still goes up once, but no text follows it. A text
    // request here would mean that the first run did not record what the service had acknowledged.
    const SyncOutcome again = sync(a, false, true);
    QCOMPARE(again.message, QString());
    QCOMPARE(requestCount(QStringLiteral("cloud/action/uploadMsg")), 1);
    QCOMPARE(requestCount(QStringLiteral("cloud/action/uploadUserChap")), 0);
}

void TestCloudSync::oneEditSendsOneText()
{
    const Book a = newBook(QStringLiteral("一处修改"));
    chapterNamed(a, QStringLiteral("序章"))->setText(QStringLiteral("原文"));
    chapterNamed(a, QStringLiteral("辅线"))->setText(QStringLiteral("辅线原文"));
    // Brings both texts to the cloud first, so that the count after clearRequests() belongs to the
    // one edit.
    QCOMPARE(sync(a, false, true).message, QString());
    m_service.clearRequests();

    const Chapter edited = chapterNamed(a, QStringLiteral("辅线"));
    QVERIFY(edited->setText(QStringLiteral("辅线改过了")));
    // Checked before the upload, so that the later Synced status is known to come from the run and
    // not from an edit that went unnoticed.
    QVERIFY(edited->getCloudStatus() & CloudStatus::NeedUpload);
    QCOMPARE(sync(a, false, true).message, QString());
    const QJsonArray log = m_service.requests();
    QCOMPARE(requestCount(QStringLiteral("cloud/action/uploadUserChap")), 1);
    // Equality with Synced is stricter than a test of the NeedUpload bit: any other flag left set
    // would fail here as well.
    QCOMPARE(edited->getCloudStatus(), int(CloudStatus::Synced));
    QCOMPARE(edited->yunMd5(), edited->getMd5());
}

// Several texts are on their way at once and their answers come back in another order;
// the job takes them in the order it sent them: the failures are reported in chapter
// order, every acknowledged text is recorded, and only the refused ones go up again.
void TestCloudSync::textsGoUpSideBySideAndAreTakenInOrder()
{
    const Book a = newBook(QStringLiteral("并行上传"));
    // Index 1 is the volume that holds 序章 in a new book. That chapter has no text here, so it adds
    // nothing to the twelve requests expected below.
    const auto volume = a->getSubsections(false).at(1);
    for (int i = 0; i < 12; ++i) {
        const Chapter chapter = volume->insertChapterToNext(volume->getChapters(false).size(),
                                                            QStringLiteral("并行%1").arg(i), 0,
                                                            QString(), QDateTime(), QDateTime());
        QVERIFY(chapter);
        // The number makes each text different, so each chapter has an md5 of its own and a mix-up
        // between the answers would show when yunMd5() is compared with getMd5().
        QVERIFY(chapter->setText(QStringLiteral("第%1段正文。").arg(i).repeated(50)));
    }
    const QString path = QStringLiteral("cloud/action/uploadUserChap");
    // Queues one prepared reply for the next upload request of a text. A QVERIFY inside a lambda
    // returns from the lambda alone; the test is still marked as failed, but the lines after the
    // call go on running.
    const auto control = [this, &path](const QJsonObject &entry) {
        QJsonObject body = entry;
        body.insert(QStringLiteral("path"), path);
        QVERIFY(m_service.control(QStringLiteral("reply-once"), body)
                    .value(QStringLiteral("success"))
                    .toBool());
    };
    // Builds the service's answer envelope for a refusal. Both refusals below use the same
    // message, which lets the run gather them in one line.
    const auto refusal = [](const QString &message) {
        return QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("success"), false},
                                                           {QStringLiteral("message"), message},
                                                           {QStringLiteral("code"), 500}})
                                     .toJson(QJsonDocument::Compact));
    };
    // The first text as usual, the second answered late, the third refused at once, the
    // fourth refused late, the rest as usual.
    control({{QStringLiteral("delayMs"), 0}});
    // The queued replies are used up in the order of the requests. The entry with no delay above
    // therefore takes the first request, and this one lands on the second.
    control({{QStringLiteral("delayMs"), 600}});
    control({{QStringLiteral("body"), refusal(QStringLiteral("拒收"))}});
    // With these delays the third answer comes at once, the fourth after about 300 ms and the
    // second after about 600 ms. The answers thus arrive in the order 3, 4, 2, which is not the
    // order of sending.
    control({{QStringLiteral("body"), refusal(QStringLiteral("拒收"))},
             {QStringLiteral("delayMs"), 300}});

    const SyncOutcome up = sync(a, false, true);
    // Twelve requests show that the two refusals did not stop the remaining texts, unlike a
    // refusal for lack of capacity.
    QCOMPARE(requestCount(path), 12);
    const QStringList lines = up.message.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1);
    QString refused;
    int count = 0;
    // Which two chapters are refused is not assumed: the names are read out of the message and
    // joined in the order of liveChapters(). Comparing the result with the whole line below then
    // proves the order of the report.
    for (const Chapter &chapter : liveChapters(a)) {
        const bool waiting = chapter->getCloudStatus() & CloudStatus::NeedUpload;
        // The brackets belong to the search. Without them 并行1 would also be found inside 并行10 and
        // 并行11, and the count would be wrong.
        if (lines.first().contains(QStringLiteral("【%1】").arg(chapter->name()))) {
            refused += QStringLiteral("【%1】").arg(chapter->name());
            ++count;
            QVERIFY2(waiting, qPrintable(chapter->name()));
        } else {
            QVERIFY2(!waiting, qPrintable(chapter->name()));
            QCOMPARE(chapter->yunMd5(), chapter->getMd5());
        }
    }
    // The two refused chapters told in one line, in the chapters' order.
    QCOMPARE(count, 2);
    QCOMPARE(lines.first(), QStringLiteral("● 上传2个章节失败，拒收：%1").arg(refused));

    m_service.clearRequests();
    QCOMPARE(sync(a, false, true).message, QString());
    // The ten acknowledged texts and their md5 were kept from the first run, so 12 - 10 = 2
    // requests remain. The prepared replies are used up by now, and both succeed.
    QCOMPARE(requestCount(path), 2);
}

void TestCloudSync::partialUploadSendsTheChosenChaptersInPlace()
{
    const Book a = newBook(QStringLiteral("部分上传"));
    // The book has to be in the cloud before the partial upload: the record below refers to the
    // cloud id of 序章, and the rest of the catalogue must already exist there.
    QCOMPARE(sync(a, false, true).message, QString());
    const auto volume = a->getSubsections(false).at(1);
    // Inserted behind index 0, that is directly after 序章, which the "after" field of the record
    // must name.
    const Chapter second = volume->insertChapterToNext(0, QStringLiteral("第二章"), 0, QString(),
                                                       QDateTime(), QDateTime());
    QVERIFY(second && second->setText(QStringLiteral("第二章正文")));
    const Chapter outlined = chapterNamed(a, QStringLiteral("辅线"));
    QVERIFY(outlined->setText(QStringLiteral("辅线正文")));
    m_service.clearRequests();

    // The two chapters lie in different places, one in a volume and one in the outline, so the
    // record needs two groups for them.
    QVERIFY(partialUpload(a, {second, outlined}));
    QCOMPARE(a->getSyncState().snapshot().message, QString());
    QCOMPARE(a->getSyncState().snapshot().title, QStringLiteral("上传当前章节"));
    QCOMPARE(requestCount(QStringLiteral("cloud/action/uploadUserChap")), 2);
    // The service logs the body of a request as a string, so it has to be parsed again before its
    // fields can be read.
    const QJsonObject record =
        QJsonDocument::fromJson(lastRequest(m_service, QStringLiteral("cloud/action/uploadMsg"))
                                    .value(QStringLiteral("body"))
                                    .toString()
                                    .toUtf8())
            .object();
    const QJsonArray subs = record.value(QStringLiteral("uploadSubs")).toArray();
    QCOMPARE(subs.size(), 2);
    // Only what changed here is placed: the new chapter after the one before it here; the
    // volume and the mended outline entry keep the cloud's places.
    QCOMPARE(record.value(QStringLiteral("keepPlaces")).toBool(), true);
    const QJsonObject first = subs.at(0).toObject();
    QVERIFY(!first.contains(QStringLiteral("order")) && !first.contains(QStringLiteral("after")));
    const QJsonArray firstChaps = first.value(QStringLiteral("uploadChaps")).toArray();
    QCOMPARE(firstChaps.size(), 1);
    QVERIFY(!firstChaps.at(0).toObject().contains(QStringLiteral("order")));
    // The place is given as the cloud id of the preceding chapter, not as an index. An index
    // counted on this device could point elsewhere in a cloud copy that has other chapters.
    QCOMPARE(firstChaps.at(0).toObject().value(QStringLiteral("after")).toInteger(),
             chapterNamed(a, QStringLiteral("序章"))->yunId().toLongLong());
    const QJsonObject outline = subs.at(1).toObject();
    // The outline goes under the fixed id -2, the same one the deletion records in this file use.
    QCOMPARE(outline.value(QStringLiteral("subId")).toInteger(), -2);
    QVERIFY(!outline.contains(QStringLiteral("order")));
    const QJsonObject outlineEntry =
        outline.value(QStringLiteral("uploadChaps")).toArray().at(0).toObject();
    QVERIFY(!outlineEntry.contains(QStringLiteral("order")) &&
            !outlineEntry.contains(QStringLiteral("after")));
    QCOMPARE(second->getCloudStatus(), int(CloudStatus::Synced));
    // The other chapters stay in the cloud copy: a full pull elsewhere has all of them.
    const Book b = copyOf(a);
    // Pulling into a fresh copy shows what the cloud really holds. If the partial record had been
    // taken for the whole catalogue, chapters would be missing from the counts compared next.
    QCOMPARE(sync(b, true, false, true).message, QString());
    QCOMPARE(outlineCounts(b), outlineCounts(a));
    QCOMPARE(chapterNamed(b, QStringLiteral("第二章"))->getText(), QStringLiteral("第二章正文"));
    // Names in list order, so that comparing two books checks the places of the chapters as well
    // as their presence.
    const auto names = [](const Book &book) {
        QStringList out;
        for (const auto &chapter : book->getSubsections(false).at(1)->getChapters(false))
            out << chapter->name();
        return out;
    };
    QCOMPARE(names(b), names(a));

    // A failed job before it holds nothing back: the upload is a run of its own.
    QVERIFY(second->setText(QStringLiteral("再改一次")));
    // Plants a failure message in the shared sync state, as an earlier run would leave it. The
    // upload must start regardless, and the message must be gone when it ends.
    a->getSyncState().setMessage(QStringLiteral("● 上次失败\n"));
    m_service.clearRequests();
    QVERIFY(partialUpload(a, {second}));
    QCOMPARE(requestCount(QStringLiteral("cloud/action/uploadMsg")), 1);
    QCOMPARE(requestCount(QStringLiteral("cloud/action/uploadUserChap")), 1);
    QCOMPARE(second->getCloudStatus(), int(CloudStatus::Synced));
    QCOMPARE(a->getSyncState().snapshot().message, QString());
    QVERIFY(!a->getSyncState().snapshot().running);
}

// ---------------------------------------------------------------- pull

void TestCloudSync::fullPullBuildsTheSameBookAndRepeatedPullsAddNothing()
{
    Book a, b;
    QVERIFY(twoDevices(a, b, QStringLiteral("全量拉取的正文")));
    QCOMPARE(chapterNamed(b, QStringLiteral("序章"))->getText(), QStringLiteral("全量拉取的正文"));
    QCOMPARE(outlineCounts(b), outlineCounts(a));
    QCOMPARE(b->getSubsections(false).size(), a->getSubsections(false).size());

    // Several rounds, because a pull that fails to recognise its own chapters or volumes would add
    // them again each time, and the counts would grow from round to round.
    for (int i = 0; i < 3; ++i) {
        const SyncOutcome again = sync(b, true, false);
        QCOMPARE(again.message, QString());
        QVERIFY(again.conflicts.isEmpty());
        QCOMPARE(outlineCounts(b), outlineCounts(a));
    }
    // Nothing changed anywhere: the pulls fetched no text.
    QCOMPARE(requestCount(QStringLiteral("cloud/action/getUserChapText")), 0);
    // One catalogue request for each round of the loop. The number holds because the log is empty
    // once twoDevices() has returned, although that preparation pulled as well.
    QCOMPARE(requestCount(QStringLiteral("cloud/action/getUserBook")), 3);
    QVERIFY(!b->isNeedUpload());
}

void TestCloudSync::normalPullLeavesTextsInTheCloud()
{
    const Book a = newBook(QStringLiteral("普通拉取"));
    chapterNamed(a, QStringLiteral("序章"))->setText(QStringLiteral("只在云端的正文"));
    QCOMPARE(sync(a, false, true).message, QString());
    // The copy stands for the second device: it leads to the same cloud book but has none of its
    // chapters until it pulls.
    const Book b = copyOf(a);
    m_service.clearRequests();

    QCOMPARE(sync(b, true, false).message, QString());
    const Chapter chapter = chapterNamed(b, QStringLiteral("序章"));
    QVERIFY(chapter);
    // The chapter exists on B after the catalogue alone, marked as one whose text still has to be
    // fetched. Code that reads the text must tell this state from a chapter that is really empty.
    QVERIFY(chapter->isTextOnlyInCloud());
    // The word count has to come with the catalogue, as no text was fetched from which it could be
    // computed.
    QCOMPARE(chapter->count().toLongLong(),
             chapterNamed(a, QStringLiteral("序章"))->count().toLongLong());
    QCOMPARE(requestCount(QStringLiteral("cloud/action/getUserChapText")), 0);

    QCOMPARE(sync(b, true, false, true).message, QString());
    QCOMPARE(chapter->getText(), QStringLiteral("只在云端的正文"));
    // Exactly one request, although the book has more chapters: the others have no text in the
    // cloud and are not asked for.
    QCOMPARE(requestCount(QStringLiteral("cloud/action/getUserChapText")), 1);
}

void TestCloudSync::textDecision_data()
{
    QTest::addColumn<Arrange>("arrange");
    QTest::addColumn<QString>("expected"); // B's text after the pull
    QTest::addColumn<int>("conflicts");
    QTest::addColumn<int>("fetched");     // text requests of the pull
    QTest::addColumn<bool>("needUpload"); // B's chapter afterwards

    QTest::newRow("cloud newer replaces, old text kept as a version")
        << Arrange::CloudEdited << QStringLiteral("A改") << 0 << 1 << false;
    // A changed nothing here, so the cloud still holds the text B started from. B is simply ahead,
    // and there is no conflict to report.
    QTest::newRow("local newer stays and waits for upload")
        << Arrange::LocalEdited << QStringLiteral("B改") << 0 << 0 << true;
    QTest::newRow("both changed, local later: conflict")
        << Arrange::LocalEditedLater << QStringLiteral("B改") << 1 << 0 << true;
    // The later time in the cloud does not decide by itself. Both sides left the common text, so
    // B's edit stays, nothing is fetched and the pair is reported.
    QTest::newRow("both changed, cloud later: conflict, not overwritten")
        << Arrange::CloudEditedLater << QStringLiteral("B改") << 1 << 0 << true;
    QTest::newRow("same text, local time older: takes the cloud time")
        << Arrange::SameTextLocalOlder << QStringLiteral("原文") << 0 << 0 << false;
}

void TestCloudSync::textDecision()
{
    QFETCH(Arrange, arrange);
    QFETCH(QString, expected);
    QFETCH(int, conflicts);
    QFETCH(int, fetched);
    QFETCH(bool, needUpload);

    Book a, b;
    QVERIFY(twoDevices(a, b, QStringLiteral("原文")));
    const Chapter onA = chapterNamed(a, QStringLiteral("序章"));
    const Chapter onB = chapterNamed(b, QStringLiteral("序章"));
    // One base time for the whole row. The edits are set 5 and 10 seconds after it, so their order
    // is fixed however fast the test runs, and both are later than the text the devices share.
    const QDateTime now = QDateTime::currentDateTime();
    const int versionsBefore = int(onB->getHistoryTexts().size());
    // Edits and uploads in one step, since a change on A matters to B's pull once the cloud has
    // it. B's edits, by contrast, stay unsent.
    const auto editA = [&](const QDateTime &time) {
        QVERIFY(onA->setText(QStringLiteral("A改"), QVariant(), time));
        QCOMPARE(sync(a, false, true).message, QString());
    };
    switch (arrange) {
    case Arrange::CloudEdited:
        editA(now.addSecs(5));
        break;
    case Arrange::LocalEdited:
        QVERIFY(onB->setText(QStringLiteral("B改"), QVariant(), now.addSecs(5)));
        break;
    case Arrange::LocalEditedLater:
        editA(now.addSecs(5));
        QVERIFY(onB->setText(QStringLiteral("B改"), QVariant(), now.addSecs(10)));
        break;
    case Arrange::CloudEditedLater:
        QVERIFY(onB->setText(QStringLiteral("B改"), QVariant(), now.addSecs(5)));
        editA(now.addSecs(10));
        break;
    case Arrange::SameTextLocalOlder:
        // Moves the time back by a minute and leaves the text alone, so the md5 still agrees with
        // the cloud and time is the one difference the pull finds.
        onB->setTextUpdatedAt(onB->textUpdatedAt().addSecs(-60));
        break;
    }
    m_service.clearRequests();

    const SyncOutcome pulled = sync(b, true, false);
    QCOMPARE(pulled.message, QString());
    QCOMPARE(pulled.conflicts.size(), conflicts);
    if (conflicts) {
        // The conflict must carry the very chapter object B holds, along with the cloud record of
        // the same chapter, so that whoever resolves it has both sides.
        QCOMPARE(pulled.conflicts.first().chapter, onB);
        QCOMPARE(pulled.conflicts.first().cloudChap.getChapId(), onB->yunId().toLongLong());
    }
    QCOMPARE(onB->getText(), expected);
    // Besides the text itself the cost is checked: a row that keeps B's text, or finds the same
    // one, must not fetch the cloud's.
    QCOMPARE(requestCount(QStringLiteral("cloud/action/getUserChapText")), fetched);
    QCOMPARE(bool(onB->getCloudStatus() & CloudStatus::NeedUpload), needUpload);
    if (arrange == Arrange::CloudEdited) {
        // Replacing the text adds exactly one version, and the newest one holds what was replaced.
        // B's former text can thus be brought back.
        QCOMPARE(onB->getHistoryTexts().size(), versionsBefore + 1);
        QCOMPARE(OneChapter::decryptText(onB->getHistoryTexts().first()->text()),
                 QStringLiteral("原文"));
        QCOMPARE(onB->getCloudStatus(), int(CloudStatus::Synced));
    }
    // B takes over the cloud's time, which is the one A uploaded. Otherwise the two times would
    // differ again at each following pull.
    if (arrange == Arrange::SameTextLocalOlder)
        QCOMPARE(onB->textUpdatedAt(), onA->textUpdatedAt());
}

void TestCloudSync::newRenamedAndMovedItemsReachTheOtherDevice()
{
    Book a, b;
    QVERIFY(twoDevices(a, b, QStringLiteral("原文")));
    // Inserted behind the last volume, so that its place at the end can be checked on B.
    const auto volumeA = a->insertSubsectionToNext(a->getSubsections(false).size() - 1,
                                                   QStringLiteral("新卷"), 0, QDateTime());
    QVERIFY(volumeA);
    const Chapter added = volumeA->insertChapterToNext(0, QStringLiteral("新章"), 0, QString(),
                                                       QDateTime(), QDateTime());
    QVERIFY(added && added->setText(QStringLiteral("新章正文")));
    const Chapter moved = chapterNamed(a, QStringLiteral("序章"));
    moved->setName(QStringLiteral("开篇"));
    const auto firstA = moved->getSubsection().toStrongRef();
    // Renamed above and now moved, the chapter differs from B's copy in name, volume and place at
    // once. The cloud id is what still ties the two together. Position 1 puts it behind 新章.
    QVERIFY(firstA->moveChapter(int(firstA->getChapters(false).indexOf(moved)), volumeA, 1));
    QCOMPARE(sync(a, false, true).message, QString());

    const SyncOutcome pulled = sync(b, true, false, true);
    QCOMPARE(pulled.message, QString());
    const auto volumeB = volumeNamed(b, QStringLiteral("新卷"));
    QVERIFY(volumeB);
    QCOMPARE(b->getSubsections(false).last(), volumeB);
    const QList<Chapter> chapters = volumeB->getChapters(false);
    QCOMPARE(chapters.size(), 2);
    QCOMPARE(chapters.at(0)->name(), QStringLiteral("新章"));
    QCOMPARE(chapters.at(0)->getText(), QStringLiteral("新章正文"));
    QCOMPARE(chapters.at(1)->name(), QStringLiteral("开篇"));
    // The parent must be B's own local id of the volume. Storing the cloud's id there would look
    // right in the lists but lose the chapter's volume in the rows.
    QCOMPARE(chapters.at(1)->subId().toLongLong(), volumeB->id().toLongLong());
    QCOMPARE(chapters.at(1)->getText(), QStringLiteral("原文"));
    // The renamed chapter must be the old one changed, not a second one beside it.
    QVERIFY(!chapterNamed(b, QStringLiteral("序章")));

    // What B holds now survives reopening: the rows say the same as the lists.
    const QString path = b->getFile().fileName();
    const int before = int(liveChapters(b).size());
    // The book leaves the fixture's list before it is closed by hand, so that cleanup() does not
    // deal with it a second time. The path and the chapter count were taken beforehand because b
    // is reset below.
    m_books.removeOne(b);
    Book closing = b;
    b.reset();
    BookManager::closeBook(closing);
    const Book reopened = BookManager::openOneBook(QFile(path));
    QVERIFY(reopened);
    // Back on the fixture's list, so cleanup() closes the reopened book.
    m_books.append(reopened);
    QCOMPARE(int(liveChapters(reopened).size()), before);
    QCOMPARE(volumeNamed(reopened, QStringLiteral("新卷"))->getChapters(false).size(), 2);
}

void TestCloudSync::cloudDeletionsGoToTheRecycleBin()
{
    Book a, b;
    QVERIFY(twoDevices(a, b, QStringLiteral("原文")));
    const Chapter gone = chapterNamed(a, QStringLiteral("辅线"));
    UploadChap record;
    record.setChapId(gone->yunId().toLongLong());
    // 辅线 is an outline chapter, hence the outline's fixed id in place of a volume's cloud id.
    record.setSubId(-2);
    bool done = false, ok = false;
    // Deletes in the cloud alone; A's own book is left as it is. The callback writes to local
    // variables by reference, so the function waits for it before going on.
    CloudUtil::deleteUserChaps({record}, [&](bool success, const QString &) {
        ok = success;
        done = true;
    });
    QVERIFY(waitFor([&] { return done; }));
    QVERIFY(ok);

    // Looked up before the pull: afterwards the chapter is in the recycle bin and no longer among
    // the outline's live chapters.
    const Chapter onB = chapterNamed(b, QStringLiteral("辅线"));
    const int outlineBefore = int(b->getOutline()->getChapters(false).size());
    // The pull says which chapter it moved, so an edit of B's in it is not lost from sight:
    // a note for the author, and the pull succeeded.
    const SyncOutcome pulled = sync(b, true, false);
    QCOMPARE(pulled.message, QString());
    QCOMPARE(pulled.notes, QStringLiteral("● 章节【辅线】已在云端删除，已移入回收站\n"));
    // A single deleted chapter is moved without a question. deletionGuards() covers the case where
    // the whole cloud copy is gone and the author is asked.
    QCOMPARE(m_recycleAsked, 0);
    // Exactly one event, and it carries the same object the book held before the pull, so whoever
    // shows the chapter can recognise it by its pointer.
    QCOMPARE(m_deleted, QList<OneChapter *>{onB.data()});
    QCOMPARE(b->getOutline()->getChapters(false).size(), outlineBefore - 1);
    QCOMPARE(onB->isDelete().toInt(), 1);
    QCOMPARE(b->getOutline()->getDeletedChapters(true).size(), 1);
}

// A pull that moves a whole volume to the recycle bin names the first twenty chapters and
// counts them all, in one line.
void TestCloudSync::recycleNoteNamesAScreenfulAtMost()
{
    const Book a = newBook(QStringLiteral("整卷删除"));
    const auto volume = a->getSubsections(false).at(1);
    // Twenty-four chapters are four more than the note names, so the shortened form has to appear.
    for (int i = 1; i <= 24; ++i)
        QVERIFY(volume->insertChapterToNext(volume->getChapters(false).size(),
                                            QStringLiteral("章%1").arg(i), 0, QString(),
                                            QDateTime(), QDateTime()));
    QCOMPARE(sync(a, false, true).message, QString());
    const Book b = copyOf(a);
    QCOMPARE(sync(b, true, false).message, QString());

    QList<UploadChap> records;
    for (const auto &chapter : volume->getChapters(false)) {
        // 序章 begins with another character and is passed over. The volume therefore keeps one live
        // chapter, and 24 records go out.
        if (!chapter->name().startsWith(QStringLiteral("章")))
            continue;
        UploadChap record;
        record.setChapId(chapter->yunId().toLongLong());
        record.setSubId(volume->yunId().toLongLong());
        records.append(record);
    }
    QCOMPARE(records.size(), 24);
    bool done = false;
    CloudUtil::deleteUserChaps(records, [&](bool, const QString &) { done = true; });
    QVERIFY(waitFor([&] { return done; }));

    // Should the pull ask about so many deletions, the answer is yes, as init() has set
    // m_allowRecycle.
    const SyncOutcome pulled = sync(b, true, false);
    QCOMPARE(pulled.message, QString());
    const QString message = pulled.notes;
    QCOMPARE(m_deleted.size(), 24);
    QCOMPARE(message.count(QStringLiteral("已移入回收站")), 1);
    // Each name is enclosed in brackets, so counting the opening ones counts the names. The total
    // of 24 stands outside them.
    QCOMPARE(message.count(QStringLiteral("【")), 20);
    QVERIFY2(message.contains(QStringLiteral("】等24个章节已在云端删除")), qPrintable(message));
    int named = 0;
    // Searching with both brackets keeps 章1 from being found in 章10 to 章19. The sum says how many
    // different chapters of the 24 are named.
    for (int i = 1; i <= 24; ++i)
        named += message.contains(QStringLiteral("【章%1】").arg(i)) ? 1 : 0;
    QCOMPARE(named, 20);
}

void TestCloudSync::deletionGuards_data()
{
    QTest::addColumn<bool>("allow");
    QTest::addColumn<bool>("localEdit");
    QTest::addColumn<int>("recycled");
    QTest::addColumn<bool>("reported");

    // The recycled column is out of the eleven chapters B holds: all 11 when the author agrees, 0
    // on a refusal, and 11 - 1 = 10 when one chapter has an unsent edit.
    QTest::newRow("whole cloud copy gone, author agrees") << true << false << 11 << true;
    QTest::newRow("whole cloud copy gone, author refuses") << false << false << 0 << true;
    QTest::newRow("an unsent local edit is kept") << true << true << 10 << true;
}

void TestCloudSync::deletionGuards()
{
    QFETCH(bool, allow);
    QFETCH(bool, localEdit);
    QFETCH(int, recycled);
    QFETCH(bool, reported);

    Book a, b;
    QVERIFY(twoDevices(a, b, QStringLiteral("原文")));
    const int cloudChapters = int(liveChapters(b).size());
    // The expected numbers in the table rest on eleven chapters. If the template of a new book
    // changes, this check fails first and points to the table.
    QCOMPARE(cloudChapters, 11); // the outline's ten and the first volume's one
    // Every chapter of the cloud copy is deleted (as another device's catalogue does).
    QList<UploadChap> records;
    // The ids are taken from A's book, whose chapters stay in place while their cloud records are
    // deleted.
    for (const auto &chapter : liveChapters(a)) {
        UploadChap record;
        record.setChapId(chapter->yunId().toLongLong());
        const auto volume = chapter->getSubsection().toStrongRef();
        // Outline chapters are filed under -2, the others under the cloud id of their volume; a
        // record needs the right one of the two.
        record.setSubId(volume->subType().toInt() == SubType::Outline
                            ? qint64(-2)
                            : volume->yunId().toLongLong());
        records.append(record);
    }
    bool done = false;
    CloudUtil::deleteUserChaps(records, [&](bool, const QString &) { done = true; });
    QVERIFY(waitFor([&] { return done; }));
    // Edited on B and not uploaded, so the cloud has no copy of this text at the time of the pull.
    // Recycling the chapter would take the edit out of the author's sight.
    if (localEdit)
        QVERIFY(chapterNamed(b, QStringLiteral("序章"))->setText(QStringLiteral("B改")));

    m_allowRecycle = allow;
    const SyncOutcome pulled = sync(b, true, false);
    // One question for the whole pull, not one per chapter, and it is asked in the row with the
    // local edit as well.
    QCOMPARE(m_recycleAsked, 1);
    QCOMPARE(m_deleted.size(), recycled);
    QCOMPARE(int(liveChapters(b).size()), cloudChapters - recycled);
    // Told as notes: the pull itself succeeded.
    QCOMPARE(pulled.message, QString());
    QCOMPARE(!pulled.notes.isEmpty(), reported);
    // One line names the chapters the pull moved to the recycle bin.
    QCOMPARE(pulled.notes.count(QStringLiteral("已移入回收站")), recycled > 0 ? 1 : 0);
    if (localEdit) {
        QCOMPARE(chapterNamed(b, QStringLiteral("序章"))->getText(), QStringLiteral("B改"));
        // The chapter that was kept is named too, so the author learns that it no longer has a
        // counterpart in the cloud.
        QVERIFY(pulled.notes.contains(QStringLiteral("序章")));
    }
}

void TestCloudSync::badCloudTextLeavesTheLocalText_data()
{
    QTest::addColumn<QString>("data");
    QTest::newRow("empty text for a chapter with a text") << QString();
    QTest::newRow("not the transfer form") << QStringLiteral("AAAA");
    QTest::newRow("right length, wrong key or padding")
        << QString::fromLatin1(QByteArray(32, 'x').toBase64());
}

void TestCloudSync::badCloudTextLeavesTheLocalText()
{
    QFETCH(QString, data);
    Book a, b;
    QVERIFY(twoDevices(a, b, QStringLiteral("原文")));
    QVERIFY(chapterNamed(a, QStringLiteral("序章"))->setText(QStringLiteral("A改")));
    QCOMPARE(sync(a, false, true).message, QString());
    m_service.clearRequests();

    // The envelope reports success and differs from a good answer in its data alone. The pull thus
    // gets past the request itself and has to notice the fault while decoding the text.
    const QJsonObject envelope{{QStringLiteral("success"), true},
                               {QStringLiteral("code"), 200},
                               {QStringLiteral("message"), QString()},
                               {QStringLiteral("data"), data.isNull() ? QStringLiteral("") : data}};
    // The prepared reply serves one request. The second pull below gets the service's real answer,
    // without anything having to be undone here.
    m_service.control(QStringLiteral("reply-once"),
                      {{QStringLiteral("path"), QStringLiteral("cloud/action/getUserChapText")},
                       {QStringLiteral("status"), 200},
                       {QStringLiteral("body"), QString::fromUtf8(QJsonDocument(envelope).toJson(
                                                    QJsonDocument::Compact))}});
    const Chapter onB = chapterNamed(b, QStringLiteral("序章"));
    const QString md5Before = onB->getMd5();
    // Both stages are asked for, so the absence of an upload afterwards is due to the failed pull
    // and not to the call.
    const SyncOutcome pulled = sync(b, true, true);
    QCOMPARE(onB->getText(), QStringLiteral("原文"));
    // The md5 is checked along with the text: a changed md5 over the old text would make B look
    // edited, or hide that the cloud's text is still to be fetched.
    QCOMPARE(onB->getMd5(), md5Before);
    QCOMPARE(pulled.message, QStringLiteral("● 拉取章节【序章】失败，解密数据失败\n"));
    // The failure stops the upload stage of the same run, and the next pull tries again.
    QCOMPARE(requestCount(QStringLiteral("cloud/action/uploadMsg")), 0);
    QCOMPARE(sync(b, true, false).message, QString());
    QCOMPARE(onB->getText(), QStringLiteral("A改"));
}

void TestCloudSync::capacityAbortLeavesTheRestWaiting()
{
    const Book a = newBook(QStringLiteral("容量不足"));
    chapterNamed(a, QStringLiteral("序章"))->setText(QStringLiteral("一"));
    chapterNamed(a, QStringLiteral("主线"))->setText(QStringLiteral("二"));
    chapterNamed(a, QStringLiteral("辅线"))->setText(QStringLiteral("三"));
    // The limit belongs to the user the other tests share, so it has to be lifted again. With room
    // for so little, the very first text is refused.
    m_service.control(QStringLiteral("user"),
                      {{QStringLiteral("id"), m_userId}, {QStringLiteral("maxCapacity"), 1}});
    const SyncOutcome up = sync(a, false, true);
    // Lifted directly after the run and before any check, because a failing check leaves the
    // function and would pass the limit on to the following tests.
    m_service.control(QStringLiteral("user"),
                      {{QStringLiteral("id"), m_userId}, {QStringLiteral("maxCapacity"), 0}});
    QVERIFY(up.abort);
    QVERIFY2(up.message.endsWith(QStringLiteral("\n因容量不足，后续任务已全部终止\n")),
             qPrintable(up.message));
    QCOMPARE(up.message.count(QStringLiteral("● 上传章节【")), 1);
    // One request although three texts were waiting: no other text was under way when the refusal
    // of the first came, and none was sent after it.
    QCOMPARE(requestCount(QStringLiteral("cloud/action/uploadUserChap")), 1);
    for (const QString &name :
         {QStringLiteral("序章"), QStringLiteral("主线"), QStringLiteral("辅线")}) {
        const Chapter chapter = chapterNamed(a, name);
        QVERIFY2(chapter->getCloudStatus() & CloudStatus::NeedUpload, qPrintable(name));
        // The cloud md5 must not be set for a refused text, nor for one that was not sent, or a
        // later run would take the chapter for uploaded.
        QVERIFY(chapter->yunMd5() != chapter->getMd5());
    }
    QVERIFY(a->isNeedUpload());

    // With room again, a new run sends the three texts.
    m_service.clearRequests();
    QCOMPARE(sync(a, false, true).message, QString());
    QCOMPARE(requestCount(QStringLiteral("cloud/action/uploadUserChap")), 3);
}

void TestCloudSync::bookWithoutCloudIdIsNeitherPulledNorUploaded()
{
    const Book a = newBook(QStringLiteral("未上传"));
    // Both stages are requested and neither may send anything. The upload stage alone would have
    // created the book in the cloud, so here the failed pull has to hold it back.
    const SyncOutcome outcome = sync(a, true, true);
    QVERIFY(outcome.finished);
    QCOMPARE(outcome.message, QStringLiteral("当前书籍未上传书籍"));
    // The early way out must also clear the running flag; it is part of the state a later run and
    // the user interface see.
    QVERIFY(!a->getSyncState().snapshot().running);
    QCOMPARE(requestCount(QStringLiteral("cloud/action/getUserBook")), 0);
    QCOMPARE(requestCount(QStringLiteral("cloud/action/uploadMsg")), 0);
    QCOMPARE(a->getYunId(), qint64(0));
}

void TestCloudSync::pullAndUploadSideBySideLeaveTheEditorSaving()
{
    Book a, b;
    QVERIFY(twoDevices(a, b, QStringLiteral("原文")));
    for (const QString &name : {QStringLiteral("主线"), QStringLiteral("辅线")})
        QVERIFY(chapterNamed(a, name)->setText(name + QStringLiteral("新文")));
    QCOMPARE(sync(a, false, true).message, QString());
    const Book c = newBook(QStringLiteral("另一本"));
    chapterNamed(c, QStringLiteral("序章"))->setText(QStringLiteral("另一本的正文"));
    const Chapter typed = chapterNamed(c, QStringLiteral("主线"));

    QThreadPool *pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    // Two threads for two cloud runs: if each run held a pool thread while it waited for its
    // reply, the editor's saves would find none free. The old limit is kept in threads because the
    // pool is shared by the whole process.
    pool->setMaxThreadCount(2);
    // Replies come late, so both runs are waiting while the editor saves.
    m_service.control(QStringLiteral("reply-once"),
                      {{QStringLiteral("path"), QStringLiteral("cloud/action/getUserBook")},
                       {QStringLiteral("delayMs"), 3000}});
    m_service.control(QStringLiteral("reply-once"),
                      {{QStringLiteral("path"), QStringLiteral("cloud/action/uploadMsg")},
                       {QStringLiteral("delayMs"), 3000}});
    // start() returns at once, unlike the sync() calls elsewhere, so the pull of one book and the
    // upload of another are under way together.
    const auto pull = start(b, true, false, true);
    const auto upload = start(c, false, true);
    // Two saves of the editor on the global pool, as typing makes them.
    bool saved = false;
    // The context object for the two callbacks. It lives on the stack, and the wait below covers
    // both saves.
    QObject receiver;
    // The second save is started from the callback of the first, so the order is certain and 一二
    // must be the final text. The chapter pointer is captured by value, which keeps the chapter
    // alive on the worker thread.
    LambdaThread::start([typed] { typed->setText(QStringLiteral("一")); }, &receiver,
                        [&] {
                            LambdaThread::start([typed] { typed->setText(QStringLiteral("一二")); },
                                                &receiver, [&] { saved = true; });
                        });
    QVERIFY(waitFor([&] { return saved; }, 30000));
    // The saves did not wait for either run to end.
    const bool runsStillWaiting = !pull->isFinished() && !upload->isFinished();
    QVERIFY(waitFor([&] { return pull->isFinished() && upload->isFinished(); }, 30000));
    // The sampled result is checked after the pool has its old limit back, so a failure there does
    // not leave the following tests with two threads.
    pool->setMaxThreadCount(threads);
    QVERIFY2(runsStillWaiting, "the editor's saves waited for the cloud runs");
    QCOMPARE(b->getSyncState().snapshot().message, QString());
    QCOMPARE(c->getSyncState().snapshot().message, QString());
    QCOMPARE(chapterNamed(b, QStringLiteral("主线"))->getText(), QStringLiteral("主线新文"));
    QVERIFY(c->getYunId() > 0);
    // The typed chapter belongs to the book being uploaded, so this also shows that the upload did
    // not put an older text back.
    QCOMPARE(typed->getText(), QStringLiteral("一二"));
}

void TestCloudSync::pullKeepsOnlyVersionsThatRecordSomething_data()
{
    QTest::addColumn<PullRoad>("road");
    QTest::addColumn<Before>("before");
    QTest::addColumn<QStringList>("versions"); // B's versions after the pull, newest first

    QTest::newRow("full pull fills a chapter: no empty version")
        << PullRoad::FullPull << Before::NoText << QStringList();
    QTest::newRow("chapter pull fills a chapter: no empty version")
        << PullRoad::ChapterPull << Before::NoText << QStringList();
    QTest::newRow("sync run over a text its newest version holds: not again")
        << PullRoad::SyncRun << Before::TextAsVersion << QStringList{QStringLiteral("原文")};
    QTest::newRow("chapter pull over a text its newest version holds: not again")
        << PullRoad::ChapterPull << Before::TextAsVersion << QStringList{QStringLiteral("原文")};
    // Only the newest version counts: a text an older version holds is kept again.
    QTest::newRow("sync run over a text an older version holds: kept")
        << PullRoad::SyncRun << Before::TextAsOlderVersion
        << QStringList{QStringLiteral("原文"), QStringLiteral("别的"), QStringLiteral("原文")};
    QTest::newRow("chapter pull over a text an older version holds: kept")
        << PullRoad::ChapterPull << Before::TextAsOlderVersion
        << QStringList{QStringLiteral("原文"), QStringLiteral("别的"), QStringLiteral("原文")};
    QTest::newRow("sync run over a text: kept")
        << PullRoad::SyncRun << Before::TextNoVersions << QStringList{QStringLiteral("原文")};
    QTest::newRow("chapter pull over a text: kept")
        << PullRoad::ChapterPull << Before::TextNoVersions << QStringList{QStringLiteral("原文")};
}

// A pull stores no version of an empty text, and none the newest version holds already;
// the text it replaces is kept otherwise.
void TestCloudSync::pullKeepsOnlyVersionsThatRecordSomething()
{
    // Works in three steps: it brings B's chapter into the state named by before, pulls by the
    // given road, and compares the complete list of versions. One version too many fails as surely
    // as one missing.
    QFETCH(PullRoad, road);
    QFETCH(Before, before);
    QFETCH(QStringList, versions);

    Book a, b;
    Chapter onB;
    QString expected = QStringLiteral("A改");
    // B has not pulled the text here, so A's first text is what should arrive; in the other cases
    // A's later edit is.
    if (before == Before::NoText) {
        expected = QStringLiteral("原文");
        a = newBook(QStringLiteral("两台设备"));
        QVERIFY(chapterNamed(a, QStringLiteral("序章"))->setText(expected));
        QCOMPARE(sync(a, false, true).message, QString());
        b = copyOf(a);
        if (road == PullRoad::ChapterPull) {
            // The book's first pull leaves the texts in the cloud.
            QCOMPARE(sync(b, true, false).message, QString());
        }
        // On the road of the full pull B has no chapters yet and this is null; the chapter is
        // looked up again after the pull. The chapter pull needs an existing chapter, hence the
        // catalogue pull before it.
        onB = chapterNamed(b, QStringLiteral("序章"));
        if (road == PullRoad::ChapterPull)
            QVERIFY(onB && onB->isTextOnlyInCloud());
    } else {
        QVERIFY(twoDevices(a, b, QStringLiteral("原文")));
        onB = chapterNamed(b, QStringLiteral("序章"));
        QVERIFY(onB);
        // What the test arranges starts from no versions at all.
        BookFixture::exec(b->getFile().fileName(),
                          QStringLiteral("delete from PnText where chapId = ? and id != ?"),
                          {onB->id(), onB->textId()});
        // The delete above spares the row that textId() names, since the chapter's text lies in
        // the same table as its versions. From there the versions are built up one by one.
        if (before == Before::TextAsVersion || before == Before::TextAsOlderVersion)
            QVERIFY(onB->saveHistory(QStringLiteral("原文")));
        if (before == Before::TextAsOlderVersion) {
            // A later time of its own, so the newest version is this one.
            const QDateTime saved = QDateTime::currentDateTime();
            // Waits until the clock has moved on. Two versions saved within the same millisecond
            // would have equal times, and which one is the newest would be open.
            QTRY_VERIFY(QDateTime::currentDateTime() > saved);
            QVERIFY(onB->saveHistory(QStringLiteral("别的")));
            QCOMPARE(versionTexts(onB),
                     (QStringList{QStringLiteral("别的"), QStringLiteral("原文")}));
        }
        const Chapter onA = chapterNamed(a, QStringLiteral("序章"));
        // The explicit time lies after everything B has stored, so the pull sees a newer text in
        // the cloud, while B's own text is unchanged since the last sync.
        QVERIFY(onA->setText(expected, QVariant(), QDateTime::currentDateTime().addSecs(5)));
        QCOMPARE(sync(a, false, true).message, QString());
    }

    switch (road) {
    case PullRoad::FullPull:
        QCOMPARE(sync(b, true, false, true).message, QString());
        onB = chapterNamed(b, QStringLiteral("序章"));
        QVERIFY(onB);
        break;
    case PullRoad::SyncRun:
        QCOMPARE(sync(b, true, false).message, QString());
        break;
    case PullRoad::ChapterPull: {
        // This road does not go through a sync run, so it needs a context of its own, and errors
        // are read from there. The context is local and has to last until the callback has come,
        // which the wait below ensures.
        SyncContext context(nullptr, b);
        bool done = false;
        CloudManager::pullChapter(&context, onB, true, [&](QPointer<SyncContext>) { done = true; },
                                  {});
        QVERIFY(waitFor([&] { return done; }));
        QVERIFY2(context.errors.isEmpty(), qPrintable(context.errors.join('|')));
        break;
    }
    }
    QCOMPARE(onB->getText(), expected);
    // For an older version holding 原文 the expected list is 原文, 别的, 原文: the replaced text differs
    // from the newest version 别的, so it is stored again in front.
    QCOMPARE(versionTexts(onB), versions);
}

// Supplies the program's entry point for this class. The moc file is included after it because a
// Q_OBJECT class declared in a source file needs its generated code in the same translation unit.
PN_TEST_MAIN(TestCloudSync)
#include "tst_cloudsync.moc"
