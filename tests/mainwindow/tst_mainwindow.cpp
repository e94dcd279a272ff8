// The main window: its home tab and page, book tabs opened and closed by the
// bus, the notice badge, keep-in-front and the refusals of the writing lock.
#include "book/onebook.h"
#include "core/appconfig.h"
#include "core/busevent.h"
#include "core/eventbus.h"
#include "core/settingutil.h"
#include "core/skinmanager.h"
#include "core/utils.h"
#include "editor/chapteredit.h"
#include "editpage/cataloguewidget.h"
#include "editpage/editpage.h"
#include "editpage/editpagecloud.h"
#include "editpage/editwidget.h"
#include "editpage/tabbarmodel.h"
#include "lock/lockutil.h"
#include "mainwindow/booklistwidget.h"
#include "mainwindow/bookplaceholderpage.h"
#include "mainwindow/mainpage.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/mywritewidget.h"
#include "mainwindow/usermsgwidget.h"
#include "tests/book/bookfixture.h"
#include "tests/editor/editorfixture.h"
#include "tests/lock/lockspy.h"
#include "tests/mainwindow/userinfospy.h"
#include "tests/support/darkskin.h"
#include "tests/support/lookprobe.h"
#include "tests/support/savedtext.h"
#include "tests/support/testworld.h"
#include "ui/framework/toastdialog.h"
#include "widgets/customtab.h"
#include "widgets/customtabbar.h"
#include "widgets/roundimageview.h"
#include "widgets/svgpushbutton.h"
#include "widgets/svgtoolbutton.h"

#include <QListView>

#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QSqlDatabase>
#include <QStackedWidget>
#include <QtTest>

#include <algorithm>

namespace {

// Environment variable that links two tests: banNoticeNamesTheConfiguredContact sets it for the
// process it starts, and childBanNoticeNamesTheContact reads it there. Unset or empty means a
// normal run, in which the child test skips itself.
const char *const kChildContactVariable = "PN_CHILD_SUPPORT_CONTACT";

// A book page that may refuse to close, as a page with unsaved text does.
class RefusingPage : public InitWidget
{
public:
    explicit RefusingPage(QWidget *parent)
        : InitWidget(parent)
    {}
    // Counts the question before answering, so a test can tell a page that agreed from one that
    // was not asked.
    bool requireClose() override
    {
        ++asked;
        return agrees;
    }
    // Static, because the page is often built by a factory inside the window and the test must set
    // the answer without holding a pointer to it. Both values outlive a test, so init() puts them
    // back.
    static inline bool agrees = true;
    static inline int asked = 0;
};

// The bus carries an untyped pointer, here the address of a local shared pointer. That address is
// good only until this function returns, so a receiver that needs the book longer must copy the
// shared pointer. The tests check the tabs straight after posting and so count on delivery during
// the call.
void post(int event, const QSharedPointer<OneBook> &book)
{
    QSharedPointer<OneBook> payload = book;
    EventBus::post(event, &payload);
}

// Finds the stack by its object name, so renaming "mainStack" in the window breaks every test that
// uses this helper.
QWidget *shownPage(MainWindow &window)
{
    return window.findChild<QStackedWidget *>(QStringLiteral("mainStack"))->currentWidget();
}

// Gives an empty string when the parent has no toast. Several texts are joined with "|", so a
// startsWith check speaks of the first toast and an endsWith check of the last.
QString toastTexts(QWidget *parent)
{
    QStringList texts;
    for (ToastDialog *toast : ToastDialog::toastsOf(parent))
        texts << toast->text();
    return texts.join(u'|');
}

// The edit page's cloud calls stay on this computer: the tests here are about
// closing, and no request may leave for a real service.
class QuietCloud : public EditPageCloud
{
public:
    // The callback is dropped, not called: whatever the page wanted to do after the upload does
    // not happen in these tests.
    void uploadCloudBook(QSharedPointer<OneBook>, const QList<QSharedPointer<OneChapter>> &,
                         std::function<void()>) override
    {}
    // The reply is left uncalled here too, so the page sees neither success nor failure.
    void addDayCount(const QJsonArray &, Reply) override {}
    void cancelWordLock(bool, int, Reply) override {}
};

} // namespace

// Qt Test runs the private slots in the order they are declared, with init() and cleanup() around
// every test and every data row. A slot ending in _data supplies the rows of the test it is named
// after. Each test starts with a shown window for user 11; those that depend on what happens while
// the window is built drop it, prepare the stored state and build another.
class TestMainWindow : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void homeTabAndPages();
    void bookTabs();
    void selectedTabClosedShowsTheNextPage();
    void bookTabCloseAsksThePage();
    void noticeBadgeAndButton();
    void navigation_data();
    void navigation();
    void keepInFrontFollowsTheLock();
    void closeRefusedWhileLocked();
    void closeAsksEveryPage();
    void closingRightAfterTypingKeepsTheText_data();
    void closingRightAfterTypingKeepsTheText();
    void cardOpensTheBookWithTheCaretRestored_data();
    void cardOpensTheBookWithTheCaretRestored();
    void banNoticeEscapesTheReason();
    void childBanNoticeNamesTheContact();
    void banNoticeNamesTheConfiguredContact();
    void loginSettlesAForcedExit();
    void userCard_data();
    void userCard();
    void skinLook_data();
    void skinLook();

private:
    // Declared before the window, so it is also destroyed after it if cleanup() has not already
    // released both.
    std::unique_ptr<UserInfoSpy> m_userInfo;
    std::unique_ptr<MainWindow> m_window;
};

