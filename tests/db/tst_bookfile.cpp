/*
 * Runs the table checks and DAOs of a book database on real SQLite files and compares the schema,
 * the recorded versions and the stored rows with literal expectations. The tests take their paths
 * from freshFile, so tables left by one test or data row never reach another. A test first runs
 * checkTable, which makes the tables and their version rows, and then inserts through the DAOs or
 * reads back through rows, which flattens a result to text. BrokenDao supplies a check that has to
 * fail, alone or inside a larger transaction.
 */
#include "db/bookdaomaster.h"
#include "db/dbutil.h"
#include "tests/support/testworld.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QtTest>

namespace {

// The static counter is raised before use and never reset, so the first call gives book1.pnb, the
// next book2.pnb, and so on across all tests of one run.
QString freshFile()
{
    static int serial = 0;
    return TestWorld::instance()->path(QStringLiteral("book%1.pnb").arg(++serial));
}

// A DAO left out here leaves both its table and its version row out of the file, so this list and
// the expected lists in newBookSchema have to change together. Each check stands alone, as no
// transaction is opened around them here.
void checkAll(BookDaoMaster &master)
{
    master.pnBookMsgDao.checkTable();
    master.pnSubDao.checkTable();
    master.pnChapterDao.checkTable();
    master.pnTextDao.checkTable();
    master.pnRecordDao.checkTable();
    master.quickInputDao.checkTable();
}

// Gives one string per row with the fields joined by '|', and an empty list when nothing matches.
// A null field and an empty text both turn into nothing between two bars, so a test that must tell
// them apart has to ask in SQL. A failing statement throws out of execSql and does not come back
// as an empty list.
QStringList rows(BookDaoMaster &master, const QString &sql)
{
    QStringList out;
    QSqlQuery query = master.execSql(sql);
    while (query.next()) {
        QStringList fields;
        for (int i = 0; i < query.record().count(); ++i)
            fields << query.value(i).toString();
        out << fields.join('|');
    }
    return out;
}

// Ordering by id makes the result comparable with a plain list: the fixture rows '1' and '2' have
// to come back as {"1","2"}.
QStringList quickInputs(BookDaoMaster &master)
{
    return rows(master, "select key from QuickInput order by id");
}

// Returns a null string when the version row is absent. If DB_META has no value column the query
// itself throws, so that case needs another check.
QString quickVersion(BookDaoMaster &master)
{
    const QStringList found =
        rows(master, "select value from DB_META where name='QuickInput_VERSION'");
    return found.isEmpty() ? QString() : found.first();
}

// A DAO whose table cannot be made.
class BrokenDao : public BaseDao<QuickInput>
{
public:
    using BaseDao<QuickInput>::BaseDao;
    // The unclosed parentheses make SQLite reject the statement with a syntax error. The result
    // would still be true, so the failure has to be noticed from the statement and not from the
    // returned value.
    bool createTable(const QString &) override
    {
        execSql(QStringLiteral("create table broken(("));
        return true;
    }
};

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data is not a test itself: it fills
// the table of rows for the slot with the same name, which then runs once per row.
class TestBookFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void newBookSchema()
    {
        BookDaoMaster master(freshFile());
        checkAll(master);
        // SQLite keeps the text of a create statement almost as it was written, so spacing, letter
        // case and column order in the DAOs all count here. The sqlite_sequence table is made by
        // SQLite itself because of the autoincrement keys.
        const QStringList expected = {
            "index|name|DB_META|CREATE INDEX name on DB_META(name)",
            "index|nextId|PnChapter|CREATE INDEX nextId on PnChapter(nextId)",
            "table|DB_META|DB_META|CREATE TABLE DB_META(name text primary key not null,value "
            "text not null)",
            "table|PnBookMsg|PnBookMsg|CREATE TABLE PnBookMsg(name text primary key not "
            "null,value text)",
            "table|PnChapter|PnChapter|CREATE TABLE PnChapter(id integer primary key "
            "autoincrement not null,subId integer not null,name text not null,count integer not "
            "null,selection integer,textId integer not null,nextId integer not null,yunId "
            "integer,md5 text,yunMd5 text,yunUpdatedAt text,yunTextUpdatedAt text,updatedAt "
            "text,createdAt text,textUpdatedAt text,isDelete integer not null)",
            "table|PnRecord|PnRecord|CREATE TABLE PnRecord(id integer primary key autoincrement "
            "not null,count integer not null,createdAt text)",
            "table|PnSub|PnSub|CREATE TABLE PnSub(id integer primary key autoincrement not "
            "null,name text not null,subType integer not null,subNext integer not null,yunId "
            "integer,yunUpdatedAt text,updatedAt text,createdAt text,isDelete integer not null)",
            "table|PnText|PnText|CREATE TABLE PnText(id integer primary key autoincrement not "
            "null,chapId integer,text blob,count integer,md5 text,createdAt text)",
            "table|QuickInput|QuickInput|CREATE TABLE QuickInput(id integer primary key "
            "autoincrement not null,key text,value text)",
            "table|sqlite_sequence|sqlite_sequence|CREATE TABLE sqlite_sequence(name,seq)",
        };
        // Indexes that SQLite adds for the text primary keys have a null sql column, and the
        // filter drops them. Ordering by type puts the two named indexes before the tables.
        const QString schemaSql =
            "select type,name,tbl_name,sql from sqlite_master where sql is not null "
            "order by type,name";
        QCOMPARE(rows(master, schemaSql), expected);
        // The typeof column shows that versions are stored as text, so "0" and not the number 0.
        // QuickInput begins at 1 and the other five tables at 0.
        const QString metaSql = "select name,value,typeof(value) from DB_META order by name";
        const QStringList meta = {"PnBookMsg_VERSION|0|text", "PnChapter_VERSION|0|text",
                                  "PnRecord_VERSION|0|text",  "PnSub_VERSION|0|text",
                                  "PnText_VERSION|0|text",    "QuickInput_VERSION|1|text"};
        QCOMPARE(rows(master, metaSql), meta);

