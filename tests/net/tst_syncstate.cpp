// A book's job state as the cloud jobs write it: the two writers, the failure lines, the
// coalesced progress announcements and the cloud-state button.

#include "book/bookmanager.h"
#include "book/booksyncstate.h"
#include "book/booktypes.h"
#include "book/onebook.h"
#include "core/busevent.h"
#include "core/eventbus.h"
#include "net/cloudmanager.h"
#include "tests/support/testworld.h"
#include "widgets/svgtoolbutton.h"

#include <QPixmap>
#include <QtTest>

class TestSyncState : public QObject
{
    Q_OBJECT
public slots:
    void onEventBus(int event, void *data)
    {
        if (event == BusEvent::bookSyncStateChanged && data == m_book.data())
            ++m_posts;
    }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void progressWithoutTextOrMessageKeepsThem();
    void joinMessagesMakesOneLineEach();
    void failureLinesAppendAsTheyAre();
    void chaptersFailingAlikeAreToldInOneLine_data();
    void chaptersFailingAlikeAreToldInOneLine();
    void aRunStartsClean();
    void anOutcomeIsToldOnce();
    void progressStepsAreAnnouncedSparingly();
    void statusButton_data();
    void statusButton();

private:
    QSharedPointer<OneBook> m_book;
    int m_posts = 0;
};

void TestSyncState::initTestCase()
{
    m_book = BookManager::creteOneBook(QStringLiteral("状态"), 7, QPixmap(), QString(), false, 0,
                                       QString(), QString(), QString());
    QVERIFY(m_book);
    EventBus::subscribe(this, {BusEvent::bookSyncStateChanged});
}

void TestSyncState::cleanupTestCase()
{
    BookManager::closeBook(m_book);
}

void TestSyncState::init()
{
    m_posts = 0;
}

void TestSyncState::progressWithoutTextOrMessageKeepsThem()
{
    CloudManager::beginSync(m_book, QStringLiteral("上传云端"), QStringLiteral("正在获取"));
    m_book->getSyncState().appendMessage(QStringLiteral("● 旧的失败\n"));
    m_book->getSyncState().setAbort(true);
    m_posts = 0;

    CloudManager::setSyncProgress(m_book, false, 0.5f, QString(), QString());
    BookSyncState::Snapshot state = m_book->getSyncState().snapshot();
    QCOMPARE(m_posts, 1);
    QCOMPARE(state.text, QStringLiteral("正在获取"));
    QCOMPARE(state.message, QStringLiteral("● 旧的失败\n"));
    QCOMPARE(state.progress, 0.5f);
    QVERIFY(!state.running);
    QVERIFY(state.abort); // only a running job clears it

    CloudManager::setSyncProgress(m_book, true, 0, QString(), QString());
    state = m_book->getSyncState().snapshot();
    QCOMPARE(m_posts, 2);
    QVERIFY(state.running);
    QVERIFY(!state.abort);

    // A new job clears what the last one left.
    CloudManager::beginSync(m_book, QStringLiteral("拉取云端"), QString());
    state = m_book->getSyncState().snapshot();
    QCOMPARE(state.message, QString());
    QCOMPARE(state.title, QStringLiteral("拉取云端"));
    QCOMPARE(state.text, QStringLiteral("正在获取"));
    CloudManager::setSyncProgress(m_book, false, 0, QString(), QString());
}

void TestSyncState::joinMessagesMakesOneLineEach()
{
    QCOMPARE(CloudManager::joinMessages({}), QString());
    QCOMPARE(CloudManager::joinMessages({QStringLiteral("甲"), QStringLiteral("乙")}),
             QStringLiteral("● 甲\n● 乙\n"));
}

void TestSyncState::failureLinesAppendAsTheyAre()
{
    m_book->getSyncState().setMessage(QString());
    CloudManager::appendSyncMessage(m_book, QStringLiteral("● 上传章节【一】失败，x\n"));
    CloudManager::appendSyncMessage(m_book, QStringLiteral("\n因容量不足，后续任务已全部终止\n"));
    QCOMPARE(m_book->getSyncState().snapshot().message,
             QStringLiteral("● 上传章节【一】失败，x\n\n因容量不足，后续任务已全部终止\n"));
    m_book->getSyncState().setMessage(QString());
}

