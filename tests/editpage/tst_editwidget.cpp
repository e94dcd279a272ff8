/*
 * Drives an editor page inside a host window and checks its tabs, close refusals, tab menu,
 * read-only state, find bar and reaction to bus events. init() gives a test its own book and a
 * fake cloud; the test then opens chapters through host.page and reads the result from the tab
 * model, the tab bar and the current editor. Text goes in through commit() or key clicks and is
 * saved after a delay, so a test that needs it stored calls settle() first. Bus events are posted
 * by hand, with a raw chapter or volume pointer, to stand for changes made elsewhere. Pages that
 * close are watched through QPointer, because the widget goes later than its entry in
 * getEditWidgets().
 */
#include "tests/editpage/editpagefixture.h"

#include "core/busevent.h"
#include "editor/findandreplacewidget.h"
#include "editpage/tabbarmodel.h"
#include "ui/framework/toastdialog.h"
#include "widgets/customtabbar.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStackedWidget>
#include <QWindow>

using namespace EditorFixture;
using namespace EditPageFixture;

namespace {

// Goes through the widgets of the whole application, so a toast is found whatever its parent is.
// The text must match exactly, and a toast that is already closing is left out.
int toastCount(const QString &text)
{
    int n = 0;
    for (QWidget *widget : QApplication::allWidgets())
        if (auto *toast = qobject_cast<ToastDialog *>(widget);
            toast && !toast->isClosing() && toast->text() == text)
            ++n;
    return n;
}

// The names come in tab order, index 0 first, so the lists compared with it also state the
// position of a tab.
QStringList tabNames(EditWidget *page)
{
    return CatalogueFixture::names(page->getChapters());
}

} // namespace

// One editor page: its tabs, closing and its refusals, moving tabs between
// pages, the find bar and its bus events.
class TestEditWidget : public QObject
{
    Q_OBJECT

    QSharedPointer<OneBook> m_book;

    // Comparisons with getOneChapter() are between shared pointers, so they ask for the same
    // chapter object, not for an equal name.
    QSharedPointer<OneChapter> chapter(const QString &name) { return chapterNamed(m_book, name); }

private Q_SLOTS:
    // QtTest calls this before each test function and again before each data row, so text, cloud
    // ids or tabs changed by one row do not reach the next.
    void init()
    {
        m_book = CatalogueFixture::makeBook();
        QVERIFY(m_book);
        EditPageCloud::setInstance(std::make_shared<FakeCloud>());
    }
    // Runs after a failed test too. The order matters: pool tasks end first, while the fake cloud
    // and the book they may use are still in place, and the book goes last.
    void cleanup()
    {
        QThreadPool::globalInstance()->waitForDone();
        // A leftover toast could be counted by a later toastCount(). deleteLater() rather than
        // delete keeps the pointers in this list valid during the loop, even if one of the widgets
        // is a child of another.
        for (QWidget *widget : QApplication::allWidgets())
            if (qobject_cast<ToastDialog *>(widget))
                widget->deleteLater();
        QCoreApplication::processEvents();
        EditPageCloud::setInstance(nullptr);
        m_book.clear();
    }

    // A newly opened chapter goes in at index 0, so opening 1, 2, 3 gives the order 3, 2, 1. One
    // that is already open keeps its place and is just brought to the front.
    void tabsOpenAtTheFront()
    {
        Host host(m_book);
        QVERIFY(host.open());
        for (const char *name : {"第1章", "第2章", "第3章"})
            host.page->openChapter(chapter(QString::fromUtf8(name)));
        EditWidget *page = host.page->getEditWidgets().first();
        QCOMPARE(tabNames(page), (QStringList{"第3章", "第2章", "第1章"}));
        QCOMPARE(page->tabBar()->count(), 3);
        QCOMPARE(page->tabBar()->currentIndex(), 0);
        QCOMPARE(page->currentEdit()->getOneChapter(), chapter("第3章"));
        // This chapter already has the tab at index 2: the row count stays 3 and the current index
        // moves there.
        host.page->openChapter(chapter("第1章"));
        QCOMPARE(page->model()->rowCount(), 3);
        QCOMPARE(page->tabBar()->currentIndex(), 2);
        QCOMPARE(page->currentEdit()->getOneChapter(), chapter("第1章"));
        QVERIFY(page->currentEdit()->isVisible());

        // The middle button closes like the close button.
        Q_EMIT page->tabBar()->tabMiddleClicked(0, nullptr);
        QCOMPARE(tabNames(page), (QStringList{"第2章", "第1章"}));
    }

