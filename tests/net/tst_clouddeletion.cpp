// Two computers, one cloud book, and a chapter deleted with its cloud copy on one of them.
// Restored from the recycle bin, it comes back on both computers and in the cloud, whatever
// the other computer's clock said when it last changed the chapter. Carried unchanged by an
// upload of the other computer that was on its way when the deletion happened, it stays
// deleted, and that computer's next pull takes it to its recycle bin; changed there since,
// it comes back. Restored while the cloud refused its deletion, never answered it, or
// answers it late, it is there once: on both computers and in the cloud.

#include "book/bookmanager.h"
#include "book/clouddeletions.h"
#include "book/onebook.h"
#include "book/onechapter.h"
#include "book/onesubsection.h"
#include "db/bookdaomaster.h"
#include "net/cloudmanager.h"
#include "net/cloudutil.h"
#include "net/httpclient.h"
#include "net/uploadbook.h"
#include "tests/book/filesizelimit.h"
#include "tests/net/structurefixture.h"
#include "tests/support/booklayout.h"
#include "tests/support/testworld.h"

#include <QJsonDocument>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTimer>
#include <QtTest>

using namespace StepOf;

// How the service answers a cloud deletion.
enum class Answer
{
    Down,       // the service is down: a bare 503
    Done,       // at once, deleted
    Refused,    // refused, the cloud copy kept
    Unanswered, // never: the client gives up, the cloud copy kept
    Late,       // deleted, and told after a while
    Lost,       // deleted after the client gave up: it never hears
};

Q_DECLARE_METATYPE(Step)
Q_DECLARE_METATYPE(Answer)
using Answers = QList<Answer>;
Q_DECLARE_METATYPE(Answers)

namespace {

const QString kStart = QStringLiteral("第1卷[甲1 甲2] 第2卷[乙1]");
const QString kUploadMsg = QStringLiteral("cloud/action/uploadMsg");
const QString kDeleteChaps = QStringLiteral("cloud/action/deleteUserChaps");
const QString kDeleteSubs = QStringLiteral("cloud/action/deleteUserSubs");
// How long the service holds a deletion it answers late, and how long the client waits for
// an answer in the rows where it gives up.
constexpr int kHeldMs = 3000;
constexpr int kGivesUpMs = 1500;
constexpr qint64 kMinute = 60 * 1000;
constexpr qint64 kHour = 60 * kMinute;

bool inRecycleBin(const Book &book, const QString &name)
{
    for (const auto &volume : book->getHasDeletedChaptersSubs()) {
        for (const auto &chapter : volume->getDeletedChapters(true)) {
            if (chapter->name() == name)
                return true;
        }
    }
    return false;
}

// Why two rows of the book hold one cloud record's link (live or out of the book); empty when
// none do.
QString twoRowsOfOneRecord(const Book &book)
{
    QStringList found;
    for (const char *table : {"PnChapter", "PnSub"}) {
        QSqlQuery rows = book->getMaster()->execSql(
            QStringLiteral("select yunId, count(1) from %1 where yunId > 0 group by yunId "
                           "having count(1) > 1")
                .arg(QLatin1String(table)));
        while (rows.next())
            found << QStringLiteral("%1 rows of %2 hold cloud record %3")
                         .arg(rows.value(1).toInt())
                         .arg(QLatin1String(table))
                         .arg(rows.value(0).toLongLong());
    }
    return found.join(u'\n');
}

// Whether the client waits for an answer to a request to the path.
bool waitingFor(const QString &path)
{
    const HttpClient *client = HttpClient::instance();
    if (!client)
        return false;
    const auto replies = client->findChildren<QNetworkReply *>();
    return std::any_of(replies.cbegin(), replies.cend(), [&](const QNetworkReply *reply) {
        return reply->isRunning() && reply->url().path().endsWith(path);
    });
}

} // namespace

class TestCloudDeletion : public StructureFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void restoredComesBack_data();
    void restoredComesBack();
    void deletedWhileUploadOnItsWay_data();
    void deletedWhileUploadOnItsWay();
    void restoredWhateverTheDeletionsAnswer_data();
    void restoredWhateverTheDeletionsAnswer();
    void unconfirmedDeletionStands_data();
    void unconfirmedDeletionStands();
    void judgedByWhatThisComputerHeard_data();
    void judgedByWhatThisComputerHeard();
    void toldOnce_data();
    void toldOnce();
    void refusedWriteOfTheAnswers();
    void writeRefusedInsideAPull_data();
    void writeRefusedInsideAPull();
    void fullPullIntoAFullDisk();
    void emptyChapterPulledHasItsText_data();
    void emptyChapterPulledHasItsText();

private:
    // Has the service answer the next deletions to path as given, in turn; *stalls tells
    // whether one of them goes unanswered.
    bool arrangeAnswers(const Answers &answers, const QString &path, bool *stalls);
    // Runs the steps, the deletions with the given answers.
    bool runSteps(const Steps &steps, const Answers &answers, const Book &a, const Book &b,
                  QString *why);

    // Runs A's step while B deletes `name` with its cloud copy after the step's upload
    // reached the service and before the service gets to it.
    bool deleteWhileOnItsWay(const Step &step, const Book &a, const Book &b, const QString &name,
                             QString *why);
};

void TestCloudDeletion::initTestCase()
{
    QVERIFY(logIn(QStringLiteral("deletion@pennora.test")));
}

void TestCloudDeletion::cleanup()
{
    closeBooks();
}

