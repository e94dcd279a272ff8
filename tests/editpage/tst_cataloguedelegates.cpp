/*
 * Runs the catalogue's item delegates inside real list views over a book built for the test, and
 * checks icon choice, inline renaming, painting and the legibility of small numbers. The rename
 * tests share one path: attach model and delegate to a view, open the editor on a row, type, press
 * a key, then compare the name in memory with the bus posts and the finishEditor signal. Probes
 * and signal spies have to exist before the key is pressed, or the posts they count are missed.
 * Tests with a _data slot run once per table row and build a fresh book for the cases that need
 * one.
 */
#include "book/booktypes.h"
#include "core/busevent.h"
#include "core/eventbus.h"
#include "core/skinmanager.h"
#include "core/utils.h"
#include "editpage/chapterlistdelegate.h"
#include "editpage/chapterlistmodel.h"
#include "editpage/outlinelistdelegate.h"
#include "editpage/outlinelistmodel.h"
#include "editpage/recyclelistmodel.h"
#include "tests/editor/screenshot.h"
#include "tests/editpage/cataloguefixture.h"
#include "tests/support/darkskin.h"
#include "tests/support/lookprobe.h"
#include "tests/support/paintedtext.h"
#include "tests/support/testworld.h"
#include "ui/framework/toastdialog.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QSignalSpy>
#include <QtTest>

using namespace CatalogueFixture;
using Icon = CatalogueItemDelegate::StatusIcon;

// Lets the enum travel through the QVariant cells of addColumn and QFETCH. The macro has to stand
// at global scope, so it cannot move into the namespace below.
Q_DECLARE_METATYPE(Icon)

namespace {

// Records the chapter names announced on the bus between its construction and destruction. The
// name is copied when the post arrives, so a later change to the chapter does not alter the list.
class RenameProbe : public QObject
{
    Q_OBJECT
public:
    // One event is subscribed, which is why the slot can ignore the event number. Adding a second
    // event here would make the cast in the slot wrong for payloads of another type.
    RenameProbe() { EventBus::subscribe(this, {BusEvent::chapterRenamed}); }
    ~RenameProbe() override { EventBus::unsubscribe(this); }
    QStringList renamed;
public Q_SLOTS:
    void onEventBus(int, void *msg) { renamed << static_cast<OneChapter *>(msg)->name(); }
};

// A shown chapter list with every volume open.
struct ChapterList
{
    // Model and delegate are given the view's address, then attached to it before it is shown, so
    // edit() can be called as soon as the constructor returns.
    explicit ChapterList(const QSharedPointer<OneBook> &book)
        : model(book, &view)
        , delegate(&view, ChapterListDelegate::ChapterMode)
    {
        model.setReverse(false);
        // Opening a volume adds rows but no volumes, so the loop bound stays the same. A chapter
        // in a closed volume has no row on which an editor could open.
        for (int v = 0; v < model.subsectionCount(); ++v)
            model.setGroupExpend(v, true);
        view.setItemDelegate(&delegate);
        view.setModel(&model);
        view.resize(260, 600);
        view.show();
    }
    // Opens the inline editor on the named row and finds it as a child of the viewport, where item
    // views place their editors. Answers null when no editor was opened, so callers verify the
    // pointer first.
    QLineEdit *edit(const QString &name)
    {
        const QModelIndex index = model.index(rowNamed(model, name));
        view.edit(index);
        return view.viewport()->findChild<QLineEdit *>();
    }
    // Declared before the model and the delegate, so it is built before them and destroyed after
    // them. With another order they would be handed a view that does not exist yet.
    QListView view;
    ChapterListModel model;
    ChapterListDelegate delegate;
};

} // namespace

class TestCatalogueDelegates : public QObject
{
    Q_OBJECT
private slots:
    void statusIcon_data();
    void statusIcon();
    void rename_data();
    void rename();
    void refusedRename_data();
    void refusedRename();
    void longNameKeptWhole();
    void outlineRename();
    void paintsEveryKindOfRow();
    void numbersCanBeRead_data();
    void numbersCanBeRead();
};