// The order matters: lock state, login and factories are settled before the window is built,
// because its constructor already acts on them. A ban or an unfinished lock left in the store
// would put a toast over the new window.
void TestMainWindow::init()
{
    LockUtil::resetForTests();
    LockUtil::setForcedExitReporter({});
    Utils::resetExiting();
    LockTest::login(11);
    LockTest::clearStored(11);
    // An empty factory brings back the default book page, the BookPlaceholderPage that bookTabs()
    // expects.
    MainWindow::setBookPageFactory({});
    RefusingPage::agrees = true;
    RefusingPage::asked = 0;
    // Must exist before the window is shown, since the user card sends its first requests at that
    // moment.
    m_userInfo = std::make_unique<UserInfoSpy>();
    m_window = std::make_unique<MainWindow>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

// The lock goes first and the exiting flag is raised before the window is destroyed, so a page
// left by a failed test has no say in it. The spy outlives the window that uses it, and the flag
// is cleared last so that it does not leak into the next test.
void TestMainWindow::cleanup()
{
    LockUtil::resetForTests();
    Utils::setExiting();
    m_window.reset();
    m_userInfo.reset();
    Utils::resetExiting();
}

void TestMainWindow::homeTabAndPages()
{
    MainWindow &w = *m_window;
    QCOMPARE(w.objectName(), QStringLiteral("MainWindow"));
    QCOMPARE(w.minimumSize(), QSize(1200, 800));
    QCOMPARE(w.getTabBar()->count(), 1);
    QCOMPARE(w.getTabBar()->tabAt(0)->objectName(), QStringLiteral("homeTab"));
    QCOMPARE(w.getTabBarModel()->data(w.getTabBarModel()->index(0), TabRole::Text).toString(),
             QStringLiteral("首页"));
    QCOMPARE(shownPage(w), static_cast<QWidget *>(w.getMainPage()));
    MainPage *home = w.getMainPage();
    const QStringList texts = {QStringLiteral("我的创作"), QStringLiteral("我的消息"),
                               QStringLiteral("排行总榜"), QStringLiteral("开房拼字")};
    // The texts stand in the order of MainPage's page indexes. A fifth page needs a fifth text
    // here, or texts.at(i) runs past the list.
    for (int i = 0; i < MainPage::PageCount; ++i) {
        QCOMPARE(home->navigationButton(i)->text(), texts.at(i));
        QVERIFY(home->page(i));
        QCOMPARE(home->page(i)->isVisible(), i == MainPage::MyWrite);
    }
    QCOMPARE(home->navigationIndex(), int(MainPage::MyWrite));
}

// Row 0 is the home tab, so the first book lands on row 1 and the second on row 2. Closing the
// first moves the second up to row 1.
void TestMainWindow::bookTabs()
{
    MainWindow &w = *m_window;
    const QSharedPointer<OneBook> a = BookFixture::newBook(11, false, QStringLiteral("甲书"));
    const QSharedPointer<OneBook> b = BookFixture::newBook(11, false, QStringLiteral("乙书"));
    QVERIFY(a && b);

    post(BusEvent::openBook, a);
    QCOMPARE(w.getTabBar()->count(), 2);
    QCOMPARE(w.getTabBar()->currentIndex(), 1);
    auto *pageA = qobject_cast<BookPlaceholderPage *>(shownPage(w));
    QVERIFY(pageA);
    QCOMPARE(pageA->book(), a);

    // Again: no second page, the tab is selected again.
    w.getTabBar()->setCurrentIndex(0);
    // The home tab was selected just before, so the index going back to 1 shows that the event
    // selected the existing tab and did not merely leave it alone.
    post(BusEvent::openBook, a);
    QCOMPARE(w.getTabBar()->count(), 2);
    QCOMPARE(w.getTabBar()->currentIndex(), 1);
    QCOMPARE(shownPage(w), static_cast<QWidget *>(pageA));

    post(BusEvent::openBook, b);
    QCOMPARE(w.getTabBar()->count(), 3);
    QCOMPARE(w.getTabBar()->currentIndex(), 2);
    QWidget *pageB = shownPage(w);
    QVERIFY(pageB != pageA);

    // A book without a tab: nothing.
    post(BusEvent::closeBook, BookFixture::newBook(11, false, QStringLiteral("丙书")));
    QCOMPARE(w.getTabBar()->count(), 3);

    // The page is deleted later from the event loop, not inside the closing call. The guarded
    // pointer turns null when that happens, and QTRY_VERIFY keeps the loop running until then;
    // pageA must not be used after this point.
    QPointer<QWidget> guardA(pageA);
    post(BusEvent::closeBook, a);
    QCOMPARE(w.getTabBar()->count(), 2);
    // Three tabs became two: the row that held the first book now holds the second, so the model
    // must have removed the right one.
    QCOMPARE(w.getTabBarModel()->getTabList().at(1).data.value<QSharedPointer<OneBook>>(), b);
    QTRY_VERIFY(!guardA);
}

// Closes the selected tab while there are neighbours on both sides. Which row takes over is left
// open; what must hold is that the stack and the tab model agree about it.
void TestMainWindow::selectedTabClosedShowsTheNextPage()
{
    MainWindow &w = *m_window;
    const QSharedPointer<OneBook> a = BookFixture::newBook(11, false, QStringLiteral("甲"));
    const QSharedPointer<OneBook> b = BookFixture::newBook(11, false, QStringLiteral("乙"));
    post(BusEvent::openBook, a);
    post(BusEvent::openBook, b);
    w.getTabBar()->setCurrentIndex(1);
    post(BusEvent::closeBook, a);
    // Whatever row is selected now, the stack shows its page.
    const int current = w.getTabBar()->currentIndex();
    QCOMPARE(shownPage(w), w.getTabBarModel()->getTabList().at(current).widget);
}

void TestMainWindow::bookTabCloseAsksThePage()
{
    MainWindow &w = *m_window;
    // Must be set before the book is opened, since the page is built at that moment. The page
    // ignores the book and belongs to the parent it is given.
    MainWindow::setBookPageFactory(
        [](const QSharedPointer<OneBook> &, QWidget *parent) { return new RefusingPage(parent); });
    const QSharedPointer<OneBook> a = BookFixture::newBook(11, false, QStringLiteral("甲"));
    post(BusEvent::openBook, a);
    QPointer<QWidget> page(shownPage(w));

    RefusingPage::agrees = false;
    // The request a user makes on the tab itself; further down the same page is closed through the
    // closeBook event, so both routes are covered.
    w.getTabBar()->requestCloseTab(w.getTabBar()->tabAt(1));
    QCOMPARE(RefusingPage::asked, 1);
    QCOMPARE(w.getTabBar()->count(), 2);
    // Carries out deletions that are already scheduled. Had the refused close still called
    // deleteLater() on the page, the guarded pointer would be null in the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(page);
    // The whole window asks the same page.
    QVERIFY(!w.requireClose());

    RefusingPage::agrees = true;
    post(BusEvent::closeBook, a);
    QCOMPARE(w.getTabBar()->count(), 1);
    QTRY_VERIFY(!page);
    QCOMPARE(shownPage(w), static_cast<QWidget *>(w.getMainPage()));
}

void TestMainWindow::noticeBadgeAndButton()
{
    MainWindow &w = *m_window;
    SvgPushButton *messages = w.getMainPage()->navigationButton(MainPage::MyMessage);
    // The count travels in the pointer value itself and is not an address: 3 becomes the pointer
    // 3, and zero is the null pointer posted below, which hides the red points. A receiver must
    // not dereference it.
    EventBus::post(BusEvent::unreadCountChanged, reinterpret_cast<void *>(qintptr(3)));
    QVERIFY(w.getNoticeButton()->isShowRedPoint());
    QVERIFY(messages->isShowRedPoint());
    EventBus::post(BusEvent::unreadCountChanged, nullptr);
    QVERIFY(!w.getNoticeButton()->isShowRedPoint());
    QVERIFY(!messages->isShowRedPoint());

    // Puts a book in front, so that the click has to change the tab as well as the page inside the
    // home tab.
    post(BusEvent::openBook, BookFixture::newBook(11));
    QCOMPARE(w.getTabBar()->currentIndex(), 1);
    QTest::mouseClick(w.getNoticeButton(), Qt::LeftButton);
    QCOMPARE(w.getTabBar()->currentIndex(), 0);
    QCOMPARE(w.getMainPage()->navigationIndex(), int(MainPage::MyMessage));
    QVERIFY(w.getMainPage()->page(MainPage::MyMessage)->isVisible());
    QVERIFY(!w.getMainPage()->page(MainPage::MyWrite)->isVisible());

    // A chat to start leads to the same page.
    w.getMainPage()->setNavigationIndex(MainPage::UserRank);
    // Now both the tab and the home page's section are wrong for a chat, and the event has to
    // correct each of them.
    w.getTabBar()->setCurrentIndex(1);
    EventBus::post(BusEvent::startChat, nullptr);
    QCOMPARE(w.getTabBar()->currentIndex(), 0);
    QCOMPARE(w.getMainPage()->navigationIndex(), int(MainPage::MyMessage));
}

// The columns are the page set first, the page asked for next and the page expected to show. Valid
// indexes are 0 to 3, so asking for 4 or -1 from page 2 leaves page 2 showing.
void TestMainWindow::navigation_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("shown");
    QTest::newRow("to messages") << 0 << 1 << 1;
    QTest::newRow("to rooms") << 1 << 3 << 3;
    QTest::newRow("past the end") << 2 << 4 << 2;
    QTest::newRow("negative") << 2 << -1 << 2;
    QTest::newRow("the visible one") << 3 << 3 << 3;
}