void TestCloudDeletion::restoredComesBack_data()
{
    QTest::addColumn<Steps>("steps"); // from two computers in step
    QTest::addColumn<QString>("expected");

    // B renames the chapter (its clock ahead or right), both sync; then it is deleted with
    // its cloud copy, on A, or on B and taken to A's recycle bin by A's sync; A restores it.
    const auto restoredOnA = [](qint64 ahead, char deletedOn) {
        Steps steps{clockAhead(ahead, rename('B', "甲1", "甲一")), shelfSync('B'), shelfSync('A'),
                    remove(deletedOn, "甲一")};
        if (deletedOn == 'B')
            steps << shelfSync('A');
        steps << restore('A', "甲一") << shelfSync('A');
        return steps;
    };
    const QString back = QStringLiteral("第1卷[甲2 甲一] 第2卷[乙1]");
    QTest::newRow("clocks right, deleted on A") << restoredOnA(0, 'A') << back;
    QTest::newRow("B ten minutes ahead, deleted on A") << restoredOnA(10 * kMinute, 'A') << back;
    QTest::newRow("B an hour ahead, deleted on A") << restoredOnA(kHour, 'A') << back;
    QTest::newRow("B ten minutes ahead, deleted on B") << restoredOnA(10 * kMinute, 'B') << back;
    QTest::newRow("B five hours ahead, deleted on B") << restoredOnA(5 * kHour, 'B') << back;
    // The computer that made the chapter restores it: B, whose clock runs right, made 乙新;
    // A, an hour ahead, renamed it 乙新章 and deleted it after B had synced.
    QTest::newRow("made on B, A an hour ahead, deleted on A, restored on B")
        << Steps{newChapter('B', "乙新", "第2卷"),
                 shelfSync('B'),
                 shelfSync('A'),
                 clockAhead(kHour, rename('A', "乙新", "乙新章")),
                 shelfSync('A'),
                 shelfSync('B'),
                 remove('A', "乙新章"),
                 shelfSync('B'),
                 restore('B', "乙新章"),
                 shelfSync('B')}
        << QStringLiteral("第1卷[甲1 甲2] 第2卷[乙1 乙新章]");
    // Its volume went with everything it held, and comes back with the chapter.
    QTest::newRow("volume and chapter renamed on B an hour ahead, volume deleted on A")
        << Steps{clockAhead(kHour, renameVolume('B', "第2卷", "第二卷")),
                 clockAhead(kHour, rename('B', "乙1", "乙一")),
                 shelfSync('B'),
                 shelfSync('A'),
                 removeVolume('A', "第二卷"),
                 restore('A', "乙一"),
                 shelfSync('A')}
        << QStringLiteral("第1卷[甲1 甲2] 第二卷[乙一]");
}

void TestCloudDeletion::restoredComesBack()
{
    QFETCH(Steps, steps);
    QFETCH(QString, expected);

    Book a;
    Book b;
    QVERIFY(twoComputers(kStart, true, &a, &b));
    QString why;
    const auto failed = [&](const QString &what) {
        return QStringLiteral("%1\n%2%3").arg(numbered(steps), what, layouts(a, b));
    };
    for (const Step &step : std::as_const(steps))
        QVERIFY2(run(step, a, b, &why),
                 qPrintable(failed(step.toString() + QStringLiteral(": ") + why)));
    QVERIFY2(syncInTurn(a, b, &why), qPrintable(failed(why)));
    const QString differs = notEverywhere(expected, a, b);
    QVERIFY2(differs.isEmpty(), qPrintable(failed(differs)));
}

bool TestCloudDeletion::deleteWhileOnItsWay(const Step &step, const Book &a, const Book &b,
                                            const QString &name, QString *why)
{
    const int sent = requestCount(kUploadMsg);
    const QJsonObject held =
        m_service.control(QStringLiteral("reply-once"), {{QStringLiteral("path"), kUploadMsg},
                                                         {QStringLiteral("delayMs"), 3000}});
    if (!held.value(QStringLiteral("success")).toBool()) {
        *why = QStringLiteral("the upload could not be held");
        return false;
    }
    // B's deletion starts once A's upload has reached the service, which holds it.
    bool deleting = false;
    bool deleted = false;
    bool deletedInCloud = false;
    // The service gets to B's deletion first: A's upload still waits for its answer.
    bool beforeTheUpload = false;
    QString deletion;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (deleting || requestCount(kUploadMsg) <= sent)
            return;
        deleting = true;
        poll.stop();
        // As the structure steps' deletion (the catalogue's), without waiting inside A's run.
        Chapter chapter;
        for (const auto &volume : b->getSubsections(false)) {
            for (const auto &c : volume->getChapters(false))
                chapter = c->name() == name ? c : chapter;
        }
        if (!chapter || chapter->yunId().toLongLong() < 1) {
            deletion = QStringLiteral("B has no cloud chapter ") + name;
            deleted = true;
            return;
        }
        UploadChap record;
        record.setChapId(chapter->yunId().toLongLong());
        const auto volume = chapter->getSubsection().toStrongRef();
        record.setSubId(volume->yunId().toLongLong());
        const qint64 rowId = chapter->id().toLongLong();
        if (!chapter->deleteThisChapter(CloudCopy::DeletionAsked)) {
            deletion = QStringLiteral("B did not delete ") + name;
            deleted = true;
            return;
        }
        volume->getChapters(false).removeOne(chapter);
        CloudUtil::deleteUserChaps({record}, [&, b, rowId, record](bool success, const QString &) {
            CloudDeletions::answered(*b, CloudDeletions::Kind::Chapter, rowId, record.getChapId(),
                                     success);
            deletedInCloud = success;
            beforeTheUpload = waitingFor(kUploadMsg);
            deleted = true;
        });
    });
    poll.start();
    const bool ran = run(step, a, b, why);
    poll.stop();
    if (!ran)
        return false;
    if (!deleting) {
        *why = QStringLiteral("the upload never reached the service");
        return false;
    }
    if (!QTest::qWaitFor([&] { return deleted; }, 30000) || !deletedInCloud) {
        *why = deletion.isEmpty() ? QStringLiteral("the cloud copy was not deleted") : deletion;
        return false;
    }
    if (!beforeTheUpload) {
        *why = QStringLiteral("the service answered A's upload before B's deletion");
        return false;
    }
    return true;
}

void TestCloudDeletion::deletedWhileUploadOnItsWay_data()
{
    QTest::addColumn<Steps>("before"); // from two computers in step
    QTest::addColumn<Step>("upload");  // A's upload, on its way while B deletes 甲1
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("onA"); // the chapter's name on A
    QTest::addColumn<bool>("inBinOfA");

    const QString gone = QStringLiteral("第1卷[甲2] 第2卷[乙1]");
    const QString one = QStringLiteral("甲1");
    QTest::newRow("whole upload, unchanged") << Steps{} << upload('A') << gone << one << true;
    QTest::newRow("whole upload, another chapter mended")
        << Steps{mend('A', "甲2")} << upload('A') << gone << one << true;
    QTest::newRow("shelf sync, unchanged") << Steps{} << shelfSync('A') << gone << one << true;
    QTest::newRow("editor upload, unchanged")
        << Steps{mend('A', "乙1")} << editor('A', {QStringLiteral("甲1"), QStringLiteral("乙1")})
        << gone << one << true;
    // Changed here since: the change outlives the deletion, made again as a new record.
    QTest::newRow("whole upload, mended here")
        << Steps{mend('A', "甲1")} << upload('A') << QStringLiteral("第1卷[甲2 甲1] 第2卷[乙1]")
        << one << false;
    QTest::newRow("whole upload, renamed here")
        << Steps{rename('A', "甲1", "甲一")} << upload('A')
        << QStringLiteral("第1卷[甲2 甲一] 第2卷[乙1]") << QStringLiteral("甲一") << false;
}

