/*
 * Checks the full-text search in two stages. FullTextMatch::match() looks for a string in a
 * chapter's name and text and fills an item with the hit positions and a short piece of text
 * around the first hit. Static helpers of FullTextSearchDelegate then turn such positions into
 * pixel offsets for the highlight boxes and build the title line. Nothing is painted: the width of
 * text is passed in as a function, so the tests run without a GUI.
 */
#include "editpage/fulltextmatch.h"
#include "editpage/fulltextsearchdelegate.h"
#include "tests/support/testworld.h"

#include <QtTest>

using IntList = QList<int>;

class TestFullTextMatch : public QObject
{
    Q_OBJECT
private slots:
    void indexes_data();
    void indexes();
    void context_data();
    void context();
    void matchStops();
    void boxPositions_data();
    void boxPositions();
    void titleText();
};

// Name and text are searched by different rules: hits in the name may overlap, those in the text
// may not. So aa in aaa gives 0 and 1 in the name but just 0 in the text.
void TestFullTextMatch::indexes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("find");
    QTest::addColumn<bool>("searchTitle");
    QTest::addColumn<bool>("hit");
    QTest::addColumn<IntList>("title");
    QTest::addColumn<IntList>("context");
    QTest::newRow("overlaps in the name only")
        << "aaa"
        << "aaa"
        << "aa" << true << true << IntList{0, 1} << IntList{0};
    // A hit in the name is enough for a match; the context positions then stay empty. 雪 is the
    // fifth character, index 4.
    QTest::newRow("title only") << "第1章 雪"
                                << "没有"
                                << "雪" << true << true << IntList{4} << IntList{};
    QTest::newRow("title off") << "第1章 雪"
                               << "没有"
                               << "雪" << false << false << IntList{} << IntList{};
    QTest::newRow("case sensitive") << "Abc"
                                    << "abc abc"
                                    << "A" << true << true << IntList{0} << IntList{};
    QTest::newRow("lower case") << "Abc"
                                << "abc abc"
                                << "a" << true << true << IntList{} << IntList{0, 4};
    QTest::newRow("nothing") << "Abc"
                             << "abc"
                             << "z" << true << false << IntList{} << IntList{};
    // An empty search string matches nothing, rather than every position.
    QTest::newRow("empty search") << "Abc"
                                  << "abc"
                                  << "" << true << false << IntList{} << IntList{};
}

void TestFullTextMatch::indexes()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QString, find);
    QFETCH(bool, searchTitle);
    QFETCH(bool, hit);
    QFETCH(IntList, title);
    QFETCH(IntList, context);
    FullTextFindItem item;
    QCOMPARE(FullTextMatch::match(name, text, find, searchTitle, item), hit);
    QCOMPARE(item.titleIndexes, title);
    QCOMPARE(item.contextIndexes, context);
    // The search string is kept in the item even when there is no hit.
    QCOMPARE(item.findText, find);
}

// The context starts after the last separator before the first hit and runs through the next
// separator after it, with dots added when text is left over. Positions count from the start of
// the context, not of the chapter: ten letters after the full stop give 10.
void TestFullTextMatch::context_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("find");
    QTest::addColumn<QString>("context");
    QTest::addColumn<IntList>("indexes");
    const QString a50(50, QLatin1Char('a'));
    const QString b150(150, QLatin1Char('b'));
    QTest::newRow("10 after a full stop") << "第一句。abcdefghijXY后文。尾巴"
                                          << "XY"
                                          << "abcdefghijXY后文。..." << IntList{10};
    // With 50 characters between separator and hit, the last 30 are kept and the hit lands at 30.
    // No dots follow, as the text ends there.
    QTest::newRow("50 after: 30 kept, to the end")
        << QStringLiteral("句。") + a50 + QStringLiteral("XY。") << "XY"
        << QString(30, QLatin1Char('a')) + QStringLiteral("XY。") << IntList{30};
    // The context is cut at 100 characters, here XY and 98 letters b, before the dots are added.
    QTest::newRow("no separator within 100")
        << QStringLiteral("XY") + b150 << "XY"
        << QStringLiteral("XY") + QString(98, QLatin1Char('b')) + QStringLiteral("...")
        << IntList{0};
    QTest::newRow("line feed becomes dots") << "甲XY乙\n丙丁"
                                            << "XY"
                                            << "甲XY乙..." << IntList{1};
    QTest::newRow("reaches the end") << "甲XY"
                                     << "XY"
                                     << "甲XY" << IntList{1};
    // Hits behind the context are listed too: 3 is the place of the second XY in the text, but in
    // the context the dots stand there. Code that uses these positions has to check them against
    // the length.
    QTest::newRow("matches past the context") << "XY。XY"
                                              << "XY"
                                              << "XY。..." << IntList{0, 3};
    QTest::newRow("match led by a separator") << "他说：“他来了”"
                                              << "“他"
                                              << "“他来了”" << IntList{0};
    // The separator being searched for neither starts the context after itself nor ends it: it
    // begins at the hit, and the end is looked for behind it.
    QTest::newRow("match is a separator") << "甲。乙"
                                          << "。" << QStringLiteral("。乙") << IntList{0};
}

