/*
 * Checks the list models behind the catalogue: how rows map to volumes and chapters, and what
 * adding, dropping and removing do to them. Changes are followed along up to three paths: the
 * signals a view relies on, the book in memory, and the book reopened from its file. Model testers
 * watch the models for breaches of Qt's model contract while the tests run. Many expected row
 * numbers rest on the fixture's book, with three chapters in "作品相关", five in "第1卷" and none in
 * "第2卷", and on which volumes are open.
 */
#include "book/booktypes.h"
#include "editpage/chapterlistmodel.h"
#include "editpage/outlinelistmodel.h"
#include "editpage/recyclelistmodel.h"
#include "tests/editpage/cataloguefixture.h"
#include "tests/support/testworld.h"

#include <QAbstractItemModelTester>
#include <QListView>
#include <QMimeData>
#include <QSignalSpy>
#include <QtTest>

using namespace CatalogueFixture;

namespace {

// Makes the model tester report a breach as a failure of the running test.
constexpr auto Report = QAbstractItemModelTester::FailureReportingMode::QtTest;

// Answers the first volume with that name, or null when there is none, so a caller that
// dereferences the result must name a volume the book has.
QSharedPointer<OneSubsection> volumeNamed(const QSharedPointer<OneBook> &book, const QString &name)
{
    for (const auto &volume : book->getSubsections(false))
        if (volume->name() == name)
            return volume;
    return {};
}

// Opening a volume changes the number of rows but not of volumes, so the bound holds throughout
// the loop.
void expandAll(ChapterListModel &model)
{
    for (int v = 0; v < model.subsectionCount(); ++v)
        model.setGroupExpend(v, true);
}

// How the drop is aimed: between rows before the named row, onto the named row,
// or between rows past the end.
enum Aim
{
    // Passed to the model as the target's row number with an invalid parent.
    Before,
    // Passed as row -1 with the target's index as parent, which is how Qt describes a drop on an
    // item.
    Onto,
    // Passed as the row count with an invalid parent, the gap after the last row.
    PastEnd
};

} // namespace

// Needed for the Aim column of the drop table, and placed outside the namespace because the macro
// requires global scope.
Q_DECLARE_METATYPE(Aim)

class TestCatalogueModels : public QObject
{
    Q_OBJECT
private slots:
    void positions_data();
    void positions();
    void expandAndAdd();
    void addSubsection();
    void drop_data();
    void drop();
    void dragFlags();
    void removeItem();
    void outlineModel();
    void outlineDrop_data();
    void outlineDrop();
    void recycleModel();
};

// A position is a point: x is the volume, y the chapter, and y -1 the volume's header. Row counts
// follow from the open volumes: 1 + 3 + 1 + 1 = 6 with "第1卷" closed, 1 + 3 + 1 + 5 + 1 = 11 with
// it open. The same positions are expected in reverse order, because y counts chapters as they are
// shown, not as they are stored.
void TestCatalogueModels::positions_data()
{
    QTest::addColumn<bool>("firstExpanded");
    QTest::addColumn<bool>("reverse");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QList<QPoint>>("byRow"); // rowPosition of rows 0.., then one past the end
    const QPoint none(-1, -1);
    // 作品相关 expanded (3), 第1卷 (5) collapsed or expanded, 第2卷 expanded but empty.
    const QList<QPoint> collapsed{{0, -1}, {0, 0}, {0, 1}, {0, 2}, {1, -1}, {2, -1}, none};
    QList<QPoint> expanded{{0, -1}, {0, 0}, {0, 1}, {0, 2}, {1, -1}};
    for (int c = 0; c < 5; ++c)
        expanded << QPoint(1, c);
    expanded << QPoint(2, -1) << none;
    QTest::newRow("first collapsed") << false << false << 6 << collapsed;
    QTest::newRow("first collapsed, reverse") << false << true << 6 << collapsed;
    QTest::newRow("first expanded") << true << false << 11 << expanded;
    QTest::newRow("first expanded, reverse") << true << true << 11 << expanded;
}