void TestCloudDeletion::deletedWhileUploadOnItsWay()
{
    QFETCH(Steps, before);
    QFETCH(Step, upload);
    QFETCH(QString, expected);
    QFETCH(QString, onA);
    QFETCH(bool, inBinOfA);

    Book a;
    Book b;
    QVERIFY(twoComputers(kStart, true, &a, &b));
    QString why;
    const auto failed = [&](const QString &what) {
        return QStringLiteral("%1\n%2 (B deletes 甲1 meanwhile)\n%3%4")
            .arg(numbered(before), upload.toString(), what, layouts(a, b));
    };
    for (const Step &step : std::as_const(before))
        QVERIFY2(run(step, a, b, &why),
                 qPrintable(failed(step.toString() + QStringLiteral(": ") + why)));
    QVERIFY2(deleteWhileOnItsWay(upload, a, b, QStringLiteral("甲1"), &why),
             qPrintable(failed(why)));
    QVERIFY2(syncInTurn(a, b, &why), qPrintable(failed(why)));
    const QString differs = notEverywhere(expected, a, b);
    QVERIFY2(differs.isEmpty(), qPrintable(failed(differs)));
    QCOMPARE(inRecycleBin(a, onA), inBinOfA);
}

void TestCloudDeletion::restoredWhateverTheDeletionsAnswer_data()
{
    QTest::addColumn<QString>("deleted");  // the chapter or volume A deletes
    QTest::addColumn<bool>("volume");      // a volume, deleted with all it holds
    QTest::addColumn<Step>("restore");     // what A restores from its recycle bin
    QTest::addColumn<Answer>("answer");    // to A's cloud deletion
    QTest::addColumn<bool>("onItsWay");    // restored while the deletion is on its way
    QTest::addColumn<bool>("syncBetween"); // A syncs before the restore: its pull asks again
    QTest::addColumn<QString>("gone");     // the cloud once the deletion is done
    QTest::addColumn<QString>("expected");

    struct Road
    {
        const char *name;
        QString deleted;
        bool volume;
        Step restore;
        QString gone;
        QString expected;
    };
    // A restored chapter comes back last in its volume, a restored volume last of all.
    const Road roads[] = {
        {"chapter", QStringLiteral("甲1"), false, restore('A', "甲1"),
         QStringLiteral("第1卷[甲2] 第2卷[乙1]"), QStringLiteral("第1卷[甲2 甲1] 第2卷[乙1]")},
        {"volume, its chapter restored", QStringLiteral("第2卷"), true, restore('A', "乙1"),
         QStringLiteral("第1卷[甲1 甲2]"), QStringLiteral("第1卷[甲1 甲2] 第2卷[乙1]")},
        {"volume, restored whole", QStringLiteral("第2卷"), true, restoreVolume('A', "第2卷"),
         QStringLiteral("第1卷[甲1 甲2]"), QStringLiteral("第1卷[甲1 甲2] 第2卷[乙1]")},
        // Not the last volume: it comes back last, with the chapter restored alone; the one
        // left in the recycle bin goes from the cloud.
        {"first volume, one of its chapters restored", QStringLiteral("第1卷"), true,
         restore('A', "甲1"), QStringLiteral("第2卷[乙1]"),
         QStringLiteral("第2卷[乙1] 第1卷[甲1]")},
    };
    struct Timing
    {
        const char *name;
        Answer answer;
        bool onItsWay;
        bool syncBetween;
    };
    const Timing timings[] = {
        {"deleted, then restored", Answer::Done, false, false},
        {"refused, then restored", Answer::Refused, false, false},
        {"unanswered, then restored", Answer::Unanswered, false, false},
        {"deleted unheard, then restored", Answer::Lost, false, false},
        {"refused, synced, then restored", Answer::Refused, false, true},
        {"unanswered, synced, then restored", Answer::Unanswered, false, true},
        {"restored on its way, then refused", Answer::Refused, true, false},
        {"restored on its way, then unanswered", Answer::Unanswered, true, false},
        {"restored on its way, then deleted", Answer::Late, true, false},
        {"restored on its way, then deleted unheard", Answer::Lost, true, false},
    };
    for (const Road &road : roads) {
        for (const Timing &timing : timings) {
            QTest::addRow("%s: %s", road.name, timing.name)
                << road.deleted << road.volume << road.restore << timing.answer << timing.onItsWay
                << timing.syncBetween << road.gone << road.expected;
        }
    }
}

void TestCloudDeletion::restoredWhateverTheDeletionsAnswer()
{
    QFETCH(QString, deleted);
    QFETCH(bool, volume);
    QFETCH(Step, restore);
    QFETCH(Answer, answer);
    QFETCH(bool, onItsWay);
    QFETCH(bool, syncBetween);
    QFETCH(QString, gone);
    QFETCH(QString, expected);

    Book a;
    Book b;
    QVERIFY(twoComputers(kStart, true, &a, &b));
    QString why;
    const auto failed = [&](const QString &what) {
        return QStringLiteral("A deletes %1, then: %2\n%3%4")
            .arg(deleted, restore.toString(), what, layouts(a, b));
    };

    const QString path = volume ? kDeleteSubs : kDeleteChaps;
    const QJsonObject refusal{{QStringLiteral("success"), false},
                              {QStringLiteral("data"), QJsonValue()},
                              {QStringLiteral("message"), QStringLiteral("网络错误")},
                              {QStringLiteral("code"), 500}};
    QJsonObject held;
    switch (answer) {
    case Answer::Done:
        held = {{QStringLiteral("success"), true}};
        break;
    case Answer::Refused:
        held = m_service.control(
            QStringLiteral("reply-once"),
            {{QStringLiteral("path"), path},
             {QStringLiteral("delayMs"), onItsWay ? kHeldMs : 0},
             {QStringLiteral("body"),
              QString::fromUtf8(QJsonDocument(refusal).toJson(QJsonDocument::Compact))}});
        break;
    case Answer::Down:
        held = m_service.control(QStringLiteral("reply-once"),
                                 {{QStringLiteral("path"), path},
                                  {QStringLiteral("status"), 503},
                                  {QStringLiteral("body"), QStringLiteral("unavailable")}});
        break;
    case Answer::Unanswered:
        held = m_service.control(QStringLiteral("stall-once"), {{QStringLiteral("path"), path}});
        break;
    case Answer::Late:
    case Answer::Lost:
        held =
            m_service.control(QStringLiteral("reply-once"), {{QStringLiteral("path"), path},
                                                             {QStringLiteral("delayMs"), kHeldMs}});
        break;
    }
    QVERIFY2(held.value(QStringLiteral("success")).toBool(), "the service took no override");
    const bool givesUp = answer == Answer::Unanswered || answer == Answer::Lost;
    const int timeout = HttpClient::transferTimeout();
    if (givesUp)
        HttpClient::setTransferTimeout(kGivesUpMs);
    bool done = false;
    bool restored = false;
    const bool ran = deleteWithCloud(
        a, deleted, volume, &done,
        onItsWay ? std::function<bool()>([&] { return restored = run(restore, a, b, &why); })
                 : std::function<bool()>(),
        &why);
    HttpClient::setTransferTimeout(timeout);
    QVERIFY2(ran, qPrintable(failed(why)));
    QCOMPARE(done, answer == Answer::Done || answer == Answer::Late);
    if (answer == Answer::Lost) {
        // Deleted all the same, once the service gets to it.
        QVERIFY2(QTest::qWaitFor([&] { return cloudLayout(a) == gone; }, 30000),
                 qPrintable(failed(QStringLiteral("the cloud never deleted it"))));
    }
    if (syncBetween) {
        // The recycle bin kept the deletion: A's pull sends it again, and the cloud does it.
        QVERIFY2(run(shelfSync('A'), a, b, &why), qPrintable(failed(why)));
        QVERIFY2(cloudLayout(a) == gone,
                 qPrintable(failed(QStringLiteral("the deletion was not sent again"))));
    }
    if (!onItsWay)
        QVERIFY2(run(restore, a, b, &why), qPrintable(failed(why)));
    else
        QVERIFY(restored);

    // A syncs, B pulls, A pulls; then both in turn.
    for (const Step &step : {shelfSync('A'), pull('B'), pull('A')})
        QVERIFY2(run(step, a, b, &why),
                 qPrintable(failed(step.toString() + QStringLiteral(": ") + why)));
    QVERIFY2(syncInTurn(a, b, &why), qPrintable(failed(why)));
    const QString differs = notEverywhere(expected, a, b);
    QVERIFY2(differs.isEmpty(), qPrintable(failed(differs)));
}