// The name is empty and not searched, so a match can come from the text alone.
void TestFullTextMatch::context()
{
    QFETCH(QString, text);
    QFETCH(QString, find);
    QFETCH(QString, context);
    QFETCH(IntList, indexes);
    FullTextFindItem item;
    QVERIFY(FullTextMatch::match(QString(), text, find, false, item));
    QCOMPARE(item.contextText, context);
    QCOMPARE(item.contextIndexes, indexes);
    for (const int index : item.contextIndexes)
        QVERIFY(index >= 0);
}

// The stop function says no once and yes from then on. match() then returns false although there
// are hits, while textIndexes() returns those found so far and reports the stop through its flag.
void TestFullTextMatch::matchStops()
{
    FullTextFindItem item;
    int asked = 0;
    const auto stopAtSecond = [&asked] { return ++asked > 1; };
    QVERIFY(!FullTextMatch::match(QStringLiteral("a"), QStringLiteral("a a a"), QStringLiteral("a"),
                                  true, item, stopAtSecond));
    bool stopped = false;
    // Back to zero, or the second search would be stopped at its first question and find nothing.
    asked = 0;
    QCOMPARE(FullTextMatch::textIndexes(QStringLiteral("a a a"), QStringLiteral("a"), stopAtSecond,
                                        &stopped),
             IntList{0});
    QVERIFY(stopped);
}

void TestFullTextMatch::boxPositions_data()
{
    QTest::addColumn<IntList>("indexes");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("length");
    QTest::addColumn<IntList>("expected");
    // 10 pixels a character, a line 100 wide, boxes 20 wide.
    QTest::newRow("negative skipped") << IntList{-1, 2} << 0 << 10 << IntList{20};
    // A position past the text ends the run instead of being skipped: the valid 3 behind it gets
    // no box.
    QTest::newRow("past the text stops") << IntList{1, 12, 3} << 0 << 10 << IntList{10};
    // Position 9 begins at 90 and its box would reach 110, past the width of 100, so the run ends
    // there. The length of 20 makes sure that the edge is the cause.
    QTest::newRow("too near the edge stops") << IntList{1, 9, 2} << 0 << 20 << IntList{10};
    // 80 + 20 = 100: a box may touch the edge.
    QTest::newRow("exactly fits") << IntList{8} << 0 << 20 << IntList{80};
    // The offset is added before measuring: (0 + 3) * 10 = 30 and (2 + 3) * 10 = 50.
    QTest::newRow("title prefix") << IntList{0, 2} << 3 << 10 << IntList{30, 50};
    QTest::newRow("title-only hit has no context") << IntList{} << 0 << 0 << IntList{};
}

void TestFullTextMatch::boxPositions()
{
    QFETCH(IntList, indexes);
    QFETCH(int, offset);
    QFETCH(int, length);
    QFETCH(IntList, expected);
    QCOMPARE(FullTextSearchDelegate::boxPositions(indexes, offset, length, 100, 20,
                                                  [](int n) { return n * 10; }),
             expected);
}

// The prefix is the number of characters in front of the chapter name, 1 + 3 + 1 = 5 for 【第1卷】. It
// is the shift that turns a position in the name into one in the title line. Without a volume name
// the brackets stay.
void TestFullTextMatch::titleText()
{
    int prefix = 0;
    QCOMPARE(FullTextSearchDelegate::titleText(QStringLiteral("第1卷"), QStringLiteral("第2章"), 3,
                                               &prefix),
             QStringLiteral("【第1卷】第2章 - (3)"));
    QCOMPARE(prefix, 5);
    QCOMPARE(FullTextSearchDelegate::titleText(QString(), QStringLiteral("x"), 0),
             QStringLiteral("【】x - (0)"));
}

PN_TEST_GUILESS_MAIN(TestFullTextMatch)
#include "tst_fulltextmatch.moc"
