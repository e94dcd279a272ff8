/*
 * Tests the tab bar's row model by driving its moves, insertions, removals and role access, then
 * comparing its list with what was expected. Qt's model tester watches for broken model rules in
 * several of the tests, while a mirror rebuilt purely from row signals shows whether a listener
 * would end up with the same rows. Both have to be attached before the model is changed, since
 * they learn of changes through its signals. The last test puts a real tab bar on the model in
 * place of the mirror.
 */
#include "editpage/tabbarmodel.h"
#include "tests/book/bookfixture.h"
#include "tests/support/testworld.h"
#include "widgets/customtabbar.h"

#include <QAbstractItemModelTester>
#include <QPixmap>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Every check of the model tester holds, Qt's own roles included.
constexpr auto Report = QAbstractItemModelTester::FailureReportingMode::QtTest;

TabBarItem named(const QString &text)
{
    TabBarItem item;
    item.text = text;
    return item;
}

// Reads the text stored in each item, not the Text role. The two differ for a tab that carries a
// book or chapter, where the role answers with the live name.
QStringList texts(TabBarModel &model)
{
    QStringList result;
    for (const TabBarItem &item : model.getTabList())
        result << item.text;
    return result;
}

// A copy of the rows kept only from the model's notifications, read the way
// CustomTabBar reads them; it must always equal the model's own list.
class Mirror : public QObject
{
public:
    // The rows are copied from the model once, here; from then on just the three handlers below
    // change them. Passing this as the context object ends the connections when the mirror is
    // destroyed.
    explicit Mirror(TabBarModel &model)
        : m_model(model)
        , rows(texts(model))
    {
        connect(&model, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex &, int first, int last) {
                    // By the time rowsInserted arrives the model already holds the new rows, so
                    // their texts can be read from it. Going upwards keeps each index valid: two
                    // rows inserted at 1 go in at 1, then at 2.
                    for (int r = first; r <= last; ++r)
                        rows.insert(r, m_model.getTabList().at(r).text);
                });
        connect(&model, &QAbstractItemModel::rowsRemoved, this,
                [this](const QModelIndex &, int first, int last) {
                    // Both ends of the range are inclusive, hence the + 1: first 1 and last 2
                    // removes two rows.
                    rows.remove(first, last - first + 1);
                });
        connect(&model, &QAbstractItemModel::rowsMoved, this,
                [this](const QModelIndex &, int start, int, const QModelIndex &, int row) {
                    ++moves;
                    // Qt gives the destination as the row to insert before, counted before the
                    // move, while QStringList::move wants the final index. Moving row 1 down one
                    // place is signalled with row 3 or, in list terms, 3 - 1 = 2; moving row 2 up
                    // to 1 is signalled with row 1 and stays 1. The end of the range is ignored,
                    // so this handles moves of a single row.
                    rows.move(start, row > start ? row - 1 : row);
                });
    }
    TabBarModel &m_model;
    QStringList rows;
    int moves = 0;
};

} // namespace

class TestTabBarModel : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test finds these slots through the meta-object and pairs them by name: a function ending
    // in _data fills the table, and its partner runs once for each row of it.
    void moveItem_data();
    void moveItem();
    void moveRefusesRowsOutside();
    void roles_data();
    void roles();
    void liveBookAndChapter();
    void insertAndRemove();
    void barFollowsModel();
};

void TestTabBarModel::moveItem_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QStringList>("expected");
    // The number of rowsMoved signals expected, which is the distance between from and to: a far
    // move has to be announced as steps of one row. From 3 to 0 gives 3 signals, and a move in
    // place succeeds with none.
    QTest::addColumn<int>("moves");
    const QStringList same{"A", "B", "C", "D"};
    QTest::newRow("down far") << 1 << 3 << QStringList{"A", "C", "D", "B"} << 2;
    QTest::newRow("up far") << 3 << 1 << QStringList{"A", "D", "B", "C"} << 2;
    QTest::newRow("up one") << 2 << 1 << QStringList{"A", "C", "B", "D"} << 1;
    QTest::newRow("down one") << 1 << 2 << QStringList{"A", "C", "B", "D"} << 1;
    QTest::newRow("first to third") << 0 << 2 << QStringList{"B", "C", "A", "D"} << 2;
    QTest::newRow("last to first") << 3 << 0 << QStringList{"D", "A", "B", "C"} << 3;
    QTest::newRow("in place") << 2 << 2 << same << 0;
}

void TestTabBarModel::moveItem()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QStringList, expected);
    QFETCH(int, moves);
    TabBarModel model({named("A"), named("B"), named("C"), named("D")});
    QAbstractItemModelTester tester(&model, Report);
    Mirror mirror(model);
    QVERIFY(model.moveItem(from, to));
    QCOMPARE(texts(model), expected);
    QCOMPARE(mirror.rows, expected);
    QCOMPARE(mirror.moves, moves);
}