// Single and combined states, with the expected icon under both rules. The combinations pin the
// precedence: 8 alone gives Error, but 9 (8 + 1) gives Synced and 14 (8 + 6) gives Conflict. The
// rules part ways in one row, 24, where a volume shows Error and a chapter Synced.
void TestCatalogueDelegates::statusIcon_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<Icon>("volumeRule");
    QTest::addColumn<Icon>("chapterRule");
    QTest::newRow("synced") << 1 << Icon::Synced << Icon::Synced;
    QTest::newRow("upload") << 3 << Icon::Upload << Icon::Upload;
    QTest::newRow("pull") << 5 << Icon::Download << Icon::Download;
    QTest::newRow("conflict") << 7 << Icon::Conflict << Icon::Conflict;
    QTest::newRow("error alone") << 8 << Icon::Error << Icon::Error;
    QTest::newRow("synced and error") << 9 << Icon::Synced << Icon::Synced;
    QTest::newRow("error, text only in the cloud") << 24 << Icon::Error << Icon::Synced;
    QTest::newRow("upload, text only in the cloud") << 18 << Icon::Upload << Icon::Upload;
    QTest::newRow("conflict and error") << 14 << Icon::Conflict << Icon::Conflict;
    QTest::newRow("nothing known") << 16 << Icon::Synced << Icon::Synced;
}

void TestCatalogueDelegates::statusIcon()
{
    QFETCH(int, status);
    QFETCH(Icon, volumeRule);
    QFETCH(Icon, chapterRule);
    // The second argument selects the rule: false for a volume, true for a chapter.
    QCOMPARE(CatalogueItemDelegate::statusIcon(status, false), volumeRule);
    QCOMPARE(CatalogueItemDelegate::statusIcon(status, true), chapterRule);
}

// "announced" is a chapterRenamed post on the bus, "finished" a finishEditor signal, and the two
// are independent. Return on an unchanged chapter finishes without announcing, an empty name does
// neither, and a renamed volume is stored although it does neither.
void TestCatalogueDelegates::rename_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("announced");
    QTest::addColumn<bool>("finished");
    QTest::newRow("chapter") << "第1章"
                             << "第1章 风起"
                             << "第1章 风起" << true << true;
    QTest::newRow("unchanged chapter") << "第1章"
                                       << "第1章"
                                       << "第1章" << false << true;
    QTest::newRow("empty") << "第1章"
                           << ""
                           << "第1章" << false << false;
    // The slash and the colon are dropped and the rest is kept, so "a/b:c" is stored as "abc"
    // rather than refused.
    QTest::newRow("forbidden characters") << "第1章"
                                          << "a/b:c"
                                          << "abc" << true << true;
    QTest::newRow("volume") << "第1卷"
                            << "上卷"
                            << "上卷" << false << false;
    QTest::newRow("typing is capped at 30") << "第2章" << QString(35, QLatin1Char('x'))
                                            << QString(30, QLatin1Char('x')) << true << true;
}

// Types a name into a row's editor and checks four results: the row in the model, the bus post,
// the signal and the book file.
void TestCatalogueDelegates::rename()
{
    QFETCH(QString, row);
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QFETCH(bool, announced);
    QFETCH(bool, finished);
    const auto book = makeBook();
    ChapterList list(book);
    // Created after the book and the list, so nothing posted while they were set up can be
    // counted.
    RenameProbe probe;
    QSignalSpy finish(&list.delegate, &ChapterListDelegate::finishEditor);
    QLineEdit *editor = list.edit(row);
    QVERIFY(editor);
    QCOMPARE(editor->text(), row);
    editor->selectAll();
    // Clears the old name the way a user would, leaving an empty field for the typed text.
    QTest::keyClick(editor, Qt::Key_Backspace);
    editor->insert(typed); // typed text goes through the same length limit
    QTest::keyClick(editor, Qt::Key_Return);
    // The view disposes of a closed editor through the event loop, so its disappearance is polled
    // for instead of being checked at once.
    QTRY_VERIFY(!list.view.viewport()->findChild<QLineEdit *>());

    QVERIFY(rowNamed(list.model, stored) >= 0);
    QCOMPARE(probe.renamed, announced ? QStringList{stored} : QStringList());
    QCOMPARE(finish.count(), finished ? 1 : 0);
    const QString path = BookFixture::pathOf(book);
    // Volumes and chapters live in different tables. The row's last character tells them apart:
    // "第1卷" is looked up in PnSub, "第1章" in PnChapter.
    const QString table = row.endsWith(QStringLiteral("卷")) ? "PnSub" : "PnChapter";
    // Asks the file itself, since the model could show a name that was never written. The count
    // must be exactly 1, so a second row with the same name fails too.
    QCOMPARE(BookFixture::scalar(
                 path, QStringLiteral("select count(*) from %1 where name=?").arg(table), {stored}),
             qint64(1));
}

