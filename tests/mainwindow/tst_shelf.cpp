/*
 * Runs a real shelf widget over book files made for each test and checks its model, group buttons,
 * menus, toasts, stored settings and bus events. A test first writes its books with makeBook, then
 * calls openShelf, so that the load finds them. Later loads finish asynchronously, so a test sets
 * a spy on booksLoaded before the action and waits on it, or uses the reload helper. Menus and
 * dialogs are answered by timers and a DialogAnswerer put in place before the call that opens
 * them. The tests share the settings group kGroup and the user's book folder, both cleared between
 * tests.
 */
#include "core/busevent.h"
#include "core/eventbus.h"
#include "core/settingutil.h"
#include "db/dbutil.h"
#include "mainwindow/bookgroupbutton.h"
#include "tests/editor/screenshot.h"
#include "tests/mainwindow/shelffixture.h"
#include "tests/support/testworld.h"

#include <QAbstractItemModelTester>
#include <QListView>
#include <QMenu>
#include <QSqlDatabase>
#include <QThread>
#include <QtTest>

using namespace ShelfFixture;

namespace {

// The settings group that holds selectBookGroup and sortType. The tests both seed and read it, so
// it has to match the group the shelf uses.
const QString kGroup = QStringLiteral("BookListView");

// Records the books of bus event 3.
class LatestProbe : public QObject
{
    Q_OBJECT
public:
    // Subscribes on construction, so a probe must be created before the action whose notices it is
    // to catch.
    LatestProbe() { EventBus::subscribe(this, {BusEvent::latestBookChanged}); }
    ~LatestProbe() override { EventBus::unsubscribe(this); }
    QList<QSharedPointer<OneBook>> books;
public Q_SLOTS:
    // The payload points to a shared pointer, and copying that into the list keeps the book alive
    // after the post returns. A null shared pointer is recorded as an entry of its own, which
    // noBooks relies on.
    void onEventBus(int, void *msg) { books << *static_cast<QSharedPointer<OneBook> *>(msg); }
};

// Texts in menu order, without separators and hidden actions, so the size of the result is the
// number of entries a user could choose.
QStringList visibleEntries(QMenu *menu)
{
    QStringList texts;
    for (QAction *action : menu->actions()) {
        if (action->isVisible() && !action->isSeparator())
            texts << action->text();
    }
    return texts;
}

} // namespace

// The shelf's loading, groups, sorting and menus on real book files.
class TestShelf : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs these slots in the order declared: initTestCase once, init before every test
    // function and again before every data row. A slot ending in _data fills the table for the
    // function it is named after.
    void initTestCase();
    void init();
    void groupsFollowTheBooks();
    void unknownStoredGroupShowsTheDefault();
    void noBooks();
    void sort_data();
    void sort();
    void reloadWhileLoadingIsDropped();
    void groupButtonPicksAndStores();
    void modelHoldsUnderTheModelTester();
    void renameAndDissolveGroup();
    void contextMenuEntries();
    void moveToGroup_data();
    void moveToGroup();
    void busyBookIsRefusedWithItsTitle();
    void damagedFileIsListedUntouched();
    void drawingTheShelfOpensNoBookFile();
    void failedRunShowsItsLinesEscaped();
};

void TestShelf::initTestCase()
{
    signIn();
    SettingUtil::setCloseAutoCloud(true);
}

// Removing the stored choice matters as much as removing the books: groupButtonPicksAndStores
// leaves "A" stored, and a later test that counts the rows of the default group would otherwise
// start from that choice.
void TestShelf::init()
{
    wipeBooks();
    SettingUtil::remove(kGroup, QStringLiteral("selectBookGroup"));
    SettingUtil::remove(kGroup, QStringLiteral("sortType"));
}

