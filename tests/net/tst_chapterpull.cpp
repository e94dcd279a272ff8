// The pull of one chapter's cloud text against the real local service: the
// decision on the text times, conflicts when both sides changed, and no write
// of a text that is missing or cannot be decoded.
#include "book/bookexport.h"
#include "book/bookmanager.h"
#include "book/synccontext.h"
#include "core/settingutil.h"
#include "net/cloudmanager.h"
#include "net/cloudutil.h"
#include "net/uploadbook.h"
#include "net/uploadsub.h"
#include "tests/net/cloudchapters.h"
#include "tests/net/netwait.h"
#include "tests/support/servicefixture.h"
#include "tests/support/testworld.h"

#include <QThreadPool>
#include <QtTest>

#include <atomic>

using namespace CloudChapters;

namespace {
// The two texts differ, so comparing a chapter with either of them shows which side was kept.
const QString kLocal = QStringLiteral("本地的正文，第一稿。");
const QString kCloud = QStringLiteral("云端的正文，另一台电脑写的。");

// One pull and what came back through the context.
struct Pull
{
    QScopedPointer<SyncContext> context;
    bool done = false;
    // Counts calls of the second callback, which the tests expect once when the local text was
    // replaced and not at all otherwise. The first callback ends every pull, including those that
    // fail.
    int pulled = 0;
    QPointer<SyncContext> seen;

    // Both callbacks hold a pointer to this object, so a Pull has to stay in place until the reply
    // has been handled. The context belongs to the Pull, and resetting it is how a test deletes it
    // in the middle of a pull.
    void start(const QSharedPointer<OneChapter> &chapter, bool collect)
    {
        context.reset(new SyncContext(nullptr, chapter->getBook()));
        CloudManager::pullChapter(
            context.data(), chapter, collect,
            [this](QPointer<SyncContext> ctx) {
                seen = ctx;
                done = true;
            },
            [this] { ++pulled; });
    }
    bool wait()
    {
        return waitFor([this] { return done; });
    }
};
} // namespace

class TestChapterPull : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void decision_data();
    void decision();
    void damagedCloudText_data();
    void damagedCloudText();
    void failedRequestChangesNothing();
    void contextDeletedBeforeTheReply();
    void listenerHearsTheStart();
    void pullFromAWorkerThread();
    void fromAnotherDevice_data();
    void fromAnotherDevice();

private:
    QSharedPointer<OneChapter> chapter(const QDateTime &textTime, const QDateTime &syncTime);
    QString storedText(const QSharedPointer<OneChapter> &c) const;

    ServiceFixture m_service;
    // One book for all tests of the run. Chapters pile up in it, so tests find theirs by id and
    // never by position or count.
    QSharedPointer<OneBook> m_book;
    QDateTime m_t0;
    // Raised before use, so the first chapter gets 101. Each chapter has its own cloud id and
    // cannot be confused with one that an earlier row left in the book.
    qint64 m_nextYunId = 100;
};

void TestChapterPull::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    CloudUtil::init(qApp);
    const QJsonObject user =
        m_service.createUser({{QStringLiteral("email"), QStringLiteral("pull@pennora.test")},
                              {QStringLiteral("password"), QStringLiteral("pw")},
                              {QStringLiteral("login"), true}});
    CloudUtil::saveLogin(user.value(QStringLiteral("token")).toString(), user);
    m_book = BookManager::creteOneBook(QStringLiteral("拉取"), 7, QPixmap(), QString(), false, 9,
                                       QString(), QString(), QString());
    QVERIFY(m_book);
    // Whole seconds, well in the past: the stored and the sent times compare exactly.
    m_t0 = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 86400);
}

// Runs before each row. The tests read lastRequest to learn whether a request was made at all, and
// an entry from an earlier row would give the wrong answer.
void TestChapterPull::init()
{
    m_service.clearRequests();
}

