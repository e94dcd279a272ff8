/*
 * Pins two lookups, first each alone and then against each other. Utils::getLevelExp gives the
 * experience at which a level ends, and Utils::getLevel turns an experience into a level that
 * starts at 1. Fixed rows hold the exact values, a sweep compares both directions, and a last case
 * goes to the integer limits.
 */
#include "core/utils.h"
#include "tests/support/testworld.h"

#include <QtTest>

#include <limits>

// Experience levels: the thresholds with their floating-point quirks and the
// level of an experience value at every boundary.
class TestUtilsLevel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void levelExp_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("exp");
        // Entries follow 600 * level * (level + 1), but levels 2, 3 and 8 come out one lower:
        // 3599, not 3600.
        const int table[] = {0, 1200, 3599, 7199, 12000, 18000, 25200, 33600, 43199, 54000};
        for (int level = 0; level < 10; ++level)
            QTest::addRow("level %d", level) << level << table[level];
    }
    void levelExp()
    {
        QFETCH(int, level);
        QFETCH(int, exp);
        QCOMPARE(Utils::getLevelExp(level), exp);
    }

    void level_data()
    {
        QTest::addColumn<qint64>("exp");
        QTest::addColumn<int>("level");
        QTest::newRow("negative") << qint64(-50) << 1;
        QTest::newRow("0") << qint64(0) << 1;
        QTest::newRow("1199") << qint64(1199) << 1;
        QTest::newRow("1200") << qint64(1200) << 2;
        // A threshold already belongs to the next level: level 2 ends at 3599, so 3598 is its last
        // value.
        QTest::newRow("3598") << qint64(3598) << 2;
        QTest::newRow("3599") << qint64(3599) << 3;
        QTest::newRow("7198") << qint64(7198) << 3;
        QTest::newRow("7199") << qint64(7199) << 4;
        QTest::newRow("43198") << qint64(43198) << 8;
        QTest::newRow("43199") << qint64(43199) << 9;
    }
    void level()
    {
        QFETCH(qint64, exp);
        QFETCH(int, level);
        QCOMPARE(Utils::getLevel(exp), level);
    }

    void levelAgreesWithThresholds()
    {
        // Every experience lies between the thresholds of its level.
        for (qint64 exp = 0; exp < 2000000; exp += 997) {
            const int level = Utils::getLevel(exp);
            // For example 1994 gives level 2, and 1200 <= 1994 < 3599.
            QVERIFY(exp < Utils::getLevelExp(level));
            QVERIFY(level == 1 || exp >= Utils::getLevelExp(level - 1));
        }
    }

    void hugeExperienceReturns()
    {
        const int level = Utils::getLevel(std::numeric_limits<qint64>::max());
        QVERIFY(level > 100000000);
        // By the same formula level 100000 needs about 6e12, too much for an int, so the result
        // stays at the largest int.
        QCOMPARE(Utils::getLevelExp(100000), std::numeric_limits<int>::max());
    }
};

PN_TEST_GUILESS_MAIN(TestUtilsLevel)
#include "tst_utils_level.moc"
