/*
 * Tests TextDiff with table rows of fixed answers, seeded random pairs and long generated
 * chapters. The helpers in the unnamed namespace make the texts and judge the answers: randomText
 * and mutate draw a pair, a test hands it to diffMain, and the script is joined back into both
 * texts, checked for its shape and in some tests held against an edit count obtained without
 * TextDiff. Edits are counted in code points, so a character outside the BMP weighs one although
 * it takes two QChars. The tests share no mutable state, and each random test seeds its own
 * generator, so a failing round can be repeated.
 */
#include "editor/textdiff.h"
#include "tests/support/testworld.h"

#include <QRandomGenerator>
#include <QtTest>

#include <vector>

using Diff = TextDiff::Diff;

// addColumn and QFETCH find the column type by its meta-type, which this declares for the list of
// diffs. The macro has to stand at global scope, ahead of the first test that uses such a column.
Q_DECLARE_METATYPE(QList<TextDiff::Diff>)

namespace {

// Flattens a script to "operation:text" pieces joined by a bar, so that QCOMPARE compares plain
// strings and prints both scripts when they differ. The operation shows as its enum number.
QString ops(const QList<Diff> &diffs)
{
    QStringList parts;
    for (const Diff &d : diffs)
        parts << QStringLiteral("%1:%2").arg(int(d.operation)).arg(d.text);
    return parts.join(QLatin1Char('|'));
}

// Code points of a well-formed text.
std::vector<char32_t> codePoints(const QString &text)
{
    std::vector<char32_t> points;
    // toUcs4 joins a surrogate pair into one value; the loop only changes the element type.
    for (const char32_t c : text.toUcs4())
        points.push_back(c);
    return points;
}

// Fewest edited code points (deleted plus inserted) by the classic O(n*m) table.
int minimalEdits(const QString &a, const QString &b)
{
    const std::vector<char32_t> x = codePoints(a);
    const std::vector<char32_t> y = codePoints(b);
    // lcs[i][j] is the length of the longest common subsequence of the first i and the first j
    // code points. The extra row and column stay 0 for the empty prefix, so the loops can look
    // back from index 1 and empty texts need no special case.
    std::vector<std::vector<int>> lcs(x.size() + 1, std::vector<int>(y.size() + 1, 0));
    for (size_t i = 1; i <= x.size(); ++i) {
        for (size_t j = 1; j <= y.size(); ++j)
            lcs[i][j] = x[i - 1] == y[j - 1] ? lcs[i - 1][j - 1] + 1
                                             : std::max(lcs[i - 1][j], lcs[i][j - 1]);
    }
    // What lies outside the common subsequence is deleted on one side or inserted on the other.
    // "a1c" and "a22c" share "ac", so 3 + 4 - 2 * 2 = 3: one deletion and two insertions.
    return int(x.size() + y.size()) - 2 * lcs[x.size()][y.size()];
}

// Uses the same unit as minimalEdits, so the two can be compared. Counted by text.size(),
// replacing one emoji by another would give 4 instead of 2.
int editedCodePoints(const QList<Diff> &diffs)
{
    int n = 0;
    for (const Diff &d : diffs) {
        if (d.operation != TextDiff::Equal)
            n += int(d.text.toUcs4().size());
    }
    return n;
}

QString randomText(QRandomGenerator &random, const QStringList &alphabet, int maxLength)
{
    // bounded excludes its upper limit, hence the + 1 to make maxLength reachable; 0 gives an
    // empty text. The length counts alphabet entries, so a text drawn from kSurrogates can hold up
    // to twice as many QChars.
    const int length = int(random.bounded(maxLength + 1));
    QString text;
    for (int i = 0; i < length; ++i)
        text += alphabet[int(random.bounded(int(alphabet.size())))];
    return text;
}

// A revision of `text`: a few deletions, insertions and replacements.
QString mutate(QRandomGenerator &random, const QString &text, const QStringList &alphabet)
{
    // Editing code points instead of QChars keeps surrogate pairs whole, so a well-formed text
    // stays well formed.
    QList<uint> points = text.toUcs4();
    const int edits = int(random.bounded(1, 6));
    for (int e = 0; e < edits; ++e) {
        // The position may equal the size, which means the end of the text. An insertion appends
        // there, and a deletion is clamped to nothing by the min below.
        const int at = int(random.bounded(int(points.size()) + 1));
        const int kind = int(random.bounded(3));
        const int length = int(random.bounded(1, 5));
        if (kind != 1) // delete or replace
            points.remove(at, std::min(length, int(points.size()) - at));
        if (kind != 0) { // insert or replace
            // randomText may return fewer entries than length, even none, so a replacement can
            // shrink the text or turn into a plain deletion.
            const QList<uint> piece = randomText(random, alphabet, length).toUcs4();
            for (int i = 0; i < piece.size(); ++i)
                points.insert(at + i, piece[i]);
        }
    }
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(points.constData()), points.size());
}