void TestShelf::groupsFollowTheBooks()
{
    // The group is appended to the title, giving 书, 书B, 书A, 书B, 书: titles repeat within a group,
    // and both copies must still be listed.
    for (const char *group : {"", "B", "A", "B", ""})
        QVERIFY(
            makeBook(QStringLiteral("书") + QString::fromUtf8(group), QString::fromUtf8(group)));
    // Belongs to another user id, so none of the counts below include it.
    QVERIFY(makeBook(QStringLiteral("别人的"), QString(), kUser + 1));
    // A foreign file in the user's folder: no book, listed as unreadable in the default group.
    QFile garbage(
        QFileInfo(BookManager::newBookPath(kUser)).dir().filePath(QStringLiteral("x.pnb")));
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    garbage.write("not a database at all");
    garbage.close();

    auto shelf = openShelf();
    QVERIFY(shelf);
    const QStringList names = groupNames(*shelf);
    QCOMPARE(names.first(), QString());
    // Only the default group has a fixed place, at the front. A and B are compared as a set, and
    // the size check that follows catches a group listed twice, which a set would hide.
    QCOMPARE(QSet<QString>(names.begin(), names.end()),
             (QSet<QString>{QString(), QStringLiteral("A"), QStringLiteral("B")}));
    QCOMPARE(names.size(), 3);
    int books = 0;
    for (const auto &group : shelf->getGroups()) {
        for (const auto &book : group->books)
            QCOMPARE(book->getBookGroup(), group->name);
        books += int(group->books.size());
    }
    // Two books without a group, two in B, one in A, and the foreign file: 2 + 2 + 1 + 1 = 6.
    QCOMPARE(books, 6);
    QCOMPARE(shelf->getModel()->rowCount(), 3); // the default group is shown
    QCOMPARE(shelf->booksSnapshot().size(), 5); // the unreadable file is shown, never walked
    const auto buttons = shelf->getGroupButtons();
    QCOMPARE(buttons.size(), 3);
    // The default group's name is the empty string; 默认 is only the text on its button.
    QCOMPARE(buttons.first()->text(), QStringLiteral("默认"));
    QVERIFY(buttons.first()->isChecked());
    saveShot(shelf.get(), QStringLiteral("shelf"));
}

// A stored group that no book has falls back to the default group, even though group A exists and
// the default one holds no book.
void TestShelf::unknownStoredGroupShowsTheDefault()
{
    QVERIFY(makeBook(QStringLiteral("甲"), QStringLiteral("A")));
    SettingUtil::setValue(kGroup, QStringLiteral("selectBookGroup"), QStringLiteral("Z"));
    auto shelf = openShelf();
    QVERIFY(shelf);
    QCOMPARE(shelf->getSelectedGroup(), QString());
    // The fallback is for display only: the stored "Z" is not overwritten.
    QCOMPARE(SettingUtil::value(kGroup, QStringLiteral("selectBookGroup"), QString()).toString(),
             QStringLiteral("Z"));
}

void TestShelf::noBooks()
{
    // Must exist before openShelf, because the notice it checks is posted in the course of the
    // first load.
    LatestProbe latest;
    auto shelf = openShelf();
    QVERIFY(shelf);
    // The default group is there even when no book is.
    QCOMPARE(groupNames(*shelf), QStringList{QString()});
    QCOMPARE(shelf->getModel()->rowCount(), 0);
    QVERIFY(!latest.books.isEmpty());
    QVERIFY(!latest.books.last()); // no book has a time: the notice carries none
}

void TestShelf::sort_data()
{
    QTest::addColumn<int>("sortType");
    QTest::addColumn<QStringList>("order");
    // 甲: updated 3, created 1; 乙: updated 1, created 3; 丙: updated 2, created 2; 丁: no times
    QTest::newRow("updated desc") << 0 << QStringList{"甲", "丙", "乙", "丁"};
    QTest::newRow("created desc") << 1 << QStringList{"乙", "丙", "甲", "丁"};
    // Each ascending row is its descending row reversed: 甲 丙 乙 丁 turned round is 丁 乙 丙 甲. A book
    // without times therefore ranks as older than any dated one, last when descending and first
    // when ascending.
    QTest::newRow("updated asc") << 2 << QStringList{"丁", "乙", "丙", "甲"};
    QTest::newRow("created asc") << 3 << QStringList{"丁", "甲", "丙", "乙"};
    // An unknown sort type gives the same order as type 0.
    QTest::newRow("out of range") << 7 << QStringList{"甲", "丙", "乙", "丁"};
}

