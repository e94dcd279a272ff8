// Two computers of one author, two book files and one real service: a volume one computer
// deleted with its cloud copy stays deleted on both and in the cloud, whatever order the
// two sync in; only chapters the other computer changed in it before it heard of the
// deletion bring it back, with their texts.

#include "book/booktypes.h"
#include "book/onebook.h"
#include "book/onechapter.h"
#include "book/onesubsection.h"
#include "net/cloudutil.h"
#include "net/uploadbook.h"
#include "tests/net/netwait.h"
#include "tests/net/syncfixture.h"
#include "tests/support/booklayout.h"
#include "tests/support/testworld.h"

#include <QDateTime>

namespace {

using Volume = QSharedPointer<OneSubsection>;

const QString kSecond = QStringLiteral("第二卷");
const QString kThird = QStringLiteral("第三卷");

Volume volumeNamed(const Book &book, const QString &name)
{
    for (const auto &volume : book->getSubsections(false)) {
        if (volume->name() == name)
            return volume;
    }
    return Volume();
}

} // namespace

class TestCloudVolumes : public SyncFixture
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void deletedVolumeStaysDeleted_data();
    void deletedVolumeStaysDeleted();
    void volumeWithAChangedChapterComesBackWithIt_data();
    void volumeWithAChangedChapterComesBackWithIt();
    void chapterMovedOutGoesThereBeforeItsVolumeIsJudged_data();
    void chapterMovedOutGoesThereBeforeItsVolumeIsJudged();
    void emptyRecordOfADeletedVolumeMakesNoVolume_data();
    void emptyRecordOfADeletedVolumeMakesNoVolume();

private:
    // A and a fully pulled B, in step, with 第二卷 (二之一, 二之二) and 第三卷 (三之一).
    bool inStep(Book &a, Book &b);
    // The catalogue's deletion of a volume with its cloud copy.
    bool deleteVolume(const Book &book, const QString &name);
    // Both computers sync after A's deletion: each pulls then uploads (A again at the end),
    // or both upload, then both pull. B's notes of those runs are added to bNotes.
    bool syncBoth(const Book &a, const Book &b, bool pullFirst, QString *bNotes);
    QStringList cloudLayout(const Book &book)
    {
        return BookLayout::cloudVolumes(m_service, m_userId, book->getYunId());
    }
    UploadBook upload(const UploadBook &record, bool *ok);
};

void TestCloudVolumes::initTestCase()
{
    QVERIFY(logIn(QStringLiteral("volumes@pennora.test")));
}

void TestCloudVolumes::cleanup()
{
    closeBooks();
}

bool TestCloudVolumes::inStep(Book &a, Book &b)
{
    a = newBook(QStringLiteral("分卷删除"));
    const struct
    {
        QString volume;
        QStringList chapters;
    } added[] = {{kSecond, {QStringLiteral("二之一"), QStringLiteral("二之二")}},
                 {kThird, {QStringLiteral("三之一")}}};
    for (const auto &item : added) {
        const Volume volume = a->insertSubsectionToNext(a->getSubsections(false).size() - 1,
                                                        item.volume, 0, QDateTime());
        if (!volume)
            return false;
        for (qsizetype i = 0; i < item.chapters.size(); ++i) {
            const Chapter chapter = volume->insertChapterToNext(
                i - 1, item.chapters.at(i), 0, QString(), QDateTime(), QDateTime());
            if (!chapter || !chapter->setText(item.chapters.at(i) + QStringLiteral("的正文")))
                return false;
        }
    }
    if (!sync(a, false, true).message.isEmpty() || a->getYunId() < 1)
        return false;
    b = copyOf(a);
    const SyncOutcome down = sync(b, true, false, true);
    return down.finished && down.message.isEmpty() &&
           BookLayout::volumes(b) == BookLayout::volumes(a);
}

bool TestCloudVolumes::deleteVolume(const Book &book, const QString &name)
{
    const Volume volume = volumeNamed(book, name);
    if (!volume)
        return false;
    UploadSub record;
    record.setSubId(volume->yunId().toLongLong());
    if (!volume->deleteThisSubsection())
        return false;
    book->getSubsections(false).removeOne(volume);
    bool done = false;
    bool ok = false;
    CloudUtil::deleteUserSubs({record}, [&](bool success, const QString &) {
        ok = success;
        done = true;
    });
    return waitFor([&] { return done; }) && ok;
}