// The chapter's text as a second book object over the file reads it.
QString TestChapterPull::storedText(const QSharedPointer<OneChapter> &c) const
{
    // Reads through a fresh book object, so the result shows what was written to the file and not
    // what the chapter object holds in memory. If the book or chapter cannot be found, the marker
    // text returned matches no expected text, and the comparison fails visibly.
    const auto reopened = BookFixture::reopen(m_book);
    const auto stored = reopened ? reopened->getChapterById(c->id().toLongLong()) : nullptr;
    return stored ? stored->getText() : QStringLiteral("<missing>");
}

// Makes a chapter with the local text and a new cloud id. A null text time stands for a chapter
// whose text is only in the cloud, which reads as empty here; a null sync time stands for one that
// was never synced.
QSharedPointer<OneChapter> TestChapterPull::chapter(const QDateTime &textTime,
                                                    const QDateTime &syncTime)
{
    const qint64 yunId = ++m_nextYunId;
    return cloudChapter(m_book, QStringLiteral("第%1章").arg(yunId), yunId, kLocal, textTime,
                        syncTime);
}

// Each row places three times relative to t0: local text, last sync and cloud text. The local side
// counts as changed when its time is later than the last sync, and the cloud side is newer when
// its time is later than the local one.
void TestChapterPull::decision_data()
{
    QTest::addColumn<int>("localSecs");  // local text time, from t0; < -1000: none
    QTest::addColumn<int>("syncedSecs"); // time of the last sync, from t0
    QTest::addColumn<int>("cloudSecs");  // cloud text time, from t0
    QTest::addColumn<bool>("collect");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("conflicts");
    QTest::addColumn<int>("errors");
    QTest::addColumn<bool>("replaced");

    // The times alone decide. Although the texts differ, equal times are reported as "same
    // content" and nothing is written.
    QTest::newRow("equal times, texts differ")
        << 0 << 0 << 0 << true << QStringLiteral("当前章节与云端内容一致") << 0 << 0 << false;
    QTest::newRow("local newer") << 60 << 0 << 0 << false << QStringLiteral("本地内容已最新") << 0
                                 << 0 << false;
    // Same times as the row before, but with collecting on the local lead of 60 seconds is handed
    // to the caller as a conflict instead of ending with a message.
    QTest::newRow("local newer, collecting")
        << 60 << 0 << 0 << true << QString() << 1 << 0 << false;
    // Local text and last sync are both at 0, so nothing was written here since the sync, and the
    // cloud text at 60 may replace the local one.
    QTest::newRow("cloud newer, local unchanged")
        << 0 << 0 << 60 << false << QStringLiteral("拉取云端数据完成") << 0 << 0 << true;
    // There is no local text that could be lost, so the pull stores the cloud text without asking.
    QTest::newRow("cloud newer, text only in the cloud")
        << -9999 << 0 << 60 << false << QStringLiteral("拉取云端数据完成") << 0 << 0 << true;
    // Local text at 30 is later than the sync at 0, and the cloud at 60 is later still, so
    // replacing would lose local work. Collecting returns one conflict; the next row has the same
    // times without collecting and gets an error instead.
    QTest::newRow("both changed, collecting")
        << 30 << 0 << 60 << true << QString() << 1 << 0 << false;
    QTest::newRow("both changed, not collecting")
        << 30 << 0 << 60 << false << QString() << 0 << 1 << false;
    // Without a sync time there is no proof that the local text is unchanged, so it is treated as
    // changed and protected in the same way.
    QTest::newRow("both changed, never synced")
        << 30 << -9999 << 60 << true << QString() << 1 << 0 << false;
}

