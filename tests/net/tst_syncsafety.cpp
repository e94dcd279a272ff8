// Two computers of one author, two book files and one real service: whatever either side
// saved is in a book, or in a conflict the author is offered; it is never replaced unseen,
// and neither side's moves, names and deletions are undone by the sync.

#include "book/bookmanager.h"
#include "book/booksyncstate.h"
#include "book/booktypes.h"
#include "book/onebook.h"
#include "book/onechapter.h"
#include "book/onesubsection.h"
#include "book/openeditors.h"
#include "book/synccontext.h"
#include "core/busevent.h"
#include "core/encryptutil.h"
#include "core/eventbus.h"
#include "core/settingutil.h"
#include "editor/conflictdealdialog.h"
#include "net/cloudmanager.h"
#include "net/cloudutil.h"
#include "net/uploadchap.h"
#include "tests/net/netwait.h"
#include "tests/net/syncfixture.h"
#include "tests/support/servicefixture.h"
#include "tests/support/testworld.h"
#include "tests/support/versionraise.h"

#include <QJsonDocument>
#include <QMutex>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>

namespace {

const QString kUploadMsg = QStringLiteral("cloud/action/uploadMsg");
const QString kUploadText = QStringLiteral("cloud/action/uploadUserChap");

// Counts how often a book's sync state was announced as a finished job with a message:
// what the shelf, the catalogue and the edit page tell the author.
class ToldSpy : public QObject
{
    Q_OBJECT
public:
    explicit ToldSpy(const Book &book)
        : m_book(book)
    {
        EventBus::subscribe(this, {BusEvent::bookSyncStateChanged});
    }
    ~ToldSpy() override { EventBus::unsubscribe(this); }
    QStringList told;

public slots:
    void onEventBus(int event, void *msg)
    {
        if (event != BusEvent::bookSyncStateChanged || msg != m_book.data())
            return;
        const BookSyncState::Snapshot state = m_book->getSyncState().snapshot();
        if (!state.running && !state.message.isEmpty())
            told << state.title + QLatin1Char('|') + state.message;
    }

private:
    Book m_book;
};

// Runs statements on a closed book file, as another program would.
bool changeFile(const QString &path, const std::function<bool(QSqlQuery &)> &change)
{
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "changeFile");
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(db);
            ok = change(query);
            query.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase("changeFile");
    return ok;
}

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

class TestSyncSafety : public SyncFixture
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void uploadNeverReplacesAnUnseenCloudText_data();
    void uploadNeverReplacesAnUnseenCloudText();
    void refusedTextLeavesTheLastSyncForThePull_data();
    void refusedTextLeavesTheLastSyncForThePull();
    void olderTextArrivingSecondIsRefused();
    void pullKeepsALocalMove();
    void specialVolumesKeepTheirNames();
    void keptChapterGoesUpAgainAndBlocksNothing();
    void uploadWithoutPullKeepsACloudDeletion();
    void partialUploadStartsItsOwnRun_data();
    void partialUploadStartsItsOwnRun();
    void partialUploadSendsOnlyLiveChapters_data();
    void partialUploadSendsOnlyLiveChapters();
    void pullDecidesOnTheEditorsLastTyping();
    void localDeletionStaysDeleted_data();
    void localDeletionStaysDeleted();
    void scriptedTwoComputers_data();
    void scriptedTwoComputers();
    void bookNoSyncMayTouchAsksTheServiceNothing_data();
    void bookNoSyncMayTouchAsksTheServiceNothing();

private:
    CloudChapter cloudChapter(const Book &book, const QString &name);
    bool deleteInCloud(const Chapter &chapter);
    // The author settles conflicts in the dialog, choice by choice; the texts shown on both
    // sides are added to offered.
    void settle(const Book &book, const QList<ConflictItem> &conflicts, QRandomGenerator &random,
                QStringList &offered);
};

void TestSyncSafety::initTestCase()
{
    QVERIFY(logIn(QStringLiteral("safe@pennora.test")));
}

void TestSyncSafety::init()
{
    m_service.clearRequests();
}

void TestSyncSafety::cleanup()
{
    closeBooks();
}

CloudChapter TestSyncSafety::cloudChapter(const Book &book, const QString &name)
{
    for (const CloudChapter &chapter : cloudChapters(book)) {
        if (chapter.name == name)
            return chapter;
    }
    return CloudChapter();
}

// The cloud delete another computer's catalogue sends.
bool TestSyncSafety::deleteInCloud(const Chapter &chapter)
{
    UploadChap record;
    record.setChapId(chapter->yunId().toLongLong());
    const auto volume = chapter->getSubsection().toStrongRef();
    record.setSubId(volume->subType().toInt() == SubType::Outline ? qint64(-2)
                                                                  : volume->yunId().toLongLong());
    bool done = false, ok = false;
    CloudUtil::deleteUserChaps({record}, [&](bool success, const QString &) {
        ok = success;
        done = true;
    });
    return waitFor([&] { return done; }) && ok;
}

// ---------------------------------------------------------------- texts

void TestSyncSafety::uploadNeverReplacesAnUnseenCloudText_data()
{
    QTest::addColumn<bool>("partial"); // the edit page's upload of open chapters
    QTest::addColumn<bool>("bLater");  // B's edit is later by the clock than A's
    QTest::newRow("upload stage, B later") << false << true;
    QTest::newRow("upload stage, B earlier") << false << false;
    QTest::newRow("partial upload, B later") << true << true;
    QTest::newRow("partial upload, B earlier") << true << false;
}

