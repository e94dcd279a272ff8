/*
 * Exercises recycling from the shelf and the recycle bin dialog against real book files, judging
 * the result by which of two names exists: the book's own path or that path with ".del" appended.
 * A recycling run asks its questions, posts closeBook so that an open tab can store its text, and
 * moves the file once the hold check reports the book free; a cloud copy goes only after a move
 * that worked. The hold check, the cloud instance, the page factory and the message handler are
 * process-wide hooks, so a test that sets one has to see it reset before the locals it refers to
 * die.
 */
#include "book/onechapter.h"
#include "book/onesubsection.h"
#include "core/busevent.h"
#include "core/eventbus.h"
#include "core/settingutil.h"
#include "core/skinmanager.h"
#include "editpage/tabbaritem.h"
#include "editpage/tabbarmodel.h"
#include "mainwindow/booklistmodel.h"
#include "mainwindow/bookrecycledialog.h"
#include "mainwindow/mainwindow.h"
#include "tests/editor/editorfixture.h"
#include "tests/editor/screenshot.h"
#include "tests/mainwindow/shelffixture.h"
#include "tests/support/darkskin.h"
#include "tests/support/lookprobe.h"
#include "ui/framework/innerbuttonitemdelegate.h"

#include <QListView>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QtTest>

using namespace ShelfFixture;

namespace {

// Stands in for the main window's book tab: a real chapter editor over the book that
// closes (and so stores its text) on event 2, the way the window closes a tab.
class TabHost : public QObject
{
    Q_OBJECT
public:
    // The window is built here but not shown; callers open it themselves. The book has to be the
    // shelf's own object, since both holds() and onEventBus() compare shared pointers, and a
    // second object over the same file would count as a different book.
    explicit TabHost(const QSharedPointer<OneBook> &book)
        : m_book(book)
    {
        const auto chapter = EditorFixture::firstChapter(book);
        window = new EditorFixture::Window(chapter);
        // Kept as a separate shared pointer so that holds() can still ask for pending saves after
        // the window, and the editor with it, has been destroyed.
        lane = window->editor->saveLane();
        EventBus::subscribe(this, {BusEvent::closeBook});
    }
    ~TabHost() override
    {
        // Unsubscribing comes first so that no event can reach a half-destroyed host. The window
        // may already be gone through deleteLater(); the QPointer is then null and the delete does
        // nothing.
        EventBus::unsubscribe(this);
        delete window.data();
    }
    // What the window's hold check answers: a tab, or a save of it still running.
    bool holds(const QSharedPointer<OneBook> &book) const
    {
        // True in two phases: while the window exists, then while its lane still has saves to run.
        // The QPointer clears only when the deferred delete is carried out, so the book stays held
        // after onEventBus() returns until the event loop has destroyed the window.
        return book == m_book && (window || (lane && lane->pending() > 0));
    }
    QPointer<EditorFixture::Window> window;
    QSharedPointer<ChapterSaveLane> lane;
    int closes = 0;
public Q_SLOTS:
    void onEventBus(int, void *msg)
    {
        // The closeBook payload is the address of a QSharedPointer<OneBook>, not a raw book
        // pointer. Events for other books are ignored, as are those that come after the window has
        // been destroyed.
        if (*static_cast<QSharedPointer<OneBook> *>(msg) != m_book || !window)
            return;
        ++closes;
        // The editor is closed while it is still intact, which hands its text to the save lane;
        // the window itself goes later, from the event loop.
        window->editor->close();
        window->deleteLater();
    }

private:
    QSharedPointer<OneBook> m_book;
};

} // namespace

// Moving books to the recycle bin, and the bin itself.
class TestShelfRecycle : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void recycleWithAJustTypedOpenTab();
    void recycleClosesTheMainWindowTab();
    void tabThatStaysOpenKeepsTheFile();
    void cloudCopy_data();
    void cloudCopy();
    void failedMoveKeepsTheCloudCopy();
    void restoreAndDelete();
    void restoreOntoAnExistingFileFails();
    void emptyingAsksFirst();
    void emptyBin();
    void binLook_data();
    void binLook();
    void paintWhileRecyclingAndSaving();