void TestChapterPull::decision()
{
    QFETCH(int, localSecs);
    QFETCH(int, syncedSecs);
    QFETCH(int, cloudSecs);
    QFETCH(bool, collect);
    QFETCH(QString, message);
    QFETCH(int, conflicts);
    QFETCH(int, errors);
    QFETCH(bool, replaced);

    // Turns a column value into a time. -9999 lies below the limit of -1000 and gives a null time;
    // 60 gives t0 plus one minute.
    const auto at = [this](int secs) { return secs < -1000 ? QDateTime() : m_t0.addSecs(secs); };
    const auto c = chapter(at(localSecs), at(syncedSecs));
    QVERIFY(c);
    const QString md5Before = c->getMd5();
    const qint64 versionsBefore = versionCount(c);
    const QDateTime cloudTime = m_t0.addSecs(cloudSecs);
    // The 4 is the cursor position sent with the text, and it is expected in the stored chapter
    // when the text is replaced.
    const UploadChap cloud = cloudRecord(c->yunId().toLongLong(), kCloud, cloudTime, true, 4);
    replyOnce(m_service, getUserChap, cloud.getJson());

    Pull pull;
    pull.start(c, collect);
    QVERIFY(pull.wait());
    QCOMPARE(pull.seen.data(), pull.context.data());
    QCOMPARE(pull.context->message, message);
    QCOMPARE(pull.context->conflicts.size(), conflicts);
    QVERIFY2(pull.context->errors.size() == errors, qPrintable(pull.context->errors.join('\n')));
    QCOMPARE(pull.pulled, replaced ? 1 : 0);
    if (conflicts) {
        QCOMPARE(pull.context->conflicts.first().chapter, c);
        // The conflict carries the cloud record together with its text, so the caller can offer
        // the choice without a second request.
        QCOMPARE(pull.context->conflicts.first().cloudChap.getText(), cloud.getText());
    }

    // What the book file holds, read by a second object over it.
    const auto reopened = BookFixture::reopen(m_book);
    const auto stored = reopened->getChapterById(c->id().toLongLong());
    QVERIFY(stored);
    if (replaced) {
        QCOMPARE(stored->getText(), kCloud);
        // Text time and sync time both take the cloud's time, not the time of the pull. In the row
        // with 0, 0 and 60 both end at t0 plus 60, so the next pull against the same record finds
        // equal times.
        QCOMPARE(stored->textUpdatedAt(), cloudTime);
        QCOMPARE(stored->yunTextUpdatedAt(), cloudTime);
        QCOMPARE(stored->yunMd5(), cloud.getMd5());
        QCOMPARE(stored->getMd5(), cloud.getMd5());
        QCOMPARE(stored->selection().toInt(), 4);
        // The replaced text stays as a version.
        if (localSecs > -1000) {
            // A chapter without local text has nothing to keep, which is why the two version
            // checks are made only when there was a local time.
            QCOMPARE(versionCount(stored), versionsBefore + 1);
            QVERIFY(hasVersion(stored, kLocal));
        }
    } else {
        QCOMPARE(stored->getText(), localSecs < -1000 ? QString() : kLocal);
        QCOMPARE(stored->getMd5(), md5Before);
        QCOMPARE(versionCount(stored), versionsBefore);
        // The sync time must not move when nothing was stored. The next pull then starts from the
        // same times and reaches the same decision, so an open conflict cannot vanish unnoticed.
        QCOMPARE(stored->yunTextUpdatedAt(), at(syncedSecs));
    }
}

void TestChapterPull::damagedCloudText_data()
{
    QTest::addColumn<QJsonObject>("record");
    QTest::addColumn<QString>("fetched"); // reply of getUserChapText; null: not asked
    QTest::addColumn<QString>("error");

    const UploadChap base = cloudRecord(0, kCloud, QDateTime::currentDateTime());
    UploadChap empty = base;
    empty.setText(QStringLiteral(""));
    UploadChap corrupt = base;
    corrupt.setText(QStringLiteral("bm90IGEgY2hhcHRlciB0ZXh0IGF0IGFsbA=="));
    UploadChap notBase64 = base;
    notBase64.setText(QStringLiteral("%%%%"));
    // The false leaves the text out of the record, which makes the pull ask for it separately with
    // getUserChapText.
    UploadChap absent = cloudRecord(0, kCloud, QDateTime::currentDateTime(), false);

    QTest::newRow("empty text for a chapter with words")
        << empty.getJson() << QString() << QStringLiteral("解密数据失败");
    QTest::newRow("text under another key or damaged")
        << corrupt.getJson() << QString() << QStringLiteral("解密数据失败");
    QTest::newRow("no Base64") << notBase64.getJson() << QString()
                               << QStringLiteral("解密数据失败");
    QTest::newRow("absent text, fetched empty")
        << absent.getJson() << QStringLiteral("") << QStringLiteral("解密数据失败");
    QTest::newRow("absent text, fetched damaged")
        << absent.getJson() << corrupt.getText() << QStringLiteral("解密数据失败");
}