// The shape every answer has; empty when it holds.
QString normalFormProblem(const QList<Diff> &diffs)
{
    for (int i = 0; i < diffs.size(); ++i) {
        const Diff &d = diffs[i];
        if (d.text.isEmpty())
            return QStringLiteral("empty piece at %1").arg(i);
        if (i > 0 && diffs[i - 1].operation == d.operation)
            return QStringLiteral("two pieces of one kind at %1").arg(i);
        // Together with the check above, this leaves at most one deletion followed by one
        // insertion between two equalities.
        if (i > 0 && diffs[i - 1].operation == TextDiff::Insert && d.operation == TextDiff::Delete)
            return QStringLiteral("insertion before deletion at %1").arg(i);
        if (i > 0 && diffs[i - 1].operation == TextDiff::Delete &&
            d.operation == TextDiff::Insert) {
            // Both pieces are non-empty by now, the earlier one through the check in the previous
            // round, so first() and last() are valid. The comparison needs code points: 😀 and 😁
            // begin with the same QChar but are different characters.
            const QList<uint> del = diffs[i - 1].text.toUcs4();
            const QList<uint> ins = d.text.toUcs4();
            if (del.first() == ins.first() || del.last() == ins.last())
                return QStringLiteral("common end left in the edits at %1").arg(i);
        }
    }
    return {};
}

// Gives the first piece that starts or ends with half a surrogate pair, or an empty string.
// front() and back() need non-empty pieces, so normalFormProblem has to pass first, as it does in
// randomPairsJoin.
QString surrogateCut(const QList<Diff> &diffs)
{
    for (const Diff &d : diffs) {
        if (d.text.front().isLowSurrogate() || d.text.back().isHighSurrogate())
            return d.text;
    }
    return {};
}

const QStringList kAscii = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                            QStringLiteral("\n")};
// The order matters: lineModeOnChapters takes the first six entries to leave out the newline, and
// everyLineEdited the first four to leave out the punctuation as well.
const QStringList kCjk = {QStringLiteral("的"), QStringLiteral("一"), QStringLiteral("是"),
                          QStringLiteral("在"), QStringLiteral("。"), QStringLiteral("，"),
                          QStringLiteral("\n")};
// Pairs that share their high surrogate, so a unit-wise match would cut them.
const QStringList kSurrogates = {QString::fromUtf8("😀"), QString::fromUtf8("😁"),
                                 QString::fromUtf8("😂"), QString::fromUtf8("𠀀"),
                                 QStringLiteral("字"),   QStringLiteral("\n")};

} // namespace

