// Two computers, one cloud book: the cloud keeps what each computer changed in the book's
// structure. An upload (the edit page's, the catalogue's whole one) changes in the cloud only
// what changed here since the last sync; a pull gives every record that did not change here
// the cloud's name, volume and place; one rule keeps a volume the cloud deleted; a chapter
// whose text was never fetched here comes back from the recycle bin with its text. After
// both computers sync in turn, twice, A, B and the cloud hold one book with every last text.

#include "tests/net/structurefixture.h"
#include "tests/support/booklayout.h"
#include "tests/support/testworld.h"

#include "book/booktypes.h"
#include "book/onebook.h"
#include "book/onechapter.h"
#include "book/onesubsection.h"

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
    void editorSendsAfterWhatTheCloudHolds_data();
    void editorSendsAfterWhatTheCloudHolds();

    void aClockAheadFreezesNothing();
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
    // The edit page lists its tabs newest first: two new chapters in a row go up in the
    // order they stand here, not in the order of the tabs.
    QTest::newRow("1: two new chapters in a row, sent by the edit page newest first")
        << true
        << Steps{newChapter('A', "丁1", "第3卷"), newChapter('A', "丁2", "第3卷"),
                 editor('A', {"丁2", "丁1"}),
                 cloudHolds(QStringLiteral(
                     "第1卷[甲1 甲2 甲3 甲4 甲5] 第2卷[乙1 乙2] 第3卷[丙1 丙2 丁1 丁2]"))}
        << QStringLiteral("第1卷[甲1 甲2 甲3 甲4 甲5] 第2卷[乙1 乙2] 第3卷[丙1 丙2 丁1 丁2]") << -1
        << QString();

    // A record dragged right after one dragged before it goes with it, though it followed
    // that one in the cloud already.
    QTest::newRow("1: two chapters dragged to the front one after the other")
        << true
        << Steps{move('A', "甲4", "第1卷", QString()), move('A', "甲5", "第1卷", "甲4"),
                 upload('A')}
        << QStringLiteral("第1卷[甲4 甲5 甲1 甲2 甲3] 第2卷[乙1 乙2] 第3卷[丙1 丙2]") << -1
        << QString();
    QTest::newRow("1: two volumes dragged to the front one after the other")
        << true
        << Steps{moveVolume('A', "第2卷", QString()), moveVolume('A', "第3卷", "第2卷"),
                 upload('A')}
        << QStringLiteral("第2卷[乙1 乙2] 第3卷[丙1 丙2] 第1卷[甲1 甲2 甲3 甲4 甲5]") << -1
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

    // A rename is no move: the other computer's move of the same chapter, or of those
    // around it, holds through this computer's sync.
    QTest::newRow("2: moved there, renamed here; the shelf's sync")
        << true
        << Steps{move('A', "甲4", "第1卷", QString()), shelfSync('A'), rename('B', "甲4", "甲四"),
                 shelfSync('B'),
                 holds('B',
                       QStringLiteral("第1卷[甲四 甲1 甲2 甲3 甲5] 第2卷[乙1 乙2] 第3卷[丙1 丙2]"))}
        << QStringLiteral("第1卷[甲四 甲1 甲2 甲3 甲5] 第2卷[乙1 乙2] 第3卷[丙1 丙2]") << -1
        << QString();
    QTest::newRow("2: others moved past it, renamed here and moved in after it")
        << true
        << Steps{move('A', "甲2", "第3卷", "丙1"),
                 newChapter('A', "插曲", "第3卷", "甲2"),
                 upload('A'),
                 move('B', "乙2", "第3卷", kEnd),
                 rename('B', "丙2", "丙二"),
                 shelfSync('B'),
                 cloudHolds(QStringLiteral(
                     "第1卷[甲1 甲3 甲4 甲5] 第2卷[乙1] 第3卷[丙1 甲2 插曲 丙二 乙2]"))}
        << QStringLiteral("第1卷[甲1 甲3 甲4 甲5] 第2卷[乙1] 第3卷[丙1 甲2 插曲 丙二 乙2]") << -1
        << QString();
    QTest::newRow("2: volume moved there, renamed here; whole upload")
        << true
        << Steps{moveVolume('A', "第3卷", QString()), shelfSync('A'),
                 renameVolume('B', "第1卷", "第一卷"), upload('B'),
                 cloudHolds(
                     QStringLiteral("第3卷[丙1 丙2] 第一卷[甲1 甲2 甲3 甲4 甲5] 第2卷[乙1 乙2]"))}
        << QStringLiteral("第3卷[丙1 丙2] 第一卷[甲1 甲2 甲3 甲4 甲5] 第2卷[乙1 乙2]") << -1
        << QString();
    // A restore changes the chapter, not the volume it goes back into.
    QTest::newRow("2: volumes moved there, a chapter restored here and sent")
        << true
        << Steps{remove('B', "甲3"),
                 moveVolume('A', "第1卷", "第2卷"),
                 shelfSync('A'),
                 restore('B', "甲3"),
                 editor('B', {"甲3"}),
                 cloudHolds(
                     QStringLiteral("第2卷[乙1 乙2] 第1卷[甲1 甲2 甲4 甲5 甲3] 第3卷[丙1 丙2]"))}
        << QStringLiteral("第2卷[乙1 乙2] 第1卷[甲1 甲2 甲4 甲5 甲3] 第3卷[丙1 丙2]") << -1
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
    // The renamed chapter's neighbour here is not its neighbour in the cloud: the rename
    // keeps the cloud's place, after the chapter the other computer moved in before it.
    QTest::newRow("3: the other moved one before it; renamed, whole upload")
        << true
        << Steps{move('A', "甲2", "第1卷", "甲4"), upload('A'), rename('B', "甲5", "甲五"),
                 upload('B'),
                 cloudHolds(
                     QStringLiteral("第1卷[甲1 甲3 甲4 甲2 甲五] 第2卷[乙1 乙2] 第3卷[丙1 丙2]"))}
        << QStringLiteral("第1卷[甲1 甲3 甲4 甲2 甲五] 第2卷[乙1 乙2] 第3卷[丙1 丙2]") << -1
        << QString();
    QTest::newRow("3: the other moved a volume before it; volume renamed, whole upload")
        << true
        << Steps{moveVolume('A', "第2卷", QString()), upload('A'),
                 renameVolume('B', "第3卷", "丙卷"), upload('B'),
                 cloudHolds(
                     QStringLiteral("第2卷[乙1 乙2] 第1卷[甲1 甲2 甲3 甲4 甲5] 丙卷[丙1 丙2]"))}
        << QStringLiteral("第2卷[乙1 乙2] 第1卷[甲1 甲2 甲3 甲4 甲5] 丙卷[丙1 丙2]") << -1
        << QString();
    QTest::newRow("3: the other moved one before it; renamed, sent by the edit page")
        << true
        << Steps{move('A', "甲2", "第1卷", "甲4"), upload('A'), rename('B', "甲5", "甲五"),
                 editor('B', {"甲五"}),
                 cloudHolds(
                     QStringLiteral("第1卷[甲1 甲3 甲4 甲2 甲五] 第2卷[乙1 乙2] 第3卷[丙1 丙2]"))}
        << QStringLiteral("第1卷[甲1 甲3 甲4 甲2 甲五] 第2卷[乙1 乙2] 第3卷[丙1 丙2]") << -1
        << QString();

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

    // A volume the pull makes takes the chapters the cloud moved into it and those it adds.
    QTest::newRow("4: the other's new volume with a chapter moved in and one added; pulled")
        << true
        << Steps{newVolume('A', "第4卷", "第3卷"),
                 move('A', "乙1", "第4卷", QString()),
                 newChapter('A', "插曲", "第4卷", "乙1"),
                 shelfSync('A'),
                 pull('B'),
                 holds('B',
                       QStringLiteral(
                           "第1卷[甲1 甲2 甲3 甲4 甲5] 第2卷[乙2] 第3卷[丙1 丙2] 第4卷[乙1 插曲]"))}
        << QStringLiteral("第1卷[甲1 甲2 甲3 甲4 甲5] 第2卷[乙2] 第3卷[丙1 丙2] 第4卷[乙1 插曲]")
        << -1 << QString();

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