void TestMainWindow::navigation()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, shown);
    MainPage *home = m_window->getMainPage();
    home->setNavigationIndex(from);
    home->setNavigationIndex(to);
    QCOMPARE(home->navigationIndex(), shown);
    // Checks all the pages, not just the expected one, so a page that stays visible under the new
    // one is caught.
    for (int i = 0; i < MainPage::PageCount; ++i)
        QCOMPARE(home->page(i)->isVisible(), i == shown);
}

void TestMainWindow::keepInFrontFollowsTheLock()
{
    MainWindow &w = *m_window;
    // A null payload announces that there is no lock. Without a lock before it, the event must
    // leave the window as it is.
    EventBus::post(BusEvent::writingLockChanged, nullptr);
    QVERIFY(!w.isKeptInFront());

    LockUtil::startLock(false, 800);
    QVERIFY(w.isKeptInFront());
    QVERIFY(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Qt hides a window when its flags are changed, so the window has to be shown again after the
    // stay-on-top flag is set, and once more after it is cleared below.
    QVERIFY(w.isVisible());
    // A second announcement keeps the one timer.
    EventBus::post(BusEvent::writingLockChanged, reinterpret_cast<void *>(1));
    QVERIFY(w.isKeptInFront());

    // The lock asked for 800 words and 800 are written: 800 - 800 = 0 ends it, and the window is
    // released without a call to stopLock().
    LockUtil::reduceLockCount(800);
    QVERIFY(!w.isKeptInFront());
    QVERIFY(!w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(w.isVisible());
}

void TestMainWindow::closeRefusedWhileLocked()
{
    MainWindow &w = *m_window;
    LockUtil::startLock(true, 5);
    QVERIFY(!w.close());
    QVERIFY(w.isVisible());
    // The refusal's toast lies over the central widget, not over the window itself, so it has to
    // be looked for there.
    QWidget *central = w.centralWidget();
    QVERIFY2(toastTexts(central).contains(LockUtil::lockedToastText()),
             qPrintable(toastTexts(central)));
    // A log-out asks every window: refused too, even with the exiting flag set.
    QVERIFY(!Utils::requireCloseAll());
    // The exiting flag normally means that no page is asked, as closeAsksEveryPage() shows. The
    // lock must be tested before that shortcut, or setting the flag would be a way out of it.
    Utils::setExiting();
    QVERIFY(!w.requireClose());
    Utils::resetExiting();
    ToastDialog::removeToast(central, nullptr);

    LockUtil::stopLock();
    QVERIFY(Utils::requireCloseAll());
}

void TestMainWindow::closeAsksEveryPage()
{
    MainWindow &w = *m_window;
    // Placed inside a section of the home page that is not showing, so the window has to look into
    // nested and hidden widgets to find it.
    auto *busy = new RefusingPage(w.getMainPage()->page(MainPage::PkRoom));
    RefusingPage::agrees = false;
    QVERIFY(!w.close());
    QVERIFY(w.isVisible());
    QCOMPARE(RefusingPage::asked, 1);

    // While exiting nobody is asked.
    Utils::setExiting();
    QVERIFY(w.requireClose());
    QCOMPARE(RefusingPage::asked, 1);
    Utils::resetExiting();
    // The section it was placed in owns it. Deleting it here takes it out of its parent, so the
    // window does not delete it a second time.
    delete busy;
}

void TestMainWindow::closingRightAfterTypingKeepsTheText_data()
{
    QTest::addColumn<bool>("wholeWindow");
    QTest::newRow("book tab closed") << false;
    QTest::newRow("main window closed") << true;
}

// While the program ends (log-out, the session ending) no page is asked: a book tab or
// the whole window closes with typing the editor has not stored yet, and the tab was
// the last holder of the book. The text is in the file all the same, and the book,
// let go after its editor's last save, leaves no connection to it open here.
void TestMainWindow::closingRightAfterTypingKeepsTheText()
{
    QFETCH(bool, wholeWindow);
    // Installed before a page is built, and kept until the last page is gone, so that closing a
    // book sends nothing out.
    EditPageCloud::setInstance(std::make_shared<QuietCloud>());
    MainWindow::setBookPageFactory([](const QSharedPointer<OneBook> &book, QWidget *parent) {
        return new EditPage(book, parent);
    });
    const QString first = QStringLiteral("第一句写完了。");
    const QString second = QStringLiteral("第二句刚打完。");
    // The last save and the release of the book race: a few rounds make a lost text show.
    for (int round = 0; round < 3; ++round) {
        // The row that closes the whole window destroys it in each round, so rounds two and three
        // need a new one. The row that closes the tab keeps using the first.
        if (!m_window) {
            m_window = std::make_unique<MainWindow>();
            m_window->show();
            QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        }
        QSharedPointer<OneBook> book =
            BookFixture::newBook(11, false, QStringLiteral("关前%1").arg(round));
        QVERIFY(book);
        // Path and chapter id are noted now, because the book and the chapter are let go before
        // the file is read.
        const QString path = BookFixture::pathOf(book);
        QSharedPointer<OneChapter> chapter = book->getSelectedChapter();
        QVERIFY(chapter);
        const qint64 id = chapter->id().toLongLong();
        post(BusEvent::openBook, book);
        auto *page = qobject_cast<EditPage *>(shownPage(*m_window));
        QVERIFY(page);
        // The catalogue is filled after the page appears, and the chapter is opened once its model
        // exists. The long limit allows for a slow machine; the wait ends as soon as the model is
        // there.
        QVERIFY(QTest::qWaitFor([page] { return page->catalogueWidget()->chapterModel(); }, 20000));
        page->openChapter(chapter);
        QVERIFY(!page->getEditWidgets().isEmpty());
        ChapterEdit *editor = page->getEditWidgets().first()->currentEdit();
        QVERIFY(editor);
        QCOMPARE(editor->getOneChapter(), chapter);
        QVERIFY(QTest::qWaitFor([editor] { return editor->isVisible(); }, 5000));
        // Holding the lane by shared pointer keeps it alive after the editor is destroyed, so
        // savedText() can still use it to get at the last save.
        const QSharedPointer<ChapterSaveLane> lane = editor->saveLane();
        // Both sentences are added at the end of the chapter, which is what the final endsWith
        // check relies on.
        editor->moveCursor(QTextCursor::End);
        EditorFixture::commit(editor, first);
        // Waiting for the first sentence to be stored leaves the second as the one piece of typing
        // that can still be lost.
        QVERIFY(QTest::qWaitFor([editor] { return editor->getSaveStatus() == SaveStatus::Saved; },
                                20000));
        EditorFixture::commit(editor, second);
        // No event loop runs between the typing and this check, so the delayed save has had no
        // chance to start. Waiting here would defeat the test.
        QCOMPARE(editor->getSaveStatus(), int(SaveStatus::Changed));
        // Drops the test's own references, so that the tab is the last holder and closing it
        // really releases the book.
        chapter.clear();
        book.clear();

        // With the flag set, the page is not asked through requireClose(), so the text cannot be
        // rescued by a save made there. It has to survive the destruction of the editor.
        Utils::setExiting();
        if (wholeWindow) {
            // As the program's end takes it down once its loop has stopped (a close
            // accepted here would stop the loops of the rest of this test too).
            m_window.reset();
        } else {
            m_window->getTabBar()->requestCloseTab(m_window->getTabBar()->tabAt(1));
            QCOMPARE(m_window->getTabBar()->count(), 1);
            // Destroys the closed page now. Otherwise the editor would still be alive, and its
            // last save not yet made, when the file is read.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        Utils::resetExiting();

        const SavedText saved = savedText(*lane, path, id);
        QVERIFY2(saved.openConnections.isEmpty(), qPrintable(saved.openConnections.join(u',')));
        QVERIFY(saved.found);
        // The first sentence alone would mean that the last save was lost; both must be there, in
        // the order typed.
        QVERIFY2(saved.text.endsWith(first + second),
                 qPrintable(QStringLiteral("round %1: %2").arg(round).arg(saved.text)));
    }
    // Factory and cloud are shared by the whole program, so they are put back for the tests that
    // follow.
    MainWindow::setBookPageFactory({});
    EditPageCloud::setInstance(nullptr);
}

void TestMainWindow::cardOpensTheBookWithTheCaretRestored_data()
{
    QTest::addColumn<bool>("doubleClick");
    QTest::newRow("click") << false;
    QTest::newRow("double click") << true;
}

// A card opens its book on the first click, so the second click of a double click
// comes down on the page that has just appeared, where the chapter editor now lies
// under the pointer. The book still opens as the author left it: the caret where it
// was, nothing selected for the first keystroke to replace. The editor's own double
// clicks select as ever.
void TestMainWindow::cardOpensTheBookWithTheCaretRestored()
{
    QFETCH(bool, doubleClick);
    const QString name = doubleClick ? QStringLiteral("双击书") : QStringLiteral("单击书");
    // Different from 0, where a fresh editor's caret stands, so a caret that was not restored
    // cannot pass for one that was.
    const int caret = 4;
    {
        const QSharedPointer<OneBook> book = BookFixture::newBook(11, false, name);
        QVERIFY(book);
        const QSharedPointer<OneChapter> chapter = book->getSelectedChapter();
        QVERIFY(chapter);
        QString text;
        // Forty long lines fill the editor, so the place where the card was clicked has text under
        // it. A double click on empty ground would select nothing and prove nothing.
        for (int i = 0; i < 40; ++i)
            text += QStringLiteral("这一段正文写得很长很长，一直写到整行都是字为止还不停下来。\n");
        QVERIFY(chapter->setText(text));
        // Set after the text, since position 4 exists only once the chapter has characters. The
        // book is then let go at the end of the block, and the shelf has to load it by itself.
        chapter->setSelection(caret);
    }
    // The window from init() was built without the real shelf. Page factories take effect while
    // the window is built, so it has to be made again.
    m_window.reset();
    const bool autoCloud = SettingUtil::getCloseAutoCloud();
    SettingUtil::setCloseAutoCloud(true);
    EditPageCloud::setInstance(std::make_shared<QuietCloud>());
    MainWindow::setBookPageFactory([](const QSharedPointer<OneBook> &book, QWidget *parent) {
        return new EditPage(book, parent);
    });
    // The home page with its real shelf, as the program builds it.
    MainPage::setPageFactory(MainPage::MyWrite,
                             [](QWidget *parent) { return new MyWriteWidget(parent); });
    m_window = std::make_unique<MainWindow>();
    // The factory was needed just for the constructor above; clearing it at once keeps later
    // windows on the default page even if this test fails further down.
    MainPage::setPageFactory(MainPage::MyWrite, {});
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    auto *shelf = m_window->findChild<BookListWidget *>();
    QVERIFY(shelf);
    QListView *view = shelf->getListView();
    QModelIndex card;
    // The shelf loads in the background, so the rows are searched again on each try until loading
    // is over and the card with this test's book name is found.
    QVERIFY(QTest::qWaitFor(
        [&] {
            if (shelf->isLoading() || !view->model())
                return false;
            for (int row = 0; row < view->model()->rowCount(); ++row) {
                const QModelIndex index = view->model()->index(row, 0);
                if (index.data(Qt::UserRole).value<QSharedPointer<OneBook>>()->getBookName() ==
                    name)
                    card = index;
            }
            return card.isValid();
        },
        20000));
    // Must come before the position is worked out: a card outside the visible part would give a
    // point outside the view.
    view->scrollTo(card);
    QWindow *window = m_window->windowHandle();
    // The card's rectangle is in the viewport's coordinates, while the events below go to the
    // native window, so the centre is converted to the window's coordinates first and to the
    // screen's next.
    const QPoint at = view->viewport()->mapTo(m_window.get(), view->visualRect(card).center());
    const QPointF global = window->mapToGlobal(at);
    // The clicks as the windowing system hands them over, with times of their own: the
    // second press counts as a double click however long the page took to appear here.
    int time = QTest::lastMouseTimestamp + 10000;
    // One press and one release, each a millisecond after the event before. If time starts at
    // 10000, the first click has 10001 and 10002, and the second press has 10003: 2 ms after the
    // first press, well inside the double-click interval.
    const auto click = [&] {
        qt_handleMouseEvent(window, at, global, Qt::LeftButton, Qt::LeftButton,
                            QEvent::MouseButtonPress, Qt::NoModifier, ++time);
        // The fourth argument is the set of buttons still held, so it is empty on release, while
        // the fifth names the button that changed.
        qt_handleMouseEvent(window, at, global, Qt::NoButton, Qt::LeftButton,
                            QEvent::MouseButtonRelease, Qt::NoModifier, ++time);
        QCoreApplication::processEvents();
    };
    click();
    // The first click alone must open the book: its tab is the last one and is selected before a
    // second click is sent.
    QCOMPARE(m_window->getTabBar()->currentIndex(), m_window->getTabBar()->count() - 1);
    auto *page = qobject_cast<EditPage *>(shownPage(*m_window));
    QVERIFY(page);
    ChapterEdit *editor = nullptr;
    // The editor is looked up afresh on each try, since the page creates it after appearing. Caret
    // and visibility are awaited together, because the second click may come only after the book
    // is fully restored.
    QVERIFY(QTest::qWaitFor(
        [&] {
            editor = page->getEditWidgets().isEmpty()
                         ? nullptr
                         : page->getEditWidgets().first()->currentEdit();
            return editor && editor->isVisible() && editor->textCursor().position() == caret;
        },
        20000));
    QCoreApplication::processEvents();
    // The pointer has not moved: it lies over the chapter's text now.
    QCOMPARE(m_window->childAt(at), editor->viewport());
    if (doubleClick)
        click();
    // A double click taken by the editor would select the word under the pointer, and a plain
    // click would move the caret away from 4; neither may happen.
    QCOMPARE(editor->textCursor().selectedText(), QString());
    QCOMPARE(editor->textCursor().position(), caret);

    // A double click of the author's own, in the editor, selects.
    time += 10000;
    // Ten seconds after the last event, this press starts a new pair and does not count as the
    // second half of the earlier one. The click after it completes the double click.
    click();
    click();
    QVERIFY(editor->textCursor().hasSelection());
    // Qt Test stamps its own mouse events from this clock. Moving it past the times used here
    // keeps later tests' clicks from appearing older than these, or from joining them as a double
    // click.
    QTest::lastMouseTimestamp = time + 10000;

    // The page is closed and destroyed while the quiet cloud is still installed; after the next
    // lines a closing page would reach the real one.
    m_window->getTabBar()->requestCloseTab(m_window->getTabBar()->tabAt(1));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    MainWindow::setBookPageFactory({});
    EditPageCloud::setInstance(nullptr);
    SettingUtil::setCloseAutoCloud(autoCloud);
}

void TestMainWindow::banNoticeEscapesTheReason()
{
    // The notice is raised while the window is built, from the stored login. The old window
    // therefore goes first, and the banned user is saved before the new one is made.
    m_window.reset();
    CloudUtil::saveLogin(
        QString(), QJsonObject{{QStringLiteral("id"), 11},
                               {QStringLiteral("banned"), true},
                               {QStringLiteral("bannedMsg"), QStringLiteral("<img src=x>刷票")}});
    m_window = std::make_unique<MainWindow>();
    const QString texts = toastTexts(m_window.get());
    // The notice is rich text with its own heading, so the reason's markup must arrive as
    // characters: "<img" becomes "&lt;img" and is shown, not carried out.
    QVERIFY2(texts.startsWith(
                 QStringLiteral("<h4>封禁提示</h4>非常抱歉，您因【&lt;img src=x&gt;刷票】")),
             qPrintable(texts));
    QVERIFY(texts.endsWith(QStringLiteral("如有疑问请联系开发者。")));
    ToastDialog::removeToast(m_window.get(), nullptr);
    // Replaces the stored banned user, who would otherwise greet the next window with the same
    // notice.
    LockTest::login(11);
}

// Run in a copy of this program whose configuration names the operator's contact
// (see banNoticeNamesTheConfiguredContact). Skipped in a normal run.
void TestMainWindow::childBanNoticeNamesTheContact()
{
    const QString contact = QString::fromUtf8(qgetenv(kChildContactVariable));
    if (contact.isEmpty())
        QSKIP("runs only as the child of banNoticeNamesTheConfiguredContact");
    // Checked first, so that a configuration that was not read is told apart from a notice that
    // leaves the contact out.
    QCOMPARE(AppConfig::instance().supportContact(), contact);
    m_window.reset();
    CloudUtil::saveLogin(QString(),
                         QJsonObject{{QStringLiteral("id"), 11},
                                     {QStringLiteral("banned"), true},
                                     {QStringLiteral("bannedMsg"), QStringLiteral("刷票")}});
    m_window = std::make_unique<MainWindow>();
    const QString texts = toastTexts(m_window.get());
    QVERIFY2(texts.startsWith(QStringLiteral("<h4>封禁提示</h4>非常抱歉，您因【刷票】")),
             qPrintable(texts));
    // The contact goes through the same escaping as the reason: "<b>" must appear in the notice's
    // source as "&lt;b&gt;".
    QVERIFY2(texts.endsWith(QStringLiteral("如有疑问请联系开发者（") + contact.toHtmlEscaped() +
                            QStringLiteral("）。")),
             qPrintable(texts));
    ToastDialog::removeToast(m_window.get(), nullptr);
    LockTest::login(11);
}

// The installation names the operator's contact in pennora.conf beside the program:
// the ban notice names it, escaped, before its closing "。".
void TestMainWindow::banNoticeNamesTheConfiguredContact()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString self = QCoreApplication::applicationFilePath();
    const QString copy = folder.filePath(QFileInfo(self).fileName());
    // The configuration is looked up beside the running program, so a copy in a folder of its own
    // gets its own settings and the real file stays untouched.
    QVERIFY(QFile::copy(self, copy));
    QFile conf(QCoreApplication::applicationDirPath() + QLatin1Char('/') +
               QLatin1String(AppConfig::fileName()));
    QVERIFY(conf.open(QIODevice::ReadOnly));
    // Contains markup on purpose, so that the child's check also covers escaping.
    const QString contact = QStringLiteral("help@example.test <b>客服</b>");
    QFile ownConf(folder.filePath(QLatin1String(AppConfig::fileName())));
    QVERIFY(ownConf.open(QIODevice::WriteOnly));
    // Keeps the settings this program runs with and adds one. The newline in front protects the
    // added line when the file does not end with one.
    ownConf.write(conf.readAll() + "\nsupportContact = " + contact.toUtf8() + '\n');
    // Closing writes out the buffered text, which has to be on disk before the child starts.
    ownConf.close();

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Hands the expected contact to the child and also lets its test run. Without it the child
    // would skip, and a skipped test ends with exit code 0 as well.
    env.insert(QString::fromLatin1(kChildContactVariable), contact);
    child.setProcessEnvironment(env);
    // Errors and normal output arrive in one stream, so the failure message below can show all
    // that the child said.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Qt Test takes a function name as an argument and runs that test alone, so the child does not
    // start a further copy.
    child.start(copy, {QStringLiteral("childBanNoticeNamesTheContact")});
    QVERIFY(child.waitForFinished(60000));
    // The exit code of a Qt Test program is the number of failed tests, so 0 means none; a crash
    // is caught by the exit status.
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
             child.readAllStandardOutput().constData());
}

void TestMainWindow::loginSettlesAForcedExit()
{
    m_window.reset();
    // These three values are what a program ended in the middle of a lock leaves behind: locked,
    // type false, 2000 words still to write.
    LockTest::store(11, "isLocked", true);
    LockTest::store(11, "lockType", false);
    LockTest::store(11, "lockCount", qint64(2000));
    // Answers at once in place of the service: 40 points deducted, success, no error text. Since
    // the callback runs inside the call, the toast is already there when the constructor returns.
    LockUtil::setForcedExitReporter(
        [](bool, int, auto callback) { callback(40, true, QString()); });
    m_window = std::make_unique<MainWindow>();
    QVERIFY(!LockUtil::isLocked());
    QVERIFY(!m_window->isKeptInFront());
    QVERIFY(toastTexts(m_window.get())
                .endsWith(QStringLiteral("您当前还有2000字未完成，已扣除40点经验！")));
    ToastDialog::removeToast(m_window.get(), nullptr);
}

void TestMainWindow::userCard_data()
{
    QTest::addColumn<QJsonObject>("user");
    QTest::addColumn<QString>("today");
    QTest::addColumn<QString>("level");
    QTest::addColumn<int>("expMin");
    QTest::addColumn<int>("expMax");
    QTest::addColumn<QString>("sign");
    QTest::addColumn<bool>("vip");

    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 day = 24 * 3600 * 1000LL;
    // Every row stores the same 3456 words for the day; the date beside them decides whether the
    // card may show them as today's.
    const auto user = [&](qint64 experience, qint64 dayCountDate, const QString &sign,
                          qint64 vipOverDate) {
        return QJsonObject{{QStringLiteral("id"), 11},
                           {QStringLiteral("name"), QStringLiteral("<b>作者</b>")},
                           {QStringLiteral("allCount"), 123456},
                           {QStringLiteral("dayCount"), 3456},
                           {QStringLiteral("dayCountDate"), dayCountDate},
                           {QStringLiteral("experience"), experience},
                           {QStringLiteral("sign"), sign},
                           {QStringLiteral("vipOverDate"), vipOverDate}};
    };
    // Covers the lower limits: no experience, a membership that ended yesterday, and an empty
    // motto, for which the card shows its stock sentence.
    QTest::newRow("new author, written today")
        << user(0, now, QString(), now - day) << QStringLiteral("3456") << QStringLiteral("LV 1")
        << 0 << 1200 << QStringLiteral("这个人很懒，什么都没有留下") << false;
    // 1199 is the last point of level 1, one short of the 1200 where level 2 begins. The stored
    // 3456 words belong to yesterday, so today's count is 0.
    QTest::newRow("yesterday's words do not count")
        << user(1199, now - day, QStringLiteral("写到天亮"), now + 100 * day) << QStringLiteral("0")
        << QStringLiteral("LV 1") << 0 << 1200 << QStringLiteral("写到天亮") << true;
    // Exactly 1200 already counts as level 2, and the bar then runs from 1200 to 3599 instead of
    // starting at 0.
    QTest::newRow("level 2") << user(1200, now, QStringLiteral("s"), now + 201 * day)
                             << QStringLiteral("3456") << QStringLiteral("LV 2") << 1200 << 3599
                             << QStringLiteral("s") << true;
}

void TestMainWindow::userCard()
{
    QFETCH(QJsonObject, user);
    QFETCH(QString, today);
    QFETCH(QString, level);
    QFETCH(int, expMin);
    QFETCH(int, expMax);
    QFETCH(QString, sign);
    QFETCH(bool, vip);
    CloudUtil::saveLogin(QString(), user);
    UserMsgWidget *card = m_window->getMainPage()->userMsgWidget();
    // Saving the login does not by itself bring the new user onto the card that is already
    // showing; the test asks for that here.
    card->refresh();
    const auto text = [card](const char *name) {
        return card->findChild<QLabel *>(QLatin1String(name))->text();
    };
    QCOMPARE(text("userName"), QStringLiteral("<b>作者</b>"));
    // Plain text format makes the label show the tags in the name as typed. With automatic
    // detection the name would appear in bold.
    QCOMPARE(card->findChild<QLabel *>(QStringLiteral("userName"))->textFormat(), Qt::PlainText);
    QCOMPARE(text("allCount"), QStringLiteral("123456"));
    QCOMPARE(text("todayCount"), today);
    QCOMPARE(text("userLevel"), level);
    auto *exp = card->findChild<QProgressBar *>(QStringLiteral("userExp"));
    QCOMPARE(exp->minimum(), expMin);
    QCOMPARE(exp->maximum(), expMax);
    // arg() fills in %1 and leaves %v for the progress bar, which puts its value there: "%v/1200"
    // is shown as "1199/1200" for the second row.
    QCOMPARE(exp->format(), QStringLiteral("%v/%1").arg(expMax));
    QCOMPARE(text("userSign"), sign);
    // Asks whether the label would show if the card did, so the answer does not depend on the card
    // or its parents being visible.
    QCOMPARE(card->findChild<QLabel *>(QStringLiteral("vipLabel"))->isVisibleTo(card), vip);
    QCOMPARE(card->findChild<QLabel *>(QStringLiteral("userName"))->property("vip").toBool(), vip);
    LockTest::login(11);
}

// Level bar and avatar are tried in each skin, the home tab in the dark one alone. The skin's name
// is part of the row name, so a failure says where it happened.
void TestMainWindow::skinLook_data()
{
    QTest::addColumn<int>("skin");
    QTest::addColumn<QString>("what");
    for (const auto &skin : DarkSkin::Skins)
        QTest::addRow("%s: level bar", skin.name) << skin.index << "level bar";
    for (const auto &skin : DarkSkin::Skins)
        QTest::addRow("%s: default avatar", skin.name) << skin.index << "avatar";
    QTest::newRow("dark: 首页 beside a book") << DarkSkin::Index << "home tab";
}

// The home page's level bar and the default avatar of an author without a picture
// read in every skin, also when the skin changes while the card shows; in the dark
// skin the home tab keeps to the dark ground while a book's tab is chosen.
void TestMainWindow::skinLook()
{
    QFETCH(int, skin);
    QFETCH(QString, what);
    QVERIFY(DarkSkin::install());
    MainWindow &w = *m_window;
    UserMsgWidget *card = w.getMainPage()->userMsgWidget();
    if (what != QLatin1String("home tab")) {
        // The card asked for the user and the counts when it was first shown. Here
        // those requests fail (no service): the user's reload refreshes the card once
        // more and the counts' failure fades a toast in over the card. Both are over
        // before the card is looked at.
        QTRY_VERIFY(m_userInfo->posts > 0);
        QTRY_VERIFY(!ToastDialog::toastsOf(card).isEmpty());
        // Guarded pointers, because the toasts are deleted some time after removal is asked for.
        // When all of them are null, nothing covers the card any more.
        QList<QPointer<ToastDialog>> toasts;
        for (ToastDialog *toast : ToastDialog::toastsOf(card))
            toasts << toast;
        ToastDialog::removeToast(card, nullptr);
        QTRY_VERIFY(std::none_of(toasts.cbegin(), toasts.cend(),
                                 [](const QPointer<ToastDialog> &toast) { return toast; }));
    }
    // Applied now, with the window and its card already on screen, so that widgets which drew
    // themselves in the earlier skin have to follow the change.
    const DarkSkin::Current current(skin, true);
    QVERIFY(current.ok());
    LookProbe::Reading seen;
    if (what == QLatin1String("level bar")) {
        // Four points leave the bar nearly empty: the text "4/1200" stands on the unfilled part,
        // whose colour has to suit it in each skin.
        CloudUtil::saveLogin(QString(),
                             QJsonObject{{QStringLiteral("id"), 11},
                                         {QStringLiteral("name"), QStringLiteral("作者")},
                                         {QStringLiteral("experience"), 4}});
        card->refresh();
        // The new texts move the card's rows once its layouts have run.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        auto *exp = card->findChild<QProgressBar *>(QStringLiteral("userExp"));
        QVERIFY(exp->isVisible());
        QCOMPARE(exp->text(), QStringLiteral("4/1200"));
        seen = LookProbe::reading(exp);
    } else if (what == QLatin1String("avatar")) {
        // Drawn in the skin the card was shown in, and not drawn again since.
        auto *avatar = card->findChild<RoundImageView *>(QStringLiteral("userImgView"));
        QVERIFY(avatar->isVisible());
        QVERIFY(!avatar->getImage().isNull());
        // The figure against the disc it stands on.
        const int inset = avatar->width() / 5; // a square inside the disc
        // Cuts off a fifth on each side so that the corners outside the disc do not count as
        // ground. For a width of 100 the inset is 20 and the square is 60 wide; its corners are
        // about 42 from the centre, inside the radius of 50.
        seen = LookProbe::reading(
            LookProbe::shown(avatar).copy(avatar->rect().adjusted(inset, inset, -inset, -inset)));
    } else {
        const QSharedPointer<OneBook> book =
            BookFixture::newBook(11, false, QStringLiteral("甲书"));
        QVERIFY(book);
        post(BusEvent::openBook, book);
        QCOMPARE(w.getTabBar()->currentIndex(), 1);
        CustomTab *home = w.getTabBar()->tabAt(0);
        // Moves the pointer off the tabs, since a hovered tab may be drawn in another colour than
        // the one to be measured.
        QTest::mouseMove(&w, QPoint(600, 400));
        QTRY_VERIFY(!home->underMouse());
        seen = LookProbe::reading(home);
        // Not a light block on the dark window: as dark as the skin's grounds are.
        const QColor ground = SkinManager::getColor(QStringLiteral("background"));
        const QColor text = SkinManager::getColor(QStringLiteral("text"));
        // Compares two distances instead of fixing a colour: the tab's ground must be nearer to
        // the skin's background than to its light text colour.
        QVERIFY2(LookProbe::contrast(seen.ground, ground) < LookProbe::contrast(seen.ground, text),
                 qPrintable(seen.ground.name() + QStringLiteral(" on a dark window")));
    }
    // Pictures are written only when this variable names a folder. The bar and avatar rows share
    // the "home" name, so for each skin the later one replaces the earlier.
    const QString shots = qEnvironmentVariable("PN_SCREENSHOT_DIR");
    if (!shots.isEmpty())
        w.grab().save(QStringLiteral("%1/main-%2-%3.png")
                          .arg(shots, SkinManager::getCurrentSkin().getKey(),
                               what == QLatin1String("home tab") ? "book" : "home"));
    // Comes after the picture is saved, so a look that fails here can still be inspected.
    QVERIFY2(seen.contrast >= LookProbe::ReadableContrast, qPrintable(seen.toString()));
}

// The test class is defined in this source file, not in a header, so the moc output has to be
// included below for its slots to be known to Qt Test.
PN_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
