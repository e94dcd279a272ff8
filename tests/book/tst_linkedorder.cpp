#include "book/linkedorder.h"
#include "tests/support/testworld.h"

#include <QRandomGenerator>
#include <QtTest>

#include <memory>

namespace {

struct Item
{
    qint64 id;
    qint64 next;
    int type;
    qint64 sortId() const { return id; }
    qint64 sortNext() const { return next; }
    int sortType() const { return type; }
};
using Ptr = std::shared_ptr<Item>;

QList<Ptr> makeItems(const QList<QList<qint64>> &rows)
{
    QList<Ptr> items;
    for (const auto &r : rows)
        items << std::make_shared<Item>(Item{r.at(0), r.at(1), int(r.value(2))});
    return items;
}

QList<qint64> ids(const QList<Ptr> &items)
{
    QList<qint64> result;
    for (const auto &item : items)
        result << item->id;
    return result;
}

// Every field of every item in order: items with the same id must also land alike.
QList<QList<qint64>> fields(const QList<Ptr> &items)
{
    QList<QList<qint64>> result;
    for (const auto &item : items)
        result << QList<qint64>{item->id, item->next, item->type};
    return result;
}

// Whether every item links to the one after it and the last one to -1.
bool linksAgree(const QList<Ptr> &items)
{
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items.at(i)->next != (i + 1 < items.size() ? items.at(i + 1)->id : -1))
            return false;
    }
    return true;
}

} // namespace