void TestCloudStructure::editorSendsAfterWhatTheCloudHolds_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<QString>("expected"); // after A's sync, and after both synced in turn

    const QString book =
        QStringLiteral("第1卷[第一章 第二章 甲1 甲2 甲3 甲4 甲5 甲6] 第2卷[乙1 乙2 乙3 乙4]");
    const QString dragged =
        QStringLiteral("第1卷[第一章 第二章 甲1 甲2 乙1 新章 甲3 甲4 甲5 甲6] 第2卷[乙2 乙3 乙4]");
    // The edit page sends a chapter whose predecessor here was moved here and is not sent:
    // the cloud has that one elsewhere, so the chapter goes after the one before it.
    QTest::newRow("dragged in, not sent; a new one after it sent")
        << book
        << Steps{move('A', "乙1", "第1卷", "甲2"),
                 newChapter('A', "新章", "第1卷", "乙1"),
                 editor('A', {"新章"}),
                 shelfSync('A'),
                 holds('A', dragged),
                 cloudHolds(dragged)}
        << dragged;
    const QString two =
        QStringLiteral("第1卷[第一章 第二章 甲1 甲2 乙1 乙2 甲3 甲4 甲5 甲6] 第2卷[乙3 乙4]");
    QTest::newRow("two dragged in, the second sent") << book
                                                     << Steps{move('A', "乙1", "第1卷", "甲2"),
                                                              move('A', "乙2", "第1卷", "乙1"),
                                                              editor('A', {"乙2"}),
                                                              shelfSync('A'),
                                                              holds('A', two),
                                                              cloudHolds(two)}
                                                     << two;
    const QString up =
        QStringLiteral("第1卷[第一章 第二章 甲1 甲5 甲4 甲2 甲3 甲6] 第2卷[乙1 乙2 乙3 乙4]");
    QTest::newRow("one dragged up, not sent; another dragged after it and sent")
        << book
        << Steps{move('A', "甲5", "第1卷", "甲1"),
                 move('A', "甲4", "第1卷", "甲5"),
                 editor('A', {"甲4"}),
                 shelfSync('A'),
                 holds('A', up),
                 cloudHolds(up)}
        << up;
    QTest::newRow("the first, the other computer sending a mend between")
        << book
        << Steps{move('A', "乙1", "第1卷", "甲2"),
                 newChapter('A', "新章", "第1卷", "乙1"),
                 editor('A', {"新章"}),
                 mend('B', "甲3"),
                 editor('B', {"甲3"}),
                 shelfSync('A'),
                 holds('A', dragged),
                 cloudHolds(dragged)}
        << dragged;
    const QString newFirst =
        QStringLiteral("第1卷[第一章 第二章 甲1 甲2 新章 甲5 甲3 甲4 甲6] 第2卷[乙1 乙2 乙3 乙4]");
    QTest::newRow("a new one not sent, one dragged after it and sent")
        << book
        << Steps{newChapter('A', "新章", "第1卷", "甲2"),
                 move('A', "甲5", "第1卷", "新章"),
                 editor('A', {"甲5"}),
                 shelfSync('A'),
                 holds('A', newFirst),
                 cloudHolds(newFirst)}
        << newFirst;
    // The other computer deleted the volume with its cloud copy; a chapter made in it here
    // keeps it, and the edit page sends it back in its place, not last.
    const QString kept =
        QStringLiteral("第1卷[第一章 第二章 甲1 甲2 甲3 甲4 甲5 甲6] 第2卷[第9章] 第3卷[丙1 丙2]");
    QTest::newRow("a volume deleted there, kept by a new chapter sent here")
        << book + QStringLiteral(" 第3卷[丙1 丙2]")
        << Steps{removeVolume('A', "第2卷"),
                 newChapter('B', "第9章", "第2卷"),
                 editor('B', {"第9章"}),
                 cloudHolds(kept),
                 shelfSync('A'),
                 holds('A', kept)}
        << kept;
}