// Whatever the cloud holds for a newer text, a chapter is never emptied or garbled.
void TestChapterPull::damagedCloudText()
{
    QFETCH(QJsonObject, record);
    QFETCH(QString, fetched);
    QFETCH(QString, error);

    // Local text and last sync are both at t0 and the cloud is set to 60 seconds later. By its
    // times the chapter would be replaced, so only the check of the text itself can stop the
    // write.
    const auto c = chapter(m_t0, m_t0);
    QVERIFY(c);
    UploadChap cloud(record);
    // The rows are built before any chapter exists and carry the id 0, so the real cloud id is
    // filled in here.
    cloud.setChapId(c->yunId().toLongLong());
    cloud.setTextUpdatedAt(m_t0.addSecs(60));
    replyOnce(m_service, getUserChap, cloud.getJson());
    // Decided by isNull, not isEmpty: a row may well supply a reply that has no characters. A null
    // value means that the record brought its text along and no second request is expected.
    if (!fetched.isNull())
        replyOnce(m_service, getUserChapText, fetched);

    Pull pull;
    pull.start(c, true);
    QVERIFY(pull.wait());
    QCOMPARE(pull.context->errors, QStringList{error});
    QCOMPARE(pull.pulled, 0);
    QVERIFY(pull.context->conflicts.isEmpty());
    // Holds in both directions: the second request must be made when the record lacks its text,
    // and must not be made when the text is there but unusable.
    QCOMPARE(bool(lastRequest(m_service, getUserChapText).isEmpty()), fetched.isNull());

    const auto reopened = BookFixture::reopen(m_book);
    const auto stored = reopened->getChapterById(c->id().toLongLong());
    QCOMPARE(stored->getText(), kLocal);
    QCOMPARE(stored->textUpdatedAt(), m_t0);
    // Together with the empty cloud checksum below, this shows that the chapter was not marked as
    // synced. A later pull still sees a newer cloud text and can fetch it once it is readable.
    QCOMPARE(stored->yunTextUpdatedAt(), m_t0);
    QVERIFY(stored->yunMd5().isEmpty());
}

void TestChapterPull::failedRequestChangesNothing()
{
    // The same chapter is pulled three times. The first two attempts fail and have to leave the
    // times as they were, because the third can only store the text if the cloud still counts as
    // newer.
    const auto c = chapter(m_t0, m_t0);
    QVERIFY(c);
    refuseOnce(m_service, getUserChap, QStringLiteral("章节不存在"));
    Pull pull;
    pull.start(c, true);
    QVERIFY(pull.wait());
    QCOMPARE(pull.context->errors, QStringList{QStringLiteral("章节不存在")});
    QCOMPARE(pull.pulled, 0);
    QCOMPARE(c->getText(), kLocal);

    // A record without its text is completed by getUserChapText; its failure is reported.
    replyOnce(m_service, getUserChap,
              cloudRecord(c->yunId().toLongLong(), kCloud, m_t0.addSecs(60), false).getJson());
    refuseOnce(m_service, getUserChapText, QStringLiteral("服务繁忙"));
    Pull second;
    second.start(c, true);
    QVERIFY(second.wait());
    QCOMPARE(second.context->errors, QStringList{QStringLiteral("服务繁忙")});
    QCOMPARE(storedText(c), kLocal);

    // And when it answers, the fetched text is stored.
    replyOnce(m_service, getUserChap,
              cloudRecord(c->yunId().toLongLong(), kCloud, m_t0.addSecs(60), false).getJson());
    replyOnce(m_service, getUserChapText, encoded(kCloud));
    Pull third;
    third.start(c, true);
    QVERIFY(third.wait());
    QVERIFY2(third.context->errors.isEmpty(), qPrintable(third.context->errors.join('\n')));
    QCOMPARE(third.pulled, 1);
    QCOMPARE(storedText(c), kCloud);
}

