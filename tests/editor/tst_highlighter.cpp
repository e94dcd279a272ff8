/*
 * Tests how runs supplied by finders become character formats, paragraph backgrounds and tips, and
 * how the editor applies line height, style settings and keys. A finder is given its runs or
 * search text, adding it to a highlighter starts a pass over the blocks, and the tests then read
 * the formats from the block layouts and the tips from a delayed signal or a direct call. Small
 * documents are checked straight after the call, while the 600-paragraph ones are finished from
 * the event loop and compared with a synchronous reference pass. The style settings are shared by
 * all tests, so the one that changes them puts them back.
 */
#include "tests/editor/fixedfinder.h"
#include "tests/editor/formatprobe.h"
#include "tests/support/testworld.h"

#include "core/settingutil.h"
#include "editor/customhighlighter.h"
#include "editor/findtexthighlightfinder.h"
#include "editor/highlighttextedit.h"
#include "editor/highlighttipwidget.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QtTest>

namespace {
// Shortens the test tables. An invalid QColor() stands for a colour that is not set, and the same
// value is expected back where a format carries no such colour.
HighlightRange run(int start, int length, const QColor &foreground, const QColor &background,
                   bool strikeOut = false, const QColor &lineBackground = QColor())
{
    HighlightRange range;
    range.start = start;
    range.length = length;
    range.foreground = foreground;
    range.background = background;
    range.strikeOut = strikeOut;
    range.lineBackground = lineBackground;
    return range;
}

// Paragraphs of about 100 characters; 600 of them make a 60,000-character chapter.
QString chapterText(int paragraphs)
{
    // With its number, a paragraph has 99 to 101 characters: paragraph 7 is 3 + 96, paragraph 300
    // is 5 + 96. The lines are joined without a final newline, so the block count equals the
    // argument. Each paragraph holds "段" once, followed directly by "文", which later tests count
    // on.
    QStringList lines;
    for (int i = 0; i < paragraphs; ++i)
        lines << QStringLiteral("第%1段").arg(i) + QString(96, QChar(0x6587));
    return lines.join(QLatin1Char('\n'));
}
using Formats = QList<QTextLayout::FormatRange>;

// The formats of every block after one synchronous pass of a find finder
// over a copy of the text: what the editor must show once its pass is done.
QList<Formats> referenceFormats(const QString &text, const QString &search)
{
    // Works on a document of its own without a view, so the reference neither disturbs the editor
    // under test nor depends on what is visible there.
    QTextDocument document(text);
    CustomHighlighter highlighter(&document);
    FindTextHighlightFinder finder(&document, QStringLiteral("f"), Qt::green, 0);
    finder.setSearchText(search);
    highlighter.addFinder(&finder);
    // The qualified call runs the base class's pass, which formats each block before it returns,
    // so no event loop is needed here.
    highlighter.QSyntaxHighlighter::rehighlight();
    QList<Formats> formats;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        formats << block.layout()->formats();
    // Removing a finder clears its marks, so the formats have to be copied out before this point.
    highlighter.removeFinder(&finder);
    return formats;
}

QList<Formats> formatsOf(const QTextDocument *document)
{
    // The list index equals the block number, which lets the callers compare by paragraph. The
    // layouts are read as they stand, including blocks a running pass has not reached yet.
    QList<Formats> formats;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        formats << block.layout()->formats();
    return formats;
}

// Every block index whose formats differ from the reference.
QList<int> differing(const QList<Formats> &shown, const QList<Formats> &expected)
{
    // value() yields an empty format list past the end, so lists of unequal length can be
    // compared. With 600 blocks shown and 500 expected, block 550 is reported if it still carries
    // a format, but not if it is bare.
    QList<int> blocks;
    for (int i = 0; i < std::max(shown.size(), expected.size()); ++i) {
        if (shown.value(i) != expected.value(i))
            blocks << i;
    }
    return blocks;
}
} // namespace

using RangeList = QList<HighlightRange>;

