/*
 * Tests the comparison of two text versions, first in a single DiffEdit and then in the widget
 * that puts the old text on the left and the new one on the right. The results are read back as
 * segments from the finder, as colours from the document's blocks and layouts, and as label texts.
 * In the widget tests compare() sets both texts and waits for the right pane to show them.
 * Scrolling and the tip bars come later still, so tests that depend on those wait again.
 */
#include "book/wordcounter.h"
#include "editor/customhighlighter.h"
#include "editor/diffedit.h"
#include "editor/highlighttipwidget.h"
#include "editor/textcomparewidget.h"
#include "tests/editor/screenshot.h"
#include "tests/support/testworld.h"
#include "ui/framework/toastdialog.h"
#include "widgets/svgtoolbutton.h"

#include <QClipboard>
#include <QLabel>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QtTest>

namespace {

// The expected colours come from the finder itself, so the tests check where a colour is used and
// not its value.
QColor deletion()
{
    return DiffHighlighterFinder::deletionBackground();
}
QColor insertion()
{
    return DiffHighlighterFinder::insertionBackground();
}
QColor lineBackground()
{
    return DiffHighlighterFinder::lineBackground();
}

// Gives an invalid colour for a block without a background. The check on the brush style is needed
// because an unset brush still reports black as its colour.
QColor blockBackground(QTextEdit *edit, int blockNumber)
{
    const QTextBlock block = edit->document()->findBlockByNumber(blockNumber);
    const QBrush brush = block.blockFormat().background();
    return brush.style() == Qt::NoBrush ? QColor() : brush.color();
}

// Character runs of a block: (start, length, background).
QList<std::tuple<int, int, QColor>> charRuns(QTextEdit *edit, int blockNumber)
{
    QList<std::tuple<int, int, QColor>> runs;
    const QTextBlock block = edit->document()->findBlockByNumber(blockNumber);
    // The highlighter keeps its runs in the block's layout, not in the document's character
    // formats, so that is the place to read them. Runs that set no background are left out.
    for (const QTextLayout::FormatRange &range : block.layout()->formats()) {
        if (range.format.hasProperty(QTextFormat::BackgroundBrush))
            runs.append({range.start, range.length, range.format.background().color()});
    }
    return runs;
}

// Each entry is start, length and operation, where the expected values below use 0 for a deletion
// and 1 for an insertion. Positions count characters of the text shown in that pane, line breaks
// included.
QList<std::tuple<int, int, int>> segmentsOf(DiffEdit *edit)
{
    QList<std::tuple<int, int, int>> result;
    for (const DiffSegment &s : edit->getFinder()->segments())
        result.append({s.start, s.length, s.operation});
    return result;
}

// Builds numbered paragraphs and lengthens the one at changedAt by a sentence; the default of -1
// matches none. chapter(40) and chapter(40, 20) thus differ by one insertion in the paragraph
// numbered 20. Each paragraph ends with a line break, so the document has one more, empty block at
// its end.
QString chapter(int paragraphs, int changedAt = -1)
{
    QString text;
    for (int p = 0; p < paragraphs; ++p) {
        text += QStringLiteral("\u3000\u3000第%1段，这是一段足够长的正文，用来把窗口撑满。").arg(p);
        if (p == changedAt)
            text += QStringLiteral("这里改过了。");
        text += QLatin1Char('\n');
    }
    return text;
}

} // namespace

class TestTextCompare : public QObject
{
    Q_OBJECT

    QScopedPointer<QWidget> m_host;
    // Child of m_host, which deletes it, so the pointer is valid only from init() to cleanup().
    TextCompareWidget *m_widget = nullptr;

    QLabel *label(const char *name) const { return m_widget->findChild<QLabel *>(name); }
    SvgToolButton *button(const char *name) const
    {
        return m_widget->findChild<SvgToolButton *>(name);
    }
    DiffEdit *left() const { return m_widget->leftEdit(); }
    DiffEdit *right() const { return m_widget->rightEdit(); }