// An empty row name stands for the outline list, whose first entry's name is looked up during the
// test. Outline entries are stored in PnChapter like chapters, so the same table is blocked for
// both.
void TestCatalogueDelegates::refusedRename_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("toast");
    QTest::addColumn<bool>("finished");
    QTest::newRow("chapter") << "PnChapter"
                             << "第1章"
                             << "修改章节名称失败：" << true;
    QTest::newRow("volume") << "PnSub"
                            << "第1卷"
                            << "修改分卷名称失败：" << false;
    QTest::newRow("outline entry") << "PnChapter"
                                   << ""
                                   << "修改大纲名称失败：" << true;
}

// The book file refuses the new name: the old one stays, the failure is shown
// and no tab is told of a rename.
void TestCatalogueDelegates::refusedRename()
{
    QFETCH(QString, table);
    QFETCH(QString, row);
    QFETCH(QString, toast);
    QFETCH(bool, finished);
    const auto book = makeBook();
    const QString path = BookFixture::pathOf(book);
    // raise(abort) makes SQLite fail the update and undo that statement, with "refused" as its
    // error text, which the toast is searched for later. The trigger fires just for updates of the
    // name column, so other writes to the table still work.
    BookFixture::exec(path, QStringLiteral("create trigger refuse before update of name on %1 "
                                           "begin select raise(abort, 'refused'); end")
                                .arg(table));
    QListView view;
    view.resize(260, 600);
    // Both belong to the view.
    QAbstractItemModel *model = nullptr;
    // Held as the base class so that one spy on finishEditor serves both branches.
    CatalogueItemDelegate *delegate = nullptr;
    QModelIndex index;
    if (row.isEmpty()) {
        auto *outline = new OutlineListModel(book->getOutline(), &view);
        outline->setReverse(false);
        model = outline;
        delegate = new OutlineListDelegate(&view);
        index = outline->index(0);
        // From here on row holds the real name, so the comparisons after the edit need no special
        // case for the outline.
        row = outline->chapterAt(0)->name();
    } else {
        auto *chapters = new ChapterListModel(book, &view);
        chapters->setReverse(false);
        for (int v = 0; v < chapters->subsectionCount(); ++v)
            chapters->setGroupExpend(v, true);
        model = chapters;
        delegate = new ChapterListDelegate(&view, ChapterListDelegate::ChapterMode);
        index = chapters->index(rowNamed(*chapters, row));
    }
    view.setItemDelegate(delegate);
    view.setModel(model);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    RenameProbe probe;
    QSignalSpy finish(delegate, &CatalogueItemDelegate::finishEditor);
    view.edit(index);
    auto *editor = view.viewport()->findChild<QLineEdit *>();
    QVERIFY(editor);
    // The tags make the name look like markup, which is why the toast's text format is checked as
    // well as its text.
    editor->setText(QStringLiteral("<b>新名</b>"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_VERIFY(!view.viewport()->findChild<QLineEdit *>());

    QVERIFY(probe.renamed.isEmpty());
    QCOMPARE(finish.count(), finished ? 1 : 0);
    // UserRole carries a chapter pointer on chapter rows and a volume pointer on headers. Asking a
    // QVariant for the type it does not hold yields a null pointer, so the first lookup also
    // decides which branch supplies the name.
    QCOMPARE(index.data(Qt::UserRole).value<QSharedPointer<OneChapter>>()
                 ? index.data(Qt::UserRole).value<QSharedPointer<OneChapter>>()->name()
                 : index.data(Qt::UserRole).value<QSharedPointer<OneSubsection>>()->name(),
             row);
    QCOMPARE(BookFixture::scalar(
                 path, QStringLiteral("select count(*) from %1 where name=?").arg(table), {row}),
             qint64(1));
    // The test is handed no pointer to the toast, so it searches all widgets of the application.
    // Toasts already closing are left out, as they may stem from an earlier table row.
    QList<ToastDialog *> shown;
    for (QWidget *widget : QApplication::allWidgets())
        if (auto *dialog = qobject_cast<ToastDialog *>(widget); dialog && !dialog->isClosing())
            shown << dialog;
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown.first()->text().startsWith(toast), qPrintable(shown.first()->text()));
    QVERIFY(shown.first()->text().contains(QStringLiteral("refused")));
    QCOMPARE(shown.first()->textFormat(), Qt::PlainText);
    shown.first()->deleteLater();
    QCoreApplication::processEvents();
}

// A name longer than the typing limit (imported or renamed elsewhere) survives an edit.
void TestCatalogueDelegates::longNameKeptWhole()
{
    // The name is 4 + 40 = 44 characters, above the limit of 30 that applies to typing. It is set
    // before the probe exists, so the probe sees nothing but the edit itself.
    const auto book = makeBook();
    const QString longName = QStringLiteral("第3章 ") + QString(40, QChar(0x98CE));
    book->getSubsections(false).at(1)->getChapters(false).at(3)->setName(longName);
    ChapterList list(book);
    RenameProbe probe;
    QLineEdit *editor = list.edit(longName);
    QVERIFY(editor);
    QCOMPARE(editor->text(), longName);
    // A relayout while editing does not cut it either.
    list.view.resize(300, 600);
    // Lets the events caused by the resize run, so the editor's new geometry has been applied
    // before its text is read.
    QTest::qWait(10);
    QCOMPARE(editor->text(), longName);
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_VERIFY(!list.view.viewport()->findChild<QLineEdit *>());
    QCOMPARE(book->getSubsections(false).at(1)->getChapters(false).at(3)->name(), longName);
    QVERIFY(probe.renamed.isEmpty());
}

// Renames one outline entry with Return, then abandons an edit of the next with Escape. The finish
// count of 1 from the first half is the baseline for the second.
void TestCatalogueDelegates::outlineRename()
{
    const auto book = makeBook();
    QListView view;
    OutlineListModel model(book->getOutline(), &view);
    model.setReverse(false);
    OutlineListDelegate delegate(&view);
    view.setItemDelegate(&delegate);
    view.setModel(&model);
    view.show();
    RenameProbe probe;
    QSignalSpy finish(&delegate, &OutlineListDelegate::finishEditor);
    view.edit(model.index(0));
    auto *editor = view.viewport()->findChild<QLineEdit *>();
    QVERIFY(editor);
    editor->setText(QStringLiteral("新主线"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(finish.count(), 1);
    QCOMPARE(probe.renamed, QStringList{"新主线"});
    QCOMPARE(model.chapterAt(0)->name(), QStringLiteral("新主线"));
    // Escape keeps the name and opens nothing.
    view.edit(model.index(1));
    editor = view.viewport()->findChild<QLineEdit *>();
    QVERIFY(editor);
    const QString before = model.chapterAt(1)->name();
    editor->setText(QStringLiteral("不要"));
    QTest::keyClick(editor, Qt::Key_Escape);
    // An absent signal cannot be waited for, so the event loop runs briefly to give an unwanted
    // one the chance to arrive.
    QTest::qWait(10);
    QCOMPARE(finish.count(), 1);
    QCOMPARE(model.chapterAt(1)->name(), before);
}

// Headers, chapters, cloud states and the recycle mode all paint; rows are 30 high.
void TestCatalogueDelegates::paintsEveryKindOfRow()
{
    const auto book = makeBook();
    // The ids are set before the first grab, so the book and one chapter are painted with them.
    QVERIFY(book->setYunId(3));
    book->getSubsections(false).at(1)->getChapters(false).at(1)->setYunId(12);
    ChapterList list(book);
    QCOMPARE(list.delegate.sizeHint(QStyleOptionViewItem(), list.model.index(0)).height(), 30);
    // grab() renders the view at once, which runs the delegate's paint for the visible rows. The
    // check is that painting yields a picture; how it looks is not judged here.
    QVERIFY(!list.view.grab().isNull());

    ChapterListModel chapters(book, nullptr);
    // Deletes the third chapter of "第1卷", which gives the recycle list below a volume to show.
    QVERIFY(chapters.removeItem(1, 2));
    QListView bin;
    RecycleListModel recycled(book->getHasDeletedChaptersSubs(), &bin);
    recycled.setGroupExpend(0, true);
    ChapterListDelegate recycleDelegate(&bin, ChapterListDelegate::RecycleMode);
    bin.setItemDelegate(&recycleDelegate);
    bin.setModel(&recycled);
    bin.resize(260, 200);
    // Confirms that the group is open, so the grab covers the deleted chapter's row as well as the
    // header.
    QVERIFY(recycled.index(0).data(GroupedListModel::ExpandedRole).toBool());
    QVERIFY(!bin.grab().isNull());
}

// "作品相关" has 3 chapters and 0 words, so "3" finds its chapter count and "0" its word count. "r1"
// is its first chapter, with 0 words.
void TestCatalogueDelegates::numbersCanBeRead_data()
{
    QTest::addColumn<int>("skin");
    QTest::addColumn<QString>("name"); // of the row
    QTest::addColumn<QString>("number");
    QTest::addColumn<bool>("selected"); // the row, lying on the selection
    // The built-in skin keeps its half-tone numbers. A lone digit is the faintest.
    QTest::newRow("dark: volume's words") << DarkSkin::Index << "作品相关"
                                          << "0" << false;
    QTest::newRow("dark: volume's chapters") << DarkSkin::Index << "作品相关"
                                             << "3" << false;
    QTest::newRow("dark: chapter's words") << DarkSkin::Index << "r1"
                                           << "0" << false;
    QTest::newRow("dark: selected chapter's words") << DarkSkin::Index << "r1"
                                                    << "0" << true;
}

// The word counts in their boxes and a volume's chapter count read on the catalogue's
// ground, as the edit page shows it.
void TestCatalogueDelegates::numbersCanBeRead()
{
    QFETCH(int, skin);
    QFETCH(QString, name);
    QFETCH(QString, number);
    QFETCH(bool, selected);
    QVERIFY(DarkSkin::install());
    // The skin has to be in force before the sheets are loaded and the ground colour is read from
    // SkinManager below.
    const DarkSkin::Current current(skin);
    QVERIFY(current.ok());
    const auto book = makeBook();
    // The edit page's sheets on the skin's ground, where the page puts the catalogue.
    QWidget host;
    host.setObjectName(QStringLiteral("catalogueHost"));
    host.setAttribute(Qt::WA_StyledBackground);
    Utils::loadQssList(
        &host, {QStringLiteral("main.qss"), QStringLiteral("mainwindow/page/edit/editpage.qss")});
    // Appended last, so that it wins over earlier rules of equal weight.
    host.setStyleSheet(host.styleSheet() +
                       QStringLiteral("#catalogueHost { background-color: %1; }")
                           .arg(SkinManager::getColor(QStringLiteral("background")).name()));
    host.resize(280, 400);
    auto *view = new QListView(&host);
    view->setObjectName(QStringLiteral("chapterListView"));
    view->setGeometry(10, 10, 260, 380);
    ChapterListModel model(book, view);
    model.setReverse(false);
    for (int v = 0; v < model.subsectionCount(); ++v)
        model.setGroupExpend(v, true);
    ChapterListDelegate delegate(view, ChapterListDelegate::ChapterMode);
    view->setItemDelegate(&delegate);
    view->setModel(&model);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    // Point (1, 1) lies outside the view, which starts at (10, 10). A hovered row might be drawn
    // differently and spoil the reading.
    QTest::mouseMove(&host, QPoint(1, 1));
    QTRY_VERIFY(!view->viewport()->underMouse());

    // Where the delegate puts the number, then the view's own pixels there.
    const QModelIndex index = model.index(rowNamed(model, name));
    QVERIFY(index.isValid());
    if (selected)
        view->setCurrentIndex(index);
    QCOMPARE(view->selectionModel()->isSelected(index), selected);
    const QRect cell = view->visualRect(index);
    QStyleOptionViewItem option;
    // initFrom copies the view's state, palette and font but knows nothing of a single row, so the
    // selected state is added by hand.
    option.initFrom(view);
    if (selected)
        option.state |= QStyle::State_Selected;
    option.rect = QRect(QPoint(0, 0), cell.size());
    option.widget = view;
    // Same size and resolution as the real cell, so the text runs recorded here fall where the
    // view draws them.
    PaintedText row(cell.width(), cell.height(), view->logicalDpiY());
    {
        QPainter painter(&row);
        delegate.paint(&painter, option, index);
    }
    QRect run;
    // Compares whole runs, so a digit inside a name does not match. The box leaves a margin around
    // the number: a baseline at (200, 20) and a width of 6 give x 197, y 9, 13 wide and 15 high.
    for (const PaintedText::Run &r : row.runs()) {
        if (r.text == number)
            run = QRect(int(r.baseline.x()) - 3, int(r.baseline.y()) - 11, int(r.width) + 7, 15);
    }
    QVERIFY2(!run.isNull(), qPrintable(number));
    // The row was painted at the origin, so the box is moved to the cell's place in the viewport:
    // with the cell at y 60, a box at y 9 goes to y 69.
    run.translate(cell.topLeft());
    QVERIFY(LookProbe::waitForStillPicture(view->viewport()));
    const QImage shown = LookProbe::shown(view->viewport());
    // Saved before the contrast is checked, so a failing row still leaves its picture.
    saveShot(&host, QStringLiteral("catalogue-numbers-%1%2")
                        .arg(SkinManager::getCurrentSkin().getKey(),
                             selected ? QStringLiteral("-selected") : QString()));
    const LookProbe::Reading seen = LookProbe::reading(shown.copy(run));
    QVERIFY2(seen.contrast >= LookProbe::ReadableContrast, qPrintable(seen.toString()));
}

// Two classes with Q_OBJECT are declared in this source, so the moc output has to be included
// after them.
PN_TEST_MAIN(TestCatalogueDelegates)
#include "tst_cataloguedelegates.moc"
