/*
 * Checks find and replace at three levels: the finder that records matches per text block, the
 * edit that selects and replaces them, and the bar whose signals drive the edit. The edit tests
 * build an EditWindow, give it a search text and check the selection, the text, the count or the
 * toasts. Setting a search text already runs a search that can move the selection, so a caret
 * meant for a later search is placed afterwards. The wrap flag is static, shared by every edit,
 * and is therefore reset before each test. Long texts keep the marking busy in the event loop, so
 * tests can act before it has finished.
 */
#include "tests/support/testworld.h"

#include "editor/customhighlighter.h"
#include "editor/findandreplacewidget.h"
#include "editor/findreplaceedit.h"
#include "editor/findtexthighlightfinder.h"
#include "editor/highlighttipwidget.h"
#include "ui/framework/toastdialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QtTest>

namespace {
// A window holding a FindReplaceEdit, shown, as the book-wide search has it.
struct EditWindow
{
    // Must stay declared before edit: members are built in declaration order, and the edit's
    // constructor is given this window as its parent.
    QWidget window;
    // Owned by window through the Qt parent link, so it is not deleted here and dies with the
    // struct.
    FindReplaceEdit *edit;

    explicit EditWindow(const QString &text)
        : edit(new FindReplaceEdit(&window))
    {
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(edit);
        window.resize(500, 400);
        edit->setPlainText(text);
        window.show();
    }

    // Sets the selection by document positions. Equal arguments give a plain caret, and an anchor
    // greater than position gives a backward selection. Replacing the edit's cursor leaves the
    // text and the undo history alone.
    void select(int anchor, int position)
    {
        QTextCursor cursor(edit->document());
        cursor.setPosition(anchor);
        cursor.setPosition(position, QTextCursor::KeepAnchor);
        edit->setTextCursor(cursor);
    }

    QStringList toastTexts() const
    {
        QStringList texts;
        // toastsOf() wants a non-const widget, hence the cast, which lets this helper stay const.
        for (ToastDialog *toast : ToastDialog::toastsOf(const_cast<QWidget *>(&window)))
            texts << toast->text();
        return texts;
    }
};

// Builds numbered paragraphs that each hold "段，" once and "，文" once, where the comma meets the
// filler. The match count of either search therefore equals the paragraph count. Paragraph 0 is 4
// characters of heading plus 94 of filler, 98 in all, and its "段，" starts at position 2.
QString chapterText(int paragraphs)
{
    QStringList lines;
    for (int i = 0; i < paragraphs; ++i)
        lines << QStringLiteral("第%1段，").arg(i) + QString(94, QChar(0x6587));
    return lines.join(QLatin1Char('\n'));
}
} // namespace

