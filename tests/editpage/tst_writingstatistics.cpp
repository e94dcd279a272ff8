/*
 * Runs WritingStatistics against a hand-moved clock and recording hooks, so no test has to wait
 * for real time. make() builds a fresh object whose hooks fill the fixture's lists or read its
 * flags. A test then feeds changes through addDelta(), moves m_now with advance(), and lets tick()
 * or saveRecord() book the elapsed time. The order of these calls decides which interval lands in
 * which total. init() puts the shared fields back before each test and each data row.
 */
#include "tests/support/testworld.h"

#include "editpage/writingstatistics.h"

#include <QtTest>

// The writing counters on a test clock: what is written, what is idle, when a
// record is stored, when the idle upload fires and how a lock counts down.
class TestWritingStatistics : public QObject
{
    Q_OBJECT

    QDateTime m_now;
    // Accepted records as words and milliseconds of use, oldest first.
    QList<QPair<qint64, qint64>> m_records;
    bool m_storeOk = true;
    int m_idleUploads = 0;
    QList<qint64> m_reported;
    bool m_locked = false;
    // 0 is a lock counted in words, 1 a lock counted in time.
    int m_lockType = 0;
    QList<qint64> m_reduced;

    // The clock and the hooks capture this, so a test may change m_now, m_locked or m_storeOk
    // after make() and the object works with the new value. The fixture has to outlive the
    // returned object, which holds while tests keep it in a local variable.
    std::unique_ptr<WritingStatistics> make()
    {
        WritingStatistics::Hooks hooks;
        hooks.storeRecord = [this](qint64 words, qint64 useTime) {
            // A refused record leaves no entry, so m_records shows only what was really accepted.
            if (m_storeOk)
                m_records << qMakePair(words, useTime);
            return m_storeOk;
        };
        hooks.idleUpload = [this] { ++m_idleUploads; };
        hooks.reportInput = [this](qint64 count) { m_reported << count; };
        hooks.isLocked = [this] { return m_locked; };
        hooks.lockType = [this] { return m_lockType; };
        hooks.reduceLock = [this](qint64 amount) { m_reduced << amount; };
        return std::make_unique<WritingStatistics>([this] { return m_now; }, hooks);
    }
    void advance(qint64 ms) { m_now = m_now.addMSecs(ms); }

private Q_SLOTS:
    void init()
    {
        m_now = QDateTime(QDate(2026, 3, 1), QTime(9, 0));
        m_records.clear();
        m_storeOk = true;
        m_idleUploads = 0;
        m_reported.clear();
        m_locked = false;
        m_lockType = 0;
        m_reduced.clear();
    }

    void deltas()
    {
        auto stats = make();
        m_locked = true;
        // The net count is floored at zero after each step: 10, 0, 0, 5, 5. A plain sum would end
        // at -10. Unsaved words add up only the gains, 10 + 5 = 15, while activity adds up the
        // absolute sizes, 10 + 15 + 10 + 5 = 40.
        for (qint64 d : {10, -15, -10, 5, 0})
            stats->addDelta(d);
        QCOMPARE(stats->netWords(), 5);
        QCOMPARE(stats->unsavedWords(), 15);
        QCOMPARE(stats->inputActivity(), 40);
        QCOMPARE(m_reported, (QList<qint64>{10, 15, 10, 5, 0}));
        // A words lock counts only the words added.
        QCOMPARE(m_reduced, (QList<qint64>{10, 5}));
        QCOMPARE(stats->idleUploadCounter(), 0);
        // Deltas are 64-bit end to end.
        stats->addDelta(qint64(3) << 33);
        // 3 << 33 is 25769803776, which a 32-bit counter could not hold.
        QCOMPARE(stats->netWords(), (qint64(3) << 33) + 5);
    }

    void bookingBoundary_data()
    {
        QTest::addColumn<qint64>("sinceInput");
        QTest::addColumn<bool>("writing");
        // The limit is inclusive. One millisecond more turns the whole interval into idle time,
        // not just the part beyond 5000 ms.
        QTest::newRow("5000 ms after the last change") << qint64(5000) << true;
        QTest::newRow("5001 ms after the last change") << qint64(5001) << false;
    }
    void bookingBoundary()
    {
        QFETCH(qint64, sinceInput);
        QFETCH(bool, writing);
        auto stats = make();
        stats->addDelta(0); // input without words: the time stays unbooked into a record
        advance(sinceInput);
        QCOMPARE(stats->tick(true), sinceInput);
        QCOMPARE(stats->writingTime(), writing ? sinceInput : 0);
        QCOMPARE(stats->idleTime(), writing ? 0 : sinceInput);
        QCOMPARE(stats->unsavedUseTime(), writing ? sinceInput : 0);
    }

    void recordAfterFiveSecondsOfWriting()
    {
        auto stats = make();
        stats->addDelta(3);
        for (int i = 0; i < 4; ++i) {
            advance(1000);
            stats->tick(true);
        }
        // Four ticks have booked 4000 ms, still short of the 5000 ms at which tick() stores a
        // record by itself.
        QVERIFY(m_records.isEmpty());
        advance(1000);
        stats->tick(true);
        QCOMPARE(m_records, (QList<QPair<qint64, qint64>>{{3, 5000}}));
        QCOMPARE(stats->unsavedWords(), 0);
        QCOMPARE(stats->unsavedUseTime(), 0);
    }

