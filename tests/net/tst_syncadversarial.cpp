// Sequences of devices, failures and timing that try to make the sync lose, duplicate or
// misplace a chapter: two book files of one user and the real local service.

#include "book/bookmanager.h"
#include "book/booksyncstate.h"
#include "book/booktypes.h"
#include "book/onebook.h"
#include "book/onechapter.h"
#include "book/onesubsection.h"
#include "book/synccontext.h"
#include "core/settingutil.h"
#include "net/cloudmanager.h"
#include "net/cloudutil.h"
#include "net/uploadchap.h"
#include "tests/net/cloudchapters.h"
#include "tests/net/netwait.h"
#include "tests/net/syncfixture.h"
#include "tests/support/servicefixture.h"
#include "tests/support/testworld.h"

#include <QMutex>
#include <QPixmap>

using namespace CloudChapters;

namespace {

// Used to count the text uploads a run makes and to have one of them refused.
const QString kUploadText = QStringLiteral("cloud/action/uploadUserChap");

// Counts live chapters only. A result of 2 reveals a chapter that was pulled twice, which a lookup
// by name would hide.
int countNamed(const Book &book, const QString &name)
{
    int n = 0;
    for (const auto &chapter : liveChapters(book))
        n += chapter->name() == name ? 1 : 0;
    return n;
}

// Volume names, each with its chapter names, in the order the catalogue shows them.
QStringList layout(const Book &book)
{
    QStringList out;
    for (const auto &volume : book->getSubsections(true)) {
        QStringList names;
        for (const auto &chapter : volume->getChapters(true))
            names << chapter->name();
        out << volume->name() + QLatin1Char(':') + names.join(QLatin1Char(','));
    }
    return out;
}

} // namespace

// Book a and book b stand for two devices of one user. sync(book, pull, upload) waits for the run
// and returns its outcome, while start() takes the same arguments and returns the run at once, so
// a test can act while it is under way. A finished run may still have failed, which is why
// message() is checked separately.
class TestSyncAdversarial : public SyncFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void editorSaveWhileTheRunFetchesTheCloudText();
    void editorSaveWhileTheChapterPullFetchesTheText();
    void runWithUploadLeavesConflictsToTheAuthor();
    void twoRunsOfOneBookAtOnce();
    void twoFirstUploadsOfOneBookAtOnce();
    void insertedItemsKeepTheirPlaceOnTheOtherDevice();
    void failedTextUploadThenPullStillWaits();
    void chapterEmptiedOnOneDeviceIsEmptiedOnTheOther();
    void capacityAbortThenPullOnTheOtherDevice();

private:
    int cloudBooksNamed(const QString &name);
};

void TestSyncAdversarial::initTestCase()
{
    // One login serves all tests, so what a test changes on the user or leaves in the cloud is
    // still there for the next one.
    QVERIFY(logIn(QStringLiteral("adv@pennora.test")));
}

void TestSyncAdversarial::init()
{
    // Request counts therefore start at zero in each test; tests that count only a later phase
    // clear them once more.
    m_service.clearRequests();
}

void TestSyncAdversarial::cleanup()
{
    closeBooks();
}

// Counts cloud books that are not deleted. The name has to be used by one test alone, because the
// books of earlier tests belong to the same user.
int TestSyncAdversarial::cloudBooksNamed(const QString &name)
{
    int n = 0;
    for (const QJsonValue &book : cloudBooks()) {
        const QJsonObject b = book.toObject();
        n += b.value(QStringLiteral("bookName")).toString() == name &&
                     !b.value(QStringLiteral("deleted")).toBool()
                 ? 1
                 : 0;
    }
    return n;
}

// ---------------------------------------------------------------- saves during a pull