// Calls the static sortBooks on a plain list, so neither a shelf nor the stored sort type is
// involved.
void TestShelf::sort()
{
    QFETCH(int, sortType);
    QFETCH(QStringList, order);
    const QDateTime base = QDateTime::currentDateTime().addDays(-10);
    BookListWidget::Books books;
    // Day offsets from base, updated first and created second: 甲 is updated at base + 3 and
    // created at base + 1. With base ten days back, all of these times lie in the past.
    const QList<QPair<int, int>> times{{3, 1}, {1, 3}, {2, 2}};
    const QStringList names{"甲", "乙", "丙"};
    for (int i = 0; i < 3; ++i) {
        auto book = makeBook(names.at(i));
        QVERIFY(book->setUpdatedAt(base.addDays(times.at(i).first)));
        QVERIFY(book->setCreatedTime(base.addDays(times.at(i).second)));
        books << book;
    }
    auto untimed = makeBook(QStringLiteral("丁"));
    // Blanks the stored fields directly. The validity check below proves that the getter then
    // yields an invalid time, which is the case 丁 stands for.
    QVERIFY(untimed->setBookMsg(QStringLiteral("updatedAt"), QString()));
    QVERIFY(untimed->setBookMsg(QStringLiteral("createdTime"), QString()));
    QVERIFY(!untimed->getUpdatedAt().isValid());
    // The input order becomes 丁 甲 乙 丙, which matches no expected row, so a sort that left the list
    // alone would fail every row.
    books.prepend(untimed);
    BookListWidget::sortBooks(books, sortType);
    QStringList got;
    for (const auto &book : books)
        got << book->getBookName();
    QCOMPARE(got, order);
}

void TestShelf::reloadWhileLoadingIsDropped()
{
    QVERIFY(makeBook(QStringLiteral("甲")));
    auto shelf = openShelf();
    QVERIFY(shelf);
    int first = 0, second = 0;
    // Created after openShelf, so the first load is not counted.
    QSignalSpy loaded(shelf.get(), &BookListWidget::booksLoaded);
    shelf->reloadBooks([&] { ++first; });
    // Called without returning to the event loop, so the first reload is still under way. This
    // request is discarded, not queued, and its callback never runs.
    shelf->reloadBooks([&] { ++second; });
    QString group;
    EventBus::post(BusEvent::bookListChanged, &group); // dropped too
    QVERIFY(loaded.wait(10000));
    // Gives a second load, had one been queued by mistake, time to finish and show up in the
    // count.
    QTest::qWait(100);
    QCOMPARE(loaded.count(), 1);
    QCOMPARE(first, 1);
    QCOMPARE(second, 0);
}

void TestShelf::groupButtonPicksAndStores()
{
    QVERIFY(makeBook(QStringLiteral("甲"), QStringLiteral("A")));
    QVERIFY(makeBook(QStringLiteral("乙")));
    auto shelf = openShelf();
    QVERIFY(shelf);
    const auto buttons = shelf->getGroupButtons();
    QCOMPARE(buttons.size(), 2);
    QSignalSpy loaded(shelf.get(), &BookListWidget::booksLoaded);
    buttons.first()->click(); // the group already shown: no reload
    QTest::qWait(50);
    QCOMPARE(loaded.count(), 0);
    // Button 0 is the default group, so button 1 is A.
    shelf->getGroupButtons().at(1)->click();
    QVERIFY(loaded.wait(10000));
    QCOMPARE(shelf->getSelectedGroup(), QStringLiteral("A"));
    QCOMPARE(SettingUtil::value(kGroup, QStringLiteral("selectBookGroup"), QString()).toString(),
             QStringLiteral("A"));
    QCOMPARE(shelf->getModel()->rowCount(), 1);
}