// Qt Test runs the private slots as tests. The exceptions are init(), which runs before each test
// function and each data row, and the slots ending in _data, which fill the table for the test of
// the same name.
class TestFindReplace : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A failed search can leave the static flag set, and the next test's first search would then
    // wrap where it is expected to stop.
    void init() { FindReplaceEdit::setWrapFlag(false); }

    void finderMatches_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QList<int>>("positions");
        // Matches do not overlap: after the hit at 0 the scan goes on at 2, so 1 is no match, and
        // the single letter left at 4 is too short.
        QTest::newRow("two equal letters in five") << "aaaaa"
                                                   << "aa" << QList<int>{0, 2};
        // Positions count through the whole document, with one for each paragraph break. The
        // second paragraph starts at 4, giving 4 and 7, and the empty paragraph at 10 still takes
        // up a position, so the last match is at 11.
        QTest::newRow("several paragraphs") << "xab\nab ab\n\nab"
                                            << "ab" << QList<int>{1, 4, 7, 11};
        QTest::newRow("case-sensitive") << "Ab ab AB"
                                        << "ab" << QList<int>{3};
        QTest::newRow("empty search text") << "abc"
                                           << "" << QList<int>{};
        QTest::newRow("no match") << "abc"
                                  << "x" << QList<int>{};
    }
    void finderMatches()
    {
        QFETCH(QString, text);
        QFETCH(QString, search);
        QFETCH(QList<int>, positions);
        QTextDocument document(text);
        CustomHighlighter highlighter(&document);
        FindTextHighlightFinder finder(&document, QStringLiteral("findAndReplace"),
                                       QColor(0, 200, 0, 50), 0);
        finder.setSearchText(search);
        // Adding the finder is expected to fill its result before the call returns for a text this
        // short, as the positions are read on the next line without running the event loop.
        highlighter.addFinder(&finder);
        QCOMPARE(finder.matchPositions(), positions);
        QCOMPARE(finder.getSearchText(), search);
        // A new search text discards the old entries until the next pass.
        finder.setSearchText(QStringLiteral("b"));
        QVERIFY(finder.result().ranges.isEmpty());
        // The finder is declared after the highlighter and so is destroyed first. Taking it out
        // here keeps the highlighter from ending its life with a finder that is already gone.
        highlighter.removeFinder(&finder);
    }

    void searchText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("search");
        QTest::addColumn<int>("anchor");
        QTest::addColumn<int>("position");
        QTest::addColumn<bool>("up");
        QTest::addColumn<bool>("includeCurrent");
        QTest::addColumn<bool>("wrapBefore");
        QTest::addColumn<bool>("result");
        QTest::addColumn<int>("selectedFrom"); // -1: selection unchanged
        QTest::addColumn<bool>("wrapAfter");

        // The second paragraph starts at 8, after seven characters and the break, and its second
        // "one" lies 8 further on, at 16. The whole text is 19 characters long.
        const QString three = QStringLiteral("one two\none two one"); // matches 0, 8, 16
        const QString s = QStringLiteral("one");
        QTest::newRow("down from the start")
            << three << s << 0 << 0 << false << false << false << true << 0 << false;
        // With includeCurrent false, a selection that is itself a match is stepped over, so
        // repeated searches move on. The next row differs only in that argument and stays at 0.
        QTest::newRow("down past the selected match")
            << three << s << 0 << 3 << false << false << false << true << 8 << false;
        QTest::newRow("down including the selected match")
            << three << s << 0 << 3 << false << true << false << true << 0 << false;
        // Going up, what counts is where a match starts: the one at 8 reaches to 11, past the
        // caret at 10, and is still found.
        QTest::newRow("up from a caret")
            << three << s << 10 << 10 << true << false << false << true << 8 << false;
        QTest::newRow("up past the selected match")
            << three << s << 8 << 11 << true << false << false << true << 0 << false;
        QTest::newRow("up including the selected match")
            << three << s << 8 << 11 << true << true << false << true << 8 << false;
        QTest::newRow("up from a caret right at a match")
            << three << s << 8 << 8 << true << true << false << true << 8 << false;
        // Position 18 lies inside the last match, which starts at 16, so nothing is left below.
        // The search fails, keeps the caret and sets the wrap flag. The row after it begins with
        // that flag set, wraps to 0 and clears it.
        QTest::newRow("down at the end fails quietly once")
            << three << s << 18 << 18 << false << false << false << false << -1 << true;
        QTest::newRow("down at the end wraps the next time")
            << three << s << 18 << 18 << false << false << true << true << 0 << false;
        QTest::newRow("up at the start fails quietly once")
            << three << s << 0 << 0 << true << false << false << false << -1 << true;
        QTest::newRow("up at the start wraps the next time")
            << three << s << 0 << 0 << true << false << true << true << 16 << false;
        // A hit found without wrapping does not touch the flag. Only the wrapped searches in this
        // table use it up.
        QTest::newRow("success leaves the wrap flag set")
            << three << s << 0 << 0 << false << false << true << true << 0 << true;
        // With a single match there is no quiet failure first: from the end at 11 the search goes
        // straight back to 4, although the flag was not set.
        QTest::newRow("one match wraps at once") << QStringLiteral("two one two") << s << 11 << 11
                                                 << false << false << false << true << 4 << false;
        // The search follows the finder's matches at 0 and 2. A plain text search from 1 would
        // have found "aa" at 1, which is not one of them.
        QTest::newRow("aa in aaaaa from 1") << QStringLiteral("aaaaa") << QStringLiteral("aa") << 1
                                            << 1 << false << false << false << true << 2 << false;
    }
    void searchText()
    {
        QFETCH(QString, text);
        QFETCH(QString, search);
        QFETCH(int, anchor);
        QFETCH(int, position);
        QFETCH(bool, up);
        QFETCH(bool, includeCurrent);
        QFETCH(bool, wrapBefore);
        QFETCH(bool, result);
        QFETCH(int, selectedFrom);
        QFETCH(bool, wrapAfter);

        EditWindow w(text);
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        // This comes before select() and setWrapFlag() because setting the text runs a search of
        // its own, which would disturb the caret and flag that the row asks for.
        w.edit->setSearchText(search);
        w.select(anchor, position);
        FindReplaceEdit::setWrapFlag(wrapBefore);

        QCOMPARE(w.edit->searchText(up, includeCurrent), result);
        const QTextCursor cursor = w.edit->textCursor();
        // On failure both ends of the selection must be as they were, so that a failed search
        // never costs the user their place or selection.
        if (selectedFrom < 0) {
            QCOMPARE(cursor.anchor(), anchor);
            QCOMPARE(cursor.position(), position);
        } else {
            // A match is selected forwards, with the anchor at its start and the caret at its end,
            // whichever way the search ran.
            QCOMPARE(cursor.anchor(), selectedFrom);
            QCOMPARE(cursor.position(), selectedFrom + int(search.size()));
        }
        QCOMPARE(FindReplaceEdit::wrapFlag(), wrapAfter);
        // Holds for the failing rows too: running out of matches in one direction shows no toast,
        // because the text does contain matches.
        QVERIFY(w.toastTexts().isEmpty());
    }

    // The style step before a search must not move the caret: the first
    // search starts where the user is, not in the last paragraph.
    void firstSearchStartsAtCaret()
    {
        EditWindow w(QStringLiteral("one\ntwo one\nthree one"));
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        // The caret is set before the search text here, unlike in searchText(), since the search
        // run by setSearchText() is the one under test.
        w.select(0, 0);
        w.edit->setSearchText(QStringLiteral("one"));
        QCOMPARE(w.edit->textCursor().anchor(), 0);
        QCOMPARE(w.edit->textCursor().position(), 3);
        // Each new search text clears the undo history.
        QVERIFY(!w.edit->document()->isUndoAvailable());
    }

    void noMatchOrNoText()
    {
        EditWindow w(QStringLiteral("abc"));
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        // An empty search text counts as no search at all: both kinds of replace refuse, and no
        // toast appears as it does for a text without matches.
        w.edit->setSearchText(QString());
        QVERIFY(!w.edit->searchText());
        QVERIFY(!w.edit->replaceText(QStringLiteral("x"), true));
        QVERIFY(!w.edit->replaceText(QStringLiteral("x"), false));
        QVERIFY(w.toastTexts().isEmpty());

        w.edit->setSearchText(QStringLiteral("zz")); // searches once: the toast
        QCOMPARE(w.toastTexts(), QStringList{QStringLiteral("无匹配文本")});
        ToastDialog *toast = ToastDialog::toastsOf(&w.window).first();
        QCOMPARE(toast->flags(), int(ToastPos::TopCenter));
        QVERIFY(!w.edit->searchText());
        QVERIFY(!w.edit->replaceText(QStringLiteral("x"), true));
        QCOMPARE(w.edit->toPlainText(), QStringLiteral("abc"));

        // A hidden edit does nothing.
        w.edit->setSearchText(QStringLiteral("b"));
        // "b" does occur in "abc", so the refusals below can only come from the edit being hidden.
        w.edit->hide();
        QVERIFY(!w.edit->searchText());
        QVERIFY(!w.edit->replaceText(QStringLiteral("x"), false));
        QCOMPARE(w.edit->toPlainText(), QStringLiteral("abc"));
    }

    void replaceAllIsOneUndo()
    {
        EditWindow w(QStringLiteral("aXbX\ncX\n\nX"));
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        w.edit->setSearchText(QStringLiteral("X"));
        // The replacement is one character longer than the match, so each one shifts all that
        // follows. The matches at 1, 3, 6 and 9 must still all be hit, in three paragraphs with an
        // empty one between them.
        QVERIFY(w.edit->replaceText(QStringLiteral("——"), true));
        QCOMPARE(w.edit->toPlainText(), QStringLiteral("a——b——\nc——\n\n——"));
        w.edit->undo();
        QCOMPARE(w.edit->toPlainText(), QStringLiteral("aXbX\ncX\n\nX"));
        // Setting the search text cleared the history, so if one undo empties it again, the four
        // replacements were a single step.
        QVERIFY(!w.edit->document()->isUndoAvailable());
    }

    void replaceOne()
    {
        EditWindow w(QStringLiteral("ab ab"));
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        w.edit->setSearchText(QStringLiteral("ab"));
        // The first match is selected: replace it, then the next.
        QVERIFY(w.edit->replaceText(QStringLiteral("X"), false));
        QCOMPARE(w.edit->toPlainText(), QStringLiteral("X ab"));
        // The inserted text stays selected. As it is not the search text, the next call moves on
        // to the "ab" at 2 instead of replacing the same place again.
        QCOMPARE(w.edit->textCursor().selectedText(), QStringLiteral("X"));
        QVERIFY(w.edit->replaceText(QStringLiteral("X"), false));
        QCOMPARE(w.edit->toPlainText(), QStringLiteral("X X"));
    }

    // A replacement that begins with the search text: the next single
    // replace finds the search text at the start of the inserted text.
    void replacementStartingWithSearchText()
    {
        EditWindow w(QStringLiteral("ab ab"));
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        w.edit->setSearchText(QStringLiteral("ab"));
        QVERIFY(w.edit->replaceText(QStringLiteral("abc"), false));
        QCOMPARE(w.edit->toPlainText(), QStringLiteral("abc ab"));
        QCOMPARE(w.edit->textCursor().selectedText(), QStringLiteral("abc"));
        // The selected "abc" starts with a match at 0. Its "ab" becomes "abc" and the old "c"
        // stays behind, which gives "abcc", while the second "ab" is not reached.
        QVERIFY(w.edit->replaceText(QStringLiteral("abc"), false));
        QCOMPARE(w.edit->toPlainText(), QStringLiteral("abcc ab"));
    }

    // After paragraphs are deleted, entries of blocks that no longer exist
    // (or now hold other text) must never be selected or overwritten.
    void deletedParagraphsNeverReplaced()
    {
        EditWindow w(QStringLiteral("keep\nfoo 1\nfoo 2\nfoo 3\nfoo 4"));
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        w.edit->setSearchText(QStringLiteral("foo"));
        QCOMPARE(w.edit->getFinder()->matchPositions().size(), 4);

        // Remove paragraphs 1-4 in one go, as a cut would.
        QTextCursor cursor(w.edit->document());
        // Position 4 is the end of "keep", before the paragraph break. Selecting from there to the
        // end removes the breaks as well, so only block 0 remains.
        cursor.setPosition(4);
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        QCOMPARE(w.edit->toPlainText(), QStringLiteral("keep"));
        QVERIFY(w.edit->getFinder()->matchPositions().isEmpty());
        // An entry left under a number that names no block gives no position
        // (an invalid block's position would read as 0).
        HighlightRange stale;
        stale.start = 0;
        stale.length = 3;
        // The ranges are keyed by block number, and result() gives access to the finder's own
        // data, so this plants an entry for block 3 in a document that has only block 0.
        w.edit->getFinder()->result().ranges.insert(3, {stale});
        QVERIFY(w.edit->getFinder()->matchPositions().isEmpty());

        w.select(0, 0);
        // Were the planted entry read as position 0, the search would select "kee" and the replace
        // would overwrite it.
        QVERIFY(!w.edit->searchText());
        QVERIFY(!w.edit->replaceText(QStringLiteral("XXX"), false));
        QCOMPARE(w.edit->toPlainText(), QStringLiteral("keep"));
        QVERIFY(!w.edit->textCursor().hasSelection());
    }

    // Edits the highlighter has not caught up with: an entry of a block whose
    // text changed under it is not used.
    void staleEntryOfChangedBlock()
    {
        EditWindow w(QStringLiteral("foo bar\nfoo"));
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        w.edit->setSearchText(QStringLiteral("foo"));
        // A stale entry under block 0 at a position that holds other text.
        HighlightRange stale;
        stale.start = 4;
        stale.length = 3;
        // Start 4 with length 3 covers "bar" in block 0. matchPositions() must compare the text
        // with the search text and leave it out, keeping 0 and 8.
        w.edit->getFinder()->result().ranges[0].append(stale);
        QCOMPARE(w.edit->getFinder()->matchPositions(), (QList<int>{0, 8}));
        // From 1 the real match at 0 is already behind, so going down the planted entry at 4 comes
        // before the true match at 8. Only the latter may be replaced.
        w.select(1, 1);
        QVERIFY(w.edit->replaceText(QStringLiteral("X"), false));
        QCOMPARE(w.edit->toPlainText(), QStringLiteral("foo bar\nX"));
    }

    void findCountAndStrip()
    {
        EditWindow w(chapterText(600));
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QSignalSpy count(w.edit, &FindReplaceEdit::onFindCount);
        w.edit->setSearchText(QStringLiteral("段，"));
        // The count arrives through the event loop, not during setSearchText(). The wait ends once
        // a signal comes, so the total is expected to be complete by then and not a running
        // figure.
        QVERIFY(count.wait(30000));
        QCOMPARE(count.last().at(0).toInt(), 600);
        // The strip holds one tip per match, the same number as the reported count.
        QCOMPARE(w.edit->getTipWidget()->tips().size(), 600);
        QVERIFY(w.edit->getTipWidget()->firstTipPosition() > 0);
        screenshot(&w.window, QStringLiteral("findreplaceedit.png"));
    }

    // Matches far below the screen are found, counted and replaced before
    // the editor has finished marking them.
    void navigationWhileMarking()
    {
        EditWindow w(chapterText(600));
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        w.select(0, 0);
        QSignalSpy count(w.edit, &FindReplaceEdit::onFindCount);
        w.edit->setSearchText(QStringLiteral("段，"));
        // Proves that marking is still under way. Without this the navigation below could pass
        // merely because all blocks had already been marked.
        QVERIFY(w.edit->getHighlighter()->hasPendingBlocks());
        QCOMPARE(w.edit->textCursor().selectionStart(), 2);

        const QString text = w.edit->toPlainText();
        const int last = int(text.lastIndexOf(QStringLiteral("段，")));
        // Starting at the very end and going up, the first hit must be the last match, far from
        // the blocks around the caret. lastIndexOf() on the plain text gives the expected position
        // independently of the finder.
        w.select(int(text.size()), int(text.size()));
        QVERIFY(w.edit->searchText(true, false));
        QCOMPARE(w.edit->textCursor().selectionStart(), last);
        QCOMPARE(w.edit->textCursor().selectedText(), QStringLiteral("段，"));
        QVERIFY(count.wait(30000));
        QCOMPARE(count.last().at(0).toInt(), 600);

        // Another search, everything replaced while its marks are being applied.
        w.edit->setSearchText(QStringLiteral("，文"));
        QVERIFY(w.edit->getHighlighter()->hasPendingBlocks());
        QVERIFY(w.edit->replaceText(QStringLiteral("节"), true));
        QVERIFY(!w.edit->toPlainText().contains(QStringLiteral("，文")));
        // Marking left over from before the replacement must run to its end first. After that no
        // block may carry a format, neither from this search nor from the earlier one.
        QTRY_VERIFY_WITH_TIMEOUT(!w.edit->getHighlighter()->hasPendingBlocks(), 30000);
        for (QTextBlock block = w.edit->document()->begin(); block.isValid(); block = block.next())
            QVERIFY2(block.layout()->formats().isEmpty(), qPrintable(block.text().left(8)));
    }

    void findBarForm()
    {
        FindAndReplaceWidget bar;
        QCOMPARE(bar.objectName(), QStringLiteral("FindAndReplaceWidget"));
        QCOMPARE(bar.minimumHeight(), 58);
        QCOMPARE(bar.maximumHeight(), 58);
        QCOMPARE(bar.windowTitle(), QStringLiteral("查找替换"));
        // The children are looked up by object name, so these names are part of what the bar must
        // keep.
        auto *searchEdit = bar.findChild<QLineEdit *>(QStringLiteral("searchEdit"));
        auto *replaceEdit = bar.findChild<QLineEdit *>(QStringLiteral("replaceEdit"));
        QVERIFY(searchEdit && replaceEdit);
        QCOMPARE(searchEdit->placeholderText(), QStringLiteral("待搜索文本"));
        QCOMPARE(replaceEdit->placeholderText(), QStringLiteral("待替换文本"));
        auto *countLabel = bar.findChild<QLabel *>(QStringLiteral("searchCount"));
        QCOMPARE(countLabel->text(), QStringLiteral("0 个结果"));
        bar.setFindCount(12);
        QCOMPARE(countLabel->text(), QStringLiteral("12 个结果"));
        for (const char *name : {"searchDown", "searchUp", "close"}) {
            auto *button = bar.findChild<QAbstractButton *>(QLatin1String(name));
            QVERIFY2(button, name);
            QCOMPARE(button->size(), QSize(24, 24));
            // Without focus on click, the buttons leave the keyboard focus in the text field, so
            // the user can go on typing between searches.
            QCOMPARE(button->focusPolicy(), Qt::NoFocus);
        }
        QCOMPARE(bar.findChild<QAbstractButton *>(QStringLiteral("searchDown"))->toolTip(),
                 QStringLiteral("向下查找"));
        QCOMPARE(bar.findChild<QPushButton *>(QStringLiteral("replaceAll"))->text(),
                 QStringLiteral("全部替换"));
    }

    void findBarSignals()
    {
        QWidget window;
        window.resize(400, 100);
        auto *bar = new FindAndReplaceWidget(&window);
        // Hidden explicitly before the window is shown, as a child would otherwise appear together
        // with it and the hidden state could not be tested.
        bar->hide();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSignalSpy texts(bar, &FindAndReplaceWidget::searchTextChanged);
        QSignalSpy hides(bar, &FindAndReplaceWidget::onHide);
        QSignalSpy searches(bar, &FindAndReplaceWidget::searchText);
        QSignalSpy replaces(bar, &FindAndReplaceWidget::replace);
        auto *searchEdit = bar->findChild<QLineEdit *>(QStringLiteral("searchEdit"));
        auto *replaceEdit = bar->findChild<QLineEdit *>(QStringLiteral("replaceEdit"));

        // While hidden, setSearchText asks for an empty search.
        bar->setSearchText(QStringLiteral("情"));
        QCOMPARE(texts.count(), 1);
        QCOMPARE(texts.takeFirst().at(0).toString(), QString());

        bar->show();
        // Showing the bar sends the text that was kept while it was hidden, so the search resumes
        // without another call.
        QCOMPARE(texts.count(), 1);
        QCOMPARE(texts.takeFirst().at(0).toString(), QStringLiteral("情"));
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Showing the bar also moves the focus to the search field. Focus follows window
        // activation through events, so it is polled for.
        QTRY_VERIFY(searchEdit->hasFocus());

        // Shown: the field's own change and the explicit request, twice.
        bar->setSearchText(QStringLiteral("情节"));
        QCOMPARE(texts.count(), 2);
        QCOMPARE(texts.at(0).at(0).toString(), QStringLiteral("情节"));
        QCOMPARE(texts.at(1).at(0).toString(), QStringLiteral("情节"));
        texts.clear();
        QTest::keyClicks(searchEdit, QStringLiteral("x"));
        QCOMPARE(texts.count(), 1);
        QCOMPARE(texts.takeFirst().at(0).toString(), QStringLiteral("情节x"));

        QTest::mouseClick(bar->findChild<QAbstractButton *>(QStringLiteral("searchDown")),
                          Qt::LeftButton);
        QTest::mouseClick(bar->findChild<QAbstractButton *>(QStringLiteral("searchUp")),
                          Qt::LeftButton);
        QCOMPARE(searches.count(), 2);
        // The arguments are up and includeCurrent, in the order FindReplaceEdit::searchText()
        // takes them. Both buttons pass false for the second, so each click moves on from the
        // current match.
        QCOMPARE(searches.at(0), (QVariantList{false, false}));
        QCOMPARE(searches.at(1), (QVariantList{true, false}));

        replaceEdit->setText(QStringLiteral("新"));
        QTest::mouseClick(bar->findChild<QAbstractButton *>(QStringLiteral("replace")),
                          Qt::LeftButton);
        QTest::mouseClick(bar->findChild<QAbstractButton *>(QStringLiteral("replaceAll")),
                          Qt::LeftButton);
        QCOMPARE(replaces.count(), 2);
        // The second argument tells a single replace from replacing all, and it is the only
        // difference between the two buttons.
        QCOMPARE(replaces.at(0), (QVariantList{QStringLiteral("新"), false}));
        QCOMPARE(replaces.at(1), (QVariantList{QStringLiteral("新"), true}));
        screenshot(&window, QStringLiteral("findbar.png"));

        QTest::mouseClick(bar->findChild<QAbstractButton *>(QStringLiteral("close")),
                          Qt::LeftButton);
        QVERIFY(bar->isHidden());
        // Closing sends an empty search text, which takes the marks off a connected edit. The
        // count of one also shows that the search and replace clicks above sent no text change.
        QCOMPARE(texts.count(), 1);
        QCOMPARE(texts.takeFirst().at(0).toString(), QString());
        QCOMPARE(hides.count(), 1);
    }

    // The bar wired to an edit as the edit page does: hiding it clears the marks.
    void findBarDrivesEdit()
    {
        EditWindow w(QStringLiteral("甲乙甲乙\n甲"));
        auto *bar = new FindAndReplaceWidget(&w.window);
        w.window.layout()->addWidget(bar);
        bar->hide();
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QObject::connect(bar, &FindAndReplaceWidget::searchTextChanged, w.edit,
                         &FindReplaceEdit::setSearchText);
        QObject::connect(bar, &FindAndReplaceWidget::searchText, w.edit,
                         &FindReplaceEdit::searchText);
        QObject::connect(bar, &FindAndReplaceWidget::replace, w.edit,
                         &FindReplaceEdit::replaceText);
        // The return path: the edit reports its count to the bar's label, so the label checks
        // below cover the loop from bar to edit and back.
        QObject::connect(w.edit, &FindReplaceEdit::onFindCount, bar,
                         &FindAndReplaceWidget::setFindCount);
        auto *countLabel = bar->findChild<QLabel *>(QStringLiteral("searchCount"));

        // The bar must be visible before it gets a text, since a hidden one would send an empty
        // search.
        bar->show();
        bar->setSearchText(QStringLiteral("甲"));
        QTRY_COMPARE(countLabel->text(), QStringLiteral("3 个结果"));
        QCOMPARE(w.edit->textCursor().selectedText(), QStringLiteral("甲"));
        bar->findChild<QLineEdit *>(QStringLiteral("replaceEdit"))->setText(QStringLiteral("丙"));
        QTest::mouseClick(bar->findChild<QAbstractButton *>(QStringLiteral("replaceAll")),
                          Qt::LeftButton);
        QCOMPARE(w.edit->toPlainText(), QStringLiteral("丙乙丙乙\n丙"));
        // The replacement holds no "甲", so the edit has to count again after its own change and
        // report zero without a new search text.
        QTRY_COMPARE(countLabel->text(), QStringLiteral("0 个结果"));

        bar->setSearchText(QStringLiteral("乙"));
        QTRY_COMPARE(countLabel->text(), QStringLiteral("2 个结果"));
        bar->hide();
        // The finder's text and the marks of the first block are gone as soon as hide() returns,
        // while the count may come later and is polled for.
        QVERIFY(w.edit->getFinder()->getSearchText().isEmpty());
        QVERIFY(w.edit->document()->firstBlock().layout()->formats().isEmpty());
        QTRY_COMPARE(countLabel->text(), QStringLiteral("0 个结果"));
    }

private:
    // PN_SCREENSHOT_DIR=<folder> saves the look for a person to check.
    static void screenshot(QWidget *widget, const QString &name)
    {
        // Without the variable nothing is saved, so normal runs write no files. The folder has to
        // exist, as saving an image does not create it.
        const QString dir = qEnvironmentVariable("PN_SCREENSHOT_DIR");
        if (!dir.isEmpty())
            widget->grab().save(dir + QLatin1Char('/') + name);
    }
};

// A class with Q_OBJECT defined in a .cpp needs its .moc file included after the class. Without it
// the meta-object code, by which Qt Test finds the slots, would be absent.
PN_TEST_MAIN(TestFindReplace)
#include "tst_findreplace.moc"
