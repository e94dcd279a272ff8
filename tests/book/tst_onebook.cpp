#include "book/bookfileimport.h"
#include "book/booktypes.h"
#include "book/clouddeletions.h"
#include "core/encryptutil.h"
#include "db/dbutil.h"
#include "db/quickinput.h"
#include "net/cloudmanager.h"
#include "tests/book/bookfixture.h"
#include "tests/support/damagedfile.h"
#include "tests/support/lockedfile.h"
#include "tests/support/testworld.h"

#include <QImage>
#include <QSemaphore>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace BookFixture;

// The book object: its messages, cover, quick input, recycling, counts,
// cloud state, volume list and the naming of new volumes and chapters.
class TestOneBook : public QObject
{
    Q_OBJECT

    // Makes every row and the book itself agree with a cloud copy at one moment.
    static void markSynced(const QSharedPointer<OneBook> &book)
    {
        const QString path = pathOf(book);
        const QDateTime t = QDateTime::currentDateTime().addSecs(-3600);
        QVERIFY(book->setYunId(5));
        QVERIFY(book->setUpdatedAt(t));
        QVERIFY(book->setYunUpdatedAt(t));
        exec(path, "update PnSub set yunId = id, yunUpdatedAt = updatedAt");
        exec(path, "update PnChapter set yunId = id, yunMd5 = md5, yunUpdatedAt = updatedAt, "
                   "yunTextUpdatedAt = textUpdatedAt");
    }

    static QByteArray bytesOf(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }

private Q_SLOTS:
    // Book files written by a newer program: what it changed in the file.
    void newerVersionBookIsOnlyRead_data()
    {
        QTest::addColumn<QStringList>("changes");
        QTest::newRow("every table newer, with a column and a table")
            << QStringList{"alter table PnChapter add column mood text",
                           "create table PnScene(id integer primary key, chapId integer)",
                           "update DB_META set value = value + 1 where name like '%_VERSION'",
                           "insert into DB_META(name, value) values('PnScene_VERSION', 1)"};
        // A newer program that only added a table leaves ours as they were.
        QTest::newRow("a table this version does not know")
            << QStringList{"create table PnScene(id integer primary key, chapId integer)",
                           "insert into DB_META(name, value) values('PnScene_VERSION', 0)"};
        // The same without the text index, which this program would otherwise add.
        QTest::newRow("a table this version does not know, no text index")
            << QStringList{"create table PnScene(id integer primary key, chapId integer)",
                           "insert into DB_META(name, value) values('PnScene_VERSION', 0)",
                           "drop index PnText_chapId"};
    }

    // A book file written by a newer program (a table recorded at a version above ours, or
    // a table this program does not know) opens for reading only: its text reads, every
    // change is refused with the newer-version message, and no byte changes.
    void newerVersionBookIsOnlyRead()
    {
        QFETCH(QStringList, changes);
        QString path;
        {
            auto made = newBook();
            path = pathOf(made);
            auto chapter = made->getSubsections(false).at(1)->getChapters(false).first();
            QVERIFY(chapter->setText(QStringLiteral("原文")));
            BookManager::closeBook(made);
        }
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "newer");
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QSqlQuery q(db);
            for (const QString &change : std::as_const(changes))
                QVERIFY2(q.exec(change), qPrintable(change));
            q.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase("newer");
        const QByteArray before = bytesOf(path);

        QString error;
        auto book = BookManager::openOneBook(QFile(path), &error);
        QVERIFY2(book, qPrintable(error));
        QVERIFY(book->isReadOnly());
        const QString refused = BookManager::newerVersionText();
        QCOMPARE(book->readOnlyReason(), refused);
        QCOMPARE(book->getBookName(), QStringLiteral("书"));
        auto volume = book->getSubsections(false).at(1);
        auto chapter = volume->getChapters(false).first();
        QCOMPARE(chapter->getText(), QStringLiteral("原文"));
        const QString chapterName = chapter->name();

        // The reason is read after the write: arguments have no order of their own.
        const auto expectRefused = [&](const char *what, bool done, auto reason) {
            QVERIFY2(!done, what);
            const QString why = reason();
            QVERIFY2(why == refused, qPrintable(QStringLiteral("%1: %2").arg(what, why)));
        };
        const auto chapterError = [&] { return chapter->lastError(); };
        const auto bookError = [&] { return book->getMaster()->lastError(); };
        expectRefused("save", chapter->setText(QStringLiteral("改写")), chapterError);
        expectRefused("history", chapter->saveHistory(QStringLiteral("旧")), chapterError);
        expectRefused("book name", book->setBookName(QStringLiteral("新名"), true), bookError);
        expectRefused("selection", book->setSelectChap(chapter->id().toLongLong()), bookError);
        expectRefused(
            "new volume",
            !book->insertSubsectionToNext(1, QStringLiteral("新卷"), 0, QDateTime()).isNull(),
            bookError);
        expectRefused("new chapter",
                      !volume
                           ->insertChapterToNext(0, QStringLiteral("新章"), 0, QString(),
                                                 QDateTime(), QDateTime())
                           .isNull(),
                      bookError);
        QuickInput row;
        row.setKey("Ctrl+1");
        row.setValue("他说");
        expectRefused("quick input", book->insertQuickInput(&row), bookError);
        expectRefused("recycle", chapter->deleteThisChapter(), chapterError);
        chapter->setName(QStringLiteral("改名"));
        QCOMPARE(chapter->name(), chapterName);
        book->deleteOverTimeRecycle();