private:
    // Shared with ShelfCloud, so the test can read deletedIds from the same object that the
    // shelf's requests reach.
    std::shared_ptr<FakeShelfCloud> m_cloud;
};

void TestShelfRecycle::initTestCase()
{
    signIn();
    SettingUtil::setCloseAutoCloud(true);
}

void TestShelfRecycle::init()
{
    // Many tests reuse the same book names, so each one, and each data row, starts without files
    // from the one before. The new fake likewise starts with an empty deletedIds.
    wipeBooks();
    m_cloud = std::make_shared<FakeShelfCloud>();
    ShelfCloud::setInstance(m_cloud);
}

void TestShelfRecycle::cleanup()
{
    // QtTest runs this even when a failed QVERIFY has returned early from the test. The hold
    // checks capture locals such as a TabHost by reference and must not outlive them.
    BookListWidget::setHoldCheck({});
    ShelfCloud::setInstance(nullptr);
}

void TestShelfRecycle::recycleWithAJustTypedOpenTab()
{
    auto made = makeBook(QStringLiteral("雪夜"));
    const QString path = made->getFile().fileName();
    const qint64 chapterId = EditorFixture::firstChapter(made)->id().toLongLong();
    // Path and chapter id are noted first, because this object is dropped before the shelf loads
    // the file into an object of its own. The id later finds the same chapter in the restored
    // file.
    made.reset();
    auto shelf = openShelf();
    QVERIFY(shelf);
    const auto book = shelfBook(shelf.get(), QStringLiteral("雪夜"));
    TabHost tab(book);
    QVERIFY(tab.window->open());
    BookListWidget::setHoldCheck([&tab](const QSharedPointer<OneBook> &b) { return tab.holds(b); });
    tab.window->editor->moveCursor(QTextCursor::End);
    EditorFixture::commit(tab.window->editor, QStringLiteral("最后几个字"));

    DialogAnswerer answers;
    QVERIFY(selectBook(shelf.get(), QStringLiteral("雪夜")));
    shelf->recycleBook(); // within the editor's save delay
    QCOMPARE(tab.closes, 1);
    QVERIFY(QFileInfo::exists(path + QStringLiteral(".del")));
    // Gives a delayed or queued save time to run after the move. One that still wrote through the
    // old path would create a new book file there, which the next check would find.
    QTest::qWait(1000);
    QVERIFY2(!QFileInfo::exists(path), "a stray book file appeared at the old path");
    QVERIFY(!shelfBook(shelf.get(), QStringLiteral("雪夜")));
    QVERIFY(toastTexts(shelf.get()).contains(QStringLiteral("移动书籍《雪夜》至回收站成功")));
    // Touching the recycled book object creates nothing either.
    book->getBookName();
    book->getWordCount(true);
    QVERIFY(!QFileInfo::exists(path));

    // The bin restores it, with the text typed last.
    BookRecycleDialog bin(shelf.get());
    bin.showWithMask();
    // Button 0 of a row restores and button 1 deletes for good. The bin holds only this book, so
    // row 0 is the right one.
    bin.onBookButtonClicked(
        bin.findChild<QListView *>(QStringLiteral("listView"))->model()->index(0, 0), 0);
    QVERIFY(QFileInfo::exists(path));
    // A new object read from the restored file shows what was really stored, rather than text
    // still held in memory by the shelf's object.
    const auto restored = BookManager::openOneBook(QFile(path));
    QVERIFY(restored);
    QVERIFY(restored->getChapterById(chapterId)->getText().endsWith(QStringLiteral("最后几个字")));
    bin.close();
}