void TestSyncAdversarial::editorSaveWhileTheRunFetchesTheCloudText()
{
    Book a, b;
    QVERIFY(twoDevices(a, b, QStringLiteral("原文")));
    const Chapter onA = chapterNamed(a, QStringLiteral("序章"));
    const Chapter onB = chapterNamed(b, QStringLiteral("序章"));
    // The explicit time, five seconds ahead, makes A's text clearly newer than B's, however
    // quickly the test runs.
    QVERIFY(
        onA->setText(QStringLiteral("A改"), QVariant(), QDateTime::currentDateTime().addSecs(5)));
    QVERIFY(sync(a, false, true).finished);
    QCOMPARE(message(a), QString());

    // B decides to take A's text; while it is on its way, B's editor saves.
    m_service.control(QStringLiteral("reply-once"), {{QStringLiteral("path"), getUserChapText},
                                                     {QStringLiteral("delayMs"), 800}});
    const auto run = start(b, true, false);
    // Once the service has seen the request, B's decision is made and the reply is held back for
    // 800 ms. The save in the next line falls into that gap.
    QVERIFY(waitFor([&] { return requestCount(getUserChapText) > 0; }, 10000));
    QVERIFY(onB->setText(QStringLiteral("B在拉取时写的字")));
    QVERIFY(waitFor([&] { return run->isFinished(); }, 30000));

    QCOMPARE(onB->getText(), QStringLiteral("B在拉取时写的字"));
    // Keeping B's text is not enough: the run has to report the clash for this very chapter, and
    // the chapter has to stay marked for upload.
    QCOMPARE(run->conflicts.size(), 1);
    QCOMPARE(run->conflicts.first().chapter, onB);
    QVERIFY(onB->getCloudStatus() & CloudStatus::NeedUpload);
}

// The same race as in the previous test, but through CloudManager::pullChapter(), which pulls a
// single chapter without a whole run.
void TestSyncAdversarial::editorSaveWhileTheChapterPullFetchesTheText()
{
    Book a, b;
    QVERIFY(twoDevices(a, b, QStringLiteral("原文")));
    // Sixty seconds ahead of B's own text time, so the pull wants the cloud text and goes on to
    // fetch it.
    const Chapter onB = chapterNamed(b, QStringLiteral("序章"));
    // The cloud text is newer and its record comes without the text, which is fetched.
    const QDateTime cloudTime = onB->textUpdatedAt().addSecs(60);
    replyOnce(m_service, getUserChap,
              cloudRecord(onB->yunId().toLongLong(), QStringLiteral("云端新文"), cloudTime, false)
                  .getJson());
    // The delay of 800 ms keeps the fetch open while the save below is made.
    replyOnce(m_service, getUserChapText, encoded(QStringLiteral("云端新文")), 800);

    // The test owns the context and keeps it until the end of the function, well past the callback
    // that reads from it.
    QScopedPointer<SyncContext> context(new SyncContext(nullptr, onB->getBook()));
    bool done = false;
    QStringList errors;
    QList<ConflictItem> conflicts;
    CloudManager::pullChapter(context.data(), onB, false,
                              [&](QPointer<SyncContext> ctx) {
                                  // Errors and conflicts are copied out inside the callback,
                                  // before done ends the wait.
                                  errors = ctx->errors;
                                  conflicts = ctx->conflicts;
                                  done = true;
                              },
                              {});
    QVERIFY(waitFor([&] { return requestCount(getUserChapText) > 0; }, 10000));
    QVERIFY(onB->setText(QStringLiteral("B在拉取时写的字")));
    QVERIFY(waitFor([&] { return done; }, 30000));

    QCOMPARE(onB->getText(), QStringLiteral("B在拉取时写的字"));
    // Either an error or a conflict will do; only silence about the refused overwrite is a
    // failure.
    QVERIFY2(!errors.isEmpty() || !conflicts.isEmpty(), "the overwrite was not reported");
}

