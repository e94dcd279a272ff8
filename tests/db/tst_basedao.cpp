/*
 * Tests the BaseDao layer against real SQLite files: how properties become columns and come back,
 * how keys are assigned, which SQL the query builder writes and how errors surface. Sample and
 * SampleDao supply a small table with one column per kind of value, while PnBookMsgDao and
 * PnChapterDao cover a text key, NOT NULL columns and bulk reading. Tests take a new file from
 * freshFile() and normally call checkTable() before anything else, so no rows carry over. Results
 * are checked both through the DAO and with plain SQL, because a matching pair of mistakes in
 * writing and reading would otherwise cancel out.
 */
#include "db/basedao.h"
#include "db/dbutil.h"
#include "db/pnbookmsgdao.h"
#include "db/pnchapterdao.h"
#include "tests/support/damagedfile.h"
#include "tests/support/testworld.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

// A row with every kind of column value the stores use.
class Sample : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariant id READ id WRITE setId)
    Q_PROPERTY(QString label READ label WRITE setLabel)
    Q_PROPERTY(QByteArray data READ data WRITE setData)
    Q_PROPERTY(QDateTime at READ at WRITE setAt)
    Q_PROPERTY(bool flag READ flag WRITE setFlag)
    Q_PROPERTY(qint64 big READ big WRITE setBig)
    Q_PROPERTY(QVariant extra READ extra WRITE setExtra)

public:
    using QObject::QObject;
    QVariant id() const { return m_id; }
    void setId(const QVariant &v) { m_id = v; }
    QString label() const { return m_label; }
    void setLabel(const QString &v) { m_label = v; }
    QByteArray data() const { return m_data; }
    void setData(const QByteArray &v) { m_data = v; }
    QDateTime at() const { return m_at; }
    void setAt(const QDateTime &v) { m_at = v; }
    bool flag() const { return m_flag; }
    void setFlag(bool v) { m_flag = v; }
    qint64 big() const { return m_big; }
    void setBig(qint64 v) { m_big = v; }
    QVariant extra() const { return m_extra; }
    void setExtra(const QVariant &v) { m_extra = v; }

private:
    // Invalid until the row is inserted or the caller chooses a key; insert() writes the generated
    // key back here.
    QVariant m_id;
    QString m_label;
    QByteArray m_data;
    QDateTime m_at;
    // A bool or qint64 property has no unset state: read through the property system it yields a
    // valid false or 0. The QVariant members, in contrast, can be invalid, meaning not set.
    bool m_flag = false;
    qint64 m_big = 0;
    QVariant m_extra;
};

// Ties Sample to a table whose column names equal its property names, which is how values are
// matched up. Inheriting the constructors gives it the optional arguments for the table name as
// well.
class SampleDao : public BaseDao<Sample>
{
public:
    using BaseDao<Sample>::BaseDao;
    bool createTable(const QString &table) override
    {
        // The default on extra makes an omitted column distinguishable from one written as NULL:
        // the first reads 'dflt', the second stays NULL. As an integer primary key, id is SQLite's
        // row id, which is how a generated key can be read back.
        execSql(QStringLiteral("create table %1(id integer primary key autoincrement,label text,"
                               "data blob,at text,flag integer,big integer,extra text "
                               "default 'dflt')")
                    .arg(table));
        return true;
    }
};

namespace {

QString freshFile()
{
    // Counts up over the whole run, giving dao1.db, dao2.db and so on, so that data rows of the
    // same test get separate files too.
    static int serial = 0;
    return TestWorld::instance()->path(QStringLiteral("dao%1.db").arg(++serial));
}

// typeof() and the stored value of one column, read with plain SQL.
QPair<QString, QVariant> stored(AbstractDao &dao, const QVariant &id, const QString &column)
{
    // Table and column names cannot be bound as parameters, so they are placed in the text, while
    // the id is bound.
    QSqlQuery query = dao.execSql(
        QStringLiteral("select typeof(%1), %1 from %2 where id=?").arg(column, dao.tableName),
        {id});
    // A missing row gives an empty type name, which differs from the "null" that typeof() reports
    // for a NULL column.
    if (!query.next())
        return {};
    return {query.value(0).toString(), query.value(1)};
}

// A message handler is a bare function pointer and cannot capture anything, so its data has to
// live at namespace scope.
QStringList debugLines;
QtMessageHandler previousHandler = nullptr;
// Collects debug output and passes other messages on, so warnings and failures still reach the
// test log. previousHandler has to hold the value returned by qInstallMessageHandler() for that.
void captureDebug(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtDebugMsg)
        debugLines << text;
    else
        previousHandler(type, context, text);
}

} // namespace