    // Chapters opened while the page has not been shown are held by the page, and its tab bar
    // stays empty until the first show fills it. The host is therefore shown by hand below instead
    // of through open() at the start.
    void tabsAddedBeforeTheFirstShowAppear()
    {
        Host host(m_book);
        host.page->openChapter(chapter("第1章"));
        host.page->openChapter(chapter("第2章"));
        EditWidget *page = host.page->getEditWidgets().first();
        QCOMPARE(page->tabBar()->count(), 0);
        // The catalogue stays folded away, so it reopens no chapter of its own.
        Q_EMIT host.page->catalogueWidget()->onHideButton();
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QCOMPARE(page->tabBar()->count(), 2);
        QCOMPARE(page->currentEdit()->getOneChapter(), chapter("第2章"));
        // Retried, because the editor may become visible some events after the window is exposed.
        QTRY_VERIFY(page->currentEdit()->isVisible());
    }

    // With typing still unsaved, requestCloseTab() leaves both tabs and shows a toast; once the
    // save is through, the same call closes the tab.
    void closingRefusedWhileUnsaved()
    {
        Host host(m_book);
        QVERIFY(host.open());
        host.page->openChapter(chapter("第1章"));
        host.page->openChapter(chapter("第2章"));
        EditWidget *page = host.page->getEditWidgets().first();
        ChapterEdit *editor = page->currentEdit();
        editor->moveCursor(QTextCursor::End);
        commit(editor, QStringLiteral("字"));
        // Must follow the commit directly: a wait in between would let the delayed save run, and
        // the close would be accepted. Index 0 is 第2章, the chapter opened last and the one typed
        // in.
        page->requestCloseTab(0);
        QCOMPARE(page->model()->rowCount(), 2);
        QCOMPARE(toastCount(QStringLiteral("章节内容未保存，请保存后再关闭")), 1);
        QVERIFY(settle(editor));
        page->requestCloseTab(0);
        QCOMPARE(tabNames(page), QStringList{"第1章"});
    }

    // Event 9 for a volume closes its tabs, the one still holding typing too, once
    // its editor has stored the typing into the chapter, which the recycle bin
    // keeps; no refusal. Other volumes' tabs stay.
    void deletedVolumeClosesItsTabs()
    {
        // Three chapters of one volume share the first page, while r1, from another volume, opens
        // in a second page and must outlive the first deletion.
        Host host(m_book);
        QVERIFY(host.open());
        for (const char *name : {"第1章", "第2章", "第3章", "r1"})
            host.page->openChapter(chapter(QString::fromUtf8(name)));
        QCOMPARE(host.page->getEditWidgets().size(), 2); // related material beside
        const QPointer<EditWidget> page = host.page->getEditWidgets().first();
        const QPointer<EditWidget> related = host.page->getEditWidgets().at(1);
        // Opened as 1, 2, 3, the tabs stand as 3, 2, 1, so index 1 is 第2章. The typing is thus in a
        // tab that is not in front, which a check of the current editor alone would miss.
        ChapterEdit *busy = page->editors().at(1);
        const QSharedPointer<OneChapter> typed = chapter("第2章");
        QCOMPARE(busy->getOneChapter(), typed);
        // Held here as a shared pointer because the editor is gone by the time waitIdle() is
        // called on the lane.
        const QSharedPointer<ChapterSaveLane> lane = busy->saveLane();
        busy->moveCursor(QTextCursor::End);
        commit(busy, QStringLiteral("字"));
        const auto volume = m_book->getSubsections(false).at(1);
        EventBus::post(BusEvent::chapterDeleted, volume.data());
        // Checked right after the post, with no wait: the two tabs without typing are closed by
        // the event itself, and the one with unsaved text stays for the moment.
        QCOMPARE(tabNames(page), QStringList{"第2章"});
        QCOMPARE(tabNames(related), QStringList{"r1"});
        // The last tab closes when its text is stored, and the empty page goes with it. That
        // happens later, hence the retry; QPointer turns null when the page is destroyed.
        QTRY_VERIFY(!page);
        // Gone only once stored.
        QVERIFY(typed->getText().endsWith(QStringLiteral("字")));
        QCOMPARE(toastCount(QStringLiteral("章节内容未保存，请保存后再关闭")), 0);
        lane->waitIdle();
        // The same event takes a single chapter as well as a volume. r1 is the one tab of its
        // page, so that page closes too and no page is left.
        EventBus::post(BusEvent::chapterDeleted, chapter("r1").data());
        QTRY_VERIFY(!related);
        QVERIFY(host.page->getEditWidgets().isEmpty());
    }

