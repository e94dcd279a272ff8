/*
 * Checks how a chapter object behaves against a real book file, through success, refusal and
 * failure. The usual path is to change a chapter through one book object, then reopen the file as
 * a second object and compare, with direct SQL for what the objects don't show. Failures are
 * provoked by locking or damaging the file, limiting its size, deleting rows or changing the key.
 * For the key cases the program copies itself with an edited configuration and starts the copy on
 * the same book, where one of the two child functions does the saving. In the parent run those two
 * functions skip themselves.
 */
#include "book/booktypes.h"
#include "book/wordcounter.h"
#include "core/constants.h"
#include "core/encryptutil.h"
#include "db/pntext.h"
#include "tests/book/bookfixture.h"
#include "tests/book/filesizelimit.h"
#include "tests/support/damagedfile.h"
#include "tests/support/lockedfile.h"
#include "tests/support/testworld.h"

#include <QProcess>
#include <QtTest>

using namespace BookFixture;

namespace {

// Carries the path of the book from the parent run to the child process. When it is unset, the
// child functions skip.
const char *const kChildBookVariable = "PN_CHILD_BOOK";

} // namespace

// The chapter object: its text, versions, cloud state and recycling.
class TestOneChapter : public QObject
{
    Q_OBJECT

    QSharedPointer<OneBook> m_book;
    QSharedPointer<OneBook> m_second; // a second object on the same file, read afresh

    // The tests' standard chapter: the first one of the volume at index 1. It comes from the lists
    // the book object holds, so two calls on one book are meant to give the same chapter, while
    // index 0 is left as a second volume to move into.
    QSharedPointer<OneChapter> prologue(const QSharedPointer<OneBook> &book)
    {
        return book->getSubsections(false).at(1)->getChapters(false).first();
    }

    QSharedPointer<OneChapter> freshPrologue()
    {
        // The reopened book is kept in a member because a chapter does not keep its book alive:
        // without an owner the returned chapter could read nothing. The next call replaces the
        // member, so finish with one fresh chapter before asking for another.
        m_second = reopen(m_book);
        return prologue(m_second);
    }

private Q_SLOTS:
    // Run in a copy of the program folder with another chapter key (see otherKey below):
    // saves a text into the given book with that key. Skipped in a normal run.
    void childSavesWithItsOwnKey()
    {
        const QByteArray path = qgetenv(kChildBookVariable);
        if (path.isEmpty())
            QSKIP("runs only as the child of readFailuresAreNullAndSavesRefuse");
        const auto book = BookManager::openOneBook(QFile(QString::fromUtf8(path)));
        QVERIFY(book);
        // The parent left this chapter empty, so the save replaces nothing that this key could not
        // read.
        QVERIFY(prologue(book)->setText("另一把钥匙写的正文"));
    }

    // Run in a copy of the program folder whose chapter key is unusable (see
    // unusableKeyStoresNothing): every save of a text fails, naming why, and stores nothing.
    void childSaveWithUnusableKeyFails()
    {
        const QByteArray path = qgetenv(kChildBookVariable);
        if (path.isEmpty())
            QSKIP("runs only as the child of unusableKeyStoresNothing");
        const auto book = BookManager::openOneBook(QFile(QString::fromUtf8(path)));
        QVERIFY(book);
        const auto chapter = prologue(book);
        // Null and empty strings compare equal here, so this only says that no text comes back;
        // the refusals below carry the real check.
        QCOMPARE(chapter->getText(), QString());
        QVERIFY(!chapter->setText("没有钥匙的正文"));
        QVERIFY(!chapter->lastError().isEmpty());
        QVERIFY(!chapter->saveHistory(QStringLiteral("没有钥匙的旧文")));
        QVERIFY(!chapter->lastError().isEmpty());
    }

    // Qt Test calls this before each test function and again before each data row, so no row sees
    // the changes of another.
    void init() { m_book = newBook(); }
    void cleanup()
    {
        // Runs after a failed check too, so a row that returned early still lets go of its books
        // before the next one starts.
        m_second.reset();
        m_book.reset();
    }