void TestSyncSafety::uploadNeverReplacesAnUnseenCloudText()
{
    QFETCH(bool, partial);
    QFETCH(bool, bLater);
    Book a, b;
    QVERIFY(twoDevices(a, b, QStringLiteral("原文")));
    const Chapter onA = chapterNamed(a, QStringLiteral("序章"));
    const Chapter onB = chapterNamed(b, QStringLiteral("序章"));
    const QDateTime now = QDateTime::currentDateTime();
    QVERIFY(onA->setText(QStringLiteral("A改"), QVariant(), now.addSecs(bLater ? 5 : 10)));
    QCOMPARE(sync(a, false, true).message, QString());
    QVERIFY(onB->setText(QStringLiteral("B改"), QVariant(), now.addSecs(bLater ? 10 : 5)));
    // B changed another chapter too: its text goes up whatever the conflict.
    const Chapter otherOnB = chapterNamed(b, QStringLiteral("主线"));
    QVERIFY(otherOnB->setText(QStringLiteral("B的主线")));
    m_service.clearRequests();

    if (partial) {
        QVERIFY(partialUpload(b, {onB, otherOnB}));
    } else {
        const SyncOutcome up = sync(b, false, true);
        QCOMPARE(up.conflicts.size(), 1);
        QCOMPARE(up.conflicts.first().chapter, onB);
        QCOMPARE(up.conflicts.first().cloudChap.getChapId(), onB->yunId().toLongLong());
        QCOMPARE(up.conflicts.first().cloudChap.getMd5(), onA->getMd5());
    }
    QCOMPARE(cloudChapter(a, QStringLiteral("序章")).text, QStringLiteral("A改"));
    QCOMPARE(cloudChapter(a, QStringLiteral("主线")).text, QStringLiteral("B的主线"));
    QCOMPARE(requestCount(kUploadText), 1);
    QCOMPARE(onB->getText(), QStringLiteral("B改"));

    // B's next pull offers the conflict; A's pull leaves A's text alone.
    const SyncOutcome pulled = sync(b, true, true);
    QCOMPARE(pulled.conflicts.size(), 1);
    QCOMPARE(pulled.conflicts.first().chapter, onB);
    QCOMPARE(onB->getText(), QStringLiteral("B改"));
    QCOMPARE(cloudChapter(a, QStringLiteral("序章")).text, QStringLiteral("A改"));
    QCOMPARE(sync(a, true, false).message, QString());
    QCOMPARE(onA->getText(), QStringLiteral("A改"));
}

void TestSyncSafety::refusedTextLeavesTheLastSyncForThePull_data()
{
    QTest::addColumn<bool>("editB");
    QTest::newRow("B changed its text earlier than A") << true;
    QTest::newRow("B's copy unchanged") << false;
}

void TestSyncSafety::refusedTextLeavesTheLastSyncForThePull()
{
    QFETCH(bool, editB);
    Book a, b;
    QVERIFY(twoDevices(a, b, QStringLiteral("原文")));
    const Chapter onA = chapterNamed(a, QStringLiteral("序章"));
    const Chapter onB = chapterNamed(b, QStringLiteral("序章"));
    const QDateTime now = QDateTime::currentDateTime();
    if (editB)
        QVERIFY(onB->setText(QStringLiteral("B改"), QVariant(), now.addSecs(5)));
    QVERIFY(onA->setText(QStringLiteral("A改"), QVariant(), now.addSecs(10)));
    QCOMPARE(sync(a, false, true).message, QString());

    // The service keeps its newer text; B's upload must not take it as seen.
    sync(b, false, true);
    QCOMPARE(cloudChapter(a, QStringLiteral("序章")).text, QStringLiteral("A改"));

    const SyncOutcome pulled = sync(b, true, false);
    if (editB) {
        QCOMPARE(pulled.conflicts.size(), 1);
        QCOMPARE(onB->getText(), QStringLiteral("B改"));
    } else {
        QCOMPARE(pulled.message, QString());
        QVERIFY(pulled.conflicts.isEmpty());
        QCOMPARE(onB->getText(), QStringLiteral("A改"));
        QCOMPARE(onB->getCloudStatus(), int(CloudStatus::Synced));
        // B's later edit then builds on A's text (A's edit above is dated ahead of now).
        QVERIFY(onB->setText(QStringLiteral("A改，B续"), QVariant(), now.addSecs(20)));
        QCOMPARE(sync(b, false, true).message, QString());
        QCOMPARE(cloudChapter(a, QStringLiteral("序章")).text, QStringLiteral("A改，B续"));
    }
}

