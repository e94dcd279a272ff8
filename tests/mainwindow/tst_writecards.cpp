/*
 * Drives the writing cards as a user would, through show, hide, button clicks and bus events, and
 * compares what they display with records and books the tests create themselves. The statistics
 * cards read their data when shown, so the tests insert records first and hide and show a card to
 * make it read again. The recent-writing card and the lock card follow events whose pointer
 * carries the state, null or an empty book meaning there is nothing to display. Records stay in
 * place between tests, which run in the order the class declares them.
 */
#include "core/busevent.h"
#include "core/eventbus.h"
#include "core/pathutil.h"
#include "core/settingutil.h"
#include "db/writerecordmanager.h"
#include "lock/lockmsgwidget.h"
#include "mainwindow/booklistwidget.h"
#include "mainwindow/latewritewidget.h"
#include "mainwindow/mywritewidget.h"
#include "mainwindow/writehistorywidget.h"
#include "mainwindow/writetrendwidget.h"
#include "tests/editor/screenshot.h"
#include "tests/mainwindow/shelffixture.h"
#include "tests/support/lockedfile.h"
#include "tests/support/testworld.h"
#include "widgets/curvechartview.h"

#include <QPushButton>
#include <QtTest>

using namespace ShelfFixture;

// The recent-writing card and the two statistics cards of the my-writing page.
class TestWriteCards : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void minutes_data();
    void minutes();
    // Expects exact totals, so it has to run before any other test that inserts records for kUser.
    void todayCountsOnlyThisUser();
    void trendWeekAndMonth();
    void lateCardFollowsTheLatestBook();
    void lockCardFollowsTheLock();
    void unreadRecordsAreNotZero();
};

void TestWriteCards::initTestCase()
{
    signIn();
}

// Each row feeds one run of minutes(). A started minute counts as a whole one: 60000 ms give 1,
// 60001 ms give 2, and ten hours, 36000000 ms, give 600.
void TestWriteCards::minutes_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<qint64>("minutes");
    QTest::newRow("none") << qint64(0) << qint64(0);
    QTest::newRow("1 ms") << qint64(1) << qint64(1);
    QTest::newRow("one minute") << qint64(60000) << qint64(1);
    QTest::newRow("just over") << qint64(60001) << qint64(2);
    QTest::newRow("long day") << qint64(10) * 3600 * 1000 << qint64(600);
}

void TestWriteCards::minutes()
{
    QFETCH(qint64, ms);
    QFETCH(qint64, minutes);
    QCOMPARE(WriteHistoryWidget::minutesCeil(ms), minutes);
}

void TestWriteCards::todayCountsOnlyThisUser()
{
    WriteRecordManager *records = WriteRecordManager::instance();
    QVERIFY(records->insert(kUser, 300, 61000, 0, false));
    QVERIFY(records->insert(kUser, 200, 1000, 0, false));
    // Another user's row for the same day; if it leaked in, the count would be 10499 instead of
    // 300 + 200 = 500.
    QVERIFY(records->insert(kUser + 1, 9999, 999999, 0, false));
    WriteHistoryWidget card;
    card.resize(310, 180);
    card.show();
    QCOMPARE(card.getTodayCount(), qint64(500));
    QCOMPARE(card.getTodayUseTime(), qint64(62000));
    // Read again on the next show.
    QVERIFY(records->insert(kUser, 1, 1, 0, false));
    // show() on a widget already visible does nothing, so the card is hidden first; the new row
    // then makes 501.
    card.hide();
    card.show();
    QCOMPARE(card.getTodayCount(), qint64(501));
}

void TestWriteCards::trendWeekAndMonth()
{
    WriteTrendWidget card;
    card.resize(308, 180);
    card.show();
    const QDate today = QDate::currentDate();
    const QList<ChartPoint> week = card.getPoints();
    QCOMPARE(week.size(), 7);
    // dayOfWeek() runs from 1 for Monday to 7 for Sunday: a Wednesday goes back 2 days, a Sunday
    // 6, a Monday none.
    const QDate monday = today.addDays(1 - today.dayOfWeek());
    QCOMPARE(week.first().label, monday.toString(QStringLiteral("MM-dd")));
    QCOMPARE(week.last().label, monday.addDays(6).toString(QStringLiteral("MM-dd")));
    auto *month = card.findChild<QPushButton *>(QStringLiteral("month"));
    month->click();
    // The month has a point for each of its days, those still to come included.
    QCOMPARE(card.getPoints().size(), today.daysInMonth());
    QCOMPARE(card.getPoints().first().label,
             QDate(today.year(), today.month(), 1).toString(QStringLiteral("MM-dd")));
    // Today's words are on today's point.
    const qint64 todayWords = WriteRecordManager::instance()->getTodayRecord(kUser).first;
    // Points start at the first of the month, so the 15th is at index 14.
    QCOMPARE(card.getPoints().at(today.day() - 1).value, todayWords);
    month->click(); // the button already selected: nothing changes
    QCOMPARE(card.getPoints().size(), today.daysInMonth());
}