// Both devices change the same text: A at now + 5 s, which is uploaded, and B at now + 10 s. B's
// later time must not let it win by itself.
void TestSyncAdversarial::runWithUploadLeavesConflictsToTheAuthor()
{
    Book a, b;
    QVERIFY(twoDevices(a, b, QStringLiteral("原文")));
    const QDateTime now = QDateTime::currentDateTime();
    QVERIFY(chapterNamed(a, QStringLiteral("序章"))
                ->setText(QStringLiteral("A改"), QVariant(), now.addSecs(5)));
    QVERIFY(sync(a, false, true).finished);
    QCOMPARE(message(a), QString());
    const Chapter onB = chapterNamed(b, QStringLiteral("序章"));
    QVERIFY(onB->setText(QStringLiteral("B改"), QVariant(), now.addSecs(10)));

    // One run that pulls and then uploads: the conflict it found is the author's to settle.
    m_service.clearRequests();
    const auto run = sync(b, true, true);
    QCOMPARE(run.conflicts.size(), 1);
    QCOMPARE(onB->getText(), QStringLiteral("B改"));
    // The count starts from the clearing just before the run, so 0 means that the upload half of
    // this run left the conflicting text alone.
    QCOMPARE(requestCount(kUploadText), 0);
    // A third copy reads the cloud to show that A's text is still the one stored there.
    const Book c = copyOf(a);
    QVERIFY(sync(c, true, false, true).finished);
    QCOMPARE(chapterNamed(c, QStringLiteral("序章"))->getText(), QStringLiteral("A改"));
}

// ---------------------------------------------------------------- runs side by side

void TestSyncAdversarial::twoRunsOfOneBookAtOnce()
{
    Book a, b;
    QVERIFY(twoDevices(a, b, QStringLiteral("原文")));
    // getSubsection() gives a weak reference; the strong one keeps the volume alive while a
    // chapter is inserted into it.
    const auto volumeA = chapterNamed(a, QStringLiteral("序章"))->getSubsection().toStrongRef();
    const Chapter added = volumeA->insertChapterToNext(0, QStringLiteral("新章"), 0, QString(),
                                                       QDateTime(), QDateTime());
    QVERIFY(added && added->setText(QStringLiteral("新章正文")));
    QVERIFY(sync(a, false, true).finished);
    QCOMPARE(message(a), QString());

    // The shelf's sync and the catalogue's pull of the same book.
    const auto first = start(b, true, false, true);
    // Started before the event loop runs again, so both runs are open together and both meet a
    // chapter that B does not have yet.
    const auto second = start(b, true, false, true);
    QVERIFY(waitFor([&] { return first->isFinished() && second->isFinished(); }, 30000));
    // Exactly one: if each run added the chapter without noticing the other, there would be two.
    // The comparison of sizes below catches extra or lost chapters of other names.
    QCOMPARE(countNamed(b, QStringLiteral("新章")), 1);
    QCOMPARE(liveChapters(b).size(), liveChapters(a).size());
    QCOMPARE(chapterNamed(b, QStringLiteral("新章"))->getText(), QStringLiteral("新章正文"));
}

// The book has no cloud copy when both runs start, so each of them has cause to create one. Only
// one may result, and a fresh copy must then find all chapters with their text in it.
void TestSyncAdversarial::twoFirstUploadsOfOneBookAtOnce()
{
    const Book a = newBook(QStringLiteral("一书两传"));
    QVERIFY(chapterNamed(a, QStringLiteral("序章"))->setText(QStringLiteral("正文")));
    const auto first = start(a, false, true);
    const auto second = start(a, false, true);
    QVERIFY(waitFor([&] { return first->isFinished() && second->isFinished(); }, 30000));
    QCOMPARE(message(a), QString());
    QCOMPARE(cloudBooksNamed(QStringLiteral("一书两传")), 1);
    // Every chapter points into the one cloud copy the book is bound to.
    const Book b = copyOf(a);
    QVERIFY(sync(b, true, false, true).finished);
    QCOMPARE(message(b), QString());
    QCOMPARE(liveChapters(b).size(), liveChapters(a).size());
    QCOMPARE(chapterNamed(b, QStringLiteral("序章"))->getText(), QStringLiteral("正文"));
}

// ---------------------------------------------------------------- structure