// Both computers pass the record stage before either text arrives; the later request
// carries the older text and must not replace the newer one.
void TestSyncSafety::olderTextArrivingSecondIsRefused()
{
    Book a, b;
    QVERIFY(twoDevices(a, b, QStringLiteral("原文")));
    const Chapter onA = chapterNamed(a, QStringLiteral("序章"));
    const Chapter onB = chapterNamed(b, QStringLiteral("序章"));
    const QDateTime now = QDateTime::currentDateTime();
    QVERIFY(onB->setText(QStringLiteral("B改"), QVariant(), now.addSecs(5)));
    QVERIFY(onA->setText(QStringLiteral("A改"), QVariant(), now.addSecs(10)));
    // B's record stage saw the text both started from: its text was wanted.
    UploadChap record;
    record.setChapId(onB->yunId().toLongLong());
    record.setSubId(onB->getSubsection().toStrongRef()->yunId().toLongLong());
    QCOMPARE(sync(a, false, true).message, QString());
    QCOMPARE(cloudChapter(a, QStringLiteral("序章")).text, QStringLiteral("A改"));

    bool done = false, ok = true;
    QString refusal;
    CloudManager::uploadChapter(record, onB,
                                [&](const UploadChap &, bool success, const QString &message) {
                                    ok = success;
                                    refusal = message;
                                    done = true;
                                });
    QVERIFY(waitFor([&] { return done; }));
    QCOMPARE(cloudChapter(a, QStringLiteral("序章")).text, QStringLiteral("A改"));
    QVERIFY(!ok);
    QVERIFY2(refusal.contains(QStringLiteral("云端")), qPrintable(refusal));

    // B keeps its text and its last synced point: its next sync offers the conflict.
    const SyncOutcome next = sync(b, true, true);
    QCOMPARE(next.conflicts.size(), 1);
    QCOMPARE(next.conflicts.first().chapter, onB);
    QCOMPARE(next.conflicts.first().cloudChap.getMd5(), onA->getMd5());
    QCOMPARE(onB->getText(), QStringLiteral("B改"));
    QCOMPARE(cloudChapter(a, QStringLiteral("序章")).text, QStringLiteral("A改"));
}

// ---------------------------------------------------------------- places and names

void TestSyncSafety::pullKeepsALocalMove()
{
    Book a, b;
    QVERIFY(twoDevices(a, b, QStringLiteral("原文")));
    const auto second = a->insertSubsectionToNext(a->getSubsections(false).size() - 1,
                                                  QStringLiteral("第二卷"), 0, QDateTime());
    QVERIFY(second);
    const Chapter stays = second->insertChapterToNext(0, QStringLiteral("第二卷首章"), 0, QString(),
                                                      QDateTime(), QDateTime());
    QVERIFY(stays && stays->setText(QStringLiteral("首章正文")));
    QCOMPARE(sync(a, false, true).message, QString());

    // A moves the prologue into the second volume and runs the shelf's sync (pull, upload).
    const Chapter moved = chapterNamed(a, QStringLiteral("序章"));
    const auto first = moved->getSubsection().toStrongRef();
    QVERIFY(first->moveChapter(int(first->getChapters(false).indexOf(moved)), second, 1));
    QCOMPARE(sync(a, true, true).message, QString());
    QCOMPARE(moved->getSubsection().toStrongRef(), second);
    QCOMPARE(moved->subId().toLongLong(), second->id().toLongLong());
    QCOMPARE(second->getChapters(false).size(), 2);
    QCOMPARE(second->getChapters(false).at(1), moved);
    QVERIFY(!first->getChapters(false).contains(moved));
    QCOMPARE(cloudChapter(a, QStringLiteral("序章")).volume, QStringLiteral("第二卷"));

    // B takes the move from the cloud.
    QCOMPARE(sync(b, true, false, true).message, QString());
    const Chapter onB = chapterNamed(b, QStringLiteral("序章"));
    QCOMPARE(onB->getSubsection().toStrongRef()->name(), QStringLiteral("第二卷"));
    QCOMPARE(onB->getSubsection().toStrongRef()->getChapters(false).last(), onB);
}

void TestSyncSafety::specialVolumesKeepTheirNames()
{
    Book a, b;
    QVERIFY(twoDevices(a, b, QStringLiteral("原文")));
    const auto relateA = a->getRelateSubsection();
    QVERIFY(relateA && relateA->subType().toInt() == SubType::Relate);
    const Chapter note = relateA->insertChapterToNext(0, QStringLiteral("人物表"), 0, QString(),
                                                      QDateTime(), QDateTime());
    QVERIFY(note && note->setText(QStringLiteral("人物")));
    const QString outlineName = a->getOutline()->name();
    const QString relateName = relateA->name();
    QCOMPARE(sync(a, false, true).message, QString());

    QCOMPARE(sync(b, true, true, true).message, QString());
    QCOMPARE(b->getOutline()->name(), outlineName);
    QCOMPARE(b->getRelateSubsection()->name(), relateName);
    QCOMPARE(sync(a, true, true).message, QString());
    QCOMPARE(a->getOutline()->name(), outlineName);
    QCOMPARE(a->getRelateSubsection()->name(), relateName);
}

// ---------------------------------------------------------------- deletions

void TestSyncSafety::keptChapterGoesUpAgainAndBlocksNothing()
{
    Book a, b;
    QVERIFY(twoDevices(a, b, QStringLiteral("原文")));
    QVERIFY(deleteInCloud(chapterNamed(a, QStringLiteral("序章"))));
    const Chapter kept = chapterNamed(b, QStringLiteral("序章"));
    QVERIFY(kept->setText(QStringLiteral("B改")));
    const Chapter other = chapterNamed(b, QStringLiteral("主线"));
    QVERIFY(other->setText(QStringLiteral("B的主线")));

    const SyncOutcome first = sync(b, true, true);
    QCOMPARE(first.message, QString());
    QVERIFY2(first.notes.contains(QStringLiteral("序章")), qPrintable(first.notes));
    QCOMPARE(kept->isDelete().toInt(), 0);
    QCOMPARE(cloudChapter(a, QStringLiteral("主线")).text, QStringLiteral("B的主线"));

    // Said once; the kept text is a cloud chapter again and later edits go up.
    QVERIFY(other->setText(QStringLiteral("B的主线又改")));
    const SyncOutcome second = sync(b, true, true);
    QCOMPARE(second.message, QString());
    QCOMPARE(second.notes, QString());
    QCOMPARE(cloudChapter(a, QStringLiteral("序章")).text, QStringLiteral("B改"));
    QVERIFY(kept->yunId().toLongLong() > 0);
    QCOMPARE(kept->getCloudStatus(), int(CloudStatus::Synced));
    QCOMPARE(cloudChapter(a, QStringLiteral("主线")).text, QStringLiteral("B的主线又改"));
    QCOMPARE(sync(b, true, true).message, QString());
}