bool TestCloudVolumes::syncBoth(const Book &a, const Book &b, bool pullFirst, QString *bNotes)
{
    const auto step = [&](const Book &book, bool pull, bool upload) {
        const SyncOutcome run = sync(book, pull, upload);
        if (!run.finished || !run.message.isEmpty() || !run.conflicts.isEmpty()) {
            qWarning() << "sync failed:" << run.message << run.conflicts.size();
            return false;
        }
        if (book == b)
            *bNotes += run.notes;
        return true;
    };
    if (pullFirst)
        return step(a, true, true) && step(b, true, true) && step(a, true, true);
    return step(a, false, true) && step(b, false, true) && step(a, true, false) &&
           step(b, true, false);
}

UploadBook TestCloudVolumes::upload(const UploadBook &record, bool *ok)
{
    UploadBook reply;
    bool done = false;
    *ok = false;
    CloudUtil::uploadMsg(record, [&](const UploadBook &book, bool success, const QString &) {
        reply = book;
        *ok = success;
        done = true;
    });
    if (!waitFor([&] { return done; }))
        *ok = false;
    return reply;
}

// ---------------------------------------------------------------- through both computers

void TestCloudVolumes::deletedVolumeStaysDeleted_data()
{
    QTest::addColumn<bool>("pullFirst");
    QTest::newRow("each pulls, then uploads") << true;
    QTest::newRow("both upload, then both pull") << false;
}

// A deletes one volume, both sync; then another, and both sync again. Each deletion holds
// on both computers and in the cloud, and B's recycle bin holds each volume with its
// chapters.
void TestCloudVolumes::deletedVolumeStaysDeleted()
{
    QFETCH(bool, pullFirst);
    Book a, b;
    QVERIFY(inStep(a, b));
    const QStringList before = BookLayout::volumes(a);
    QCOMPARE(before.size(), 3);

    const struct
    {
        QString volume;
        QStringList chapters;
    } rounds[] = {{kSecond, {QStringLiteral("二之一"), QStringLiteral("二之二")}},
                  {kThird, {QStringLiteral("三之一")}}};
    QStringList expected = before;
    for (const auto &round : rounds) {
        QVERIFY(deleteVolume(a, round.volume));
        expected.removeIf([&](const QString &v) { return v.startsWith(round.volume + '['); });
        QCOMPARE(BookLayout::volumes(a), expected);
        QString notes;
        QVERIFY(syncBoth(a, b, pullFirst, &notes));
        QCOMPARE(BookLayout::volumes(a), expected);
        QCOMPARE(BookLayout::volumes(b), expected);
        QCOMPARE(cloudLayout(a), expected);
        QCOMPARE(BookLayout::recycledChapters(b, round.volume, true), round.chapters);

        // Nothing comes back later either.
        QVERIFY(syncBoth(a, b, true, &notes));
        QVERIFY(syncBoth(a, b, false, &notes));
        QCOMPARE(BookLayout::volumes(a), expected);
        QCOMPARE(BookLayout::volumes(b), expected);
        QCOMPARE(cloudLayout(a), expected);
    }
}

void TestCloudVolumes::volumeWithAChangedChapterComesBackWithIt_data()
{
    QTest::addColumn<bool>("pullFirst");
    QTest::addColumn<bool>("newChapter"); // else B changes the text of 二之一
    QTest::newRow("each pulls, then uploads; a new chapter") << true << true;
    QTest::newRow("each pulls, then uploads; a changed chapter") << true << false;
    QTest::newRow("both upload, then both pull; a new chapter") << false << true;
    QTest::newRow("both upload, then both pull; a changed chapter") << false << false;
}

