/*
 * Each test takes a new database path, runs a WriteRecordManager on it and checks the outcome
 * through the manager's own calls or through raw SQL on the same path. Raw SQL also plays the
 * outside world: it renames the table, alters rows, adds a trigger, or lays down an old table
 * before the manager is constructed. Rows that need a chosen time go in through WriteRecordDao,
 * because manager.insert takes no time. Tests built on the current date count on it staying the
 * same while they run.
 */
#include "tests/support/testworld.h"

#include "db/dbutil.h"
#include "db/writerecord.h"
#include "db/writerecorddao.h"
#include "db/writerecordmanager.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

// The writing-record store on real records.db files: digests, the daily upload
// round, day boundaries of the sums, and the upgrade of old files.
class TestRecordStore : public QObject
{
    Q_OBJECT

private:
    // Qt Test runs every test function and data row on one object, so the number keeps rising and
    // no two of them share a file.
    int m_fileNo = 0;

    // Composes the path only. Nothing is created here, which lets versionZeroFileUpgraded build
    // its own table before a manager sees the file.
    QString freshPath()
    {
        return TestWorld::instance()->path(QStringLiteral("records-%1.db").arg(++m_fileNo));
    }

    // A failed statement and an empty result both give an invalid QVariant, which toInt() reads as
    // 0 and toString() as an empty string.
    static QVariant scalar(const QString &path, const QString &sql)
    {
        QSqlQuery query(DBUtil::getDatabase(path));
        if (!query.exec(sql) || !query.next())
            return QVariant();
        return query.value(0);
    }

    // QVERIFY2 returns from this helper only: the test is marked as failed, but the calling test
    // function goes on with its next line.
    static void exec(const QString &path, const QString &sql)
    {
        QSqlQuery query(DBUtil::getDatabase(path));
        QVERIFY2(query.exec(sql), qPrintable(sql));
    }

    // A waiting row stored at the given time with a valid digest.
    static void storeAt(WriteRecordManager &manager, const QString &path, qint64 userId,
                        qint64 count, const QDateTime &at)
    {
        WriteRecordDao dao(path);
        WriteRecord row;
        row.setUserId(userId);
        row.setCount(count);
        row.setFee(0.0);
        // The same value for every row, so a summed time also tells how many rows were counted.
        row.setUseTime(1000);
        row.setCreateAt(at);
        row.setIsBlackHome(false);
        row.setUpload(false);
        dao.insert(&row);
        // The row has to exist first, because its digest is stored by the update that follows.
        // Without a matching digest todayNotUploadRecord would not offer the row.
        row.setMd5(manager.getMd5(row));
        dao.update(&row, false);
    }

    // The result is in local time, like the day limits under test. Milliseconds are a parameter so
    // that a test can hit 23:59:59.999, the last instant of a day.
    static QDateTime at(const QDate &day, int h, int m, int s, int ms)
    {
        return QDateTime(day, QTime(h, m, s, ms));
    }

private Q_SLOTS:
    // A file whose records cannot be read: the sums say so, never a day without writing.
    void sumsReportAFailedRead_data()
    {
        QTest::addColumn<int>("sum");
        QTest::newRow("today") << 0;
        QTest::newRow("week") << 1;
        QTest::newRow("month") << 2;
    }
    void sumsReportAFailedRead()
    {
        QFETCH(int, sum);
        const QString path = freshPath();
        WriteRecordManager manager(path);
        QVERIFY(manager.insert(3, 120, 60000, 0.0, false));
        // Brings the three sums to one number: 0 asks getTodayRecord, while 1 and 2 add up the
        // list from getDayCounts, with 2 selecting the month.
        const auto words = [&](bool *ok) -> qint64 {
            if (sum == 0)
                return manager.getTodayRecord(3, ok).first;
            qint64 total = 0;
            for (const auto &day : manager.getDayCounts(3, sum == 2, ok))
                total += day.second;
            return total;
        };
        bool ok = false;
        // A good reading comes first, so the 0 further down can only be due to the renamed table.
        QCOMPARE(words(&ok), qint64(120));
        QVERIFY(ok);

        exec(path, "alter table WriteRecord rename to WriteRecordGone");
        // Has to be set before the call that logs. The test also fails if no such message arrives.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^WriteRecordManager::"));
        QCOMPARE(words(&ok), qint64(0));
        // The flag still holds true from the first reading, so false shows that the failed call
        // wrote it.
        QVERIFY(!ok);
        // A null flag is accepted. The list is empty after a failed read, whereas a readable table
        // without records yields one zero entry per day, as emptyTable checks.
        if (sum != 0)
            QVERIFY(manager.getDayCounts(3, sum == 2, nullptr).isEmpty());
    }

