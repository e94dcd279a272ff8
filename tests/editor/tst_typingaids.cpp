/*
 * Checks the TypingAids functions through their results alone: the tests pass in strings, numbers
 * and flags and compare what comes back, with no editor or widget involved. Most tests are a table
 * in a _data slot and a slot of the same name that runs once for each row. Carets are positions
 * between characters, and -1 or a null string is the answer when a rule does not apply.
 */
#include "tests/support/testworld.h"

#include "editor/typingaids.h"

#include <QtTest>

// The typing-aid rules as tables: pairs, Enter, sensitive-word dots and the
// split offer.
class TestTypingAids : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void completeCommit_data()
    {
        QTest::addColumn<QString>("commit");
        QTest::addColumn<QString>("completed");
        QTest::newRow("opening quote") << QString("“") << QString("“”");
        QTest::newRow("closing quote gives the pair") << QString("”") << QString("“”");
        QTest::newRow("single quote") << QString("‘") << QString("‘’");
        // The colon brings a quotation with it, so its completion has three characters and is not
        // one of the two-mark entries of pairs().
        QTest::newRow("colon") << QString("：") << QString("：“”");
        QTest::newRow("book title close") << QString("》") << QString("《》");
        QTest::newRow("last pair") << QString("『") << QString("『』");
        QTest::newRow("ascii quote is not paired") << QString("\"") << QString();
        QTest::newRow("two characters") << QString("……") << QString();
        QTest::newRow("ideograph") << QString("字") << QString();
        QTest::newRow("empty") << QString() << QString();
    }
    void completeCommit()
    {
        QFETCH(QString, commit);
        QFETCH(QString, completed);
        QCOMPARE(TypingAids::completeCommit(commit), completed);
        // The comparison above takes null and empty as equal; this one insists on null where there
        // is nothing to complete.
        QCOMPARE(TypingAids::completeCommit(commit).isNull(), completed.isNull());
    }

    void everyPairIsTwoMarks()
    {
        QCOMPARE(TypingAids::pairs().size(), 13);
        for (const QString &pair : TypingAids::pairs()) {
            QCOMPARE(pair.size(), 2);
            // Both marks must lead back to the same pair, so a mark can't belong to two pairs.
            QCOMPARE(TypingAids::completeCommit(pair.left(1)), pair);
            QCOMPARE(TypingAids::completeCommit(pair.right(1)), pair);
        }
    }

    void wrapSelection()
    {
        QCOMPARE(TypingAids::wrapSelection("《》", "甲乙"), QString("《甲乙》"));
        // The selection goes in front of the last character, which also suits the three-character
        // form with the colon.
        QCOMPARE(TypingAids::wrapSelection("：“”", "甲"), QString("：“甲”"));
    }

    void enterStepOut_data()
    {
        QTest::addColumn<QString>("paragraph");
        QTest::addColumn<int>("caret");
        QTest::addColumn<int>("to");
        // “他说话” : 0 “, 1-3 他说话, 4 ”
        QTest::newRow("inside quote steps behind it") << QString("“他说话”") << 4 << 5;
        // The closing mark is at index 4, and the answer is the position behind it, 5.
        QTest::newRow("just after opening mark") << QString("“他说话”") << 1 << 5;
        QTest::newRow("after closing mark") << QString("“他说话”") << 5 << -1;
        // The marks are at 1, 3, 5 and 7. The caret stands before the first quotation, yet the
        // nearest closing mark, at 3, decides: 3 + 1 = 4.
        QTest::newRow("before opening mark") << QString("甲“乙”丙“丁”") << 1 << 4;
        // Position 3 lies between the two quotations. The next closing mark is at 6, so the caret
        // goes to 7.
        QTest::newRow("marks of different quotations count") << QString("“甲”乙“丙”") << 3 << 7;
        QTest::newRow("marks of different kinds do not") << QString("（甲”") << 1 << -1;
        QTest::newRow("no marks") << QString("他说话") << 1 << -1;
        QTest::newRow("empty paragraph") << QString() << 0 << -1;
        QTest::newRow("caret past the end is clamped") << QString("“甲") << 9 << -1;
    }
    void enterStepOut()
    {
        QFETCH(QString, paragraph);
        QFETCH(int, caret);
        QFETCH(int, to);
        QCOMPARE(TypingAids::enterStepOut(paragraph, caret), to);
    }

    void enterInsertion_data()
    {
        QTest::addColumn<bool>("moreLine");
        QTest::addColumn<bool>("indent");
        QTest::addColumn<QString>("inserted");
        // The indent of two full-width spaces follows the last line break only, so the blank line
        // stays empty.
        QTest::newRow("both") << true << true << QString("\n\n　　");
        QTest::newRow("blank line only") << true << false << QString("\n\n");
        QTest::newRow("indent only") << false << true << QString("\n　　");
        QTest::newRow("neither") << false << false << QString("\n");
    }
    void enterInsertion()
    {
        QFETCH(bool, moreLine);
        QFETCH(bool, indent);
        QFETCH(QString, inserted);
        QCOMPARE(TypingAids::enterInsertion(moreLine, indent), inserted);
    }

    void replaceSensitive_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QString>("result");
        QTest::addColumn<int>("count");
        QTest::newRow("word at the start")
            << QString("坏人来了") << QStringList{"坏人"} << QString("坏.人来了") << 1;
        QTest::newRow("adjacent occurrences")
            << QString("坏人坏人") << QStringList{"坏人"} << QString("坏.人坏.人") << 2;
        // The word stays inside its replacement: the search must end at 0.
        QTest::newRow("one character word at 0 ends")
            << QString("枪和枪") << QStringList{"枪"} << QString("枪和枪") << 2;
        QTest::newRow("three characters")
            << QString("xABCx") << QStringList{"ABC"} << QString("xA.B.Cx") << 1;
        QTest::newRow("case sensitive")
            << QString("abc") << QStringList{"ABC"} << QString("abc") << 0;
        QTest::newRow("empty word skipped")
            << QString("abc") << QStringList{""} << QString("abc") << 0;
        // Each ideograph takes two QChars, and the dot must fall between the pairs, not within
        // one.
        QTest::newRow("surrogate pairs dotted by code point")
            << QString("x\U00020000\U00020001y") << QStringList{"\U00020000\U00020001"}
            << QString("x\U00020000.\U00020001y") << 1;
        // Words apply in list order to the text as changed so far: "ab" becomes "a.b", which the
        // second word matches and spreads to "a...b", giving two replacements.
        QTest::newRow("later word sees earlier dots")
            << QString("ab") << QStringList{"ab", "a.b"} << QString("a...b") << 2;
        QTest::newRow("no occurrence")
            << QString("干净的文字") << QStringList{"坏"} << QString("干净的文字") << 0;
    }
    void replaceSensitive()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, words);
        QFETCH(QString, result);
        QFETCH(int, count);
        QList<int> found;
        for (int i = 0; i < words.size(); ++i) {
            // contains() is true for an empty word, so that case is excluded first. Only the
            // original text is searched: in the row with "ab" and "a.b" just index 0 is found, and
            // sensitiveCandidates has to add index 1 for the count to reach 2.
            if (!words.at(i).isEmpty() && text.contains(words.at(i)))
                found.append(i);
        }
        QString replaced = text;
        QCOMPARE(TypingAids::replaceSensitive(replaced, words,
                                              TypingAids::sensitiveCandidates(words, found)),
                 count);
        QCOMPARE(replaced, result);
        // The candidates give what the whole list gives.
        QList<int> all;
        for (int i = 0; i < words.size(); ++i)
            all.append(i);
        // A fresh copy is needed, since replaceSensitive changes its argument in place.
        QString full = text;
        QCOMPARE(TypingAids::replaceSensitive(full, words, all), count);
        QCOMPARE(full, replaced);
    }

    void splitDue_data()
    {
        QTest::addColumn<bool>("prompted");
        QTest::addColumn<int>("limit");
        // The rows have to wrap their numbers in qint64, because QtTest requires the exact column
        // type and a bare literal is an int.
        QTest::addColumn<qint64>("count");
        QTest::addColumn<bool>("due");
        QTest::newRow("over the limit") << false << 3000 << qint64(3001) << true;
        QTest::newRow("exactly the limit") << false << 3000 << qint64(3000) << false;
        QTest::newRow("already prompted") << true << 3000 << qint64(5000) << false;
        // A limit of 0 switches the offer off, although 5000 is greater than 0.
        QTest::newRow("off") << false << 0 << qint64(5000) << false;
    }
    void splitDue()
    {
        QFETCH(bool, prompted);
        QFETCH(int, limit);
        QFETCH(qint64, count);
        QFETCH(bool, due);
        QCOMPARE(TypingAids::splitDue(prompted, limit, count), due);
    }

    void splitPromptText()
    {
        // The prompt is HTML, so the angle brackets of the chapter name must arrive escaped while
        // the markup around it stays as it is.
        QCOMPARE(
            TypingAids::splitPromptText(3000, "第<2>章"),
            QString(
                "<h4>分章提示</h4>当前章节字数已经超过3000字，是否允许为您创建新章节【第&lt;2&gt;"
                "章】?<br/><br/><a href=\"createNewChapter\" "
                "style=\"color:rgb(0,128,255);\">创建新章</a>"));
    }
};

PN_TEST_GUILESS_MAIN(TestTypingAids)
#include "tst_typingaids.moc"