// Checks rowPosition and rowOfPosition as inverses over the whole list, then the answers for rows
// and positions that do not exist.
void TestCatalogueModels::positions()
{
    QFETCH(bool, firstExpanded);
    QFETCH(bool, reverse);
    QFETCH(int, rows);
    QFETCH(QList<QPoint>, byRow);
    const auto book = makeBook();
    QVERIFY(book);
    ChapterListModel model(book, nullptr);
    // Attached before the first change, so the signals sent while volumes open and close are
    // checked too.
    QAbstractItemModelTester tester(&model, Report);
    model.setReverse(reverse);
    model.setGroupExpend(0, true);
    model.setGroupExpend(1, firstExpanded);
    model.setGroupExpend(2, true);
    QVERIFY(model.isGroupExpend(2));
    QCOMPARE(model.rowCount(), rows);
    for (int row = 0; row < byRow.size(); ++row) {
        QCOMPARE(model.rowPosition(row), byRow.at(row));
        if (byRow.at(row).x() >= 0)
            QCOMPARE(model.rowOfPosition(byRow.at(row).x(), byRow.at(row).y()), row);
    }
    QCOMPARE(model.rowPosition(-1), QPoint(-1, -1));
    // A collapsed volume answers its header for any chapter; out of range answers -1.
    QCOMPARE(model.rowOfPosition(1, 4), firstExpanded ? 9 : 4);
    // Range checks hold for a closed volume as well. "第1卷" has chapters 0 to 4, so 5 is out of
    // range; "第2卷" is empty, so even 0 is; and -1 is the lowest valid chapter number, standing for
    // the header.
    QCOMPARE(model.rowOfPosition(1, 5), -1);
    QCOMPARE(model.rowOfPosition(2, 0), -1);
    QCOMPARE(model.rowOfPosition(3, -1), -1);
    QCOMPARE(model.rowOfPosition(0, -2), -1);
    QCOMPARE(model.isGroupExpend(3), false);

    // Reverse order shows a volume's last chapter first.
    const auto first = model.index(1).data(Qt::UserRole).value<QSharedPointer<OneChapter>>();
    QVERIFY(first);
    QCOMPARE(first->name(), reverse ? QStringLiteral("r3") : QStringLiteral("r1"));
    QCOMPARE(model.index(1).data(Qt::ToolTipRole).toString(), first->name() + "\n共0字");
    QCOMPARE(model.index(0).data(Qt::ToolTipRole).toString(),
             QStringLiteral("作品相关\n拥有3个章节，共0字"));
    // A header offers no display text; its name is reached through the object in UserRole.
    QVERIFY(!model.index(0).data(Qt::DisplayRole).isValid());
}

// Goes through both orders with a fresh book each time, because the order decides where a new
// chapter's row appears.
void TestCatalogueModels::expandAndAdd()
{
    for (const bool reverse : {false, true}) {
        const auto book = makeBook();
        QVERIFY(book);
        ChapterListModel model(book, nullptr);
        QAbstractItemModelTester tester(&model, Report);
        model.setReverse(reverse);
        // Closes all volumes first, so the row numbers below do not depend on how the model starts
        // out.
        for (int v = 0; v < model.subsectionCount(); ++v)
            model.setGroupExpend(v, false);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);

        // Expanding an empty volume announces nothing but keeps the flag.
        model.setGroupExpend(2, true);
        // Without chapters there is no row to insert, and Qt has no way to announce an empty
        // range.
        QCOMPARE(inserted.count(), 0);
        QVERIFY(model.isGroupExpend(2));

        // Adding to a collapsed volume announces all of its rows.
        const int header = model.rowOfPosition(1, -1);
        // Counted before the add, so it is the old size. Here that is 5 with the header at row 1,
        // so the insert must cover rows 2 to 7: the five old chapters and the new one.
        const int before = int(volumeNamed(book, "第1卷")->getChapters(false).size());
        const QString name = QStringLiteral("新%1").arg(reverse);
        QModelIndex added = model.addChapter(1, name);
        QVERIFY(added.isValid());
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted.first().at(1).toInt(), header + 1);
        QCOMPARE(inserted.first().at(2).toInt(), header + before + 1);
        // The new chapter is the last in the volume, which reverse order shows at the top. With
        // the header at row 1 that is row 2 in reverse and row 7 otherwise.
        QCOMPARE(added.row(), reverse ? header + 1 : header + before + 1);
        QCOMPARE(added.data(Qt::UserRole).value<QSharedPointer<OneChapter>>()->name(), name);
        // Adding to a closed volume also opens it, so that the new row can be seen.
        QVERIFY(model.isGroupExpend(1));

        // Adding to an expanded volume announces one row where it shows.
        inserted.clear();
        // "第1卷" is now open with six chapters, so this header is at row 8. The first added chapter
        // takes row 9 in both orders; the second takes row 9 in reverse and row 10 otherwise.
        const int emptyHeader = model.rowOfPosition(2, -1);
        added = model.addChapter(2, QStringLiteral("空卷新章"));
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted.first().at(1).toInt(), emptyHeader + 1);
        QCOMPARE(added.row(), emptyHeader + 1);
        inserted.clear();
        added = model.addChapter(2, QStringLiteral("空卷二"));
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(added.row(), reverse ? emptyHeader + 1 : emptyHeader + 2);
        QCOMPARE(inserted.first().at(1).toInt(), added.row());
        QCOMPARE(added.data(Qt::UserRole).value<QSharedPointer<OneChapter>>()->name(),
                 QStringLiteral("空卷二"));

        // A volume number outside the book yields an invalid index, which is how callers learn
        // that nothing was added.
        QVERIFY(!model.addChapter(7, QStringLiteral("x")).isValid());
        QVERIFY(!model.addChapter(-1, QStringLiteral("x")).isValid());
        // Everything added is in the file, in order.
        QCOMPARE(shape(BookFixture::reopen(book)), shape(book));
    }
}