// QtTest finds the private slots through the meta-object and runs a slot once for each row of the
// slot with the same name plus _data. As the class is declared in a .cpp file, its moc output is
// included at the end.
class TestTextDiff : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void trivialCases_data()
    {
        QTest::addColumn<QString>("text1");
        QTest::addColumn<QString>("text2");
        QTest::addColumn<QList<Diff>>("expected");

        // Null and empty texts count as equal and give an empty list, not an equality with empty
        // text.
        QTest::newRow("both null") << QString() << QString() << QList<Diff>{};
        QTest::newRow("null and empty") << QString() << QString("") << QList<Diff>{};
        QTest::newRow("equal") << QString("abc") << QString("abc")
                               << QList<Diff>{{TextDiff::Equal, "abc"}};
        QTest::newRow("first empty")
            << QString("") << QString("abc") << QList<Diff>{{TextDiff::Insert, "abc"}};
        QTest::newRow("first null")
            << QString() << QString("abc") << QList<Diff>{{TextDiff::Insert, "abc"}};
        QTest::newRow("second empty")
            << QString("abc") << QString("") << QList<Diff>{{TextDiff::Delete, "abc"}};
        QTest::newRow("nothing shared")
            << QString("abc") << QString("xyz")
            << QList<Diff>{{TextDiff::Delete, "abc"}, {TextDiff::Insert, "xyz"}};
        QTest::newRow("insertion inside")
            << QString("ac") << QString("abc")
            << QList<Diff>{{TextDiff::Equal, "a"}, {TextDiff::Insert, "b"}, {TextDiff::Equal, "c"}};
        QTest::newRow("replacement") << QString("a1c") << QString("a22c")
                                     << QList<Diff>{{TextDiff::Equal, "a"},
                                                    {TextDiff::Delete, "1"},
                                                    {TextDiff::Insert, "22"},
                                                    {TextDiff::Equal, "c"}};
        // The shared start is taken first and runs into the changed paragraph up to its 第. What is
        // left is "二段\n第三段\n" against "三段\n", so the deletion is "二段\n第" and not the equally long
        // "第二段\n".
        QTest::newRow("deleted paragraph")
            << QString::fromUtf8("第一段\n第二段\n第三段\n")
            << QString::fromUtf8("第一段\n第三段\n")
            << QList<Diff>{{TextDiff::Equal, QString::fromUtf8("第一段\n第")},
                           {TextDiff::Delete, QString::fromUtf8("二段\n第")},
                           {TextDiff::Equal, QString::fromUtf8("三段\n")}};
        // In UTF-16 these are D83D DE00 and D83D DE01. A shared start measured in QChars would end
        // after D83D and leave half a character in the equality.
        QTest::newRow("emoji sharing a high surrogate")
            << QString::fromUtf8("a😀b") << QString::fromUtf8("a😁b")
            << QList<Diff>{{TextDiff::Equal, "a"},
                           {TextDiff::Delete, QString::fromUtf8("😀")},
                           {TextDiff::Insert, QString::fromUtf8("😁")},
                           {TextDiff::Equal, "b"}};
        QTest::newRow("emoji at the ends")
            << QString::fromUtf8("😀x😁") << QString::fromUtf8("😂x😃")
            << QList<Diff>{{TextDiff::Delete, QString::fromUtf8("😀")},
                           {TextDiff::Insert, QString::fromUtf8("😂")},
                           {TextDiff::Equal, "x"},
                           {TextDiff::Delete, QString::fromUtf8("😁")},
                           {TextDiff::Insert, QString::fromUtf8("😃")}};
    }

    void trivialCases()
    {
        QFETCH(QString, text1);
        QFETCH(QString, text2);
        QFETCH(QList<Diff>, expected);
        // Line mode must not change the answer for these texts; 0.0 means no time limit.
        for (const bool checklines : {false, true}) {
            const QList<Diff> diffs = TextDiff::diffMain(text1, text2, checklines, 0.0);
            QCOMPARE(ops(diffs), ops(expected));
        }
    }

    // Random pairs over small alphabets: the joins give back both texts, the
    // answer has the normal form, and no piece cuts a surrogate pair.
    void randomPairsJoin_data()
    {
        QTest::addColumn<QStringList>("alphabet");
        QTest::addColumn<int>("maxLength");
        QTest::addColumn<bool>("checklines");
        QTest::newRow("ascii short") << kAscii << 30 << false;
        QTest::newRow("cjk short") << kCjk << 60 << false;
        QTest::newRow("surrogates short") << kSurrogates << 40 << false;
        QTest::newRow("ascii lines") << kAscii << 600 << true;
        QTest::newRow("cjk lines") << kCjk << 600 << true;
        QTest::newRow("surrogates lines") << kSurrogates << 600 << true;
    }

    void randomPairsJoin()
    {
        QFETCH(QStringList, alphabet);
        QFETCH(int, maxLength);
        QFETCH(bool, checklines);
        // The seed comes from the row's tag, so each row has its own sequence and repeats it on
        // the next run. Renaming a row changes its texts.
        QRandomGenerator random(qHash(QString::fromLatin1(QTest::currentDataTag())));
        for (int round = 0; round < 400; ++round) {
            // Even rounds compare two unrelated texts, odd rounds a text with its light revision.
            const QString a = randomText(random, alphabet, maxLength);
            const QString b =
                round % 2 ? mutate(random, a, alphabet) : randomText(random, alphabet, maxLength);
            const QList<Diff> diffs = TextDiff::diffMain(a, b, checklines, 0.0);
            QCOMPARE(TextDiff::text1(diffs), a);
            QCOMPARE(TextDiff::text2(diffs), b);
            const QString shape = normalFormProblem(diffs);
            QVERIFY2(shape.isEmpty(), qPrintable(shape + QLatin1String(" in ") + ops(diffs)));
            QVERIFY2(surrogateCut(diffs).isEmpty(), qPrintable(ops(diffs)));
        }
    }

    // Without line mode and time limit the script is as short as the longest
    // common subsequence allows.
    void minimalAgainstLcs_data()
    {
        QTest::addColumn<QStringList>("alphabet");
        // These lengths bound the cost of minimalEdits, whose table grows with their product: two
        // texts of 200 characters need 201 * 201 cells.
        QTest::addColumn<int>("maxLength");
        QTest::newRow("two letters") << QStringList{"a", "b"} << 40;
        QTest::newRow("ascii") << kAscii << 120;
        QTest::newRow("cjk") << kCjk << 200;
        QTest::newRow("surrogates") << kSurrogates << 100;
    }

    void minimalAgainstLcs()
    {
        QFETCH(QStringList, alphabet);
        QFETCH(int, maxLength);
        QRandomGenerator random(qHash(QString::fromLatin1(QTest::currentDataTag())) + 7);
        for (int round = 0; round < 300; ++round) {
            const QString a = randomText(random, alphabet, maxLength);
            const QString b =
                round % 3 ? mutate(random, a, alphabet) : randomText(random, alphabet, maxLength);
            const QList<Diff> diffs = TextDiff::diffMain(a, b, false, 0.0);
            QCOMPARE(TextDiff::text1(diffs), a);
            QCOMPARE(TextDiff::text2(diffs), b);
            // Only the count is compared, because several scripts can be equally short: "ab" to
            // "ba" takes 2 edits whether the a or the b is kept.
            QCOMPARE(editedCodePoints(diffs), minimalEdits(a, b));
        }
    }

    // A deadline that has passed: only the steps before any search are done,
    // so the answer is the shared ends around one deletion and one insertion.
    void expiredDeadline_data()
    {
        QTest::addColumn<QString>("text1");
        QTest::addColumn<QString>("text2");
        QTest::addColumn<QList<Diff>>("expected");
        const QString head = QString::fromUtf8("开头相同。\n").repeated(30);
        const QString tail = QString::fromUtf8("结尾也相同。\n").repeated(30);
        // The shared start reaches past 甲乙 of the first changed line, and the shared end begins at
        // 戊 of the last. Of the 30 * 6 = 180 characters between head and tail, 2 go to each side;
        // the other 176 are 29 repeats of six and a final two.
        QTest::newRow("chapter")
            << head + QString::fromUtf8("甲乙丙丁戊\n").repeated(30) + tail
            << head + QString::fromUtf8("甲乙丁丙戊\n").repeated(30) + tail
            << QList<Diff>{{TextDiff::Equal, head + QString::fromUtf8("甲乙")},
                           {TextDiff::Delete, QString::fromUtf8("丙丁戊\n甲乙").repeated(29) +
                                                  QString::fromUtf8("丙丁")},
                           {TextDiff::Insert, QString::fromUtf8("丁丙戊\n甲乙").repeated(29) +
                                                  QString::fromUtf8("丁丙")},
                           {TextDiff::Equal, QString::fromUtf8("戊\n") + tail}};
        // The texts share neither start nor end, but the second lies whole inside the first, and
        // that must be found even with no time left.
        QTest::newRow("one inside the other")
            << QString("xxabcyy") << QString("abc")
            << QList<Diff>{
                   {TextDiff::Delete, "xx"}, {TextDiff::Equal, "abc"}, {TextDiff::Delete, "yy"}};
    }

    void expiredDeadline()
    {
        QFETCH(QString, text1);
        QFETCH(QString, text2);
        QFETCH(QList<Diff>, expected);
        for (const bool checklines : {false, true}) {
            // A timer of zero milliseconds has expired as soon as it is made. This is the opposite
            // of the 0.0 passed elsewhere, which sets no limit.
            QDeadlineTimer expired(0);
            QVERIFY(expired.hasExpired());
            QCOMPARE(ops(TextDiff::diffMain(text1, text2, checklines, expired)), ops(expected));
        }
    }

    // Line mode on chapter-like texts: valid joins, and close to the
    // character-level answer for a light revision.
    void lineModeOnChapters()
    {
        QRandomGenerator random(15);
        QString chapter;
        for (int p = 0; p < 200; ++p)
            chapter += QStringLiteral("\u3000\u3000") + randomText(random, kCjk.mid(0, 6), 80) +
                       QLatin1Char('\n');
        QString revised = chapter;
        for (int e = 0; e < 20; ++e) {
            // The indent and line break keep the text from being empty, so bounded gets a positive
            // limit. A later insertion may land inside an earlier one.
            const int at = int(random.bounded(int(revised.size())));
            revised.insert(at, QString::fromUtf8("新加的话"));
        }
        const QList<Diff> lines = TextDiff::diffMain(chapter, revised, true, 0.0);
        QCOMPARE(TextDiff::text1(lines), chapter);
        QCOMPARE(TextDiff::text2(lines), revised);
        QVERIFY(normalFormProblem(lines).isEmpty());
        const QList<Diff> chars = TextDiff::diffMain(chapter, revised, false, 0.0);
        // The revision only inserts, so chapter remains a subsequence of revised wherever the
        // pieces landed. The difference in length, 80 characters, is therefore the minimum.
        QCOMPARE(editedCodePoints(chars), 20 * 4);
        // Every insertion is found where it was made, give or take a shift
        // along equal characters.
        QCOMPARE(editedCodePoints(lines), 20 * 4);
    }

    // A revision that touches every paragraph (punctuation changed
    // throughout): each line is compared with its counterpart.
    void everyLineEdited()
    {
        QRandomGenerator random(37);
        QString chapter;
        // The random part holds no ，, so each paragraph has exactly one, in its fixed ending.
        for (int p = 0; p < 300; ++p)
            chapter += randomText(random, kCjk.mid(0, 4), 60) + QStringLiteral("，完。\n");
        QString revised = chapter;
        revised.replace(QStringLiteral("，"), QStringLiteral(","));
        // No line of one text occurs in the other, so matching whole lines finds nothing to keep;
        // the small count below needs a comparison within the lines.
        const QList<Diff> diffs = TextDiff::diffMain(chapter, revised, true, 0.0);
        QCOMPARE(TextDiff::text1(diffs), chapter);
        QCOMPARE(TextDiff::text2(diffs), revised);
        // Each paragraph loses one ， and gains one ASCII comma. Neither mark occurs in the other
        // text, so no script can be shorter than 600.
        QCOMPARE(editedCodePoints(diffs), 2 * 300);
    }

    // A deadline that runs out in the middle still gives a valid answer.
    void deadlineInTheMiddle()
    {
        QRandomGenerator random(3);
        const QString a = randomText(random, kCjk, 20000);
        const QString b = randomText(random, kCjk, 20000);
        for (const bool checklines : {false, true}) {
            // How far the search gets in this time depends on the machine, so the joins and the
            // shape are checked but not the number of edits.
            const QList<Diff> diffs = TextDiff::diffMain(a, b, checklines, 0.001);
            QCOMPARE(TextDiff::text1(diffs), a);
            QCOMPARE(TextDiff::text2(diffs), b);
            QVERIFY(normalFormProblem(diffs).isEmpty());
        }
    }

    void joinsAreNeverNull()
    {
        // QString treats null and empty as equal, so the QCOMPARE below could not tell them apart;
        // isNull has to be asked separately.
        QVERIFY(!TextDiff::text1({}).isNull());
        QVERIFY(!TextDiff::text2({{TextDiff::Delete, "a"}}).isNull());
        QCOMPARE(TextDiff::text2({{TextDiff::Delete, "a"}}), QString(""));
    }

    void cleanupMergeGathersEdits()
    {
        // Without the empty equality the first four pieces are one run of edits: deletion "ax" and
        // insertion "ab" + "b" = "abb". Their common a moves out in front as an equality, leaving
        // "x" and "bb", and the two equalities behind them join to "cd".
        const QList<Diff> merged = TextDiff::cleanupMerge({{TextDiff::Insert, "ab"},
                                                           {TextDiff::Delete, "ax"},
                                                           {TextDiff::Equal, ""},
                                                           {TextDiff::Insert, "b"},
                                                           {TextDiff::Equal, "c"},
                                                           {TextDiff::Equal, "d"}});
        QCOMPARE(ops(merged), ops({{TextDiff::Equal, "a"},
                                   {TextDiff::Delete, "x"},
                                   {TextDiff::Insert, "bb"},
                                   {TextDiff::Equal, "cd"}}));
    }
};

PN_TEST_GUILESS_MAIN(TestTextDiff)
#include "tst_textdiff.moc"