    void failedRecordKeepsTheAmounts()
    {
        auto stats = make();
        m_storeOk = false;
        stats->addDelta(4);
        advance(5000);
        // This has to be registered before the save, because messages are matched as they arrive.
        // QtTest also fails the test if the expected message never comes.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("插入码字记录失败"));
        // saveRecord() books the 5000 ms itself, with no tick before it. As the store fails, 4
        // words and 5000 ms stay behind and join the next record: 4 + 2 words and 5000 + 1000 ms.
        QVERIFY(!stats->saveRecord(false));
        QCOMPARE(stats->unsavedWords(), 4);
        QCOMPARE(stats->unsavedUseTime(), 5000);
        m_storeOk = true;
        stats->addDelta(2);
        advance(1000);
        stats->tick(true);
        QCOMPARE(m_records, (QList<QPair<qint64, qint64>>{{6, 6000}}));
    }

    // A forced record between two ticks books its part of the interval once;
    // the next tick books only the rest.
    void forcedRecordDoesNotBookTwice()
    {
        auto stats = make();
        stats->addDelta(2);
        advance(300);
        QVERIFY(stats->saveRecord(true));
        // Only 300 ms have passed, yet the record says 1000: a shorter use time is raised to one
        // second.
        QCOMPARE(m_records, (QList<QPair<qint64, qint64>>{{2, 1000}}));
        stats->addDelta(1);
        advance(700);
        stats->tick(true);
        // 700 and not 1000, since the first 300 ms went into the forced record.
        QCOMPARE(stats->unsavedUseTime(), 700);
        advance(1000);
        QVERIFY(stats->saveRecord(true));
        // 700 + 1000 = 1700 ms is above the one-second minimum and is stored unchanged.
        QCOMPARE(m_records.last(), qMakePair(qint64(1), qint64(1700)));
    }

    void inputWithoutWordsStoresNothing()
    {
        auto stats = make();
        stats->addDelta(0);
        stats->addDelta(-3);
        advance(6000);
        // Neither change added a word, so even a forced save returns false and the store hook is
        // not called.
        QVERIFY(!stats->saveRecord(true));
        QVERIFY(m_records.isEmpty());
    }

    void idleUpload()
    {
        auto stats = make();
        for (int i = 0; i < 10; ++i) {
            advance(1000);
            stats->tick(true);
        }
        QCOMPARE(m_idleUploads, 0); // never armed without a change
        stats->addDelta(1);
        for (int i = 0; i < 6; ++i) {
            advance(1000);
            stats->tick(true);
        }
        QCOMPARE(m_idleUploads, 0);
        advance(1000); // 7000 > 6999
        stats->tick(true);
        QCOMPARE(m_idleUploads, 1);
        QCOMPARE(stats->idleUploadCounter(), -1);
        for (int i = 0; i < 20; ++i) {
            advance(1000);
            stats->tick(true);
        }
        QCOMPARE(m_idleUploads, 1);
        stats->addDelta(-1); // any change arms it again
        // A single tick over 7000 ms is enough, because the counter adds up milliseconds and not
        // ticks.
        advance(7000);
        stats->tick(true);
        QCOMPARE(m_idleUploads, 2);
    }

    void timeLockCountsOnlyWhileVisible()
    {
        auto stats = make();
        m_locked = true;
        m_lockType = 1;
        advance(1000);
        // The hidden second is dropped for good: the next visible tick takes 1500 ms off the lock,
        // not 2500.
        stats->tick(false);
        QVERIFY(m_reduced.isEmpty());
        advance(1500);
        stats->tick(true);
        QCOMPARE(m_reduced, (QList<qint64>{1500}));
        stats->addDelta(5); // a time lock ignores words
        QCOMPARE(m_reduced.size(), 1);
    }

    void formats_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "00:00:00";
        // Part seconds are cut off, not rounded.
        QTest::newRow("59.999 s") << qint64(59999) << "00:00:59";
        QTest::newRow("23:59:59") << qint64(86399000) << "23:59:59";
        // Hours run on past a day: 90190000 ms is 25 h, 3 min and 10 s.
        QTest::newRow("25 hours") << qint64(90190000) << "25:03:10";
        QTest::newRow("over 99 hours") << qint64(100) * 3600000 + 61000 << "100:01:01";
    }
    void formats()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(WritingStatistics::formatDuration(ms), text);
    }

    void speedAndLockTexts()
    {
        // No time gives speed 0 instead of a division by zero.
        QCOMPARE(WritingStatistics::wordSpeed(100, 0), 0);
        QCOMPARE(WritingStatistics::wordSpeed(1, 3600000), 1);
        QCOMPARE(WritingStatistics::wordSpeed(10, 7000), 5143); // ceil(5142.86)
        QCOMPARE(WritingStatistics::lockCountText(0, 1500), QStringLiteral("1500 字"));
        // Minutes round up, so one millisecond over two minutes already reads as three.
        QCOMPARE(WritingStatistics::lockCountText(1, 120001), QStringLiteral("3 分钟"));
        QCOMPARE(WritingStatistics::lockCountText(1, 120000), QStringLiteral("2 分钟"));
    }
};

PN_TEST_GUILESS_MAIN(TestWritingStatistics)
#include "tst_writingstatistics.moc"