// The shelf's model keeps Qt's model rules through loads, group changes and removals.
void TestShelf::modelHoldsUnderTheModelTester()
{
    QVERIFY(makeBook(QStringLiteral("甲"), QStringLiteral("A")));
    QVERIFY(makeBook(QStringLiteral("乙")));
    QVERIFY(makeBook(QStringLiteral("丙")));
    auto shelf = openShelf();
    QVERIFY(shelf);
    QAbstractItemModel *model = shelf->getModel();
    // Stays attached until the end of the test and reports any broken model rule, such as a wrong
    // row signal, as a test failure.
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model->rowCount(), 2);
    // The model hands out the book itself under Qt::UserRole, which damagedFileIsListedUntouched
    // uses to find a book's row.
    QVERIFY(model->data(model->index(0, 0), Qt::UserRole).value<QSharedPointer<OneBook>>());
    QSignalSpy loaded(shelf.get(), &BookListWidget::booksLoaded);
    shelf->getGroupButtons().at(1)->click();
    QVERIFY(loaded.wait(10000));
    QCOMPARE(model->rowCount(), 1);
    shelf->getGroupButtons().at(0)->click();
    QVERIFY(loaded.wait(10000));
    QCOMPARE(model->rowCount(), 2);
    QVERIFY(model->removeRows(0, 1));
    QCOMPARE(model->rowCount(), 1);
    // One row is left, so row 1 is past the end: the call is refused and returns false.
    QVERIFY(!model->removeRows(1, 1));
    // removeRows took the row out of the model but left the book's file, so a reload brings the
    // count back to 2.
    shelf->reloadBooks();
    QVERIFY(loaded.wait(10000));
    QCOMPARE(model->rowCount(), 2);
}

void TestShelf::renameAndDissolveGroup()
{
    QVERIFY(makeBook(QStringLiteral("甲"), QStringLiteral("A")));
    QVERIFY(makeBook(QStringLiteral("乙"), QStringLiteral("A")));
    auto shelf = openShelf();
    QVERIFY(shelf);
    DialogAnswerer answers;
    // Queued before the menu opens: the rename dialog is accepted with this text.
    answers.answers << DialogAnswerer::Answer{true, QStringLiteral("新名")};
    QSignalSpy loaded(shelf.get(), &BookListWidget::booksLoaded);
    // The menu's first entry, as if chosen.
    QTimer::singleShot(50, shelf.get(), [&] {
        // Choosing by keyboard sends the entry through the menu's own handling, which also closes
        // the menu.
        shelf->getGroupButtonMenu()->setActiveAction(shelf->getGroupButtonMenu()->actions().at(0));
        QTest::keyClick(shelf->getGroupButtonMenu(), Qt::Key_Return);
    });
    emit shelf->getGroupButtons().at(1)->onShowContextMenu(shelf->getGroupButtons().at(1));
    QVERIFY(loaded.wait(10000));
    QCOMPARE(answers.seen.size(), 1);
    QVERIFY(answers.seen.first().startsWith(QStringLiteral("重命名分组|重命名分组【A】")));
    QCOMPARE(groupNames(*shelf), (QStringList{QString(), QStringLiteral("新名")}));
    // The default group was shown until now, so renaming a group also selects it.
    QCOMPARE(shelf->getSelectedGroup(), QStringLiteral("新名"));
    QVERIFY(toastTexts(shelf.get()).contains(QStringLiteral("已重命名分组【A】为【新名】")));

    QTimer::singleShot(50, shelf.get(), [&] {
        // Entry 1 dissolves the group: its two books return to the default group, and the group
        // disappears with its last book.
        shelf->getGroupButtonMenu()->setActiveAction(shelf->getGroupButtonMenu()->actions().at(1));
        QTest::keyClick(shelf->getGroupButtonMenu(), Qt::Key_Return);
    });
    // The buttons are fetched again after the reload, so index 1 is now the renamed group.
    emit shelf->getGroupButtons().at(1)->onShowContextMenu(shelf->getGroupButtons().at(1));
    QVERIFY(loaded.wait(10000));
    QCOMPARE(groupNames(*shelf), QStringList{QString()});
    QCOMPARE(shelf->getModel()->rowCount(), 2);
}