    void digestFormatsFee_data()
    {
        QTest::addColumn<double>("fee");
        QTest::addColumn<QString>("digest");
        // Pinned digests: a changed salt or fee format would delete every
        // waiting record of the day it ships.
        QTest::newRow("zero") << 0.0 << "B52C3ED36E55A4099D91548025C15E17";
        QTest::newRow("one decimal") << 61.7 << "AD920217B32160A7BB1BE6923771E05C";
        QTest::newRow("whole, no trailing zeros") << 2000.0 << "3FD1BE81FBB39F8D67A75189FF13D295";
        QTest::newRow("exponent form") << 1234567.0 << "466AEC159D386D10C7440673376020C8";
        // As a double this sum is 0.30000000000000004, not 0.3.
        QTest::newRow("binary noise rounded") << 0.1 + 0.2 << "91BB8328614924C12F9DE10015223D71";
        QTest::newRow("small exponent") << 1e-5 << "5C272E3A2EED2F6B1EEB17DE2C834976";
    }
    void digestFormatsFee()
    {
        QFETCH(double, fee);
        QFETCH(QString, digest);
        WriteRecordManager manager(freshPath());
        // Everything but the fee is fixed, the creation time included, so the digests of the rows
        // differ through the fee alone.
        const WriteRecord record(5, 42, 120, fee, 3000,
                                 QDateTime::fromMSecsSinceEpoch(1765700000123), true, false,
                                 QString());
        QCOMPARE(manager.getMd5(record), digest);
    }

    void uploadRound_data()
    {
        QTest::addColumn<double>("fee");
        QTest::newRow("no fee") << 0.0;
        // The digest made at insert must still match once the fee has been through the file. A fee
        // that lost digits there would make an honest row look altered.
        QTest::newRow("many decimals") << 123.456789012345;
    }
    void uploadRound()
    {
        QFETCH(double, fee);
        const QString path = freshPath();
        WriteRecordManager manager(path);
        QVERIFY(manager.todayNotUploadRecord(7).isEmpty());
        QVERIFY(manager.insert(7, 300, 65000, fee, true));
        QVERIFY(manager.insert(7, 20, 1000, fee, false));
        QVERIFY(manager.insert(8, 99, 1000, fee, false)); // another user

        const auto waiting = manager.todayNotUploadRecord(7);
        QCOMPARE(waiting.size(), 2);
        // The list keeps the order of insertion: the record of 300 comes before the one of 20.
        QCOMPARE(waiting.at(0)->count().toLongLong(), 300);
        QCOMPARE(waiting.at(0)->isBlackHome().toBool(), true);
        QCOMPARE(waiting.at(0)->fee().toDouble(), fee);
        QCOMPARE(waiting.at(0)->md5().size(), 32);

        // Takes the very list that todayNotUploadRecord returned. The rows stay in the file,
        // marked as uploaded and with their digest blanked.
        manager.uploadFinish(waiting);
        QVERIFY(manager.todayNotUploadRecord(7).isEmpty());
        QCOMPARE(scalar(path, "select count(*) from WriteRecord where userId=7 and upload=1 and "
                              "md5=''")
                     .toInt(),
                 2);
        QCOMPARE(manager.todayNotUploadRecord(8).size(), 1);
        // Uploaded records still count towards the day: 300 + 20 = 320 and 65000 + 1000 = 66000.
        // The 99 of user 8 is left out.
        QCOMPARE(manager.getTodayRecord(7), qMakePair(qint64(320), qint64(66000)));
    }

    void tamperedRowsDeleted()
    {
        const QString path = freshPath();
        WriteRecordManager manager(path);
        // A new table numbers its rows from 1, so the ids used below are 1 to 5 with counts 10 to
        // 50.
        for (int i = 1; i <= 5; ++i)
            QVERIFY(manager.insert(3, i * 10, 1000, 1.5, false));
        // First, middle and last changed behind the program's back.
        exec(path, "update WriteRecord set count=count+1 where id in (1,3)");
        exec(path, "update WriteRecord set useTime=999999 where id=5");

        // Listing the waiting rows is also what deletes those whose digest no longer fits, so the
        // file is looked at only after this call.
        const auto waiting = manager.todayNotUploadRecord(3);
        QCOMPARE(waiting.size(), 2);
        QCOMPARE(waiting.at(0)->id().toLongLong(), 2);
        QCOMPARE(waiting.at(1)->id().toLongLong(), 4);
        QCOMPARE(scalar(path, "select group_concat(id) from WriteRecord").toString(), "2,4");
    }