    // storedLength is the number of UTF-16 units expected back, and emptyBlob tells whether the
    // stored bytes are empty as well.
    void storedText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("storedLength");
        QTest::addColumn<bool>("emptyBlob");

        QTest::newRow("empty") << QString() << 0 << true;
        // Two wide spaces, four more characters, a line break and eleven Latin characters make 18:
        // the indent and the break are stored too, not trimmed.
        QTest::newRow("short") << QString::fromUtf8("　　第一句。\nSecond line") << 18 << false;
        QTest::newRow("60000") << QString(60000, QChar(u'字')) << 60000 << false;
        // One unit over the limit: the save still succeeds and the last character is dropped.
        QTest::newRow("60001") << QString(60001, QChar(u'字')) << 60000 << false;
    }

    void storedText()
    {
        QFETCH(QString, text);
        QFETCH(int, storedLength);
        QFETCH(bool, emptyBlob);
        const QString path = pathOf(m_book);
        auto chapter = prologue(m_book);
        // Taken before the save, so that the stored time can be checked against it with a
        // tolerance of one millisecond.
        const QDateTime before = QDateTime::currentDateTime();
        QVERIFY(chapter->setText(text));

        const auto again = freshPrologue();
        QCOMPARE(again->getText(), text.left(storedLength));
        // The expected count is that of the cut text, not of the text passed in: the 60001 row
        // must count the 60000 characters that were kept.
        QCOMPARE(again->count().toInt(),
                 storedLength ? WordCounter::count(text.left(60000), 0) : 0);
        QVERIFY(again->textUpdatedAt() >= before.addMSecs(-1));
        const QByteArray blob = again->getTextBytes();
        QCOMPARE(blob.isEmpty(), emptyBlob);
        // The digest is taken over the stored bytes, not over the readable text, and the chapter
        // and its text row must carry the same one.
        QCOMPARE(again->md5(), EncryptUtil::md5(blob));
        QCOMPARE(scalar(path, "select count(*) from PnText where md5 = ? and id = ?",
                        {again->md5(), again->textId()}),
                 1);
        // The same text gives the same blob: the digest tells equal texts.
        QVERIFY(chapter->setText(text));
        QCOMPARE(freshPrologue()->getTextBytes(), blob);
    }

    void countFollowsTheBookMode()
    {
        QVERIFY(m_book->setWordCountType(WordCountType::ChineseOnly));
        auto chapter = prologue(m_book);
        // Only 中 and 文 count in this mode; the letters, the space and the full stop do not, which
        // gives 2.
        QVERIFY(chapter->setText("ab 中文。"));
        QCOMPARE(chapter->count().toInt(), 2);
        // A count passed by the caller is stored as it is, in place of the counted 2.
        QVERIFY(chapter->setText("ab 中文。", 99));
        QCOMPARE(freshPrologue()->count().toInt(), 99);
    }

    void unreadableBlobs_data()
    {
        QTest::addColumn<QByteArray>("blob");
        // Properly encrypted, but with a key of 32 'k' bytes, so the length is right and only the
        // decryption can fail.
        QTest::newRow("other key")
            << EncryptUtil::encryptAES(QByteArray(32, 'k'), QString("秘密的文字").toUtf8());
        // AES works on blocks of 16 bytes, so 17 bytes cannot be a whole ciphertext.
        QTest::newRow("not whole blocks") << QByteArray(17, 'x');
        // A marker, not a blob: the test deletes the row when it sees this word.
        QTest::newRow("missing row") << QByteArray("drop");
    }

    void unreadableBlobs()
    {
        QFETCH(QByteArray, blob);
        const QString path = pathOf(m_book);
        auto chapter = prologue(m_book);
        QVERIFY(chapter->setText("原文"));
        if (blob == "drop")
            exec(path, "delete from PnText where id = ?", {chapter->textId()});
        else
            exec(path, "update PnText set text = ? where id = ?", {blob, chapter->textId()});
        QCOMPARE(chapter->getText(), QString());
        // The static function must cope with the same bytes without a chapter. For the last row it
        // gets the four bytes of the marker, again no whole block.
        QCOMPARE(OneChapter::decryptText(blob), QString());
    }

    // A text that cannot be read is a null string with a reason, never an empty chapter,
    // and a save refuses to replace it: the stored text stays whole.
    void readFailuresAreNullAndSavesRefuse_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("file locked by another program") << "lock";
        QTest::newRow("damaged text page") << "damage";
        QTest::newRow("written with another chapter key") << "key";
    }

    void readFailuresAreNullAndSavesRefuse()
    {
        QFETCH(QString, failure);
        const QString path = pathOf(m_book);
        const QString original = QString(3009, QChar(u'文'));
        // The other program finds an empty chapter, which it may fill with its own key.
        QVERIFY(prologue(m_book)->setText(failure == "key" ? QString() : original));
        const QByteArray blob = prologue(m_book)->getTextBytes();
        // The book object and the database connection go before the file is damaged or handed to
        // the child, so that the open below reads the file as it is afterwards.
        m_book.reset();
        DBUtil::removeDatabase(path);

        std::unique_ptr<LockedFile> lock;
        if (failure == "damage") {
            QVERIFY(DamagedFile::damageRootOf(path, "PnText"));
        } else if (failure == "key") {
            runInProgramCopyWithKey(path, QByteArray(32, 'Q').toBase64(),
                                    "childSavesWithItsOwnKey");
            // A failed check inside the helper returns from the helper only, so the failure has to
            // be asked for here to stop this function as well.
            if (QTest::currentTestFailed())
                return;
        }
        m_book = BookManager::openOneBook(QFile(path));
        QVERIFY(m_book);
        const auto chapter = prologue(m_book);
        QVERIFY(chapter);
        const QByteArray otherKeyBlob = failure == "key" ? chapter->getTextBytes() : QByteArray();
        // The chapter was empty before the child ran, so bytes here prove that the child really
        // saved something.
        if (failure == "key")
            QVERIFY(!otherKeyBlob.isEmpty());
        if (failure == "lock") {
            // Locked only now, because opening the book and finding the chapter read the file too;
            // earlier, those would fail instead of getText.
            lock = std::make_unique<LockedFile>(path);
            QVERIFY(lock->isLocked());
        }

        const QString read = chapter->getText();
        // isNull rather than a comparison with QString(), which an empty string would pass as
        // well. A caller tells an unreadable text from an empty chapter by this difference.
        QVERIFY2(read.isNull(), qPrintable(read.left(20)));
        QVERIFY(!chapter->lastError().isEmpty());
        const QString countBefore = chapter->count().toString();
        // Both ways of saving must refuse: the plain one, and the one that first stores the old
        // text as a version.
        for (const bool historyFirst : {false, true}) {
            QVERIFY(!chapter->setText(QStringLiteral("十一个字的新正文。。"), QVariant(),
                                      QDateTime(), historyFirst));
            QVERIFY(!chapter->lastError().isEmpty());
        }
        QCOMPARE(chapter->count().toString(), countBefore);

        if (failure == "lock") {
            lock->release();
            QCOMPARE(chapter->getText(), original); // nothing cached the failure
            QCOMPARE(chapter->getTextBytes(), blob);
        } else if (failure == "key") {
            // The other program's text is still there, byte for byte, and no version of
            // the refused saves was added.
            QCOMPARE(chapter->getTextBytes(), otherKeyBlob);
            QCOMPARE(scalar(path, "select count(*) from PnText where chapId = ?", {chapter->id()}),
                     1);
        }
    }

    // The autosave pattern: a worker saves the text while the catalogue renames and moves
    // the same chapter. The save waits for the write lock and must not write back the row
    // as it was before it waited.
    void saveWaitingForTheLockKeepsRenameAndMove()
    {
        const QString path = pathOf(m_book);
        // The volume starts with the prologue; the two inserts make it prologue, 二, 三.
        const auto volume = m_book->getSubsections(false).at(1);
        auto chapter = volume->getChapters(false).first();
        volume->insertChapterToNext(0, "二", 0, {}, {}, {});
        volume->insertChapterToNext(1, "三", 0, {}, {}, {});

        std::atomic<bool> saved{false};
        // The worker holds its own pointer to the chapter but only a reference to the flag, so it
        // has to finish before this function returns.
        std::unique_ptr<QThread> worker(
            QThread::create([chapter, &saved] { saved = chapter->setText("自动保存的正文"); }));
        bool moved = false;
        // The rename and the move happen inside one transaction while the save is waiting, so the
        // save can go on only after both are in the file.
        DBUtil::transaction(path, [&] {
            worker->start();
            // The worker's save now waits for the lock this thread holds.
            QDeadlineTimer patience(60000);
            // Polls until the save is seen waiting, for at most 60 seconds. Without this the
            // worker might start late, and the test would pass without the two ever meeting.
            while (DBUtil::beginsWaiting(path) == 0 && !patience.hasExpired())
                QThread::msleep(1);
            // A failure here leaves the lambda only. moved then stays false, and the check after
            // the wait ends the function.
            QVERIFY2(DBUtil::beginsWaiting(path) > 0, "the save never asked for the lock");
            chapter->setName("改过的名字");
            // The target is counted before the chapter is taken out: from index 0 to 3 in a list
            // of three puts it behind the last one.
            moved = volume->moveChapter(0, 3);
        });
        QVERIFY(worker->wait(20000));
        QVERIFY(moved);
        QVERIFY(saved);

        const auto again = reopen(m_book);
        QStringList names;
        QSharedPointer<OneChapter> stored;
        for (const auto &c : again->getSubsections(false).at(1)->getChapters(false)) {
            names << c->name();
            // Found by id, since both its name and its position have changed.
            if (c->id() == chapter->id())
                stored = c;
        }
        QCOMPARE(names, (QStringList{"二", "三", "改过的名字"}));
        // A nextId of -1 marks the end of the chain. A stale row written back by the save would
        // bring the old link with it, and the volume would no longer have exactly one end.
        QCOMPARE(scalar(path, "select count(*) from PnChapter where subId = ? and nextId = -1",
                        {volume->id()}),
                 1);
        QVERIFY(stored);
        QCOMPARE(stored->getText(), QString("自动保存的正文"));
        QCOMPARE(stored->md5(), chapter->md5());
    }

    // Cutting at the limit never leaves half a surrogate pair at the end.
    void cutKeepsSurrogatePairs()
    {
        const QString pair = QString::fromUtf8("𠀀"); // one character, two code units
        QString text = QString(OneChapter::MaxTextLength - 2, QChar(u'字')) + pair;
        QCOMPARE(OneChapter::cutText(text), text); // exactly at the limit: whole
        text += QStringLiteral("尾");
        QCOMPARE(OneChapter::cutText(text), text.left(OneChapter::MaxTextLength));
        // Three units over the limit, which falls between the halves of the first pair. The cut
        // steps back by one unit and drops that pair whole, leaving MaxTextLength - 1.
        text = QString(OneChapter::MaxTextLength - 1, QChar(u'字')) + pair + pair;
        QCOMPARE(OneChapter::cutText(text), text.left(OneChapter::MaxTextLength - 1));
        auto chapter = prologue(m_book);
        // The save must cut in the same way as cutText, not only the function called alone.
        QVERIFY(chapter->setText(text));
        QCOMPARE(freshPrologue()->getText(), text.left(OneChapter::MaxTextLength - 1));
    }

    // A save that cannot write both rows reports failure and changes nothing,
    // in the file or in the object: never a new text beside an old digest.
    void failedSaveChangesNothing_data()
    {
        // Each statement has one placeholder, bound to the id of the chapter's text row. It
        // removes one of the two rows that a save has to update.
        QTest::addColumn<QString>("damage");
        QTest::newRow("text row gone") << "delete from PnText where id = ?";
        QTest::newRow("chapter row gone") << "delete from PnChapter where textId = ?";
    }

    void failedSaveChangesNothing()
    {
        QFETCH(QString, damage);
        const QString path = pathOf(m_book);
        auto chapter = prologue(m_book);
        QVERIFY(chapter->setText("第一版", 3));
        const QString md5 = chapter->md5();
        const QDateTime textTime = chapter->textUpdatedAt();
        const QByteArray blob = chapter->getTextBytes();
        exec(path, damage, {chapter->textId()});

        // The count of 103 differs from the stored 3, so a count kept from the refused save would
        // show up below.
        QVERIFY(!chapter->setText("第二版", 3 + 100));
        QCOMPARE(chapter->md5(), md5);
        QCOMPARE(chapter->count().toInt(), 3);
        QCOMPARE(chapter->textUpdatedAt(), textTime);
        // Finds a text row whose bytes have changed. With the text row deleted there is nothing to
        // find, so this matters for the row that lost its chapter: an update of the text made
        // before the failure must have been undone.
        QCOMPARE(scalar(path, "select count(*) from PnText where id = ? and text != ?",
                        {chapter->textId(), blob}),
                 0);
    }

    void historyFirst()
    {
        auto chapter = prologue(m_book);
        // The last argument asks for the text so far to be stored as a version before the new one
        // replaces it.
        QVERIFY(chapter->setText("旧的", QVariant(), QDateTime(), true));
        auto versions = chapter->getHistoryTexts();
        QCOMPARE(versions.size(), 1); // a chapter that never had text: an empty version
        QVERIFY(versions.first()->text().isEmpty());
        QVERIFY(versions.first()->md5().isEmpty());

        const QString oldMd5 = chapter->md5();
        QVERIFY(chapter->setText("新的", QVariant(), QDateTime(), true));
        versions = chapter->getHistoryTexts();
        QCOMPARE(versions.size(), 2);
        QCOMPARE(OneChapter::decryptText(versions.first()->text()), QString("旧的"));
        // The version keeps the digest the text had while it was current, so it can still be
        // matched with its bytes.
        QCOMPARE(versions.first()->md5(), oldMd5);
        QCOMPARE(versions.first()->count().toInt(), 2);
        QCOMPARE(chapter->getText(), QString("新的"));
    }

    // 32 rows at most, the current one included; the oldest version goes first,
    // never the current row, although it is the oldest row of all.
    void versionsArePruned()
    {
        const QString path = pathOf(m_book);
        auto chapter = prologue(m_book);
        for (int i = 1; i <= 40; ++i) {
            QVERIFY(chapter->saveHistory(QString("版本%1").arg(i)));
            // Keeps the saves at least 2 ms apart, so that times with millisecond precision differ
            // from one version to the next.
            QThread::msleep(2);
        }
        QCOMPARE(scalar(path, "select count(*) from PnText where chapId = ?", {chapter->id()}),
                 OneChapter::MaxTextRows);
        QCOMPARE(scalar(path, "select count(*) from PnText where id = ?", {chapter->textId()}), 1);
        const auto versions = chapter->getHistoryTexts();
        // One of the 32 rows is the current text, which leaves 31 versions. Of the 40 saved, the
        // first 9 are gone, so the list runs from 版本40, the newest, down to 版本10.
        QCOMPARE(versions.size(), OneChapter::MaxTextRows - 1);
        QCOMPARE(OneChapter::decryptText(versions.first()->text()), QString("版本40"));
        QCOMPARE(OneChapter::decryptText(versions.last()->text()), QString("版本10"));
    }

    void cloudState_data()
    {
        QTest::addColumn<bool>("uploaded");
        // Either SQL run on the file before it is reopened, or the word "save" for a save through
        // the chapter object.
        QTest::addColumn<QString>("change"); // applied to the synced row
        QTest::addColumn<int>("chapter");
        QTest::addColumn<int>("volume");

        QTest::newRow("never uploaded") << false << QString() << 2 << 2;
        QTest::newRow("in step") << true << QString() << 1 << 1;
        QTest::newRow("saved locally") << true << QString("save") << 3 << 3;
        QTest::newRow("cloud text newer")
            << true
            << "update PnChapter set yunTextUpdatedAt = '2999-01-01T00:00:00.000', yunMd5 = 'X'"
            << 5 << 5;
        // Without a local text time the chapter reports 21, the one status here that goes with
        // isTextOnlyInCloud; its volume still reports 1.
        QTest::newRow("never pulled")
            << true << "update PnChapter set textUpdatedAt = null, yunMd5 = 'X'" << 21 << 1;
        QTest::newRow("no local time at all")
            << true << "update PnChapter set updatedAt = null, yunMd5 = 'X'" << 4 << 1;
    }

    void cloudState()
    {
        QFETCH(bool, uploaded);
        QFETCH(QString, change);
        QFETCH(int, chapter);
        QFETCH(int, volume);
        const QString path = pathOf(m_book);
        if (uploaded) {
            QVERIFY(m_book->setYunId(9));
            // Copying the local ids, digests and times into the cloud columns makes both sides
            // equal. Each changed row then departs from this state in one respect.
            exec(path, "update PnSub set yunId = id, yunUpdatedAt = updatedAt");
            exec(path, "update PnChapter set yunId = id, yunMd5 = md5, yunUpdatedAt = updatedAt, "
                       "yunTextUpdatedAt = textUpdatedAt");
        }
        if (!change.isEmpty() && change != "save")
            exec(path, change);
        // m_book was loaded before the SQL ran, so the status has to come from a new object that
        // has read the changed rows.
        const auto book = reopen(m_book);
        auto ch = prologue(book);
        // This save comes after loading: it changes the local digest and time while the cloud
        // columns keep the old ones.
        if (change == "save")
            QVERIFY(ch->setText("本地新写的"));
        QCOMPARE(ch->getCloudStatus(), chapter);
        QCOMPARE(ch->isTextOnlyInCloud(), chapter == 21);
        QCOMPARE(book->getSubsections(false).at(1)->getCloudStatus(true), volume);
    }

    void recycleAndRestore()
    {
        const QString path = pathOf(m_book);
        const auto volume = m_book->getSubsections(false).at(1);
        auto first = volume->getChapters(false).first();
        auto middle = volume->insertChapterToNext(0, "中", 0, {}, {}, {});
        // Given a digest and times but no text, this chapter counts as having its text only in the
        // cloud, as the next check confirms.
        auto last = volume->insertChapterToNext(1, "末", 3, "M", QDateTime::currentDateTime(),
                                                QDateTime::currentDateTime());
        QVERIFY(last->isTextOnlyInCloud());
        last->setCount(12);
        // Gives the chapter a cloud id, so that the deletion has one to clear.
        middle->setYunId(8);

        QVERIFY(middle->deleteThisChapter());
        // Taking out the middle chapter must link its neighbours, first to last, both in the
        // object and in the file.
        QCOMPARE(first->nextId().toLongLong(), last->id().toLongLong()); // in memory
        QCOMPARE(scalar(path, "select nextId from PnChapter where id = ?", {first->id()}),
                 last->id().toLongLong());
        QCOMPARE(scalar(path,
                        "select count(*) from PnChapter where id = ? and isDelete = 1 and "
                        "yunId = 0 and yunMd5 is null",
                        {middle->id()}),
                 1);
        // A text only in the cloud keeps its cloud record's count; with the cloud copy
        // gone it is out of reach, and restoring it is refused: it would read as empty.
        QVERIFY(last->deleteThisChapter());
        QCOMPARE(scalar(path, "select count from PnChapter where id = ?", {last->id()}), 12);
        QVERIFY(last->isTextOutOfReach());
        QVERIFY(!middle->isTextOutOfReach());
        QVERIFY(!last->recoverDeletedThisChapter());
        QVERIFY(!last->lastError().isEmpty());
        QCOMPARE(scalar(path, "select isDelete from PnChapter where id = ?", {last->id()}), 1);

        // Restored into its own volume as a second chain end; the list relinks it.
        exec(path, "update PnSub set isDelete = 1 where id = ?", {volume->id()});
        QVERIFY(middle->recoverDeletedThisChapter(QVariant()));
        QCOMPARE(scalar(path, "select isDelete from PnSub where id = ?", {volume->id()}), 0);
        QCOMPARE(scalar(path, "select nextId from PnChapter where id = ?", {middle->id()}), -1);
        volume->getChapters(false).removeOne(last);
        // Removed before it is appended, so that it stands in the list once whether or not the
        // restore had already put it there.
        volume->getChapters(false).removeOne(middle);
        volume->getChapters(false).append(middle);
        // Until this call both the first and the restored chapter may end the chain. Afterwards
        // the links follow the list, and a reopened book gives 序章, 中.
        volume->resetChapterNextIds();
        QStringList names;
        // The chapter refers to its volume weakly; the book held in m_second keeps the volume
        // alive during the loop.
        for (const auto &c : freshPrologue()->getSubsection().toStrongRef()->getChapters(false))
            names << c->name();
        QCOMPARE(names, (QStringList{"序章", "中"}));

        QVERIFY(last->deleteThisChapterCompletely());
        QCOMPARE(scalar(path, "select count(*) from PnChapter where id = ?", {last->id()}), 0);
        QCOMPARE(scalar(path, "select count(*) from PnText where chapId = ?", {last->id()}), 0);
    }

    // A chapter kept beyond the life of its book fails softly instead of
    // reaching into the freed book.
    void outlivesItsBook()
    {
        QSharedPointer<OneChapter> orphan;
        {
            // The only owner of this book object is the block, so the book is freed at the closing
            // brace while the chapter lives on.
            const auto book = reopen(m_book);
            orphan = prologue(book);
            QVERIFY(orphan->setText("还在"));
        }
        QVERIFY(orphan->getBook().isNull());
        QCOMPARE(orphan->getText(), QString());
        QVERIFY(!orphan->setText("之后"));
        QVERIFY(!orphan->deleteThisChapter());
        QCOMPARE(orphan->getCloudStatus(), int(CloudStatus::NeedUpload));
        // The file still holds the text saved while the book existed, so the refused save and
        // deletion left it alone.
        QCOMPARE(freshPrologue()->getText(), QString("还在"));
    }

    // A single-property change the file refuses is not kept in memory either.
    void failedSetterKeepsTheFileValue_data()
    {
        QTest::addColumn<bool>("fullDisk");
        QTest::newRow("file locked by another program") << false;
        QTest::newRow("full disk") << true;
    }

    void failedSetterKeepsTheFileValue()
    {
        QFETCH(bool, fullDisk);
        const QString path = pathOf(m_book);
        auto chapter = prologue(m_book);
        const QString name = chapter->name();
        const QDateTime updated = chapter->updatedAt();
        {
            // Both obstacles live in this block only. They must be gone before the checks below
            // reopen the file and repeat the rename.
            std::unique_ptr<LockedFile> lock;
            std::unique_ptr<FileSizeLimit> limit;
            if (fullDisk) {
                limit = std::make_unique<FileSizeLimit>(1); // the journal cannot be written
            } else {
                lock = std::make_unique<LockedFile>(path);
                QVERIFY(lock->isLocked());
            }
            chapter->setName("新名字");
            chapter->setYunId(5);
        }
        QCOMPARE(chapter->name(), name);
        QCOMPARE(chapter->updatedAt(), updated);
        QCOMPARE(chapter->yunId().toLongLong(), 0);
        // The results of the setters are not looked at here; the failure is read from lastError.
        QVERIFY(!chapter->lastError().isEmpty());
        QCOMPARE(freshPrologue()->name(), name);
        // The same change must go through once the obstacle is gone: a failure may not leave the
        // chapter unable to save.
        chapter->setName("新名字");
        QCOMPARE(freshPrologue()->name(), QString("新名字"));
    }

    // A program whose chapter key is unusable stores no text as empty and calls it saved.
    void unusableKeyStoresNothing_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::newRow("empty") << QByteArray();
        // Valid base64, but only 16 bytes, half the length of the key with which the other child
        // test saves successfully.
        QTest::newRow("16 bytes") << QByteArray(16, 'Q').toBase64();
    }
    void unusableKeyStoresNothing()
    {
        QFETCH(QByteArray, key);
        const QString path = pathOf(m_book);
        // Counts every row of the text table, current texts included, so a version added by the
        // child's saveHistory would show as well.
        const qint64 versions = scalar(path, "select count(*) from PnText");
        runInProgramCopyWithKey(path, key, "childSaveWithUnusableKeyFails");
        const auto again = freshPrologue();
        QCOMPARE(again->getText(), QString());
        QCOMPARE(again->count().toInt(), 0);
        QCOMPARE(scalar(path, "select count(*) from PnText"), versions);
    }

    void namesAndVolumes()
    {
        auto chapter = prologue(m_book);
        // The colon, the slash and the question mark are removed from the name, and the rest is
        // kept in order.
        chapter->setName("第1章:开/始?");
        QCOMPARE(freshPrologue()->name(), QString("第1章开始"));

        const auto other = newBook(7, false, "另一本");
        const auto ownVolume = chapter->getSubsection().toStrongRef();
        // A volume of another book is refused, and the chapter must still point to its own volume
        // in the object and in the file.
        QVERIFY(!chapter->setSubsection(other->getSubsections(false).at(1)));
        QVERIFY(chapter->getSubsection().toStrongRef() == ownVolume);
        QCOMPARE(freshPrologue()->subId(), ownVolume->id());
        const auto relate = m_book->getSubsections(false).at(0);
        QVERIFY(chapter->setSubsection(relate));
        QCOMPARE(
            scalar(pathOf(m_book), "select subId from PnChapter where id = ?", {chapter->id()}),
            relate->id().toLongLong());
    }