void TestChapterPull::contextDeletedBeforeTheReply()
{
    const auto c = chapter(m_t0, m_t0);
    QVERIFY(c);
    // The reply is held back for 300 ms, so the context is already gone when it arrives.
    replyOnce(m_service, getUserChap,
              cloudRecord(c->yunId().toLongLong(), kCloud, m_t0.addSecs(60)).getJson(), 300);
    Pull pull;
    pull.start(c, false);
    pull.context.reset();
    // The reply comes and goes.
    QVERIFY(waitFor([this] { return !lastRequest(m_service, getUserChap).isEmpty(); }));
    // Outlasts the 300 ms of the delayed reply. Only then does it mean something that neither
    // callback was called and that the chapter kept its text, although the times alone would have
    // allowed a replacement.
    QTest::qWait(800);
    QVERIFY(!pull.done);
    QCOMPARE(pull.pulled, 0);
    QCOMPARE(c->getText(), kLocal);
    QCOMPARE(c->textUpdatedAt(), m_t0);
}

void TestChapterPull::listenerHearsTheStart()
{
    const auto c = chapter(m_t0, m_t0);
    QVERIFY(c);
    replyOnce(m_service, getUserChap, cloudRecord(c->yunId().toLongLong(), kLocal, m_t0).getJson());
    Pull pull;
    // Built by hand and not through Pull::start, because the listener has to be set before the
    // pull begins.
    pull.context.reset(new SyncContext(nullptr, m_book));
    QStringList heard;
    pull.context->listener = [&heard](const QString &text, int a, int b) {
        heard << QStringLiteral("%1 %2 %3").arg(text).arg(a).arg(b);
    };
    CloudManager::pullChapter(pull.context.data(), c, false,
                              [&pull](QPointer<SyncContext>) { pull.done = true; }, {});
    // Checked before the event loop runs again, so the listener has to be called within
    // pullChapter and not when the reply comes.
    QCOMPARE(heard, QStringList{QStringLiteral("拉取章节 0 0")});
    QVERIFY(pull.wait());
    QCOMPARE(pull.context->message, QStringLiteral("当前章节与云端内容一致"));
}

// The exports pull a chapter kept only in the cloud from a pool thread: the reply is
// handled on this (GUI) thread and the outcome reaches the waiting job in its own.
void TestChapterPull::pullFromAWorkerThread()
{
    const auto c = chapter(QDateTime(), QDateTime());
    QVERIFY(c && c->isTextOnlyInCloud());
    replyOnce(m_service, getUserChap, cloudRecord(c->yunId().toLongLong(), kCloud, m_t0).getJson());
    // Written last in the job. Reading it as true also guarantees that the GUI thread sees the
    // finished values of errors and jobThread, which are plain variables.
    std::atomic_bool finished{false};
    QStringList errors;
    QThread *jobThread = nullptr;
    QThreadPool::globalInstance()->start([&] {
        jobThread = QThread::currentThread();
        errors = BookExport::pullChapterText(nullptr, c);
        finished = true;
    });
    // Has to keep the event loop running: the reply is handled on this thread while the job waits
    // for it. A blocking wait here would hold up both threads.
    QVERIFY(waitFor([&] { return finished.load(); }));
    QVERIFY(jobThread && jobThread != thread());
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
    QCOMPARE(storedText(c), kCloud);
    QVERIFY(!c->isTextOnlyInCloud());
}

void TestChapterPull::fromAnotherDevice_data()
{
    QTest::addColumn<QString>("damage"); // __test/corrupt-text mode; empty: none
    QTest::newRow("intact") << QString();
    QTest::newRow("corrupt") << QStringLiteral("corrupt");
    QTest::newRow("empty") << QStringLiteral("empty");
    QTest::newRow("absent") << QStringLiteral("absent");
}