// A new volume goes to the end and starts out closed. With all volumes open there are 11 rows, so
// its header becomes row 11, which maps to volume 3.
void TestCatalogueModels::addSubsection()
{
    const auto book = makeBook();
    ChapterListModel model(book, nullptr);
    QAbstractItemModelTester tester(&model, Report);
    expandAll(model);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    const int rows = model.rowCount();
    const QModelIndex added = model.addSubsection(QStringLiteral("第3卷"));
    QCOMPARE(added.row(), rows);
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(model.rowPosition(rows), QPoint(3, -1));
    QCOMPARE(model.subsectionCount(), 4);
    QVERIFY(!model.isGroupExpend(3));
    QCOMPARE(shape(BookFixture::reopen(book)).last(), QStringLiteral("第3卷:"));
}

// Rows where "allowed" is true and "accepted" false show that the two calls differ:
// canDropMimeData lets a drop through that dropMimeData then refuses, such as a chapter dropped on
// its own place. The expected lists give the stored order, also in reverse rows, where the aim
// refers to the order on screen.
void TestCatalogueModels::drop_data()
{
    QTest::addColumn<bool>("reverse");
    QTest::addColumn<QString>("source");
    QTest::addColumn<Aim>("aim");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("allowed");  // what canDropMimeData says beforehand
    QTest::addColumn<bool>("accepted"); // what dropMimeData does
    QTest::addColumn<QStringList>("expected");
    const QString rel = QStringLiteral("作品相关:r1,r2,r3");
    // The untouched book, expected wherever a drop is refused.
    const QStringList same{rel, "第1卷:序章,第1章,第2章,第3章,第4章", "第2卷:"};
    // Builds the result for moves that change the order in "第1卷" alone.
    const auto first = [&](const char *chapters) {
        return QStringList{rel, QStringLiteral("第1卷:") + QString::fromUtf8(chapters), "第2卷:"};
    };

    QTest::newRow("up within a volume") << false << "第3章" << Before << "第1章" << true << true
                                        << first("序章,第3章,第1章,第2章,第4章");
    QTest::newRow("down within a volume") << false << "序章" << Before << "第3章" << true << true
                                          << first("第1章,第2章,序章,第3章,第4章");
    QTest::newRow("onto its own place")
        << false << "第1章" << Before << "第1章" << true << false << same;
    // The gap before the next row is the chapter's present place, so nothing would move.
    QTest::newRow("right after itself")
        << false << "第1章" << Before << "第2章" << true << false << same;
    QTest::newRow("reverse, right after itself")
        << true << "第2章" << Before << "第1章" << true << false << same;
    // On screen the chapters run 4, 3, 2, 1, 序章. Dropping 序章 above 第3章 gives 4, 序章, 3, 2, 1, which
    // read backwards is the stored order expected here.
    QTest::newRow("reverse, up") << true << "序章" << Before << "第3章" << true << true
                                 << first("第1章,第2章,第3章,序章,第4章");
    // A drop on a header puts the chapter directly below it on screen. That is the start of the
    // stored list in normal order and its end in reverse, as the next row shows.
    QTest::newRow("onto own header") << false << "第4章" << Onto << "第1卷" << true << true
                                     << first("第4章,序章,第1章,第2章,第3章");
    QTest::newRow("reverse, onto own header") << true << "序章" << Onto << "第1卷" << true << true
                                              << first("第1章,第2章,第3章,第4章,序章");
    QTest::newRow("onto another header")
        << false << "第2章" << Onto << "第2卷" << true << true
        << QStringList{rel, "第1卷:序章,第1章,第3章,第4章", "第2卷:第2章"};
    QTest::newRow("reverse, into another volume")
        << true << "r1" << Before << "第2章" << true << true
        << QStringList{"作品相关:r2,r3", "第1卷:序章,第1章,第2章,r1,第3章,第4章", "第2卷:"};
    QTest::newRow("into another volume")
        << false << "r3" << Before << "序章" << true << true
        << QStringList{"作品相关:r1,r2", "第1卷:r3,序章,第1章,第2章,第3章,第4章", "第2卷:"};
    // The gap above a header is refused for a chapter, although it lies right below the previous
    // volume's last row.
    QTest::newRow("chapter before a header")
        << false << "第1章" << Before << "第2卷" << false << false << same;
    QTest::newRow("chapter past the end")
        << false << "第1章" << PastEnd << "" << false << false << same;
    QTest::newRow("chapter onto a chapter")
        << false << "第1章" << Onto << "第3章" << false << false << same;
    QTest::newRow("volume up") << false << "第2卷" << Before << "第1卷" << true << true
                               << QStringList{rel, "第2卷:", "第1卷:序章,第1章,第2章,第3章,第4章"};
    // Nothing may be put above the related-material volume, which keeps volume 0 in its place.
    QTest::newRow("volume before the first")
        << false << "第2卷" << Before << "作品相关" << false << false << same;
    QTest::newRow("volume onto an item")
        << false << "第2卷" << Onto << "第1卷" << false << false << same;
    QTest::newRow("volume past the end")
        << false << "第1卷" << PastEnd << "" << false << false << same;
    QTest::newRow("volume before a chapter")
        << false << "第2卷" << Before << "第1章" << false << false << same;
    // dropMimeData refuses to move this volume even when handed its data directly. dragFlags
    // checks that its header cannot be dragged in the first place.
    QTest::newRow("related volume")
        << false << "作品相关" << Before << "第2卷" << true << false << same;
}