// Reading order of linked rows: the fast pass for intact chains and the
// repairing procedure must give the same order on every list.
class TestLinkedOrder : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void order_data()
    {
        QTest::addColumn<QList<QList<qint64>>>("rows"); // id, next, type
        QTest::addColumn<QList<qint64>>("expected");
        QTest::addColumn<bool>("agree"); // the links give that order: none to write

        QTest::newRow("empty") << QList<QList<qint64>>{} << QList<qint64>{} << true;
        QTest::newRow("intact in row order")
            << QList<QList<qint64>>{{1, 2}, {2, 3}, {3, -1}} << QList<qint64>{1, 2, 3} << true;
        QTest::newRow("intact, rows shuffled")
            << QList<QList<qint64>>{{3, -1}, {1, 2}, {2, 3}} << QList<qint64>{1, 2, 3} << true;
        QTest::newRow("intact in row order, ids falling")
            << QList<QList<qint64>>{{9, 5}, {5, 2}, {2, -1}} << QList<qint64>{9, 5, 2} << true;
        // The links alone are no proof of order when an id is there twice.
        QTest::newRow("links in row order, an id twice")
            << QList<QList<qint64>>{{1, 2}, {2, 1}, {1, -1}} << QList<qint64>{1, 2, 1} << true;
        QTest::newRow("links in row order, an id twice, an earlier row linking ahead")
            << QList<QList<qint64>>{{1, 3}, {3, 3}, {3, -1}} << QList<qint64>{3, 1, 3} << false;
        QTest::newRow("an id of -1")
            << QList<QList<qint64>>{{-1, 2}, {2, -1}} << QList<qint64>{-1, 2} << true;
        // The related-material volume goes first whatever its own link says.
        QTest::newRow("kind 1 first") << QList<QList<qint64>>{{1, 2, 0}, {2, -1, 0}, {3, 1, 1}}
                                      << QList<qint64>{3, 1, 2} << true;
        QTest::newRow("kind 1 with a stale link")
            << QList<QList<qint64>>{{1, 2, 0}, {2, -1, 0}, {3, 2, 1}} << QList<qint64>{3, 1, 2}
            << false;
        QTest::newRow("kind 1 in front, rising ids")
            << QList<QList<qint64>>{{1, 2, 1}, {2, 3, 0}, {3, -1, 0}} << QList<qint64>{1, 2, 3}
            << true;
        QTest::newRow("kind 1 behind the chain")
            << QList<QList<qint64>>{{1, 2, 0}, {2, 3, 0}, {3, -1, 1}} << QList<qint64>{3, 1, 2}
            << false;
        // A link to a row that does not exist leaves that row ahead of the chain.
        QTest::newRow("dangling link") << QList<QList<qint64>>{{1, 2}, {2, 3}, {3, -1}, {4, 99}}
                                       << QList<qint64>{4, 1, 2, 3} << false;
        // Two rows naming one successor: the one met first in the scan wins.
        QTest::newRow("duplicate next ids")
            << QList<QList<qint64>>{{1, 3}, {2, 3}, {3, -1}} << QList<qint64>{2, 1, 3} << false;
        QTest::newRow("no chain end keeps order, kind 1 first")
            << QList<QList<qint64>>{{1, 2, 0}, {2, 1, 0}, {3, 1, 1}} << QList<qint64>{3, 1, 2}
            << false;
        QTest::newRow("two chain ends")
            << QList<QList<qint64>>{{1, -1}, {2, -1}, {3, 1}} << QList<qint64>{2, 3, 1} << false;
        QTest::newRow("self link")
            << QList<QList<qint64>>{{1, 1}, {2, -1}} << QList<qint64>{1, 2} << false;
    }

    void order()
    {
        QFETCH(QList<QList<qint64>>, rows);
        QFETCH(QList<qint64>, expected);
        QFETCH(bool, agree);
        QList<Ptr> fast = makeItems(rows);
        QList<Ptr> reference = makeItems(rows);
        QCOMPARE(LinkedOrder::sort(fast), agree);
        LinkedOrder::sortByPasses(reference);
        QCOMPARE(ids(reference), expected);
        QCOMPARE(fields(fast), fields(reference));
    }

    // Random intact and damaged lists: the two procedures never disagree,
    // and intact chains are laid out without the repairing procedure.
    void randomListsAgree()
    {
        QRandomGenerator random(20261214);
        int intact = 0;
        for (int round = 0; round < 3000; ++round) {
            const int n = int(random.bounded(0, 25));
            QList<qint64> order;
            for (int i = 0; i < n; ++i)
                order << 100 + i * 7;
            std::shuffle(order.begin(), order.end(), std::mt19937(random.generate()));
            QList<QList<qint64>> rows;
            for (int i = 0; i < n; ++i)
                rows << QList<qint64>{order.at(i), i + 1 < n ? order.at(i + 1) : -1, 0};
            const int kinds = n ? int(random.bounded(0, 3)) : 0;
            for (int k = 0; k < kinds; ++k)
                rows[random.bounded(n)][2] = 1;
            const int damage = int(random.bounded(0, 3));
            for (int d = 0; d < damage && n > 0; ++d) {
                const int which = int(random.bounded(n));
                switch (random.bounded(3)) {
                case 0:
                    rows[which][1] = 999999; // dangling
                    break;
                case 1:
                    rows[which][1] = order.at(random.bounded(n)); // duplicate or cycle
                    break;
                default:
                    rows[which][1] = -1; // second end
                    break;
                }
            }
            std::shuffle(rows.begin(), rows.end(), std::mt19937(random.generate()));

            QList<Ptr> fast = makeItems(rows);
            QList<Ptr> probe = makeItems(rows);
            QList<Ptr> reference = makeItems(rows);
            if (LinkedOrder::sortIntact(probe))
                ++intact;
            const bool agree = LinkedOrder::sort(fast);
            LinkedOrder::sortByPasses(reference);
            QCOMPARE(fields(fast), fields(reference));
            QCOMPARE(agree, linksAgree(reference));
            QCOMPARE(fast.size(), qsizetype(n)); // nothing is ever lost
        }
        QVERIFY2(intact > 500, "the random lists must include many intact chains");
    }

    // The n log n repair against the reference on heavily damaged lists: many kind-1
    // items, duplicate and dangling links, cycles, ids of -1, and intact lists too.
    void repairingAgreesWithTheReference()
    {
        QRandomGenerator random(31415);
        for (int round = 0; round < 4000; ++round) {
            const int n = int(random.bounded(0, 60));
            QList<QList<qint64>> rows;
            for (int i = 0; i < n; ++i)
                rows << QList<qint64>{10 + i, i + 1 < n ? 11 + i : -1, 0};
            const int damage = int(random.bounded(0, n / 3 + 2));
            for (int d = 0; d < damage && n > 0; ++d) {
                QList<qint64> &row = rows[random.bounded(n)];
                switch (random.bounded(5)) {
                case 0:
                    row[1] = 10 + random.bounded(n); // duplicate, cycle or self link
                    break;
                case 1:
                    row[1] = -1; // another end
                    break;
                case 2:
                    row[1] = 5000 + random.bounded(3); // dangling, sometimes shared
                    break;
                case 3:
                    row[2] = 1;
                    break;
                default:
                    row[0] = random.bounded(4) == 0 ? -1 : 10 + random.bounded(n); // id clash
                    break;
                }
            }
            std::shuffle(rows.begin(), rows.end(), std::mt19937(random.generate()));
            QList<Ptr> repaired = makeItems(rows);
            QList<Ptr> reference = makeItems(rows);
            LinkedOrder::sortRepairing(repaired);
            LinkedOrder::sortByPasses(reference);
            QCOMPARE(fields(repaired), fields(reference));
            QCOMPARE(repaired.size(), qsizetype(n));
        }
    }
};

PN_TEST_GUILESS_MAIN(TestLinkedOrder)
#include "tst_linkedorder.moc"