void TestWriteCards::lateCardFollowsTheLatestBook()
{
    wipeBooks();
    LateWriteWidget card;
    card.resize(330, 180);
    card.show();
    // The event carries a pointer to a shared pointer; an empty one says there is no latest book,
    // and the card hides its content.
    QSharedPointer<OneBook> none;
    EventBus::post(BusEvent::latestBookChanged, &none);
    auto *main = card.findChild<QWidget *>(QStringLiteral("mainWidget"));
    QVERIFY(!main->isVisible());

    auto book = makeBook(QStringLiteral("雪夜&amp;"));
    // A time of right now is what makes the card say "刚刚" (just now) below.
    QVERIFY(book->setUpdatedAt(QDateTime::currentDateTime()));
    EventBus::post(BusEvent::latestBookChanged, &book);
    QVERIFY(main->isVisible());
    QCOMPARE(card.findChild<QLabel *>(QStringLiteral("bookName"))->text(),
             QStringLiteral("雪夜&amp;"));
    // text() returns the raw string in any format, so the format is checked as well: drawn as rich
    // text, the name's entity would appear as a bare "&".
    QCOMPARE(card.findChild<QLabel *>(QStringLiteral("bookName"))->textFormat(), Qt::PlainText);
    QCOMPARE(card.findChild<QLabel *>(QStringLiteral("wordCount"))->text(),
             QStringLiteral("%1 字").arg(book->getWordCount(false)));
    QCOMPARE(card.findChild<QLabel *>(QStringLiteral("lateTime"))->text(), QStringLiteral("刚刚"));
    BusProbe opened({BusEvent::openBook});
    card.findChild<QPushButton *>(QStringLiteral("continueWrite"))->click();
    QCOMPARE(opened.events, QList<int>{BusEvent::openBook});
}

void TestWriteCards::lockCardFollowsTheLock()
{
    SettingUtil::setCloseAutoCloud(true);
    MyWriteWidget page;
    page.resize(900, 700);
    page.show();
    // Lets the page finish loading its books before lock events are sent to it.
    QVERIFY(QTest::qWaitFor([&] { return !page.getBookListWidget()->isLoading(); }, 10000));
    EventBus::post(BusEvent::writingLockChanged, nullptr); // off without a card: nothing
    QVERIFY(!page.getLockCard());
    // The pointer serves as a flag here, non-null for on and null for off; the value 1 is not an
    // address to read.
    EventBus::post(BusEvent::writingLockChanged, reinterpret_cast<void *>(1));
    // QPointer turns null when the card is destroyed, so the check at the end sees the deletion
    // itself and not just that the page forgot the card.
    QPointer<QWidget> card = page.getLockCard();
    QVERIFY(card);
    EventBus::post(BusEvent::writingLockChanged, reinterpret_cast<void *>(1));
    QCOMPARE(page.getLockCard(), card.data()); // still one card
    QCOMPARE(page.findChildren<LockMsgWidget *>().size(), 1);
    saveShot(&page, QStringLiteral("mywrite"));
    EventBus::post(BusEvent::writingLockChanged, nullptr);
    // Retries while events are processed, so the card may also be deleted later from the event
    // loop.
    QTRY_VERIFY(!card);
    QVERIFY(!page.getLockCard());
}

PN_TEST_MAIN(TestWriteCards)
// Records another program holds locked: both cards say they could not read,
// never a day or a week without writing, and read again once the file is free.
void TestWriteCards::unreadRecordsAreNotZero()
{
    WriteRecordManager *records = WriteRecordManager::instance();
    QVERIFY(records->insert(kUser, 300, 61000, 0, false));
    const QString path = PathUtil::recordDbDir() + QStringLiteral("records.db");
    // Taken before either card is shown, so their first read already meets the locked file.
    LockedFile lock(path);
    QVERIFY(lock.isLocked());
    WriteHistoryWidget history;
    history.resize(310, 180);
    history.show();
    WriteTrendWidget trend;
    trend.resize(308, 180);
    trend.show();
    // The results are copied while the lock is held and checked after its release, so a failing
    // check cannot leave the function with the file still locked by this step.
    const bool historyFailed = history.readFailed();
    const bool trendFailed = trend.readFailed();
    const qsizetype points = trend.getPoints().size();
    lock.release();
    QVERIFY(historyFailed);
    QVERIFY(trendFailed);
    // A failed read leaves no points at all; seven points of value 0 would look like a week
    // without writing.
    QCOMPARE(points, qsizetype(0));

    history.hide();
    history.show();
    QVERIFY(!history.readFailed());
    // At least, not exactly, 300: earlier tests may have left words for the same user and day.
    QVERIFY(history.getTodayCount() >= 300);
    trend.hide();
    trend.show();
    QVERIFY(!trend.readFailed());
    // The card opens on the week, hence seven points once the read succeeds.
    QCOMPARE(trend.getPoints().size(), 7);
}

#include "tst_writecards.moc"
