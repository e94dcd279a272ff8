/*
 * Runs each text of one table through all the counting modes, so a row shows side by side how they
 * differ on the same characters. Row values follow the column order, from words to characters with
 * spaces.
 */
#include "book/wordcounter.h"
#include "tests/support/testworld.h"

#include <QtTest>

// The five counting modes over one table of mixed texts.
class TestWordCounter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void count_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("words");
        QTest::addColumn<int>("chineseAndPunct");
        QTest::addColumn<int>("chineseOnly");
        QTest::addColumn<int>("withoutSpaces");
        QTest::addColumn<int>("withSpaces");

        QTest::newRow("null") << QString() << 0 << 0 << 0 << 0 << 0;
        QTest::newRow("empty") << QString("") << 0 << 0 << 0 << 0 << 0;
        QTest::newRow("only newlines") << QString("\n\n") << 0 << 0 << 0 << 0 << 0;
        // U+3000 is a space, not Chinese punctuation: it adds only to the last column, 5 + 1 = 6.
        QTest::newRow("ideographic space")
            << QString::fromUtf8("春眠\u3000不觉晓") << 5 << 5 << 5 << 5 << 6;
        QTest::newRow("one ascii run") << QString("abc123") << 1 << 0 << 0 << 6 << 6;
        QTest::newRow("space splits") << QString("a b") << 2 << 0 << 0 << 2 << 3;
        // A newline ends a word but is not counted even with spaces, unlike the tab in the next
        // row.
        QTest::newRow("newline splits") << QString("a\nb") << 2 << 0 << 0 << 2 << 2;
        QTest::newRow("tab splits") << QString("a\tb") << 2 << 0 << 0 << 2 << 3;
        // ASCII punctuation does not end a word, so the whole run counts as 1.
        QTest::newRow("comma joins") << QString("one,two") << 1 << 0 << 0 << 7 << 7;
        // Counting goes by UTF-16 unit, so one emoji adds 2.
        QTest::newRow("surrogate pair") << QString::fromUtf8("😀") << 2 << 0 << 0 << 2 << 2;
        // "\r" is neither space nor line end here: the runs are "ab\r", "\r" and "cd", giving 3
        // words, and both "\r" count as characters.
        QTest::newRow("carriage returns") << QString("ab\r\n\r\ncd") << 3 << 0 << 0 << 6 << 6;
        // Each mark counts like a Chinese character in the second column, 3 + 2 = 5, and drops out
        // of the third.
        QTest::newRow("quoted chinese") << QString::fromUtf8("“你好”。") << 5 << 5 << 2 << 5 << 5;
        // Chinese and other characters each end an ASCII word.
        QTest::newRow("words between chinese")
            << QString::fromUtf8("中a文b") << 4 << 2 << 2 << 4 << 4;
        // Only U+4E00..U+9FFF is Chinese; its neighbours are other characters.
        QTest::newRow("range edges")
            << QString(QChar(0x4DFF)) + QChar(0x4E00) + QChar(0x9FFF) + QChar(0xA000) << 4 << 2 << 2
            << 4 << 4;
        // Unlisted full-width marks (～, ·) are other characters, listed ones punctuation.
        QTest::newRow("mixed") << QString::fromUtf8("Hello, world！他说：～·\tOK") << 9 << 4 << 2
                               << 19 << 21;
        // The string has 29 marks, and each counts as a word of its own; a mark added to the list
        // changes four columns.
        QTest::newRow("every listed mark")
            << QString::fromUtf8("–—‘’“”…、。〈〉《》「」『』【】〔〕！（），．：；？") << 29 << 29
            << 0 << 29 << 29;
    }

    void count()
    {
        QFETCH(QString, text);
        QFETCH(int, words);
        QFETCH(int, chineseAndPunct);
        QFETCH(int, chineseOnly);
        QFETCH(int, withoutSpaces);
        QFETCH(int, withSpaces);

        QCOMPARE(WordCounter::count(text, WordCountType::Words), words);
        QCOMPARE(WordCounter::count(text, WordCountType::ChineseAndPunctuation), chineseAndPunct);
        QCOMPARE(WordCounter::count(text, WordCountType::ChineseOnly), chineseOnly);
        QCOMPARE(WordCounter::count(text, WordCountType::CharsWithoutSpaces), withoutSpaces);
        QCOMPARE(WordCounter::count(text, WordCountType::CharsWithSpaces), withSpaces);
        // Unknown modes count as the first one.
        QCOMPARE(WordCounter::count(text, 7), words);
        QCOMPARE(WordCounter::count(text, -1), words);
    }
};

PN_TEST_GUILESS_MAIN(TestWordCounter)
#include "tst_wordcounter.moc"
