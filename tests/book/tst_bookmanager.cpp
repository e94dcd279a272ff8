#include "book/bookbackup.h"
#include "book/bookmanager.h"
#include "book/onebook.h"
#include "book/onechapter.h"
#include "book/onesubsection.h"
#include "core/pathutil.h"
#include "db/quickinput.h"
#include "net/cloudrecordkeys.h"
#include "net/uploadbook.h"
#include "tests/book/bookfixture.h"
#include "tests/support/damagedfile.h"
#include "tests/support/lockedfile.h"
#include "tests/support/testworld.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <thread>

using namespace BookFixture;

// Creating, opening, listing and closing book files.
class TestBookManager : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void newBookContents_data()
    {
        QTest::addColumn<bool>("isImport");
        QTest::addColumn<QString>("subPrefix");
        QTest::addColumn<QStringList>("volumes"); // name:subType:next (next as a row name)
        QTest::addColumn<int>("chapters");

        QTest::newRow("created") << false << QString()
                                 << QStringList{"默认大纲:2:-", "第1卷:0:-", "作品相关:1:第1卷"}
                                 << 11;
        QTest::newRow("chinese numeral prefix")
            << false << QString("第%N卷")
            << QStringList{"默认大纲:2:-", "第一卷:0:-", "作品相关:1:第一卷"} << 11;
        QTest::newRow("imported") << true << QString()
                                  << QStringList{"默认大纲:2:-", "作品相关:1:-"} << 0;
    }

    void newBookContents()
    {
        QFETCH(bool, isImport);
        QFETCH(QString, subPrefix);
        QFETCH(QStringList, volumes);
        QFETCH(int, chapters);

        const auto book = newBook(7, isImport, "书", subPrefix);
        QVERIFY(book);
        const QString path = pathOf(book);
        QVERIFY(QRegularExpression("/books/7/[A-Za-z0-9]{5}\\.pnb$").match(path).hasMatch());

        QStringList stored;
        QSqlQuery rows = exec(path, "select v.name, v.subType, ifnull(n.name, '-') from PnSub v "
                                    "left join PnSub n on n.id = v.subNext order by v.id");
        while (rows.next())
            stored << rows.value(0).toString() + ':' + rows.value(1).toString() + ':' +
                          rows.value(2).toString();
        QCOMPARE(stored, volumes);
        QCOMPARE(scalar(path, "select id from PnSub where subType = 2"), 1);

        QCOMPARE(scalar(path, "select count(*) from PnChapter"), chapters);
        QCOMPARE(scalar(path, "select count(*) from PnText"), chapters);
        // Every chapter owns its empty current text row.
        QCOMPARE(scalar(path, "select count(*) from PnChapter c join PnText t on t.id = c.textId "
                              "and t.chapId = c.id where length(ifnull(t.text, '')) = 0 and "
                              "t.count = 0 and c.count = 0 and c.isDelete = 0"),
                 chapters);

        const auto reopened = reopen(book);
        QCOMPARE(reopened->getUserId(), 7);
        QCOMPARE(reopened->getBookName(), QString("书"));
        QCOMPARE(reopened->getYunId(), 0);
        QVERIFY(reopened->getCreatedTime().isValid());
        QVERIFY(!reopened->getUpdatedAt().isValid());
        if (isImport) {
            QCOMPARE(reopened->getSelectSub(), 0);
            QCOMPARE(reopened->getSelectChap(), 0);
            QCOMPARE(reopened->getSelectOutline(), 0);
            return;
        }
        // The outline chain runs in the listed order, though its last entry has the lowest id.
        QStringList outline;
        for (const auto &entry : reopened->getOutline()->getChapters(false))
            outline << entry->name();
        QCOMPARE(outline, (QStringList{"主线", "辅线", "支线", "事件线", "感情线", "身世线",
                                       "事业线", "伙伴线", "明线", "暗线"}));
        QCOMPARE(scalar(path, "select min(id) from PnChapter"),
                 scalar(path, "select id from PnChapter where name = '暗线'"));
        QCOMPARE(reopened->getSelectSub(), scalar(path, "select id from PnSub where subType = 0"));
        QCOMPARE(reopened->getSelectChap(),
                 scalar(path, "select id from PnChapter where name = '序章'"));
        QCOMPARE(reopened->getSelectOutline(),
                 scalar(path, "select id from PnChapter where name = '主线'"));
        QCOMPARE(reopened->getSelectedChapter()->name(), QString("序章"));
    }

    void legalNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("legal");
        QTest::newRow("separators") << "a/b:c?d"
                                    << "abcd";
        QTest::newRow("all nine") << "\\/:*?\"<>|x"
                                  << "x";
        QTest::newRow("spaces stay") << " 第一章 "
                                     << " 第一章 ";
        QTest::newRow("chinese marks stay") << "问？：／"
                                            << "问？：／";
    }

    void legalNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, legal);
        QCOMPARE(BookManager::toLegalFileName(name), legal);
        const auto book = newBook(8, true, name);
        QVERIFY(book);
        QCOMPARE(reopen(book)->getBookName(), legal);
    }

    void newBookPathAndNames()
    {
        const QString dir = PathUtil::booksDir() + "4242/";
        QVERIFY(!QDir(dir).exists());
        const QString path = BookManager::newBookPath(4242);
        QVERIFY(QDir(dir).exists());
        QVERIFY(!QFile::exists(path));
        QVERIFY(path.startsWith(dir));
        const QRegularExpression fiveChars("^[A-Za-z0-9]{5}$");
        for (int i = 0; i < 200; ++i)
            QVERIFY(fiveChars.match(BookManager::randomName(5)).hasMatch());
        QCOMPARE(BookManager::randomName(0), QString());
    }

    // Books created at the same moment on several threads never share a file.
    void concurrentCreation()
    {
        constexpr int threads = 6, perThread = 4;
        QStringList paths[threads];
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([t, &paths] {
                for (int i = 0; i < perThread; ++i) {
                    auto book = newBook(99, true, QString("书%1-%2").arg(t).arg(i));
                    if (book)
                        paths[t] << pathOf(book);
                }
            });
        }
        for (auto &w : workers)
            w.join();
        QSet<QString> all;
        for (const auto &list : paths) {
            QCOMPARE(list.size(), perThread);
            for (const auto &p : list)
                all.insert(p);
        }
        QCOMPARE(all.size(), threads * perThread);
        QStringList names;
        for (const auto &book : BookManager::loadBooks(99, QList<QSharedPointer<OneBook>>()))
            names << book->getBookName();
        QCOMPARE(names.size(), threads * perThread);
        QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), threads * perThread);
    }

    void listingFilters()
    {
        const auto kept = newBook(31, true, "留");
        const auto recycled = newBook(31, true, "删");
        const QString dir = PathUtil::booksDir() + "31/";
        QVERIFY(recycled->deleteThisBook());
        // An upper-case suffix and a folder named like a book are not books.
        QVERIFY(QFile::copy(pathOf(kept), dir + "UPPER.PNB"));
        QVERIFY(QDir().mkpath(dir + "folder.pnb"));

        QCOMPARE(BookManager::getBookFiles(31), QStringList{pathOf(kept)});
        const auto deleted = BookManager::getDeletedBooks(31);
        QCOMPARE(deleted.size(), 1);
        QCOMPARE(deleted.first()->getBookName(), QString("删"));
        QCOMPARE(deleted.first()->getFile().fileName(), pathOf(recycled) + ".del");
    }

    void loadBooksReusesAndFilters()
    {
        const auto first = newBook(55, true, "甲");
        const auto second = newBook(55, true, "乙");
        const auto foreign = newBook(55, true, "丙");
        QVERIFY(foreign->setUserId(56)); // a file of another user in this user's folder

        const auto loaded = BookManager::loadBooks(55, QList<QSharedPointer<OneBook>>());
        QCOMPARE(loaded.size(), 2);
        for (const auto &book : loaded)
            QVERIFY(book != first && book != second); // nothing open yet: fresh objects

        struct Group
        {
            QString name;
            QList<QSharedPointer<OneBook>> books;
        };
        const QList<Group> groups{{QString(), {loaded.at(1)}}, {"组", {loaded.at(0)}}};
        const auto again = BookManager::loadBooks(55, groups);
        QCOMPARE(again.size(), 2);
        QVERIFY(again.at(0) == loaded.at(0));
        QVERIFY(again.at(1) == loaded.at(1));
    }

    void openMissingFile()
    {
        const QString path = BookManager::newBookPath(77);
        QVERIFY(!BookManager::openOneBook(QFile(path)));
        QVERIFY(!QFile::exists(path));
    }

    // Only a book file opens; anything else is refused with a reason and left byte for
    // byte as it was (no book tables created inside it).
    // The reasons are the author's: in Chinese, without the driver's English words.
    void foreignFilesAreRefusedUntouched_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("openError");
        QTest::addColumn<QString>("listedReason");
        const QString incomplete = "书籍文件无法读取（不是完整的书籍文件）";
        const QString notADatabase = "书籍文件无法读取（文件已损坏或不是书籍文件）";
        QTest::newRow("zero length") << "empty"
                                     << "不是书籍文件（缺少PnBookMsg表）" << incomplete;
        QTest::newRow("random bytes") << "random" << notADatabase << notADatabase;
        QTest::newRow("unrelated SQLite file") << "sqlite"
                                               << "不是书籍文件（缺少PnBookMsg表）" << incomplete;
        QTest::newRow("book tables without messages")
            << "nomessages"
            << "不是书籍文件（没有书籍信息）" << incomplete;
        QTest::newRow("damaged chapter page") << "damaged"
                                              << "书籍目录无法读取（文件已损坏）"
                                              << "书籍文件无法读取（文件已损坏）";
        QTest::newRow("cut short after its first page") << "cut"
                                                        << "书籍文件无法读取（文件已损坏）"
                                                        << "书籍文件无法读取（文件已损坏）";
    }

    void foreignFilesAreRefusedUntouched()
    {
        QFETCH(QString, kind);
        QFETCH(QString, openError);
        QFETCH(QString, listedReason);
        // Each row alone in the folder: the files of earlier rows stay there untouched.
        QVERIFY(QDir(PathUtil::booksDir() + "81/").removeRecursively());
        QString path = BookManager::newBookPath(81);
        if (kind == "empty" || kind == "random") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            if (kind == "random") {
                QByteArray bytes(8192, Qt::Uninitialized);
                QRandomGenerator(5).fillRange(reinterpret_cast<quint32 *>(bytes.data()),
                                              bytes.size() / 4);
                file.write(bytes);
            }
        } else if (kind == "sqlite" || kind == "nomessages") {
            const QString sql = kind == "sqlite"
                                    ? "create table notes(id integer primary key, body text)"
                                    : "create table PnBookMsg(name text primary key, value)";
            exec(path, sql);
            if (kind == "nomessages") {
                exec(path, "create table PnSub(id integer primary key)");
                exec(path, "create table PnChapter(id integer primary key)");
                exec(path, "create table PnText(id integer primary key)");
            }
            DBUtil::removeDatabase(path);
        } else if (kind == "cut") {
            path = bookWithManyChapters(81, 10);
            QVERIFY(QFile(path).resize(4096 + 100)); // as a failed copy leaves it
        } else {
            path = bookWithManyChapters(81, 400);
            QVERIFY(DamagedFile::damageMiddleLeafOf(path, "PnChapter"));
        }
        const QByteArray before = digestOf(path);

        QString error;
        QVERIFY(!BookManager::openOneBook(QFile(path), &error));
        QCOMPARE(error, openError);
        QCOMPARE(digestOf(path), before);
        // The shelf lists it as unreadable, with the reason, and never writes into it.
        const auto listed = BookManager::loadBooks(81, QList<QSharedPointer<OneBook>>());
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed.first()->getFile().fileName(), path);
        QCOMPARE(listed.first()->unreadableReason(), listedReason);
        QVERIFY(!listed.first()->setBookName("改", true));
        QCOMPARE(listed.first()->getWordCount(true), 0);
        QVERIFY(listed.first()->getSubsections(false).isEmpty());
        QCOMPARE(digestOf(path), before);
    }

    // The shelf reads an older book (made before the quick-input and record tables and
    // the text index) without changing a byte of it, and shows what opening shows; the
    // tables and the index come when the book is opened for editing.
    void listingAnOlderBookWritesNothing()
    {
        QString path;
        {
            auto book = newBook(83, false, "旧书");
            QVERIFY(book->setBookGroup("组", false));
            QVERIFY(book->setProgress("第三章"));
            QVERIFY(book->setYunId(501));
            QVERIFY(book->setYunUpdatedAt(QDateTime::currentDateTime().addDays(-1)));
            QVERIFY(book->setUpdatedAt(QDateTime::currentDateTime()));
            path = pathOf(book);
            exec(path, "update PnChapter set count = 700, yunId = 9 where subId != 1");
            exec(path, "drop table QuickInput");
            exec(path, "drop table PnRecord");
            exec(path, "drop index PnText_chapId");
            exec(path, "delete from DB_META where name in ('QuickInput_VERSION', "
                       "'PnRecord_VERSION')");
        }
        DBUtil::removeDatabase(path);
        const QByteArray before = digestOf(path);
        const auto listed = BookManager::loadBooks(83, QList<QSharedPointer<OneBook>>());
        QCOMPARE(digestOf(path), before);
        QCOMPARE(listed.size(), 1);
        const auto book = listed.first();
        QVERIFY(book->unreadableReason().isEmpty());
        QVERIFY(!book->isPrepared());
        const OneBook::ShelfCard card = book->shelfCard();
        QCOMPARE(book->getBookGroup(), QStringLiteral("组"));
        const QDateTime updated = book->getUpdatedAt();
        QCOMPARE(book->getUserId(), 83);
        QVERIFY(book->getIntroduction().isEmpty()); // not in the file: no read, the default
        QCOMPARE(digestOf(path), before);

        // Opening for editing brings the file up to date.
        QVERIFY(!book->getSubsections(false).isEmpty());
        QVERIFY(book->isPrepared());
        QCOMPARE(scalar(path, "select count(*) from sqlite_master where name in ('QuickInput', "
                              "'PnRecord', 'PnText_chapId')"),
                 3);

        // The listing shows what the opened book shows.
        const auto opened = BookManager::openOneBook(QFile(path));
        QVERIFY(opened);
        QCOMPARE(card.name, opened->getBookName());
        QCOMPARE(card.name, QStringLiteral("旧书"));
        QCOMPARE(card.progress, QStringLiteral("第三章"));
        QCOMPARE(card.yunId, 501);
        QCOMPARE(card.wordCount, opened->getWordCount(true));
        QCOMPARE(card.wordCount, 700); // the prologue; outline entries do not count
        QCOMPARE(card.cloudStatus, opened->getCloudStatus(true));
        QCOMPARE(updated, opened->getUpdatedAt());
    }

    // A book a newer program wrote is listed like any other, and stays as it is whatever
    // the shelf asks of it first: a rename before the book was ever opened, a thread whose
    // connection was open before another thread found the file newer.
    void listedNewerVersionBookIsOnlyRead()
    {
        // The file a newer program wrote: a column this program does not know, and every
        // table version above ours. The program remembers such a file for good, so each
        // case has a book of its own.
        const auto newerBook = [](qint64 userId) {
            auto made = newBook(userId, false, "新版");
            const QString path = pathOf(made);
            exec(path, "alter table PnChapter add column mood text");
            exec(path, "update DB_META set value = value + 1 where name like '%_VERSION'");
            made.clear();
            DBUtil::removeDatabase(path);
            return path;
        };
        const QString refused = BookManager::newerVersionText();

        // Renamed on the shelf before it was ever opened.
        QString path = newerBook(84);
        QByteArray before = digestOf(path);
        auto listed = BookManager::loadBooks(84, QList<QSharedPointer<OneBook>>());
        QCOMPARE(listed.size(), 1);
        QVERIFY(listed.first()->unreadableReason().isEmpty());
        QVERIFY(!listed.first()->setBookName("改名", true));
        QCOMPARE(listed.first()->getMaster()->lastError(), refused);
        QVERIFY(listed.first()->isReadOnly());
        QCOMPARE(listed.first()->getBookName(), QStringLiteral("新版"));
        QCOMPARE(digestOf(path), before);

        // This thread reads the file first; a worker then opens the book for editing.
        path = newerBook(85);
        before = digestOf(path);
        listed = BookManager::loadBooks(85, QList<QSharedPointer<OneBook>>());
        QCOMPARE(listed.size(), 1);
        const auto book = listed.first();
        QVERIFY(book->getWordCount(true) >= 0);
        QVERIFY(DBUtil::getDatabase(path).isOpen());
        bool loaded = false;
        std::thread worker([&] { loaded = !book->getSubsections(false).isEmpty(); });
        worker.join();
        QVERIFY(loaded);
        QVERIFY(book->isReadOnly());
        QVERIFY(!book->setProgress("第九章"));
        QCOMPARE(book->getMaster()->lastError(), refused);
        QuickInput row;
        row.setKey("Ctrl+1");
        row.setValue("他说");
        QVERIFY(!book->insertQuickInput(&row));
        QCOMPARE(book->getMaster()->lastError(), refused);
        QCOMPARE(digestOf(path), before);
    }

    // The cloud state the listing works out in one statement is the one the book works
    // out row by row, for every kind of difference.
    void listingCloudStateMatchesTheBook_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("all in step") << "";
        QTest::newRow("chapter never uploaded") << "update PnChapter set yunId = null where id = 2";
        QTest::newRow("chapter newer here")
            << "update PnChapter set updatedAt = '2030-01-01T00:00:00.000' where id = 2";
        QTest::newRow("chapter text newer in the cloud")
            << "update PnChapter set yunTextUpdatedAt = '2031-01-01T00:00:00.000' where id = 3";
        QTest::newRow("volume newer in the cloud")
            << "update PnSub set yunUpdatedAt = '2031-01-01T00:00:00.000' where subType = 0";
        QTest::newRow("volume never uploaded")
            << "update PnSub set yunUpdatedAt = null where subType = 0";
    }

    void listingCloudStateMatchesTheBook()
    {
        QFETCH(QString, change);
        auto made = newBook(84);
        QVERIFY(made->setYunId(77));
        const QString stamp = "2026-01-02T03:04:05.006";
        QVERIFY(made->setUpdatedAt(QDateTime::fromString(stamp, Qt::ISODateWithMs)));
        QVERIFY(made->setYunUpdatedAt(QDateTime::fromString(stamp, Qt::ISODateWithMs)));
        const QString path = pathOf(made);
        made.reset();
        exec(path, "update PnSub set yunId = 5, updatedAt = ?, yunUpdatedAt = ?", {stamp, stamp});
        exec(path,
             "update PnChapter set yunId = 6, md5 = 'm', yunMd5 = 'm', updatedAt = ?, "
             "yunUpdatedAt = ?, textUpdatedAt = ?, yunTextUpdatedAt = ?",
             {stamp, stamp, stamp, stamp});
        if (!change.isEmpty())
            exec(path, change);
        DBUtil::removeDatabase(path);
        const auto listed = BookManager::listOneBook(path);
        const auto opened = BookManager::openOneBook(QFile(path));
        QVERIFY(opened);
        QCOMPARE(listed->shelfCard().cloudStatus, opened->getCloudStatus(true));
    }

    // A table version that is no whole number is none this program can upgrade from:
    // opening the book is refused with that reason, and nothing in the file changes.
    void versionThatIsNoWholeNumberIsRefused_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("older"); // without the record table, which opening adds
        QTest::newRow("2.0") << "PnChapter"
                             << "2.0" << false;
        QTest::newRow("words") << "PnSub"
                               << "two" << false;
        QTest::newRow("1.0 in an older book") << "QuickInput"
                                              << "1.0" << true;
    }

    void versionThatIsNoWholeNumberIsRefused()
    {
        QFETCH(QString, table);
        QFETCH(QString, value);
        QFETCH(bool, older);
        QVERIFY(QDir(PathUtil::booksDir() + "86/").removeRecursively());
        QString path;
        {
            auto made = newBook(86);
            path = pathOf(made);
            exec(path, "update DB_META set value = ? where name = ?", {value, table + "_VERSION"});
            if (older) {
                exec(path, "drop table PnRecord");
                exec(path, "delete from DB_META where name = 'PnRecord_VERSION'");
            }
        }
        DBUtil::removeDatabase(path);
        const QByteArray before = digestOf(path);
        const QString refused =
            QString("书籍文件无法写入（%1表的版本号“%2”不是整数）").arg(table, value);

        QString error;
        QVERIFY(!BookManager::openOneBook(QFile(path), &error));
        QCOMPARE(error, refused);
        QCOMPARE(digestOf(path), before);

        // Listed on the shelf like any book; opening it for editing is refused the same way.
        const auto listed = BookManager::loadBooks(86, QList<QSharedPointer<OneBook>>());
        QCOMPARE(listed.size(), 1);
        QVERIFY(listed.first()->unreadableReason().isEmpty());
        QVERIFY(listed.first()->getSubsections(false).isEmpty());
        QCOMPARE(listed.first()->getMaster()->lastError(), refused);
        QCOMPARE(digestOf(path), before);
    }

    // A book opened while another program holds it locked fails whole, instead of
    // showing no volumes for the rest of the session.
    void openDuringALockFailsWhole()
    {
        const auto created = newBook(82);
        const QString path = pathOf(created);
        const qint64 volumes = scalar(path, "select count(*) from PnSub");
        DBUtil::removeDatabase(path);
        {
            // This thread's connection gives up quickly.
            LockedFile lock(path, 100);
            QVERIFY(lock.isLocked());
            QString error;
            QVERIFY(!BookManager::openOneBook(QFile(path), &error));
            QVERIFY(!error.isEmpty());
        }
        const auto book = BookManager::openOneBook(QFile(path));
        QVERIFY(book);
        QCOMPARE(book->getSubsections(false).size() + 1, volumes); // the outline is apart
    }

    // A book file that vanishes while open is never made again as an empty database by a
    // connection opened later (another thread, or after the connections were dropped).
    void vanishedBookIsNotRecreated()
    {
        const auto book = newBook(83);
        const QString path = pathOf(book);
        QVERIFY(QFile::rename(path, path + ".moved"));
        DBUtil::removeDatabase(path);
        bool openedElsewhere = true;
        std::thread([&] { openedElsewhere = DBUtil::getDatabase(path).isOpen(); }).join();
        QVERIFY(!openedElsewhere);
        QVERIFY(!DBUtil::getDatabase(path).isOpen());
        QVERIFY(!QFile::exists(path));
    }

    void textIndexIsAddedOnOpen()
    {
        const auto book = newBook(84);
        const QString path = pathOf(book);
        exec(path, "drop index PnText_chapId");
        QCOMPARE(scalar(path, "select count(*) from sqlite_master where name = 'PnText_chapId'"),
                 0);
        QVERIFY(reopen(book));
        QCOMPARE(scalar(path, "select count(*) from sqlite_master where name = 'PnText_chapId'"),
                 1);
    }

    // Each volume and chapter row gets a random key for the cloud in the statement that
    // makes it. A file brought back from a copy gives the local id of a row made after the
    // copy again, and the new row a key of its own; the rows the copy held keep theirs.
    void cloudKeysAreMadeWithRows()
    {
        auto book = newBook(85);
        const QString path = pathOf(book);
        const auto keyOf = [&path](int kind, const QVariant &id) {
            return column(path, "select cloudKey from PnCloudKey where kind = ? and recordId = ?",
                          {kind, id});
        };
        const auto volume = book->getSubsections(false).at(1);
        const QVariant firstId = volume->getChapters(false).at(0)->id();
        const QStringList firstKey = keyOf(1, firstId);
        QCOMPARE(firstKey.size(), 1);
        QCOMPARE(keyOf(0, volume->id()).size(), 1);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString copy = dir.filePath("copy.pnb");
        QVERIFY(BookBackup::backup(path, copy));

        const auto later =
            volume->insertChapterToNext(0, "后写", 0, QString(), QDateTime(), QDateTime());
        QVERIFY(later);
        const QVariant laterId = later->id();
        const QStringList laterKey = keyOf(1, laterId);
        QCOMPARE(laterKey.size(), 1);
        QVERIFY(laterKey != firstKey);

        BookManager::closeBook(book);
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::copy(copy, path));
        book = BookManager::openOneBook(QFile(path));
        QVERIFY(book);
        const auto again = book->getSubsections(false).at(1)->insertChapterToNext(
            0, "新写", 0, QString(), QDateTime(), QDateTime());
        QVERIFY(again);
        QCOMPARE(again->id(), laterId);
        QCOMPARE(keyOf(1, firstId), firstKey);
        const QStringList againKey = keyOf(1, again->id());
        QCOMPARE(againKey.size(), 1);
        QVERIFY(againKey != laterKey);
    }

    // A file from before the keys were stored gets their table and triggers when it opens;
    // its rows have no stored key (they keep the one they were sent with), the rows made
    // afterwards do.
    void cloudKeysAreAddedOnOpen()
    {
        const auto book = newBook(86);
        const QString path = pathOf(book);
        exec(path, "drop trigger PnSub_cloudKey");
        exec(path, "drop trigger PnChapter_cloudKey");
        exec(path, "drop table PnCloudKey");
        QVERIFY(reopen(book));
        QCOMPARE(scalar(path, "select count(*) from sqlite_master where name in ('PnCloudKey', "
                              "'PnSub_cloudKey', 'PnChapter_cloudKey')"),
                 3);
        QCOMPARE(scalar(path, "select count(*) from PnCloudKey"), 0);
        const auto made = book->getSubsections(false).at(1)->insertChapterToNext(
            0, "新章", 0, QString(), QDateTime(), QDateTime());
        QVERIFY(made);
        QCOMPARE(scalar(path, "select count(*) from PnCloudKey where kind = 1 and recordId = ?",
                        {made->id()}),
                 1);
    }

    // A row deleted for good takes its key with it, however it goes: the table holds the
    // keys of the rows there are, not of every row ever made. The keys of the other rows
    // stay as they were.
    void purgedRowsTakeTheirKeys_data()
    {
        QTest::addColumn<int>("purge");
        QTest::newRow("chapter purged from the recycle bin") << int(ChapterFromBin);
        QTest::newRow("chapter expired in the recycle bin") << int(ChapterExpired);
        QTest::newRow("volume purged from the recycle bin") << int(VolumeFromBin);
        QTest::newRow("volume expired with its chapters") << int(VolumeExpired);
    }

    void purgedRowsTakeTheirKeys()
    {
        QFETCH(int, purge);
        const auto book = newBook(87);
        const QString path = pathOf(book);
        const auto volume = book->getSubsections(false).at(1);
        const auto chapter = volume->insertChapterToNext(0, "删章", 0, {}, {}, {});
        const auto other = book->insertSubsectionToNext(2, "删卷", 0, {});
        QVERIFY(chapter && other);
        const auto first = other->insertChapterToNext(-1, "卷一", 0, {}, {}, {});
        const auto second = other->insertChapterToNext(0, "卷二", 0, {}, {}, {});
        QVERIFY(first && second);
        const QMap<QString, QString> before = cloudKeys(path);
        const QString twoMonths =
            QDateTime::currentDateTime().addMonths(-2).toString(Qt::ISODateWithMs);

        QStringList gone;
        if (purge == ChapterFromBin || purge == ChapterExpired) {
            QVERIFY(chapter->deleteThisChapter());
            if (purge == ChapterFromBin) {
                QVERIFY(chapter->deleteThisChapterCompletely());
            } else {
                exec(path, "update PnChapter set updatedAt = ? where id = ?",
                     {twoMonths, chapter->id()});
                book->deleteOverTimeRecycle();
            }
            gone << rowName(1, chapter->id());
        } else {
            QVERIFY(other->deleteThisSubsection());
            if (purge == VolumeFromBin) {
                QVERIFY(first->deleteThisChapterCompletely());
                QVERIFY(second->deleteThisChapterCompletely());
            } else {
                exec(path, "update PnChapter set updatedAt = ? where subId = ?",
                     {twoMonths, other->id()});
            }
            // The empty volume in the recycle bin goes when the book is next opened to write.
            book->deleteOverTimeRecycle();
            gone << rowName(0, other->id()) << rowName(1, first->id()) << rowName(1, second->id());
        }

        QCOMPARE(scalar(path, "select count(*) from PnChapter where id in (?, ?, ?)",
                        {chapter->id(), first->id(), second->id()}),
                 purge == ChapterFromBin || purge == ChapterExpired ? 2 : 1);
        QMap<QString, QString> expected = before;
        for (const QString &row : std::as_const(gone)) {
            QVERIFY2(expected.contains(row), qPrintable(row));
            expected.remove(row);
        }
        QCOMPARE(cloudKeys(path), expected);
    }

    // A file from before the keys went with their rows gets the triggers that take them when
    // it opens, and the keys of the rows deleted before go then; the other rows keep theirs.
    void keysOfRowsGoneBeforeGoOnOpen()
    {
        const auto book = newBook(88);
        const QString path = pathOf(book);
        const auto volume = book->getSubsections(false).at(1);
        const auto chapter = volume->insertChapterToNext(0, "旧删", 0, {}, {}, {});
        const auto other = book->insertSubsectionToNext(2, "旧卷", 0, {});
        QVERIFY(chapter && other);
        const QMap<QString, QString> before = cloudKeys(path);
        exec(path, "drop trigger if exists PnSub_cloudKeyDelete");
        exec(path, "drop trigger if exists PnChapter_cloudKeyDelete");
        exec(path, "delete from PnChapter where id = ?", {chapter->id()});
        exec(path, "delete from PnSub where id = ?", {other->id()});
        QCOMPARE(cloudKeys(path), before);

        QVERIFY(reopen(book));
        QMap<QString, QString> expected = before;
        expected.remove(rowName(1, chapter->id()));
        expected.remove(rowName(0, other->id()));
        QCOMPARE(cloudKeys(path), expected);
        // From now on a key goes with its row.
        const auto later = volume->insertChapterToNext(0, "后删", 0, {}, {}, {});
        QVERIFY(later);
        QCOMPARE(cloudKeys(path).size(), expected.size() + 1);
        exec(path, "delete from PnChapter where id = ?", {later->id()});
        QCOMPARE(cloudKeys(path), expected);
    }

    // An upload's records go with the keys the file stored for them, read by ranges of ids
    // (near ids as one range, every range through one statement), whatever order and
    // repeats the records come in; a row without a stored key (made before the keys were
    // stored, or no row at all) with the key derived from the book's part, which the
    // stamp makes only then. A volume and a chapter of the same id each get their own.
    void stampGivesStoredAndDerivedKeys_data()
    {
        QTest::addColumn<int>("step");           // every step-th chapter is sent
        QTest::addColumn<bool>("reversedTwice"); // sent last first, each twice
        QTest::addColumn<bool>("someUnstored");  // every 7th chapter lost its stored key
        QTest::addColumn<bool>("noRows");        // ids of no row are sent too
        QTest::newRow("one chapter") << 100000 << false << false << false;
        QTest::newRow("every chapter") << 1 << false << false << false;
        QTest::newRow("every chapter, some without stored keys") << 1 << false << true << false;
        QTest::newRow("every 16th: one range") << 16 << false << false << false;
        QTest::newRow("every 17th: a range each") << 17 << false << false << false;
        QTest::newRow("every 20th, last first and twice") << 20 << true << false << false;
        QTest::newRow("every 20th, some without stored keys") << 20 << false << true << false;
        QTest::newRow("every 20th and ids of no row") << 20 << false << false << true;
    }

    void stampGivesStoredAndDerivedKeys()
    {
        QFETCH(int, step);
        QFETCH(bool, reversedTwice);
        QFETCH(bool, someUnstored);
        QFETCH(bool, noRows);
        const auto book = newBook(89);
        const QString path = pathOf(book);
        // The chapters go into a volume whose id is one of theirs too.
        QSharedPointer<OneSubsection> volume = book->getSubsections(false).at(1);
        const qint64 firstChapter = scalar(path, "select max(id) from PnChapter") + 1;
        while (volume && volume->id().toLongLong() <= firstChapter) {
            volume = book->insertSubsectionToNext(int(book->getSubsections(false).size()) - 1, "卷",
                                                  0, {});
        }
        QVERIFY(volume);
        DBUtil::transaction(path, [&] {
            for (int i = 0; i < 1100; ++i)
                volume->insertChapterToNext(i, QString("第%1章").arg(i + 2), 0, {}, {}, {});
        });
        const auto list = volume->getChapters(false);
        QList<qint64> sent;
        for (qsizetype i = 0; i < list.size(); i += step)
            sent << list.at(i)->id().toLongLong();
        if (step == 1)
            QVERIFY(sent.contains(volume->id().toLongLong()));
        if (someUnstored) {
            for (qsizetype i = 0; i < sent.size(); i += 7)
                exec(path, "delete from PnCloudKey where kind = 1 and recordId = ?", {sent.at(i)});
        }
        if (noRows)
            sent << list.size() + 5000 << list.size() + 5001;
        if (reversedTwice) {
            std::reverse(sent.begin(), sent.end());
            sent += sent;
        }
        const QMap<QString, QString> stored = cloudKeys(path);
        const bool unstored = std::any_of(sent.cbegin(), sent.cend(), [&](qint64 id) {
            return !stored.contains(rowName(1, id));
        });
        QCOMPARE(unstored, someUnstored || noRows);

        UploadBook record;
        record.setBookId(5);
        UploadSub sub;
        sub.setPosition(volume->id().toLongLong());
        QList<UploadChap> chaps;
        for (const qint64 id : std::as_const(sent)) {
            UploadChap chap;
            chap.setPosition(id);
            chaps.append(chap);
        }
        sub.setUploadChaps(chaps);
        record.setUploadSubs({sub});
        QVERIFY(CloudRecordKeys::stamp(book, &record));

        // The book's part is made only for a record without a stored key.
        const QString part = CloudRecordKeys::bookPart(*book, false);
        QCOMPARE(!part.isEmpty(), unstored);
        QStringList expected{stored.value(rowName(0, volume->id()))};
        for (const qint64 id : std::as_const(sent)) {
            expected << stored.value(rowName(1, id),
                                     unstored ? CloudRecordKeys::key(part, id) : QString());
        }
        QVERIFY(!expected.contains(QString()));
        QStringList keys;
        for (const UploadSub &s : record.getUploadSubs()) {
            keys << s.getLocalKey();
            for (const UploadChap &c : s.getUploadChaps())
                keys << c.getLocalKey();
        }
        QCOMPARE(keys, expected);
    }

    // The keys of a file another program holds locked go unread: the records then go
    // without keys (a derived key could be another record's). The read leaves nothing open
    // on the connection: once the lock goes, the book is written and its keys read.
    void keysOfALockedFileGoUnread()
    {
        const auto book = newBook(90);
        const QString path = pathOf(book);
        const auto volume = book->getSubsections(false).at(1);
        const QList<qint64> volumes{volume->id().toLongLong()};
        const QList<qint64> chapters{volume->getChapters(false).at(0)->id().toLongLong()};
        const QString stored = cloudKeys(path).value(rowName(1, chapters.first()));
        QVERIFY(!stored.isEmpty());
        {
            LockedFile lock(path, 100);
            QVERIFY(lock.isLocked());
            const auto keys = CloudRecordKeys::Keys::of(*book, volumes, chapters, true);
            QCOMPARE(keys.chapter(chapters.first()), QString());
            QCOMPARE(keys.volume(volumes.first()), QString());
        }
        QVERIFY(volume->insertChapterToNext(0, "锁后", 0, {}, {}, {}));
        const auto keys = CloudRecordKeys::Keys::of(*book, volumes, chapters, true);
        QCOMPARE(keys.chapter(chapters.first()), stored);
        QVERIFY(CloudRecordKeys::bookPart(*book, false).isEmpty());
    }