void TestSyncAdversarial::insertedItemsKeepTheirPlaceOnTheOtherDevice()
{
    Book a, b;
    QVERIFY(twoDevices(a, b, QStringLiteral("原文")));
    const auto firstA = chapterNamed(a, QStringLiteral("序章"))->getSubsection().toStrongRef();
    QVERIFY(firstA->insertChapterToNext(0, QStringLiteral("末章"), 0, QString(), QDateTime(),
                                        QDateTime()));
    // Size minus one is the index of the last volume, so the new one goes behind it.
    QVERIFY(a->insertSubsectionToNext(a->getSubsections(false).size() - 1, QStringLiteral("末卷"),
                                      0, QDateTime()));
    QVERIFY(sync(a, false, true).finished);
    QCOMPARE(message(a), QString());
    QVERIFY(sync(b, true, false).finished);
    QCOMPARE(layout(b), layout(a));

    // Now a chapter and a volume go between existing ones.
    QVERIFY(firstA->insertChapterToNext(0, QStringLiteral("插入章"), 0, QString(), QDateTime(),
                                        QDateTime()));
    // The position is looked up from firstA, so the new volume lands directly behind the first one
    // and in front of the volumes that followed it.
    QVERIFY(a->insertSubsectionToNext(a->getSubsections(false).indexOf(firstA),
                                      QStringLiteral("插入卷"), 0, QDateTime()));
    QVERIFY(sync(a, false, true).finished);
    QCOMPARE(message(a), QString());
    const QStringList expected = layout(a);
    // Checks A's own order first. Inserting after index 0 turns 序章,末章 into 序章,插入章,末章; without
    // this, two equally wrong layouts would compare as equal.
    QVERIFY2(expected.join(QLatin1Char('|')).contains(QStringLiteral("序章,插入章,末章")),
             qPrintable(expected.join(QLatin1Char('|'))));

    QVERIFY(sync(b, true, false).finished);
    QCOMPARE(message(b), QString());
    QCOMPARE(layout(b), expected);
    // and again: a second pull changes nothing
    QVERIFY(sync(b, true, false).finished);
    QCOMPARE(layout(b), expected);

    // The last volume moves to the front and the first one is renamed.
    const qint64 last = a->getSubsections(false).size() - 1;
    // The target is index 1, which is why the check at the end looks for the moved volume at
    // layout(a).at(1).
    QVERIFY(a->moveSubsection(last, 1));
    firstA->setName(QStringLiteral("第一卷改名"), true);
    QVERIFY(sync(a, false, true).finished);
    QCOMPARE(message(a), QString());
    QVERIFY(sync(b, true, false).finished);
    QCOMPARE(message(b), QString());
    QCOMPARE(layout(b), layout(a));
    QVERIFY2(layout(a).at(1).startsWith(QStringLiteral("末卷")),
             qPrintable(layout(a).join(QLatin1Char('|'))));
}

// ---------------------------------------------------------------- failures between devices

void TestSyncAdversarial::failedTextUploadThenPullStillWaits()
{
    Book a, b;
    QVERIFY(twoDevices(a, b, QStringLiteral("原文")));
    const Chapter onA = chapterNamed(a, QStringLiteral("序章"));
    QVERIFY(onA->setText(QStringLiteral("A改")));
    refuseOnce(m_service, kUploadText, QStringLiteral("服务繁忙"));
    QVERIFY(sync(a, false, true).finished);
    QVERIFY(!message(a).isEmpty());
    QVERIFY(onA->getCloudStatus() & CloudStatus::NeedUpload);

    // A pull on either device must not make the unsent text look synced or bring the old one.
    QVERIFY(sync(a, true, false).finished);
    // The message is empty again after the pull, so the mark checked below is the remaining sign
    // that a text is unsent.
    QCOMPARE(message(a), QString());
    QCOMPARE(onA->getText(), QStringLiteral("A改"));
    QVERIFY(onA->getCloudStatus() & CloudStatus::NeedUpload);
    QVERIFY(sync(b, true, false, true).finished);
    // The refused text never reached the cloud, so B still gets the old one.
    QCOMPARE(chapterNamed(b, QStringLiteral("序章"))->getText(), QStringLiteral("原文"));

    m_service.clearRequests();
    const auto again = sync(a, true, true);
    QCOMPARE(message(a), QString());
    QVERIFY(again.conflicts.isEmpty());
    // One upload for the one waiting chapter: zero would mean the edit was forgotten, more than
    // one that texts already in the cloud were sent again.
    QCOMPARE(requestCount(kUploadText), 1);
    QVERIFY(sync(b, true, false, true).finished);
    QCOMPARE(chapterNamed(b, QStringLiteral("序章"))->getText(), QStringLiteral("A改"));
}

