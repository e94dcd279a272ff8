/*
 * Checks how the book shelf behaves when it fetches from the cloud and when it is asked to close,
 * with a fake standing in for the cloud calls. A test first puts local books and the fake's cloud
 * list in place, then opens the shelf, lets it run, and compares the fake's log of "name:pull" and
 * "name:up" entries with what it expects. Dialogs, toasts and the sync state of the books are
 * checked in the same way. The fake is installed before the shelf is opened and is replaced for
 * each data row, so no log or failure setting carries over.
 */
#include "core/settingutil.h"
#include "net/cloudmanager.h"
#include "tests/mainwindow/shelffixture.h"
#include "tests/support/testworld.h"

#include <QMenu>
#include <QPushButton>
#include <QtTest>

using namespace ShelfFixture;

namespace {

// Taken once at program start, so local books and cloud entries are measured against the same
// instant. Entries stamped with the current time are thus about three days newer than the last
// sync.
const QDateTime kSynced = QDateTime::currentDateTime().addDays(-3);

QSharedPointer<OneBook> linkedBook(const QString &name, qint64 yunId)
{
    auto book = makeBook(name, QString(), kUser, yunId);
    book->setYunUpdatedAt(kSynced);
    return book;
}

} // namespace

// The shelf's cloud fetch, pulls, uploads and close check against a recording fake of
// the cloud calls (the sync engine is not built yet).
class TestShelfCloud : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test finds the tests through these private slots and pairs a "_data" slot with its test
    // by name. init() and cleanup() run around each data row, not just around each function.
    void initTestCase();
    void init();
    void cleanup();
    void fetch_data();
    void fetch();
    void fetchFailure();
    void emptyCloudListAsksFirst_data();
    void emptyCloudListAsksFirst();
    void changesDuringTheRun();
    void waitingBooksSayWhatRuns();
    void fullStorageStopsTheUploads();
    void unresolvedConflictBlocksTheUpload();
    void requireClose_data();
    void requireClose();

private:
    // Runs a fetch and waits for its end.
    bool fetchRun(BookListWidget *shelf, bool manual);
    // Shared with ShelfCloud, so a test can still change the fake's behaviour and read its log
    // after the shelf has begun to use it.
    std::shared_ptr<FakeShelfCloud> m_cloud;
};

void TestShelfCloud::initTestCase()
{
    signIn();
}

void TestShelfCloud::init()
{
    wipeBooks();
    // The setting is global and requireClose() overwrites it, so it is put back before each row.
    SettingUtil::setCloseAutoCloud(true);
    m_cloud = std::make_shared<FakeShelfCloud>();
    ShelfCloud::setInstance(m_cloud);
}

void TestShelfCloud::cleanup()
{
    ShelfCloud::setInstance(nullptr);
}

// The sync button serves as the end signal: the wait is over once it is enabled. This relies on
// loadCloudBooks() having disabled it before returning, otherwise the wait would succeed at once.
// After 20 seconds the result is false and the caller's QVERIFY fails.
bool TestShelfCloud::fetchRun(BookListWidget *shelf, bool manual)
{
    auto *button = shelf->findChild<QPushButton *>(QStringLiteral("cloudSync"));
    shelf->loadCloudBooks(manual);
    return QTest::qWaitFor([button] { return button->isEnabled(); }, 20000);
}

void TestShelfCloud::fetch_data()
{
    QTest::addColumn<bool>("manual");
    QTest::addColumn<int>("cloudAge"); // hours of the cloud copy against the last sync; 0: no entry
    QTest::addColumn<QStringList>("syncs");
    QTest::addColumn<bool>("yunDeleted");
    // The expected syncs cover only the local book; fetch() adds the pull of the cloud-only book
    // itself. An age of 0 gives an entry stamped exactly at the last sync, while 99 is the marker
    // for which fetch() leaves the entry out.
    QTest::newRow("auto, cloud newer") << false << 1 << QStringList{"本地:pull"} << false;
    QTest::newRow("auto, cloud as old") << false << 0 << QStringList{} << false;
    QTest::newRow("auto, cloud older") << false << -1 << QStringList{} << false;
    // A manual run pulls even an older copy and then uploads. With -1 the entry is stamped 3600
    // seconds before the last sync, and the full log holds three entries: one pull for the
    // cloud-only book, and a pull and an upload for the local one.
    QTest::newRow("manual, cloud older")
        << true << -1 << QStringList{"本地:pull", "本地:up"} << false;
    QTest::newRow("auto, gone from the cloud") << false << 99 << QStringList{} << true;
    QTest::newRow("manual, gone from the cloud") << true << 99 << QStringList{"本地:up"} << true;
}