// Plays a drag without a mouse: takes the source row's mime data, turns the aim into a row and
// parent as a view would pass them, and hands both to the model.
void TestCatalogueModels::drop()
{
    QFETCH(bool, reverse);
    QFETCH(QString, source);
    QFETCH(Aim, aim);
    QFETCH(QString, target);
    QFETCH(bool, allowed);
    QFETCH(bool, accepted);
    QFETCH(QStringList, expected);
    const auto book = makeBook();
    QVERIFY(book);
    QListView view;
    ChapterListModel model(book, &view);
    QAbstractItemModelTester tester(&model, Report);
    model.setReverse(reverse);
    expandAll(model);
    view.setModel(&model);

    const int from = rowNamed(model, source);
    QVERIFY(from >= 0);
    // mimeData returns a new object that the caller has to delete.
    std::unique_ptr<QMimeData> data(model.mimeData({model.index(from)}));
    QVERIFY(data);
    // These defaults already describe a drop on an item, so Onto just has to fill in the parent.
    int row = -1;
    QModelIndex parent;
    if (aim == PastEnd) {
        row = model.rowCount();
    } else {
        const int at = rowNamed(model, target);
        QVERIFY(at >= 0);
        if (aim == Before)
            row = at;
        else
            parent = model.index(at);
    }
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QCOMPARE(model.canDropMimeData(data.get(), Qt::MoveAction, row, 0, parent), allowed);
    // A copy must be refused and change nothing. It runs before the move on purpose: had it
    // altered the book, the shapes compared below would be wrong.
    QVERIFY(!model.dropMimeData(data.get(), Qt::CopyAction, row, 0, parent));
    QCOMPARE(model.dropMimeData(data.get(), Qt::MoveAction, row, 0, parent), accepted);
    // An accepted move is announced as a reset, not as moved rows, so indexes taken before it must
    // not be used afterwards. A refused one sends no reset.
    QCOMPARE(reset.count(), accepted ? 1 : 0);
    QCOMPARE(shape(book), expected);
    // Read back from the file, so a move made in memory alone would fail here.
    QCOMPARE(shape(BookFixture::reopen(book)), expected);
    // After the reset every row still resolves to a live object.
    for (int r = 0; r < model.rowCount(); ++r)
        QVERIFY(model.index(r).data(Qt::UserRole).isValid());
}

