/*
 * Checks the chapter editor in a shown window, comparing what the widget displays with what the
 * book file holds. Before each test a new book gets a short text; the test then writes its
 * settings or a text of its own, builds a Window on the chapter and opens it. Settings are static,
 * so a test that changes one while the editor is open has the editor read it again with
 * applySettings() or applyTypesetSettings(). Menus and the history dialog hold up the call that
 * opens them, so the code that reads and closes them is put on a zero timer beforehand.
 */
#include "tests/editor/editorfixture.h"

#include "book/onechapter.h"
#include "core/busevent.h"
#include "core/eventbus.h"
#include "core/settingutil.h"
#include "editor/chapterhistorydialog.h"
#include "editor/customhighlighter.h"
#include "editor/highlightfinder.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QTextBlock>
#include <QTextFrame>
#include <QTimer>

using namespace EditorFixture;

// Counts how often the word count mode is announced on the event bus. It does not subscribe
// itself: the test does so, and has to unsubscribe it before it goes out of scope.
class WordCountProbe : public QObject
{
    Q_OBJECT
public:
    int posted = 0;
public Q_SLOTS:
    // The comparison itself is added, so an event of another kind adds 0.
    void onEventBus(int event, void *) { posted += event == BusEvent::wordCountTypeChanged; }
};

// How the chapter editor looks and what it offers besides typing: settings,
// the count button and its menu, the selection badge, ruled lines, the
// context menu and Ctrl+F.
class TestChapterEditView : public QObject
{
    Q_OBJECT

    QSharedPointer<OneBook> m_book;
    QSharedPointer<OneChapter> m_chapter;

private Q_SLOTS:
    // The text is set before a window exists, so the editor loads it on opening. It has three
    // blocks, the middle one empty, and mixes Chinese, Latin letters and punctuation.
    void init()
    {
        m_book = BookFixture::newBook();
        m_chapter = firstChapter(m_book);
        QVERIFY(m_chapter->setText(QStringLiteral("　　第一段，有abc。\n\n　　第二段。")));
    }
    void cleanup()
    {
        // Work still running in the global pool may be using the book, so it has to end before the
        // references are dropped.
        QThreadPool::globalInstance()->waitForDone();
        m_chapter.clear();
        m_book.clear();
    }

    void settingsApplyWithoutAnEdit()
    {
        // All of these are set before the window is built and no applySettings() follows, so the
        // first checks show that opening alone takes the settings over.
        SettingUtil::setFontSize(20);
        SettingUtil::setFontBold(true);
        SettingUtil::setFontItalic(true);
        SettingUtil::setFontMargin(30);
        // An index into a table, not a percentage: 2 comes out as 150 % below.
        SettingUtil::setFontLineHeight(2);
        SettingUtil::setFontBottomMargin(120);
        SettingUtil::setFocusMode(true);
        SettingUtil::setFontColor(QColor("#112233"));
        // The stored time before the editor opens, read straight from the file. The last check
        // compares with it to show that the typed change was saved.
        const QString stamp =
            BookFixture::column(BookFixture::pathOf(m_book),
                                "select textUpdatedAt from PnChapter where id=?", {m_chapter->id()})
                .value(0);
        Window window(m_chapter);
        QSignalSpy status(window.editor, &ChapterEdit::onSaveAvailable);
        QVERIFY(window.open());
        ChapterEdit *editor = window.editor;
        QTextDocument *doc = editor->document();
        QCOMPARE(doc->defaultFont().pixelSize(), 20);
        QCOMPARE(doc->defaultFont().weight(), QFont::Bold);
        QVERIFY(doc->defaultFont().italic());
        QCOMPARE(doc->documentMargin(), 30.0);
        QCOMPARE(doc->rootFrame()->frameFormat().bottomMargin(), 120.0);
        // Each block carries its own line height, so the empty middle one is checked too.
        for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
            QCOMPARE(block.blockFormat().lineHeight(), 150.0);
            QCOMPARE(block.blockFormat().lineHeightType(),
                     int(QTextBlockFormat::ProportionalHeight));
        }
        // Focus mode dims the text by putting an alpha in front of the colour: #112233 becomes
        // #64112233, where 64 is hexadecimal for 100 of 255.
        QCOMPARE(editor->styleSheet(), QStringLiteral("ChapterEdit{color:#64112233;}"));