void TestShelfCloud::fetch()
{
    QFETCH(bool, manual);
    QFETCH(int, cloudAge);
    QFETCH(QStringList, syncs);
    QFETCH(bool, yunDeleted);
    QVERIFY(linkedBook(QStringLiteral("本地"), 11));
    // A cloud book without a local copy is made locally in its group and pulled, but not
    // uploaded again in the same run.
    m_cloud->cloudBooks << cloudBook(12, QStringLiteral("云端"), QStringLiteral("云组"),
                                     QDateTime::currentDateTime());
    if (cloudAge != 99)
        m_cloud->cloudBooks << cloudBook(11, QStringLiteral("本地"), QString(),
                                         kSynced.addSecs(cloudAge * 3600));
    auto shelf = openShelf();
    QVERIFY(shelf);
    QVERIFY(fetchRun(shelf.get(), manual));
    QStringList expected{QStringLiteral("云端:pull")};
    expected += syncs;
    QStringList got = m_cloud->syncLog();
    // Both lists are sorted because the order in which books are handled is not part of the check.
    std::sort(expected.begin(), expected.end());
    std::sort(got.begin(), got.end());
    QCOMPARE(got, expected);
    const auto created = shelfBook(shelf.get(), QStringLiteral("云端"));
    QVERIFY(created);
    QCOMPARE(created->getYunId(), qint64(12));
    QCOMPARE(created->getBookGroup(), QStringLiteral("云组"));
    QCOMPARE(shelfBook(shelf.get(), QStringLiteral("本地"))->isYunDeleted(), yunDeleted);
    for (const auto &book : shelf->booksSnapshot())
        QVERIFY2(!book->getSyncState().snapshot().running, qPrintable(book->getBookName()));
}

// A failed listing must not be taken for an empty one: nothing is synced, even in a manual run,
// and the linked book is not marked as deleted from the cloud.
void TestShelfCloud::fetchFailure()
{
    QVERIFY(linkedBook(QStringLiteral("本地"), 11));
    m_cloud->listOk = false;
    auto shelf = openShelf();
    QVERIFY(shelf);
    QVERIFY(fetchRun(shelf.get(), true));
    QVERIFY(m_cloud->syncLog().isEmpty());
    QVERIFY(toastTexts(shelf.get()).contains(QStringLiteral("拉取云端数据失败，网络错误")));
    QVERIFY(!shelfBook(shelf.get(), QStringLiteral("本地"))->isYunDeleted());
}

void TestShelfCloud::emptyCloudListAsksFirst_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("declined") << false;
    QTest::newRow("accepted") << true;
}

void TestShelfCloud::emptyCloudListAsksFirst()
{
    QFETCH(bool, accept);
    QVERIFY(linkedBook(QStringLiteral("甲"), 11));
    QVERIFY(linkedBook(QStringLiteral("乙"), 12));
    auto shelf = openShelf();
    QVERIFY(shelf);
    // The answerer has to exist before the fetch starts, because the question comes up while
    // fetchRun() is waiting. One question covers both books, and the answer decides whether they
    // are marked as deleted.
    DialogAnswerer answers;
    answers.answers << DialogAnswerer::Answer{accept, QString()};
    QVERIFY(fetchRun(shelf.get(), false));
    QCOMPARE(answers.seen.size(), 1);
    QVERIFY(answers.seen.first().startsWith(QStringLiteral("云端书籍列表为空|")));
    for (const auto &book : shelf->booksSnapshot())
        QCOMPARE(book->isYunDeleted(), accept);
}