void TestTabBarModel::moveRefusesRowsOutside()
{
    TabBarModel model({named("A"), named("B")});
    QAbstractItemModelTester tester(&model, Report);
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    // With two rows the valid range is 0 to 1, for source and destination alike. The destination 2
    // is refused too, so it can't be used to mean "after the last". A refusal must leave no signal
    // and no change.
    QVERIFY(!model.moveItem(-1, 0));
    QVERIFY(!model.moveItem(0, 2));
    QVERIFY(!model.moveItem(2, 0));
    QCOMPARE(moved.count(), 0);
    QCOMPARE(texts(model), (QStringList{"A", "B"}));
}

void TestTabBarModel::roles_data()
{
    QTest::addColumn<int>("role");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("accepted");
    // This row and the "past the last" one probe the roles just outside the range from Text to
    // ReadOnlyIcon, where a wrong bound would show.
    QTest::newRow("below the first")
        << int(TabRole::Text) - 1 << QVariant(QStringLiteral("x")) << false;
    // Qt's own roles mean what Qt says, never a tab's width or flags.
    QTest::newRow("Qt's display role")
        << int(Qt::DisplayRole) << QVariant(QStringLiteral("x")) << false;
    QTest::newRow("Qt's font role") << int(Qt::FontRole) << QVariant(150) << false;
    QTest::newRow("Qt's background role") << int(Qt::BackgroundRole) << QVariant(false) << false;
    QTest::newRow("Qt's foreground role") << int(Qt::ForegroundRole) << QVariant(false) << false;
    QTest::newRow("text") << int(TabRole::Text) << QVariant(QStringLiteral("x")) << true;
    QTest::newRow("text colour") << int(TabRole::TextColor) << QVariant(QColor(Qt::red)) << true;
    QTest::newRow("select colour")
        << int(TabRole::SelectColor) << QVariant(QColor(Qt::blue)) << true;
    QTest::newRow("tool tip") << int(TabRole::ToolTip) << QVariant(QStringLiteral("tip")) << true;
    QTest::newRow("alignment") << int(TabRole::TextAlignment) << QVariant(int(Qt::AlignCenter))
                               << true;
    QTest::newRow("max width") << int(TabRole::MaxWidth) << QVariant(150) << true;
    QTest::newRow("min width") << int(TabRole::MinWidth) << QVariant(70) << true;
    QTest::newRow("closeable") << int(TabRole::Closeable) << QVariant(false) << true;
    QTest::newRow("movable") << int(TabRole::Movable) << QVariant(false) << true;
    QTest::newRow("only read") << int(TabRole::OnlyRead) << QVariant(true) << true;
    QTest::newRow("past the last")
        << int(TabRole::ReadOnlyIcon) + 1 << QVariant(QStringLiteral("x")) << false;
}

void TestTabBarModel::roles()
{
    QFETCH(int, role);
    QFETCH(QVariant, value);
    QFETCH(bool, accepted);
    TabBarModel model({named("A")});
    QAbstractItemModelTester tester(&model, Report);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    const QModelIndex index = model.index(0);
    QCOMPARE(model.setData(index, value, role), accepted);
    // Expected for accepted writes as well: setData stores the value without emitting dataChanged,
    // so a view isn't told of it this way.
    QCOMPARE(changed.count(), 0);
    if (accepted) {
        QCOMPARE(model.data(index, role), value);
    } else {
        // A refused role must also read back as an invalid variant, and the attempt must not have
        // leaked into the item's text.
        QVERIFY(!model.data(index, role).isValid());
        QCOMPARE(model.getTabList().first().text, QStringLiteral("A"));
    }
    // Rows outside the list answer nothing and take nothing.
    QVERIFY(!model.data(model.index(1), TabRole::Text).isValid());
    QVERIFY(!model.setData(model.index(1), value, TabRole::Text));
    QVERIFY(!model.data(model.index(-1), TabRole::Text).isValid());
}