// The edit page sends some of the chapters that changed here: each goes after a record the
// cloud holds where this computer has it, and the rest follow with the next sync, so A, B
// and the cloud end with the author's order.
void TestCloudStructure::editorSendsAfterWhatTheCloudHolds()
{
    QFETCH(QString, start);
    QFETCH(Steps, steps);
    QFETCH(QString, expected);

    Book a, b;
    QVERIFY(twoComputers(start, true, &a, &b));
    for (qsizetype i = 0; i < steps.size(); ++i) {
        QString why;
        QVERIFY2(run(steps.at(i), a, b, &why),
                 qPrintable(QStringLiteral("step %1 failed: %2\n%3%4")
                                .arg(i)
                                .arg(why, described(steps, i), layouts(a, b))));
    }
    QString why;
    QVERIFY2(syncInTurn(a, b, &why), qPrintable(why + layouts(a, b)));
    QVERIFY2(BookLayout::of(a) == expected && BookLayout::of(b) == expected &&
                 cloudLayout(a) == expected,
             qPrintable(QStringLiteral("expected %1%2").arg(expected, layouts(a, b))));
    const QString texts = textsDiffer(a, b);
    QVERIFY2(texts.isEmpty(), qPrintable(texts));
}

// A computer whose clock runs a year ahead syncs its book: the cloud keeps its own time for
// those records and texts, and so does that computer from then on. The other computer's
// later rename, moves, volume change and text then win on both computers and in the cloud,
// and the fast computer has nothing waiting for upload after its sync.
void TestCloudStructure::aClockAheadFreezesNothing()
{
    Book a, b;
    QVERIFY(twoComputers(QStringLiteral("第1卷[甲1 甲2 甲3] 第2卷[乙1 乙2]"), true, &a, &b));
    QString why;
    QVERIFY2(run(mend('A', "甲1"), a, b, &why), qPrintable(why));
    // Every time A keeps is a year on.
    const QDateTime ahead = QDateTime::currentDateTime().addYears(1);
    QVERIFY(a->setUpdatedAt(ahead));
    for (const auto &volume : a->getSubsections(false)) {
        volume->setRecordTime(ahead);
        for (const auto &chapter : volume->getChapters(false)) {
            chapter->setRecordTime(ahead);
            chapter->setTextUpdatedAt(ahead);
        }
    }
    const QString expected = QStringLiteral("第二卷[乙1 甲1 乙2] 第1卷[甲3 甲二]");
    const Steps steps{shelfSync('A'),
                      pull('B'),
                      rename('B', "甲2", "甲二"),
                      move('B', "甲3", "第1卷", QString()),
                      move('B', "甲1", "第2卷", "乙1"),
                      renameVolume('B', "第2卷", "第二卷"),
                      moveVolume('B', "第二卷", QString()),
                      mend('B', "甲1"),
                      shelfSync('B'),
                      cloudHolds(expected),
                      shelfSync('A')};
    for (qsizetype i = 0; i < steps.size(); ++i) {
        QVERIFY2(run(steps.at(i), a, b, &why),
                 qPrintable(QStringLiteral("step %1 failed: %2\n%3%4")
                                .arg(i)
                                .arg(why, described(steps, i), layouts(a, b))));
    }
    QCOMPARE(a->getCloudStatus(true) & CloudStatus::NeedUpload, 0);
    QVERIFY2(run(pull('B'), a, b, &why), qPrintable(why));
    const QString all = layouts(a, b);
    QVERIFY2(BookLayout::of(a) == expected && BookLayout::of(b) == expected &&
                 cloudLayout(a) == expected,
             qPrintable(QStringLiteral("expected %1%2").arg(expected, all)));
    const QString texts = textsDiffer(a, b);
    QVERIFY2(texts.isEmpty(), qPrintable(texts));
}

PN_TEST_MAIN(TestCloudStructure)
#include "tst_cloudstructure.moc"