void TestShelfCloud::changesDuringTheRun()
{
    // While the run waits for a pull, the author reloads, sorts and an import adds a book:
    // the run still handles each of its books once, the reload comes after it, and the
    // import's busy mark survives the run's end.
    for (int i = 0; i < 3; ++i)
        QVERIFY(linkedBook(QStringLiteral("书%1").arg(i), 20 + i));
    for (int i = 0; i < 3; ++i)
        m_cloud->cloudBooks << cloudBook(20 + i, QStringLiteral("书%1").arg(i), QString(),
                                         QDateTime::currentDateTime());
    auto shelf = openShelf();
    QVERIFY(shelf);
    QSharedPointer<OneBook> importing;
    int changes = 0;
    // Created after the shelf is open, so loads during opening are not counted.
    QSignalSpy loaded(shelf.get(), &BookListWidget::booksLoaded);
    m_cloud->delayMs = 40;
    m_cloud->duringSync = [&] {
        // The hook can be called for several syncs, but only the first call finds 0 here and makes
        // the changes. Later calls return, which keeps it to one reload and one import.
        if (changes++ != 0)
            return;
        shelf->reloadBooks();
        // Picks the sort action by position, so the test depends on the order of the menu.
        shelf->getSortMenu()->actions().at(2)->trigger();
        importing = makeBook(QStringLiteral("导入中"));
        // Nothing in this test ends this state, so it must still be running after the fetch has
        // finished.
        importing->getSyncState().start(QStringLiteral("导入TXT"));
        shelf->addBookToGroup(importing);
    };
    QVERIFY(fetchRun(shelf.get(), true));
    QStringList log = m_cloud->syncLog();
    QCOMPARE(log.count(QStringLiteral("书0:pull")) + log.count(QStringLiteral("书1:pull")) +
                 log.count(QStringLiteral("书2:pull")),
             3);
    QCOMPARE(log.filter(QStringLiteral(":up")).size(), 3); // the importing book is not uploaded
    QVERIFY(importing->getSyncState().snapshot().running);
    QVERIFY(loaded.wait(10000)); // the queued reload, after the run
    // wait() needs a signal sent after it was called, so a total of one also shows that no reload
    // finished during the run.
    QCOMPARE(loaded.count(), 1);
    // The reload may keep the same object or bring in another one with that name; either will do.
    QVERIFY(shelf->isOnShelf(importing) || shelfBook(shelf.get(), QStringLiteral("导入中")));
}

void TestShelfCloud::waitingBooksSayWhatRuns()
{
    QVERIFY(linkedBook(QStringLiteral("甲"), 41));
    QVERIFY(linkedBook(QStringLiteral("乙"), 42));
    for (int id : {41, 42})
        m_cloud->cloudBooks << cloudBook(id, id == 41 ? QStringLiteral("甲") : QStringLiteral("乙"),
                                         QString(), QDateTime::currentDateTime());
    auto shelf = openShelf();
    QVERIFY(shelf);
    // While the first pull waits, the other book is refused with the run's title.
    QStringList refusals;
    // Asks about each book until a refusal has been noted. Other titles may be among the refusals,
    // so the check below only looks for the run's own title.
    m_cloud->duringSync = [&] {
        if (!refusals.isEmpty())
            return;
        for (const auto &book : shelf->booksSnapshot()) {
            if (!shelf->checkBookIdle(book))
                refusals << book->getSyncState().snapshot().title;
        }
    };
    QVERIFY(fetchRun(shelf.get(), false));
    QVERIFY(!refusals.isEmpty());
    QVERIFY(refusals.contains(QStringLiteral("同步云端")));
    bool titled = false;
    for (const QString &text : toastTexts(shelf.get()))
        titled |= text.endsWith(QStringLiteral("正在同步云端，请稍后"));
    QVERIFY(titled);
}

void TestShelfCloud::fullStorageStopsTheUploads()
{
    for (int i = 0; i < 3; ++i) {
        QVERIFY(makeBook(QStringLiteral("书%1").arg(i)));
        // All three are set to abort, so it does not matter which book the shelf uploads first:
        // that one is logged and the log stays at one entry instead of three.
        m_cloud->abortUploadOf << QStringLiteral("书%1").arg(i);
    }
    auto shelf = openShelf();
    QVERIFY(shelf);
    QVERIFY(fetchRun(shelf.get(), true));
    // The first upload found the storage full: the others are skipped.
    QCOMPARE(m_cloud->syncLog().size(), 1);
    for (const auto &book : shelf->booksSnapshot())
        QVERIFY(!book->getSyncState().snapshot().running);
}