void TestShelf::contextMenuEntries()
{
    QVERIFY(makeBook(QStringLiteral("甲")));
    QVERIFY(makeBook(QStringLiteral("乙"), QStringLiteral("A")));
    auto shelf = openShelf();
    QVERIFY(shelf);
    QMenu *menu = shelf->getBookMenu();
    const auto openMenuAt = [&](const QPoint &pos) {
        QStringList entries;
        QTimer::singleShot(50, shelf.get(), [&] {
            entries = visibleEntries(menu);
            // Ends the menu's event loop; without it the emit below would not return.
            menu->close();
        });
        // Has to block until the menu closes: the timer fills entries by reference from inside the
        // menu's event loop, and entries is returned on the next line.
        emit shelf->getListView()->customContextMenuRequested(pos);
        return entries;
    };
    // Empty space: the shelf-wide entries only.
    const QStringList empty = openMenuAt(QPoint(650, 450));
    QCOMPARE(empty, (QStringList{"刷新", "新建书籍", "导入", "排序方式", "书籍回收站"}));
    // On a card: every entry, and the group submenu lists the other groups.
    QListView *view = shelf->getListView();
    const QRect card = view->visualRect(view->model()->index(0, 0));
    // The signal is emitted without a mouse press, so the card has to be selected by hand first.
    view->selectionModel()->select(view->indexAt(card.center()), QItemSelectionModel::Select);
    const QStringList full = openMenuAt(card.center());
    QCOMPARE(full.size(), 11);
    QCOMPARE(full.mid(0, 3), (QStringList{"打开", "修改", "移动至分组"}));
    QStringList groupEntries;
    for (QAction *action : shelf->getGroupMenu()->actions())
        groupEntries << action->text();
    // Separators are kept here, and the empty text is one. The positions matter: 0 is 默认, 1 is
    // 新建分组, 3 is the first other group, and moveToGroup picks its entries by these indexes.
    QCOMPARE(groupEntries, (QStringList{"默认", "新建分组", QString(), "A"}));
}

void TestShelf::moveToGroup_data()
{
    // Index into the group menu's actions. Index 2 is the separator and has no row; accept and
    // typed matter only for entry 1, which opens a dialog.
    QTest::addColumn<int>("entry");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected"); // the book's group afterwards
    QTest::newRow("default") << 0 << true << QString() << QString();
    QTest::newRow("new group") << 1 << true << QStringLiteral("新组") << QStringLiteral("新组");
    QTest::newRow("new group named 默认")
        << 1 << true << QStringLiteral("默认") << QStringLiteral("默认");
    QTest::newRow("new group cancelled")
        << 1 << false << QStringLiteral("x") << QStringLiteral("A");
    QTest::newRow("existing group") << 3 << true << QString() << QStringLiteral("B");
}

void TestShelf::moveToGroup()
{
    QFETCH(int, entry);
    QFETCH(bool, accept);
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    auto book = makeBook(QStringLiteral("甲"), QStringLiteral("A"));
    QVERIFY(makeBook(QStringLiteral("乙"), QStringLiteral("B")));
    const QDateTime before = QDateTime::currentDateTime().addDays(-1);
    // Set a day back so that a new time written by the move is clearly later.
    QVERIFY(book->setUpdatedAt(before));
    book.reset();
    // 甲 must be in the group shown, or selectBook could not find its row.
    SettingUtil::setValue(kGroup, QStringLiteral("selectBookGroup"), QStringLiteral("A"));
    auto shelf = openShelf();
    QVERIFY(shelf);
    // "A" and "B" follow the default group in the order of the files; entry 3 is the first.
    const QString firstOther = shelf->getGroups().at(1)->name;
    // If A comes first, entry 3 is A itself and the book is moved to the group it is already in.
    // The expected group becomes "A", while the reload and the new updated time are still
    // required.
    if (entry == 3 && firstOther != QStringLiteral("B"))
        expected = firstOther;
    // The group entries are built when the menu opens.
    QTimer::singleShot(50, shelf.get(), [&] { shelf->getBookMenu()->close(); });
    emit shelf->getListView()->customContextMenuRequested(QPoint(650, 450));
    QVERIFY(selectBook(shelf.get(), QStringLiteral("甲")));
    DialogAnswerer answers;
    answers.answers << DialogAnswerer::Answer{accept, typed};
    QSignalSpy loaded(shelf.get(), &BookListWidget::booksLoaded);
    shelf->moveBookToGroup(shelf->getGroupMenu()->actions().at(entry));
    // A cancelled dialog starts no load, so waiting for one would run into the timeout and fail.
    const bool cancelled = entry == 1 && !accept;
    if (!cancelled)
        QVERIFY(loaded.wait(10000));
    const auto moved = shelfBook(shelf.get(), QStringLiteral("甲"));
    QCOMPARE(moved->getBookGroup(), expected);
    // A move counts as an update of the book; a cancelled one leaves its time alone.
    QCOMPARE(moved->getUpdatedAt() > before, !cancelled);
    if (!cancelled)
        QCOMPARE(shelf->getSelectedGroup(), expected);
    // Typing 默认 creates a group literally named so, apart from the default group, whose name is
    // empty and which must still be listed exactly once.
    if (entry == 1 && accept && typed == QStringLiteral("默认"))
        QCOMPARE(groupNames(*shelf).count(QString()), 1);
}