private:
    // Copies this program into a folder of its own with a configuration that differs only
    // in the chapter key, and runs the one test function there on the book.
    void runInProgramCopyWithKey(const QString &bookPath, const QByteArray &key,
                                 const char *function)
    {
        // Deletes the folder with the copy and its configuration when the function returns, which
        // is after the wait for the child.
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString self = QCoreApplication::applicationFilePath();
        const QString copy = folder.filePath(QFileInfo(self).fileName());
        QVERIFY(QFile::copy(self, copy));
        QFile conf(QCoreApplication::applicationDirPath() + "/pennora.conf");
        QVERIFY(conf.open(QIODevice::ReadOnly));
        QByteArray text;
        for (const QByteArray &line : conf.readAll().split('\n')) {
            // Lines are compared without surrounding blanks, so an indented key is replaced too.
            // The remaining lines are copied, so the child differs from this run in its key alone.
            if (line.trimmed().startsWith("chapterKey"))
                text += "chapterKey = " + key + '\n';
            else
                text += line + '\n';
        }
        QFile otherConf(folder.filePath("pennora.conf"));
        QVERIFY(otherConf.open(QIODevice::WriteOnly));
        otherConf.write(text);
        // Closing writes out what is still buffered; the child must find the whole configuration
        // when it starts.
        otherConf.close();

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildBookVariable), bookPath);
        child.setProcessEnvironment(env);
        // A function name as argument makes Qt Test run that function alone.
        child.start(copy, {QString::fromLatin1(function)});
        QVERIFY(child.waitForFinished(60000));
        // The child exits with zero only if no check failed; otherwise its own output becomes the
        // message of the failure here.
        QVERIFY2(child.exitCode() == 0, child.readAllStandardOutput().constData());
    }
};

// The include that follows is needed because the class with Q_OBJECT is declared in a .cpp file,
// so its generated code has to be compiled in here.
PN_TEST_MAIN(TestOneChapter)
#include "tst_onechapter.moc"