    // Closing the last tab emits onClosed once and takes the page out of getEditWidgets() before
    // requestCloseTab() returns. The widget itself is destroyed later, so its end is waited for.
    void closingTheLastTabClosesThePage()
    {
        Host host(m_book);
        QVERIFY(host.open());
        host.page->openChapter(chapter("第1章"));
        const QPointer<EditWidget> page = host.page->getEditWidgets().first();
        QSignalSpy closed(page.data(), &EditWidget::onClosed);
        page->requestCloseTab(0);
        QCOMPARE(closed.count(), 1);
        QVERIFY(host.page->getEditWidgets().isEmpty());
        QTRY_VERIFY(!page);
    }

    // A tab moved to a new page counts the words typed in it once.
    void movedTabCountsWordsOnce()
    {
        Host host(m_book);
        QVERIFY(host.open());
        host.page->openChapter(chapter("第1章"));
        host.page->openChapter(chapter("第2章"));
        EditWidget *first = host.page->getEditWidgets().first();
        // The runner stands in for the user at the open menu: it picks the entry with this text,
        // so showTabMenu() does not wait for a click. Tab 0 is 第2章, the last one opened.
        first->setMenuRunner(chooseInTabMenu(QStringLiteral("新页面")));
        first->showTabMenu(0);
        QCOMPARE(host.page->getEditWidgets().size(), 2);
        EditWidget *second = host.page->getEditWidgets().at(1);
        QCOMPARE(tabNames(second), QStringList{"第2章"});
        QCOMPARE(tabNames(first), QStringList{"第1章"});
        ChapterEdit *moved = second->currentEdit();
        // The editor widget itself has moved: two levels up from it stands the new page, not the
        // old one.
        QCOMPARE(moved->parentWidget()->parentWidget(), second);
        moved->moveCursor(QTextCursor::End);
        // Both pages are watched from before the commit. If the old page stayed connected to the
        // moved editor, one typed character would be reported twice: oldDeltas would be 1 and the
        // net count could reach 2.
        QSignalSpy deltas(second, &EditWidget::onTextCountAdd);
        QSignalSpy oldDeltas(first, &EditWidget::onTextCountAdd);
        commit(moved, QStringLiteral("字"));
        QVERIFY(settle(moved));
        QCOMPARE(deltas.count(), 1);
        QCOMPARE(oldDeltas.count(), 0);
        QCOMPARE(host.page->statistics().netWords(), 1);

        // Moving the last tab back closes the second page.
        const QPointer<EditWidget> gone(second);
        // The menu lists pages by number, and 页面1 is the first one. 第2章 arrives there at index 0,
        // in front of 第1章, and the second page, now without tabs, is closed.
        second->setMenuRunner(chooseInTabMenu(QStringLiteral("页面1")));
        second->showTabMenu(0);
        QCOMPARE(tabNames(first), (QStringList{"第2章", "第1章"}));
        QTRY_VERIFY(!gone);
        QCOMPARE(host.page->getEditWidgets().size(), 1);
    }