void TestTabBarModel::liveBookAndChapter()
{
    // The item texts "ignored" and the red icons are markers: seeing them in an answer tells that
    // the stored value was used, not the one from the book or chapter.
    const auto book = BookFixture::newBook(7, false, QStringLiteral("旧书名"));
    QVERIFY(book);
    const auto volume = book->getSubsections().last();
    const auto chapter = volume->insertChapterToNext(0, QStringLiteral("第1章"), 0, QString(),
                                                     QDateTime(), QDateTime());
    QVERIFY(chapter);

    QPixmap red(8, 8);
    red.fill(Qt::red);
    TabBarItem bookTab = named("ignored");
    bookTab.icon = QIcon(red);
    bookTab.data = QVariant::fromValue(book);
    TabBarItem chapterTab = named("ignored");
    chapterTab.icon = QIcon(red);
    chapterTab.data = QVariant::fromValue(chapter);
    // A variant that holds a chapter pointer which is null: the model has to fall back to the
    // item's own text rather than follow the pointer.
    TabBarItem nullTab = named("home");
    nullTab.data = QVariant::fromValue(QSharedPointer<OneChapter>());
    TabBarModel model({bookTab, chapterTab, nullTab});

    QCOMPARE(model.data(model.index(0), TabRole::Text).toString(), QStringLiteral("旧书名"));
    const QIcon cover = model.data(model.index(0), TabRole::Icon).value<QIcon>();
    QVERIFY(!cover.isNull());
    // The centre pixel tells the icons apart. A book tab must show something other than its stored
    // red icon, whereas the chapter tab below keeps its red one.
    QVERIFY(cover.pixmap(8, 8).toImage().pixelColor(4, 4) != QColor(Qt::red));
    QCOMPARE(model.data(model.index(1), TabRole::Text).toString(), QStringLiteral("第1章"));
    QCOMPARE(model.data(model.index(1), TabRole::Icon)
                 .value<QIcon>()
                 .pixmap(8, 8)
                 .toImage()
                 .pixelColor(4, 4),
             QColor(Qt::red));
    QCOMPARE(model.data(model.index(2), TabRole::Text).toString(), QStringLiteral("home"));

    // Renames show without any call to the model.
    QVERIFY(book->setBookName(QStringLiteral("新书名"), true));
    chapter->setName(QStringLiteral("第一章 开端"));
    QCOMPARE(model.data(model.index(0), TabRole::Text).toString(), QStringLiteral("新书名"));
    QCOMPARE(model.data(model.index(1), TabRole::Text).toString(), QStringLiteral("第一章 开端"));
}

void TestTabBarModel::insertAndRemove()
{
    TabBarModel model({named("A"), named("B"), named("C")});
    QAbstractItemModelTester tester(&model, Report);
    Mirror mirror(model);

    // Leaves A, two default rows, B, C. The loop below pins the defaults such rows start with.
    QVERIFY(model.insertRows(1, 2));
    QCOMPARE(model.rowCount(), 5);
    for (int row : {1, 2}) {
        const QModelIndex index = model.index(row);
        QCOMPARE(model.data(index, TabRole::MinWidth).toInt(), 60);
        QCOMPARE(model.data(index, TabRole::MaxWidth).toInt(), 200);
        QCOMPARE(model.data(index, TabRole::TextAlignment).toInt(), int(Qt::AlignVCenter));
        QCOMPARE(model.data(index, TabRole::Closeable).toBool(), true);
        QCOMPARE(model.data(index, TabRole::Movable).toBool(), true);
        QCOMPARE(model.data(index, TabRole::OnlyRead).toBool(), false);
    }
    QCOMPARE(mirror.rows, texts(model));

    // Of five rows, 4 is the last, so a count of 2 would run past the end; the whole call is
    // refused instead of being cut short to one row. A count of zero is refused too.
    QVERIFY(!model.removeRows(4, 2));
    QVERIFY(!model.removeRows(-1, 1));
    QVERIFY(!model.removeTabs(0, 0));
    QCOMPARE(model.rowCount(), 5);
    QVERIFY(model.removeTabs(1, 2));
    QCOMPARE(texts(model), (QStringList{"A", "B", "C"}));

    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    model.insertTab(0, named("N"));
    QCOMPARE(inserted.count(), 1);
    // Argument 0 of rowsInserted is the parent index; argument 1 is the first new row.
    QCOMPARE(inserted.first().at(1).toInt(), 0);
    // addTab returns the row of the new tab: after N, A, B, C that is 4.
    QCOMPARE(model.addTab(named("Z")), 4);
    QCOMPARE(texts(model), (QStringList{"N", "A", "B", "C", "Z"}));
    QCOMPARE(mirror.rows, texts(model));
}

// The real tab bar over the model: a drag-like far move keeps tab widgets and rows in step.
void TestTabBarModel::barFollowsModel()
{
    TabBarModel model({named("A"), named("B"), named("C"), named("D")});
    CustomTabBar bar;
    bar.setModel(&model);
    bar.resize(600, 34);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    // The rows go from A B C D to B C D A, then N B C D A, and removing one row at 2 takes out C.
    // That leaves N B D A, so the bar should count 4 tabs.
    QVERIFY(model.moveItem(0, 3));
    model.insertTab(0, named("N"));
    QVERIFY(model.removeTabs(2, 1));
    QCOMPARE(bar.count(), model.rowCount());
}

PN_TEST_MAIN(TestTabBarModel)
#include "tst_tabbarmodel.moc"