private:
    static QByteArray digestOf(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return "missing";
        return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
    }

    enum Purge
    {
        ChapterFromBin,
        ChapterExpired,
        VolumeFromBin,
        VolumeExpired
    };

    static QString rowName(int kind, const QVariant &id)
    {
        return QStringLiteral("%1|%2").arg(kind).arg(id.toLongLong());
    }

    // Every stored cloud key of the file, by "kind|row id".
    static QMap<QString, QString> cloudKeys(const QString &path)
    {
        QMap<QString, QString> keys;
        QSqlQuery query = exec(path, "select kind, recordId, cloudKey from PnCloudKey");
        while (query.next())
            keys.insert(rowName(query.value(0).toInt(), query.value(1)), query.value(2).toString());
        return keys;
    }

    // A closed book file with enough chapters that its chapter table spans many pages.
    static QString bookWithManyChapters(qint64 userId, int chapters)
    {
        auto book = newBook(userId);
        const QString path = pathOf(book);
        const auto volume = book->getSubsections(false).at(1);
        DBUtil::transaction(path, [&] {
            for (int i = 0; i < chapters; ++i)
                volume->insertChapterToNext(i, QString("第%1章 ").arg(i) + QString(40, u'名'), 0,
                                            {}, {}, {});
        });
        book.reset();
        DBUtil::removeDatabase(path);
        return path;
    }
};

PN_TEST_MAIN(TestBookManager)
#include "tst_bookmanager.moc"