void TestShelf::busyBookIsRefusedWithItsTitle()
{
    QVERIFY(makeBook(QStringLiteral("甲")));
    auto shelf = openShelf();
    QVERIFY(shelf);
    BusProbe opened({BusEvent::openBook});
    auto book = shelfBook(shelf.get(), QStringLiteral("甲"));
    // The name given to the running work is the one the refusal toast repeats.
    book->getSyncState().start(QStringLiteral("导入TXT"));
    QVERIFY(selectBook(shelf.get(), QStringLiteral("甲")));
    shelf->openSelectedBook();
    QCOMPARE(opened.events.size(), 0);
    QVERIFY(toastTexts(shelf.get()).contains(QStringLiteral("书籍《甲》正在导入TXT，请稍后")));
    // Once the work has ended, the same call on the same selection posts exactly one open event.
    book->getSyncState().setRunning(false);
    shelf->openSelectedBook();
    QCOMPARE(opened.events.size(), 1);
}

void TestShelf::failedRunShowsItsLinesEscaped()
{
    // The title already looks like an entity. Escaping turns its ampersand into &amp;, so the
    // toast must hold &amp;amp; unescaped, the title would be displayed wrongly.
    QVERIFY(makeBook(QStringLiteral("甲&amp乙")));
    auto shelf = openShelf();
    QVERIFY(shelf);
    auto book = shelf->booksSnapshot().first();
    book->getSyncState().start(QStringLiteral("上传云端"));
    // Markup and a line break in the message: the toast is rich text, so the tag must arrive
    // escaped and the break as a tag of its own.
    book->getSyncState().setMessage(QStringLiteral("● 上传章节【<i>x</i>】失败，满了\n"));
    book->getSyncState().setRunning(false);
    // Posted after the run is marked as stopped, with its message still set; that state is what
    // makes the status Error and raises the toast.
    EventBus::post(BusEvent::bookSyncStateChanged, book.data());
    QCOMPARE(book->getCloudStatus(false), int(CloudStatus::Error));
    const QStringList toasts = toastTexts(shelf.get());
    QCOMPARE(toasts.size(), 1);
    QVERIFY(toasts.first().startsWith(QStringLiteral("<h4>书籍《甲&amp;amp乙》上传云端失败</h4>")));
    QVERIFY(toasts.first().contains(QStringLiteral("&lt;i&gt;x&lt;/i&gt;")));
    QVERIFY(toasts.first().contains(QStringLiteral("<br/>")));
}

namespace {

// Names of this thread's connections to files in the user's book folder.
QStringList guiConnectionsToBooks()
{
    const QString dir = QFileInfo(BookManager::newBookPath(kUser)).dir().absolutePath();
    // Connection names are expected to start with the file's path and end with a dash and the
    // thread id in decimal. Keep this in step with how they are built: with another scheme nothing
    // would match, and the empty result would look like success.
    const QString thread =
        QStringLiteral("-") +
        QString::number(quint64(reinterpret_cast<quintptr>(QThread::currentThreadId())));
    QStringList names;
    for (const QString &name : QSqlDatabase::connectionNames()) {
        if (name.startsWith(dir) && name.endsWith(thread))
            names << name;
    }
    return names;
}

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened gives a marker text, so it is not mistaken for an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("missing");
}

} // namespace