void TestSyncSafety::uploadWithoutPullKeepsACloudDeletion()
{
    Book a, b;
    QVERIFY(twoDevices(a, b, QStringLiteral("原文")));
    QVERIFY(deleteInCloud(chapterNamed(b, QStringLiteral("辅线"))));
    QVERIFY(chapterNamed(b, QStringLiteral("主线"))->setText(QStringLiteral("B的主线")));

    QCOMPARE(sync(b, false, true).message, QString());
    QCOMPARE(cloudChapter(a, QStringLiteral("辅线")).id, qint64(0));
    QCOMPARE(cloudChapter(a, QStringLiteral("主线")).text, QStringLiteral("B的主线"));
    // The next pull carries the deletion out on B, and says so.
    const SyncOutcome pulled = sync(b, true, false);
    QCOMPARE(pulled.message, QString());
    QCOMPARE(pulled.notes, QStringLiteral("● 章节【辅线】已在云端删除，已移入回收站\n"));
    QVERIFY(!chapterNamed(b, QStringLiteral("辅线")));
}

void TestSyncSafety::partialUploadStartsItsOwnRun_data()
{
    QTest::addColumn<QString>("before"); // what the run before the upload left on B
    QTest::newRow("a pull moved a chapter to the recycle bin") << QStringLiteral("recycled");
    QTest::newRow("a pull kept an edited chapter") << QStringLiteral("kept");
    QTest::newRow("a conflict, settled with the local text") << QStringLiteral("conflict");
}

// The edit page's upload of its open chapters (the tool bar's sync, the idle upload) is a
// run of its own: whatever the run before it left, its texts go up, and it ends clean.
// A pull's notes for the author are no failure: the pull succeeded.
void TestSyncSafety::partialUploadStartsItsOwnRun()
{
    QFETCH(QString, before);
    Book a, b;
    QVERIFY(twoDevices(a, b, QStringLiteral("原文")));
    if (before == QLatin1String("recycled")) {
        // A deletes a chapter, the cloud copy too, and syncs; B's pull recycles it.
        const Chapter gone = chapterNamed(a, QStringLiteral("辅线"));
        QVERIFY(deleteInCloud(gone));
        QVERIFY(gone->deleteThisChapter());
        a->getOutline()->removeLoadedChapter(gone);
        QCOMPARE(sync(a, true, true).message, QString());
        const SyncOutcome pulled = sync(b, true, false);
        QCOMPARE(pulled.message, QString());
        QCOMPARE(pulled.notes, QStringLiteral("● 章节【辅线】已在云端删除，已移入回收站\n"));
        QVERIFY(!chapterNamed(b, QStringLiteral("辅线")));
    } else if (before == QLatin1String("kept")) {
        QVERIFY(deleteInCloud(chapterNamed(a, QStringLiteral("序章"))));
        QVERIFY(chapterNamed(b, QStringLiteral("序章"))->setText(QStringLiteral("B改")));
        const SyncOutcome pulled = sync(b, true, false);
        QCOMPARE(pulled.message, QString());
        QVERIFY2(pulled.notes.contains(QStringLiteral("【序章】")) &&
                     pulled.notes.contains(QStringLiteral("已保留")),
                 qPrintable(pulled.notes));
    } else {
        // Both changed the same chapter: B's upload does not send it, and says why.
        const Chapter onB = chapterNamed(b, QStringLiteral("序章"));
        const QDateTime now = QDateTime::currentDateTime();
        QVERIFY(chapterNamed(a, QStringLiteral("序章"))
                    ->setText(QStringLiteral("A改"), QVariant(), now.addSecs(5)));
        QCOMPARE(sync(a, false, true).message, QString());
        QVERIFY(onB->setText(QStringLiteral("B改"), QVariant(), now.addSecs(10)));
        QVERIFY(partialUpload(b, {onB}));
        QVERIFY2(message(b).contains(QStringLiteral("请拉取后处理冲突")), qPrintable(message(b)));
        // The editor's pull of the chapter offers it; the author keeps B's text.
        SyncContext context(nullptr, b.toWeakRef());
        bool pulled = false;
        CloudManager::pullChapter(&context, onB, true,
                                  [&pulled](QPointer<SyncContext>) { pulled = true; }, {});
        QVERIFY(waitFor([&] { return pulled; }));
        QCOMPARE(context.conflicts.size(), 1);
        QPointer<ConflictDealDialog> dialog = new ConflictDealDialog(context.conflicts);
        dialog->show();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog || dialog->applyCloudButton()->isEnabled(), 15000);
        QVERIFY(dialog);
        dialog->dealConflict(ConflictChoice::ApplyLocal);
        QTRY_VERIFY(!dialog || !dialog->isVisible());
        delete dialog.data();
    }
    m_service.clearRequests();

    // B edits another chapter and its editor sends it.
    const Chapter edited = chapterNamed(b, QStringLiteral("主线"));
    QVERIFY(edited->setText(QStringLiteral("B的主线")));
    QList<Chapter> open{edited};
    if (before == QLatin1String("conflict"))
        open.prepend(chapterNamed(b, QStringLiteral("序章")));
    QVERIFY(partialUpload(b, open));
    const BookSyncState::Snapshot state = b->getSyncState().snapshot();
    QCOMPARE(state.message, QString());
    QCOMPARE(state.notes, QString());
    QCOMPARE(state.title, QStringLiteral("上传当前章节"));
    QVERIFY(!state.running);
    QCOMPARE(cloudChapter(a, QStringLiteral("主线")).text, QStringLiteral("B的主线"));
    QCOMPARE(edited->getCloudStatus(), int(CloudStatus::Synced));
    if (before == QLatin1String("conflict"))
        QCOMPARE(cloudChapter(a, QStringLiteral("序章")).text, QStringLiteral("B改"));
    QCOMPARE(requestCount(kUploadText), open.size());
}