// Emptying a chapter is an edit like any other: it has to be uploaded, clear the mark and replace
// B's text without a conflict, not be taken for a text that is missing.
void TestSyncAdversarial::chapterEmptiedOnOneDeviceIsEmptiedOnTheOther()
{
    Book a, b;
    QVERIFY(twoDevices(a, b, QStringLiteral("原文")));
    const QDateTime later = QDateTime::currentDateTime().addSecs(5);
    QVERIFY(
        chapterNamed(a, QStringLiteral("序章"))->setText(QStringLiteral(""), QVariant(), later));
    QVERIFY(sync(a, false, true).finished);
    QCOMPARE(message(a), QString());
    QVERIFY(!(chapterNamed(a, QStringLiteral("序章"))->getCloudStatus() & CloudStatus::NeedUpload));

    const Chapter onB = chapterNamed(b, QStringLiteral("序章"));
    const auto pulled = sync(b, true, false, true);
    QCOMPARE(message(b), QString());
    QVERIFY(pulled.conflicts.isEmpty());
    QCOMPARE(onB->getText(), QStringLiteral(""));
    // The replaced text has to remain among B's versions, so the author can still get it back.
    QVERIFY(hasVersion(onB, QStringLiteral("原文")));
}

// The lowered capacity stops the upload after the book's structure is in the cloud but before its
// texts. Both devices then have to recover without conflicts, although their texts differ from the
// cloud's or from each other.
void TestSyncAdversarial::capacityAbortThenPullOnTheOtherDevice()
{
    const Book a = newBook(QStringLiteral("容量中断"));
    const QStringList names{QStringLiteral("序章"), QStringLiteral("主线"), QStringLiteral("辅线")};
    for (const QString &name : names)
        QVERIFY(chapterNamed(a, name)->setText(name + QStringLiteral("的正文")));
    m_service.control(QStringLiteral("user"),
                      {{QStringLiteral("id"), m_userId}, {QStringLiteral("maxCapacity"), 1}});
    QVERIFY(sync(a, false, true).finished);
    // Restored before anything else is synced, because the limit belongs to the user that all
    // tests share.
    m_service.control(QStringLiteral("user"),
                      {{QStringLiteral("id"), m_userId}, {QStringLiteral("maxCapacity"), 0}});
    // The run counts as finished even though it was broken off; the abort is kept in the book's
    // sync state and read from there.
    QVERIFY(a->getSyncState().snapshot().abort);

    // The other device sees records without texts: empty chapters, nothing to fail on.
    const Book b = copyOf(a);
    QVERIFY(sync(b, true, false, true).finished);
    QCOMPARE(message(b), QString());

    // A, with room again, pulls and uploads: its texts are no conflict and all go up.
    m_service.clearRequests();
    const auto run = sync(a, true, true);
    QCOMPARE(message(a), QString());
    QVERIFY(run.conflicts.isEmpty());
    // One upload for each of the three names. A's pull has met cloud records without text and must
    // not have emptied the chapters, which the loop below confirms.
    QCOMPARE(requestCount(kUploadText), 3);
    for (const QString &name : names)
        QCOMPARE(chapterNamed(a, name)->getText(), name + QStringLiteral("的正文"));

    // B gets them, and its empty copies are no conflict.
    const auto pulled = sync(b, true, false, true);
    QCOMPARE(message(b), QString());
    QVERIFY(pulled.conflicts.isEmpty());
    for (const QString &name : names)
        QCOMPARE(chapterNamed(b, name)->getText(), name + QStringLiteral("的正文"));
}

PN_TEST_MAIN(TestSyncAdversarial)
#include "tst_syncadversarial.moc"