namespace {

// A book tab's page with a real editor; agreeing to close stores its text, as the edit
// page does.
class EditorPage : public InitWidget
{
public:
    EditorPage(const QSharedPointer<OneBook> &book, QWidget *parent)
        : InitWidget(parent)
    {
        auto *layout = new QVBoxLayout(this);
        editor = new ChapterEdit(EditorFixture::firstChapter(book), this);
        layout->addWidget(editor);
        // The lane is copied out so that the test can go on watching its pending saves when the
        // page has been destroyed with its tab.
        lane = editor->saveLane();
    }
    bool requireClose() override
    {
        // Closing the editor queues its last text on the lane; returning true then lets the window
        // remove the tab. The save may still be running at that point, which is why the test's
        // hold check looks at the lane as well as the tabs.
        editor->close();
        return true;
    }
    ChapterEdit *editor = nullptr;
    QSharedPointer<ChapterSaveLane> lane;
};

} // namespace

void TestShelfRecycle::recycleClosesTheMainWindowTab()
{
    auto made = makeBook(QStringLiteral("主窗"));
    const QString path = made->getFile().fileName();
    const qint64 chapterId = EditorFixture::firstChapter(made)->id().toLongLong();
    made.reset();
    QPointer<EditorPage> page;
    QSharedPointer<ChapterSaveLane> lane;
    // Has to be installed before openBook is posted, as that event makes the window ask for the
    // page. The lambda writes to the test's locals by reference, so the factory is cleared again
    // at the end of the test.
    MainWindow::setBookPageFactory([&](const QSharedPointer<OneBook> &book, QWidget *parent) {
        page = new EditorPage(book, parent);
        lane = page->lane;
        return page.data();
    });
    MainWindow window;
    window.show();
    auto shelf = openShelf();
    QVERIFY(shelf);
    QSharedPointer<OneBook> book = shelfBook(shelf.get(), QStringLiteral("主窗"));
    // Posts the address of the shelf's own shared pointer. The tab therefore carries the same
    // object that recycleBook() later asks about, and the pointer comparison in the hold check
    // matches.
    EventBus::post(BusEvent::openBook, &book);
    QVERIFY(page);
    BookListWidget::setHoldCheck([&window, &lane](const QSharedPointer<OneBook> &b) {
        // A tab whose data holds no book, such as the home tab, yields a null pointer and so never
        // equals the book asked about.
        for (const TabBarItem &tab : window.getTabBarModel()->getTabList()) {
            if (tab.data.value<QSharedPointer<OneBook>>() == b)
                return true;
        }
        // Reached once no tab shows the book. The lane is not matched against b, which is enough
        // here because the test opens only one book.
        return lane && lane->pending() > 0;
    });
    page->editor->moveCursor(QTextCursor::End);
    EditorFixture::commit(page->editor, QStringLiteral("窗口里刚打的字"));
    DialogAnswerer answers;
    QVERIFY(selectBook(shelf.get(), QStringLiteral("主窗")));
    shelf->recycleBook();
    QCOMPARE(window.getTabBarModel()->getTabList().size(), 1); // the home tab only
    QVERIFY(QFileInfo::exists(path + QStringLiteral(".del")));
    QTest::qWait(500);
    QVERIFY(!QFileInfo::exists(path));
    const auto recycled = BookManager::openOneBook(QFile(path + QStringLiteral(".del")));
    QVERIFY(recycled);
    QVERIFY(
        recycled->getChapterById(chapterId)->getText().endsWith(QStringLiteral("窗口里刚打的字")));
    MainWindow::setBookPageFactory({});
}

