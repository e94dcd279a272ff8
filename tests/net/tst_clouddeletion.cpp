// Two computers, one cloud book, and a chapter deleted with its cloud copy on one of them.
// Restored from the recycle bin, it comes back on both computers and in the cloud, whatever
// the other computer's clock said when it last changed the chapter. Carried unchanged by an
// upload of the other computer that was on its way when the deletion happened, it stays
// deleted, and that computer's next pull takes it to its recycle bin; changed there since,
// it comes back.

#include "book/onebook.h"
#include "book/onechapter.h"
#include "book/onesubsection.h"
#include "net/cloudutil.h"
#include "net/uploadbook.h"
#include "tests/net/structurefixture.h"
#include "tests/support/booklayout.h"
#include "tests/support/testworld.h"

#include <QTimer>
#include <QtTest>

using namespace StepOf;

Q_DECLARE_METATYPE(Step)

namespace {

const QString kStart = QStringLiteral("第1卷[甲1 甲2] 第2卷[乙1]");
const QString kUploadMsg = QStringLiteral("cloud/action/uploadMsg");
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

private:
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
    // The computer that made the chapter restores it: B, whose clock runs right, made 乙新
    // after A (an hour ahead) renamed the volume.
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
    QString deletion;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (deleting || requestCount(kUploadMsg) <= sent)
            return;
        deleting = true;
        poll.stop();
        // As the structure steps' deletion, without waiting inside A's run.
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
        if (!chapter->deleteThisChapter()) {
            deletion = QStringLiteral("B did not delete ") + name;
            deleted = true;
            return;
        }
        volume->getChapters(false).removeOne(chapter);
        CloudUtil::deleteUserChaps({record}, [&](bool success, const QString &) {
            deletedInCloud = success;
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
    return true;
}

void TestCloudDeletion::deletedWhileUploadOnItsWay_data()
{
    QTest::addColumn<Steps>("before"); // from two computers in step
    QTest::addColumn<Step>("upload");  // A's upload, on its way while B deletes 甲1
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("inBinOfA");

    const QString gone = QStringLiteral("第1卷[甲2] 第2卷[乙1]");
    QTest::newRow("whole upload, unchanged") << Steps{} << upload('A') << gone << true;
    QTest::newRow("whole upload, another chapter mended")
        << Steps{mend('A', "甲2")} << upload('A') << gone << true;
    QTest::newRow("shelf sync, unchanged") << Steps{} << shelfSync('A') << gone << true;
    QTest::newRow("editor upload, unchanged")
        << Steps{mend('A', "乙1")} << editor('A', {QStringLiteral("甲1"), QStringLiteral("乙1")})
        << gone << true;
    // Changed here since: the change outlives the deletion, made again as a new record.
    QTest::newRow("whole upload, mended here")
        << Steps{mend('A', "甲1")} << upload('A') << QStringLiteral("第1卷[甲2 甲1] 第2卷[乙1]")
        << false;
    QTest::newRow("whole upload, renamed here")
        << Steps{rename('A', "甲1", "甲一")} << upload('A')
        << QStringLiteral("第1卷[甲2 甲一] 第2卷[乙1]") << false;
}

void TestCloudDeletion::deletedWhileUploadOnItsWay()
{
    QFETCH(Steps, before);
    QFETCH(Step, upload);
    QFETCH(QString, expected);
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
    QCOMPARE(inRecycleBin(a, QStringLiteral("甲1")), inBinOfA);
}

PN_TEST_MAIN(TestCloudDeletion)
#include "tst_clouddeletion.moc"