// A job where hundreds of chapters fail for one reason (a pull onto a full disk) tells
// them as one line: the count, the reason and the first few names; a single chapter keeps
// its own line, and lines of other kinds stay as they came, in order.
void TestSyncState::chaptersFailingAlikeAreToldInOneLine_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("message");
    const QString full = QStringLiteral("写入章节失败（磁盘空间已满）");
    QStringList pulls;
    for (int i = 1; i <= 200; ++i)
        pulls << QStringLiteral("● 拉取章节【第%1章】失败，%2\n").arg(i).arg(full);
    QTest::newRow("one chapter keeps its line")
        << QStringList{QStringLiteral("● 拉取章节【甲】失败，写入章节失败\n")}
        << QStringLiteral("● 拉取章节【甲】失败，写入章节失败\n");
    QTest::newRow("200 chapters, one reason")
        << pulls
        << QStringLiteral("● 拉取200个章节失败，%1：【第1章】【第2章】【第3章】等\n").arg(full);
    QTest::newRow("two chapters: both named")
        << QStringList{QStringLiteral("● 拉取章节【甲】失败，x\n"),
                       QStringLiteral("● 拉取章节【乙】失败，x\n")}
        << QStringLiteral("● 拉取2个章节失败，x：【甲】【乙】\n");
    QTest::newRow("reasons apart, where the first of each stood")
        << QStringList{QStringLiteral("● 拉取章节【甲】失败，x\n"),
                       QStringLiteral("● 拉取章节【乙】失败，y\n"),
                       QStringLiteral("● 拉取章节【丙】失败，x\n")}
        << QStringLiteral("● 拉取2个章节失败，x：【甲】【丙】\n● 拉取章节【乙】失败，y\n");
    QTest::newRow("uploads, and a line of no kind kept")
        << QStringList{QStringLiteral("● 上传章节【一】失败，x\n"),
                       QStringLiteral("\n因容量不足，后续任务已全部终止\n"),
                       QStringLiteral("● 上传章节【二】失败，x\n"),
                       QStringLiteral("● 拉取章节【三】失败，x\n")}
        << QStringLiteral("● 上传2个章节失败，x：【一】【二】\n\n因容量不足，后续任务已全部终止\n"
                          "● 拉取章节【三】失败，x\n");
    QTest::newRow("creations without a reason")
        << QStringList{QStringLiteral("● 创建本地章节【甲】失败\n"),
                       QStringLiteral("● 创建本地章节【【番外】乙】失败\n"),
                       QStringLiteral("● 创建本地分卷【卷】失败.\n")}
        << QStringLiteral(
               "● 创建本地2个章节失败：【甲】【【番外】乙】\n● 创建本地分卷【卷】失败.\n");
}

void TestSyncState::chaptersFailingAlikeAreToldInOneLine()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, message);
    BookSyncState &state = m_book->getSyncState();
    state.start(QStringLiteral("同步"));
    for (const QString &line : std::as_const(lines))
        CloudManager::appendSyncMessage(m_book, line);
    state.setRunning(false);
    QCOMPARE(state.snapshot().message, message);
    // A new run tells only its own.
    state.start(QStringLiteral("同步"));
    CloudManager::appendSyncMessage(m_book, lines.first());
    QCOMPARE(state.snapshot().message, lines.first());
    state.setRunning(false);
    state.setMessage(QString());
}

// Whatever the run before left (failure lines, notes, an owner that told its own outcome),
// a new run begins without it.
void TestSyncState::aRunStartsClean()
{
    BookSyncState &block = m_book->getSyncState();
    CloudManager::beginSync(m_book, QStringLiteral("导出DOCX"), QStringLiteral("正在导出"));
    block.appendMessage(QStringLiteral("● 旧的失败\n"));
    block.appendNotes(QStringLiteral("● 章节【甲】已在云端删除，已移入回收站\n"));
    block.setToldByOwner(true);
    CloudManager::setSyncProgress(m_book, false, 0, QString(), QString());

    CloudManager::beginSync(m_book, QStringLiteral("上传当前章节"), QStringLiteral("同步云端"));
    const BookSyncState::Snapshot state = block.snapshot();
    QVERIFY(state.running);
    QCOMPARE(state.title, QStringLiteral("上传当前章节"));
    QCOMPARE(state.message, QString());
    QCOMPARE(state.notes, QString());
    QVERIFY(!state.toldByOwner);
    CloudManager::setSyncProgress(m_book, false, 0, QString(), QString());
}