    void rowWithoutDigestIsNeverOffered()
    {
        const QString path = freshPath();
        WriteRecordManager manager(path);
        QVERIFY(manager.insert(4, 10, 1000, 0, false));
        // A missing digest is handled differently from a wrong one: the row is kept and marked as
        // uploaded instead of being deleted.
        exec(path, "update WriteRecord set md5=NULL");
        QVERIFY(manager.todayNotUploadRecord(4).isEmpty());
        QCOMPARE(scalar(path, "select upload from WriteRecord").toInt(), 1);
        QCOMPARE(scalar(path, "select count(*) from WriteRecord").toInt(), 1);
    }

    void failedInsertStoresNothing()
    {
        const QString path = freshPath();
        WriteRecordManager manager(path);
        // The digest is written by a second statement; when it fails, the row
        // written by the first must not stay behind as an unsendable record.
        exec(path, "create trigger refuse before update on WriteRecord begin "
                   "select raise(abort,'refused'); end");
        // The trigger lets the insert statement pass and aborts the update, so the failure falls
        // between the two steps.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^WriteRecordManager::insert:"));
        QVERIFY(!manager.insert(1, 10, 1000, 0, false));
        QCOMPARE(scalar(path, "select count(*) from WriteRecord").toInt(), 0);
        // A transaction left open here would swallow whatever is written next on this file.
        QCOMPARE(DBUtil::transactionState(path).depth, 0);
    }

    void insertJoinsEnclosingTransaction()
    {
        const QString path = freshPath();
        WriteRecordManager manager(path);
        bool inserted = false;
        try {
            // The exception passes out of DBUtil::transaction to the catch below, and the open
            // transaction is rolled back on the way.
            DBUtil::transaction(path, [&] {
                inserted = manager.insert(1, 10, 1000, 0, false);
                throw QStringLiteral("caller gives up");
            });
        } catch (const QString &) {
        }
        // Proves that the insert had succeeded inside the transaction, so the empty table below
        // comes from the rollback and not from a refused insert.
        QVERIFY(inserted);
        // The record went down with the caller's transaction instead of
        // committing it half-way.
        QCOMPARE(scalar(path, "select count(*) from WriteRecord").toInt(), 0);
        QCOMPARE(DBUtil::transactionState(path).depth, 0);
    }

    void emptyTable()
    {
        WriteRecordManager manager(freshPath());
        QCOMPARE(manager.getTodayRecord(1), qMakePair(qint64(0), qint64(0)));
        const auto week = manager.getDayCounts(1, false);
        QCOMPARE(week.size(), 7);
        const auto month = manager.getDayCounts(1, true);
        QCOMPARE(month.size(), QDate::currentDate().daysInMonth());
        // Days without records are listed with 0 instead of being skipped.
        for (const auto &day : week + month)
            QCOMPARE(day.second, 0);
    }

    void todayBoundaries()
    {
        const QString path = freshPath();
        WriteRecordManager manager(path);
        const QDate today = QDate::currentDate();
        // Each count is a different power of ten, so a sum tells which rows went in: 110 can only
        // be the first and the last millisecond of today.
        storeAt(manager, path, 9, 1, at(today.addDays(-1), 23, 59, 59, 999));
        storeAt(manager, path, 9, 10, at(today, 0, 0, 0, 0));
        storeAt(manager, path, 9, 100, at(today, 23, 59, 59, 999));
        storeAt(manager, path, 9, 1000, at(today.addDays(1), 0, 0, 0, 0));

        // The time of 2000 is two rows of 1000 each.
        QCOMPARE(manager.getTodayRecord(9), qMakePair(qint64(110), qint64(2000)));
        const auto waiting = manager.todayNotUploadRecord(9);
        QCOMPARE(waiting.size(), 2);
        QCOMPARE(waiting.at(0)->count().toLongLong() + waiting.at(1)->count().toLongLong(), 110);
        // The records of other days are neither offered nor touched.
        QCOMPARE(scalar(path, "select count(*) from WriteRecord where upload=0").toInt(), 4);
    }