// The first header can take drops but cannot be dragged or renamed. The chapters below it can be
// dragged, and so can the header of an ordinary volume.
void TestCatalogueModels::dragFlags()
{
    const auto book = makeBook();
    ChapterListModel model(book, nullptr);
    QAbstractItemModelTester tester(&model, Report);
    expandAll(model);
    const Qt::ItemFlags related = model.flags(model.index(0));
    QVERIFY(!(related & Qt::ItemIsDragEnabled));
    QVERIFY(!(related & Qt::ItemIsEditable));
    QVERIFY(related & Qt::ItemIsDropEnabled);
    QVERIFY(model.flags(model.index(1)) & Qt::ItemIsDragEnabled);
    const int first = rowNamed(model, "第1卷");
    QVERIFY(model.flags(model.index(first)) & Qt::ItemIsDragEnabled);
    QVERIFY(model.flags(model.index(first)) & Qt::ItemIsEditable);
    // The invalid index stands for the list's root. Views ask its flags for drops between rows, so
    // without this flag no row could be dropped into a gap.
    QVERIFY(model.flags(QModelIndex()) & Qt::ItemIsDropEnabled);
    QCOMPARE(model.mimeData({}), nullptr);
    QCOMPARE(model.mimeTypes(), (QStringList{"SubsectionOrChapter", "Position"}));
    // Only the first index travels.
    std::unique_ptr<QMimeData> data(model.mimeData({model.index(first), model.index(1)}));
    QCOMPARE(data->data("SubsectionOrChapter"), QByteArray("subsection"));
    // The payload is the row number as text, here "4" (one header and three chapters come first).
    // It is tied to the rows as they were when the drag began.
    QCOMPARE(data->data("Position"), QByteArray::number(first));
}

// removeItem takes the chapter's index in the stored list, whatever the display order, and -1 for
// the whole volume. The steps build on one another, so the chapter counts below depend on the
// removals before them.
void TestCatalogueModels::removeItem()
{
    const auto book = makeBook();
    ChapterListModel model(book, nullptr);
    QAbstractItemModelTester tester(&model, Report);
    model.setReverse(true);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);

    // A chapter of a collapsed volume: no row goes, the header stays, the file follows.
    model.setGroupExpend(1, false);
    const int rows = model.rowCount();
    QVERIFY(model.removeItem(1, 0));
    QCOMPARE(removed.count(), 0);
    QCOMPARE(model.rowCount(), rows);
    QCOMPARE(shape(book).at(1), QStringLiteral("第1卷:第1章,第2章,第3章,第4章"));

    // Expanded and reversed: the row that shows list index 0 is the group's last row.
    model.setGroupExpend(1, true);
    // Four chapters are left, at header + 1 to header + 4. Reverse order shows the first stored
    // one last, so index 0 disappears from header + 4.
    const int header = model.rowOfPosition(1, -1);
    QVERIFY(model.removeItem(1, 0));
    QCOMPARE(removed.count(), 1);
    QCOMPARE(removed.first().at(1).toInt(), header + 4);

    // Three chapters are left, so index 3 is just past the end; -2 is neither a chapter nor the
    // header, and there is no volume 5.
    QVERIFY(!model.removeItem(1, 3));
    QVERIFY(!model.removeItem(1, -2));
    QVERIFY(!model.removeItem(5, 0));
    QVERIFY(!model.removeItem(0, -1)); // the related-material volume stays

    // A whole expanded volume goes with its rows.
    removed.clear();
    QVERIFY(model.removeItem(1, -1));
    QCOMPARE(removed.count(), 1);
    QCOMPARE(removed.first().at(1).toInt(), header);
    // One signal covers the header and its three remaining chapters.
    QCOMPARE(removed.first().at(2).toInt(), header + 3);
    QCOMPARE(shape(book), (QStringList{"作品相关:r1,r2,r3", "第2卷:"}));
    QCOMPARE(shape(BookFixture::reopen(book)), shape(book));
}