// A deletion the author asked for stands until the cloud confirms it, whatever the author
// does to the row meanwhile, through the catalogue's own code: its 删除, its 彻底删除 of the
// row or of the volume's header, the month-old purge when the book opens, and the pull's
// resend. The service answers the first deletions as the row says (refused, the service down,
// no answer) and the rest as it does. Every deletion carries what A last heard of the record:
// one changed on B since is kept (B's change outlives the deletion and comes back to A as
// one live row), one changed only on A since is deleted. At every end one row of each book
// holds a cloud record, and A, B and the cloud agree.
void TestCloudDeletion::unconfirmedDeletionStands_data()
{
    QTest::addColumn<Steps>("steps");     // from two computers in step
    QTest::addColumn<Answers>("answers"); // to the first deletions, in turn
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("texts"); // every live chapter holds its last text by name

    const QString chapterGone = QStringLiteral("第1卷[甲2] 第2卷[乙1]");
    const QString volumeGone = QStringLiteral("第1卷[甲1 甲2]");
    const QString whole = QStringLiteral("第1卷[甲1 甲2] 第2卷[乙1]");
    const Answers twice[] = {{Answer::Refused, Answer::Refused},
                             {Answer::Down, Answer::Down},
                             {Answer::Unanswered, Answer::Unanswered}};
    const char *names[] = {"refused", "service down", "unanswered"};
    for (int i = 0; i < 3; ++i) {
        const Answers &answers = twice[i];
        // Purged while the service still cannot delete: the next pull sends it again.
        QTest::addRow("chapter %s, 彻底删除 while still so", names[i])
            << Steps{remove('A', "甲1"), purge('A', "甲1")} << answers << chapterGone << true;
        QTest::addRow("volume %s, header 彻底删除 while still so", names[i])
            << Steps{removeVolume('A', "第2卷"), purgeVolume('A', "第2卷")} << answers << volumeGone
            << true;
        QTest::addRow("chapter %s, month-old purge", names[i])
            << Steps{remove('A', "甲1"), monthOld('A')} << Answers{answers.first()} << chapterGone
            << true;
        QTest::addRow("volume %s, month-old purge", names[i])
            << Steps{removeVolume('A', "第2卷"), monthOld('A')} << Answers{answers.first()}
            << volumeGone << true;
    }
    QTest::newRow("chapter refused, 彻底删除 once the service is back")
        << Steps{remove('A', "甲1"), purge('A', "甲1")} << Answers{Answer::Refused} << chapterGone
        << true;
    QTest::newRow("volume refused, header 彻底删除 once the service is back")
        << Steps{removeVolume('A', "第2卷"), purgeVolume('A', "第2卷")} << Answers{Answer::Refused}
        << volumeGone << true;
    QTest::newRow("chapter deleted, 彻底删除")
        << Steps{remove('A', "甲1"), purge('A', "甲1")} << Answers{} << chapterGone << true;

    // The other computer's change between the refused deletion and the purge or the resend:
    // it outlives the deletion, and comes back to A as one live row.
    QTest::newRow("chapter refused, mended on B, 彻底删除 on A")
        << Steps{remove('A', "甲1"), mend('B', "甲1"), shelfSync('B'), purge('A', "甲1")}
        << Answers{Answer::Refused} << whole << true;
    QTest::newRow("chapter refused, mended on B, 彻底删除 on A while still refused")
        << Steps{remove('A', "甲1"), mend('B', "甲1"), shelfSync('B'), purge('A', "甲1")}
        << Answers{Answer::Refused, Answer::Refused} << whole << true;
    QTest::newRow("chapter refused, renamed on B, 彻底删除 on A")
        << Steps{remove('A', "甲1"), rename('B', "甲1", "甲一"), shelfSync('B'), purge('A', "甲1")}
        << Answers{Answer::Refused} << QStringLiteral("第1卷[甲一 甲2] 第2卷[乙1]") << true;
    QTest::newRow("chapter refused, mended on B, A pulls, then 彻底删除")
        << Steps{remove('A', "甲1"), mend('B', "甲1"), shelfSync('B'), pull('A'), purge('A', "甲1")}
        << Answers{Answer::Refused} << whole << true;
    QTest::newRow("chapter refused, mended on B, resent by A's pull")
        << Steps{remove('A', "甲1"), mend('B', "甲1"), shelfSync('B'), shelfSync('A')}
        << Answers{Answer::Refused} << whole << true;
    QTest::newRow("volume refused, its chapter mended on B, header 彻底删除 on A")
        << Steps{removeVolume('A', "第2卷"), mend('B', "乙1"), shelfSync('B'),
                 purgeVolume('A', "第2卷")}
        << Answers{Answer::Refused} << whole << true;
    // A chapter dragged into the volume goes with its deletion, or stays with it when the
    // cloud keeps the volume: where the cloud still holds it, not deleted on its own.
    for (const Answer answer : {Answer::Refused, Answer::Unanswered}) {
        QTest::addRow("甲1 dragged in, volume %s, renamed on B, resent by A's pull",
                      answer == Answer::Refused ? "refused" : "unanswered")
            << Steps{move('A', "甲1", "第2卷", "乙1"), removeVolume('A', "第2卷"),
                     renameVolume('B', "第2卷", "第二卷"), shelfSync('B'), shelfSync('A')}
            << Answers{answer} << QStringLiteral("第1卷[甲1 甲2] 第二卷[乙1]") << true;
    }
    // The volume gone from the cloud meanwhile: its chapter B dragged out is asked for on its
    // own, and kept.
    QTest::newRow("volume refused, 乙1 dragged out and the volume deleted on B, A's pull")
        << Steps{removeVolume('A', "第2卷"), move('B', "乙1", "第1卷", "甲2"), shelfSync('B'),
                 removeVolume('B', "第2卷"), shelfSync('A')}
        << Answers{Answer::Refused} << QStringLiteral("第1卷[甲1 甲2 乙1]") << true;
    QTest::newRow("volume refused, a chapter added on B, resent by A's pull")
        << Steps{removeVolume('A', "第2卷"), newChapter('B', "乙2", "第2卷"), shelfSync('B'),
                 shelfSync('A')}
        << Answers{Answer::Refused} << QStringLiteral("第1卷[甲1 甲2] 第2卷[乙1 乙2]") << true;
    // The catalogue's 删除 of a record changed on B since A last heard of it: kept.
    QTest::newRow("chapter mended on B, 删除 on A before it pulls")
        << Steps{mend('B', "甲1"), shelfSync('B'), remove('A', "甲1")} << Answers{} << whole
        << true;
    QTest::newRow("volume's chapter mended on B, 删除分卷 on A before it pulls")
        << Steps{mend('B', "乙1"), shelfSync('B'), removeVolume('A', "第2卷")} << Answers{} << whole
        << true;
    // After such a pull the recycle bin's row lets go: restored, it goes up as a new record.
    QTest::newRow("chapter refused, mended on B, A syncs, then 恢复")
        << Steps{remove('A', "甲1"), mend('B', "甲1"), shelfSync('B'), shelfSync('A'),
                 restore('A', "甲1")}
        << Answers{Answer::Refused} << QStringLiteral("第1卷[甲1 甲2 甲1] 第2卷[乙1]") << false;

    // The author's own edit before the deletion: changed only here, the record is deleted.
    QTest::newRow("chapter mended on A, refused, resent by A's pull")
        << Steps{mend('A', "甲1"), remove('A', "甲1"), shelfSync('A')} << Answers{Answer::Refused}
        << chapterGone << true;
    QTest::newRow("chapter mended on A, refused, 彻底删除")
        << Steps{mend('A', "甲1"), remove('A', "甲1"), purge('A', "甲1")}
        << Answers{Answer::Refused} << chapterGone << true;
    QTest::newRow("chapter renamed on A, refused, resent by A's pull")
        << Steps{rename('A', "甲1", "甲一"), remove('A', "甲一"), shelfSync('A')}
        << Answers{Answer::Refused} << chapterGone << true;
    QTest::newRow("volume's chapter mended on A, refused, resent by A's pull")
        << Steps{mend('A', "乙1"), removeVolume('A', "第2卷"), shelfSync('A')}
        << Answers{Answer::Refused} << volumeGone << true;
}

