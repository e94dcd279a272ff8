/*
 * Checks the backup writer in ChapterBackup with fixed times, so results never depend on the
 * clock. One table compares file names alone; the other tests write real files below the test
 * world's backup folder and read them back as bytes. The day folder is passed in by the caller,
 * and book, volume and chapter become the path below it. Each hostile row gets a day folder of its
 * own, so leftovers of one row cannot satisfy another.
 */
#include "tests/support/testworld.h"

#include "editor/chapterbackup.h"

#include <QDir>
#include <QFile>
#include <QtTest>

// Backup file names and folders with an injected time, and hostile names that
// must not leave the day folder.
class TestChapterBackup : public QObject
{
    Q_OBJECT

    QString dayDir(const QString &day) const
    {
        return TestWorld::instance()->path(QStringLiteral("backup/") + day);
    }

    // A file that cannot be opened gives a marker instead of an empty array, so a missing file and
    // an empty one look different in a failed comparison.
    static QByteArray read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

private Q_SLOTS:
    void fileName_data()
    {
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QString>("name");
        // The expected names are a two-digit hour, the minute without padding, then a zero: 14:05
        // gives 14, 5, 0 and 14:50 gives 14, 50, 0.
        QTest::newRow("14:05") << QTime(14, 5) << QString("第一章 (1450).txt");
        QTest::newRow("14:50") << QTime(14, 50) << QString("第一章 (14500).txt");
        QTest::newRow("09:00") << QTime(9, 0) << QString("第一章 (0900).txt");
    }
    void fileName()
    {
        QFETCH(QTime, time);
        QFETCH(QString, name);
        QCOMPARE(ChapterBackup::fileName("第一章", QDateTime(QDate(2026, 12, 14), time)), name);
    }

    void sameMinuteOneFileNextMinuteAnother()
    {
        // Starting at second 1 keeps the 30-second step inside the minute (14:05:31), while the
        // 60-second step lands in the next one (14:06:01).
        const QDateTime t(QDate(2026, 12, 14), QTime(14, 5, 1));
        const QString day = dayDir("20261214");
        const QString first = ChapterBackup::write(day, "书", "卷", "章", "一", t);
        const QString again = ChapterBackup::write(day, "书", "卷", "章", "一二", t.addSecs(30));
        const QString next = ChapterBackup::write(day, "书", "卷", "章", "一二三", t.addSecs(60));
        QCOMPARE(first, again);
        // The second write must have replaced the first one's content under the same name.
        QVERIFY(next != first);
        QCOMPARE(read(first), QString("一二").toUtf8()); // UTF-8, no byte-order mark
        QCOMPARE(read(next), QString("一二三").toUtf8());
        QCOMPARE(QDir(day + "/书/卷").entryList(QDir::Files).size(), 2);
        // No temporary file is left beside them.
        QCOMPARE(QDir(day + "/书/卷").entryList(QDir::Files | QDir::Hidden).size(), 2);
    }

    void hostileNamesStayInTheDayFolder_data()
    {
        QTest::addColumn<QString>("book");
        QTest::addColumn<QString>("volume");
        QTest::addColumn<QString>("chapter");
        QTest::newRow("parent") << QString("..") << QString("..") << QString("../x");
        QTest::newRow("slashes") << QString("a/b") << QString("/abs") << QString("c\\d");
        QTest::newRow("dots") << QString(".") << QString("...") << QString("..");
        QTest::newRow("colon and empty") << QString(":") << QString() << QString("*?");
    }
    void hostileNamesStayInTheDayFolder()
    {
        QFETCH(QString, book);
        QFETCH(QString, volume);
        QFETCH(QString, chapter);
        // The row's tag names the folder, so tags must be unique and usable as folder names.
        const QString day = dayDir(QString("hostile-%1").arg(QTest::currentDataTag()));
        const QString path = ChapterBackup::write(day, book, volume, chapter, "正文",
                                                  QDateTime(QDate(2026, 1, 2), QTime(3, 4)));
        QVERIFY(!path.isEmpty());
        // Canonical paths resolve ".." and links, but are empty for files that do not exist, so
        // they are taken after the write.
        const QString canonicalDay = QFileInfo(day).canonicalFilePath();
        const QString canonicalFile = QFileInfo(path).canonicalFilePath();
        // The added slash keeps a sibling folder whose name merely starts with the day folder's
        // name from passing.
        QVERIFY2(canonicalFile.startsWith(canonicalDay + "/"), qPrintable(canonicalFile));
        // book/volume/file: exactly two folders below the day folder.
        QCOMPARE(canonicalFile.mid(canonicalDay.size() + 1).count('/'), 2);
        QCOMPARE(read(path), QString("正文").toUtf8());
    }
};

PN_TEST_GUILESS_MAIN(TestChapterBackup)
#include "tst_chapterbackup.moc"
