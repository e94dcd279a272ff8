/*
 * Tests fill a database file by raw SQL and then ask a SensitiveWordManager for its word list or
 * for a word found in a text. Constructing a manager creates missing tables, and the first
 * getAllWords reads the words and keeps them. Rows must therefore be in place before that call,
 * and later changes to the file go unseen by the same manager. The fixture hands out only a path,
 * so each test starts with a manager that has read nothing.
 */
#include "tests/support/testworld.h"

#include "db/dbutil.h"
#include "db/sensitivewordmanager.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

// The sensitive-word list on real ssw.db files: a fixture with a switched-off
// group, a file made from nothing, a damaged file, and the list shipped with
// the program.
class TestSensitiveWordStore : public QObject
{
    Q_OBJECT

private:
    int m_fileNo = 0;

    // The file does not exist yet. The copy of the shipped list depends on that, as QFile::copy
    // does not overwrite.
    QString freshPath()
    {
        return TestWorld::instance()->path(QStringLiteral("ssw-%1.db").arg(++m_fileNo));
    }

    static void exec(const QString &path, const QString &sql)
    {
        QSqlQuery query(DBUtil::getDatabase(path));
        QVERIFY2(query.exec(sql), qPrintable(query.lastError().text()));
    }

    static QVariant scalar(const QString &path, const QString &sql)
    {
        QSqlQuery query(DBUtil::getDatabase(path));
        if (!query.exec(sql) || !query.next())
            return QVariant();
        return query.value(0);
    }

    // Two groups in use sharing one word, a switched-off group, an empty word.
    QString fixture()
    {
        const QString path = freshPath();
        {
            SensitiveWordManager maker(path);
        } // creates the empty tables
        exec(path,
             "insert into Groups(id,name,user,used) values(1,'a',0,1),(2,'b',1,1),(3,'off',0,0)");
        exec(path, "insert into Words(groupId,word) values(1,'spam'),(1,''),(1,'加我微信'),"
                   "(2,'spam'),(2,'Promo'),(3,'hidden')");
        return path;
    }

private Q_SLOTS:
    void wordsOfGroupsInUse()
    {
        SensitiveWordManager manager(fixture());
        // Sorted below, so the test does not depend on the order in which the words are read.
        QStringList words = manager.getAllWords();
        words.sort();
        // Six rows give four words: "hidden" belongs to the switched-off group and "spam" is
        // listed once for its two groups. The empty word stays in the list.
        QCOMPARE(words, QStringList({"", "Promo", "spam", "加我微信"}));
    }

    void findWord_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("found");
        QTest::newRow("chinese") << QString("请加我微信联系") << QString("加我微信");
        QTest::newRow("case kept") << QString("a Promo code") << QString("Promo");
        QTest::newRow("other case misses") << QString("PROMO promo SPAM") << QString();
        QTest::newRow("switched-off group") << QString("hidden") << QString();
        // The fixture also holds an empty word, which a plain indexOf would find at position 0 of
        // any text. It must not count as a find.
        QTest::newRow("clean") << QString("第一章 开端") << QString();
        QTest::newRow("empty text") << QString() << QString();
    }
    void findWord()
    {
        QFETCH(QString, text);
        QFETCH(QString, found);
        SensitiveWordManager manager(fixture());
        const QString word = manager.findWord(text);
        QCOMPARE(word, found);
        // QCOMPARE treats a null and an empty QString as equal, so "nothing found" needs this
        // separate check.
        QCOMPARE(word.isNull(), found.isNull());
    }

    void loadedOnce()
    {
        const QString path = fixture();
        SensitiveWordManager manager(path);
        const QStringList first = manager.getAllWords();
        // Written after the first read, so neither the list nor the search may know this word.
        exec(path, "insert into Words(groupId,word) values(1,'later')");
        QCOMPARE(manager.getAllWords(), first);
        QVERIFY(manager.findWord("later").isNull());
    }

    void missingFileMadeEmpty()
    {
        const QString path = freshPath();
        SensitiveWordManager manager(path);
        QVERIFY(manager.getAllWords().isEmpty());
        QVERIFY(manager.findWord("anything").isNull());
        // Both tables and their versions are recorded: the group index does not
        // collide with the version table's own index and roll the check back.
        QCOMPARE(scalar(path, "select count(*) from sqlite_master where type='table' and "
                              "name in ('Groups','Words','DB_META')")
                     .toInt(),
                 3);
        // One version row for each of the two word tables.
        QCOMPARE(scalar(path, "select count(*) from DB_META").toInt(), 2);
        exec(path, "insert into Groups(name,user,used) values('x',0,1)");
        QSqlQuery duplicate(DBUtil::getDatabase(path));
        // The same name and user again must be refused. The exec helper cannot be used, since it
        // expects success.
        QVERIFY(!duplicate.exec("insert into Groups(name,user,used) values('x',0,1)"));
    }

    void failedLoadNotRetried()
    {
        const QString path = freshPath();
        // Without a word column the table exists but the words cannot be read.
        exec(path, "create table Words(id integer primary key,groupId integer)");
        SensitiveWordManager manager(path);
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression("^SensitiveWordManager::getAllWords:"));
        QVERIFY(manager.getAllWords().isEmpty());
        // The file is put right and given a valid word, so a second attempt at reading would
        // return "w".
        exec(path, "alter table Words add word text");
        exec(path, "insert into Groups(id,name,user,used) values(1,'a',0,1)");
        exec(path, "insert into Words(groupId,word) values(1,'w')");
        QVERIFY(manager.getAllWords().isEmpty());
    }

    void shippedListUsedUnchanged()
    {
        // A copy: the check must find nothing to do, and the built file stays untouched.
        const QString path = freshPath();
        QVERIFY(QFile::copy(QStringLiteral(PN_SHIPPED_SSW_DB), path));
        // QFile::copy takes over the permissions of its source, and a read-only copy would hide an
        // unwanted write by the manager.
        QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        // Read before the manager is constructed, because that is when the tables are checked.
        const QString before =
            scalar(path, "select group_concat(name||value) from DB_META").toString();
        SensitiveWordManager manager(path);
        QCOMPARE(scalar(path, "select group_concat(name||value) from DB_META").toString(), before);
        QVERIFY(!manager.getAllWords().isEmpty());
        QVERIFY(scalar(path, "select count(*) from Groups where used=0").toInt() >= 1);
        const QString off = scalar(path, "select word from Words where groupId in "
                                         "(select id from Groups where used=0) limit 1")
                                .toString();
        // Without a real word the next check would pass for nothing, as an empty text never gives
        // a find.
        QVERIFY(!off.isEmpty());
        QVERIFY(manager.findWord(off).isNull());
    }

    void instanceLivesInSettingsFolder()
    {
        // The first call creates the object and its file, and later calls return the same pointer.
        SensitiveWordManager *manager = SensitiveWordManager::instance();
        QCOMPARE(SensitiveWordManager::instance(), manager);
        QVERIFY(QFile::exists(TestWorld::instance()->path("settings/ssw.db")));
    }
};

PN_TEST_GUILESS_MAIN(TestSensitiveWordStore)
#include "tst_sensitivewordstore.moc"