void TestSyncSafety::partialUploadSendsOnlyLiveChapters_data()
{
    QTest::addColumn<bool>("byPull"); // recycled by B's pull, or by B's own catalogue
    QTest::newRow("the other computer deleted it, B's pull recycled it") << true;
    QTest::newRow("B's catalogue deleted it") << false;
}

// A chapter that went to the recycle bin while its tab stayed open is among the chapters
// the edit page sends. It is not sent: nothing is made in the cloud for it, the run has no
// failure, and the other chapters' texts go up.
void TestSyncSafety::partialUploadSendsOnlyLiveChapters()
{
    QFETCH(bool, byPull);
    Book a, b;
    QVERIFY(twoDevices(a, b, QStringLiteral("原文")));
    const Chapter recycled = chapterNamed(b, QStringLiteral("序章"));
    QVERIFY(deleteInCloud(recycled));
    if (byPull) {
        const SyncOutcome pulled = sync(b, true, false);
        QCOMPARE(pulled.message, QString());
        QVERIFY2(pulled.notes.contains(QStringLiteral("已移入回收站")), qPrintable(pulled.notes));
    } else {
        const auto volume = recycled->getSubsection().toStrongRef();
        QVERIFY(recycled->deleteThisChapter());
        volume->removeLoadedChapter(recycled);
    }
    QCOMPARE(recycled->isDelete().toInt(), 1);
    // The tab's late save writes into the recycled chapter.
    QVERIFY(recycled->setText(QStringLiteral("回收站里的字")));
    const Chapter edited = chapterNamed(b, QStringLiteral("主线"));
    QVERIFY(edited->setText(QStringLiteral("B的主线")));
    m_service.clearRequests();

    QVERIFY(partialUpload(b, {recycled, edited}));
    QCOMPARE(message(b), QString());
    QCOMPARE(cloudChapter(a, QStringLiteral("序章")).id, qint64(0));
    QCOMPARE(cloudChapter(a, QStringLiteral("主线")).text, QStringLiteral("B的主线"));
    QCOMPARE(edited->getCloudStatus(), int(CloudStatus::Synced));
    QCOMPARE(requestCount(kUploadText), 1);
    QCOMPARE(recycled->isDelete().toInt(), 1);
    QCOMPARE(recycled->yunId().toLongLong(), qint64(0));
    // Again: still nothing of it in the cloud.
    QVERIFY(partialUpload(b, {recycled, edited}));
    QCOMPARE(message(b), QString());
    QCOMPARE(cloudChapter(a, QStringLiteral("序章")).id, qint64(0));
}

// B's editor holds typing not stored yet in a chapter A deleted with its cloud copy. The
// pull asks the editors for it first (on the GUI thread, once), so it decides on that
// typing: the chapter is kept, said once, and its text reaches the cloud.
void TestSyncSafety::pullDecidesOnTheEditorsLastTyping()
{
    Book a, b;
    QVERIFY(twoDevices(a, b, QStringLiteral("原文")));
    const Chapter typed = chapterNamed(b, QStringLiteral("序章"));
    QVERIFY(deleteInCloud(chapterNamed(a, QStringLiteral("序章"))));
    // B's editor of the chapter, as the open editors' registry knows it.
    struct TypingEditor : OpenEditors::Editor
    {
        Chapter chapter;
        int asked = 0;
        bool onGui = true;
        QSharedPointer<OneChapter> editedChapter() const override { return chapter; }
        std::function<void()> storeUnsavedText() override
        {
            onGui = onGui && QThread::currentThread() == qApp->thread();
            ++asked;
            // The editor's save pass, which the pull waits for on its own job.
            return [typed = chapter] { typed->setText(QStringLiteral("B刚打的字")); };
        }
        bool holdsUnstoredText() const override { return false; }
    } editor;
    editor.chapter = typed;
    OpenEditors::enter(&editor);
    const auto leave = qScopeGuard([&editor] { OpenEditors::leave(&editor); });

    const SyncOutcome first = sync(b, true, true);
    QCOMPARE(first.message, QString());
    QCOMPARE(editor.asked, 1);
    QVERIFY(editor.onGui);
    QCOMPARE(first.notes,
             QStringLiteral("● 章节【序章】已在云端删除，本地有未上传的修改，已保留\n"));
    QCOMPARE(typed->isDelete().toInt(), 0);
    QCOMPARE(typed->getText(), QStringLiteral("B刚打的字"));
    QCOMPARE(cloudChapter(a, QStringLiteral("序章")).text, QStringLiteral("B刚打的字"));
    QCOMPARE(typed->getCloudStatus(), int(CloudStatus::Synced));
}