// The end of a run is told by the first reader that asks; the same end seen again through
// a late event is not. New lines after the end, and a new run, are news again.
void TestSyncState::anOutcomeIsToldOnce()
{
    BookSyncState &block = m_book->getSyncState();
    BookSyncState::Snapshot seen;
    CloudManager::beginSync(m_book, QStringLiteral("拉取云端"), QStringLiteral("正在获取"));
    QVERIFY(!block.claimOutcome(&seen)); // still running
    block.appendNotes(QStringLiteral("● 章节【乙】已在云端删除，已移入回收站\n"));
    CloudManager::setSyncProgress(m_book, false, 0, QString(), QString());
    QVERIFY(block.claimOutcome(&seen));
    QCOMPARE(seen.title, QStringLiteral("拉取云端"));
    QCOMPARE(seen.notes, QStringLiteral("● 章节【乙】已在云端删除，已移入回收站\n"));
    QCOMPARE(seen.message, QString());
    QVERIFY(!block.claimOutcome(&seen));
    QVERIFY(!block.claimOutcome(&seen));

    // The shelf's verdict after the conflict dialog is a new word on the same run.
    CloudManager::setSyncProgress(m_book, false, 0, QStringLiteral("拉取云端"),
                                  QStringLiteral("存在冲突未解决"));
    QVERIFY(block.claimOutcome(&seen));
    QCOMPARE(seen.message, QStringLiteral("存在冲突未解决"));
    QVERIFY(!block.claimOutcome(&seen));

    CloudManager::beginSync(m_book, QStringLiteral("上传云端"), QStringLiteral("正在获取"));
    CloudManager::setSyncProgress(m_book, false, 0, QString(), QString());
    QVERIFY(block.claimOutcome(&seen));
    QCOMPARE(seen.title, QStringLiteral("上传云端"));
    QCOMPARE(seen.message, QString());
}

void TestSyncState::progressStepsAreAnnouncedSparingly()
{
    CloudManager::setSyncProgress(m_book, false, 0, QString(), QString());
    m_posts = 0;
    // A job starting is always announced; 2,000 steps right after it are not, each.
    for (int i = 0; i < 2000; ++i)
        CloudManager::reportProgress(m_book, float(i) / 2000, QStringLiteral("【卷】%1").arg(i));
    QVERIFY2(m_posts >= 1 && m_posts < 20, qPrintable(QString::number(m_posts)));
    QCOMPARE(m_book->getSyncState().snapshot().text, QStringLiteral("【卷】1999"));
    QVERIFY(m_book->getSyncState().snapshot().running);

    // A step after a capacity stop is announced at once: the flag changes.
    m_posts = 0;
    m_book->getSyncState().setAbort(true);
    CloudManager::reportProgress(m_book, 0.1f, QStringLiteral("下一章"));
    QCOMPARE(m_posts, 1);
    QVERIFY(!m_book->getSyncState().snapshot().abort);

    // The end of the job is always announced too.
    m_posts = 0;
    CloudManager::setSyncProgress(m_book, false, 0, QString(), QString());
    QCOMPARE(m_posts, 1);
}

void TestSyncState::statusButton_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("icon");
    QTest::newRow("conflict") << int(CloudStatus::Conflict) << QStringLiteral("有冲突")
                              << QStringLiteral(":/res/svg/ic_cloud_modified.svg");
    QTest::newRow("upload") << int(CloudStatus::NeedUpload) << QStringLiteral("待上传")
                            << QStringLiteral(":/res/svg/ic_cloud_upload.svg");
    QTest::newRow("pull") << int(CloudStatus::NeedPull | CloudStatus::NoLocalTextTime)
                          << QStringLiteral("待拉取")
                          << QStringLiteral(":/res/svg/ic_cloud_download.svg");
    QTest::newRow("error alone") << int(CloudStatus::Error) << QStringLiteral("有错误")
                                 << QStringLiteral(":/res/svg/ic_cloud_error.svg");
    QTest::newRow("synced with error")
        << int(CloudStatus::Synced | CloudStatus::Error) << QStringLiteral("已同步")
        << QStringLiteral(":/res/svg/ic_cloud_ready.svg");
    QTest::newRow("not computed") << int(CloudStatus::NotComputed) << QStringLiteral("已同步")
                                  << QStringLiteral(":/res/svg/ic_cloud_ready.svg");
}

void TestSyncState::statusButton()
{
    QFETCH(int, status);
    QFETCH(QString, text);
    QFETCH(QString, icon);
    SvgToolButton button;
    CloudManager::setCloudStatusButton(&button, status);
    QCOMPARE(button.text(), text);
    QCOMPARE(button.getSvgFile(), icon);
}

PN_TEST_MAIN(TestSyncState)
#include "tst_syncstate.moc"