void TestCloudDeletion::unconfirmedDeletionStands()
{
    QFETCH(Steps, steps);
    QFETCH(Answers, answers);
    QFETCH(QString, expected);
    QFETCH(bool, texts);

    Book a;
    Book b;
    QVERIFY(twoComputers(kStart, true, &a, &b));
    QString why;
    const auto failed = [&](const QString &what) {
        return QStringLiteral("%1\n%2%3").arg(numbered(steps), what, layouts(a, b));
    };
    bool volume = false;
    for (const Step &step : std::as_const(steps))
        volume = volume || step.kind == Step::DeleteVolume;
    const QString path = volume ? kDeleteSubs : kDeleteChaps;
    bool stalls = false;
    QVERIFY2(arrangeAnswers(answers, path, &stalls), "the service took no override");
    const int timeout = HttpClient::transferTimeout();
    for (const Step &step : std::as_const(steps)) {
        const bool deletion = step.kind == Step::Delete || step.kind == Step::DeleteVolume ||
                              step.kind == Step::Purge || step.kind == Step::PurgeVolume;
        // The client gives up on a deletion the service holds.
        if (stalls && deletion)
            HttpClient::setTransferTimeout(kGivesUpMs);
        bool ran = false;
        if (step.kind == Step::Delete || step.kind == Step::DeleteVolume) {
            bool done = false;
            ran = deleteWithCloud(step.device == 'A' ? a : b, step.name,
                                  step.kind == Step::DeleteVolume, &done, {}, &why);
        } else {
            ran = run(step, a, b, &why);
        }
        HttpClient::setTransferTimeout(timeout);
        QVERIFY2(ran, qPrintable(failed(step.toString() + QStringLiteral(": ") + why)));
        for (const Book &book : {a, b}) {
            const QString twice = twoRowsOfOneRecord(book);
            QVERIFY2(twice.isEmpty(),
                     qPrintable(failed(step.toString() + QStringLiteral(": ") +
                                       (book == a ? QStringLiteral("A ") : QStringLiteral("B ")) +
                                       twice)));
        }
    }
    QVERIFY2(syncInTurn(a, b, &why), qPrintable(failed(why)));
    for (const Book &book : {a, b}) {
        const QString twice = twoRowsOfOneRecord(book);
        QVERIFY2(
            twice.isEmpty(),
            qPrintable(failed((book == a ? QStringLiteral("A ") : QStringLiteral("B ")) + twice)));
    }
    if (texts) {
        const QString differs = notEverywhere(expected, a, b);
        QVERIFY2(differs.isEmpty(), qPrintable(failed(differs)));
    } else {
        for (const Book &book : {a, b})
            QVERIFY2(BookLayout::of(book) == expected,
                     qPrintable(failed(QStringLiteral("not ") + expected)));
        QVERIFY2(cloudLayout(a) == expected, qPrintable(failed(QStringLiteral("not ") + expected)));
    }
}