void TestSyncSafety::localDeletionStaysDeleted_data()
{
    QTest::addColumn<bool>("editedInCloud");
    QTest::addColumn<bool>("back"); // the chapter is live on B after its pull
    QTest::newRow("cloud copy unchanged: the deletion goes up") << false << false;
    QTest::newRow("cloud copy changed since: its text comes back") << true << true;
}

void TestSyncSafety::localDeletionStaysDeleted()
{
    QFETCH(bool, editedInCloud);
    QFETCH(bool, back);
    Book a, b;
    QVERIFY(twoDevices(a, b, QStringLiteral("原文")));
    if (editedInCloud) {
        QVERIFY(chapterNamed(a, QStringLiteral("辅线"))->setText(QStringLiteral("A的辅线")));
        QCOMPARE(sync(a, false, true).message, QString());
    }
    // B deletes the chapter; its cloud delete does not get through, and the catalogue leaves
    // the cloud id on the deleted chapter.
    const Chapter deleted = chapterNamed(b, QStringLiteral("辅线"));
    const qint64 yunId = deleted->yunId().toLongLong();
    const auto outline = b->getOutline();
    const qsizetype at = outline->getChapters(false).indexOf(deleted);
    QVERIFY(deleted->deleteThisChapter());
    outline->getChapters(false).removeAt(at);
    deleted->setYunId(yunId);

    const SyncOutcome pulled = sync(b, true, true);
    QCOMPARE(pulled.message, QString());
    const Chapter onB = chapterNamed(b, QStringLiteral("辅线"));
    QCOMPARE(bool(onB), back);
    if (back) {
        QCOMPARE(sync(b, true, false, true).message, QString());
        QCOMPARE(chapterNamed(b, QStringLiteral("辅线"))->getText(), QStringLiteral("A的辅线"));
        QCOMPARE(cloudChapter(a, QStringLiteral("辅线")).text, QStringLiteral("A的辅线"));
    } else {
        QCOMPARE(cloudChapter(a, QStringLiteral("辅线")).id, qint64(0));
        const SyncOutcome onA = sync(a, true, false);
        QCOMPARE(onA.message, QString());
        QCOMPARE(onA.notes, QStringLiteral("● 章节【辅线】已在云端删除，已移入回收站\n"));
        QVERIFY(!chapterNamed(a, QStringLiteral("辅线")));
    }
    QCOMPARE(sync(b, true, false).message, QString());
    QCOMPARE(bool(chapterNamed(b, QStringLiteral("辅线"))), back);
}

// ---------------------------------------------------------------- scripted

namespace {

// Chapters whose text this computer holds (the editor pulls a text before it is edited).
QList<Chapter> editable(const Book &book)
{
    QList<Chapter> out;
    for (const Chapter &chapter : liveChapters(book)) {
        if (!chapter->isTextOnlyInCloud())
            out.append(chapter);
    }
    return out;
}

// Every text the book shows its author: its chapters and its recycle bin.
QStringList bookTexts(const Book &book)
{
    QStringList texts;
    QList<QSharedPointer<OneSubsection>> volumes = book->getSubsections(false);
    volumes.append(book->getOutline());
    for (const auto &volume : volumes) {
        for (const Chapter &chapter : volume->getChapters(false))
            texts << chapter->getText();
        for (const Chapter &chapter : volume->getDeletedChapters(true))
            texts << chapter->getText();
    }
    return texts;
}

} // namespace

void TestSyncSafety::settle(const Book &book, const QList<ConflictItem> &conflicts,
                            QRandomGenerator &random, QStringList &offered)
{
    if (conflicts.isEmpty())
        return;
    for (const ConflictItem &item : conflicts) {
        offered << item.chapter->getText();
        for (const CloudChapter &cloud : cloudChapters(book)) {
            if (cloud.id == item.cloudChap.getChapId())
                offered << cloud.text;
        }
    }
    QPointer<ConflictDealDialog> dialog = new ConflictDealDialog(conflicts);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    while (dialog && dialog->isVisible()) {
        // The cloud text arrives first; until then only the local side can be chosen.
        QTRY_VERIFY_WITH_TIMEOUT(!dialog || dialog->applyCloudButton()->isEnabled(), 15000);
        if (!dialog)
            break;
        dialog->dealConflict(int(random.bounded(3)));
        QCoreApplication::processEvents();
    }
    delete dialog.data();
}

void TestSyncSafety::scriptedTwoComputers_data()
{
    QTest::addColumn<quint32>("seed");
    for (const quint32 seed : {11u, 23u, 47u})
        QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
}