class TestBaseDao : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Each row names one property, the value to set, the SQLite type and value expected in the
    // file, and the value expected on reading back. An invalid storedValue means that the type
    // check alone applies.
    void rowRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QVariant>("value"); // invalid: leave the property unset
        QTest::addColumn<QString>("storedType");
        QTest::addColumn<QVariant>("storedValue");
        QTest::addColumn<QVariant>("readBack");

        // 89 ms must be stored as ".089"; without the padding, times kept as text would not sort
        // in time order.
        const QDateTime time(QDate(2026, 12, 14), QTime(5, 6, 7, 89));
        // A null string is stored as NULL and an empty one, in the next row, as text of length
        // zero. Swapping the two would lose a distinction that the round trip keeps.
        QTest::newRow("null string") << QByteArray("label") << QVariant(QString()) << "null"
                                     << QVariant() << QVariant(QString());
        QTest::newRow("empty string") << QByteArray("label") << QVariant(QString("")) << "text"
                                      << QVariant("") << QVariant(QString(""));
        QTest::newRow("text") << QByteArray("label") << QVariant(QString("第一章 'x'")) << "text"
                              << QVariant("第一章 'x'") << QVariant("第一章 'x'");
        QTest::newRow("invalid date-time") << QByteArray("at") << QVariant(QDateTime()) << "null"
                                           << QVariant() << QVariant(QDateTime());
        QTest::newRow("date-time keeps ms")
            << QByteArray("at") << QVariant(time) << "text" << QVariant("2026-12-14T05:06:07.089")
            << QVariant(time);
        QTest::newRow("true") << QByteArray("flag") << QVariant(true) << "integer"
                              << QVariant(qint64(1)) << QVariant(true);
        QTest::newRow("false") << QByteArray("flag") << QVariant(false) << "integer"
                               << QVariant(qint64(0)) << QVariant(false);
        // 2 to the power of 40 does not fit in 32 bits, so narrowing anywhere on the way would
        // show.
        QTest::newRow("64-bit") << QByteArray("big") << QVariant(qint64(1) << 40) << "integer"
                                << QVariant(qint64(1) << 40) << QVariant(qint64(1) << 40);
        // The length is given because the data starts with a zero byte, at which a plain C string
        // would end.
        QTest::newRow("bytes") << QByteArray("data") << QVariant(QByteArray("\0\1\2", 3)) << "blob"
                               << QVariant(QByteArray("\0\1\2", 3))
                               << QVariant(QByteArray("\0\1\2", 3));
        QTest::newRow("null bytes") << QByteArray("data") << QVariant(QByteArray()) << "null"
                                    << QVariant() << QVariant(QByteArray());
        // The column is declared as text, so SQLite turns the number 12 into "12". The original
        // type does not come back.
        QTest::newRow("variant number")
            << QByteArray("extra") << QVariant(12) << "text" << QVariant("12") << QVariant("12");
        // Nothing is set here, so the insert leaves the column out and the table's default fills
        // it.
        QTest::newRow("unset variant left out")
            << QByteArray("extra") << QVariant() << "text" << QVariant("dflt") << QVariant("dflt");
    }
    void rowRoundTrip()
    {
        QFETCH(QByteArray, property);
        QFETCH(QVariant, value);
        QFETCH(QString, storedType);
        QFETCH(QVariant, storedValue);
        QFETCH(QVariant, readBack);

        SampleDao dao(freshFile());
        dao.checkTable();
        Sample row;
        // QVariant(QString()) is a valid variant that holds a null string, so the null rows do go
        // through the setter. The row with an invalid variant is the one that skips it.
        if (value.isValid())
            QVERIFY(row.setProperty(property, value) || property == "extra");
        dao.insert(&row);
        QVERIFY(row.id().isValid());
        const auto got = stored(dao, row.id(), QString::fromLatin1(property));
        QCOMPARE(got.first, storedType);
        // Compared as text, so that an integer column matches whatever integer type the driver
        // returns.
        if (storedValue.isValid())
            QCOMPARE(got.second.toString(), storedValue.toString());
        // Bytes are compared again as bytes, since a conversion to text need not preserve them.
        if (storedType == QLatin1String("blob"))
            QCOMPARE(got.second.toByteArray(), storedValue.toByteArray());

        const QSharedPointer<Sample> back = dao.findById(row.id());
        QVERIFY(back);
        const QVariant read = back->property(property);
        // Qt treats a null and an empty QString as equal, and likewise for QByteArray, so equality
        // alone would miss one turning into the other. The isNull() checks below close that gap.
        QCOMPARE(read, readBack);
        // Null and empty stay apart.
        if (readBack.typeId() == QMetaType::QString)
            QCOMPARE(read.toString().isNull(), readBack.toString().isNull());
        if (readBack.typeId() == QMetaType::QByteArray)
            QCOMPARE(read.toByteArray().isNull(), readBack.toByteArray().isNull());
    }

    void insertKeys()
    {
        const QString file = freshFile();
        SampleDao dao(file);
        dao.checkTable();

        Sample fresh;
        dao.insert(&fresh);
        // The first generated key in a new table is 1, and it must have been written back into the
        // object.
        QCOMPARE(fresh.id().toLongLong(), 1); // all columns unset: default values
        QCOMPARE(stored(dao, 1, "extra").second.toString(), QStringLiteral("dflt"));

        Sample chosen;
        chosen.setId(42);
        chosen.setLabel("x");
        dao.insert(&chosen);
        // A key set by the caller is used for the row and is not replaced by a generated one.
        QCOMPARE(chosen.id().toLongLong(), 42);
        QVERIFY(dao.findById(42));

        // A key that is not the row id stays as given.
        PnBookMsgDao msgs(file);
        // Same file, second table: checkTable() is needed once for each DAO's table, not once for
        // each database.
        msgs.checkTable();
        PnBookMsg msg;
        msg.setName("bookName");
        msg.setValue("三体");
        msgs.insert(&msg);
        // SQLite still assigns a hidden row number here. Copying that into the object would
        // overwrite the real key, "bookName".
        QCOMPARE(msg.name(), QStringLiteral("bookName"));
        QCOMPARE(msgs.findById("bookName")->value().toString(), QStringLiteral("三体"));
    }

    void failuresThrowAndLeaveTheRow()
    {
        const QString file = freshFile();
        PnChapterDao dao(file);
        dao.checkTable();
        PnChapter row;
        row.setName("c");
        row.setSubId(1);
        row.setCount(0);
        row.setTextId(1);
        row.setNextId(-1); // isDelete left unset: NOT NULL without a default
        // Errors are thrown as QString values, so the handler must catch that type. The string
        // stays empty if nothing is thrown, and the contains() checks then fail as well.
        QString thrown;
        try {
            dao.insert(&row);
        } catch (const QString &text) {
            thrown = text;
        }
        QVERIFY2(thrown.contains("NOT NULL"), qPrintable(thrown));
        // A failed insert must not leave a key behind, or the object would look as if it had been
        // stored.
        QVERIFY(!row.id().isValid());

        // A statement that does not even prepare reports the prepare's text.
        thrown.clear();
        try {
            dao.execSql("select nosuch from PnChapter");
        } catch (const QString &text) {
            thrown = text;
        }
        QVERIFY2(thrown.contains("nosuch"), qPrintable(thrown));
    }

    void updateWritesNullsOnlyWhenAsked()
    {
        SampleDao dao(freshFile());
        dao.checkTable();
        Sample row;
        row.setLabel("a");
        row.setExtra("kept");
        dao.insert(&row);

        // Carries just the key and a new label; extra is still invalid and stands for a value the
        // caller did not supply.
        Sample change;
        change.setId(row.id());
        change.setLabel("b");
        // With false, unset values are skipped, so the stored "kept" survives while the label
        // changes.
        dao.update(&change, false);
        QCOMPARE(dao.findById(row.id())->extra().toString(), QStringLiteral("kept"));
        QCOMPARE(dao.findById(row.id())->label(), QStringLiteral("b"));
        // With true, the same object clears the column. The result is NULL and not 'dflt', because
        // a column default applies to inserts that omit the column, not to updates.
        dao.update(&change, true);
        QVERIFY(!dao.findById(row.id())->extra().isValid());
        QCOMPARE(stored(dao, row.id(), "extra").first, QStringLiteral("null"));
    }

    void saveUpdatesOrInserts()
    {
        PnBookMsgDao dao(freshFile());
        dao.checkTable();
        // The first pass finds no row named "status" and inserts one; the second finds it and
        // updates it. An insert in both passes would fail on the key or leave two rows.
        for (const char *value : {"first", "second"}) {
            PnBookMsg msg;
            msg.setName("status");
            msg.setValue(QString::fromLatin1(value));
            dao.save(&msg);
        }
        QCOMPARE(dao.query().count(), 1);
        QCOMPARE(dao.findById("status")->value().toString(), QStringLiteral("second"));
        // A key that is not found gives a null pointer, not an exception. Exceptions are kept for
        // statements that fail.
        QVERIFY(!dao.findById("missing"));
    }

    void selectText_data()
    {
        // The shape selects the case in selectText() that builds the query, so the two lists of
        // numbers must be kept in step.
        QTest::addColumn<int>("shape");
        QTest::addColumn<QString>("sql");
        QTest::newRow("conditions and order")
            << 0 << "select * from PnChapter where subId=? and isDelete=? order by createdAt ASC";
        QTest::newRow("columns, operators, orders, page")
            << 1
            << "select id,sum(count) count from PnChapter where id>=? order by subId DESC,id "
               "DESC,name ASC limit 10 offset 20";
        // SQLite's grammar has no OFFSET without a LIMIT, and a negative limit means no limit.
        QTest::newRow("offset alone") << 2 << "select * from PnChapter limit -1 offset 5";
        QTest::newRow("count") << 3 << "select count(1) from PnChapter where name=?";
    }
    void selectText()
    {
        QFETCH(int, shape);
        QFETCH(QString, sql);
        PnChapterDao dao(freshFile());
        // The table has to exist for the last shape, whose count() really runs its statement.
        dao.checkTable();
        auto q = dao.query();
        switch (shape) {
        case 0:
            q.where("subId", 1).where("isDelete", 0).asc("createdAt");
            break;
        case 1:
            // desc() with a list writes DESC after each column, and the later asc() appends to the
            // same order clause. Limit and offset come last whatever the order of the calls.
            q.select({"id", "sum(count) count"})
                .where("id", ">=", 3)
                .desc(QStringList{"subId", "id"})
                .asc("name")
                .limit(10)
                .offset(20);
            break;
        case 2:
            q.offset(5);
            break;
        case 3:
            q.where("name", "x");
            // count() leaves the builder holding the counting select, which is what selectSql()
            // then returns.
            q.count();
            break;
        }
        QCOMPARE(q.selectSql(), sql);
    }

    void queries()
    {
        const QString file = freshFile();
        SampleDao dao(file);
        dao.checkTable();
        // Two milliseconds before midnight: offsets 0 to 3 give .998, .999, then .000 and .001 of
        // the next day. The sort is thus tested across a change of date as well as within a
        // second.
        const QDateTime base(QDate(2026, 1, 2), QTime(23, 59, 59, 998));
        // Inserted out of time order; text order of the stored times is time order.
        for (int i : {2, 0, 3, 1}) {
            Sample row;
            row.setLabel(QStringLiteral("r%1").arg(i));
            row.setAt(base.addMSecs(i));
            // Rows r1 and r3 get 1, the others 0. Both the count of 2 and the later sum of 2
            // follow from this.
            row.setBig(i % 2);
            dao.insert(&row);
        }
        QStringList labels;
        for (const auto &row : dao.query().asc("at").list())
            labels << row->label();
        QCOMPARE(labels, QStringList({"r0", "r1", "r2", "r3"}));
        QCOMPARE(dao.query().where("big", 1).count(), 2);
        QCOMPARE(dao.query().desc("at").one(false)->label(), QStringLiteral("r3"));
        // Skipping one row of r0 to r3 and taking two leaves r1 and r2.
        QCOMPARE(dao.query().asc("at").limit(2).offset(1).list().size(), 2);
        QCOMPARE(dao.query().asc("at").limit(2).offset(1).list().first()->label(), "r1");
        // Values are bound, never spliced into the text.
        QCOMPARE(dao.query().where("label", "r0' or '1'='1").count(), 0);
        // A computed column under an alias of its own arrives as a dynamic property;
        // an aggregate aliased to a property lands in it.
        const auto summed = dao.query().select({"sum(big) big", "count(1) n"}).one();
        // big is a declared property and receives the sum, 0 + 1 + 0 + 1. There is no property n,
        // so the row count of 4 is attached to the object under that name.
        QCOMPARE(summed->big(), 2);
        QCOMPARE(summed->property("n").toLongLong(), 4);

        // The delete text is observed through the debug log, so its category has to be switched on
        // before the handler is installed.
        QLoggingCategory::setFilterRules(QStringLiteral("pennora.db.debug=true"));
        previousHandler = qInstallMessageHandler(captureDebug);
        // Of the two rows with big = 1, the label condition spares r1, so r3 alone is removed and
        // three rows remain.
        dao.query().where("big", 1).where("label", "!=", "r1").remove();
        // Restored before the checks, because a failing QVERIFY2 returns from the function and
        // would leave the capturing handler installed.
        qInstallMessageHandler(previousHandler);
        QLoggingCategory::setFilterRules(QString());
        QVERIFY2(debugLines.join('\n').contains("delete from Sample where big=? and label!=?"),
                 qPrintable(debugLines.join('\n')));
        QCOMPARE(dao.query().count(), 3);
        dao.deleteById(dao.query().asc("at").one()->id());
        QCOMPARE(dao.query().count(), 2);
        dao.deleteAll();
        QCOMPARE(dao.query().count(), 0);
        dao.deleteAll(); // an empty table is no error
    }

    void queryErrorsThrowInsteadOfReadingAsNoRows()
    {
        // checkTable() is left out deliberately, so each statement below meets a missing table.
        // Reading that as zero rows would make a broken store look like an empty one.
        SampleDao dao(freshFile()); // table never created
        QVERIFY_THROWS_EXCEPTION(QString, dao.query().count());
        QVERIFY_THROWS_EXCEPTION(QString, dao.query().list());
        QVERIFY_THROWS_EXCEPTION(QString, dao.query().one());
        QVERIFY_THROWS_EXCEPTION(QString, dao.findById(1));
        // Announces the message that the next call must log. QtTest fails the test if it does not
        // appear.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^BaseDao::execSqlNoThrow: "));
        QVERIFY(!dao.execSqlNoThrow("delete from Sample"));
        QVERIFY_THROWS_EXCEPTION(QString, dao.query().remove());
    }

    // A page that fails part-way through a scan ends next() early: the rows read before
    // it are no answer, the error is.
    void aDamagedPageMidScanThrows()
    {
        const QString file = freshFile();
        {
            SampleDao dao(file);
            dao.checkTable();
            // One transaction around all the inserts avoids a separate commit to disk for each of
            // the 400 rows.
            DBUtil::transaction(file, [&] {
                for (int i = 0; i < 400; ++i) {
                    Sample row;
                    // 400 labels of 200 characters come to about 80,000 bytes, so the table
                    // spreads over many pages and has a middle leaf with readable rows before it.
                    // The letter cycles: i = 27 gives 'b'.
                    row.setLabel(QString(200, QChar(u'a' + i % 26)));
                    row.setBig(i);
                    dao.insert(&row);
                }
            });
            // Shows that the whole table is readable beforehand, so a later error comes from the
            // damage.
            QCOMPARE(dao.query().list().size(), 400);
        }
        // The inner block has ended, so its DAO is gone before the connection is dropped and the
        // file is altered. Pages cached by the old connection could otherwise hide the damage.
        DBUtil::removeDatabase(file);
        QVERIFY(DamagedFile::damageMiddleLeafOf(file, QStringLiteral("Sample")));
        SampleDao dao(file);
        QVERIFY_THROWS_EXCEPTION(QString, dao.query().list());
        // There is no index on big, so sorting has to read the whole table. The damaged page is
        // met even though one row is wanted.
        QVERIFY_THROWS_EXCEPTION(QString, dao.query().asc("big").one(false));
    }

    // Chapters read in bulk are filled through their setters, with each stored time parsed
    // once: every column must come out as the one-row read (through the properties) gives
    // it, for set, empty, NULL and foreign values, and for rows sharing their times.
    void chaptersReadInBulkMatchTheOneRowRead()
    {
        const QString path = freshFile();
        PnChapterDao dao(path);
        QVERIFY(dao.checkTable());
        // Row 1 is fully set and repeats one time in all its date columns. Row 2 mixes empty
        // strings with NULLs. Row 3 holds foreign times: one in UTC with a Z, one that is no time
        // at all and one without milliseconds.
        const QVariantList rows[] = {
            {1, 3, "第一章", 1200, 5, 11, 2, 70, "m", "m", "2026-01-02T03:04:05.006",
             "2026-01-02T03:04:05.006", "2026-01-02T03:04:05.006", "2026-01-02T03:04:05.006",
             "2026-01-02T03:04:05.006", 0},
            {2, 3, "", 0, 0, 12, -1, QVariant(), "", QVariant(), QVariant(), QVariant(),
             "2026-01-02T03:04:05.006", QVariant(), "2026-01-02T03:04:05.006", 1},
            {3, 4, "三", 0, QVariant(), 0, 0, 9, QVariant(), "x", "2026-07-01T10:00:00Z",
             "not a time", "2026-01-02T03:04:05", "2026-07-01T10:00:00Z", QVariant(), 0},
        };
        // Plain SQL is used because writing through PnChapter's setters could not put a text such
        // as "not a time" into a date column.
        for (const QVariantList &row : rows)
            dao.execSql("insert into PnChapter(id, subId, name, count, selection, textId, nextId, "
                        "yunId, md5, yunMd5, yunUpdatedAt, yunTextUpdatedAt, updatedAt, "
                        "textUpdatedAt, createdAt, isDelete) values(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                        "?, ?, ?, ?, ?, ?)",
                        row);
        const auto bulk = dao.query().asc("id").list();
        QCOMPARE(bulk.size(), 3);
        const QMetaObject &meta = PnChapter::staticMetaObject;
        for (const auto &listed : bulk) {
            const auto single = dao.findById(listed->id());
            QVERIFY(single);
            // Starting at propertyOffset() skips what QObject itself declares. Properties added to
            // PnChapter later are compared without any change here.
            for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
                const QMetaProperty property = meta.property(i);
                const QVariant a = property.read(listed.data());
                const QVariant b = property.read(single.data());
                // QVariant equality can hold between different numeric types, and between a null
                // and an empty string, so nullness and type are compared separately.
                QVERIFY2(a == b && a.isNull() == b.isNull() && a.typeId() == b.typeId(),
                         qPrintable(QStringLiteral("row %1, %2: %3 / %4")
                                        .arg(listed->id().toString(), property.name(), a.toString(),
                                             b.toString())));
            }
        }
        // Agreement between the two reads does not prove either right, so this checks one value
        // outright: the Z must be taken as UTC. Comparing milliseconds since the epoch keeps the
        // local time zone out of it.
        QCOMPARE(bulk.at(2)->yunUpdatedAt().toMSecsSinceEpoch(),
                 QDateTime(QDate(2026, 7, 1), QTime(10, 0), Qt::UTC).toMSecsSinceEpoch());
        QVERIFY(!bulk.at(2)->yunTextUpdatedAt().isValid());
    }

    void namesAndDefaults()
    {
        SampleDao dao(freshFile());
        QCOMPARE(dao.tableName, QStringLiteral("Sample"));
        QCOMPARE(dao.keyName(), QStringLiteral("id"));
        // The third argument replaces the table name taken from the class. An empty string counts
        // as given and is kept, as the next check shows.
        QCOMPARE(SampleDao(dao.dbPath, nullptr, "Other").tableName, QStringLiteral("Other"));
        QCOMPARE(SampleDao(dao.dbPath, nullptr, "").tableName, QString(""));
        QCOMPARE(PnBookMsgDao(dao.dbPath).keyName(), QStringLiteral("name"));
    }
};

// This main needs no GUI, since the DAO tests create no widgets. The moc output is included after
// it because the Q_OBJECT classes are defined in this source file, not in a header.
PN_TEST_GUILESS_MAIN(TestBaseDao)
#include "tst_basedao.moc"