    // A new page is offered when the page has at least two tabs and there are fewer than four
    // pages, since moving a sole tab to a new page would change nothing. The move menu as a whole
    // is enabled when there is somewhere to go: another page or a possible new one. With two pages
    // and one tab, the tab can join the other page but not get a new one.
    void moveMenuEntries_data()
    {
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("tabs");
        QTest::addColumn<bool>("newPage");
        QTest::addColumn<bool>("moveMenu");
        QTest::newRow("one page, one tab") << 1 << 1 << false << false;
        QTest::newRow("one page, two tabs") << 1 << 2 << true << true;
        QTest::newRow("two pages, one tab") << 2 << 1 << false << true;
        // Four pages are the most: no new one, however many tabs.
        QTest::newRow("three pages, two tabs") << 3 << 2 << true << true;
        QTest::newRow("four pages, two tabs") << 4 << 2 << false << true;
    }
    void moveMenuEntries()
    {
        QFETCH(int, pages);
        QFETCH(int, tabs);
        QFETCH(bool, newPage);
        QFETCH(bool, moveMenu);
        Host host(m_book);
        // Six names are enough: the largest row, four pages with two tabs on the first, takes 2 +
        // 3 = 5.
        QVERIFY(host.open());
        // The first page holds the tabs of the row, every other page one.
        const QStringList names{"第1章", "第2章", "第3章", "第4章", "r1", "r2"};
        // Runs on across pages, so no chapter is opened twice.
        int next = 0;
        for (int p = 0; p < pages; ++p) {
            // Pages are made directly and filled through their own openChapter(). Opening through
            // host.page would leave the choice of page to it, and the row could not fix the
            // layout.
            EditWidget *page = host.page->newEditWidget();
            for (int t = 0; t < (p == 0 ? tabs : 1); ++t) {
                QVERIFY(next < names.size());
                const auto entry = chapter(names.at(next++));
                QVERIFY(entry);
                page->openChapter(entry);
            }
        }
        EditWidget *page = host.page->getEditWidgets().first();
        // Sets up the menu for tab 0 without running it, so its entries can be read with no menu
        // on screen.
        page->prepareTabMenu(0);
        const QList<QAction *> entries = page->moveMenu()->actions();
        QCOMPARE(entries.first()->text(), QStringLiteral("新页面"));
        QCOMPARE(entries.first()->isEnabled(), newPage);
        QCOMPARE(page->moveMenu()->isEnabled(), moveMenu);
        // 新页面 is at index 0 and the page entries begin at index 2, so one page gives 3 entries and
        // four pages give 6.
        QCOMPARE(entries.size(), 2 + pages);
        QVERIFY(!entries.at(2)->isEnabled()); // this page's own entry
    }

    // The 只读 entry is a toggle: chosen once it marks the tab and locks the editor, chosen again it
    // unlocks it. The runner set here serves both calls.
    void readOnlyEntry()
    {
        Host host(m_book);
        QVERIFY(host.open());
        host.page->openChapter(chapter("第1章"));
        EditWidget *page = host.page->getEditWidgets().first();
        page->setMenuRunner(chooseInTabMenu(QStringLiteral("只读")));
        page->showTabMenu(0);
        QVERIFY(page->model()->getTabList().at(0).onlyRead);
        QVERIFY(page->currentEdit()->isReadOnly());
        page->showTabMenu(0);
        QVERIFY(!page->currentEdit()->isReadOnly());
    }