    // Sets the texts and waits for the panes to show them.
    void compare(const QString &oldText, const QString &newText,
                 int type = WordCountType::CharsWithSpaces)
    {
        m_widget->setCompareText(QStringLiteral("旧"), oldText, QStringLiteral("新"), newText,
                                 type);
        // The panes drop carriage returns, so the text waited for must do so too, or Windows line
        // ends would run into the timeout.
        QString expected = newText;
        expected.remove(QLatin1Char('\r'));
        QTRY_COMPARE(right()->toPlainText(), expected);
    }

private Q_SLOTS:
    void init()
    {
        m_host.reset(new QWidget);
        m_host->resize(800, 505);
        m_widget = new TextCompareWidget(m_host.data());
        m_widget->resize(800, 505);
        m_host->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_host.data()));
    }

    void cleanup() { m_host.reset(); }

    void form()
    {
        // Nothing has been compared yet: these are the texts and button states that the widget
        // starts with.
        QCOMPARE(label("diffCountLabel")->text(), QStringLiteral("1 个差异"));
        QCOMPARE(label("leftCountLabel")->text(), QStringLiteral("0 字"));
        QVERIFY(button("diffButton")->isChecked());
        QVERIFY(button("syncScrollButton")->isChecked());
        QCOMPARE(button("diffButton")->toolTip(), QStringLiteral("显示对比"));
        QCOMPARE(button("syncScrollButton")->toolTip(), QStringLiteral("同步滚动"));
        QCOMPARE(button("leftCopyButton")->toolTip(), QStringLiteral("复制"));
        QVERIFY(left()->isReadOnly());
        QVERIFY(!left()->acceptRichText());
        QCOMPARE(left()->minimumWidth(), 200);
    }

    // A deleted paragraph colours its whole line; the lines it touches get
    // the light line background.
    void deletedParagraphColoursItsLine()
    {
        DiffEdit edit;
        // A single DiffEdit shows old and new text merged, so the deleted paragraph stays visible.
        // It starts at 2, after "一" and its line break, and is 3 long: two characters and a line
        // break.
        edit.setDiffText(QString::fromUtf8("一\n二二\n三\n"), QString::fromUtf8("一\n三\n"));
        QCOMPARE(edit.toPlainText(), QString::fromUtf8("一\n二二\n三\n"));
        QCOMPARE(segmentsOf(&edit), (QList<std::tuple<int, int, int>>{{2, 3, 0}}));
        QCOMPARE(blockBackground(&edit, 1), deletion());
        // The segment covers positions 2 to 4, so it begins where block 0 ends and stops where
        // block 2 begins. Both neighbours get the light background, while the empty block 3 after
        // the last line break stays plain.
        QCOMPARE(blockBackground(&edit, 0), lineBackground());
        QCOMPARE(blockBackground(&edit, 2), lineBackground());
        QCOMPARE(blockBackground(&edit, 3), QColor());
    }

    void insertionInsideAParagraph()
    {
        DiffEdit edit;
        edit.setDiffText(QStringLiteral("前文后文"), QStringLiteral("前文新增后文"));
        QCOMPARE(edit.toPlainText(), QStringLiteral("前文新增后文"));
        QCOMPARE(charRuns(&edit, 0), (QList<std::tuple<int, int, QColor>>{{2, 2, insertion()}}));
        QCOMPARE(blockBackground(&edit, 0), lineBackground());
    }

    // Null: no comparison at all. Empty: compared, so all of it is new.
    void nullAndEmptyOldText()
    {
        DiffEdit edit;
        // QString() is null, whereas the literal "" further down is empty but not null. isEmpty()
        // is true for both, so code that must keep the two cases apart has to ask isNull().
        edit.setDiffText(QString(), QStringLiteral("正文"));
        QVERIFY(segmentsOf(&edit).isEmpty());
        QVERIFY(charRuns(&edit, 0).isEmpty());
        QCOMPARE(blockBackground(&edit, 0), QColor());
        // Uses the same edit again, so the switch from no comparison to a full insertion is
        // covered as well.
        edit.setDiffText(QStringLiteral(""), QStringLiteral("正文"));
        QCOMPARE(segmentsOf(&edit), (QList<std::tuple<int, int, int>>{{0, 2, 1}}));
        QCOMPARE(charRuns(&edit, 0), (QList<std::tuple<int, int, QColor>>{{0, 2, insertion()}}));
    }

    // Highlighting changes block formats; on the read-only panes that must
    // never pile up undo steps, however often they re-highlight.
    void panesKeepNoUndoSteps()
    {
        compare(chapter(40), chapter(40, 20));
        for (int i = 0; i < 5; ++i) {
            // Each width differs from the last, from 700 to 780, so every round lays the text out
            // again. The events are processed before the direct rehighlight() so that the resize
            // has taken effect by then.
            m_widget->resize(700 + i * 20, 505);
            QCoreApplication::processEvents();
            left()->rehighlight();
        }
        QCOMPARE(left()->document()->availableUndoSteps(), 0);
        QCOMPARE(right()->document()->availableUndoSteps(), 0);
    }

    void identicalTexts()
    {
        const QString text = chapter(60);
        compare(text, text);
        QCOMPARE(label("diffCountLabel")->text(), QStringLiteral("0 个差异"));
        QVERIFY(segmentsOf(left()).isEmpty());
        QVERIFY(segmentsOf(right()).isEmpty());
        // Bars that should not appear can only be ruled out after a pause; checked at once, the
        // lists could be empty just because nothing had been drawn yet.
        QTest::qWait(300);
        QVERIFY(left()->getTipWidget()->tips().isEmpty());
        QVERIFY(right()->getTipWidget()->tips().isEmpty());
        QCOMPARE(left()->verticalScrollBar()->value(), 0);
    }

    // No old version: the left pane is empty, the right one a single insertion.
    void noOldVersion()
    {
        // The old text is null here too, but the widget reports an insertion, unlike a DiffEdit
        // that is given null directly.
        compare(QString(), QStringLiteral("新的一章"));
        QCOMPARE(label("diffCountLabel")->text(), QStringLiteral("1 个差异"));
        QCOMPARE(left()->toPlainText(), QString());
        QCOMPARE(segmentsOf(right()), (QList<std::tuple<int, int, int>>{{0, 4, 1}}));
    }

    // Texts that share nothing: the right pane still shows the whole new text
    // as an insertion and the left the whole old text as a deletion.
    void nothingShared()
    {
        compare(QStringLiteral("旧的内容"), QStringLiteral("abc"));
        // The count adds up both panes: one deletion on the left and one insertion on the right.
        QCOMPARE(label("diffCountLabel")->text(), QStringLiteral("2 个差异"));
        QCOMPARE(left()->toPlainText(), QStringLiteral("旧的内容"));
        QCOMPARE(segmentsOf(left()), (QList<std::tuple<int, int, int>>{{0, 4, 0}}));
        QCOMPARE(segmentsOf(right()), (QList<std::tuple<int, int, int>>{{0, 3, 1}}));
    }

    // Both panes come from one comparison: the left shows the old text with
    // its deletions, the right the new text with its insertions.
    void panesShowBothTextsOfOneComparison()
    {
        // Two changes, each a deletion on the left and an insertion on the right:
        // 丙 became X, and the last line 尾巴一 became 辛.
        const QString oldText = QStringLiteral("甲乙丙丁戊\n己庚\n尾巴一");
        const QString newText = QStringLiteral("甲乙X丁戊\n己庚\n辛");
        compare(oldText, newText);
        QCOMPARE(left()->toPlainText(), oldText);
        // Positions in the old text: 丙 is at 2, the line breaks are at 5 and 8, and 尾巴一 starts at
        // 9. X replaces a single character, so the last line of the new text also starts at 9.
        QCOMPARE(segmentsOf(left()), (QList<std::tuple<int, int, int>>{{2, 1, 0}, {9, 3, 0}}));
        QCOMPARE(segmentsOf(right()), (QList<std::tuple<int, int, int>>{{2, 1, 1}, {9, 1, 1}}));
        // Two replaced places count as four differences, as each is a deletion in one pane and an
        // insertion in the other.
        QCOMPARE(label("diffCountLabel")->text(), QStringLiteral("4 个差异"));
        QTest::qWait(300);
        saveShot(m_widget, QStringLiteral("textcomparewidget"));
    }

    void windowsLineEnds()
    {
        const QString oldText = QStringLiteral("第一行\r\n第二行 two\r\n");
        const QString newText = QStringLiteral("第一行\r\n第二行 three\r\n");
        compare(oldText, newText, WordCountType::CharsWithSpaces);
        QVERIFY(!left()->toPlainText().contains(QLatin1Char('\r')));
        QCOMPARE(right()->toPlainText(), QStringLiteral("第一行\n第二行 three\n"));
        // The count is taken from the text as passed in, with its carriage returns, and not from
        // what the pane shows.
        QCOMPARE(label("leftCountLabel")->text(), QStringLiteral("%1 字").arg(WordCounter::count(
                                                      oldText, WordCountType::CharsWithSpaces)));
        QCOMPARE(label("rightCountLabel")->text(), QStringLiteral("%1 字").arg(WordCounter::count(
                                                       newText, WordCountType::CharsWithSpaces)));
    }

    void toggleComparison()
    {
        // From 甲乙丙 to 甲丙丁, 乙 is deleted at 1 of the old text and 丁 is inserted at 2 of the new
        // one.
        compare(QStringLiteral("甲乙丙"), QStringLiteral("甲丙丁"));
        QVERIFY(label("diffCountLabel")->isVisible());
        QVERIFY(!segmentsOf(right()).isEmpty());
        // Switching the comparison off must clear the segments and hide the count but leave both
        // texts alone. The results are checked right after click(), so the change has to happen
        // within the call.
        button("diffButton")->click();
        QVERIFY(!label("diffCountLabel")->isVisible());
        QVERIFY(segmentsOf(left()).isEmpty());
        QVERIFY(segmentsOf(right()).isEmpty());
        QCOMPARE(left()->toPlainText(), QStringLiteral("甲乙丙"));
        QCOMPARE(right()->toPlainText(), QStringLiteral("甲丙丁"));
        button("diffButton")->click();
        QVERIFY(label("diffCountLabel")->isVisible());
        QCOMPARE(label("diffCountLabel")->text(), QStringLiteral("2 个差异"));
        QCOMPARE(segmentsOf(left()), (QList<std::tuple<int, int, int>>{{1, 1, 0}}));
        QCOMPARE(segmentsOf(right()), (QList<std::tuple<int, int, int>>{{2, 1, 1}}));
    }

    void synchronisedScrolling()
    {
        // Texts of different length give the two bars different maxima, so copying the plain value
        // from one bar to the other would fail.
        compare(chapter(200), chapter(120));
        QScrollBar *leftBar = left()->verticalScrollBar();
        QScrollBar *rightBar = right()->verticalScrollBar();
        // The expected value divides by the left maximum, so the texts must be laid out and
        // scrollable first.
        QTRY_VERIFY(leftBar->maximum() > 0 && rightBar->maximum() > 0);
        QTest::qWait(300); // the scroll to the first difference has run
        leftBar->setValue(leftBar->maximum() / 2);
        // The panes are linked by fraction: with maxima of 1000 and 600, a left value of 500 puts
        // the right bar at 300. One step of difference is allowed for rounding.
        const int expected =
            int(float(leftBar->value()) / float(leftBar->maximum()) * float(rightBar->maximum()));
        QVERIFY(qAbs(rightBar->value() - expected) <= 1);
        // The link has to work from the right pane to the left as well. This also leaves the right
        // bar at its end, where it must stay once the link is off.
        rightBar->setValue(rightBar->maximum());
        QVERIFY(qAbs(leftBar->value() - leftBar->maximum()) <= 1);

        button("syncScrollButton")->click();
        leftBar->setValue(0);
        QCOMPARE(rightBar->value(), rightBar->maximum());
    }

    void copyButtons()
    {
        compare(QStringLiteral("旧\r\n文"), QStringLiteral("新文"));
        QTest::mouseClick(button("leftCopyButton"), Qt::LeftButton);
        // What is copied has the carriage return removed, like the text in the pane.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("旧\n文"));
        QTest::mouseClick(button("rightCopyButton"), Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("新文"));
        QStringList toasts;
        // The toasts are searched for among all widgets of the application, as the test has no
        // pointer to them. Their texts carry the version names 旧 and 新 given in compare().
        for (QWidget *w : QApplication::allWidgets()) {
            if (auto *toast = qobject_cast<ToastDialog *>(w))
                toasts << toast->text();
        }
        QVERIFY2(toasts.contains(QStringLiteral("已复制版本【旧】内容")),
                 qPrintable(toasts.join('|')));
        QVERIFY(toasts.contains(QStringLiteral("已复制版本【新】内容")));
    }

    // A deep difference ends up in the middle of the pane where it lies higher.
    void scrollsToTheFirstDifference()
    {
        compare(chapter(300), chapter(300, 250));
        QScrollBar *rightBar = right()->verticalScrollBar();
        // Bars are placed some time after the text is shown, so a positive position tells that the
        // layout is ready to be measured.
        QTRY_VERIFY(right()->getTipWidget()->firstTipPosition() > 0);
        const int tip = right()->getTipWidget()->firstTipPosition();
        const int leftTip = left()->getTipWidget()->firstTipPosition();
        // Makes sure that the difference lies below the first screenful; otherwise the pane might
        // have no reason to scroll.
        QVERIFY(tip > right()->height());
        // A position of -1 stands for a pane without bars, as can be expected on the left, where
        // nothing was deleted. The pane whose first bar lies higher is measured, and the right one
        // is taken when both are level. With a bar at 5000 and a height of 400 the target is 4800,
        // limited to the end of the scroll bar.
        if (leftTip == -1 || tip <= leftTip)
            QTRY_COMPARE(rightBar->value(),
                         std::min(tip - right()->height() / 2, rightBar->maximum()));
        else
            QTRY_COMPARE(
                left()->verticalScrollBar()->value(),
                std::min(leftTip - left()->height() / 2, left()->verticalScrollBar()->maximum()));
    }
};

PN_TEST_MAIN(TestTextCompare)
#include "tst_textcompare.moc"
