/*
 * Checks the search for sensitive words at three levels: the matching function on given lists, the
 * finder over the blocks of a document, and the finder at work in a live editor. A plain
 * word-by-word search, perWordSearch(), serves as the reference for the first two. The word list
 * used by the finder is written to the settings database in initTestCase(), which has to run
 * before anything asks SensitiveWordManager for its words. Later tests rely on exactly those
 * words.
 */
#include "tests/editor/formatprobe.h"
#include "tests/editor/perwordsearch.h"
#include "tests/support/testworld.h"

#include "core/pathutil.h"
#include "db/dbutil.h"
#include "db/sensitivewordmanager.h"
#include "editor/customhighlighter.h"
#include "editor/findtexthighlightfinder.h"
#include "editor/highlightkind.h"
#include "editor/highlighttextedit.h"
#include "editor/highlighttipwidget.h"
#include "editor/sensitivefinder.h"
#include "editor/wordautomaton.h"

#include <QDir>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextBlock>
#include <QTextLayout>
#include <QtTest>

namespace {
// Code units chosen so that random words overlap often: letters of both
// cases, a Chinese character and both halves of a surrogate pair.
const char16_t kUnits[] = {u'a', u'b', u'c', u'A', u'文', 0xD83D, 0xDE00};

// Makes up to maxLength draws, possibly none, as bounded() excludes its upper limit. A draw that
// yields a whole surrogate pair adds two code units, so the result can be longer than maxLength:
// four draws can give eight units.
QString randomString(QRandomGenerator &random, int maxLength)
{
    QString text;
    const int length = int(random.bounded(maxLength + 1));
    for (int i = 0; i < length; ++i) {
        // Mostly whole surrogate pairs, sometimes a lone half.
        const char16_t unit = kUnits[random.bounded(int(std::size(kUnits)))];
        // The first half of a pair gets its second half three times out of four. The second half
        // can also be drawn by itself, so both kinds of lone half occur in words and in texts.
        if (unit == 0xD83D && random.bounded(4) != 0) {
            text += QChar(0xD83D);
            text += QChar(0xDE00);
            continue;
        }
        text += QChar(unit);
    }
    return text;
}

} // namespace