        // A second check changes nothing.
        checkAll(master);
        QCOMPARE(rows(master, schemaSql), expected);
        QCOMPARE(rows(master, metaSql), meta);
    }

    void quickInputVersions_data()
    {
        // The fixture holds statements that are run in order on an empty file before the check. A
        // null versionAfter marks the row where the version cannot be selected at all, and
        // quickInputVersions then takes another way to look at DB_META.
        QTest::addColumn<QStringList>("fixture");
        QTest::addColumn<QStringList>("keysAfter");
        QTest::addColumn<QString>("versionAfter");

        // Each fixture that has this table gives it the current columns, so only the surviving
        // rows tell a kept table from one that was dropped and made again.
        const QString oldTable = "create table QuickInput(id integer primary key autoincrement "
                                 "not null,key text,value text)";
        const QString meta = "create table DB_META(name text primary key not null,value text "
                             "not null)";
        const QString rowsSql = "insert into QuickInput(key,value) values('1','a'),('2','b')";
        const QStringList both = {"1", "2"};
        QTest::newRow("made before versioning: starts over")
            << QStringList{oldTable, rowsSql} << QStringList() << "1";
        QTest::newRow("version 0: starts over")
            << QStringList{oldTable, rowsSql, meta,
                           "insert into DB_META values('QuickInput_VERSION','0')"}
            << QStringList() << "1";
        QTest::newRow("current: kept")
            << QStringList{oldTable, rowsSql, meta,
                           "insert into DB_META values('QuickInput_VERSION','1')"}
            << both << "1";
        QTest::newRow("newer file: untouched")
            << QStringList{oldTable, rowsSql, meta,
                           "insert into DB_META values('QuickInput_VERSION','5')"}
            << both << "5";
        QTest::newRow("table lost, version 0 recorded: made at 1, no upgrade")
            << QStringList{meta, "insert into DB_META values('QuickInput_VERSION','0')"}
            << QStringList() << "1";
        // A version that cannot be read must never pass for 0: that would drop the table.
        QTest::newRow("unreadable version: rows kept")
            << QStringList{oldTable, rowsSql, meta,
                           "insert into DB_META values('QuickInput_VERSION','x')"}
            << both << "x";
        QTest::newRow("damaged meta table: rows kept")
            << QStringList{oldTable, rowsSql, "create table DB_META(name text, val text)"} << both
            << QString();
    }
    void quickInputVersions()
    {
        QFETCH(QStringList, fixture);
        QFETCH(QStringList, keysAfter);
        QFETCH(QString, versionAfter);
        BookDaoMaster master(freshFile());
        for (const QString &sql : fixture)
            master.execSql(sql);
        // Works out from the expectations which rows make the check log an error: both keys are
        // kept and the version is neither "1" nor "5". That holds for "x" and for the null
        // version. The lost table keeps no keys, so it does not count. A new data row with two
        // kept keys and another valid version would need this condition changed.
        const bool failing = keysAfter.size() == 2 && versionAfter != "1" && versionAfter != "5";
        // An announced message that never arrives fails the test, so it may be announced for the
        // failing rows only.
        if (failing)
            QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^BaseDao<T>::checkTable: "));
        master.quickInputDao.checkTable();
        QCOMPARE(quickInputs(master), keysAfter);
        // The damaged DB_META has a val column in place of value, so quickVersion would throw.
        // Selecting everything still works and shows that the failed check added no version row.
        if (versionAfter.isNull())
            QVERIFY(rows(master, "select * from DB_META").isEmpty());
        else
            QCOMPARE(quickVersion(master), versionAfter);
        // Whatever way the check ended, failing rows included, it must not leave a transaction
        // open on the file.
        QCOMPARE(DBUtil::transactionState(master.path).depth, 0);
    }