void TestShelf::damagedFileIsListedUntouched()
{
    QVERIFY(makeBook(QStringLiteral("好书")));
    QString path;
    {
        auto broken = makeBook(QStringLiteral("坏书"));
        path = broken->getFile().fileName();
    }
    // The book object is gone by the end of the block above; this drops the connections to its
    // file too, before the file is cut underneath them.
    DBUtil::removeDatabase(path);
    QFile file(path);
    QVERIFY(file.resize(4096 + 100)); // cut off after its first page, as a failed copy leaves it
    const QByteArray before = bytesOf(path);

    BusProbe opens({BusEvent::openBook});
    auto shelf = openShelf();
    QVERIFY(shelf);
    QCOMPARE(shelf->getModel()->rowCount(), 2);
    QSharedPointer<OneBook> listed;
    for (const auto &book : shelf->getGroups().first()->books) {
        if (book->getFile().fileName() == path)
            listed = book;
    }
    QVERIFY(listed);
    const QString reason = listed->unreadableReason();
    QCOMPARE(reason, QStringLiteral("书籍文件无法读取（文件已损坏）"));
    // Forces the cards to be painted, so the byte comparison at the end covers drawing as well as
    // loading.
    shelf->getListView()->grab();
    saveShot(shelf.get(), QStringLiteral("shelf_unreadable"));

    // Opening it says why and where, and opens nothing.
    auto *view = shelf->getListView();
    for (int row = 0; row < view->model()->rowCount(); ++row) {
        const QModelIndex index = view->model()->index(row, 0);
        if (index.data(Qt::UserRole).value<QSharedPointer<OneBook>>() == listed)
            view->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    }
    shelf->openSelectedBook();
    QVERIFY(opens.events.isEmpty());
    // Said once, in Chinese, with the file's place.
    const QString toast = QStringLiteral("书籍文件无法读取（文件已损坏），请从备份恢复：%1")
                              .arg(QDir::toNativeSeparators(path));
    QVERIFY2(toastTexts(shelf.get()).contains(toast),
             qPrintable(toastTexts(shelf.get()).join(QLatin1Char('|'))));
    saveShot(shelf.get(), QStringLiteral("shelf_unreadable_toast"));
    QVERIFY(reload(shelf.get()));
    // connectionNames covers all threads, so this also catches a connection left behind by the
    // loading worker.
    for (const QString &name : QSqlDatabase::connectionNames())
        QVERIFY2(!name.startsWith(path), qPrintable(name));
    // Two loads, a paint and a refused opening must not have repaired or rewritten a single byte.
    QCOMPARE(bytesOf(path), before);
}

void TestShelf::drawingTheShelfOpensNoBookFile()
{
    for (int i = 0; i < 3; ++i)
        QVERIFY(makeBook(QStringLiteral("书%1").arg(i), QString(), kUser, i == 1 ? 88 : 0));
    // Only the books' own connections of this thread would show below: none are left open.
    for (const QString &path : BookManager::getBookFiles(kUser))
        DBUtil::removeDatabase(path);
    auto shelf = openShelf();
    QVERIFY(shelf);
    QCOMPARE(shelf->getModel()->rowCount(), 3);
    shelf->getListView()->grab();
    // Paints are taken after the first load, after a rebuild without a load and after a full
    // reload, since each could make a card reach for its file.
    shelf->rebuildShelf();
    shelf->getListView()->grab();
    QVERIFY(reload(shelf.get()));
    shelf->getListView()->grab();
    QCOMPARE(guiConnectionsToBooks(), QStringList());
    // What the cards show was read on the worker.
    const auto book = shelfBook(shelf.get(), QStringLiteral("书1"));
    QVERIFY(book);
    // 88 was given to 书1 alone when the books were made, so finding it here shows that the card
    // data came from the right file.
    QCOMPARE(book->shelfCard().yunId, 88);
    QVERIFY(book->shelfCard().cloudStatus > 0);
}

// The moc include that follows is needed because LatestProbe and TestShelf declare Q_OBJECT in a
// source file, not in a header.
PN_TEST_MAIN(TestShelf)
#include "tst_shelf.moc"
