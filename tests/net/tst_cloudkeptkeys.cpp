// Two computers, one cloud book. A chapter, or a volume with its chapters, that B deleted with
// its cloud copy while A had a change of it waiting is kept by A's pull and goes up again as
// new, under a key of its own: under the key it was made with, the service would find the
// deleted record and, with B's later change the newer, take A's copy for it unchanged, and
// A's next pull would take the kept chapter to the recycle bin after all.

#include "book/onebook.h"
#include "book/onechapter.h"
#include "book/onesubsection.h"
#include "db/cloudkeytable.h"
#include "tests/net/structurefixture.h"
#include "tests/support/testworld.h"

#include <QtTest>

using namespace StepOf;

namespace {

using Volume = QSharedPointer<OneSubsection>;

const QString kStart = QStringLiteral("第1卷[甲1 甲2] 第2卷[乙1]");
constexpr qint64 kMinute = 60 * 1000;

Volume volumeOf(const Book &book, const QString &name)
{
    for (const auto &volume : book->getSubsections(false)) {
        if (volume->name() == name)
            return volume;
    }
    return {};
}

// The stored key of the row; empty when it has none.
QString keyOf(const Book &book, CloudKeyTable::Kind kind, qint64 id)
{
    return CloudKeyTable::read(book->getMaster()->path, kind, {id}).value(id);
}

} // namespace

class TestCloudKeptKeys : public StructureFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void keptAfterCloudDeletionStays_data();
    void keptAfterCloudDeletionStays();
};

void TestCloudKeptKeys::initTestCase()
{
    QVERIFY(logIn(QStringLiteral("keptkeys@pennora.test")));
}

void TestCloudKeptKeys::cleanup()
{
    closeBooks();
}

void TestCloudKeptKeys::keptAfterCloudDeletionStays_data()
{
    QTest::addColumn<Steps>("steps");     // from two computers in step; A's sync last
    QTest::addColumn<QString>("chapter"); // the chapter A keeps, by its first name
    QTest::addColumn<QString>("volume");  // the volume A keeps with it, if any
    QTest::addColumn<QString>("note");    // what A's keeping sync tells the author
    QTest::addColumn<QString>("expected");

    // A renames the chapter; B renames it after (its clock a minute ahead, so that its time
    // is the later whatever the milliseconds), sends that and deletes it with its cloud copy.
    const auto deletedOnB = [](const QString &chapter, const Step &deletion) {
        return Steps{rename('A', chapter, chapter + QStringLiteral("甲")),
                     clockAhead(kMinute, rename('B', chapter, chapter + QStringLiteral("乙"))),
                     shelfSync('B'), deletion, shelfSync('A')};
    };
    QTest::newRow("chapter") << deletedOnB(QStringLiteral("甲1"), remove('B', "甲1乙")) << "甲1"
                             << ""
                             << "● 章节【甲1甲】已在云端删除，本地有未上传的修改，已保留"
                             << "第1卷[甲1甲 甲2] 第2卷[乙1]";
    QTest::newRow("volume with its chapter")
        << deletedOnB(QStringLiteral("乙1"), removeVolume('B', "第2卷")) << "乙1"
        << "第2卷"
        << "● 分卷【第2卷】已在云端删除，本地有未上传的修改，已保留"
        << "第1卷[甲1 甲2] 第2卷[乙1甲]";
}

void TestCloudKeptKeys::keptAfterCloudDeletionStays()
{
    QFETCH(Steps, steps);
    QFETCH(QString, chapter);
    QFETCH(QString, volume);
    QFETCH(QString, note);
    QFETCH(QString, expected);

    Book a;
    Book b;
    QVERIFY(twoComputers(kStart, true, &a, &b));
    const Chapter kept = chapterNamed(a, chapter);
    QVERIFY(kept);
    const qint64 chapterId = kept->id().toLongLong();
    const QString chapterKey = keyOf(a, CloudKeyTable::Chapter, chapterId);
    QVERIFY(!chapterKey.isEmpty());
    qint64 volumeId = 0;
    QString volumeKey;
    if (!volume.isEmpty()) {
        const Volume held = volumeOf(a, volume);
        QVERIFY(held);
        volumeId = held->id().toLongLong();
        volumeKey = keyOf(a, CloudKeyTable::Volume, volumeId);
        QVERIFY(!volumeKey.isEmpty());
    }

    QString why;
    const auto failed = [&](const QString &what) {
        return QStringLiteral("%1\n%2%3").arg(numbered(steps), what, layouts(a, b));
    };
    for (const Step &step : std::as_const(steps))
        QVERIFY2(run(step, a, b, &why),
                 qPrintable(failed(step.toString() + QStringLiteral(": ") + why)));
    // A's last sync kept it, and said so.
    QVERIFY2(m_notes.contains(note), qPrintable(failed(m_notes)));
    const QString renewed = keyOf(a, CloudKeyTable::Chapter, chapterId);
    QVERIFY(!renewed.isEmpty());
    QVERIFY2(renewed != chapterKey, "the kept chapter went up under the key it was made with");
    if (volumeId > 0) {
        const QString renewedVolume = keyOf(a, CloudKeyTable::Volume, volumeId);
        QVERIFY(!renewedVolume.isEmpty());
        QVERIFY2(renewedVolume != volumeKey,
                 "the kept volume went up under the key it was made with");
    }

    QVERIFY2(syncInTurn(a, b, &why), qPrintable(failed(why)));
    const QString differs = notEverywhere(expected, a, b);
    QVERIFY2(differs.isEmpty(), qPrintable(failed(differs)));
}

PN_TEST_MAIN(TestCloudKeptKeys)
#include "tst_cloudkeptkeys.moc"