// What this computer heard of a record is what the cloud's last answer showed, whichever
// side's change won; and a volume deleted here is the volume as the author left it here: a
// chapter dragged out stays where it went, one dragged in goes with the volume. Only a
// change made on the other computer keeps the cloud's record.
void TestCloudDeletion::judgedByWhatThisComputerHeard_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<Steps>("steps"); // from two computers in step
    QTest::addColumn<Step>("deletion");
    QTest::addColumn<bool>("deleted"); // the cloud deletes the record (else it keeps it)
    QTest::addColumn<QString>("expected");

    const QString two = QStringLiteral("第1卷[甲1 甲2] 第2卷[乙1 乙2]");
    QTest::newRow("乙1 dragged out, then 删除分卷")
        << two << Steps{move('A', "乙1", "第1卷", "甲2")} << removeVolume('A', "第2卷") << true
        << QStringLiteral("第1卷[甲1 甲2 乙1]");
    QTest::newRow("乙1 dragged out first in its new volume, then 删除分卷")
        << two << Steps{move('A', "乙1", "第1卷", QString())} << removeVolume('A', "第2卷") << true
        << QStringLiteral("第1卷[乙1 甲1 甲2]");
    QTest::newRow("甲1 dragged in, then 删除分卷")
        << two << Steps{move('A', "甲1", "第2卷", "乙1")} << removeVolume('A', "第2卷") << true
        << QStringLiteral("第1卷[甲2]");
    QTest::newRow("dragged out after A's pull heard it, then 删除分卷")
        << two << Steps{move('A', "乙1", "第1卷", "甲2"), pull('A')} << removeVolume('A', "第2卷")
        << true << QStringLiteral("第1卷[甲1 甲2 乙1]");
    QTest::newRow("renamed on both, A's name wins at its pull, then 删除")
        << kStart
        << Steps{rename('B', "甲1", "甲一"), shelfSync('B'), rename('A', "甲1", "甲壹"), pull('A')}
        << remove('A', "甲壹") << true << QStringLiteral("第1卷[甲2] 第2卷[乙1]");
    QTest::newRow("volume renamed on both, A's name wins at its pull, then 删除分卷")
        << kStart
        << Steps{renameVolume('B', "第2卷", "第二卷"), shelfSync('B'),
                 renameVolume('A', "第2卷", "卷二"), pull('A')}
        << removeVolume('A', "卷二") << true << QStringLiteral("第1卷[甲1 甲2]");

    QTest::newRow("deleted on B first, then 删除分卷 on A before it pulls")
        << two << Steps{removeVolume('B', "第2卷")} << removeVolume('A', "第2卷") << true
        << QStringLiteral("第1卷[甲1 甲2]");
    QTest::newRow("甲1 dragged in, the volume deleted on B first, then 删除分卷 on A")
        << two << Steps{move('A', "甲1", "第2卷", "乙1"), removeVolume('B', "第2卷")}
        << removeVolume('A', "第2卷") << true << QStringLiteral("第1卷[甲2]");

    // Changes made on B since A heard of the record: kept, and back on A.
    QTest::newRow("dragged into the volume on B, 删除分卷 on A before it pulls")
        << two << Steps{move('B', "甲1", "第2卷", "乙2"), shelfSync('B')}
        << removeVolume('A', "第2卷") << false << QStringLiteral("第1卷[甲2] 第2卷[乙1 乙2 甲1]");
    QTest::newRow("dragged in on A, renamed on B, 删除分卷 on A")
        << two
        << Steps{rename('B', "甲1", "甲一"), shelfSync('B'), move('A', "甲1", "第2卷", "乙2")}
        << removeVolume('A', "第2卷") << false << QStringLiteral("第1卷[甲一 甲2] 第2卷[乙1 乙2]");
    QTest::newRow("renamed on both, A pulls, renamed again on B, then 删除 on A")
        << kStart
        << Steps{rename('B', "甲1", "甲一"),  shelfSync('B'), rename('A', "甲1", "甲壹"), pull('A'),
                 rename('B', "甲一", "甲新"), shelfSync('B')}
        << remove('A', "甲壹") << false << QStringLiteral("第1卷[甲新 甲2] 第2卷[乙1]");
}

void TestCloudDeletion::judgedByWhatThisComputerHeard()
{
    QFETCH(QString, start);
    QFETCH(Steps, steps);
    QFETCH(Step, deletion);
    QFETCH(bool, deleted);
    QFETCH(QString, expected);

    Book a;
    Book b;
    QVERIFY(twoComputers(start, true, &a, &b));
    QString why;
    const auto failed = [&](const QString &what) {
        return QStringLiteral("%1\n%2\n%3%4")
            .arg(numbered(steps), deletion.toString(), what, layouts(a, b));
    };
    for (const Step &step : std::as_const(steps))
        QVERIFY2(run(step, a, b, &why),
                 qPrintable(failed(step.toString() + QStringLiteral(": ") + why)));
    bool done = false;
    QVERIFY2(deleteWithCloud(deletion.device == 'A' ? a : b, deletion.name,
                             deletion.kind == Step::DeleteVolume, &done, {}, &why),
             qPrintable(failed(why)));
    QVERIFY2(done == deleted,
             qPrintable(failed(deleted ? QStringLiteral("the cloud kept the record")
                                       : QStringLiteral("the cloud deleted the record"))));
    QVERIFY2(syncInTurn(a, b, &why), qPrintable(failed(why)));
    for (const Book &book : {a, b}) {
        const QString twice = twoRowsOfOneRecord(book);
        QVERIFY2(
            twice.isEmpty(),
            qPrintable(failed((book == a ? QStringLiteral("A ") : QStringLiteral("B ")) + twice)));
    }
    const QString differs = notEverywhere(expected, a, b);
    QVERIFY2(differs.isEmpty(), qPrintable(failed(differs)));
}

bool TestCloudDeletion::arrangeAnswers(const Answers &answers, const QString &path, bool *stalls)
{
    const QJsonObject refusal{{QStringLiteral("success"), false},
                              {QStringLiteral("data"), QJsonValue()},
                              {QStringLiteral("message"), QStringLiteral("网络错误")},
                              {QStringLiteral("code"), 500}};
    *stalls = false;
    for (const Answer answer : std::as_const(answers)) {
        QJsonObject held;
        if (answer == Answer::Refused)
            held = m_service.control(
                QStringLiteral("reply-once"),
                {{QStringLiteral("path"), path},
                 {QStringLiteral("body"),
                  QString::fromUtf8(QJsonDocument(refusal).toJson(QJsonDocument::Compact))}});
        else if (answer == Answer::Down)
            held = m_service.control(QStringLiteral("reply-once"),
                                     {{QStringLiteral("path"), path},
                                      {QStringLiteral("status"), 503},
                                      {QStringLiteral("body"), QStringLiteral("unavailable")}});
        else
            held =
                m_service.control(QStringLiteral("stall-once"), {{QStringLiteral("path"), path}});
        *stalls = *stalls || answer == Answer::Unanswered;
        if (!held.value(QStringLiteral("success")).toBool())
            return false;
    }
    return true;
}