// The outline is a flat list without headers, so a row number is either the entry's index or, in
// reverse, its mirror image.
void TestCatalogueModels::outlineModel()
{
    const auto book = makeBook();
    const auto outline = book->getOutline();
    QVERIFY(outline);
    // Names taken before any change. The later row numbers are worked out from this list's size.
    const QStringList plot = names(outline->getChapters(false));
    QListView view;
    OutlineListModel model(outline, &view);
    QAbstractItemModelTester tester(&model, Report);
    QCOMPARE(model.rowCount(), plot.size());
    model.setReverse(false);
    QCOMPARE(model.chapterAt(0)->name(), plot.first());
    model.setReverse(true);
    QCOMPARE(model.chapterAt(0)->name(), plot.last());
    QCOMPARE(model.index(0).data(Qt::ToolTipRole).toString(), plot.last() + "\n共0字");
    QVERIFY(model.flags(model.index(0)) & Qt::ItemIsEditable);

    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QModelIndex added = model.addOutline(QStringLiteral("新建大纲"));
    QCOMPARE(added.row(), 0);
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(model.chapterAt(0)->name(), QStringLiteral("新建大纲"));
    model.setReverse(false);
    added = model.addOutline(QStringLiteral("另一个"));
    // The old entries and the one added just before fill rows 0 to plot.size(), so this one comes
    // right after them.
    QCOMPARE(added.row(), plot.size() + 1);
    QCOMPARE(model.rowOf(model.chapterAt(added.row())), added.row());

    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QVERIFY(model.removeItem(0));
    QCOMPARE(removed.count(), 1);
    // Two entries were added and one removed, leaving plot.size() + 1 of them, so this row is the
    // first one past the end.
    QVERIFY(!model.removeItem(plot.size() + 1));
    QCOMPARE(names(BookFixture::reopen(book)->getOutline()->getChapters(false)),
             names(outline->getChapters(false)));

    // A model without a volume must behave as an empty list and refuse changes instead of
    // dereferencing the null pointer.
    OutlineListModel empty(QSharedPointer<OneSubsection>(), nullptr);
    QAbstractItemModelTester emptyTester(&empty, Report);
    QCOMPARE(empty.rowCount(), 0);
    QVERIFY(!empty.addOutline(QStringLiteral("x")).isValid());
    QVERIFY(!empty.removeItem(0));
}

// "row" is the gap the entry is dropped into, counted while the entry is still in its old place.
// Moving 0 to gap 3 therefore ends at index 2, giving 1, 2, 0, 3. Gap 4, after the last of four
// entries, is valid here, unlike the end of the chapter list.
void TestCatalogueModels::outlineDrop_data()
{
    QTest::addColumn<bool>("reverse");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QList<int>>("order"); // the old list indexes in their new order
    QTest::newRow("down") << false << 0 << 3 << true << QList<int>{1, 2, 0, 3};
    QTest::newRow("up") << false << 3 << 1 << true << QList<int>{0, 3, 1, 2};
    QTest::newRow("to the end") << false << 1 << 4 << true << QList<int>{0, 2, 3, 1};
    QTest::newRow("own place") << false << 2 << 2 << false << QList<int>{0, 1, 2, 3};
    QTest::newRow("after itself") << false << 2 << 3 << false << QList<int>{0, 1, 2, 3};
    QTest::newRow("past the end") << false << 0 << 5 << false << QList<int>{0, 1, 2, 3};
    QTest::newRow("onto an item") << false << 0 << -1 << false << QList<int>{0, 1, 2, 3};
    // Reverse shows 3 2 1 0: row 0 (entry 3) dropped before row 3 (entry 0).
    QTest::newRow("reverse down") << true << 0 << 3 << true << QList<int>{0, 3, 1, 2};
    // On screen 3 2 1 0 becomes 0 3 2 1, which stored from the bottom up is 1, 2, 3, 0.
    QTest::newRow("reverse to the top") << true << 3 << 0 << true << QList<int>{1, 2, 3, 0};
}