    // A chapter whose text is still to come from the cloud (its pull ended without it here,
    // with no service; the next sync brings it) takes no text, keys or an input method's,
    // whatever its tab's 只读 did meanwhile: nothing is shown that the text would replace.
    // Once the text is here, the editor takes text exactly while its tab is not marked 只读,
    // and what it takes is stored.
    void chapterWaitingForItsTextTakesNoText_data()
    {
        QTest::addColumn<int>("marks");        // times 只读 is chosen in the tab menu meanwhile
        QTest::addColumn<bool>("inputMethod"); // typed through an input method, not keys
        QTest::newRow("marked 只读 meanwhile") << 1 << false;
        QTest::newRow("marked and unmarked meanwhile") << 2 << false;
        QTest::newRow("an input method's commit meanwhile") << 0 << true;
        QTest::newRow("marked and unmarked, an input method's commit meanwhile") << 2 << true;
        QTest::newRow("marked 只读 meanwhile, an input method's commit") << 1 << true;
    }
    // Two reasons can hold the editor read-only: the missing text and the 只读 mark. The test
    // changes the mark while the text is missing, brings the text in, then checks that just the
    // mark still counts.
    void chapterWaitingForItsTextTakesNoText()
    {
        QFETCH(int, marks);
        QFETCH(bool, inputMethod);
        const QSharedPointer<OneChapter> waiting = chapter("第1章");
        // A cloud id together with an empty text time makes the chapter count as one whose text is
        // only in the cloud. This has to be set before the chapter is opened, as the editor reacts
        // to it on opening.
        waiting->setYunId(5);
        waiting->setTextUpdatedAt(QDateTime());
        QVERIFY(waiting->isTextOnlyInCloud());
        Host host(m_book);
        QVERIFY(host.open());
        host.page->openChapter(waiting);
        EditWidget *page = host.page->getEditWidgets().first();
        ChapterEdit *editor = page->currentEdit();
        QVERIFY(editor);
        QVERIFY(focusEditor(editor));
        // The placeholder changes when the pull has ended without the text, which takes a while.
        // It is not part of the document, so toPlainText() stays empty.
        QTRY_VERIFY(editor->placeholderText().contains(QStringLiteral("未能从云端获取")));
        QVERIFY(editor->isReadOnly());
        QWindow *window = host.windowHandle();
        QVERIFY(window);
        // Keys go to the window and from there to the widget with the focus, as real ones do, so
        // focusEditor() above is needed. toLatin1() limits the key rows to Latin letters.
        const auto type = [&](const QString &text) {
            if (inputMethod) {
                commit(editor, text);
                return;
            }
            for (const QChar key : text)
                QTest::keyClick(window, key.toLatin1());
        };
        const auto chooseReadOnly = [page, &waiting] {
            page->setMenuRunner(chooseInTabMenu(QStringLiteral("只读")));
            page->showTabMenu(page->indexOfChapter(waiting));
        };

        for (int mark = 0; mark < marks; ++mark)
            chooseReadOnly();
        // Each choice flips the mark: after one the tab is marked, after none or two it is not.
        const bool marked = marks % 2 == 1;
        QCOMPARE(page->model()->getTabList().at(page->indexOfChapter(waiting)).onlyRead, marked);
        // Holds for two choices as well: taking the mark away must not unlock an editor whose text
        // is still missing.
        QVERIFY(editor->isReadOnly());
        type(QStringLiteral("abc"));
        QCOMPARE(editor->toPlainText(), QString());
        QVERIFY(waiting->isTextOnlyInCloud());

        // The sync stores the text and tells the open editors.
        const QString cloudText = QStringLiteral("云端的文字");
        // Passing a text time along with the text ends the waiting state. The open editor takes
        // the text over on the event posted next.
        QVERIFY(waiting->setText(cloudText, QVariant(), QDateTime::currentDateTime()));
        QVERIFY(!waiting->isTextOnlyInCloud());
        EventBus::post(BusEvent::chapterTextChanged, waiting.data());
        QCOMPARE(editor->toPlainText(), cloudText);
        QCOMPARE(editor->isReadOnly(), marked);
        QString expected = cloudText;
        // Read just before typing, because the reload decides where the cursor stands; the
        // expected text gets the new letters at that same place.
        int at = editor->textCursor().position();
        type(QStringLiteral("xyz"));
        if (!marked)
            expected.insert(at, QStringLiteral("xyz"));
        QCOMPARE(editor->toPlainText(), expected);
        // In the marked rows xyz was refused, so expected is still the cloud text here and gains
        // uvw alone.
        if (marked) {
            // Unmarked, nothing else keeps it read-only.
            chooseReadOnly();
            QVERIFY(!editor->isReadOnly());
            at = editor->textCursor().position();
            type(QStringLiteral("uvw"));
            expected.insert(at, QStringLiteral("uvw"));
            QCOMPARE(editor->toPlainText(), expected);
        }
        QVERIFY(settle(editor));
        // Compares with what the book has stored, not with the editor, so it has to come after
        // settle().
        QCOMPARE(storedText(m_book, waiting->id().toLongLong()), expected);
    }