// Random steps on two computers: edits, renames, moves, new chapters, deletions (some of
// whose cloud deletes fail) and every kind of sync, the conflicts settled in the dialog.
// An edit appends to the text it was made on, so a text is kept when some text the author
// sees (a chapter, the recycle bin, a side of a conflict shown) begins with it.
void TestSyncSafety::scriptedTwoComputers()
{
    QFETCH(quint32, seed);
    QRandomGenerator random(seed);
    Book a, b;
    QVERIFY(twoDevices(a, b, QStringLiteral("原文")));
    const auto second = a->insertSubsectionToNext(a->getSubsections(false).size() - 1,
                                                  QStringLiteral("第二卷"), 0, QDateTime());
    QVERIFY(second);
    QCOMPARE(sync(a, false, true).message, QString());
    QCOMPARE(sync(b, true, false, true).message, QString());

    QStringList saved{QStringLiteral("原文")};
    QStringList offered;
    int serial = 0;
    const auto pick = [&](const QList<Chapter> &from) {
        return from.isEmpty() ? Chapter() : from.at(int(random.bounded(quint32(from.size()))));
    };
    for (int step = 0; step < 40; ++step) {
        const bool onA = random.bounded(2) == 0;
        const Book book = onA ? a : b;
        const QString tag =
            QStringLiteral("|%1%2").arg(onA ? QLatin1Char('A') : QLatin1Char('B')).arg(++serial);
        const QList<QSharedPointer<OneSubsection>> volumes = book->getSubsections(false);
        const auto ordinary = [&] {
            QList<QSharedPointer<OneSubsection>> out;
            for (const auto &volume : volumes) {
                if (volume->subType().toInt() == SubType::Normal)
                    out.append(volume);
            }
            return out;
        }();
        const quint32 action = random.bounded(10u);
        QString what;
        if (action <= 2) {
            const Chapter chapter = pick(editable(book));
            if (!chapter)
                continue;
            const QString text = chapter->getText() + tag;
            QVERIFY(chapter->setText(text));
            saved << text;
            what = QStringLiteral("edit %1").arg(chapter->name());
        } else if (action == 3) {
            const Chapter chapter = pick(liveChapters(book));
            if (!chapter)
                continue;
            chapter->setName(chapter->name() + QLatin1Char('\''));
            what = QStringLiteral("rename %1").arg(chapter->name());
        } else if (action == 4 && ordinary.size() > 1) {
            auto source = ordinary.first();
            auto target = ordinary.last();
            if (source->getChapters(false).isEmpty() || random.bounded(2) == 0)
                std::swap(source, target);
            const QList<Chapter> chapters = source->getChapters(false);
            if (chapters.isEmpty())
                continue;
            const Chapter chapter = pick(chapters);
            QVERIFY(source->moveChapter(int(chapters.indexOf(chapter)), target,
                                        int(target->getChapters(false).size())));
            what = QStringLiteral("move %1").arg(chapter->name());
        } else if (action == 5) {
            const auto volume = ordinary.last();
            const Chapter chapter = volume->insertChapterToNext(
                int(volume->getChapters(false).size()) - 1, QStringLiteral("新章") + tag, 0,
                QString(), QDateTime(), QDateTime());
            QVERIFY(chapter);
            const QString text = QStringLiteral("新文") + tag;
            QVERIFY(chapter->setText(text));
            saved << text;
            what = QStringLiteral("new %1").arg(chapter->name());
        } else if (action == 6) {
            // The catalogue's deletion: the recycle bin, then the cloud delete.
            const Chapter chapter = pick(liveChapters(book));
            if (!chapter || chapter->isTextOnlyInCloud())
                continue;
            const auto volume = chapter->getSubsection().toStrongRef();
            const qint64 yunId = chapter->yunId().toLongLong();
            UploadChap record;
            record.setChapId(yunId);
            record.setSubId(volume->subType().toInt() == SubType::Outline
                                ? qint64(-2)
                                : volume->yunId().toLongLong());
            const qsizetype at = volume->getChapters(false).indexOf(chapter);
            QVERIFY(chapter->deleteThisChapter());
            volume->getChapters(false).removeAt(at);
            what = QStringLiteral("delete %1").arg(chapter->name());
            if (yunId > 0) {
                const bool fail = random.bounded(3) == 0;
                if (fail) {
                    const QJsonObject refusal{
                        {QStringLiteral("success"), false},
                        {QStringLiteral("data"), QJsonValue()},
                        {QStringLiteral("message"), QStringLiteral("网络错误")},
                        {QStringLiteral("code"), 500}};
                    m_service.control(
                        QStringLiteral("reply-once"),
                        {{QStringLiteral("path"), QStringLiteral("cloud/action/deleteUserChaps")},
                         {QStringLiteral("body"), QString::fromUtf8(QJsonDocument(refusal).toJson(
                                                      QJsonDocument::Compact))}});
                }
                bool done = false, ok = false;
                CloudUtil::deleteUserChaps({record}, [&](bool success, const QString &) {
                    ok = success;
                    done = true;
                });
                QVERIFY(waitFor([&] { return done; }));
                if (!ok)
                    chapter->setYunId(yunId);
                what += fail ? QStringLiteral(" (cloud delete lost)") : QString();
            }
        } else if (action == 7) {
            QList<Chapter> waiting;
            for (const Chapter &chapter : liveChapters(book)) {
                if (chapter->getCloudStatus() & CloudStatus::NeedUpload)
                    waiting << chapter;
            }
            if (waiting.isEmpty() || book->getSyncState().snapshot().running)
                continue;
            QVERIFY(partialUpload(book, waiting));
            what = QStringLiteral("partial upload");
        } else {
            const quint32 kind = random.bounded(3u);
            const SyncOutcome outcome = sync(book, kind != 1, kind != 0, random.bounded(2) == 0);
            QVERIFY(outcome.finished);
            settle(book, outcome.conflicts, random, offered);
            what = QStringLiteral("sync %1 (%2 conflicts) %3")
                       .arg(kind)
                       .arg(outcome.conflicts.size())
                       .arg(outcome.message.trimmed());
        }
        qInfo().noquote() << (onA ? "A" : "B") << step << what;
    }
    // Both computers sync until nothing is left to settle.
    for (int round = 0; round < 3; ++round) {
        for (const Book &book : {a, b}) {
            const SyncOutcome outcome = sync(book, true, true, true);
            settle(book, outcome.conflicts, random, offered);
        }
    }

    const QStringList shown = bookTexts(a) + bookTexts(b) + offered;
    QStringList lost;
    for (const QString &text : std::as_const(saved)) {
        const bool kept = std::any_of(shown.cbegin(), shown.cend(),
                                      [&](const QString &seen) { return seen.startsWith(text); });
        if (!kept)
            lost << text;
    }
    QVERIFY2(lost.isEmpty(), qPrintable(lost.join(QStringLiteral(", "))));
}

