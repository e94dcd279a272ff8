#include "book/booktypes.h"
#include "book/clouddeletions.h"
#include "tests/book/bookfixture.h"
#include "tests/support/lockedfile.h"
#include "tests/support/testworld.h"

#include <QSemaphore>
#include <QThread>

#include <QtTest>

using namespace BookFixture;

namespace {

QStringList volumeNames(const QSharedPointer<OneBook> &book)
{
    QStringList names;
    for (const auto &v : book->getSubsections(false))
        names << v->name();
    return names;
}

QStringList chapterNames(const QSharedPointer<OneSubsection> &volume)
{
    QStringList names;
    for (const auto &c : volume->getChapters(false))
        names << c->name();
    return names;
}

// The stored links of the named rows, each as "name>next name" ("-" for the end).
QStringList storedLinks(const QString &path, const QString &table, const QString &link,
                        const QStringList &names)
{
    QStringList links;
    for (const QString &name : names) {
        links << name + '>' +
                     column(path,
                            QString("select ifnull((select n.name from %1 n where n.id = r.%2), "
                                    "'-') from %1 r where r.name = ?")
                                .arg(table, link),
                            {name})
                         .value(0);
    }
    return links;
}

// Every row of the catalogue as the file holds it.
QStringList fileState(const QString &path)
{
    QStringList rows =
        column(path, "select 'sub ' || id || ' ' || name || ' ' || subNext || ' ' || "
                     "isDelete || ' ' || ifnull(updatedAt, '') from PnSub order by id");
    rows += column(path, "select 'chap ' || id || ' ' || name || ' ' || subId || ' ' || nextId || "
                         "' ' || isDelete || ' ' || ifnull(md5, 'null') || ' ' || "
                         "ifnull(updatedAt, '') from PnChapter order by id");
    rows += column(path, "select 'text ' || count(*) from PnText");
    rows += column(path, "select 'marks ' || ifnull(value, '') from PnBookMsg where name = ?",
                   {PlaceMarks::key()});
    return rows;
}

// The loaded lists and the values of their objects (and of some more chapters).
QStringList memoryState(const QSharedPointer<OneBook> &book,
                        const QList<QSharedPointer<OneChapter>> &more = {})
{
    QStringList rows;
    const auto chapterRow = [](const QSharedPointer<OneChapter> &c) {
        return QString("chap %1 %2 %3 %4 %5 %6 %7")
            .arg(c->id().toLongLong())
            .arg(c->name())
            .arg(c->subId().toLongLong())
            .arg(c->nextId().toLongLong())
            .arg(c->isDelete().toLongLong())
            .arg(c->md5().isNull() ? QString("null") : c->md5())
            .arg(c->updatedAt().toMSecsSinceEpoch());
    };
    for (const auto &v : book->getSubsections(false)) {
        rows << QString("sub %1 %2 %3 %4 %5")
                    .arg(v->id().toLongLong())
                    .arg(v->name())
                    .arg(v->subNext().toLongLong())
                    .arg(v->isDelete().toLongLong())
                    .arg(v->updatedAt().toMSecsSinceEpoch());
        for (const auto &c : v->getChapters(false))
            rows << chapterRow(c);
    }
    for (const auto &c : more)
        rows << "more " + chapterRow(c);
    // Where this computer moved records since their last sync, as the book answers.
    const auto marked = [&book](PlaceMarks::Kind kind, qint64 id) {
        const QDateTime at = book->placedHereAt(kind, id);
        return at.isValid() ? at.toString(Qt::ISODateWithMs) : QString("-");
    };
    for (const auto &v : book->getSubsections(false)) {
        rows << QString("mark sub %1 %2")
                    .arg(v->id().toLongLong())
                    .arg(marked(PlaceMarks::Volume, v->id().toLongLong()));
        for (const auto &c : v->getChapters(false))
            rows << QString("mark chap %1 %2")
                        .arg(c->id().toLongLong())
                        .arg(marked(PlaceMarks::Chapter, c->id().toLongLong()));
    }
    return rows;
}

// What the links must be for a list in this order.
QStringList chain(const QStringList &names)
{
    QStringList links;
    for (int i = 0; i < names.size(); ++i)
        links << names.at(i) + '>' + (i + 1 < names.size() ? names.at(i + 1) : QString("-"));
    return links;
}

} // namespace