void TestShelfCloud::unresolvedConflictBlocksTheUpload()
{
    QVERIFY(linkedBook(QStringLiteral("冲突"), 31));
    m_cloud->cloudBooks << cloudBook(31, QStringLiteral("冲突"), QString(),
                                     QDateTime::currentDateTime());
    ConflictItem item;
    // A default item is enough, since the mere presence of a conflict holds back the upload that
    // would follow the pull in a manual run.
    m_cloud->conflicts << item;
    auto shelf = openShelf();
    QVERIFY(shelf);
    QVERIFY(fetchRun(shelf.get(), true));
    QCOMPARE(m_cloud->syncLog(), QStringList{QStringLiteral("冲突:pull")});
    const auto book = shelfBook(shelf.get(), QStringLiteral("冲突"));
    QCOMPARE(book->getSyncState().snapshot().message, QStringLiteral("存在冲突未解决"));
    QCOMPARE(book->getCloudStatus(false), int(CloudStatus::Error));
}

void TestShelfCloud::requireClose_data()
{
    QTest::addColumn<QString>("state"); // busy, autoOff, failed, failedCancel, good
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QStringList>("syncs");
    QTest::addColumn<QString>("dialog");
    // "answer" is the expected result of requireClose(), and an empty "dialog" means that none may
    // appear.
    QTest::newRow("a book exports") << "busy" << false << QStringList{}
                                    << QStringLiteral("请等待|书籍《甲》正在导出TXT，请稍后...");
    QTest::newRow("uploads turned off") << "autoOff" << true << QStringList{} << QString();
    // The first book already carries an error message, so only the second is uploaded, yet the old
    // error still leads to the question before quitting.
    QTest::newRow("failed, quit anyway")
        << "failed" << true << QStringList{"乙:up"}
        << QStringLiteral("退出|上传云端出现错误，您是否确定继续退出程序？");
    QTest::newRow("failed, stay") << "failedCancel" << false << QStringList{"乙:up"}
                                  << QStringLiteral(
                                         "退出|上传云端出现错误，您是否确定继续退出程序？");
    QTest::newRow("all good") << "good" << true << QStringList{"甲:up", "乙:up"} << QString();
    QTest::newRow("upload fails at close")
        << "uploadFails" << true << QStringList{"甲:up", "乙:up"}
        << QStringLiteral("退出|上传云端出现错误，您是否确定继续退出程序？");
}

void TestShelfCloud::requireClose()
{
    QFETCH(QString, state);
    QFETCH(bool, answer);
    QFETCH(QStringList, syncs);
    QFETCH(QString, dialog);
    QVERIFY(makeBook(QStringLiteral("甲")));
    QVERIFY(makeBook(QStringLiteral("乙")));
    // Only the "autoOff" row passes true, and it is the row that expects no uploads and no dialog.
    SettingUtil::setCloseAutoCloud(state == QLatin1String("autoOff"));
    auto shelf = openShelf();
    QVERIFY(shelf);
    // The state is set on the object the shelf holds, which need not be the one makeBook()
    // returned.
    const auto a = shelfBook(shelf.get(), QStringLiteral("甲"));
    if (state == QLatin1String("busy"))
        CloudManager::beginSync(a, QStringLiteral("导出TXT"), QString());
    // The prefix matches both "failed" and "failedCancel" but not "uploadFails", where the error
    // only arises during the close.
    if (state.startsWith(QLatin1String("failed")))
        a->getSyncState().setMessage(QStringLiteral("● 上传章节【一】失败，网络错误\n"));
    if (state == QLatin1String("uploadFails"))
        m_cloud->failUploadOf << QStringLiteral("甲");
    DialogAnswerer answers;
    // The "busy" row also accepts its dialog, and closing is still refused. In rows without a
    // dialog the answer stays unused.
    answers.answers << DialogAnswerer::Answer{state != QLatin1String("failedCancel"), QString()};
    QCOMPARE(shelf->requireClose(), answer);
    QStringList got = m_cloud->syncLog();
    got.sort();
    syncs.sort();
    QCOMPARE(got, syncs);
    QCOMPARE(answers.seen, dialog.isEmpty() ? QStringList() : QStringList{dialog});
}

// The moc include that follows is needed because the Q_OBJECT class is defined in this source file
// and not in a header.
PN_TEST_MAIN(TestShelfCloud)
#include "tst_shelfcloud.moc"