void TestShelfRecycle::tabThatStaysOpenKeepsTheFile()
{
    // The window keeps a tab whose page refused to close: the file must not move under it.
    const QString path = makeBook(QStringLiteral("甲"), QString(), kUser, 77)->getFile().fileName();
    auto shelf = openShelf();
    QVERIFY(shelf);
    const auto book = shelfBook(shelf.get(), QStringLiteral("甲"));
    BusProbe closes({BusEvent::closeBook});
    // This check never lets go, and nothing here closes a tab, so recycleBook() must give up by
    // itself: one closeBook request, then the failure toast, with file and shelf entry left in
    // place.
    BookListWidget::setHoldCheck([book](const QSharedPointer<OneBook> &b) { return b == book; });
    DialogAnswerer answers;
    QVERIFY(selectBook(shelf.get(), QStringLiteral("甲")));
    shelf->recycleBook();
    QCOMPARE(closes.events.size(), 1);
    QVERIFY(QFileInfo(path).isFile());
    QVERIFY(!QFileInfo::exists(path + QStringLiteral(".del")));
    QVERIFY(shelfBook(shelf.get(), QStringLiteral("甲")));
    QTest::qWait(50);
    QVERIFY(m_cloud->deletedIds.isEmpty()); // the cloud copy stays with the local book
    QVERIFY(toastTexts(shelf.get())
                .contains(QStringLiteral("移动书籍《甲》至回收站失败，此书籍仍被打开中")));
}

void TestShelfRecycle::cloudCopy_data()
{
    // A yunId of 0 means there is no cloud copy, so only the move is confirmed and the row's
    // deleteCloud answer goes unused. With 77 a second question follows, and its answer alone
    // decides whether 77 ends up in the deleted list.
    QTest::addColumn<qint64>("yunId");
    QTest::addColumn<bool>("deleteCloud");
    QTest::addColumn<int>("questions");
    QTest::addColumn<QList<qint64>>("deleted");
    QTest::newRow("never uploaded") << qint64(0) << true << 1 << QList<qint64>{};
    QTest::newRow("cloud kept") << qint64(77) << false << 2 << QList<qint64>{};
    QTest::newRow("cloud deleted") << qint64(77) << true << 2 << QList<qint64>{77};
}

void TestShelfRecycle::cloudCopy()
{
    QFETCH(qint64, yunId);
    QFETCH(bool, deleteCloud);
    QFETCH(int, questions);
    QFETCH(QList<qint64>, deleted);
    const QString path =
        makeBook(QStringLiteral("甲"), QString(), kUser, yunId)->getFile().fileName();
    auto shelf = openShelf();
    QVERIFY(shelf);
    DialogAnswerer answers;
    // Answers are used in the order of the questions: the first agrees to the move, the second is
    // the reply about the cloud copy.
    answers.answers << DialogAnswerer::Answer{true, QString()}
                    << DialogAnswerer::Answer{deleteCloud, QString()};
    QVERIFY(selectBook(shelf.get(), QStringLiteral("甲")));
    shelf->recycleBook();
    QCOMPARE(answers.seen.size(), questions);
    QCOMPARE(answers.seen.first(),
             QStringLiteral("移动书籍至回收站|您是否确定要将书籍《甲》移动至回收站？"));
    QVERIFY(QFileInfo::exists(path + QStringLiteral(".del")));
    QCOMPARE(shelf->getModel()->rowCount(), 0);
    // The local move is complete when recycleBook() returns, but the cloud request may still be
    // under way. The wait also gives an unwanted request time to show up in the rows that expect
    // none.
    QTest::qWait(50);
    QCOMPARE(m_cloud->deletedIds, deleted);
    if (!deleted.isEmpty())
        QVERIFY(toastTexts(shelf.get()).contains(QStringLiteral("删除书籍《甲》的云端数据成功")));
}

