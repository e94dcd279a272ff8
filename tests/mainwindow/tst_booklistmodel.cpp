/*
 * Checks the shelf's list model, its card delegate and the group button without the rest of the
 * window. The model tests hand a shared group to the model and then watch both sides: a removal
 * through the model must show in the group, and the group must outlive the test's own references.
 * The delegate is tested as a pure mapping from status number to icon, and by painting single
 * cards into images that are compared pixel by pixel. The button is driven with real mouse events
 * and observed through signal spies.
 */
#include "book/onebook.h"
#include "mainwindow/bookgroupbutton.h"
#include "mainwindow/booklistdelegate.h"
#include "mainwindow/booklistmodel.h"
#include "tests/mainwindow/shelffixture.h"
#include "tests/support/testworld.h"

#include <QListView>
#include <QPainter>
#include <QSignalSpy>
#include <QtTest>

using namespace ShelfFixture;

// The shelf's list model, card delegate and group button.
class TestBookListModel : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { signIn(); }
    void modelRowsAndRoles();
    void modelKeepsItsListAlive();
    void cloudIcon_data();
    void cloudIcon();
    void groupButtonClicks();
    void cardsPaintIndependently();
};

void TestBookListModel::modelRowsAndRoles()
{
    // The model and the test share this group, so the checks on group->books further down see what
    // the model did to the list itself, not to a copy.
    auto group = BookGroupPtr::create();
    group->books << makeBook(QStringLiteral("甲")) << makeBook(QStringLiteral("乙"))
                 << makeBook(QStringLiteral("丙"));
    BookListModel model(group);
    QCOMPARE(model.rowCount(), 3);
    const QModelIndex first = model.index(0);
    QCOMPARE(first.data(Qt::UserRole).value<QSharedPointer<OneBook>>(), group->books.at(0));
    QVERIFY(!first.data(Qt::DisplayRole).isValid());
    // Row 7 is past the three rows. Asking for it must give an invalid variant, not read beyond
    // the list.
    QVERIFY(!model.index(7).data(Qt::UserRole).isValid());

    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    // Removes the middle book, so 丙 moves from index 2 to index 1, which the name check below
    // relies on.
    QVERIFY(model.removeRows(1, 1));
    QCOMPARE(removed.count(), 1);
    QCOMPARE(group->books.size(), 2);
    QCOMPARE(group->books.at(1)->getBookName(), QStringLiteral("丙"));
    // Two books are left, so row 2 is one past the end. The model has to refuse and return false.
    QVERIFY(!model.removeRows(2, 1));
}

void TestBookListModel::modelKeepsItsListAlive()
{
    // The shelf replaces its groups on every load; a model that still shows an old group
    // must read valid storage until it is handed the new one.
    auto group = BookGroupPtr::create();
    group->books << makeBook(QStringLiteral("旧"));
    BookListModel model(group);
    // A second reference, as a shelf holding its groups would have. Once it and the local pointer
    // are dropped, the model alone keeps the group alive.
    QList<BookGroupPtr> groups{group};
    group.reset();
    groups.clear();
    // New groups are allocated after the release, so storage freed by mistake could be reused and
    // the stale read would show up in the checks below.
    for (int i = 0; i < 50; ++i)
        groups << BookGroupPtr::create();
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.index(0).data(Qt::UserRole).value<QSharedPointer<OneBook>>()->getBookName(),
             QStringLiteral("旧"));
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    // The new group is empty. One reset, not a series of row removals, must announce the change,
    // and the row count drops from 1 to 0.
    model.setBookList(groups.first());
    QCOMPARE(reset.count(), 1);
    QCOMPARE(model.rowCount(), 0);
}

void TestBookListModel::cloudIcon_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("icon");
    QTest::newRow("synced") << int(CloudStatus::Synced) << int(BookListDelegate::IconSynced);
    QTest::newRow("upload") << 3 << int(BookListDelegate::IconUpload);
    QTest::newRow("pull") << 5 << int(BookListDelegate::IconPull);
    QTest::newRow("conflict") << 6 << int(BookListDelegate::IconConflict);
    // 6 and 7 differ only in the lowest bit and expect the same icon, so that bit must not decide
    // the choice once there is a conflict.
    QTest::newRow("conflict+synced") << 7 << int(BookListDelegate::IconConflict);
    QTest::newRow("error") << int(CloudStatus::Error) << int(BookListDelegate::IconError);
    QTest::newRow("error+synced") << 9 << int(BookListDelegate::IconError);
    // A status of 0 gets the error icon too; there is no icon for "nothing known" in this table.
    QTest::newRow("none") << 0 << int(BookListDelegate::IconError);
}

void TestBookListModel::cloudIcon()
{
    QFETCH(int, status);
    QFETCH(int, icon);
    QCOMPARE(int(BookListDelegate::cloudIconFor(status)), icon);
}

void TestBookListModel::groupButtonClicks()
{
    BookGroupButton button;
    button.resize(80, 24);
    button.show();
    QSignalSpy menu(&button, &BookGroupButton::onShowContextMenu);
    QSignalSpy clicked(&button, &QPushButton::clicked);
    QTest::mouseClick(&button, Qt::RightButton);
    QCOMPARE(menu.count(), 1);
    // The signal carries the button that was clicked, so one receiver can serve several buttons.
    QCOMPARE(menu.first().first().value<QAbstractButton *>(), &button);
    QCOMPARE(clicked.count(), 0);
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(clicked.count(), 1);
    // Spies count from their creation, so a count still at 1 means the left click added no second
    // menu request.
    QCOMPARE(menu.count(), 1);
}

void TestBookListModel::cardsPaintIndependently()
{
    // A busy, deleted-in-the-cloud card painted first must not leave its veil or opacity
    // on the next card: the plain card's title area looks the same either way.
    auto plain = makeBook(QStringLiteral("普通"));
    auto busy = makeBook(QStringLiteral("忙碌"), QString(), kUser, 99);
    busy->setYunDeleted(true);
    busy->getSyncState().start(QStringLiteral("导出TXT"));
    busy->getSyncState().setProgress(0.5f, QStringLiteral("第一章"));
    auto group = BookGroupPtr::create();
    group->books << busy << plain;
    QListView view;
    BookListModel model(group);
    BookListDelegate delegate;
    // The view takes ownership of neither the model nor the delegate, so both live on the stack
    // beside it.
    view.setModel(&model);
    view.setItemDelegate(&delegate);
    view.resize(400, 300);

    const auto paintCard = [&](int row) {
        QImage image(160, 230, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.initFrom(&view);
        option.widget = &view;
        option.rect = QRect(0, 0, 160, 230);
        delegate.paint(&painter, option, model.index(row));
        // The painter has to let go of the image before the image is handed back.
        painter.end();
        return image;
    };
    // Row 1 is the plain card, since the group lists the busy one first. It is painted before and
    // after row 0 with the same delegate, so state kept in the delegate would make the two images
    // differ.
    const QImage alone = paintCard(1);
    paintCard(0);
    QCOMPARE(paintCard(1), alone);
    // The busy card's cover is veiled: darker than the plain cover's middle.
    const QImage veiled = paintCard(0);
    if (const QString dir = qEnvironmentVariable("PN_SCREENSHOT_DIR"); !dir.isEmpty())
        veiled.save(dir + QStringLiteral("/busycard.png"));
    QVERIFY(qGray(veiled.pixel(30, 30)) < qGray(alone.pixel(30, 30)));
}

PN_TEST_MAIN(TestBookListModel)
#include "tst_booklistmodel.moc"
