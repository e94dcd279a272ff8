// Two computers, one cloud book: the cloud keeps what each computer changed in the book's
// structure. An upload (the edit page's, the catalogue's whole one) changes in the cloud only
// what changed here since the last sync; a pull gives every record that did not change here
// the cloud's name, volume and place; one rule keeps a volume the cloud deleted; a chapter
// whose text was never fetched here comes back from the recycle bin with its text. After
// both computers sync in turn, twice, A, B and the cloud hold one book with every last text.

#include "tests/net/structurefixture.h"
#include "tests/support/booklayout.h"
#include "tests/support/testworld.h"

#include <QtTest>

using namespace StepOf;

namespace {

const QString kStart = QStringLiteral("第1卷[甲1 甲2 甲3 甲4 甲5] 第2卷[乙1 乙2] 第3卷[丙1 丙2]");
// The starting book with 插曲 second in 第1卷.
const QString kInterlude =
    QStringLiteral("第1卷[甲1 插曲 甲2 甲3 甲4 甲5] 第2卷[乙1 乙2] 第3卷[丙1 丙2]");

QString described(const Steps &steps, qsizetype upTo)
{
    QStringList lines;
    for (qsizetype i = 0; i < steps.size() && i <= upTo; ++i)
        lines << QStringLiteral("  %1. %2").arg(i).arg(steps.at(i).toString());
    return lines.join(u'\n');
}

} // namespace

class TestCloudStructure : public StructureFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void everyComputersChangeHolds_data();
    void everyComputersChangeHolds();
};

void TestCloudStructure::initTestCase()
{
    QVERIFY(logIn(QStringLiteral("structure@pennora.test")));
}

void TestCloudStructure::cleanup()
{
    closeBooks();
}

void TestCloudStructure::everyComputersChangeHolds_data()
{
    QTest::addColumn<bool>("fullPullOfB"); // else B has only the records (the shelf's pull)
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<QString>("expected"); // after both synced in turn, twice
    QTest::addColumn<int>("keptNotes");    // how often B was told of a kept volume (-1: any)
    QTest::addColumn<QString>("binOfB");   // B's recycle bin at the end (null: any)

    // 1. What this computer has not sent moves nothing the edit page sends.
    QTest::newRow("1: dragged into the volume, not sent; another chapter mended and sent")
        << true
        << Steps{move('A', "乙1", "第1卷", "甲1"), mend('A', "甲3"), editor('A', {"甲3"}),
                 cloudHolds(kStart)}
        << QStringLiteral("第1卷[甲1 乙1 甲2 甲3 甲4 甲5] 第2卷[乙2] 第3卷[丙1 丙2]") << -1
        << QString();
    QTest::newRow("1: new before it, not sent; the chapter mended and sent")
        << true
        << Steps{newChapter('A', "新章", "第1卷", "甲3"), mend('A', "甲4"), editor('A', {"甲4"}),
                 cloudHolds(kStart)}
        << QStringLiteral("第1卷[甲1 甲2 甲3 新章 甲4 甲5] 第2卷[乙1 乙2] 第3卷[丙1 丙2]") << -1
        << QString();
    QTest::newRow("1: a later one dragged up, not sent; an earlier one mended and sent")
        << true
        << Steps{move('A', "甲5", "第1卷", "甲1"), mend('A', "甲2"), editor('A', {"甲2"}),
                 cloudHolds(kStart)}
        << QStringLiteral("第1卷[甲1 甲5 甲2 甲3 甲4] 第2卷[乙1 乙2] 第3卷[丙1 丙2]") << -1
        << QString();

    // 2. A chapter the other computer added shifts nothing B's edit page sends.
    QTest::newRow("2: the other's new chapter; mended and sent by the edit page")
        << true
        << Steps{newChapter('A', "插曲", "第1卷", "甲1"), shelfSync('A'), mend('B', "甲4"),
                 editor('B', {"甲4"}), cloudHolds(kInterlude)}
        << kInterlude << -1 << QString();
    QTest::newRow("2: the other's new chapter; renamed and sent by the edit page")
        << true
        << Steps{newChapter('A', "插曲", "第1卷", "甲1"), shelfSync('A'),
                 rename('B', "甲4", "甲四"), editor('B', {"甲四"}),
                 cloudHolds(QStringLiteral(
                     "第1卷[甲1 插曲 甲2 甲3 甲四 甲5] 第2卷[乙1 乙2] 第3卷[丙1 丙2]"))}
        << QStringLiteral("第1卷[甲1 插曲 甲2 甲3 甲四 甲5] 第2卷[乙1 乙2] 第3卷[丙1 丙2]") << -1
        << QString();

    // 3. The catalogue's whole upload, no pull before it.
    QTest::newRow("3: the other's new chapter; mended, whole upload")
        << true
        << Steps{newChapter('A', "插曲", "第1卷", "甲1"), shelfSync('A'), mend('B', "甲4"),
                 upload('B'), cloudHolds(kInterlude)}
        << kInterlude << -1 << QString();
    QTest::newRow("3: whole uploads in turn undo nothing the other did")
        << true
        << Steps{move('A', "甲5", "第1卷", QString()),
                 moveVolume('A', "第3卷", "第1卷"),
                 rename('A', "乙2", "乙二"),
                 move('A', "丙1", "第2卷", "乙1"),
                 renameVolume('A', "第2卷", "第二卷"),
                 newChapter('A', "插曲", "第3卷", QString()),
                 upload('A'),
                 rename('B', "甲2", "甲二"),
                 move('B', "甲4", "第1卷", "甲1"),
                 mend('B', "丙2"),
                 newChapter('B', "乙3", "第2卷"),
                 upload('B'),
                 upload('A'),
                 cloudHolds(QStringLiteral(
                     "第1卷[甲5 甲1 甲4 甲二 甲3] 第3卷[插曲 丙2] 第二卷[乙1 丙1 乙二 乙3]"))}
        << QStringLiteral("第1卷[甲5 甲1 甲4 甲二 甲3] 第3卷[插曲 丙2] 第二卷[乙1 丙1 乙二 乙3]")
        << -1 << QString();

    // 4. The other computer's pull takes the cloud's places.
    QTest::newRow("4: moved past the last, moved in, the one it passed deleted; the other pulls")
        << true
        << Steps{newChapter('B', "丁", "第1卷", "甲2"),
                 shelfSync('B'),
                 pull('A'),
                 move('A', "丁", "第1卷", "甲5"),
                 move('A', "乙1", "第1卷", kEnd),
                 remove('A', "甲5"),
                 shelfSync('A'),
                 pull('B'),
                 holds('B',
                       QStringLiteral("第1卷[甲1 甲2 甲3 甲4 丁 乙1] 第2卷[乙2] 第3卷[丙1 丙2]"))}
        << QStringLiteral("第1卷[甲1 甲2 甲3 甲4 丁 乙1] 第2卷[乙2] 第3卷[丙1 丙2]") << -1
        << QString();
    QTest::newRow("4: a kept volume comes back in its place")
        << true
        << Steps{mend('B', "乙1"),
                 removeVolume('A', "第2卷"),
                 shelfSync('B'),
                 pull('A'),
                 holds('A', QStringLiteral("第1卷[甲1 甲2 甲3 甲4 甲5] 第2卷[乙1] 第3卷[丙1 丙2]")),
                 upload('A'),
                 cloudHolds(QStringLiteral("第1卷[甲1 甲2 甲3 甲4 甲5] 第2卷[乙1] 第3卷[丙1 丙2]"))}
        << QStringLiteral("第1卷[甲1 甲2 甲3 甲4 甲5] 第2卷[乙1] 第3卷[丙1 丙2]") << 1
        << QStringLiteral("第2卷[乙2]");

    // 5. One rule for "changes waiting": a text waiting elsewhere keeps no volume.
    QTest::newRow("5: moved out, volume deleted; the other has a text waiting elsewhere")
        << true
        << Steps{mend('B', "丙1"),
                 move('A', "乙1", "第3卷", kEnd),
                 shelfSync('A'),
                 removeVolume('A', "第2卷"),
                 shelfSync('B'),
                 holds('B', QStringLiteral("第1卷[甲1 甲2 甲3 甲4 甲5] 第3卷[丙1 丙2 乙1]"))}
        << QStringLiteral("第1卷[甲1 甲2 甲3 甲4 甲5] 第3卷[丙1 丙2 乙1]") << 0
        << QStringLiteral("第2卷×[乙2]");

    // 6. A text never fetched here is never sent empty.
    QTest::newRow("6: deleted, restored where its text was never fetched")
        << false << Steps{remove('A', "甲2"),  shelfSync('A'), pull('B'),
                          restore('B', "甲2"), shelfSync('B'), pull('A')}
        << QStringLiteral("第1卷[甲1 甲3 甲4 甲5 甲2] 第2卷[乙1 乙2] 第3卷[丙1 丙2]") << -1
        << QString(QLatin1String(""));
}