    // Ctrl+F opens the bar with the selected text in its field, and a second Ctrl+F hides it.
    void findBarToggles()
    {
        QVERIFY(chapter("第1章")->setText(QStringLiteral("找到这个词")));
        Host host(m_book);
        QVERIFY(host.open());
        host.page->openChapter(chapter("第1章"));
        EditWidget *page = host.page->getEditWidgets().first();
        ChapterEdit *editor = page->currentEdit();
        QTextCursor cursor = editor->textCursor();
        // Positions 2 to 4 of 找到这个词 select 这个, the text the field must show.
        cursor.setPosition(2);
        cursor.setPosition(4, QTextCursor::KeepAnchor);
        editor->setTextCursor(cursor);
        QTest::keyClick(page, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(page->findBar()->isVisible());
        QLineEdit *field = page->findBar()->findChild<QLineEdit *>();
        QVERIFY(field);
        QCOMPARE(field->text(), QStringLiteral("这个"));
        QTest::keyClick(page, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(page->findBar()->isHidden());
    }

    // The bar follows the tab in front: a search started in one tab goes on in
    // the next one, with that tab's matches counted.
    void findBarWorksOnTheTabShown()
    {
        // The two chapters differ in their number of matches, 2 and 3, so a count kept from the
        // other tab shows up. In the second text 词 stands at 2, 4 and 6.
        QVERIFY(chapter("第1章")->setText(QStringLiteral("甲词甲词")));
        QVERIFY(chapter("第2章")->setText(QStringLiteral("乙乙词乙词乙词")));
        Host host(m_book);
        QVERIFY(host.open());
        // Opened first so that 第1章 ends up in front, where the search begins.
        host.page->openChapter(chapter("第2章"));
        host.page->openChapter(chapter("第1章"));
        EditWidget *page = host.page->getEditWidgets().first();
        ChapterEdit *first = page->currentEdit();
        QCOMPARE(first->getOneChapter(), chapter("第1章"));
        page->toggleFindBar();
        QLineEdit *field = page->findBar()->findChild<QLineEdit *>();
        QVERIFY(field);
        field->setText(QStringLiteral("词"));
        QLabel *count = page->findBar()->findChild<QLabel *>(QStringLiteral("searchCount"));
        QVERIFY(count);
        QTRY_COMPARE(count->text(), QStringLiteral("2 个结果"));

        page->tabBar()->setCurrentIndex(page->indexOfChapter(chapter("第2章")));
        ChapterEdit *second = page->currentEdit();
        QCOMPARE(second->getOneChapter(), chapter("第2章"));
        // No new search is typed: the change of tab alone has the bar count again, this time in
        // 第2章.
        QTRY_COMPARE(count->text(), QStringLiteral("3 个结果"));
        auto *down = page->findBar()->findChild<QAbstractButton *>(QStringLiteral("searchDown"));
        QVERIFY(down);
        // The cursor of 第2章 is still at its start, so the first step down selects the match at 2
        // and the next one the match at 4.
        QTest::mouseClick(down, Qt::LeftButton);
        QCOMPARE(second->textCursor().selectedText(), QStringLiteral("词"));
        QCOMPARE(second->textCursor().selectionStart(), 2);
        QTest::mouseClick(down, Qt::LeftButton);
        QCOMPARE(second->textCursor().selectionStart(), 4);
    }

    // A text changed outside the editor is loaded on the event without being treated as typing;
    // otherwise the reload would start a save of its own.
    void chapterTextChangedReloadsWithoutSaving()
    {
        Host host(m_book);
        QVERIFY(host.open());
        host.page->openChapter(chapter("第1章"));
        ChapterEdit *editor = host.page->getEditWidgets().first()->currentEdit();
        QVERIFY(chapter("第1章")->setText(QStringLiteral("　　外面改过的文字。")));
        // Set up before the event, so that a save status sent during the reload is caught as well.
        QSignalSpy status(editor, &ChapterEdit::onSaveAvailable);
        EventBus::post(BusEvent::chapterTextChanged, chapter("第1章").data());
        QCOMPARE(editor->toPlainText(), QStringLiteral("　　外面改过的文字。"));
        // Twice the save delay, long enough for a save started by the reload to show itself.
        QTest::qWait(2 * ChapterEdit::SaveDelayMs);
        QCOMPARE(status.count(), 0);
    }
};

PN_EDITOR_TEST_MAIN(TestEditWidget)
#include "tst_editwidget.moc"