// Qt Test runs the private slots as tests, and a slot ending in _data fills the table for the test
// of the same name, which then runs once per row. Widgets, highlighters and finders are local to
// each test, so just the style settings and the clipboard outlast one.
class TestHighlighter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Runs once before the first test, so that layout does not depend on settings left from
        // elsewhere. Line height takes an index, not a percentage: index 0 means 100 %.
        SettingUtil::setFontSize(16);
        SettingUtil::setFontMargin(20);
        SettingUtil::setFontLineHeight(0);
    }

    void formatApplication_data()
    {
        QTest::addColumn<RangeList>("low");  // priority 0
        QTest::addColumn<RangeList>("high"); // priority 99, added first
        // Character offset in the first block at which the resulting format is read.
        QTest::addColumn<int>("probe");
        QTest::addColumn<QColor>("foreground");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<bool>("strikeOut");
        QTest::addColumn<QColor>("blockBackground");
        // The paragraph's line height after the pass; 0 means that none is set.
        QTest::addColumn<qreal>("lineHeight");

        const QColor red(255, 0, 0), yellow(255, 255, 0, 80), green(0, 200, 0, 50);
        const QColor blue(0, 0, 255, 50), grey(100, 100, 255, 20), pink(255, 25, 25, 50);
        // The block is "abcdefgh" (length 9 with its separator) at 150 % line height.
        QTest::newRow("higher priority wins whole on overlap")
            << RangeList{run(0, 4, red, yellow)} << RangeList{run(2, 4, QColor(), green)} << 3
            << QColor() << green << false << QColor() << qreal(150);
        // The low run covers offsets 0 to 3 and the high one 2 to 5. Offset 1 lies in the low run
        // alone and keeps red on yellow, while offset 3 in the row above lies in both and loses
        // even the red, as formats are replaced and not merged.
        QTest::newRow("lower priority kept outside the overlap")
            << RangeList{run(0, 4, red, yellow)} << RangeList{run(2, 4, QColor(), green)} << 1
            << red << yellow << false << QColor() << qreal(150);
        // Offset 2 lies in both runs, 0 to 5 and 2 to 3. The second one replaces the first
        // completely, so red and the strike-out vanish together with yellow.
        QTest::newRow("later range of one finder wins")
            << RangeList{run(0, 6, red, yellow, true), run(2, 2, QColor(), blue)} << RangeList{}
            << 2 << QColor() << blue << false << QColor() << qreal(150);
        QTest::newRow("strike-out") << RangeList{run(4, 3, QColor(), pink, true)} << RangeList{}
                                    << 5 << QColor() << pink << true << QColor() << qreal(150);
        // Length 9 takes in the eight letters and the separator. The colour then moves to the
        // paragraph background, no character format is left at the probe, and the line height
        // falls from 150 to 0.
        QTest::newRow("whole-block run colours the line, drops line height")
            << RangeList{run(0, 9, QColor(), blue)} << RangeList{} << 3 << QColor() << QColor()
            << false << blue << qreal(0);
        // One less than the block length of 9 is enough to keep this a character format, with the
        // paragraph background and its 150 % untouched.
        QTest::newRow("run of the text only stays a character run")
            << RangeList{run(0, 8, QColor(), blue)} << RangeList{} << 3 << QColor() << blue << false
            << QColor() << qreal(150);
        // With length 0 no character is covered, so red and yellow show nowhere, yet the line
        // background still reaches the paragraph.
        QTest::newRow("zero-length run with line background")
            << RangeList{run(2, 0, red, yellow, false, grey)} << RangeList{} << 2 << QColor()
            << QColor() << false << grey << qreal(150);
        // Each finder asks for a line background from a different run. Pink comes from the finder
        // with priority 99, which shows last although it was added first.
        QTest::newRow("line backgrounds accumulate, the last one shows")
            << RangeList{run(1, 1, QColor(), QColor(), false, grey)}
            << RangeList{run(5, 1, QColor(), QColor(), false, pink)} << 1 << QColor() << QColor()
            << false << pink << qreal(150);
    }
    void formatApplication()
    {
        QFETCH(RangeList, low);
        QFETCH(RangeList, high);
        QFETCH(int, probe);
        QFETCH(QColor, foreground);
        QFETCH(QColor, background);
        QFETCH(bool, strikeOut);
        QFETCH(QColor, blockBackground);
        QFETCH(qreal, lineHeight);

        // The cursor stands in the first block, so the tall line height goes to that block alone;
        // the second is there to show that formats stay within their paragraph.
        QTextDocument document(QStringLiteral("abcdefgh\nsecond"));
        QTextCursor cursor(&document);
        QTextBlockFormat tall;
        tall.setLineHeight(150, QTextBlockFormat::ProportionalHeight);
        cursor.mergeBlockFormat(tall);

        CustomHighlighter highlighter(&document);
        FixedFinder lowFinder(QStringLiteral("low"), Qt::red, 0);
        FixedFinder highFinder(QStringLiteral("high"), Qt::green, 99);
        // The plan is keyed by block number and has to be filled before addFinder, because adding
        // a finder already runs a pass.
        lowFinder.planned.insert(0, low);
        highFinder.planned.insert(0, high);
        highlighter.addFinder(&highFinder);
        highlighter.addFinder(&lowFinder);
        // The finders are kept in rising priority, whatever the order of adding: 0 comes before 99
        // although 99 went in first.
        QCOMPARE(highlighter.finders(), (QList<HighlightFinder *>{&lowFinder, &highFinder}));

        const QTextBlock block = document.firstBlock();
        const QTextCharFormat format = formatAt(block, probe);
        QCOMPARE(brushColor(format.foreground()), foreground);
        QCOMPARE(brushColor(format.background()), background);
        QCOMPARE(format.fontStrikeOut(), strikeOut);
        QCOMPARE(brushColor(block.blockFormat().background()), blockBackground);
        QCOMPARE(block.blockFormat().lineHeight(), lineHeight);
        // Nothing leaks into the next paragraph.
        QVERIFY(document.lastBlock().layout()->formats().isEmpty());

        // Line backgrounds stay when a later pass has no runs.
        lowFinder.planned.clear();
        // Emptying the plans changes nothing on screen by itself; the pass below asks the finders
        // again and gets no runs.
        highFinder.planned.clear();
        highlighter.rehighlight();
        QVERIFY(block.layout()->formats().isEmpty());
        QCOMPARE(brushColor(block.blockFormat().background()), blockBackground);
    }

    void addAndRemoveFinder()
    {
        QTextDocument document(QStringLiteral("one\ntwo"));
        CustomHighlighter highlighter(&document);
        FixedFinder finder(QStringLiteral("f"), Qt::red, 0);
        // The run covers the three letters of "two" but not the separator, so it stays a character
        // format that formatAt can find.
        finder.planned.insert(1, {run(0, 3, QColor(), Qt::blue)});
        highlighter.addFinder(nullptr);
        highlighter.addFinder(&finder);
        // One question per block, so two for this text. The null finder added before must be
        // ignored, and the empty list after the removal below shows that it was never stored.
        QCOMPARE(finder.asked, 2);
        highlighter.addFinder(&finder); // already present: no pass
        QCOMPARE(finder.asked, 2);
        QCOMPARE(brushColor(formatAt(document.lastBlock(), 1).background()), QColor(Qt::blue));
        highlighter.removeFinder(&finder);
        QVERIFY(highlighter.finders().isEmpty());
        // Removal has to take the finder's marks off the text as well, not just drop it from the
        // list.
        QVERIFY(document.lastBlock().layout()->formats().isEmpty());
    }

    // Several passes within the tip delay give one tip list.
    void oneTipListPerBurst()
    {
        QTextEdit edit;
        edit.setPlainText(QStringLiteral("one\ntwo\nthree"));
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        CustomHighlighter highlighter(&edit);
        FixedFinder finder(QStringLiteral("f"), Qt::red, 0);
        finder.planned.insert(1, {run(0, 2, QColor(), Qt::blue)});
        // The spy is in place before the first pass, so a list sent too early or too often would
        // be counted.
        QSignalSpy spy(&highlighter, &CustomHighlighter::onHighlightTip);
        highlighter.addFinder(&finder);
        highlighter.rehighlight();
        highlighter.sendHighlight();
        edit.append(QStringLiteral("four"));
        QVERIFY(spy.wait(1000));
        // Waits on after the first signal, so that a second list from the same burst would have
        // time to arrive and break the count of 1.
        QTest::qWait(250);
        QCOMPARE(spy.count(), 1);
        // The signal's first argument is the tip list. Four blocks exist after the append, but
        // just block 1 has a run, which makes one tip.
        QCOMPARE(spy.at(0).at(0).value<QList<HighlightTip>>().size(), 1);

        // sendHighlight alone starts the next list.
        highlighter.sendHighlight();
        QVERIFY(spy.wait(1000));
        QCOMPARE(spy.count(), 2);
    }

    void emptyTipListWithoutFinders()
    {
        QTextEdit edit;
        edit.setPlainText(QStringLiteral("one\ntwo"));
        CustomHighlighter highlighter(&edit);
        QSignalSpy spy(&highlighter, &CustomHighlighter::onHighlightTip);
        // Without finders a pass still ends in a signal. The empty list matters to a receiver such
        // as the strip, which clears its old bars on it.
        highlighter.rehighlight();
        QVERIFY(spy.wait(1000));
        QVERIFY(spy.at(0).at(0).value<QList<HighlightTip>>().isEmpty());
    }

    // A tip stands at the middle of its run's line, in document pixels.
    void tipPositionAndTotal()
    {
        QTextEdit edit;
        // Narrow enough for a paragraph of about 100 characters to wrap, so that offsets 0 and 90
        // fall on different lines.
        edit.resize(300, 400);
        edit.document()->setDocumentMargin(20);
        edit.setPlainText(chapterText(5));
        CustomHighlighter highlighter(&edit);
        FixedFinder finder(QStringLiteral("f"), QColor(1, 2, 3), 0);
        // Block 2 wraps; its second run lies on a later line.
        finder.planned.insert(2, {run(0, 2, QColor(), Qt::blue), run(90, 2, QColor(), Qt::blue)});
        // A run of length 0 at the block's end lies in no line.
        finder.planned.insert(3, {run(100, 0, QColor(), QColor(), false, Qt::gray)});
        highlighter.addFinder(&finder);
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));

        // Called directly, so there is no tip delay to wait for. Three runs are planned, but the
        // one in block 3 has no line to stand at, which leaves two tips.
        const QList<HighlightTip> tips = highlighter.buildTips();
        QCOMPARE(tips.size(), 2);
        // The total: the last line's bottom in document pixels (which counts
        // the top margin) plus the top and bottom margins.
        const QTextLayout *last = edit.document()->lastBlock().layout();
        const QTextLine lastLine = last->lineAt(last->lineCount() - 1);
        // The 40 is twice the document margin of 20 set above.
        const int total = int(last->position().y() + lastLine.y() + lastLine.height() + 40);
        for (int i = 0; i < 2; ++i) {
            QTextCursor cursor(edit.document());
            cursor.setPosition(edit.document()->findBlockByNumber(2).position() + (i ? 90 : 0));
            // cursorRect is in viewport coordinates, so the scroll value is added to get document
            // pixels. The expected tip lies a further 20 down for the margin, with 2 pixels
            // allowed for rounding.
            const QRect rect = edit.cursorRect(cursor);
            const int middle = rect.top() + edit.verticalScrollBar()->value() + rect.height() / 2;
            QVERIFY2(qAbs(tips.at(i).position - (20 + middle)) <= 2,
                     qPrintable(QString::number(tips.at(i).position)));
            QCOMPARE(tips.at(i).total, total);
            QCOMPARE(tips.at(i).name, QStringLiteral("f"));
            QCOMPARE(tips.at(i).color, QColor(1, 2, 3));
        }
        QVERIFY(tips.at(1).position > tips.at(0).position);
    }

    // Entries naming no block any more give no tips and are dropped on the
    // next pass over the last block.
    void staleEntries()
    {
        QTextEdit edit;
        edit.setPlainText(chapterText(6));
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        CustomHighlighter highlighter(&edit);
        FixedFinder finder(QStringLiteral("f"), Qt::red, 0);
        for (int i = 0; i < 6; ++i)
            finder.planned.insert(i, {run(0, 2, QColor(), Qt::blue)});
        highlighter.addFinder(&finder);
        QCOMPARE(highlighter.buildTips().size(), 6);

        // Puts an entry for block 42 straight into the finder's result. The document has blocks 0
        // to 5, so the count must stay at 6.
        finder.result().ranges.insert(42, {run(0, 2, QColor(), Qt::blue)});
        QCOMPARE(highlighter.buildTips().size(), 6);

        // Delete the last three paragraphs.
        QTextCursor cursor(edit.document()->findBlockByNumber(2));
        // Moving to the end of block 2 first keeps its text; the selection then starts with its
        // separator and runs to the end of the document, so blocks 3 to 5 disappear without
        // leaving an empty paragraph.
        cursor.movePosition(QTextCursor::EndOfBlock);
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        QCOMPARE(edit.document()->blockCount(), 3);
        QCOMPARE(highlighter.buildTips().size(), 3);
        // Block 2 is now the last block and was changed by the deletion, so its pass drops the
        // entries 3, 4, 5 and 42.
        QList<int> numbers = finder.result().ranges.keys();
        // Sorted so that the comparison does not depend on the order in which the container
        // returns its keys.
        std::sort(numbers.begin(), numbers.end());
        QCOMPARE(numbers, (QList<int>{0, 1, 2}));
    }

    // The first list after setting a 60,000-character text holds every run:
    // the layout is finished before the tips are built.
    void tipsOfLongChapterInFirstList()
    {
        HighlightTextEdit edit;
        edit.resize(600, 500);
        FixedFinder finder(QStringLiteral("f"), Qt::red, 0);
        for (int i = 0; i < 600; ++i)
            finder.planned.insert(i, {run(3, 2, QColor(), Qt::blue)});
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        // The editor brings its own highlighter. The spy is attached before the text is set, so no
        // list goes unnoticed.
        QSignalSpy spy(edit.getHighlighter(), &CustomHighlighter::onHighlightTip);
        edit.setPlainText(chapterText(600));
        edit.addFinders({&finder});
        QVERIFY(spy.wait(30000));
        const QList<HighlightTip> tips = spy.last().at(0).value<QList<HighlightTip>>();
        QCOMPARE(tips.size(), 600);
        // The total also counts the margins, so it must exceed the plain document height.
        QVERIFY(tips.first().total > int(edit.document()->size().height()));
        // The largest position is searched for, as the order of the tips is not taken for granted.
        // Qt lays long documents out in steps, and with an unfinished layout the lowest tip would
        // stand far too high.
        const auto lowest = std::max_element(
            tips.cbegin(), tips.cend(),
            [](const HighlightTip &a, const HighlightTip &b) { return a.position < b.position; });
        QVERIFY(lowest->position > 10000);
        // The finder was declared after the editor and is destroyed first, so it is detached while
        // both still exist.
        edit.removeFinders({&finder});
    }

    // A long chapter is marked on screen at once, the rest from the event
    // loop; results (and so counts and tips) are complete at once.
    void slicedPassOnLongChapter()
    {
        QTextEdit edit;
        edit.resize(600, 500);
        edit.setPlainText(chapterText(600));
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        // Scrolls to the middle, so that the visible blocks differ from the first ones. A pass
        // that simply began at block 0 would then fail the check of the screen area below.
        edit.verticalScrollBar()->setValue(edit.verticalScrollBar()->maximum() / 2);
        CustomHighlighter highlighter(&edit);
        FindTextHighlightFinder finder(edit.document(), QStringLiteral("f"), Qt::green, 0);
        finder.setSearchText(QStringLiteral("段"));
        highlighter.addFinder(&finder);

        // One "段" per paragraph gives 600 matches. They must be complete before the event loop has
        // run, although most formats are still missing.
        QCOMPARE(finder.matchPositions().size(), 600);
        QVERIFY(highlighter.hasPendingBlocks());
        const QList<Formats> expected = referenceFormats(edit.toPlainText(), QStringLiteral("段"));
        const QRect area = edit.viewport()->rect();
        const int top = edit.cursorForPosition(area.topLeft()).blockNumber();
        const int bottom = edit.cursorForPosition(area.bottomRight()).blockNumber();
        QVERIFY(top > 100);
        // A snapshot taken before any event is processed, so it holds just what addFinder itself
        // has applied.
        const QList<Formats> shown = formatsOf(edit.document());
        for (int i = top; i <= bottom; ++i)
            QCOMPARE(shown.at(i), expected.at(i));
        QVERIFY(!differing(shown, expected).isEmpty()); // the rest comes later

        // Attaching the spy this late loses nothing: the list is sent after a delay, and the event
        // loop first runs in the wait below.
        QSignalSpy tips(&highlighter, &CustomHighlighter::onHighlightTip);
        QTRY_VERIFY_WITH_TIMEOUT(!highlighter.hasPendingBlocks(), 30000);
        QCOMPARE(differing(formatsOf(edit.document()), expected), QList<int>());
        QTRY_VERIFY_WITH_TIMEOUT(tips.count() > 0, 30000);
        QCOMPARE(tips.last().at(0).value<QList<HighlightTip>>().size(), 600);

        // A new search text: the old marks go everywhere, the new ones come.
        finder.setSearchText(QStringLiteral("第1"));
        // "第1" occurs in paragraphs 1, 10 to 19 and 100 to 199, which is 111 of 600. The other 489
        // must lose their old mark and get no new one, which the comparison checks block by block.
        highlighter.rehighlight();
        QTRY_VERIFY_WITH_TIMEOUT(!highlighter.hasPendingBlocks(), 30000);
        QCOMPARE(differing(formatsOf(edit.document()),
                           referenceFormats(edit.toPlainText(), QStringLiteral("第1"))),
                 QList<int>());
        highlighter.removeFinder(&finder);
        QTRY_VERIFY_WITH_TIMEOUT(!highlighter.hasPendingBlocks(), 30000);
        // The expected value is 600 empty format lists, so a mark left in any paragraph is
        // reported with its block number.
        QCOMPARE(differing(formatsOf(edit.document()), QList<Formats>(600)), QList<int>());
    }

    // Edits while a pass is being applied leave no mark at a wrong place:
    // typing in a block still waiting, new and deleted paragraphs (which
    // renumber the blocks after them) and a whole new text.
    void editsDuringSlicedPass_data()
    {
        // The value picks the branch in the test; "replace" is the one that falls through to the
        // last else.
        QTest::addColumn<QString>("edit");
        QTest::newRow("typing in a waiting block") << QStringLiteral("type");
        QTest::newRow("new paragraphs above waiting ones") << QStringLiteral("enter");
        QTest::newRow("paragraphs deleted") << QStringLiteral("delete");
        QTest::newRow("paragraphs joined") << QStringLiteral("join");
        QTest::newRow("a new text") << QStringLiteral("replace");
    }
    void editsDuringSlicedPass()
    {
        QFETCH(QString, edit);
        QTextEdit view;
        view.resize(600, 500);
        view.setPlainText(chapterText(600));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        CustomHighlighter highlighter(&view);
        // As the chapter editor has it: a new paragraph count re-highlights.
        connect(view.document(), &QTextDocument::blockCountChanged, &highlighter,
                &CustomHighlighter::rehighlight);
        FindTextHighlightFinder finder(view.document(), QStringLiteral("f"), Qt::green, 0);
        // "段文" matches once per paragraph, where the number ends and the filler begins, so an edit
        // next to it can move, add or split matches.
        finder.setSearchText(QStringLiteral("段文"));
        highlighter.addFinder(&finder);
        // The edits below have to meet an unfinished pass, or the test would prove nothing.
        QVERIFY(highlighter.hasPendingBlocks());

        QTextDocument *document = view.document();
        QTextCursor cursor(document);
        if (edit == QLatin1String("type")) {
            // Block 500 still waits; shift its match and add another.
            cursor.setPosition(document->findBlockByNumber(500).position());
            // Block 500 now begins "段文xy第500段文": the new match is at offset 0 and the old one
            // moves from 4 to 8.
            cursor.insertText(QStringLiteral("段文xy"));
        } else if (edit == QLatin1String("enter")) {
            // The insertion point lies between "3" and "段". Block 3 becomes "第3段文", an empty block
            // follows, and the rest starts "段段文" with its match at offset 1. Blocks after it move
            // down by two.
            cursor.setPosition(document->findBlockByNumber(3).position() + 2);
            cursor.insertText(QStringLiteral("段文\n\n段"));
        } else if (edit == QLatin1String("delete")) {
            // Selects from the start of block 2 to the start of block 40, which removes 38
            // paragraphs. The former block 40 becomes block 2, and results stored under old
            // numbers no longer fit.
            cursor.setPosition(document->findBlockByNumber(2).position());
            cursor.setPosition(document->findBlockByNumber(40).position(), QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        } else if (edit == QLatin1String("join")) {
            // The end of block 300 meets the start of 301: "文" + "第301段".
            cursor.setPosition(document->findBlockByNumber(301).position());
            // Deleting the separator joins 301 onto 300. The "段" inserted at the seam is followed
            // by "第" and so makes no match; the joined block has two, at offsets 4 and 106.
            cursor.deletePreviousChar();
            cursor.insertText(QStringLiteral("段"));
        } else {
            // Each paragraph grows by one character but still has one match. With 500 instead of
            // 600 paragraphs, the results for blocks 500 to 599 must go too.
            view.setPlainText(
                chapterText(500).replace(QStringLiteral("段"), QStringLiteral("段文")));
        }
        // A slice runs, then the next edit comes before the pass is done.
        QCoreApplication::processEvents();
        cursor = QTextCursor(document);
        // Block 450 exists in each case, as even the new text has 500 paragraphs. The insertion
        // splits it after "第", so the block count changes once more and starts another pass over
        // the unfinished one.
        cursor.setPosition(document->findBlockByNumber(450).position() + 1);
        cursor.insertText(QStringLiteral("段文\n"));

        QTRY_VERIFY_WITH_TIMEOUT(!highlighter.hasPendingBlocks(), 30000);
        QCOMPARE(differing(formatsOf(document),
                           referenceFormats(view.toPlainText(), QStringLiteral("段文"))),
                 QList<int>());
        // The match list names exactly the places holding the text.
        QList<int> expected;
        // Each separator appears as one newline in the plain text, so an index in it equals a
        // document position and can be compared with the match list.
        const QString text = view.toPlainText();
        for (qsizetype at = text.indexOf(QStringLiteral("段文")); at >= 0;
             at = text.indexOf(QStringLiteral("段文"), at + 2))
            expected << int(at);
        QCOMPARE(finder.matchPositions(), expected);
        highlighter.removeFinder(&finder);
    }

    void stripPainting_data()
    {
        QTest::addColumn<int>("total");
        QTest::addColumn<QList<int>>("positions");
        QTest::addColumn<QList<int>>("rows");
        // The total of 150 fits on a strip 200 pixels high, so positions are used as rows
        // unchanged.
        QTest::newRow("short document: bars at their positions")
            << 150 << QList<int>{10, 60} << QList<int>{10, 60};
        // Scaled by 200 / 800: position 100 lands on row 25 and 700 on row 175.
        QTest::newRow("long document: compressed onto the strip")
            << 800 << QList<int>{100, 700} << QList<int>{25, 175};
    }
    void stripPainting()
    {
        QFETCH(int, total);
        QFETCH(QList<int>, positions);
        QFETCH(QList<int>, rows);

        HighlightTipWidget strip;
        strip.resize(15, 200);
        QCOMPARE(strip.firstTipPosition(), -1);
        QList<HighlightTip> tips;
        for (int position : positions)
            tips.append({QStringLiteral("f"), position, total, QColor(255, 0, 0)});
        // Handed over from bottom to top, so that firstTipPosition has to find the smallest
        // position and not just take the first entry.
        std::reverse(tips.begin(), tips.end());
        strip.showHeightTip(tips);
        // Known before any paint.
        QCOMPARE(strip.firstTipPosition(), positions.first());

        const QImage image = strip.grab().toImage();
        for (int row : rows) {
            // A bar starts at its row and is two pixels high: row and row + 1 are red, the rows
            // just above and below are not. Columns 0 and 7 show that it reaches from the left
            // edge to the middle.
            QCOMPARE(image.pixelColor(7, row), QColor(255, 0, 0));
            QCOMPARE(image.pixelColor(0, row + 1), QColor(255, 0, 0));
            QVERIFY(image.pixelColor(7, row + 2) != QColor(255, 0, 0));
            QVERIFY(image.pixelColor(7, row - 1) != QColor(255, 0, 0));
        }
        QCOMPARE(strip.firstTipPosition(), positions.first());

        // An empty list brings back the state before the first tips, both in the position and on
        // the painted strip.
        strip.showHeightTip({});
        QCOMPARE(strip.firstTipPosition(), -1);
        QVERIFY(strip.grab().toImage().pixelColor(7, rows.first()) != QColor(255, 0, 0));
    }

    void stripLetsMouseThrough()
    {
        HighlightTextEdit edit;
        edit.resize(300, 200);
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        HighlightTipWidget *strip = edit.getTipWidget();
        QVERIFY(strip->isVisible());
        // The strip is 15 pixels wide, flush with the editor's right edge, and as high as the
        // contents area inside the frame.
        QCOMPARE(strip->geometry(), QRect(edit.width() - 15, edit.contentsRect().top(), 15,
                                          edit.contentsRect().height()));
        QVERIFY(strip->testAttribute(Qt::WA_TransparentForMouseEvents));
        // childAt passes over widgets that are transparent for the mouse, so it must find
        // something other than the strip at the strip's own centre.
        QVERIFY(edit.childAt(strip->geometry().center()) != strip);
    }

    void lineHeight_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("percent");
        // Percentages for the indexes 0 to 6. The two rows after the loop lie just outside that
        // range on either side and fall back to 100.
        const int expected[] = {100, 125, 150, 175, 200, 250, 300};
        for (int i = 0; i < 7; ++i)
            QTest::addRow("index %d", i) << i << expected[i];
        QTest::newRow("index 7") << 7 << 100;
        QTest::newRow("index -1") << -1 << 100;
    }
    // The pass keeps the caret and selection, and is one edit.
    void lineHeight()
    {
        QFETCH(int, index);
        QFETCH(int, percent);
        HighlightTextEdit edit;
        edit.setPlainText(QStringLiteral("one\ntwo\nthree\nfour"));
        QTextCursor selection(edit.document());
        // Offsets 2 to 9 reach from the first paragraph into the third, so the selection crosses
        // blocks that the pass changes.
        selection.setPosition(2);
        selection.setPosition(9, QTextCursor::KeepAnchor);
        edit.setTextCursor(selection);
        // Attached after the text is set, so it counts the line-height pass alone.
        QSignalSpy changed(edit.document(), &QTextDocument::contentsChanged);

        edit.setLineHeight(index);
        // An index out of range is kept as given; just the percentage derived from it falls back.
        QCOMPARE(edit.lineHeightIndex(), index);
        QCOMPARE(HighlightTextEdit::lineHeightPercent(index), percent);
        for (QTextBlock block = edit.document()->begin(); block.isValid(); block = block.next())
            QCOMPARE(block.blockFormat().lineHeight(), qreal(percent));
        QCOMPARE(edit.textCursor().anchor(), 2);
        QCOMPARE(edit.textCursor().position(), 9);
        // Four paragraphs change but one signal is sent, so the changes have to be grouped into a
        // single edit.
        QCOMPARE(changed.count(), 1);

        // Nothing to change: no edit at all.
        edit.setLineHeight(index);
        QCOMPARE(changed.count(), 1);

        // One undo step takes the whole pass back.
        edit.document()->undo();
        for (QTextBlock block = edit.document()->begin(); block.isValid(); block = block.next())
            QCOMPARE(block.blockFormat().lineHeight(), qreal(0));
        // Nothing is left to undo, which shows that the pass took exactly one step.
        QVERIFY(!edit.document()->isUndoAvailable());
    }

    void applyStyleFromSettings()
    {
        // The settings are written before the editor is created, which has to pick them up without
        // being told. The values differ from those in initTestCase, so a missed one is noticed.
        SettingUtil::setFontSize(22);
        SettingUtil::setFontBold(true);
        SettingUtil::setFontItalic(true);
        SettingUtil::setFontMargin(33);
        SettingUtil::setFontLineHeight(2);
        SettingUtil::setFontColor(QColor(10, 20, 30));
        HighlightTextEdit edit;
        edit.setPlainText(QStringLiteral("one\ntwo"));
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        const QFont font = edit.document()->defaultFont();
        QCOMPARE(font.pixelSize(), 22);
        QCOMPARE(font.weight(), QFont::Bold);
        QVERIFY(font.italic());
        QCOMPARE(edit.document()->documentMargin(), qreal(33));
        // The tab stop follows the font's pixel size.
        QCOMPARE(edit.tabStopDistance(), qreal(22));
        QCOMPARE(edit.palette().color(QPalette::Text), QColor(10, 20, 30));
        // Index 2 stands for 150 %. The last block is read to show that the pass went beyond the
        // first paragraph.
        QCOMPARE(edit.document()->lastBlock().blockFormat().lineHeight(), qreal(150));
        // The style step is no undoable edit.
        QVERIFY(!edit.document()->isUndoAvailable());

        // A new paragraph gets the line height within the deferred pass.
        QTextCursor cursor(edit.document());
        cursor.movePosition(QTextCursor::End);
        edit.setTextCursor(cursor);
        QTest::keyClick(&edit, Qt::Key_Return);
        QTest::keyClicks(&edit, QStringLiteral("x"));
        QCOMPARE(edit.document()->blockCount(), 3);
        QTest::qWait(200); // the deferred line-height pass has run
        for (QTextBlock block = edit.document()->begin(); block.isValid(); block = block.next())
            QCOMPARE(block.blockFormat().lineHeight(), qreal(150));
        // characterCount includes the final separator, so the end of the text is one less. The
        // caret must still be there after the deferred pass.
        QCOMPARE(edit.textCursor().position(), edit.document()->characterCount() - 1);

        // Puts back the values from initTestCase and clears bold, italic and colour, so the tests
        // that follow start from the usual style.
        SettingUtil::setFontSize(16);
        SettingUtil::setFontBold(false);
        SettingUtil::setFontItalic(false);
        SettingUtil::setFontMargin(20);
        SettingUtil::setFontLineHeight(0);
        SettingUtil::setFontColor(QColor());
    }

    void keys()
    {
        HighlightTextEdit edit;
        edit.setPlainText(QStringLiteral("ab"));
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        QTextCursor cursor(edit.document());
        // The caret stands between the two letters, so Return has text to split on both sides.
        cursor.setPosition(1);
        edit.setTextCursor(cursor);
        QTest::keyClick(&edit, Qt::Key_Return);
        QCOMPARE(edit.toPlainText(), QStringLiteral("a\nb"));
        // Enter on the keypad arrives as a different key with its own modifier and must start a
        // paragraph just as Return does.
        QTest::keyClick(&edit, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(edit.document()->blockCount(), 3);
        // Shift+Return is the base class's own (a line break inside the paragraph).
        QTest::keyClick(&edit, Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(edit.document()->blockCount(), 3);

        // Read-only: neither navigation nor copying.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        edit.setReadOnly(true);
        // This cursor is separate from the editor's own, so it has to be handed over again with
        // setTextCursor to take effect.
        cursor.setPosition(0);
        edit.setTextCursor(cursor);
        QTest::keyClick(&edit, Qt::Key_Right);
        QCOMPARE(edit.textCursor().position(), 0);
        // Select all comes first, because copying without a selection would leave the clipboard
        // alone anyway. Both shortcuts must have no effect.
        QTest::keyClick(&edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(&edit, Qt::Key_C, Qt::ControlModifier);
        QVERIFY(!edit.textCursor().hasSelection());
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the moc output is included below, after
// the full definition it needs.
PN_TEST_MAIN(TestHighlighter)
#include "tst_highlighter.moc"