    // Outside any transaction a failed check logs the error and returns normally, so no catch is
    // needed here.
    void failedCreateLeavesNothing()
    {
        const QString file = freshFile();
        BrokenDao dao(file);
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression("^BaseDao<T>::checkTable: .*syntax error"));
        dao.checkTable();
        // Counts every entry in the schema, so a DB_META table left behind by the failed check
        // would show up as well.
        QSqlQuery query = dao.execSql("select count(*) from sqlite_master");
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toInt(), 0);
    }

    void failedCheckFailsTheEnclosingWork()
    {
        // As when a book is created: the checks and the first rows are one transaction.
        BookDaoMaster master(freshFile());
        // Uses the same path as master, so the failing check falls inside the transaction opened
        // on that path below.
        BrokenDao broken(master.path);
        QString thrown;
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^BaseDao<T>::checkTable: "));
        try {
            // The good check comes first, so there is finished work to undo when the second one
            // fails. The lambda catches nothing itself, and the whole call must end by throwing
            // the rolled-back text.
            DBUtil::transaction(master.path, [&] {
                master.pnBookMsgDao.checkTable();
                broken.checkTable();
                PnBookMsg msg;
                msg.setName("bookName");
                msg.setValue("x");
                master.pnBookMsgDao.insert(&msg);
            });
        } catch (const QString &text) {
            thrown = text;
        }
        QCOMPARE(thrown, DBUtil::rolledBackText());
        // The PnBookMsg table was made before the failure and still has to be gone, along with
        // DB_META.
        QCOMPARE(rows(master, "select name from sqlite_master"), QStringList());
    }

    void notNullColumns_data()
    {
        // The value is the name of the property to clear. Both row types have isDelete, so "/sub"
        // marks the volume's one, while subNext exists only on the volume and needs no mark.
        QTest::addColumn<QByteArray>("unset");
        QTest::newRow("chapter isDelete") << QByteArray("isDelete");
        QTest::newRow("chapter nextId") << QByteArray("nextId");
        QTest::newRow("chapter textId") << QByteArray("textId");
        QTest::newRow("volume subNext") << QByteArray("subNext");
        QTest::newRow("volume isDelete") << QByteArray("isDelete/sub");
    }
    void notNullColumns()
    {
        QFETCH(QByteArray, unset);
        BookDaoMaster master(freshFile());
        checkAll(master);
        QString thrown;
        try {
            if (unset.endsWith("/sub") || unset == "subNext") {
                PnSub sub(1, "卷", 0, -1, QVariant(), QDateTime(), QDateTime::currentDateTime(),
                          QDateTime::currentDateTime(), 0);
                // Clears the id passed to the constructor so that the file assigns the key, which
                // leaves the property cleared next as the one required value that is missing.
                sub.setId(QVariant());
                // Splitting turns "isDelete/sub" into "isDelete" and leaves "subNext" as it is.
                sub.setProperty(unset.split('/').first(), QVariant());
                master.pnSubDao.insert(&sub);
            } else {
                // The six required columns besides the id are all set first and one is then taken
                // away, so the error can only come from that one. Clearing it before the setters
                // would let a setter fill it again.
                PnChapter chapter;
                chapter.setSubId(1);
                chapter.setName("章");
                chapter.setCount(0);
                chapter.setTextId(1);
                chapter.setNextId(-1);
                chapter.setIsDelete(0);
                chapter.setProperty(unset, QVariant());
                master.pnChapterDao.insert(&chapter);
            }
        } catch (const QString &text) {
            thrown = text;
        }
        // If the insert throws nothing, the text is still null and this fails too.
        QVERIFY2(thrown.contains("NOT NULL"), qPrintable(thrown));
    }

    void rowsAndOrder()
    {
        BookDaoMaster master(freshFile());
        checkAll(master);
        const QDateTime now = QDateTime::currentDateTime();
        PnSub sub(QVariant(), "正文", 0, -1, QVariant(), QDateTime(), now, now, 0);
        // The insert writes the new key back into the object. The chapter below refers to
        // sub.id(), so the volume has to be inserted first.
        master.pnSubDao.insert(&sub);
        QVERIFY(sub.id().isValid());
        QCOMPARE(sub.sortId(), sub.id().toLongLong());
        QCOMPARE(sub.sortNext(), -1);
        // The sort value has to follow a later setter and not stay as it was at construction.
        sub.setSubType(2);
        QCOMPARE(sub.sortType(), 2);

        // The creation time lies one millisecond after the two update times. Swapped arguments
        // would show, and so would a file that rounds times to whole seconds.
        PnChapter chapter(QVariant(), sub.id(), "第一章", 0, QVariant(), 0, -1, QVariant(), "",
                          QString(), QDateTime(), QDateTime(), now, now.addMSecs(1), now, 0);
        QCOMPARE(chapter.createdAt(), now.addMSecs(1));
        QCOMPARE(chapter.textUpdatedAt(), now);
        master.pnChapterDao.insert(&chapter);
        const PnChapter copy(*master.pnChapterDao.findById(chapter.id()));
        QCOMPARE(copy.name(), QStringLiteral("第一章"));
        QCOMPARE(copy.createdAt(), now.addMSecs(1));
        QCOMPARE(copy.sortNext(), -1);
        QCOMPARE(copy.sortType(), 0);
        // A selection that was never set must come back as no value and not as 0, and yunMd5 below
        // as null and not as empty text.
        QVERIFY(!copy.selection().isValid());
        QCOMPARE(copy.md5(), QString(""));
        QVERIFY(copy.yunMd5().isNull());

        PnText text;
        text.setChapId(chapter.id());
        text.setText(QByteArray(16, '\x7f'));
        master.pnTextDao.insert(&text);
        QCOMPARE(master.pnTextDao.findById(text.id())->text(), QByteArray(16, '\x7f'));
    }

    void rawStatementsKeepTheLastError()
    {
        BookDaoMaster master(freshFile());
        QVERIFY(master.lastError().isEmpty());
        // The throwing form records its text as the last error too, so both forms can be asked for
        // it afterwards.
        QVERIFY_THROWS_EXCEPTION(QString, master.execSql("select * from nowhere"));
        QVERIFY(master.lastError().contains("nowhere"));
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression("^BookDaoMaster::execSqlNoThrow: .*elsewhere"));
        // This form reports failure by its result and a logged message. The value in braces is
        // bound to the question mark.
        QVERIFY(!master.execSqlNoThrow("select * from elsewhere where a=?", {1}));
        QVERIFY(master.lastError().contains("elsewhere"));
        QVERIFY(master.execSqlNoThrow("create table t(a)"));
        // A bound value needs no quoting, so the apostrophe is stored as it stands.
        QVERIFY(master.execSqlNoThrow("insert into t values(?)", {QStringLiteral("x'y")}));
        QCOMPARE(rows(master, "select a from t"), QStringList{"x'y"});

        // Pool threads record errors while the GUI thread reads them.
        master.setLastError(QStringLiteral("error start"));
        std::unique_ptr<QThread> writer(QThread::create([&] {
            for (int i = 0; i < 2000; ++i)
                master.setLastError(QStringLiteral("error %1").arg(i));
        }));
        writer->start();
        // Each read must see a whole message. "error start" was set beforehand so that a read made
        // before the writer's first message also has the expected beginning.
        while (!writer->isFinished())
            QVERIFY(master.lastError().startsWith("error "));
        writer->wait();
        // The loop counts from 0 to 1999, so the message left at the end is the one with 1999.
        QCOMPARE(master.lastError(), QStringLiteral("error 1999"));
    }

    void releaseClosesTheFile()
    {
        const QString file = freshFile();
        {
            BookDaoMaster master(file);
            checkAll(master);
            // Shows that the connection name contains the file path, without which the check after
            // the block would pass for nothing. The inner block ends the life of master, and its
            // connection must go with it.
            QVERIFY(QSqlDatabase::connectionNames().join('\n').contains(file));
        }
        QVERIFY(!QSqlDatabase::connectionNames().join('\n').contains(file));
    }
};

// A Q_OBJECT class inside a .cpp file needs its generated moc code included after the class, or
// the program does not link.
PN_TEST_GUILESS_MAIN(TestBookFile)
#include "tst_bookfile.moc"