// B writes into 第二卷 before it hears that A deleted it. That chapter keeps the volume on B
// and brings it back to the cloud and to A, with its text; the rest of the volume stays
// deleted everywhere and is in B's recycle bin.
void TestCloudVolumes::volumeWithAChangedChapterComesBackWithIt()
{
    QFETCH(bool, pullFirst);
    QFETCH(bool, newChapter);
    Book a, b;
    QVERIFY(inStep(a, b));
    QStringList expected = BookLayout::volumes(a);
    const Volume secondOnB = volumeNamed(b, kSecond);
    const QString text = QStringLiteral("B在第二卷写的");
    Chapter written;
    if (newChapter) {
        written = secondOnB->insertChapterToNext(1, QStringLiteral("二之三"), 0, QString(),
                                                 QDateTime(), QDateTime());
    } else {
        written = chapterNamed(b, QStringLiteral("二之一"));
    }
    QVERIFY(written && written->setText(text));
    const QString name = written->name();
    QStringList recycled{QStringLiteral("二之一"), QStringLiteral("二之二")};
    recycled.removeOne(name);

    QVERIFY(deleteVolume(a, kSecond));
    QString notes;
    QVERIFY(syncBoth(a, b, pullFirst, &notes));
    // Told once, by the pull that found the volume deleted.
    const QString told =
        QStringLiteral("● 分卷【第二卷】已在云端删除，本地有未上传的修改，已保留\n");
    QCOMPARE(notes.count(told), pullFirst ? 1 : 0);

    // The volume keeps its place, between the first and the third.
    expected[1] = kSecond + '[' + name + ']';
    QCOMPARE(BookLayout::volumes(b), expected);
    QCOMPARE(volumeNamed(b, kSecond), secondOnB);
    QCOMPARE(written->getText(), text);
    QCOMPARE(BookLayout::recycledChapters(b, kSecond, true), QStringList());
    QCOMPARE(BookLayout::recycledChapters(b, kSecond, false), recycled);
    QCOMPARE(cloudLayout(a), expected);
    QCOMPARE(BookLayout::volumes(a), expected);
    QCOMPARE(sync(a, true, false, true).message, QString());
    QCOMPARE(chapterNamed(a, name)->getText(), text);
    QCOMPARE(chapterNamed(a, name)->getSubsection().toStrongRef()->name(), kSecond);
    // A's own recycle bin keeps what it deleted.
    QCOMPARE(BookLayout::recycledChapters(a, kSecond, true),
             (QStringList{QStringLiteral("二之一"), QStringLiteral("二之二")}));

    // The next syncs say nothing more and change nothing.
    notes.clear();
    QVERIFY(syncBoth(a, b, true, &notes));
    QVERIFY(syncBoth(a, b, false, &notes));
    QCOMPARE(notes, QString());
    QCOMPARE(BookLayout::volumes(a), expected);
    QCOMPARE(BookLayout::volumes(b), expected);
    QCOMPARE(cloudLayout(a), expected);
    QCOMPARE(written->getCloudStatus(), int(CloudStatus::Synced));
}

void TestCloudVolumes::chapterMovedOutGoesThereBeforeItsVolumeIsJudged_data()
{
    QTest::addColumn<bool>("pullFirst");
    QTest::newRow("each pulls, then uploads") << true;
    QTest::newRow("both upload, then both pull") << false;
}