        BookManager::closeBook(book);
        QVERIFY(bytesOf(path) == before);
        QVERIFY(!QFile::exists(path + "-journal"));
        // Opened again, it is still only read.
        auto again = BookManager::openOneBook(QFile(path));
        QVERIFY(again && again->isReadOnly());
        BookManager::closeBook(again);
        QVERIFY(bytesOf(path) == before);
    }

    void messageDefaults()
    {
        const auto book = reopen(newBook());
        QCOMPARE(book->getProgress(), QString("暂无"));
        QCOMPARE(book->getChapNamePrefix(), QString("第%n章"));
        QCOMPARE(book->getSubNamePrefix(), QString("第%n卷"));
        QCOMPARE(book->getYunId(), 0);
        QCOMPARE(book->isYunDeleted(), false);
        QCOMPARE(book->getFeePrice(), 0.0f);
    }

    void messageCache()
    {
        const auto book = newBook();
        QCOMPARE(book->getBookMsg("custom", "A").toString(), QString("A"));
        QCOMPARE(book->getBookMsg("custom", "B").toString(), QString("A"));
        QVERIFY(book->setBookMsg("custom", "C"));
        QCOMPARE(book->getBookMsg("custom", "B").toString(), QString("C"));
        QCOMPARE(reopen(book)->getBookMsg("custom", "B").toString(), QString("C"));

        // Typed values come back typed from the file.
        QVERIFY(book->setFeePrice(12.5f));
        QVERIFY(book->setSelectChap(Q_INT64_C(9000000000)));
        QVERIFY(book->setYunDeleted(true));
        const auto second = reopen(book);
        QCOMPARE(second->getFeePrice(), 12.5f);
        QCOMPARE(second->getSelectChap(), Q_INT64_C(9000000000));
        QCOMPARE(second->isYunDeleted(), true);
    }

    // A read that fails (the table is unreadable for a moment) gives the default
    // without caching it, so the stored value is seen once the file answers again.
    void failedReadIsNotCached()
    {
        const auto made = newBook();
        QVERIFY(made->setYunId(42));
        const auto book = reopen(made);
        const QString path = pathOf(book);
        exec(path, "alter table PnBookMsg rename to Hidden");
        QCOMPARE(book->getYunId(), 0);
        exec(path, "alter table Hidden rename to PnBookMsg");
        QCOMPARE(book->getYunId(), 42);
    }

    void bookNameAndTouch_data()
    {
        QTest::addColumn<bool>("touch");
        QTest::newRow("touch") << true;
        QTest::newRow("no touch") << false;
    }

    void bookNameAndTouch()
    {
        QFETCH(bool, touch);
        const auto book = newBook();
        const QDateTime before = QDateTime::currentDateTime();
        QVERIFY(book->setBookName("a/b:c?d", touch));
        QCOMPARE(reopen(book)->getBookName(), QString("abcd"));
        QCOMPARE(book->getUpdatedAt().isValid(), touch);
        if (touch)
            QVERIFY(book->getUpdatedAt() >= before.addMSecs(-1));
    }

    void updatedAtInvalidMeansNow()
    {
        const auto book = newBook();
        const QDateTime before = QDateTime::currentDateTime();
        QVERIFY(book->setUpdatedAt(QDateTime()));
        const QDateTime stored = reopen(book)->getUpdatedAt();
        QVERIFY(stored.isValid());
        QVERIFY(qAbs(stored.msecsTo(before)) < 5000);
    }

    void cover()
    {
        const auto book = newBook();
        QVERIFY(book->isDefaultImage());
        QVERIFY(!book->setBookImage(QPixmap(), true));
        QVERIFY(book->getImageMd5().isEmpty());

        QImage picture(1000, 500, QImage::Format_RGB32);
        picture.fill(Qt::red);
        // Covers are set from pool threads too (cloud download, import).
        bool stored = false;
        std::thread worker([&] { stored = book->setBookImage(picture, false); });
        worker.join();
        QVERIFY(stored);

        const QByteArray bytes = reopen(book)->getBookImageData();
        const QImage decoded = QImage::fromData(bytes);
        QCOMPARE(decoded.size(), QSize(120, 160));
        QCOMPARE(reopen(book)->getImageMd5(), EncryptUtil::md5(bytes));
        QVERIFY(!book->getUpdatedAt().isValid());

        // The new cover is served from memory, not from the file.
        exec(pathOf(book), "delete from PnBookMsg where name = 'bookImage'");
        QCOMPARE(book->getBookImage().availableSizes().value(0), QSize(120, 160));
        QVERIFY(!book->isDefaultImage());
    }

    // The picture and its digest are written together: a digest that cannot be written
    // undoes the picture, so the sync never takes an old digest for the new cover.
    void coverWithoutItsDigestIsNotKept()
    {
        const auto book = newBook();
        const QString path = pathOf(book);
        QImage first(100, 100, QImage::Format_RGB32);
        first.fill(Qt::blue);
        QVERIFY(book->setBookImage(first, false));
        const QByteArray bytes = book->getBookImageData();
        const QString md5 = book->getImageMd5();
        exec(path, "create trigger no_digest before update on PnBookMsg when new.name = 'imageMd5' "
                   "begin select raise(abort, 'disk full'); end");
        QImage second(100, 100, QImage::Format_RGB32);
        second.fill(Qt::green);
        QVERIFY(!book->setBookImage(second, false));
        exec(path, "drop trigger no_digest");
        const auto again = reopen(book);
        QCOMPARE(again->getBookImageData(), bytes);
        QCOMPARE(again->getImageMd5(), md5);
        QCOMPARE(book->getBookImageData(), bytes);
        QCOMPARE(book->getImageMd5(), md5);
    }

    void yunIdAndDeleted()
    {
        const auto book = newBook();
        QVERIFY(book->setYunDeleted(true));
        QVERIFY(book->setYunId(0));
        QCOMPARE(book->isYunDeleted(), true);
        QVERIFY(book->setYunId(5));
        const auto second = reopen(book);
        QCOMPARE(second->isYunDeleted(), false);
        QCOMPARE(second->getYunId(), 5);
    }

    void recycleAndClose()
    {
        const auto book = newBook();
        const QString path = pathOf(book);
        book->close();
        book->close();
        QCOMPARE(book->getWordCountType(), 0); // a fresh connection after closing
        QVERIFY(book->deleteThisBook());
        QVERIFY(!QFile::exists(path));
        QVERIFY(QFile::exists(path + ".del"));
        QCOMPARE(book->getFile().fileName(), path);
    }

    void quickInput()
    {
        const auto book = newBook();
        QuickInput row;
        row.setKey("Ctrl+1");
        row.setValue("他说：“”");
        QVERIFY(book->insertQuickInput(&row));
        QVERIFY(row.id().toLongLong() > 0);
        row.setValue("她说");
        QVERIFY(book->updateQuickInput(&row));
        const auto rows = reopen(book)->getAllQuickInput();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first()->value(), QString("她说"));

        QuickInput missing;
        missing.setId(12345);
        QVERIFY(book->deleteQuickInput(&missing));
        QVERIFY(book->deleteQuickInput(&row));
        QCOMPARE(book->getAllQuickInput().size(), 0);
    }

    // Only recycled chapters older than a month go, with all their versions;
    // a recycled ordinary volume goes once no chapter row refers to it.
    void purgeOldRecycledItems()
    {
        const auto book = newBook();
        const QString path = pathOf(book);
        const auto volume = book->getSubsections(false).at(1);
        auto old = volume->insertChapterToNext(0, "旧", 0, {}, {}, {});
        auto recent = volume->insertChapterToNext(1, "新", 0, {}, {}, {});
        auto liveOld = volume->insertChapterToNext(2, "活", 0, {}, {}, {});
        QVERIFY(old && recent && liveOld);
        QVERIFY(old->saveHistory("一版"));
        QVERIFY(old->deleteThisChapter());
        QVERIFY(recent->deleteThisChapter());
        const QString twoMonths =
            QDateTime::currentDateTime().addMonths(-2).toString(Qt::ISODateWithMs);
        const QString lastWeek =
            QDateTime::currentDateTime().addDays(-7).toString(Qt::ISODateWithMs);
        exec(path, "update PnChapter set updatedAt = ? where id in (?, ?)",
             {twoMonths, old->id(), liveOld->id()});
        exec(path, "update PnChapter set updatedAt = ? where id = ?", {lastWeek, recent->id()});

        const auto empty = book->insertSubsectionToNext(1, "空卷", 0, {});
        const auto holding = book->insertSubsectionToNext(2, "留卷", 0, {});
        auto kept = holding->insertChapterToNext(-1, "留章", 0, {}, {}, {});
        QVERIFY(empty->deleteThisSubsection());
        QVERIFY(holding->deleteThisSubsection());
        exec(path, "update PnSub set isDelete = 1 where subType in (1, 2)");
        exec(path, "update PnChapter set updatedAt = ? where id = ?", {lastWeek, kept->id()});

        book->deleteOverTimeRecycle();
        QCOMPARE(column(path, "select name from PnChapter where name in ('旧', '新', '活', '留章') "
                              "order by id"),
                 (QStringList{"新", "活", "留章"}));
        QCOMPARE(scalar(path, "select count(*) from PnText where chapId = ?", {old->id()}), 0);
        QCOMPARE(column(path, "select name from PnSub order by id"),
                 (QStringList{"默认大纲", "第1卷", "作品相关", "留卷"}));
    }

    // A chapter purged from the recycle bin while its cloud deletion waits keeps a row without
    // text: no reader of the book sees a chapter in it.
    void purgedRowIsNoChapter_data()
    {
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QString>("expected");

        QTest::newRow("the book file check on import") << "import"
                                                       << "";
        QTest::newRow("the word count") << "words"
                                        << "300";
        QTest::newRow("the volume's chapters") << "chapters"
                                               << "序章 甲";
        QTest::newRow("the recycle bin") << "bin"
                                         << "丙";
        QTest::newRow("the volumes with recycled chapters") << "binVolumes"
                                                            << "第1卷";
    }

    void purgedRowIsNoChapter()
    {
        QFETCH(QString, reader);
        QFETCH(QString, expected);

        const auto made = newBook();
        const QString path = pathOf(made);
        {
            const auto volume = made->getSubsections(false).at(1);
            QVERIFY(volume->getChapters(false).first()->setText("x", 100));
            QVERIFY(volume->insertChapterToNext(0, "甲", 0, {}, {}, {})->setText("x", 200));
            auto purged = volume->insertChapterToNext(1, "乙", 0, {}, {}, {});
            auto recycled = volume->insertChapterToNext(2, "丙", 0, {}, {}, {});
            QVERIFY(purged->setText("乙的正文", 50));
            QVERIFY(recycled->setText("丙的正文", 70));
            purged->setYunId(90);
            QVERIFY(purged->deleteThisChapter(CloudCopy::DeletionAsked));
            QVERIFY(recycled->deleteThisChapter());
            DBUtil::transaction(path, [&] {
                CloudDeletions::purgeChapter(*made->getMaster(), purged->id().toLongLong());
            });
            QCOMPARE(scalar(path, "select isDelete from PnChapter where id = ?", {purged->id()}),
                     CloudDeletions::Purged);
        }
        made->close();

        const auto book = BookManager::openOneBook(QFile(path));
        QVERIFY(book);
        QStringList read;
        if (reader == "import") {
            read << BookFileImport::damage(path);
        } else if (reader == "words") {
            read << QString::number(book->getWordCount(true));
        } else if (reader == "chapters") {
            for (const auto &chapter : book->getSubsections(false).at(1)->getChapters(false))
                read << chapter->name();
        } else if (reader == "bin") {
            for (const auto &volume : book->getHasDeletedChaptersSubs()) {
                for (const auto &chapter : volume->getDeletedChapters(true))
                    read << chapter->name();
            }
        } else if (reader == "binVolumes") {
            for (const auto &volume : book->getHasDeletedChaptersSubs())
                read << volume->name();
        }
        QCOMPARE(read.join(' '), expected);
    }

    void wordCount()
    {
        const auto book = newBook();
        const auto relate = book->getRelateSubsection();
        const auto volume = book->getSubsections(false).at(1);
        QCOMPARE(relate->subType().toInt(), int(SubType::Relate));
        QVERIFY(book->getOutline()->getChapters(false).first()->setText("x", 100));
        QVERIFY(relate->insertChapterToNext(-1, "相关", 0, {}, {}, {})->setText("x", 200));
        QVERIFY(volume->getChapters(false).first()->setText("x", 300));
        auto gone = volume->insertChapterToNext(0, "删", 0, {}, {}, {});
        QVERIFY(gone->setText("x", 50));
        QVERIFY(gone->deleteThisChapter());
        QCOMPARE(book->getWordCount(false), 500);

        QVERIFY(volume->getChapters(false).first()->setText("x", 310));
        QCOMPARE(book->getWordCount(false), 500);
        QCOMPARE(book->getWordCount(true), 510);
    }

    void cloudState_data()
    {
        QTest::addColumn<QString>("change"); // one statement on the synced file
        QTest::addColumn<int>("fromRows");   // computed without loaded volumes
        QTest::addColumn<int>("fromObjects");

        QTest::newRow("all agree") << QString() << 1 << 1;
        QTest::newRow("chapter without cloud id")
            << "update PnChapter set yunId = null where name = '序章'" << 3 << 1;
        QTest::newRow("text only in the cloud")
            << "update PnChapter set textUpdatedAt = null where name = '序章'" << 1 << 1;
        QTest::newRow("both sides changed")
            << "update PnChapter set updatedAt = strftime('%Y-%m-%dT%H:%M:%f', 'now', "
               "'localtime'), textUpdatedAt = '2000-01-01T00:00:00.000' where name = '序章'"
            << 7 << 7;
        QTest::newRow("volume changed locally")
            << "update PnSub set updatedAt = '2999-01-01T00:00:00.000' where subType = 0" << 3 << 3;
        QTest::newRow("volume never uploaded")
            << "update PnSub set yunId = 0, yunUpdatedAt = null where subType = 0" << 3 << 3;
    }

    void cloudState()
    {
        QFETCH(QString, change);
        QFETCH(int, fromRows);
        QFETCH(int, fromObjects);
        const auto made = newBook();
        QCOMPARE(made->getCloudStatus(true), int(CloudStatus::NeedUpload));
        QVERIFY(made->isNeedUpload());
        markSynced(made);
        if (!change.isEmpty())
            exec(pathOf(made), change);

        const auto rows = reopen(made);
        QCOMPARE(rows->getCloudStatus(false), fromRows);
        QCOMPARE(rows->isNeedUpload(), (fromRows & CloudStatus::NeedUpload) != 0);

        const auto objects = reopen(made);
        objects->getSubsections(false);
        QCOMPARE(objects->getCloudStatus(false), fromObjects);

        // A stored error stays until a forced computation.
        objects->setCloudStatus(CloudStatus::Error);
        QCOMPARE(objects->getCloudStatus(false), int(CloudStatus::Error));
        QCOMPARE(objects->getCloudStatus(true), fromObjects);
    }

    void unreadableFileMayNeedUpload()
    {
        // Closing the window uploads only books that need it; a book whose file could
        // not be read was taken as having nothing to send, and its changes stayed behind.
        const auto made = newBook();
        markSynced(made);
        const auto book = reopen(made);
        QVERIFY(!book->isNeedUpload());
        LockedFile lock(pathOf(book));
        QVERIFY(lock.isLocked());
        QVERIFY(book->isNeedUpload());
        QVERIFY(!book->getMaster()->lastError().isEmpty());
    }

    void cloudLink()
    {
        const auto book = newBook();
        markSynced(book);
        const QString path = pathOf(book);
        exec(path, "update PnSub set yunUpdatedAt = null");
        exec(path, "update PnChapter set yunUpdatedAt = '2000-01-01T00:00:00.000', "
                   "yunTextUpdatedAt = '2000-01-01T00:00:00.000'");
        QCOMPARE(book->yunLastUpdatedAt(), book->getYunUpdatedAt());
        const QDateTime later = QDateTime::currentDateTime().addDays(3);
        exec(path, "update PnChapter set yunTextUpdatedAt = ? where name = '主线'",
             {later.toString(Qt::ISODateWithMs)});
        QCOMPARE(book->yunLastUpdatedAt().toMSecsSinceEpoch(), later.toMSecsSinceEpoch());

        QVERIFY(book->setYunDeleted(true));
        QVERIFY(!book->isNeedUpload());
        QCOMPARE(scalar(path, "select count(*) from PnChapter where yunId is not null or yunMd5 "
                              "is not null or yunUpdatedAt is not null or yunTextUpdatedAt is "
                              "not null"),
                 0);
        QCOMPARE(scalar(path, "select count(*) from PnSub where yunId is not null"), 0);
        QCOMPARE(book->getYunId(), 0);
        QCOMPARE(book->getCloudStatus(true), int(CloudStatus::NeedUpload));
    }

    void volumesAndNames()
    {
        const auto book = newBook(7, false, "书", QString(), QString());
        QStringList names;
        for (const auto &v : book->getSubsections(false))
            names << v->name();
        QCOMPARE(names, (QStringList{"作品相关", "第1卷"}));
        QCOMPARE(book->getNewSubsectionName(), QString("第2卷"));
        QVERIFY(book->setSubNamePrefix("第%N卷"));
        QCOMPARE(book->getNewSubsectionName(), QString("第二卷"));

        const auto volume = book->getSubsections(false).at(1);
        volume->getChapters(false).first()->setName("第九章");
        volume->insertChapterToNext(0, "第十章", 0, {}, {}, {});
        volume->insertChapterToNext(1, "第十一章", 0, {}, {}, {});
        QCOMPARE(book->getNewChapterName(volume.data()), QString("第12章"));
        QCOMPARE(book->getNewChapterName(1), QString("第12章"));
        QVERIFY(book->setChapNamePrefix("第%N章"));
        QCOMPARE(book->getNewChapterName(1), QString("第一十二章"));
        for (qint64 index : {qint64(0), qint64(-1), qint64(2), qint64(99)})
            QCOMPARE(book->getNewChapterName(index), QString("新建章节"));
        QCOMPARE(book->getNewChapterName(nullptr), QString("新建章节"));
    }

    void insertAndMoveVolumes()
    {
        const auto book = newBook();
        const QString path = pathOf(book);
        const QDateTime cloudTime = QDateTime::currentDateTime().addDays(-1);
        const auto last = book->insertSubsectionToNext(1, "末", 77, cloudTime);
        const auto first = book->insertSubsectionToNext(-1, "首", 0, {});
        // A position past the end appends rather than reading past the list.
        const auto beyond = book->insertSubsectionToNext(99, "外", 0, {});
        QVERIFY(last && first && beyond);
        QCOMPARE(last->updatedAt(), cloudTime);
        QVERIFY(!first->yunUpdatedAt().isValid());

        auto order = [&](const QSharedPointer<OneBook> &b) {
            QStringList names;
            for (const auto &v : b->getSubsections(false))
                names << v->name();
            return names;
        };
        QCOMPARE(order(book), (QStringList{"首", "作品相关", "第1卷", "末", "外"}));
        QCOMPARE(order(reopen(book)), (QStringList{"作品相关", "首", "第1卷", "末", "外"}));

        const auto moving = reopen(book);
        order(moving);
        const QString sql = "select name || '=' || updatedAt from PnSub order by id";
        const QStringList before = column(path, sql);
        QThread::msleep(5);
        QVERIFY(moving->moveSubsection(2, 2));
        QVERIFY(moving->moveSubsection(2, 3));
        QVERIFY(!moving->moveSubsection(7, 0));
        QCOMPARE(column(path, sql), before);
        QVERIFY(moving->moveSubsection(1, 5));
        QCOMPARE(order(moving), (QStringList{"作品相关", "第1卷", "末", "外", "首"}));
        QCOMPARE(order(reopen(book)), order(moving));
        // Only the moved volume counts as changed.
        QStringList changed;
        const QStringList after = column(path, sql);
        for (int i = 0; i < after.size(); ++i) {
            if (after.at(i) != before.at(i))
                changed << after.at(i).section('=', 0, 0);
        }
        QCOMPARE(changed, QStringList{"首"});
    }

    void selection()
    {
        const auto book = newBook();
        QCOMPARE(book->getSelectedPosition(), (OneBook::SelectedPosition{true, 1, 0}));
        const auto volume = book->getSubsections(false).at(1);
        const auto second = volume->insertChapterToNext(0, "二", 0, {}, {}, {});
        QVERIFY(book->setSelectChap(second->id().toLongLong()));
        QCOMPARE(book->getSelectedPosition(), (OneBook::SelectedPosition{true, 1, 1}));
        QVERIFY(second->deleteThisChapter());
        volume->getChapters(false).removeOne(second);
        QCOMPARE(book->getSelectedPosition(), (OneBook::SelectedPosition{true, 1, 0}));
        QVERIFY(!book->getSelectedChapter());
        QVERIFY(book->setSelectType(SelectType::Outline));
        QCOMPARE(book->getSelectedPosition(), (OneBook::SelectedPosition{false, -1, -1}));
        QCOMPARE(book->getSelectedChapter()->name(), QString("主线"));
        QVERIFY(book->setSelectType(5));
        QVERIFY(!book->getSelectedChapter());
    }

    void volumesWithDeletedChapters()
    {
        const auto book = newBook();
        const auto doomed = book->insertSubsectionToNext(1, "弃卷", 0, {});
        doomed->insertChapterToNext(-1, "甲", 0, {}, {}, {});
        doomed->insertChapterToNext(0, "乙", 0, {}, {}, {});
        QVERIFY(doomed->deleteThisSubsection());
        QVERIFY(book->getOutline()->getChapters(false).first()->deleteThisChapter());

        const auto second = reopen(book);
        const auto subs = second->getHasDeletedChaptersSubs();
        QCOMPARE(subs.size(), 2);
        QVERIFY(subs.at(0) == second->getOutline());
        QCOMPARE(subs.at(1)->name(), QString("弃卷"));
        QVERIFY(!second->getSubsections(false).contains(subs.at(1)));
        QCOMPARE(subs.at(1)->getDeletedChapters(false).size(), 2);
    }

    // Failures the callers can only see through lastError: a failed read of the recycled
    // volumes and a failed quick-input write set it (the recycle bin and the quick-input
    // dialog clear it first and check it after).
    void failuresSetTheLastError()
    {
        const auto book = newBook();
        QVERIFY(book->getOutline()->getChapters(false).first()->deleteThisChapter());
        QCOMPARE(book->getHasDeletedChaptersSubs().size(), 1);
        QuickInput row;
        row.setKey("Ctrl+1");
        row.setValue("他说");
        QVERIFY(book->insertQuickInput(&row));
        const QString path = pathOf(book);
        exec(path, "alter table PnChapter rename to PnChapterGone");
        exec(path, "alter table QuickInput rename to QuickInputGone");

        book->getMaster()->setLastError(QString());
        QVERIFY(book->getHasDeletedChaptersSubs().isEmpty());
        QVERIFY2(book->getMaster()->lastError().contains("PnChapter"),
                 qPrintable(book->getMaster()->lastError()));
        for (const char *what : {"insert", "update", "delete"}) {
            book->getMaster()->setLastError(QString());
            const bool done = qstrcmp(what, "insert") == 0   ? book->insertQuickInput(&row)
                              : qstrcmp(what, "update") == 0 ? book->updateQuickInput(&row)
                                                             : book->deleteQuickInput(&row);
            QVERIFY2(!done, what);
            QVERIFY2(book->getMaster()->lastError().contains("QuickInput"), what);
        }
    }

    // The live volume list cannot be read (its index is damaged) while the chapters and a
    // volume's own row still read: the recycled volumes fail as a whole, never with a
    // volume read apart from the book's list, which a restore would leave unlisted.
    void deletedChaptersNeedTheVolumeList()
    {
        QString path;
        {
            auto made = newBook();
            path = pathOf(made);
            QVERIFY(
                made->getSubsections(false).at(1)->getChapters(false).first()->deleteThisChapter());
            exec(path, "create index PnSubLive on PnSub(isDelete)");
            BookManager::closeBook(made);
        }
        DBUtil::removeDatabase(path);
        QVERIFY(DamagedFile::damageRootOf(path, "PnSubLive"));
        const auto book = BookManager::openOneBook(QFile(path));
        QVERIFY(book);
        book->getMaster()->setLastError(QString());
        QVERIFY(book->getHasDeletedChaptersSubs().isEmpty());
        QVERIFY(!book->getMaster()->lastError().isEmpty());
    }

    // An older book the shelf only listed (its later tables and the text index missing) is
    // brought up to date once, by whatever asks first: while it is being prepared for
    // opening, the sync guards of other threads wait for that preparation instead of running
    // their own beside it. The write lock held from here stops each preparation at its first
    // write, where DBUtil::beginsWaiting counts it. The same guards on a second older file,
    // each with a book object of its own that nothing else prepares, show how far a
    // preparation of their own gets meanwhile. None of them refuses once the lock is gone.
    void listedOlderBookIsPreparedOnceWhoeverAsks()
    {
        constexpr int kGuards = 4;
        const auto olderBook = [](const QString &name) {
            auto made = newBook(7, false, name);
            const QString path = pathOf(made);
            exec(path, "drop table QuickInput");
            exec(path, "drop table PnRecord");
            exec(path, "drop index PnText_chapId");
            exec(path, "delete from DB_META where name in ('QuickInput_VERSION', "
                       "'PnRecord_VERSION')");
            BookManager::closeBook(made);
            DBUtil::removeDatabase(path);
            return path;
        };
        // A connection that meets the write lock waits for it longer than the test can run,
        // not SQLite's five seconds: the lock stays until the threads are all at their write,
        // however slow the machine, and goes at the latest when the round ends.
        const auto waitsOutTheLock = [](const QString &file) {
            return QSqlQuery(DBUtil::getDatabase(file))
                .exec(QStringLiteral("PRAGMA busy_timeout = 600000"));
        };
        // The race is over when the yardstick's guards are at their first write: a few rounds
        // leave no chance that the book's own guards were all slower every time.
        for (int round = 0; round < 3; ++round) {
            const QString path = olderBook(QStringLiteral("旧书%1").arg(round));
            const QString yardstick = olderBook(QStringLiteral("对照%1").arg(round));
            QList<QSharedPointer<OneBook>> books{BookManager::listOneBook(path)};
            for (int i = 0; i < kGuards; ++i)
                books << BookManager::listOneBook(yardstick);
            const QSharedPointer<OneBook> book = books.first();
            QVERIFY(!book->isPrepared());
            auto lock = std::make_unique<LockedFile>(path, 5000, LockedFile::Writing);
            auto yardstickLock = std::make_unique<LockedFile>(yardstick, 5000, LockedFile::Writing);
            QVERIFY(lock->isLocked() && yardstickLock->isLocked());

            // The opening, stopped at its first write, and the guards; whatever ends the round,
            // the locks go and every thread is waited for.
            std::atomic<int> volumes = -1;
            std::vector<QString> refusals(2 * kGuards, QStringLiteral("(not asked)"));
            std::vector<std::thread> threads;
            QSemaphore go;
            auto endRound = qScopeGuard([&] {
                lock.reset();
                yardstickLock.reset();
                go.release(2 * kGuards);
                for (std::thread &thread : threads)
                    thread.join();
                for (QSharedPointer<OneBook> &listed : books)
                    BookManager::closeBook(listed);
            });
            threads.emplace_back([&] {
                if (waitsOutTheLock(path))
                    volumes = int(book->getSubsections(false).size());
                DBUtil::removeDatabase();
            });
            QVERIFY(QTest::qWaitFor([&] { return DBUtil::beginsWaiting(path) == 1; }, 30000));

            for (int i = 0; i < 2 * kGuards; ++i) {
                const QSharedPointer<OneBook> asked =
                    i < kGuards ? book : books.at(i - kGuards + 1);
                threads.emplace_back([&, i, asked] {
                    const bool patient = waitsOutTheLock(pathOf(asked));
                    go.acquire();
                    refusals[i] = patient ? CloudManager::syncRefusal(asked)
                                          : QStringLiteral("(no busy time-out)");
                    DBUtil::removeDatabase(); // as a sync thread lets go of its connections
                });
            }
            go.release(2 * kGuards);
            const bool yardstickAtItsWrite =
                QTest::qWaitFor([&] { return DBUtil::beginsWaiting(yardstick) == kGuards; }, 30000);
            // Read before anything is let go of: only the opening prepares the book.
            const int preparingTheBook = DBUtil::beginsWaiting(path);
            lock.reset();
            yardstickLock.reset();
            for (std::thread &thread : threads)
                thread.join();
            threads.clear();

            QVERIFY(yardstickAtItsWrite);
            QCOMPARE(preparingTheBook, 1);
            QCOMPARE(QStringList(refusals.cbegin(), refusals.cend()),
                     QStringList(2 * kGuards, QString()));
            QVERIFY2(volumes > 0, qPrintable(book->getMaster()->lastError()));
            QVERIFY(book->isPrepared());
            QCOMPARE(scalar(path, "select count(*) from sqlite_master where name in "
                                  "('QuickInput', 'PnRecord', 'PnText_chapId')"),
                     3);
        }
    }

    void toChineseNumber_data()
    {
        QTest::addColumn<qint64>("number");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "零";
        QTest::newRow("10") << qint64(10) << "一十";
        QTest::newRow("12") << qint64(12) << "一十二";
        QTest::newRow("20") << qint64(20) << "二十";
        QTest::newRow("105") << qint64(105) << "一百零五";
        QTest::newRow("110") << qint64(110) << "一百一十";
        QTest::newRow("1010") << qint64(1010) << "一千零一十";
        QTest::newRow("10001") << qint64(10001) << "一万零一";
        QTest::newRow("100000000") << qint64(100000000) << "一亿";
        QTest::newRow("-5") << qint64(-5) << "负五";
        // Past the twelve units of the usual table, still no read past its end.
        QTest::newRow("10^13") << Q_INT64_C(10000000000000) << "一十万亿";
    }

    void toChineseNumber()
    {
        QFETCH(qint64, number);
        QFETCH(QString, text);
        QCOMPARE(OneBook::toChineseNumber(number), text);
        QVERIFY(!OneBook::toChineseNumber(std::numeric_limits<qint64>::min()).isEmpty());
    }

    void chineseNumberToInt_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("number");
        QTest::newRow("digits") << "12" << qint64(12);
        QTest::newRow("十二") << "十二" << qint64(12);
        QTest::newRow("一十二") << "一十二" << qint64(12);
        QTest::newRow("二十三") << "二十三" << qint64(23);
        QTest::newRow("一千二百") << "一千二百" << qint64(1200);
        QTest::newRow("壹佰") << "壹佰" << qint64(100);
        QTest::newRow("一百零五") << "一百零五" << qint64(105);
        QTest::newRow("numerals after digits") << "12三" << qint64(12);
        QTest::newRow("digits after numerals") << "十2" << qint64(10);
        QTest::newRow("inside a name") << "第十一章" << qint64(11);
        QTest::newRow("no number") << "序章" << qint64(0);
        // A unit without a digit before it counts as one of that unit.
        QTest::newRow("unit alone") << "百" << qint64(100);
        QTest::newRow("八亿") << "八亿" << Q_INT64_C(800000000);
        // Beyond 32 bits the value stays exact.
        QTest::newRow("past 32 bits") << QString("九亿").repeated(10) << Q_INT64_C(9000000000);
        QTest::newRow("long digits") << "8000000000" << Q_INT64_C(8000000000);
        QTest::newRow("too many digits") << "99999999999999999999" << qint64(0);
    }

    void chineseNumberToInt()
    {
        QFETCH(QString, text);
        QFETCH(qint64, number);
        QCOMPARE(OneBook::chineseNumberToInt(text), number);
    }
};

PN_TEST_MAIN(TestOneBook)
#include "tst_onebook.moc"