        // A change of the settings keeps the text, marks nothing and empties the undo.
        editor->moveCursor(QTextCursor::End);
        editor->insertPlainText(QStringLiteral("加"));
        QVERIFY(settle(editor));
        // Opening and typing may have emitted the signal already. Clearing after settle() leaves
        // just what applySettings() causes to be counted.
        status.clear();
        QVERIFY(doc->isUndoAvailable());
        SettingUtil::setFocusMode(false);
        SettingUtil::setFontLineHeight(9); // outside the table: 100 %
        editor->applySettings();
        QVERIFY(!doc->isUndoAvailable());
        QCOMPARE(editor->styleSheet(), QStringLiteral("ChapterEdit{color:#112233;}"));
        QCOMPARE(doc->begin().blockFormat().lineHeight(), 100.0);
        // If applySettings() had counted as an edit, its save delay would have run out by now, so
        // the 0 below does not merely mean a save still waiting.
        QTest::qWait(2 * ChapterEdit::SaveDelayMs);
        QCOMPARE(status.count(), 0);
        QVERIFY(BookFixture::column(BookFixture::pathOf(m_book),
                                    "select textUpdatedAt from PnChapter where id=?",
                                    {m_chapter->id()})
                    .value(0) != stamp); // only the typed change was stored
    }

    // Choosing a mode in the menu must reach the book file, be announced once and change the
    // number on the count button.
    void wordCountMenuStoresTheBookMode()
    {
        WordCountProbe probe;
        EventBus::subscribe(&probe, {BusEvent::wordCountTypeChanged});
        Window window(m_chapter);
        QVERIFY(window.open());
        ChapterEdit *editor = window.editor;
        const QString text = editor->toPlainText();
        QStringList numbers;
        bool firstTicked = false;
        // Queued before showWordCountMenu(), so it runs while that call has the menu up. The
        // checks right after the call rely on the two captured variables being filled by then. If
        // no menu is up, firstTicked stays false and the test fails.
        QTimer::singleShot(0, this, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (int mode = 0; mode < 5; ++mode) {
                // A missing label adds an empty string, so the list keeps one entry for each mode
                // and the comparison fails at the right place.
                auto *label =
                    menu->findChild<QLabel *>(QStringLiteral("wordCountMode%1").arg(mode));
                numbers << (label ? label->text() : QString());
            }
            // The modes start at the second action, so mode m is action m + 1: action 1 is mode 0,
            // ticked at first, and action 3 is mode 2, the value the reopened book must give.
            // value() gives null past the end, where an index would assert.
            QList<QAction *> actions = menu->actions();
            firstTicked = actions.value(1) && actions.value(1)->isChecked();
            QAction *chineseOnly = actions.value(3);
            // A real click on the action's rectangle, so that the menu closes the way it does for
            // a user.
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(chineseOnly).center());
        });
        editor->showWordCountMenu();
        QVERIFY(firstTicked);
        QStringList expected;
        for (int mode = 0; mode < 5; ++mode)
            expected << QString::number(WordCounter::count(text, mode));
        QCOMPARE(numbers, expected);
        // Reopening reads the mode from the file, which shows it was stored and not just changed
        // in the open book.
        QCOMPARE(BookFixture::reopen(m_book)->getWordCountType(), 2);
        QCOMPARE(probe.posted, 1);
        editor->recountWords();
        QCOMPARE(editor->countButton()->text(),
                 QString::number(WordCounter::count(text, 2)) + QStringLiteral(" 字"));
        // The probe lives on the stack, so the bus must let go of it before the test returns.
        EventBus::unsubscribe(&probe);
    }

    // The count button shows what the book holds after every save and reload,
    // not the count it had when the editor opened.
    void countButtonFollowsTheStoredCount()
    {
        // Four characters now and five typed later give the 9 expected after the save.
        QVERIFY(m_chapter->setText(QStringLiteral("一二三四")));
        const int mode = m_chapter->getWordCountType();
        Window window(m_chapter);
        QVERIFY(window.open());
        ChapterEdit *editor = window.editor;
        QCOMPARE(editor->countButton()->text(), QStringLiteral("4 字"));

        editor->moveCursor(QTextCursor::End);
        commit(editor, QStringLiteral("五六七八九"));
        QVERIFY(settle(editor));
        QCOMPARE(storedCount(m_book, m_chapter->id().toLongLong()), 9);
        QCOMPARE(editor->countButton()->text(), QStringLiteral("9 字"));

        const QString other = QStringLiteral("别处改写，只剩几字");
        // The text changes behind the editor's back; reloadText() is what brings it in. The count
        // is then checked in two steps, the file against a fresh count and the button against the
        // file.
        QVERIFY(m_chapter->setText(other));
        editor->reloadText();
        QVERIFY(settle(editor));
        const qint64 stored = storedCount(m_book, m_chapter->id().toLongLong());
        QCOMPARE(stored, WordCounter::count(other, mode));
        QCOMPARE(editor->countButton()->text(), QString::number(stored) + QStringLiteral(" 字"));
    }

    void selectionBadgeAndRuledLines()
    {
        // Off at first, so that no ruled line can colour the pixel sampled for the badge.
        SettingUtil::setTextLine(false);
        Window window(m_chapter);
        QVERIFY(window.open());
        ChapterEdit *editor = window.editor;
        const int pixels = editor->document()->defaultFont().pixelSize();
        const QRect contents = editor->viewport()->contentsRect();
        // A point in the lower left corner, raised by the font size plus 16 so that it stays
        // inside the badge when the font changes.
        const QPoint inBadge(contents.left() + 14, contents.bottom() - pixels - 16);
        // Moving the cursor drops any selection, so this picture is the one without a badge.
        editor->moveCursor(QTextCursor::Start);
        const QColor plain = editor->viewport()->grab().toImage().pixelColor(inBadge);
        editor->selectAll();
        const QColor badge = editor->viewport()->grab().toImage().pixelColor(inBadge);
        QVERIFY2(plain != badge, qPrintable(plain.name() + " " + badge.name()));

        // Ruled lines: the line under the first text line is drawn only with textLine on.
        editor->moveCursor(QTextCursor::End);
        const QTextLayout *layout = editor->document()->begin().layout();
        const QTextLine line = layout->lineAt(0);
        // The bottom edge of the first text line, 5 pixels into the text. The layout gives
        // document coordinates, which match the viewport as long as nothing is scrolled.
        const QPoint under(int(line.x() + editor->document()->documentMargin() + 5),
                           int(layout->position().y() + line.y() + line.height()));
        const QColor without = editor->viewport()->grab().toImage().pixelColor(under);
        SettingUtil::setTextLine(true);
        editor->applyTypesetSettings();
        const QColor with = editor->viewport()->grab().toImage().pixelColor(under);
        QVERIFY2(without != with, qPrintable(without.name() + " " + with.name()));
        // The setting is global, so it is put back for the tests that follow.
        SettingUtil::setTextLine(false);

        // Saves a picture with the badge to the path in PN_EDITOR_SHOT. Nothing is checked here.
        if (qEnvironmentVariableIsSet("PN_EDITOR_SHOT")) {
            editor->selectAll();
            window.grab().save(qEnvironmentVariable("PN_EDITOR_SHOT"));
        }
    }

    void sensitiveFinderFollowsTheSetting()
    {
        SettingUtil::setCheckSensitive(true);
        Window window(m_chapter);
        QVERIFY(window.open());
        ChapterEdit *editor = window.editor;
        // Reads the finders afresh at each call. Comparing the whole list also shows that
        // switching the setting on again does not add a second "sensitive" finder.
        auto names = [&] {
            QStringList list;
            for (HighlightFinder *finder : editor->getHighlighter()->finders())
                list << finder->name();
            return list;
        };
        QCOMPARE(names(), QStringList{"sensitive"});
        SettingUtil::setCheckSensitive(false);
        editor->applySettings();
        QCOMPARE(names(), QStringList());
        SettingUtil::setCheckSensitive(true);
        editor->applySettings();
        QCOMPARE(names(), QStringList{"sensitive"});
        // Adding and removing finders changes the highlighting but must not count as an edit.
        QCOMPARE(editor->getSaveStatus(), int(SaveStatus::Saved));
    }

    void findAndReplace()
    {
        // The searched character stands at positions 1, 3 and 5, which all numbers below follow
        // from.
        QVERIFY(m_chapter->setText(QStringLiteral("甲段乙段丙段")));
        Window window(m_chapter);
        QVERIFY(window.open());
        ChapterEdit *editor = window.editor;
        // The flag is static and outlives an editor, so it is set to a known start.
        ChapterEdit::setWrapFlag(false);
        // The hit count arrives by signal some time after setSearchText(), so the spy comes first.
        // Only the last emission is compared, as earlier ones may carry a count that is out of
        // date.
        QSignalSpy found(editor, &ChapterEdit::onFindText);
        editor->setSearchText(QStringLiteral("段"));
        QTRY_VERIFY(!found.isEmpty());
        QCOMPARE(found.last().at(0).toLongLong(), 3);

        editor->moveCursor(QTextCursor::Start);
        QVERIFY(editor->searchText());
        QCOMPARE(editor->textCursor().selectionStart(), 1);
        QVERIFY(editor->searchText());
        QVERIFY(editor->searchText());
        QCOMPARE(editor->textCursor().selectionStart(), 5);
        // Three searches took the hits at 1, 3 and 5. The fourth returns false and raises the wrap
        // flag; the fifth sees the flag, starts from the top, selects 1 again and lowers it.
        QVERIFY(!editor->searchText()); // the end, once quietly
        QVERIFY(ChapterEdit::wrapFlag());
        QVERIFY(editor->searchText()); // then around
        QCOMPARE(editor->textCursor().selectionStart(), 1);
        QVERIFY(!ChapterEdit::wrapFlag());

        // The hit at 1 is still selected and is the one replaced. The replace-all after it takes
        // the two that are left.
        QVERIFY(editor->replaceText(QStringLiteral("节"), false));
        QCOMPARE(editor->toPlainText(), QStringLiteral("甲节乙段丙段"));
        QVERIFY(editor->replaceText(QStringLiteral("章"), true));
        QCOMPARE(editor->toPlainText(), QStringLiteral("甲节乙章丙章"));
        editor->undo(); // replace all is one step
        QCOMPARE(editor->toPlainText(), QStringLiteral("甲节乙段丙段"));

        editor->onFindAndReplaceHide();
        // Checked first because the loop below calls name() on each finder.
        QVERIFY(!editor->getHighlighter()->finders().contains(nullptr));
        bool findShown = false;
        for (HighlightFinder *finder : editor->getHighlighter()->finders())
            findShown = findShown || finder->name() == QLatin1String("findAndReplace");
        QVERIFY(!findShown);
        editor->setTabReadOnly(true);
        // Read-only refuses the replacement even when it is called directly.
        QVERIFY(!editor->replaceText(QStringLiteral("x"), true));
        editor->setTabReadOnly(false);
        QVERIFY(settle(editor));
    }

    void historyActionOpensTheChaptersVersions()
    {
        // Gives the list at least one row, so equal counts cannot just mean two empty lists.
        QVERIFY(m_chapter->saveHistory(QStringLiteral("　　旧的一版。")));
        Window window(m_chapter);
        QVERIFY(window.open());
        int listed = -1;
        bool modal = false;
        // Runs while trigger() has the dialog open. reject() closes it and lets trigger() return,
        // after which the captured values are compared.
        QTimer::singleShot(0, this, [&] {
            auto *dialog = window.findChild<ChapterHistoryDialog *>();
            QVERIFY(dialog);
            QTRY_VERIFY(dialog->isVisible());
            modal = dialog->isModal() || dialog->parentWidget() != nullptr;
            listed = dialog->findChild<QListView *>()->model()->rowCount();
            dialog->reject();
        });
        window.editor->historyAction()->trigger();
        QCOMPARE(listed, int(m_chapter->getHistoryTexts().size()));
        QVERIFY(listed >= 1);
        QVERIFY(modal);
        // Destroyed when it closes.
        QTRY_VERIFY(!window.findChild<ChapterHistoryDialog *>());
    }

    void contextMenuAndFindShortcut()
    {
        Window window(m_chapter);
        QVERIFY(window.open());
        ChapterEdit *editor = window.editor;
        // Returns the texts of the context menu's actions. The timer is queued before the event is
        // sent, reads the menu while sendEvent() has it open and closes it, so texts is complete
        // when sendEvent() returns.
        auto menuTexts = [&] {
            QStringList texts;
            QTimer::singleShot(0, this, [&] {
                if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                    for (QAction *action : menu->actions())
                        texts << action->text();
                    menu->close();
                }
            });
            QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 20),
                                    editor->viewport()->mapToGlobal(QPoint(20, 20)));
            QCoreApplication::sendEvent(editor->viewport(), &event);
            return texts;
        };
        QStringList texts = menuTexts();
        QVERIFY(texts.contains(QStringLiteral("查找替换")));
        QVERIFY(texts.contains(QStringLiteral("章节历史")));

        QSignalSpy find(editor, &ChapterEdit::onFindAndReplaceAction);
        // The key press has to reach the editor, so the window must be active and the editor
        // focused before Ctrl+F is sent.
        window.activateWindow();
        editor->setFocus();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTest::keyClick(editor, Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(find.count(), 1);

        // Read-only takes away find and replace in both places, so the count stays at 1 after the
        // second Ctrl+F. The history stays on offer, as it does not need a writable editor.
        editor->setTabReadOnly(true);
        texts = menuTexts();
        QVERIFY(!texts.contains(QStringLiteral("查找替换")));
        QVERIFY(texts.contains(QStringLiteral("章节历史")));
        QTest::keyClick(editor, Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(find.count(), 1);
    }
};

PN_EDITOR_TEST_MAIN(TestChapterEditView)
#include "tst_chaptereditview.moc"