// A moves 二之一 out of 第二卷 into 第三卷 and syncs, then deletes 第二卷 with its cloud copy;
// B has a text waiting in 第三卷, none in 第二卷. B's pull takes 二之一 where A put it, so
// 第二卷 holds nothing with changes waiting: it goes to B's recycle bin without a word, and
// neither B's upload nor anything later brings it back.
void TestCloudVolumes::chapterMovedOutGoesThereBeforeItsVolumeIsJudged()
{
    QFETCH(bool, pullFirst);
    Book a, b;
    QVERIFY(inStep(a, b));
    const Volume second = volumeNamed(a, kSecond);
    const Volume third = volumeNamed(a, kThird);
    QVERIFY(second->moveChapter(0, third, 1));
    QCOMPARE(sync(a, true, true).message, QString());
    QVERIFY(deleteVolume(a, kSecond));
    const QStringList expected = BookLayout::volumes(a);
    QCOMPARE(expected.last(), kThird + QStringLiteral("[三之一 二之一]"));

    const Chapter mended = chapterNamed(b, QStringLiteral("三之一"));
    QVERIFY(mended->setText(QStringLiteral("B改了三之一")));
    QString notes;
    QVERIFY(syncBoth(a, b, pullFirst, &notes));
    QVERIFY2(!notes.contains(QStringLiteral("已保留")), qPrintable(notes));
    QCOMPARE(BookLayout::volumes(b), expected);
    QCOMPARE(cloudLayout(a), expected);
    QCOMPARE(BookLayout::volumes(a), expected);
    QCOMPARE(BookLayout::recycledChapters(b, kSecond, true), QStringList{QStringLiteral("二之二")});
    QCOMPARE(chapterNamed(a, QStringLiteral("三之一"))->getText(), QStringLiteral("B改了三之一"));

    QVERIFY(syncBoth(a, b, true, &notes));
    QVERIFY(syncBoth(a, b, false, &notes));
    QVERIFY2(!notes.contains(QStringLiteral("已保留")), qPrintable(notes));
    QCOMPARE(BookLayout::volumes(a), expected);
    QCOMPARE(BookLayout::volumes(b), expected);
    QCOMPARE(cloudLayout(a), expected);
}

// ---------------------------------------------------------------- the service

void TestCloudVolumes::emptyRecordOfADeletedVolumeMakesNoVolume_data()
{
    QTest::addColumn<bool>("deleted");     // the record names a volume deleted in this book
    QTest::addColumn<bool>("withChapter"); // the record carries a new chapter
    QTest::addColumn<bool>("made");        // a live volume holds what the record sent
    QTest::newRow("deleted, empty") << true << false << false;
    QTest::newRow("deleted, with a chapter") << true << true << true;
    QTest::newRow("unknown id, empty") << false << false << true;
}

// A volume record naming a volume deleted in the book is made again, as a new volume, only
// with a chapter to hold; an empty one is left out of the reply and of the cloud copy.
void TestCloudVolumes::emptyRecordOfADeletedVolumeMakesNoVolume()
{
    QFETCH(bool, deleted);
    QFETCH(bool, withChapter);
    QFETCH(bool, made);
    Book a = newBook(QStringLiteral("服务端分卷"));
    const Volume volume =
        a->insertSubsectionToNext(a->getSubsections(false).size() - 1, kSecond, 0, QDateTime());
    QVERIFY(volume);
    QCOMPARE(sync(a, false, true).message, QString());
    const qint64 subId = volume->yunId().toLongLong();
    QVERIFY(subId > 0);
    QVERIFY(deleteVolume(a, kSecond));
    const QStringList left = cloudLayout(a);
    QVERIFY(!left.join(QString()).contains(kSecond));

    UploadSub sub;
    sub.setSubId(deleted ? subId : subId + 1000);
    sub.setSubName(kSecond);
    sub.setPosition(4242);
    sub.setUpdatedAt(QDateTime::currentDateTime());
    if (withChapter) {
        UploadChap chapter;
        chapter.setChapName(QStringLiteral("新章"));
        chapter.setPosition(4343);
        chapter.setUpdatedAt(QDateTime::currentDateTime());
        sub.setUploadChaps({chapter});
    }
    UploadBook record;
    record.setBookId(a->getYunId());
    record.setBookName(a->getBookName());
    record.setUpdatedAt(QDateTime::currentDateTime());
    record.setUploadSubs({sub});
    bool ok = false;
    const UploadBook reply = upload(record, &ok);
    QVERIFY(ok);

    QCOMPARE(reply.getUploadSubs().size(), made ? 1 : 0);
    QStringList expected = left;
    if (made) {
        const UploadSub answered = reply.getUploadSubs().first();
        QCOMPARE(answered.getPosition(), qint64(4242));
        QVERIFY(answered.getSubId() > subId);
        // A whole upload without places ("order", "after" or "keepPlaces") states the order
        // as its array: the one volume it sends is the first, and the others keep theirs.
        expected.prepend(kSecond + '[' + (withChapter ? QStringLiteral("新章") : QString()) + ']');
    }
    QCOMPARE(cloudLayout(a), expected);
}

PN_TEST_MAIN(TestCloudVolumes)
#include "tst_cloudvolumes.moc"
