/*
 * Tests a list model template whose item list is public and is changed by its owner. The owner
 * edits items itself and calls insertRow() or removeRow() just to announce the change to views,
 * while setList() and setItems() replace the content and reset the model. Role 256 reads the item
 * and role 257 the selected row.
 */
#include "tests/support/testworld.h"
#include "ui/framework/entitymodel.h"

#include <QSignalSpy>
#include <QTest>

class TestEntityModel : public QObject
{
    Q_OBJECT
private slots:
    void dataByRole_data();
    void dataByRole();
    void rowsAreAnnouncedNotTouched();
    void setListResetsTheModel();
};

void TestEntityModel::dataByRole_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("role");
    QTest::addColumn<QVariant>("expected");

    QTest::newRow("item") << 1 << 256 << QVariant(QStringLiteral("b"));
    // Role 257 answers with the model's selectedRow, not with a flag for the row asked about; it
    // is -1 until someone sets it.
    QTest::newRow("selected row, nothing selected") << 0 << 257 << QVariant(-1);
    QTest::newRow("display role is empty") << 0 << int(Qt::DisplayRole) << QVariant();
    QTest::newRow("row past the end") << 3 << 256 << QVariant();
    QTest::newRow("invalid index") << -1 << 256 << QVariant();
}

void TestEntityModel::dataByRole()
{
    QFETCH(int, row);
    QFETCH(int, role);
    QFETCH(QVariant, expected);
    EntityModel<QString> model(
        {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")});
    // Taken while four items exist, so row 3 reaches data() as a valid index after the list has
    // shrunk to three; data() must then give an empty variant instead of reading past the end.
    const QModelIndex index = row < 0 ? QModelIndex() : model.index(row, 0);
    // Row 3 outlives its item: the owner shrank the list without telling.
    model.items.removeLast();
    QCOMPARE(model.data(index, role), expected);
}

void TestEntityModel::rowsAreAnnouncedNotTouched()
{
    EntityModel<QString> model;
    QCOMPARE(model.rowCount(), 0);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    // The item goes in before the announcement. Had insertRow() added one as well, the size
    // checked below would be 2.
    model.items.append(QStringLiteral("x"));
    QVERIFY(model.insertRow(0));
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(model.items.size(), 1);
    QCOMPARE(model.rowCount(model.index(0)), 1); // any parent
    model.selectedRow = 0;
    QCOMPARE(model.index(0).data(257).toInt(), 0);

    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QVERIFY(model.removeRow(0));
    QCOMPARE(removed.count(), 1);
    QCOMPARE(model.items.size(), 1); // the owner takes it out itself
}

void TestEntityModel::setListResetsTheModel()
{
    EntityModel<int> model({1, 2});
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.setList({7, 8, 9});
    QCOMPARE(reset.count(), 1);
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.index(2).data(256).toInt(), 9);
    // An empty list resets the model too, which brings the count to 2.
    model.setItems({});
    QCOMPARE(reset.count(), 2);
    QCOMPARE(model.rowCount(), 0);
}

PN_TEST_MAIN(TestEntityModel)
#include "tst_entitymodel.moc"