void TestShelfRecycle::failedMoveKeepsTheCloudCopy()
{
    const QString path = makeBook(QStringLiteral("甲"), QString(), kUser, 77)->getFile().fileName();
    QVERIFY(QDir().mkpath(path + QStringLiteral(".del"))); // a folder of that name: rename fails
    auto shelf = openShelf();
    QVERIFY(shelf);
    // With no answer queued the questions are accepted, so deletion of cloud copy 77 has been
    // agreed to. That deletedIds stays empty shows that the failed move held the request back.
    DialogAnswerer answers;
    QVERIFY(selectBook(shelf.get(), QStringLiteral("甲")));
    shelf->recycleBook();
    QTest::qWait(50);
    QVERIFY(m_cloud->deletedIds.isEmpty());
    QVERIFY(QFileInfo(path).isFile());
    QVERIFY(shelfBook(shelf.get(), QStringLiteral("甲")));
    QVERIFY(toastTexts(shelf.get())
                .contains(QStringLiteral("移动书籍《甲》至回收站失败，此书籍仍被打开中")));
    QDir(path + QStringLiteral(".del")).removeRecursively();
}

namespace {

// Recycles the named new books straight through the book layer.
QStringList recycled(const QStringList &names)
{
    // Collects the original paths, without ".del", so callers can test either name. If one move
    // fails the whole list comes back empty, which makes a caller's size check fail.
    QStringList paths;
    for (const QString &name : names) {
        auto book = makeBook(name);
        paths << book->getFile().fileName();
        if (!book->deleteThisBook())
            return {};
    }
    return paths;
}

QString countText(BookRecycleDialog &bin)
{
    return bin.findChild<QLabel *>(QStringLiteral("bookCountLabel"))->text();
}

} // namespace