bool TestCloudDeletion::runSteps(const Steps &steps, const Answers &answers, const Book &a,
                                 const Book &b, QString *why)
{
    bool volume = false;
    for (const Step &step : std::as_const(steps))
        volume = volume || step.kind == Step::DeleteVolume;
    bool stalls = false;
    if (!arrangeAnswers(answers, volume ? kDeleteSubs : kDeleteChaps, &stalls)) {
        *why = QStringLiteral("the service took no override");
        return false;
    }
    for (const Step &step : std::as_const(steps)) {
        bool ran = false;
        if (step.kind == Step::Delete || step.kind == Step::DeleteVolume) {
            bool done = false;
            ran = deleteWithCloud(step.device == 'A' ? a : b, step.name,
                                  step.kind == Step::DeleteVolume, &done, {}, why);
        } else {
            ran = run(step, a, b, why);
        }
        if (!ran) {
            *why = step.toString() + QStringLiteral(": ") + *why;
            return false;
        }
    }
    return true;
}

// What the pulls tell A of its waiting deletions: a record the cloud kept (changed on B
// since A heard of it) is named once, as the catalogue names it; a refused resend is told
// once while it lasts, and again when it changes.
void TestCloudDeletion::toldOnce_data()
{
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<Answers>("answers"); // to the first deletions, in turn
    QTest::addColumn<QString>("note");    // a line of the pulls' notes
    QTest::addColumn<int>("times");       // how often it was told

    QTest::newRow("chapter refused, mended on B, kept at A's resend")
        << Steps{remove('A', "甲1"), mend('B', "甲1"), shelfSync('B'), shelfSync('A'),
                 shelfSync('A')}
        << Answers{Answer::Refused}
        << QStringLiteral("● 章节【甲1】已在其他设备上修改，云端数据已保留") << 1;
    QTest::newRow("month-old purge while refused, mended on B, kept at A's resend")
        << Steps{remove('A', "甲1"), monthOld('A'),  mend('B', "甲1"),
                 shelfSync('B'),     shelfSync('A'), shelfSync('A')}
        << Answers{Answer::Down}
        << QStringLiteral("● 章节【甲1】已在其他设备上修改，云端数据已保留") << 1;
    QTest::newRow("volume refused, a chapter added on B, kept at A's resend")
        << Steps{removeVolume('A', "第2卷"), newChapter('B', "乙2", "第2卷"), shelfSync('B'),
                 shelfSync('A'), shelfSync('A')}
        << Answers{Answer::Refused}
        << QStringLiteral("● 分卷【第2卷】已在其他设备上修改，云端数据已保留") << 1;
    QTest::newRow("chapter resend refused by three pulls")
        << Steps{remove('A', "甲1"), shelfSync('A'), shelfSync('A'), shelfSync('A')}
        << Answers{Answer::Refused, Answer::Refused, Answer::Refused, Answer::Refused}
        << QStringLiteral("● 删除云端章节失败") << 1;
    QTest::newRow("volume resend refused by two pulls")
        << Steps{removeVolume('A', "第2卷"), shelfSync('A'), shelfSync('A')}
        << Answers{Answer::Refused, Answer::Refused, Answer::Refused}
        << QStringLiteral("● 删除云端分卷失败") << 1;
    QTest::newRow("chapter resend refused, then the service down")
        << Steps{remove('A', "甲1"), shelfSync('A'), shelfSync('A'), shelfSync('A')}
        << Answers{Answer::Refused, Answer::Refused, Answer::Refused, Answer::Down}
        << QStringLiteral("● 删除云端章节失败") << 2;
    QTest::newRow("chapter resend refused, another deletion refused with it")
        << Steps{remove('A', "甲1"), shelfSync('A'), remove('A', "甲2"), shelfSync('A')}
        << Answers{Answer::Refused, Answer::Refused, Answer::Refused, Answer::Refused}
        << QStringLiteral("● 删除云端章节失败") << 2;
}

void TestCloudDeletion::toldOnce()
{
    QFETCH(Steps, steps);
    QFETCH(Answers, answers);
    QFETCH(QString, note);
    QFETCH(int, times);

    Book a;
    Book b;
    QVERIFY(twoComputers(kStart, true, &a, &b));
    QString why;
    QVERIFY2(runSteps(steps, answers, a, b, &why),
             qPrintable(QStringLiteral("%1\n%2%3").arg(numbered(steps), why, layouts(a, b))));
    QVERIFY2(m_notes.count(note) == times, qPrintable(QStringLiteral("%1\n%2 times \"%3\" in:\n%4")
                                                          .arg(numbered(steps))
                                                          .arg(m_notes.count(note))
                                                          .arg(note, m_notes)));
}

// A pull whose answers to the deletions it sent again cannot be written (a full disk) is told
// as failed; the deletion still waits, no two rows of A hold one cloud record, and once the
// file takes writes again the next syncs leave A, B and the cloud agreeing.
void TestCloudDeletion::refusedWriteOfTheAnswers()
{
    Book a;
    Book b;
    QVERIFY(twoComputers(kStart, true, &a, &b));
    QString why;
    const Steps steps{remove('A', "甲1"), mend('B', "甲1"), shelfSync('B')};
    QVERIFY2(runSteps(steps, Answers{Answer::Refused}, a, b, &why), qPrintable(why));
    const QString waiting =
        QStringLiteral("select count(1) from PnChapter where isDelete = 1 and yunId > 0");
    QSqlQuery count = a->getMaster()->execSql(waiting);
    QVERIFY(count.next() && count.value(0).toInt() == 1);
    count.finish();
    // The answer (kept) lets the recycle bin's row go of its record: that write fails.
    a->getMaster()->execSql(QStringLiteral(
        "create trigger fullDisk before update of yunId on PnChapter when old.yunId > 0 and "
        "ifnull(new.yunId, 0) = 0 begin select raise(abort, 'disk full'); end"));
    const SyncOutcome refused = sync(a, true, false);
    a->getMaster()->execSql(QStringLiteral("drop trigger fullDisk"));
    QVERIFY(refused.finished);
    QVERIFY2(!refused.message.isEmpty(), "the run was told as done");
    // It ended: an upload after it runs, rather than being turned away in silence.
    QVERIFY2(!a->getSyncState().snapshot().running, "the failed run is still running");
    QCOMPARE(twoRowsOfOneRecord(a), QString());
    count = a->getMaster()->execSql(waiting);
    QVERIFY(count.next() && count.value(0).toInt() == 1);
    count.finish();

    QVERIFY2(syncInTurn(a, b, &why), qPrintable(why + layouts(a, b)));
    QCOMPARE(twoRowsOfOneRecord(a), QString());
    const QString differs = notEverywhere(QStringLiteral("第1卷[甲1 甲2] 第2卷[乙1]"), a, b);
    QVERIFY2(differs.isEmpty(), qPrintable(differs));
}