    void dayCountBoundaries_data()
    {
        QTest::addColumn<bool>("month");
        QTest::newRow("week") << false;
        QTest::newRow("month") << true;
    }
    void dayCountBoundaries()
    {
        QFETCH(bool, month);
        const QString path = freshPath();
        WriteRecordManager manager(path);
        const QPair<QDate, int> range = WriteRecordManager::dayRange(QDate::currentDate(), month);
        const QDate first = range.first;
        // The range holds a first day and a number of days, hence the minus one: 4 March 2024 with
        // 7 days ends on 10 March.
        const QDate last = first.addDays(range.second - 1);
        storeAt(manager, path, 2, 1, at(first.addDays(-1), 23, 59, 59, 999));
        storeAt(manager, path, 2, 10, at(first, 0, 0, 0, 0));
        storeAt(manager, path, 2, 20, at(first, 12, 0, 0, 0));
        storeAt(manager, path, 2, 100, at(last, 23, 59, 59, 999));
        storeAt(manager, path, 2, 1000, at(last.addDays(1), 0, 0, 0, 0));
        storeAt(manager, path, 5, 7, at(first, 1, 0, 0, 0)); // another user

        const auto days = manager.getDayCounts(2, month);
        QCOMPARE(days.size(), range.second);
        // Each entry is keyed by its local midnight. The expected key is built from the date,
        // because adding 24 hours per day would drift where the clocks change.
        for (int i = 0; i < days.size(); ++i)
            QCOMPARE(days.at(i).first,
                     QDateTime(first.addDays(i), QTime(0, 0)).toMSecsSinceEpoch());
        // Two records of one day are added up: 10 at midnight and 20 at noon.
        QCOMPARE(days.first().second, 30);
        QCOMPARE(days.last().second, 100);
        qint64 total = 0;
        for (const auto &day : days)
            total += day.second;
        // 10 + 20 + 100. The 1 just before the range, the 1000 just after it and the 7 of user 5
        // would each show up here.
        QCOMPARE(total, 130);
    }

    void dayRange_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<bool>("month");
        QTest::addColumn<QDate>("first");
        QTest::addColumn<int>("days");
        // Weeks run from Monday to Sunday, so Sunday 10 March belongs to the week that began on
        // the 4th.
        QTest::newRow("sunday ends its week")
            << QDate(2024, 3, 10) << false << QDate(2024, 3, 4) << 7;
        QTest::newRow("monday starts it") << QDate(2024, 3, 4) << false << QDate(2024, 3, 4) << 7;
        QTest::newRow("week across a year")
            << QDate(2025, 1, 1) << false << QDate(2024, 12, 30) << 7;
        QTest::newRow("leap february") << QDate(2024, 2, 29) << true << QDate(2024, 2, 1) << 29;
        QTest::newRow("short february") << QDate(2023, 2, 1) << true << QDate(2023, 2, 1) << 28;
        QTest::newRow("december") << QDate(2026, 12, 14) << true << QDate(2026, 12, 1) << 31;
    }
    void dayRange()
    {
        QFETCH(QDate, today);
        QFETCH(bool, month);
        QFETCH(QDate, first);
        QFETCH(int, days);
        QCOMPARE(WriteRecordManager::dayRange(today, month), qMakePair(first, days));
    }

    void versionZeroFileUpgraded()
    {
        const QString path = freshPath();
        exec(path, "create table WriteRecord(id integer primary key not null,userId integer not "
                   "null,count integer not null,fee real not null,useTime integer not null,"
                   "createAt integer not null,isBlackHome integer not null,upload integer not "
                   "null)");
        // The time is today's, so the missing digest is the only thing that keeps this row from
        // being offered.
        exec(path, QStringLiteral("insert into WriteRecord values(1,6,50,0,1000,'%1',0,0)")
                       .arg(QDateTime::currentDateTime().toString(Qt::ISODateWithMs)));

        // Constructing the manager upgrades the file, so the old table must be complete by now.
        WriteRecordManager manager(path);
        QCOMPARE(scalar(path, "select value from DB_META where name='WriteRecord_VERSION'").toInt(),
                 1);
        QSqlQuery columns(DBUtil::getDatabase(path));
        QVERIFY(columns.exec("select * from WriteRecord"));
        QVERIFY(columns.record().contains("md5"));
        // The select was not read to its end. Left active, it could hold a read lock against the
        // writes that follow.
        columns.finish();

        // The old row has no digest: it is retired, not offered, not deleted.
        QVERIFY(manager.todayNotUploadRecord(6).isEmpty());
        QCOMPARE(scalar(path, "select upload from WriteRecord where id=1").toInt(), 1);
        // New rows work on the upgraded table.
        QVERIFY(manager.insert(6, 5, 1000, 0, false));
        QCOMPARE(manager.todayNotUploadRecord(6).size(), 1);
    }

    void instanceLivesInSettingsFolder()
    {
        WriteRecordManager *manager = WriteRecordManager::instance();
        QCOMPARE(WriteRecordManager::instance(), manager);
        QVERIFY(QFile::exists(TestWorld::instance()->path("settings/records.db")));
    }
};

// The class with Q_OBJECT lives in a .cpp file, so its moc output must be included below for the
// program to link.
PN_TEST_GUILESS_MAIN(TestRecordStore)
#include "tst_recordstore.moc"