void TestShelfRecycle::restoreAndDelete()
{
    const QStringList paths =
        recycled({QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙")});
    QCOMPARE(paths.size(), 3);
    auto other = makeBook(QStringLiteral("别人"), QString(), kUser + 1);
    QVERIFY(other->deleteThisBook());
    QWidget host;
    host.resize(600, 600);
    host.show();
    BusProbe reloads({BusEvent::bookListChanged});
    BookRecycleDialog bin(&host);
    bin.showWithMask();
    QCOMPARE(countText(bin), QStringLiteral("共 3 本")); // the other user's book is not listed
    saveShot(&host, QStringLiteral("recyclebin"));
    auto *view = bin.findChild<QListView *>(QStringLiteral("listView"));
    // Reads the name through the model, because the order of the rows is not taken for granted. It
    // has to be called before the click, as the row is gone afterwards.
    const auto nameAt = [&](int row) {
        return view->model()
            ->index(row, 0)
            .data(Qt::UserRole)
            .value<QSharedPointer<OneBook>>()
            ->getBookName();
    };
    const QString restoredName = nameAt(0);
    bin.onBookButtonClicked(view->model()->index(0, 0), 0);
    QCOMPARE(reloads.events.size(), 1);
    QCOMPARE(countText(bin), QStringLiteral("共 2 本"));
    QVERIFY(toastTexts(&bin).contains(QStringLiteral("已恢复书籍《%1》").arg(restoredName)));
    const QString deletedName = nameAt(0);
    bin.onBookButtonClicked(view->model()->index(0, 0), 1);
    QCOMPARE(countText(bin), QStringLiteral("共 1 本"));
    QVERIFY(toastTexts(&bin).contains(QStringLiteral("书籍《%1》已彻底删除").arg(deletedName)));
    // Of the three books, the restored one exists at its old path and adds 1 to present; the
    // deleted one exists under neither name and adds 1 to gone. The third is still there as ".del"
    // and counts in neither.
    int present = 0, gone = 0;
    for (const QString &path : paths) {
        present += QFileInfo::exists(path);
        gone += !QFileInfo::exists(path) && !QFileInfo::exists(path + QStringLiteral(".del"));
    }
    QCOMPARE(present, 1);
    QCOMPARE(gone, 1);
}

void TestShelfRecycle::restoreOntoAnExistingFileFails()
{
    const QStringList paths = recycled({QStringLiteral("甲")});
    // A file of the same name now occupies the place the book would return to. Restoring must
    // refuse rather than overwrite it, and the ".del" file and its row must remain.
    QFile squatter(paths.first());
    QVERIFY(squatter.open(QIODevice::WriteOnly));
    squatter.write("x");
    squatter.close();
    QWidget host;
    host.resize(600, 600);
    host.show();
    BookRecycleDialog bin(&host);
    bin.showWithMask();
    bin.onBookButtonClicked(
        bin.findChild<QListView *>(QStringLiteral("listView"))->model()->index(0, 0), 0);
    QCOMPARE(countText(bin), QStringLiteral("共 1 本"));
    QVERIFY(QFileInfo::exists(paths.first() + QStringLiteral(".del")));
    QVERIFY(toastTexts(&bin).first().startsWith(QStringLiteral("恢复书籍《甲》失败, ")));
}

void TestShelfRecycle::emptyingAsksFirst()
{
    const QStringList paths = recycled({QStringLiteral("甲"), QStringLiteral("乙")});
    QWidget host;
    host.resize(600, 600);
    host.show();
    BookRecycleDialog bin(&host);
    bin.showWithMask();
    DialogAnswerer answers;
    // Only one refusal is queued. The first click uses it up and must leave both files alone; the
    // second click finds the queue empty and is accepted.
    answers.answers << DialogAnswerer::Answer{false, QString()};
    bin.onDeleteAllClicked();
    QCOMPARE(answers.seen.size(), 1);
    QVERIFY(answers.seen.first().startsWith(QStringLiteral("清空回收站|")));
    QCOMPARE(countText(bin), QStringLiteral("共 2 本"));
    for (const QString &path : paths)
        QVERIFY(QFileInfo::exists(path + QStringLiteral(".del")));

    bin.onDeleteAllClicked(); // accepted this time
    QCOMPARE(countText(bin), QStringLiteral("共 0 本"));
    for (const QString &path : paths)
        QVERIFY(!QFileInfo::exists(path + QStringLiteral(".del")));
    QVERIFY(toastTexts(&bin).contains(QStringLiteral("已清空回收站")));
}

void TestShelfRecycle::emptyBin()
{
    QWidget host;
    host.resize(600, 600);
    host.show();
    BookRecycleDialog bin(&host);
    bin.showWithMask();
    QCOMPARE(countText(bin), QStringLiteral("共 0 本"));
    QVERIFY(!bin.findChild<QPushButton *>(QStringLiteral("deleteAllButton"))->isEnabled());
}

void TestShelfRecycle::binLook_data()
{
    QTest::addColumn<int>("skin");
    QTest::addColumn<QString>("what");
    for (const auto &skin : DarkSkin::Skins) {
        // The value of "what" picks the branch in binLook(): a name ending in "Button" is the
        // object name of a push button to measure, anything else is a text line whose contrast is
        // read from the picture.
        QTest::addRow("%s: 恢复本书", skin.name) << skin.index << "restoreButton";
        QTest::addRow("%s: 彻底删除", skin.name) << skin.index << "deleteButton";
    }
    // The built-in skin names a row's quiet lines the main text at half strength and
    // keeps them so; the dark skin gives them a text colour of its own.
    QTest::newRow("dark: 0 字") << DarkSkin::Index << "word count";
    QTest::newRow("dark: 暂无") << DarkSkin::Index << "chapter";
}

// A row's buttons show their whole text in the font and frame the bin gives them, and
// the quiet lines of a row read on the dark ground.
void TestShelfRecycle::binLook()
{
    QFETCH(int, skin);
    QFETCH(QString, what);
    QVERIFY(DarkSkin::install());
    const DarkSkin::Current current(skin, true);
    QVERIFY(current.ok());
    QCOMPARE(recycled({QStringLiteral("甲")}).size(), 1);
    QWidget host;
    host.resize(600, 600);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    BookRecycleDialog bin(&host);
    bin.showWithMask();
    auto *view = bin.findChild<QListView *>(QStringLiteral("listView"));
    QVERIFY(view && view->isVisible());
    QCOMPARE(view->model()->rowCount(), 1);
    // The mouse away from the row: it shows no hover look.
    QTest::mouseMove(&host, QPoint(2, 2));
    QTRY_VERIFY(!view->viewport()->underMouse());
    // Delivers pending layout requests at once, so the row and its buttons have their final
    // geometry before they are photographed and measured.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    saveShot(&host, QStringLiteral("recyclebin-") + SkinManager::getCurrentSkin().getKey());

    const QModelIndex row = view->model()->index(0, 0);
    QStyleOptionViewItem option;
    option.initFrom(view->viewport());
    option.rect = view->visualRect(row);
    if (what.endsWith(QLatin1String("Button"))) {
        auto *delegate = qobject_cast<InnerButtonItemDelegate *>(view->itemDelegate());
        QVERIFY(delegate);
        auto *button = view->findChild<QPushButton *>(what);
        QVERIFY(button);
        const int index = what == QLatin1String("restoreButton") ? 0 : 1;
        // Ties the delegate's index to the button's object name: 0 restore, 1 delete, the same
        // numbers that onBookButtonClicked() takes.
        QCOMPARE(delegate->getInnerButton(index), button);
        QStyleOptionButton drawn;
        drawn.initFrom(button);
        drawn.text = button->text();
        drawn.icon = button->icon();
        drawn.iconSize = button->iconSize();
        // Uses the rectangle the delegate computes for this row instead of the widget's own
        // geometry, since that is where the button appears in the list.
        drawn.rect = InnerButtonItemDelegate::innerButtonRect(
            option, delegate->innerButtonInfo(index, option, row));
        QVERIFY(option.rect.contains(drawn.rect));
        // What the frame and padding leave inside holds the icon, its gap and the text.
        const QRect inside =
            button->style()->subElementRect(QStyle::SE_PushButtonContents, &drawn, button);
        const int textWidth = QFontMetrics(button->font()).horizontalAdvance(button->text());
        // Icon, a gap of 4 and the text side by side. With a 16 pixel icon and 48 pixels of text,
        // for example, the frame must leave at least 68 pixels inside.
        const int needed = button->iconSize().width() + 4 + textWidth;
        QVERIFY2(inside.width() >= needed,
                 qPrintable(QStringLiteral("\"%1\" needs %2 inside, has %3 of %4")
                                .arg(button->text())
                                .arg(needed)
                                .arg(inside.width())
                                .arg(drawn.rect.width())));
    } else {
        // Beside the cover, under the name: the word count, then the last chapter.
        const int top = what == QLatin1String("word count") ? 34 : 52;
        // Cuts a strip 16 pixels high that starts 65 from the row's left edge and ends 120 short
        // of its right edge; a row 500 wide gives a strip of 315. The tops 34 and 52 keep the
        // strips apart, as the first covers 34 to 49.
        const QImage line = LookProbe::shown(view->viewport())
                                .copy(QRect(option.rect.left() + 65, option.rect.top() + top,
                                            option.rect.width() - 65 - 120, 16));
        const LookProbe::Reading seen = LookProbe::reading(line);
        QVERIFY2(seen.contrast >= LookProbe::ReadableContrast, qPrintable(seen.toString()));
    }
}

namespace {

// Messages the book layer logs on the GUI thread while it is recorded.
QStringList guiBookErrors;
QtMessageHandler previousHandler = nullptr;

void recordGuiBookErrors(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    // Worker threads log through this handler too. The thread test keeps them out of the result,
    // and it also means that guiBookErrors is only touched on the GUI thread and needs no lock.
    if (type >= QtCriticalMsg && QThread::currentThread() == qApp->thread() &&
        text.contains(QLatin1String("OneBook::")))
        guiBookErrors << text;
    previousHandler(type, context, text);
}

} // namespace

// Books are recycled one after another while their text is still being saved on a
// worker, a second shelf (as the main window's own) keeps its own objects of the moved
// files, runs of those books end, and both shelves are painted all the time: nothing
// crashes, and no painting or run end makes the GUI thread reach into a book's file.
void TestShelfRecycle::paintWhileRecyclingAndSaving()
{
    constexpr int kBooks = 6;
    QStringList names;
    QStringList paths;
    for (int i = 0; i < kBooks; ++i) {
        names << QStringLiteral("稿%1").arg(i);
        // Odd books get a cloud id (301, 303, 305) and even ones 0, so the loop goes through
        // recycling both with and without the question about the cloud copy.
        paths
            << makeBook(names.last(), QString(), kUser, i % 2 ? 300 + i : 0)->getFile().fileName();
    }
    auto shelf = openShelf();
    auto other = openShelf();
    QVERIFY(shelf && other);
    QTimer painter;
    connect(&painter, &QTimer::timeout, this, [&] {
        shelf->getListView()->repaint();
        other->getListView()->repaint();
    });
    // A zero interval fires whenever the event loop has nothing else to do, and repaint() draws
    // immediately. Both lists are thus redrawn during every wait below, including any event
    // processing inside recycleBook().
    painter.start(0);
    guiBookErrors.clear();
    previousHandler = qInstallMessageHandler(recordGuiBookErrors);
    for (int i = 0; i < kBooks; ++i) {
        const auto book = shelfBook(shelf.get(), names.at(i));
        const auto stale = shelfBook(other.get(), names.at(i));
        // The two shelves must hold different objects for the same file; otherwise the second
        // shelf would have no stale object left when the file moves.
        QVERIFY(book && stale && book != stale);
        {
            TabHost tab(book);
            QVERIFY(tab.window->open());
            BookListWidget::setHoldCheck(
                [&tab](const QSharedPointer<OneBook> &b) { return tab.holds(b); });
            tab.window->editor->moveCursor(QTextCursor::End);
            // Five commits a millisecond apart leave little time for saving between them, so work
            // can still be queued when the tab is closed. The text ends in "字4", which the
            // recycled file must end in too.
            for (int k = 0; k < 5; ++k) {
                EditorFixture::commit(tab.window->editor, QStringLiteral("字%1").arg(k));
                QTest::qWait(1);
            }
            DialogAnswerer answers;
            QVERIFY(selectBook(shelf.get(), names.at(i)));
            shelf->recycleBook(); // the tab closes, its save runs on, the file moves after it
            QVERIFY(QFileInfo::exists(paths.at(i) + QStringLiteral(".del")));
            // A run of the other shelf's object of the moved file ends.
            EventBus::post(BusEvent::bookSyncStateChanged, stale.data());
            QTest::qWait(5);
            // Cleared while the tab still exists, because the lambda refers to it and the tab is
            // destroyed at the closing brace.
            BookListWidget::setHoldCheck({});
        }
        // Until now the other shelf has kept its row for the moved book, so that it was painted in
        // that state. Reloading drops the row, without which the final row count of 0 could not be
        // reached.
        QVERIFY(reload(other.get()));
    }
    // The earlier handler goes back before the comparisons, so messages from the checks below,
    // which open the recycled books on this thread, are not recorded.
    qInstallMessageHandler(previousHandler);
    painter.stop();
    QCOMPARE(guiBookErrors, QStringList());
    QCOMPARE(shelf->getModel()->rowCount(), 0);
    QCOMPARE(other->getModel()->rowCount(), 0);
    for (const QString &path : paths) {
        QVERIFY2(!QFileInfo::exists(path), qPrintable(path));
        const auto recycled = BookManager::openOneBook(QFile(path + QStringLiteral(".del")));
        QVERIFY(recycled);
        QVERIFY(EditorFixture::firstChapter(recycled)->getText().endsWith(QStringLiteral("字4")));
    }
}

// The moc output is included after this line because TabHost and TestShelfRecycle declare Q_OBJECT
// in a source file rather than a header.
PN_EDITOR_TEST_MAIN(TestShelfRecycle)
#include "tst_shelfrecycle.moc"