class TestSensitiveFinder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The list the program reads (settings/ssw.db): two groups in use and one
    // switched off. It is cached per process, so this is the only list here.
    void initTestCase()
    {
        const QString path = PathUtil::sswDbDir() + QStringLiteral("ssw.db");
        QDir().mkpath(PathUtil::sswDbDir());
        {
            // The inserts below create no tables and rely on this manager to have set up the file.
            // The block ends its life before the rows are written.
            SensitiveWordManager maker(path);
        }
        QSqlQuery query(DBUtil::getDatabase(path));
        QVERIFY2(query.exec("insert into Groups(id,name,user,used) values(1,'a',0,1),"
                            "(2,'b',1,1),(3,'off',0,0)"),
                 qPrintable(query.lastError().text()));
        // Five words go in, and four are expected back: 关闭 belongs to the group that is switched
        // off, while the empty word of group 1 stays in the list and must be skipped by the
        // search.
        QVERIFY2(query.exec("insert into Words(groupId,word) values(1,'色情'),(1,''),"
                            "(2,'赌博'),(2,'情色'),(3,'关闭')"),
                 qPrintable(query.lastError().text()));
    }

    // Expected starts are grouped by word in list order, then ascending within a word. For "bc",
    // "ab" in "xabcabc", bc is found at 2 and 5 and ab at 1 and 4, which gives 2, 5, 1, 4 and not
    // a sorted list.
    void namedCases_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("starts");
        QTest::newRow("overlapping words")
            << QStringList{"bc", "ab"} << "xabcabc" << QList<int>{2, 5, 1, 4};
        // Hits of one word don't overlap: after the match at 0 the search goes on at 2, and the
        // single letter left at 4 is too short.
        QTest::newRow("repeated letters") << QStringList{"aa"} << "aaaaa" << QList<int>{0, 2};
        // Different words may overlap, so "aa" at 0 doesn't keep "a" from being found at 0, 1 and
        // 2.
        QTest::newRow("word inside word")
            << QStringList{"aa", "a"} << "aaa" << QList<int>{0, 0, 1, 2};
        QTest::newRow("empty word skipped") << QStringList{"", "b"} << "abab" << QList<int>{1, 3};
        QTest::newRow("case-sensitive") << QStringList{"abc"} << "ABC abc" << QList<int>{4};
        // Positions count UTF-16 code units. Each emoji takes two, so the second one starts at 3.
        QTest::newRow("surrogate pair")
            << QStringList{QString::fromUtf8("😀")} << QString::fromUtf8("a😀😀") << QList<int>{1, 3};
        QTest::newRow("word listed twice")
            << QStringList{"b", "b"} << "bb" << QList<int>{0, 1, 0, 1};
        QTest::newRow("empty list") << QStringList{} << "abc" << QList<int>{};
        QTest::newRow("empty text") << QStringList{"a"} << "" << QList<int>{};
    }
    void namedCases()
    {
        QFETCH(QStringList, words);
        QFETCH(QString, text);
        QFETCH(QList<int>, starts);
        const QList<HighlightRange> ranges = SensitiveFinder::findRanges(words, text);
        QList<int> found;
        for (const HighlightRange &range : ranges)
            found << range.start;
        QCOMPARE(found, starts);
        // The starts above leave the other fields of a range unchecked; this compares whole ranges
        // with the reference search.
        QCOMPARE(ranges, perWordSearch(words, text));
    }

    // The automaton against the word-by-word search on random lists and texts.
    void differentialAgainstPerWordSearch()
    {
        // A fixed seed gives the same sequence on each run, so a failing round can be repeated.
        QRandomGenerator random(20261214);
        for (int round = 0; round < 3000; ++round) {
            QStringList words;
            const int count = int(random.bounded(12));
            // Up to eleven short words, some of them empty or equal, meet a much longer text drawn
            // from the same few units, so overlaps and repeated hits are common.
            for (int i = 0; i < count; ++i)
                words << randomString(random, 4);
            const QString text = randomString(random, 120);
            const QList<HighlightRange> expected = perWordSearch(words, text);
            const QList<HighlightRange> actual = SensitiveFinder::findRanges(words, text);
            // Compared by hand so that the message can carry the words and the text of the failing
            // round. QFAIL leaves the test at the first mismatch.
            if (actual != expected) {
                QFAIL(qPrintable(QStringLiteral("round %1: words %2, text %3")
                                     .arg(round)
                                     .arg(words.join(QLatin1Char('|')), text)));
            }
        }
    }

    // The whole result of the finder over many blocks, word by word.
    void finderResultMatchesPerWordSearch()
    {
        const QStringList words = SensitiveWordManager::instance()->getAllWords();
        QCOMPARE(words.size(), 4);
        // Block 1 has no listed word, so three of the four blocks get an entry. In block 2 the
        // words interlock: 色情 lies at 1 and 3, 情色 at 0 and 2.
        QTextDocument document(QStringLiteral("色情赌博\n无\n情色情色情\n赌博赌博赌"));
        SensitiveFinder finder(HighlightKind::sensitive(), QColor(255, 0, 0, 80), 0);
        HighlightResult expected;
        expected.name = HighlightKind::sensitive();
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            finder.find(block.text(), block);
            const QList<HighlightRange> ranges = perWordSearch(words, block.text());
            // Blocks without a hit must be absent from the result; an empty list stored for them
            // would break the comparison.
            if (!ranges.isEmpty())
                expected.ranges.insert(block.blockNumber(), ranges);
        }
        QCOMPARE(finder.result(), expected);
        QCOMPARE(finder.result().ranges.size(), 3);
        // A block that lost its words loses its entry.
        finder.find(QStringLiteral("干净"), document.firstBlock());
        QVERIFY(!finder.result().ranges.contains(0));
    }

    void sharedAutomatonKeptForOneList()
    {
        const QStringList words = SensitiveWordManager::instance()->getAllWords();
        const auto first = WordAutomaton::shared(words);
        QCOMPARE(WordAutomaton::shared(SensitiveWordManager::instance()->getAllWords()), first);
        // Built element by element, so the list has storage of its own and can match only by
        // comparing its contents.
        const QStringList copy = QStringList(words.begin(), words.end());
        QCOMPARE(WordAutomaton::shared(copy), first); // equal, not shared
        QVERIFY(WordAutomaton::shared(QStringList{"x"}) != first);
        QCOMPARE(WordAutomaton::shared(QStringList{"x"})->words(), QStringList{"x"});
    }

    // The finder in an editor over the real list: the look, the find look
    // over it, and one bar per occurrence.
    void inEditor()
    {
        HighlightTextEdit edit;
        edit.resize(400, 300);
        SensitiveFinder sensitive(HighlightKind::sensitive(), QColor(255, 0, 0, 80), 0);
        FindTextHighlightFinder find(edit.document(), HighlightKind::findAndReplace(),
                                     QColor(0, 200, 0, 50), 99);
        edit.setPlainText(QStringLiteral("开头色情中间色情\n关闭赌\n博情色"));
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        // Set up before the finders are added, so their first signal can't be missed.
        QSignalSpy tips(edit.getHighlighter(), &CustomHighlighter::onHighlightTip);
        find.setSearchText(QStringLiteral("间色"));
        edit.addFinders({&sensitive, &find});
        QVERIFY(tips.wait(1000));

        // In "开头色情中间色情" the sensitive words start at 2 and 6, and the search text "间色" covers 5
        // and 6. Position 2 therefore has the sensitive look alone, 6 has both finders on it, and
        // 7 is sensitive again.
        const QTextBlock first = edit.document()->firstBlock();
        const QTextCharFormat marked = formatAt(first, 2);
        QCOMPARE(brushColor(marked.foreground()), QColor(255, 0, 0));
        QCOMPARE(brushColor(marked.background()), QColor(255, 255, 0, 80));
        // "间色" covers the second "色": the find look replaces the sensitive one.
        const QTextCharFormat found = formatAt(first, 6);
        // An invalid colour means that no text colour is set: the red must be gone, not mixed with
        // the find look.
        QCOMPARE(brushColor(found.foreground()), QColor());
        QCOMPARE(brushColor(found.background()), QColor(0, 200, 0, 50));
        QCOMPARE(brushColor(formatAt(first, 7).background()), QColor(255, 255, 0, 80));
        // Switched-off group and a word split over two paragraphs: no runs.
        QVERIFY(edit.document()->findBlockByNumber(1).layout()->formats().isEmpty());
        QCOMPARE(formatAt(edit.document()->lastBlock(), 1).foreground().color(), QColor(255, 0, 0));

        // The signal may have come more than once, so the latest list counts. Its three sensitive
        // entries are 色情 twice in the first paragraph and 情色 in the last.
        QList<HighlightTip> list = tips.last().at(0).value<QList<HighlightTip>>();
        QCOMPARE(std::count_if(list.cbegin(), list.cend(),
                               [](const HighlightTip &tip) {
                                   return tip.name == HighlightKind::sensitive();
                               }),
                 3);
        QCOMPARE(edit.getTipWidget()->tips(), list);

        // Without the finder: no runs and no sensitive bars.
        edit.removeFinders({&sensitive, &find});
        // The runs must be gone as soon as the finders are removed, while the new tip list arrives
        // later with another signal.
        QVERIFY(first.layout()->formats().isEmpty());
        QVERIFY(tips.wait(1000));
        QVERIFY(tips.last().at(0).value<QList<HighlightTip>>().isEmpty());
    }
};

PN_TEST_MAIN(TestSensitiveFinder)
#include "tst_sensitivefinder.moc"