// B pulls into a file that takes no change of a chapter row (a full disk): the run is told as
// failed, nothing goes up after it, and what B holds is what its file holds, so that the next
// sync, with space again, takes the cloud's changes as if the failed one had never run.
void TestCloudDeletion::writeRefusedInsideAPull_data()
{
    QTest::addColumn<Steps>("before");
    QTest::addColumn<QString>("layout");
    // A's later rename: memory took its time while the file refused the row, and B's upload
    // then sent its own older name with A's time.
    QTest::newRow("a rename on both, A's later")
        << Steps{rename('B', "甲1", "乙名"), rename('A', "甲1", "甲名"), shelfSync('A')}
        << QStringLiteral("第1卷[甲名 甲2] 第2卷[乙1]");
    // The chapter A deleted cannot go to B's recycle bin: the run went on to upload B's new
    // chapter as if the pull had held.
    QTest::newRow("a chapter A deleted, a new one on B")
        << Steps{remove('A', "甲2"), newChapter('B', "新", "第2卷")}
        << QStringLiteral("第1卷[甲1] 第2卷[乙1 新]");
}

void TestCloudDeletion::writeRefusedInsideAPull()
{
    QFETCH(Steps, before);
    QFETCH(QString, layout);
    Book a;
    Book b;
    QVERIFY(twoComputers(kStart, true, &a, &b));
    QString why;
    QVERIFY2(runSteps(before, {}, a, b, &why), qPrintable(why + layouts(a, b)));
    const QString cloudBefore = cloudLayout(a);
    const QString held = BookLayout::of(b);

    for (const char *what : {"insert", "update", "delete"})
        b->getMaster()->execSql(QStringLiteral("create trigger full_%1 before %1 on PnChapter "
                                               "begin select raise(abort, 'disk full'); end")
                                    .arg(QLatin1String(what)));
    const SyncOutcome refused = sync(b, true, true);
    for (const char *what : {"insert", "update", "delete"})
        b->getMaster()->execSql(QStringLiteral("drop trigger full_%1").arg(QLatin1String(what)));
    QVERIFY(refused.finished);
    QVERIFY2(!refused.message.isEmpty(), "the run was told as done");
    QCOMPARE(cloudLayout(a), cloudBefore);
    QCOMPARE(BookLayout::of(b), held);
    const Book stored = BookManager::openOneBook(QFile(b->getMaster()->path));
    QVERIFY(stored);
    QCOMPARE(BookLayout::of(stored), held);

    QVERIFY2(syncInTurn(a, b, &why), qPrintable(why + layouts(a, b)));
    for (const Step &check : {holds('A', layout), holds('B', layout), cloudHolds(layout)})
        QVERIFY2(run(check, a, b, &why), qPrintable(why + layouts(a, b)));
}

// B's full pull into a disk that fills up part way: it fails and says so, and a chapter whose
// text it could not store is still one whose text has not come (never an empty text that
// came). With space again, the next full pull in the same session brings every text.
void TestCloudDeletion::fullPullIntoAFullDisk()
{
    Book a;
    Book b;
    QVERIFY(twoComputers(kStart, false, &a, &b));
    // Texts that do not fit in the pages B's file has now.
    QRandomGenerator random(86);
    for (const QString &name :
         {QStringLiteral("甲1"), QStringLiteral("甲2"), QStringLiteral("乙1")}) {
        QString text;
        for (int i = 0; i < 12000; ++i)
            text += QChar(0x4e00 + random.bounded(20000));
        QVERIFY(chapterNamed(a, name)->setText(text));
        m_texts.insert(name, text);
    }
    QString why;
    QVERIFY2(run(shelfSync('A'), a, b, &why), qPrintable(why));
    QVERIFY2(run(pull('B'), a, b, &why), qPrintable(why));

    SyncOutcome full;
    {
        const FileSizeLimit limit(QFileInfo(b->getMaster()->path).size());
        full = sync(b, true, false, true);
    }
    QVERIFY(full.finished);
    QVERIFY2(!full.message.isEmpty(), "the full pull into a full disk was told as done");
    int stored = 0;
    for (const QString &name :
         {QStringLiteral("甲1"), QStringLiteral("甲2"), QStringLiteral("乙1")}) {
        const Chapter chapter = chapterNamed(b, name);
        QVERIFY(chapter);
        const QString text = chapter->getText();
        if (text == m_texts.value(name)) {
            ++stored;
            continue;
        }
        QVERIFY2(text.isEmpty(), qPrintable(name + QStringLiteral(" holds another text")));
        QVERIFY2(!chapter->textUpdatedAt().isValid(),
                 qPrintable(name + QStringLiteral(": an empty text that came")));
    }
    QVERIFY2(stored < 3, "the disk took every text");

    full = sync(b, true, false, true);
    QVERIFY2(full.finished && full.message.isEmpty(), qPrintable(full.message));
    for (const QString &name :
         {QStringLiteral("甲1"), QStringLiteral("甲2"), QStringLiteral("乙1")})
        QVERIFY2(chapterNamed(b, name)->getText() == m_texts.value(name),
                 qPrintable(name + QStringLiteral(" did not come")));
}

// A chapter whose cloud text is empty, pulled quickly or fully, holds the text that came:
// it is no chapter whose text never came here (an upload takes it as it is).
void TestCloudDeletion::emptyChapterPulledHasItsText_data()
{
    QTest::addColumn<bool>("fullPull");
    QTest::newRow("the catalogue's quick pull") << false;
    QTest::newRow("a full pull") << true;
}

void TestCloudDeletion::emptyChapterPulledHasItsText()
{
    QFETCH(bool, fullPull);
    Book a;
    Book b;
    QVERIFY(twoComputers(kStart, false, &a, &b));
    QVERIFY(chapterNamed(a, QStringLiteral("甲2"))->setText(QStringLiteral("")));
    QString why;
    QVERIFY2(run(shelfSync('A'), a, b, &why), qPrintable(why));
    const SyncOutcome pulled = sync(b, true, false, fullPull);
    QVERIFY2(pulled.finished && pulled.message.isEmpty(), qPrintable(pulled.message));
    const Chapter empty = chapterNamed(b, QStringLiteral("甲2"));
    QVERIFY(empty);
    QCOMPARE(empty->getText(), QString());
    QCOMPARE(CloudManager::newRecordTextRefusal(*empty), QString());
    // One whose text is in the cloud and never came stays so.
    if (!fullPull)
        QCOMPARE(CloudManager::newRecordTextRefusal(*chapterNamed(b, QStringLiteral("甲1"))),
                 QStringLiteral("内容未下载到本机"));
}

PN_TEST_MAIN(TestCloudDeletion)
#include "tst_clouddeletion.moc"