// Volumes and chapters in linked order: loading repairs damaged links, and
// every move, recycle and restore leaves a chain that a second book object
// reads back in the same order.
class TestOneSubsection : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void volumeOrder_data()
    {
        QTest::addColumn<QList<QStringList>>("rows"); // name, next name ("-" = -1, "?" = dangling)
        QTest::addColumn<QString>("relateNext");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("related first, its own link ignored")
            << QList<QStringList>{{"甲", "乙"}, {"乙", "-"}} << "-"
            << QStringList{"作品相关", "甲", "乙"};
        QTest::newRow("dangling link")
            << QList<QStringList>{{"甲", "乙"}, {"乙", "丙"}, {"丙", "-"}, {"丁", "?"}} << "甲"
            << QStringList{"作品相关", "丁", "甲", "乙", "丙"};
        QTest::newRow("duplicate next ids")
            << QList<QStringList>{{"甲", "丙"}, {"乙", "丙"}, {"丙", "-"}} << "甲"
            << QStringList{"作品相关", "乙", "甲", "丙"};
        QTest::newRow("no chain end") << QList<QStringList>{{"甲", "乙"}, {"乙", "甲"}} << "甲"
                                      << QStringList{"作品相关", "甲", "乙"};
    }

    void volumeOrder()
    {
        QFETCH(QList<QStringList>, rows);
        QFETCH(QString, relateNext);
        QFETCH(QStringList, expected);
        const auto book = newBook(7, true);
        const QString path = pathOf(book);
        for (const auto &row : rows)
            exec(path, "insert into PnSub(name, subType, subNext, isDelete) values(?, 0, -1, 0)",
                 {row.at(0)});
        auto setNext = [&](const QString &name, const QString &next) {
            const qint64 id = next == "-" ? -1
                              : next == "?"
                                  ? 999
                                  : scalar(path, "select id from PnSub where name = ?", {next});
            exec(path, "update PnSub set subNext = ? where name = ?", {id, name});
        };
        for (const auto &row : rows)
            setNext(row.at(0), row.at(1));
        setNext("作品相关", relateNext);

        const auto second = reopen(book);
        QCOMPARE(volumeNames(second), expected);
        QCOMPARE(storedLinks(path, "PnSub", "subNext", expected), chain(expected));
        QCOMPARE(volumeNames(reopen(book)), expected);
    }

    void chapterOrderRepaired()
    {
        const auto book = newBook();
        const QString path = pathOf(book);
        const auto volume = book->getSubsections(false).at(1);
        for (const QString name : {"一", "二", "三", "四"})
            QVERIFY(volume->insertChapterToNext(volume->getChapters(false).size() - 1, name, 0, {},
                                                {}, {}));
        QCOMPARE(chapterNames(volume), (QStringList{"序章", "一", "二", "三", "四"}));
        // 二 points nowhere; 四 claims the same successor as 三.
        exec(path, "update PnChapter set nextId = 999 where name = '二'");
        exec(path, "update PnChapter set nextId = (select nextId from PnChapter where name = '三') "
                   "where name = '一'");
        const auto second = reopen(book);
        const QStringList repaired = chapterNames(second->getSubsections(false).at(1));
        // The chain ending in -1 fills the tail; of two rows naming one successor the one met
        // first wins; rows off the chain stay ahead of it.
        QCOMPARE(repaired, (QStringList{"二", "三", "序章", "一", "四"}));
        QCOMPARE(storedLinks(path, "PnChapter", "nextId", repaired), chain(repaired));
        QCOMPARE(chapterNames(reopen(book)->getSubsections(false).at(1)), repaired);
    }

    // The repair writes the links that change and no others; while another program holds
    // the file it writes nothing and says why, and the next open repairs and stores them.
    void chapterRepairIsStoredOnceTheFileIsFree()
    {
        const auto book = newBook();
        const QString path = pathOf(book);
        const auto volume = book->getSubsections(false).at(1);
        for (const QString name : {"一", "二", "三", "四"})
            QVERIFY(volume->insertChapterToNext(volume->getChapters(false).size() - 1, name, 0, {},
                                                {}, {}));
        // 一 skips 二, which is left off the chain and goes ahead of it.
        exec(path, "update PnChapter set nextId = (select id from PnChapter where name = '三') "
                   "where name = '一'");
        const QStringList order{"二", "序章", "一", "三", "四"};
        exec(path, "create table written(name text)");
        exec(path, "create trigger noteWritten after update of nextId on PnChapter begin "
                   "insert into written values(new.name); end");
        const QStringList damaged = fileState(path);

        DBUtil::removeDatabase(path);
        {
            // Readers may go on; no one else may write.
            LockedFile lock(path, 100, LockedFile::Writing);
            QVERIFY(lock.isLocked());
            const auto locked = reopen(book);
            QVERIFY(locked);
            QCOMPARE(chapterNames(locked->getSubsections(false).at(1)), order);
            QVERIFY(!locked->getMaster()->lastError().isEmpty());
        }
        QCOMPARE(fileState(path), damaged);

        const auto repairing = reopen(book);
        QCOMPARE(chapterNames(repairing->getSubsections(false).at(1)), order);
        QVERIFY(repairing->getMaster()->lastError().isEmpty());
        QCOMPARE(storedLinks(path, "PnChapter", "nextId", order), chain(order));
        QCOMPARE(column(path, "select name from written"), QStringList{"二"});
        // The objects hold what the file holds.
        const auto chapters = repairing->getSubsections(false).at(1)->getChapters(false);
        for (int i = 0; i < chapters.size(); ++i)
            QCOMPARE(chapters.at(i)->nextId().toLongLong(),
                     i + 1 < chapters.size() ? chapters.at(i + 1)->id().toLongLong() : -1);

        // Intact now: the next open reads the same order and writes nothing.
        QCOMPARE(chapterNames(reopen(book)->getSubsections(false).at(1)), order);
        QCOMPARE(column(path, "select name from written"), QStringList{"二"});
    }

    // The damaged links of every volume are repaired in one transaction: a write failing
    // in the second volume leaves the first one's links unwritten too.
    void bookRepairIsOneTransaction()
    {
        const auto book = newBook();
        const QString path = pathOf(book);
        const auto first = book->getSubsections(false).at(1);
        const auto second = book->insertSubsectionToNext(1, "第2卷", 0, {});
        for (const QString name : {"一", "二"})
            QVERIFY(first->insertChapterToNext(first->getChapters(false).size() - 1, name, 0, {},
                                               {}, {}));
        for (const QString name : {"甲", "乙", "丙"})
            QVERIFY(second->insertChapterToNext(second->getChapters(false).size() - 1, name, 0, {},
                                                {}, {}));
        const QStringList firstOrder = chapterNames(first);
        const QStringList secondOrder = chapterNames(second);
        // Each volume loses the link to its second chapter.
        exec(path, "update PnChapter set nextId = 999 where name in (?, ?)",
             {firstOrder.at(0), secondOrder.at(0)});
        const QStringList damaged = fileState(path);
        // The second link written fails.
        exec(path, "create table failAfter(n integer)");
        exec(path, "insert into failAfter values (1)");
        exec(path, "create trigger failLinks before update on PnChapter begin "
                   "update failAfter set n = n - 1; "
                   "select raise(abort, 'disk I/O error') where (select n from failAfter) < 0; "
                   "end");
        const auto failing = reopen(book);
        QCOMPARE(failing->getSubsections(false).size(), 3);
        QVERIFY(!failing->getMaster()->lastError().isEmpty());
        exec(path, "drop trigger failLinks");
        exec(path, "drop table failAfter");
        QCOMPARE(fileState(path), damaged);

        const auto repaired = reopen(book);
        QVERIFY(repaired->getMaster()->lastError().isEmpty());
        for (int v = 1; v <= 2; ++v) {
            const QStringList names = chapterNames(repaired->getSubsections(false).at(v));
            QCOMPARE(storedLinks(path, "PnChapter", "nextId", names), chain(names));
        }
    }

    void insertChapters()
    {
        const auto book = newBook();
        const QString path = pathOf(book);
        const auto empty = book->insertSubsectionToNext(1, "空卷", 0, {});
        const auto only = empty->insertChapterToNext(-1, "唯一", 0, {}, {}, {});
        QCOMPARE(only->nextId().toLongLong(), -1);
        const auto appended = empty->insertChapterToNext(0, "其后", 0, {}, {}, {});
        QCOMPARE(only->nextId(), appended->id());
        QCOMPARE(appended->nextId().toLongLong(), -1);
        const auto beyond = empty->insertChapterToNext(99, "更后", 0, {}, {}, {});
        const auto front = empty->insertChapterToNext(-1, "最前", 0, {}, {}, {});
        const QStringList order{"最前", "唯一", "其后", "更后"};
        QCOMPARE(chapterNames(empty), order);
        QCOMPARE(storedLinks(path, "PnChapter", "nextId", order), chain(order));
        QVERIFY(beyond && front);

        const QDateTime cloud = QDateTime::currentDateTime().addDays(-2);
        const auto pulled = empty->insertChapterToNext(3, "云端", 5, "MD", cloud, cloud);
        QVERIFY(pulled->isTextOnlyInCloud());
        QCOMPARE(pulled->updatedAt(), cloud);
        QCOMPARE(scalar(path, "select count(*) from PnChapter where name = '云端' and "
                              "textUpdatedAt is null and yunMd5 = 'MD'"),
                 1);
        QCOMPARE(scalar(path, "select count(*) from PnText t join PnChapter c on c.textId = t.id "
                              "where c.name = '云端' and t.chapId = c.id"),
                 1);
    }

    void moveWithinVolume_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("expected");
        QTest::newRow("2 to 2") << 2 << 2 << "012345";
        QTest::newRow("2 to 3") << 2 << 3 << "012345";
        QTest::newRow("4 to 1") << 4 << 1 << "041235";
        QTest::newRow("1 to end") << 1 << 6 << "023451";
        QTest::newRow("5 to front") << 5 << 0 << "501234";
        QTest::newRow("0 to 3") << 0 << 3 << "120345";
        QTest::newRow("past the end") << 0 << 60 << "123450";
    }

    void moveWithinVolume()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, expected);
        const auto book = newBook();
        const QString path = pathOf(book);
        const auto volume = book->insertSubsectionToNext(1, "卷", 0, {});
        for (int i = 0; i < 6; ++i)
            volume->insertChapterToNext(i - 1, QString::number(i), 0, {}, {}, {});
        QVERIFY(volume->moveChapter(from, to));
        QCOMPARE(chapterNames(volume).join(QString()), expected);
        const QStringList order = chapterNames(reopen(book)->getSubsections(false).at(2));
        QCOMPARE(order.join(QString()), expected);
        QCOMPARE(storedLinks(path, "PnChapter", "nextId", order), chain(order));
    }

    void moveAcrossVolumes()
    {
        const auto book = newBook();
        const QString path = pathOf(book);
        const auto source = book->insertSubsectionToNext(1, "源", 0, {});
        const auto target = book->insertSubsectionToNext(2, "目标", 0, {});
        for (int i = 0; i < 3; ++i) {
            source->insertChapterToNext(i - 1, QString("源%1").arg(i), 0, {}, {}, {});
            target->insertChapterToNext(i - 1, QString("标%1").arg(i), 0, {}, {}, {});
        }
        QVERIFY(!source->moveChapter(3, target, 0));
        QVERIFY(source->moveChapter(2, target, 99)); // the last one, past the target's end
        QVERIFY(source->moveChapter(0, target, 1));
        const QStringList sourceOrder{"源1"};
        const QStringList targetOrder{"标0", "源0", "标1", "标2", "源2"};
        QCOMPARE(chapterNames(source), sourceOrder);
        QCOMPARE(chapterNames(target), targetOrder);
        const auto second = reopen(book);
        QCOMPARE(chapterNames(second->getSubsectionById(source->id().toLongLong())), sourceOrder);
        QCOMPARE(chapterNames(second->getSubsectionById(target->id().toLongLong())), targetOrder);
        QCOMPARE(storedLinks(path, "PnChapter", "nextId", targetOrder), chain(targetOrder));
        QCOMPARE(storedLinks(path, "PnChapter", "nextId", sourceOrder), chain(sourceOrder));
        // A moved chapter's digest is dropped so that it is sent to the cloud again.
        QCOMPARE(scalar(path, "select count(*) from PnChapter where name = '源2' and md5 is null"),
                 1);

        const auto foreign = newBook(7, false, "别的书");
        QVERIFY(!target->moveChapter(0, foreign->getSubsections(false).at(1), 0));
        QCOMPARE(chapterNames(target), targetOrder);
        QCOMPARE(target->getChapters(false).first()->subId(), target->id());
        QCOMPARE(chapterNames(reopen(book)->getSubsectionById(target->id().toLongLong())),
                 targetOrder);
    }

    // The sync keeps the cloud's place for every record this computer did not move: a move
    // marks the moved record, a rename marks nothing, and the marks outlive the book's
    // closing. Damaged marks are started afresh; the move still goes through.
    void onlyMovesMarkThePlace_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("damaged"); // the stored marks are no marks
        QTest::addColumn<bool>("chapterMarked");
        QTest::addColumn<bool>("volumeMarked");
        QTest::newRow("chapter moved within its volume") << "within" << false << true << false;
        QTest::newRow("chapter moved to another volume") << "across" << false << true << false;
        QTest::newRow("volume moved") << "volume" << false << false << true;
        QTest::newRow("chapter renamed") << "rename" << false << false << false;
        QTest::newRow("volume renamed") << "renameVolume" << false << false << false;
        QTest::newRow("damaged marks, chapter moved") << "within" << true << true << false;
    }

    void onlyMovesMarkThePlace()
    {
        QFETCH(QString, change);
        QFETCH(bool, damaged);
        QFETCH(bool, chapterMarked);
        QFETCH(bool, volumeMarked);
        auto book = newBook();
        const auto first = book->insertSubsectionToNext(1, "卷一", 0, {});
        const auto second = book->insertSubsectionToNext(2, "卷二", 0, {});
        for (int i = 0; i < 3; ++i)
            first->insertChapterToNext(i - 1, QString("甲%1").arg(i), 0, {}, {}, {});
        second->insertChapterToNext(-1, "乙0", 0, {}, {}, {});
        // All of it synced with the cloud.
        qint64 cloudId = 100;
        for (const auto &volume : {first, second}) {
            volume->setYunId(++cloudId);
            volume->setYunUpdatedAt(volume->updatedAt());
            for (const auto &chapter : volume->getChapters(false)) {
                chapter->setYunId(++cloudId);
                chapter->setYunUpdatedAt(chapter->updatedAt());
            }
        }
        if (damaged)
            QVERIFY(book->setBookMsg(PlaceMarks::key(), "{\"chapters\": 5"));
        book->settlePlaceMarks();
        QTest::qWait(5); // the change comes after the sync's time
        const auto chapter = first->getChapters(false).first();
        const qint64 chapterId = chapter->id().toLongLong();
        const qint64 volumeId = first->id().toLongLong();
        if (change == "within")
            QVERIFY(first->moveChapter(0, 3));
        else if (change == "across")
            QVERIFY(first->moveChapter(0, second, 1));
        else if (change == "volume")
            QVERIFY(book->moveSubsection(2, 4));
        else if (change == "rename")
            chapter->setName("甲零", true);
        else
            first->setName("第一卷", true);

        book = reopen(book);
        QVERIFY(book->placesKnown());
        const auto chapterThere = book->getChapterById(chapterId);
        const auto volumeThere = book->getSubsectionById(volumeId);
        QVERIFY(chapterThere && volumeThere);
        const QDateTime chapterPlaced = book->placedHereAt(PlaceMarks::Chapter, chapterId);
        const QDateTime volumePlaced = book->placedHereAt(PlaceMarks::Volume, volumeId);
        QCOMPARE(chapterPlaced.isValid(), chapterMarked);
        QCOMPARE(volumePlaced.isValid(), volumeMarked);
        if (chapterMarked)
            QCOMPARE(chapterPlaced, chapterThere->updatedAt());
        if (volumeMarked)
            QCOMPARE(volumePlaced, volumeThere->updatedAt());
    }

    // The author deletes 甲 (or its volume 中卷, with 乙) here with the cloud copy; the cloud's
    // answer comes before or after 甲 is restored. The answer goes to the rows by id: done
    // drops the links the rows still hold of the records deleted (a chapter row then gets a
    // fresh key, a record the cloud does not have; a restored volume too); refused keeps them. A
    // restore takes the file's word, whatever the recycle bin's object loaded before the answer
    // says: a kept link comes back under the same cloud id and key, and either way as a change
    // here.
    void cloudDeletionAnswers_data()
    {
        QTest::addColumn<bool>("volume");    // 中卷 deleted, else 甲
        QTest::addColumn<bool>("restored");  // 甲 restored before the answer
        QTest::addColumn<bool>("done");      // the cloud deleted it, else refused or none
        QTest::addColumn<bool>("elsewhere"); // 甲 holds another cloud record by then
        for (const bool volume : {false, true}) {
            const char *what = volume ? "volume" : "chapter";
            QTest::addRow("%s done, then restored", what) << volume << false << true << false;
            QTest::addRow("%s refused, then restored", what) << volume << false << false << false;
            QTest::addRow("%s restored, then done", what) << volume << true << true << false;
            QTest::addRow("%s restored, then refused", what) << volume << true << false << false;
        }
        QTest::newRow("chapter restored and sent as new, then done")
            << false << true << true << true;
    }

    void cloudDeletionAnswers()
    {
        QFETCH(bool, volume);
        QFETCH(bool, restored);
        QFETCH(bool, done);
        QFETCH(bool, elsewhere);
        const auto book = newBook();
        const QString path = pathOf(book);
        const QDateTime t = QDateTime::currentDateTime().addSecs(-60);
        const auto middle = book->insertSubsectionToNext(1, "中卷", 5, t);
        QVERIFY(middle);
        const auto first = middle->insertChapterToNext(-1, "甲", 11, {}, t, t);
        const auto second = middle->insertChapterToNext(0, "乙", 12, {}, t, t);
        QVERIFY(first && second && first->setText("甲文") && second->setText("乙文"));
        const auto key = [&](int kind, const QVariant &id) {
            return column(path, "select cloudKey from PnCloudKey where kind = ? and recordId = ?",
                          {kind, id})
                .value(0);
        };
        const QString firstKey = key(1, first->id());
        const QString volumeKey = key(0, middle->id());
        const qint64 rowId = volume ? middle->id().toLongLong() : first->id().toLongLong();
        const qint64 cloudId = volume ? 5 : 11;
        const auto kind = volume ? CloudDeletions::Kind::Volume : CloudDeletions::Kind::Chapter;

        if (volume) {
            QVERIFY(middle->deleteThisSubsection(CloudCopy::DeletionAsked));
            book->getSubsections(false).removeOne(middle);
        } else {
            QVERIFY(first->deleteThisChapter(CloudCopy::DeletionAsked));
            middle->getChapters(false).removeOne(first);
        }
        // In the recycle bin the links stay while the deletion waits.
        QCOMPARE(scalar(path, "select yunId from PnChapter where id = ?", {first->id()}), 11);
        QCOMPARE(scalar(path, "select yunId from PnSub where id = ?", {middle->id()}), 5);
        // The recycle bin's object, loaded before the answer, and the volume it lists it under.
        QSharedPointer<OneSubsection> binVolume;
        QSharedPointer<OneChapter> binned;
        for (const auto &held : book->getHasDeletedChaptersSubs()) {
            for (const auto &c : held->getDeletedChapters(true)) {
                if (c->id() == first->id()) {
                    binVolume = held;
                    binned = c;
                }
            }
        }
        QVERIFY(binned);
        const auto restore = [&] {
            QVERIFY(binned->recoverDeletedThisChapter());
            binVolume->getChapters(false).append(binned);
            if (!book->getSubsections(false).contains(binVolume))
                book->getSubsections(false).append(binVolume);
        };
        if (restored)
            restore();
        if (elsewhere)
            exec(path, "update PnChapter set yunId = 99 where id = ?", {first->id()});

        QVERIFY(CloudDeletions::answered(*book, kind, rowId, cloudId, done));
        const bool gone = done && !elsewhere;
        const qint64 firstId = gone ? 0 : elsewhere ? 99 : 11;
        QCOMPARE(scalar(path, "select yunId from PnChapter where id = ?", {first->id()}), firstId);
        QCOMPARE(key(1, first->id()) != firstKey, gone);
        if (volume) {
            QCOMPARE(scalar(path, "select yunId from PnSub where id = ?", {middle->id()}),
                     gone ? 0 : 5);
            QCOMPARE(scalar(path, "select yunId from PnChapter where id = ?", {second->id()}),
                     gone ? 0 : 12);
            QCOMPARE(key(0, middle->id()) != volumeKey, gone && restored);
        }
        if (restored) {
            // The live object follows its row.
            if (!elsewhere)
                QCOMPARE(binned->yunId().toLongLong(), firstId);
            return;
        }

        restore();
        QCOMPARE(binned->yunId().toLongLong(), gone ? 0 : 11);
        QCOMPARE(scalar(path, "select yunId from PnChapter where id = ? and isDelete = 0",
                        {first->id()}),
                 gone ? 0 : 11);
        QCOMPARE(key(1, first->id()) != firstKey, gone);
        if (volume)
            QCOMPARE(key(0, middle->id()) != volumeKey, gone);
        // A change here: the upload sends it, and a pull that finds the cloud copy gone keeps it.
        QVERIFY(binned->yunId().toLongLong() <= 0 || binned->yunUpdatedAt() < binned->updatedAt());
    }

    void recycleAndRestoreVolume()
    {
        const auto book = newBook();
        const QString path = pathOf(book);
        const auto middle = book->insertSubsectionToNext(1, "中卷", 0, {});
        book->insertSubsectionToNext(2, "末卷", 0, {});
        for (int i = 0; i < 4; ++i)
            middle->insertChapterToNext(i - 1, QString("章%1").arg(i), 0, {}, {}, {});
        QVERIFY(!middle->recoverThisDeletedSub()); // nothing recycled yet

        QVERIFY(middle->deleteThisSubsection());
        book->getSubsections(false).removeOne(middle);
        QCOMPARE(scalar(path, "select count(*) from PnChapter where subId = ? and isDelete = 0",
                        {middle->id()}),
                 0);
        const QStringList live{"作品相关", "第1卷", "末卷"};
        QCOMPARE(volumeNames(reopen(book)), live);
        QCOMPARE(storedLinks(path, "PnSub", "subNext", live), chain(live));

        // Back come all its chapters, in their old order, as the last volume.
        const auto recycleBin = reopen(book);
        const auto restored = recycleBin->getHasDeletedChaptersSubs().value(0);
        QVERIFY(restored);
        QCOMPARE(restored->name(), QString("中卷"));
        QVERIFY(restored->recoverThisDeletedSub());
        const QStringList chapters{"章0", "章1", "章2", "章3"};
        QCOMPARE(chapterNames(restored), chapters);
        const auto again = reopen(book);
        QCOMPARE(volumeNames(again), (QStringList{"作品相关", "第1卷", "末卷", "中卷"}));
        QCOMPARE(chapterNames(again->getSubsections(false).at(3)), chapters);
        QCOMPARE(storedLinks(path, "PnChapter", "nextId", chapters), chain(chapters));
    }

    // A chapter whose text never came here (only in the cloud) stays in the recycle bin when
    // its deleted volume comes back: the deletion cut its cloud link, and restored it would
    // read as empty. A volume holding only such chapters is not restored at all.
    void restoringAVolumeLeavesTextsOutOfReach()
    {
        const auto book = newBook();
        const QString path = pathOf(book);
        const QDateTime t = QDateTime::currentDateTime();
        const auto mixed = book->insertSubsectionToNext(1, "中卷", 5, t);
        mixed->insertChapterToNext(-1, "写过", 0, {}, {}, {});
        mixed->insertChapterToNext(0, "云端", 7, "M", t, t);
        const auto cloudOnly = book->insertSubsectionToNext(2, "末卷", 6, t);
        cloudOnly->insertChapterToNext(-1, "也在云端", 8, "N", t, t);
        for (const auto &volume : {mixed, cloudOnly}) {
            QVERIFY(volume->deleteThisSubsection());
            book->getSubsections(false).removeOne(volume);
        }

        const auto again = reopen(book);
        QList<QSharedPointer<OneSubsection>> bin = again->getHasDeletedChaptersSubs();
        QCOMPARE(bin.size(), 2);
        const auto first = bin.at(0)->name() == "中卷" ? bin.at(0) : bin.at(1);
        const auto second = first == bin.at(0) ? bin.at(1) : bin.at(0);
        QVERIFY(first->recoverThisDeletedSub());
        QCOMPARE(chapterNames(first), QStringList{"写过"});
        QCOMPARE(scalar(path, "select isDelete from PnChapter where name = '云端'"), 1);
        QCOMPARE(scalar(path, "select isDelete from PnSub where id = ?", {first->id()}), 0);

        QVERIFY(!second->recoverThisDeletedSub());
        QVERIFY(!again->getMaster()->lastError().isEmpty());
        QCOMPARE(scalar(path, "select isDelete from PnSub where id = ?", {second->id()}), 1);
        QCOMPARE(scalar(path, "select isDelete from PnChapter where name = '也在云端'"), 1);
    }

    // A row write that fails in the middle of a multi-row change (a full disk, a damaged
    // page) rolls the whole change back: false, the file as before, the objects as before.
    // In a synced book a move also writes its place mark, last: when that write fails, the
    // rows go back with it, and the marks stay as they were in the file and in the book.
    void failedMultiRowChangesRollBackWhole_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("synced");
        QTest::addColumn<bool>("markFails"); // else the second catalogue row written fails
        for (const char *op :
             {"delete chapter", "restore chapter and volume", "move chapter",
              "move chapter to volume", "insert chapter", "delete volume", "restore volume",
              "insert volume", "move volume", "relink chapters"}) {
            QTest::newRow(op) << QString(op) << false << false;
            QTest::addRow("%s, synced", op) << QString(op) << true << false;
        }
        for (const char *op : {"move chapter", "move chapter to volume", "move volume"})
            QTest::addRow("%s, synced, its place mark fails", op) << QString(op) << true << true;
    }

    void failedMultiRowChangesRollBackWhole()
    {
        QFETCH(QString, operation);
        QFETCH(bool, synced);
        QFETCH(bool, markFails);
        const auto book = newBook();
        const QString path = pathOf(book);
        const auto first = book->getSubsections(false).at(1);
        const auto second = book->insertSubsectionToNext(1, "第2卷", 0, {});
        first->insertChapterToNext(0, "二", 0, {}, {}, {});
        first->insertChapterToNext(1, "三", 0, {}, {}, {});
        second->insertChapterToNext(-1, "四", 0, {}, {}, {});
        second->insertChapterToNext(0, "五", 0, {}, {}, {});
        const auto two = first->getChapters(false).at(1);
        if (synced) {
            // Every record known to the cloud as it is here, with a mark moved earlier.
            QVERIFY(book->setYunId(7));
            qint64 cloudId = 100;
            for (const auto &volume : {first, second}) {
                volume->setYunId(++cloudId);
                volume->setYunUpdatedAt(volume->updatedAt());
                for (const auto &chapter : volume->getChapters(false)) {
                    chapter->setYunId(++cloudId);
                    chapter->setYunUpdatedAt(chapter->updatedAt());
                }
            }
            book->settlePlaceMarks();
            QThread::msleep(5);
            QVERIFY(second->moveChapter(1, 0));
            QVERIFY(book->placesKnown());
            QVERIFY(book->placedHereAt(PlaceMarks::Chapter,
                                       second->getChapters(false).at(0)->id().toLongLong())
                        .isValid());
        }
        QThread::msleep(5); // a stamp written by the failed change would differ

        if (operation == "restore chapter and volume") {
            // Into a live volume a restore writes the chapter's row alone; a volume that had
            // gone comes back with it.
            QVERIFY(two->deleteThisChapter());
            first->getChapters(false).removeOne(two);
            QVERIFY(first->deleteThisSubsection());
        } else if (operation == "restore volume") {
            QVERIFY(second->deleteThisSubsection());
        } else if (operation == "relink chapters") {
            exec(path, "update PnChapter set nextId = -1 where subId = ?", {first->id()});
            first->getChapters(false).swapItemsAt(0, 2); // the list order wins over the file
        }
        const QStringList fileBefore = fileState(path);
        const QStringList memoryBefore = memoryState(book, {two});

        // The second catalogue row written in the change fails, or the place mark.
        exec(path, "create table failAfter(n integer)");
        exec(path, "insert into failAfter values (?)", {markFails ? 1000 : 1});
        for (const char *table : {"PnChapter", "PnSub", "PnBookMsg"}) {
            for (const char *event : {"update", "insert"}) {
                const bool marks = QLatin1String(table) == QLatin1String("PnBookMsg");
                exec(path, QString("create trigger fail_%1_%2 before %2 on %1 begin "
                                   "update failAfter set n = n - 1; "
                                   "select raise(abort, 'disk I/O error') "
                                   "where (select n from failAfter) < 0 %3; end")
                               .arg(table, event, marks && markFails ? "or 1" : ""));
            }
        }

        bool ok = true;
        if (operation == "delete chapter")
            ok = two->deleteThisChapter();
        else if (operation == "restore chapter and volume")
            ok = two->recoverDeletedThisChapter();
        else if (operation == "move chapter")
            ok = first->moveChapter(0, 3);
        else if (operation == "move chapter to volume")
            ok = first->moveChapter(0, second, 1);
        else if (operation == "insert chapter")
            ok = !first->insertChapterToNext(0, "新", 0, {}, {}, {}).isNull();
        else if (operation == "delete volume")
            ok = second->deleteThisSubsection();
        else if (operation == "restore volume")
            ok = second->recoverThisDeletedSub();
        else if (operation == "insert volume")
            ok = !book->insertSubsectionToNext(1, "新卷", 0, {}).isNull();
        else if (operation == "move volume")
            ok = book->moveSubsection(2, 1);
        else if (operation == "relink chapters") {
            first->resetChapterNextIds();
            ok = scalar(path, "select count(*) from PnChapter where subId = ? and nextId = -1",
                        {first->id()}) == 1;
        }
        QVERIFY(!ok);
        QVERIFY(!book->getMaster()->lastError().isEmpty());

        exec(path, "drop table failAfter");
        for (const char *table : {"PnChapter", "PnSub", "PnBookMsg"}) {
            for (const char *event : {"update", "insert"})
                exec(path, QString("drop trigger fail_%1_%2").arg(table, event));
        }
        QCOMPARE(fileState(path), fileBefore);
        QCOMPARE(memoryState(book, {two}), memoryBefore);
    }

    void cloudStateOfVolumes()
    {
        const auto book = newBook();
        const QString path = pathOf(book);
        QCOMPARE(book->getSubsections(false).at(1)->getCloudStatus(true),
                 int(CloudStatus::NeedUpload));
        QVERIFY(book->setYunId(3));
        exec(path, "update PnSub set yunId = id, yunUpdatedAt = '2000-01-01T00:00:00.000'");
        exec(path, "update PnChapter set yunId = id, yunMd5 = md5, yunUpdatedAt = updatedAt, "
                   "yunTextUpdatedAt = textUpdatedAt");
        const auto second = reopen(book);
        // Only ordinary volumes compare their own times; the others report their chapters.
        QCOMPARE(second->getSubsections(false).at(0)->getCloudStatus(true),
                 int(CloudStatus::Synced));
        QCOMPARE(second->getSubsections(false).at(1)->getCloudStatus(true), 3);
        QCOMPARE(second->getOutline()->getCloudStatus(true), int(CloudStatus::Synced));
        // A chapter without a local change time does not count.
        exec(path, "update PnChapter set updatedAt = null, yunMd5 = 'X'");
        const auto third = reopen(book);
        QCOMPARE(third->getOutline()->getCloudStatus(true), int(CloudStatus::Synced));
        // A new volume that never went up needs an upload.
        const auto fresh = third->insertSubsectionToNext(1, "新卷", 0, {});
        QCOMPARE(fresh->getCloudStatus(true) & CloudStatus::NeedUpload,
                 int(CloudStatus::NeedUpload));
    }

    // A job writes chapters (a cloud time and the name) while the interface reads them and
    // the volume's state, round after round: each value is read whole (the sanitizer build
    // reports a torn read), and after each change the cached state is the one the chapters
    // give, never an answer computed before the change.
    void cloudStateWhileAJobWritesChapters()
    {
        const auto book = newBook();
        QVERIFY(book->setYunId(3));
        const QString path = pathOf(book);
        const auto volume = book->getSubsections(false).at(1);
        const QDateTime t = QDateTime::currentDateTime().addDays(-1);
        QList<QSharedPointer<OneChapter>> chapters;
        DBUtil::transaction(path, [&] {
            for (int i = 0; i < 120; ++i) {
                const auto c = volume->insertChapterToNext(-1, QString("第%1章").arg(i), 100 + i,
                                                           QString(), t, t);
                QVERIFY(c);
                c->setTextUpdatedAt(t);
                chapters.prepend(c);
            }
        });
        QCOMPARE(volume->getChapters(false).first(), chapters.first());

        constexpr int kRounds = 400;
        QSemaphore go;
        QSemaphore written;
        QScopedPointer<QThread> job(QThread::create([&] {
            DBUtil::transaction(path, [&] {
                for (int r = 0; r < kRounds; ++r) {
                    go.acquire();
                    const auto &c = chapters.at(r % 2);
                    c->setYunUpdatedAt(r % 4 < 2 ? t.addSecs(1) : t);
                    c->setName(QString("第%1回").arg(r));
                    written.release();
                }
            });
        }));
        job->start();
        QStringList stale;
        qsizetype read = 0;
        for (int r = 0; r < kRounds; ++r) {
            go.release();
            do {
                volume->getCloudStatus(true);
                for (const auto &c : std::as_const(chapters))
                    read += c->name().size() + c->yunUpdatedAt().isValid();
            } while (!written.tryAcquire());
            const int cached = volume->getCloudStatus(false);
            const int fresh = volume->getCloudStatus(true);
            if (cached != fresh)
                stale << QString("round %1: %2 instead of %3").arg(r).arg(cached).arg(fresh);
        }
        QVERIFY(job->wait(60000));
        QVERIFY(read > 0);
        QVERIFY2(stale.isEmpty(), qPrintable(stale.join(", ")));
        QCOMPARE(chapters.at(1)->name(), QString("第%1回").arg(kRounds - 1));
    }
};

PN_TEST_MAIN(TestOneSubsection)
#include "tst_onesubsection.moc"