void TestCatalogueModels::outlineDrop()
{
    QFETCH(bool, reverse);
    QFETCH(int, from);
    QFETCH(int, row);
    QFETCH(bool, accepted);
    QFETCH(QList<int>, order);
    const auto book = makeBook();
    const auto outline = book->getOutline();
    // Four entries make the table readable.
    while (outline->getChapters(false).size() > 4)
        outline->getChapters(false).takeLast()->deleteThisChapter();
    const QStringList before = names(outline->getChapters(false));
    // The order lists in the table hold the indexes 0 to 3, so they fit exactly four entries.
    QCOMPARE(before.size(), 4);
    OutlineListModel model(outline, nullptr);
    QAbstractItemModelTester tester(&model, Report);
    model.setReverse(reverse);
    // from is a row on screen: in reverse, row 0 carries the last stored entry.
    std::unique_ptr<QMimeData> data(model.mimeData({model.index(from)}));
    QCOMPARE(model.dropMimeData(data.get(), Qt::MoveAction, row, 0,
                                row < 0 ? model.index(1) : QModelIndex()),
             accepted);
    // Turns the indexes into names: order 1, 2, 0, 3 takes the second name, then the third, the
    // first and the fourth.
    QStringList expected;
    for (const int i : order)
        expected << before.at(i);
    QCOMPARE(names(outline->getChapters(false)), expected);
    QCOMPARE(names(BookFixture::reopen(book)->getOutline()->getChapters(false)), expected);
}

// Deletes chapters from two volumes through the chapter list, then checks the recycle list over
// the same volume objects.
void TestCatalogueModels::recycleModel()
{
    const auto book = makeBook();
    ChapterListModel chapters(book, nullptr);
    QVERIFY(chapters.removeItem(1, 1)); // 第1章
    // 第1章 has already gone, so the list is 序章, 第2章, 第3章, 第4章 and index 2 means 第3章.
    QVERIFY(chapters.removeItem(1, 2)); // 第3章
    QVERIFY(chapters.removeItem(0, 0)); // r1
    const auto volumes = book->getHasDeletedChaptersSubs();
    for (const auto &volume : volumes)
        volume->getDeletedChapters(true);
    QListView view;
    RecycleListModel model(volumes, &view);
    QAbstractItemModelTester tester(&model, Report);
    QAbstractItemModelTester chapterTester(&chapters, Report);
    // Volumes start closed here, so the two headers are the whole list.
    QCOMPARE(model.rowCount(), 2);
    const int chapterRows = chapters.rowCount();
    model.setGroupExpend(1, true);
    model.setGroupExpend(0, true);
    // Two headers, two deleted chapters in "第1卷" and one in "作品相关" make 5 rows.
    QCOMPARE(model.rowCount(), 5);
    // The same live volumes in the chapter list keep their rows.
    QCOMPARE(chapters.rowCount(), chapterRows);
    // Which volumes are open is kept per model, not in the shared volumes, so opening one here
    // leaves the chapter list alone.
    QVERIFY(!chapters.isGroupExpend(0));
    const int firstVolume = rowNamed(model, "第1卷");
    QCOMPARE(model.index(firstVolume).data(Qt::ToolTipRole).toString(),
             QStringLiteral("第1卷\n拥有2个章节，共0字"));
    QCOMPARE(model.rowPosition(firstVolume + 2).y(), 1);
    // The volume number comes from rowPosition, so the check does not assume the order in which
    // the volumes are listed.
    QVERIFY(model.chapterAt(model.rowPosition(firstVolume + 1).x(), 0));
    QVERIFY(!model.chapterAt(5, 0));
    // Compared as a whole, so that drag, drop or edit flags showing up on a recycle row would
    // fail.
    QCOMPARE(model.flags(model.index(0)),
             Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren);
    model.setSubsections({});
    // An empty list must also drop the rows of the volumes that were open.
    QCOMPARE(model.rowCount(), 0);
}

// The test class is declared with Q_OBJECT in this source, so its moc output is included at the
// end.
PN_TEST_MAIN(TestCatalogueModels)
#include "tst_cataloguemodels.moc"