// One device uploads a newer text through the service; the other pulls it, or,
// when the service lost or damaged it, keeps its own.
void TestChapterPull::fromAnotherDevice()
{
    QFETCH(QString, damage);

    // Device A: a book with one chapter, registered and its text uploaded.
    const auto bookA = BookManager::creteOneBook(QStringLiteral("甲机"), 7, QPixmap(), QString(),
                                                 false, 0, QString(), QString(), QString());
    QVERIFY(bookA);
    const auto volumeA = bookA->getSubsections(false).last();
    const auto chapterA =
        volumeA->insertChapterToNext(0, QStringLiteral("共同的一章"), 0, {}, {}, {});
    QVERIFY(chapterA && chapterA->setText(kCloud));
    // The record passes the local ids as positions, for the volume as well as for the chapter. The
    // service answers with the same structure, now including the cloud id.
    UploadChap record;
    record.setChapName(chapterA->name());
    record.setPosition(chapterA->id().toLongLong());
    UploadSub sub;
    sub.setSubName(volumeA->name());
    sub.setPosition(volumeA->id().toLongLong());
    sub.setUploadChaps({record});
    UploadBook book;
    book.setBookName(bookA->getBookName());
    book.setUploadSubs({sub});
    UploadBook registered;
    bool done = false;
    CloudUtil::uploadMsg(book, [&](const UploadBook &reply, bool ok, const QString &message) {
        // A failed check leaves only the lambda, so done stays false and the wait below ends the
        // test after its time limit.
        QVERIFY2(ok, qPrintable(message));
        registered = reply;
        done = true;
    });
    QVERIFY(waitFor([&] { return done; }));
    // value(0) returns a default element when a list is empty, so an incomplete reply ends in the
    // check on the id and not in an access past the end.
    const qint64 yunId = registered.getUploadSubs().value(0).getUploadChaps().value(0).getChapId();
    QVERIFY(yunId > 0);
    // Must come before the upload, which needs the cloud id to know where the text belongs.
    chapterA->setYunId(yunId);
    done = false;
    CloudManager::uploadChapter(UploadChap(), chapterA,
                                [&](const UploadChap &, bool ok, const QString &message) {
                                    QVERIFY2(ok, qPrintable(message));
                                    done = true;
                                });
    QVERIFY(waitFor([&] { return done; }));
    if (!damage.isEmpty()) {
        // The text is damaged on the service after a successful upload, so device A's own copy
        // stays correct and the times still say that the cloud is newer.
        const QJsonObject reply =
            m_service.control(QStringLiteral("corrupt-text"), {{QStringLiteral("chapId"), yunId},
                                                               {QStringLiteral("mode"), damage}});
        QVERIFY(reply.value(QStringLiteral("success")).toBool());
    }

    // Device B: the same chapter, last synced a minute before A's text.
    const QDateTime earlier = chapterA->textUpdatedAt().addSecs(-60);
    const auto chapterB =
        cloudChapter(m_book, QStringLiteral("共同的一章"), yunId, kLocal, earlier, earlier);
    QVERIFY(chapterB);
    Pull pull;
    pull.start(chapterB, true);
    QVERIFY(pull.wait());
    if (damage.isEmpty()) {
        QVERIFY2(pull.context->errors.isEmpty(), qPrintable(pull.context->errors.join('\n')));
        QCOMPARE(pull.pulled, 1);
        QCOMPARE(storedText(chapterB), kCloud);
        QCOMPARE(chapterB->textUpdatedAt(), chapterA->textUpdatedAt());
        // B's cloud checksum equals the one A computed for its own text, so both devices agree on
        // which text was synced.
        QCOMPARE(chapterB->yunMd5(), chapterA->getMd5());
        QVERIFY(hasVersion(chapterB, kLocal));
    } else {
        // Asks for some error and not for a certain wording, since the three kinds of damage share
        // this branch.
        QVERIFY(!pull.context->errors.isEmpty());
        QCOMPARE(pull.pulled, 0);
        QCOMPARE(storedText(chapterB), kLocal);
        QCOMPARE(chapterB->textUpdatedAt(), earlier);
        QCOMPARE(chapterB->yunTextUpdatedAt(), earlier);
    }
}

PN_TEST_MAIN(TestChapterPull)
#include "tst_chapterpull.moc"