// The steps on their computers, then both sync in turn twice: A, B and the cloud list one
// book, B was told of a kept volume only when it was kept, and every live chapter holds its
// last text on both computers and in the cloud.
void TestCloudStructure::everyComputersChangeHolds()
{
    QFETCH(bool, fullPullOfB);
    QFETCH(Steps, steps);
    QFETCH(QString, expected);
    QFETCH(int, keptNotes);
    QFETCH(QString, binOfB);

    Book a, b;
    QVERIFY(twoComputers(kStart, fullPullOfB, &a, &b));
    for (qsizetype i = 0; i < steps.size(); ++i) {
        QString why;
        const bool done = run(steps.at(i), a, b, &why);
        QVERIFY2(done, qPrintable(QStringLiteral("step %1 failed: %2\n%3%4")
                                      .arg(i)
                                      .arg(why, described(steps, i), layouts(a, b))));
    }
    QString why;
    QVERIFY2(syncInTurn(a, b, &why), qPrintable(why + layouts(a, b)));
    const QString all = layouts(a, b);
    QVERIFY2(BookLayout::of(a) == expected && BookLayout::of(b) == expected &&
                 cloudLayout(a) == expected,
             qPrintable(QStringLiteral("expected %1%2").arg(expected, all)));
    if (keptNotes >= 0)
        QCOMPARE(m_notes.count(QStringLiteral("已保留")), keptNotes);
    if (!binOfB.isNull())
        QCOMPARE(BookLayout::recycleBin(b).join(u' '), binOfB);
    const QString texts = textsDiffer(a, b);
    QVERIFY2(texts.isEmpty(), qPrintable(texts));
}

PN_TEST_MAIN(TestCloudStructure)
#include "tst_cloudstructure.moc"