// ---------------------------------------------------------------- books no sync may touch

void TestSyncSafety::bookNoSyncMayTouchAsksTheServiceNothing_data()
{
    QTest::addColumn<QString>("kind"); // how the file became one this program may not sync
    QTest::addColumn<bool>("inCloud"); // uploaded before it changed
    for (const char *kind : {"newer", "otherKey", "damaged"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1, never uploaded").arg(kind)))
            << QString::fromLatin1(kind) << false;
        QTest::newRow(qPrintable(QStringLiteral("%1, in the cloud").arg(kind)))
            << QString::fromLatin1(kind) << true;
    }
}

// A book written by a newer version (only read), one whose texts are under another chapter
// key, and a damaged file, as the shelf lists them: no pull, no whole or partial upload and
// no chapter pull asks the service anything or changes the file; every job ends with the
// reason, and the author is told once.
void TestSyncSafety::bookNoSyncMayTouchAsksTheServiceNothing()
{
    QFETCH(QString, kind);
    QFETCH(bool, inCloud);
    QString path;
    {
        Book made = newBook(QStringLiteral("只读之书"));
        path = made->getFile().fileName();
        QVERIFY(chapterNamed(made, QStringLiteral("序章"))->setText(QStringLiteral("原文")));
        if (inCloud) {
            const SyncOutcome up = sync(made, false, true);
            QVERIFY2(up.finished && up.message.isEmpty(), qPrintable(up.message));
            QVERIFY(made->getYunId() > 0);
        }
        m_books.removeAll(made);
        BookManager::closeBook(made);
    }
    if (kind == QLatin1String("newer")) {
        QVERIFY(raiseBookVersions(path));
    } else if (kind == QLatin1String("otherKey")) {
        QVERIFY(changeFile(path, [](QSqlQuery &q) {
            QList<QPair<qint64, QByteArray>> texts;
            if (!q.exec("select id, text from PnText where length(text) > 0"))
                return false;
            while (q.next())
                texts.append({q.value(0).toLongLong(), q.value(1).toByteArray()});
            for (const auto &[id, blob] : std::as_const(texts)) {
                const QByteArray plain = OneChapter::decryptText(blob).toUtf8();
                q.prepare("update PnText set text = ? where id = ?");
                q.addBindValue(EncryptUtil::encryptAES(QByteArray(32, 'k'), plain));
                q.addBindValue(id);
                if (!q.exec())
                    return false;
            }
            return !texts.isEmpty();
        }));
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray(8192, '\x5a'));
    }
    const QByteArray before = bytesOf(path);

    const Book book = BookManager::listOneBook(path);
    QVERIFY(book);
    m_books.append(book);
    QString reason;
    if (kind == QLatin1String("newer"))
        reason = BookManager::newerVersionText();
    else if (kind == QLatin1String("otherKey"))
        reason = QStringLiteral("此书籍的章节内容由其他章节密钥写入，当前无法读取，不能同步云端");
    else
        reason = book->unreadableReason();
    QVERIFY(!reason.isEmpty());

    m_service.clearRequests();
    const QJsonArray cloudBefore = cloudBooks();
    ToldSpy spy(book);

    const SyncOutcome both = sync(book, true, true);
    QVERIFY(both.finished);
    QCOMPARE(both.message, reason);
    QVERIFY(both.conflicts.isEmpty());
    const SyncOutcome up = sync(book, false, true);
    QVERIFY(up.finished);
    QCOMPARE(up.message, reason);
    bool uploaded = false;
    CloudManager::uploadBook(book, [&](Book) { uploaded = true; });
    QVERIFY(waitFor([&] { return uploaded; }));
    const QList<Chapter> chapters =
        kind == QLatin1String("damaged") ? QList<Chapter>() : liveChapters(book);
    QVERIFY(partialUpload(book, chapters));
    if (!chapters.isEmpty()) {
        QScopedPointer<SyncContext> context(new SyncContext(nullptr, book));
        bool pulled = false;
        CloudManager::pullChapter(context.data(), chapters.first(), false,
                                  [&](QPointer<SyncContext>) { pulled = true; }, {});
        QVERIFY(waitFor([&] { return pulled; }));
        QCOMPARE(context->errors, QStringList{reason});
    }
    QCOMPARE(message(book), reason);
    QVERIFY(!book->getSyncState().snapshot().running);

    // Every job has ended and no reply is open: whatever was sent has been logged, and the
    // announcements are delivered.
    QVERIFY(waitFor(cloudWorkIdle));
    QCoreApplication::sendPostedEvents();
    QCOMPARE(m_service.requests().size(), 0);
    QCOMPARE(cloudBooks(), cloudBefore);
    QCOMPARE(spy.told.size(), 1);
    QVERIFY2(spy.told.first().endsWith(QLatin1Char('|') + reason), qPrintable(spy.told.first()));
    m_books.removeAll(book);
    Book closing = book;
    BookManager::closeBook(closing);
    QVERIFY(bytesOf(path) == before);
}

PN_TEST_MAIN(TestSyncSafety)
#include "tst_syncsafety.moc"
