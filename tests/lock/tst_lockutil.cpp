// The writing lock's state, stored keys, announcements, covers and the
// forced-exit settlement at login.
#include "lock/lockbackgroundwidget.h"
#include "lock/lockutil.h"
#include "tests/lock/lockspy.h"
#include "tests/support/testworld.h"
#include "ui/framework/dialogutil.h"
#include "ui/framework/toastdialog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QtTest>

namespace {
// Drives LockUtil through starts, reductions, stops and logins, and after each run compares four
// things: the state in memory, the keys stored per user, the posts caught by LockSpy, and the
// cover widgets. The lock state is static, so init() and cleanup() reset it around each test and
// data row. The restore tests work the other way round: they write stored keys first, put a lambda
// in place of the forced-exit reporter, call restoreLock() and then answer the report, often
// later, to look at the state in between.
constexpr qint64 kUser = 42;

// One step of a lock scenario.
struct Step
{
    enum Kind
    {
        StartWords,
        StartTime,
        Reduce
    } kind;
    // The unit depends on the kind: words for StartWords, minutes for StartTime, and for Reduce
    // the running lock's own count, so words or milliseconds.
    qint64 amount;
};
} // namespace

// Lets a whole step list travel through QVariant as one data column. The macro specialises a Qt
// template, so it stands outside the unnamed namespace.
Q_DECLARE_METATYPE(QList<Step>)

class TestLockUtil : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void scenarios_data();
    void scenarios();
    void stopWritesOnlyTheFlag();
    void fileDialogsFollowTheLock();
    void timeCountWrittenAtMostOncePerSecond();

    void coversOnePerScreen();
    void coverInput_data();
    void coverInput();
    void coverRefusesToCloseWhileLocked();

    void restore_data();
    void restore();
    void restoreWithoutStoredLock();
    void restoreAfterUserSwitch();
    void restoreFailureKeepsTheLock();
    void penaltySkippedWhenParentGone();
    void lateReplyOfAnEarlierLoginSettlesOnlyItsUser();
    void penaltyText_data();
    void penaltyText();
};

// Runs before each data row too. The login comes before the stored keys are cleared, and no
// reporter is left from an earlier test.
void TestLockUtil::init()
{
    LockUtil::resetForTests();
    LockUtil::setForcedExitReporter({});
    LockTest::login(kUser);
    LockTest::clearStored(kUser);
}

// Runs even when a failed check has returned early. Some reporters capture locals of their test by
// reference, so one left installed would point into a dead stack frame.
void TestLockUtil::cleanup()
{
    LockUtil::resetForTests();
    LockUtil::setForcedExitReporter({});
}

// The expected count is in words or milliseconds by lock type. onPosts counts each start, also one
// that changes nothing. After an unlock the expected type is Words whatever the lock was. The
// large row needs 64 bits: 40000 minutes are 2400000000 ms, above the int maximum of 2147483647.
void TestLockUtil::scenarios_data()
{
    QTest::addColumn<QList<Step>>("steps");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<int>("type");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<int>("onPosts");
    QTest::addColumn<int>("offPosts");

    const int words = int(LockType::Words);
    const int time = int(LockType::Time);
    QTest::newRow("words 2000") << QList<Step>{{Step::StartWords, 2000}} << true << words
                                << qint64(2000) << 1 << 0;
    // 6000 - 1000 leaves 5000. A new target of 2000 is smaller, so the count stays, but the second
    // start is still announced.
    QTest::newRow("5000 left keeps against 2000")
        << QList<Step>{{Step::StartWords, 6000}, {Step::Reduce, 1000}, {Step::StartWords, 2000}}
        << true << words << qint64(5000) << 2 << 0;
    // 1000 - 500 leaves 500. The larger target replaces the rest and is not added to it: the
    // result is 2000, not 2500.
    QTest::newRow("500 left raised to 2000")
        << QList<Step>{{Step::StartWords, 1000}, {Step::Reduce, 500}, {Step::StartWords, 2000}}
        << true << words << qint64(2000) << 2 << 0;
    // A running words lock keeps both its type and its count when a time lock is asked for; only
    // the announcement is repeated.
    QTest::newRow("time start leaves a words lock")
        << QList<Step>{{Step::StartWords, 2000}, {Step::StartTime, 60}} << true << words
        << qint64(2000) << 2 << 0;
    QTest::newRow("time 60 in milliseconds")
        << QList<Step>{{Step::StartTime, 60}} << true << time << qint64(3600000) << 1 << 0;
    QTest::newRow("time 90") << QList<Step>{{Step::StartTime, 90}} << true << time
                             << qint64(5400000) << 1 << 0;
    // 90 minutes are 5400000 ms and 30 minutes are 1800000 ms, so the second target loses, as it
    // does with words.
    QTest::newRow("smaller time target ignored")
        << QList<Step>{{Step::StartTime, 90}, {Step::StartTime, 30}} << true << time
        << qint64(5400000) << 2 << 0;
    // 180 minutes of a larger int count stay exact in 64 bits.
    QTest::newRow("large time target")
        << QList<Step>{{Step::StartTime, 40000}} << true << time << qint64(40000) * 60000 << 1 << 0;
    // 500 - 499 leaves 1, and taking 7 from that must stop at 0 instead of storing -6. Only the
    // step that reaches zero posts the unlock.
    QTest::newRow("reduced below zero")
        << QList<Step>{{Step::StartWords, 500}, {Step::Reduce, 499}, {Step::Reduce, 7}} << false
        << words << qint64(0) << 1 << 1;
    // 5 minutes are 300000 ms, so this reduction lands exactly on zero, which already ends the
    // lock. The type reads Words afterwards although a time lock ran.
    QTest::newRow("reduced exactly to zero")
        << QList<Step>{{Step::StartTime, 5}, {Step::Reduce, 300000}} << false << words << qint64(0)
        << 1 << 1;
}

void TestLockUtil::scenarios()
{
    QFETCH(QList<Step>, steps);
    QFETCH(bool, locked);
    QFETCH(int, type);
    QFETCH(qint64, count);
    QFETCH(int, onPosts);
    QFETCH(int, offPosts);

    // Must exist before the first step, or the post of the first start would be missed.
    LockSpy spy;
    for (const Step &step : steps) {
        switch (step.kind) {
        case Step::StartWords:
            LockUtil::startLock(false, int(step.amount));
            break;
        case Step::StartTime:
            LockUtil::startLock(true, int(step.amount));
            break;
        case Step::Reduce:
            LockUtil::reduceLockCount(step.amount);
            break;
        }
    }
    QCOMPARE(LockUtil::isLocked(), locked);
    QCOMPARE(LockUtil::getLockType(), type);
    QCOMPARE(LockUtil::getLockCount(), count);
    QCOMPARE(spy.count(true), onPosts);
    QCOMPARE(spy.count(false), offPosts);
    QCOMPARE(LockTest::stored(kUser, "isLocked").toBool(), locked);
    if (locked) {
        // The type is stored as a bool: true for a time lock, false for a words lock.
        QCOMPARE(LockTest::stored(kUser, "lockType").toBool(), type == int(LockType::Time));
        QCOMPARE(LockTest::stored(kUser, "lockCount").toLongLong(), count);
        QCOMPARE(LockUtil::coverCount(), int(QGuiApplication::screens().size()));
    } else {
        // Reaching zero has to be written at once, even for a time lock whose last write was less
        // than a second ago; the row that takes 300000 ms right after the start covers this.
        QCOMPARE(LockTest::stored(kUser, "lockCount").toLongLong(), qint64(0));
        QCOMPARE(LockUtil::coverCount(), 0);
    }
}

// stopLock() resets the memory to 0 and Words but leaves the stored type and count as they were:
// 10 minutes stay stored as 600000 ms, and only isLocked turns false.
void TestLockUtil::stopWritesOnlyTheFlag()
{
    LockUtil::startLock(true, 10);
    LockUtil::stopLock();
    QCOMPARE(LockTest::stored(kUser, "isLocked").toBool(), false);
    QCOMPARE(LockTest::stored(kUser, "lockType").toBool(), true);
    QCOMPARE(LockTest::stored(kUser, "lockCount").toLongLong(), qint64(600000));
    QCOMPARE(LockUtil::getLockCount(), qint64(0));
    QCOMPARE(LockUtil::getLockType(), int(LockType::Words));
}

// The check answers true while locked. 500 - 500 ends the lock without a stopLock() call, and the
// dialogs must be free again right then.
void TestLockUtil::fileDialogsFollowTheLock()
{
    QWidget window;
    LockUtil::startLock(false, 500);
    QVERIFY(DialogUtil::checkFileDialogLock(&window));
    LockUtil::reduceLockCount(500);
    QVERIFY(!DialogUtil::checkFileDialogLock(&window));
}

void TestLockUtil::timeCountWrittenAtMostOncePerSecond()
{
    LockUtil::startLock(true, 5);
    const qint64 start = 5 * 60000;
    // Ten reductions of 10 ms take 100 ms off the count in memory, 300000 to 299900, while the
    // store keeps the value written by the start. The loop relies on finishing within a second of
    // that write.
    for (int i = 0; i < 10; ++i)
        LockUtil::reduceLockCount(10);
    QCOMPARE(LockUtil::getLockCount(), start - 100);
    QCOMPARE(LockTest::stored(kUser, "lockCount").toLongLong(), start);
    // Just over the one-second limit, so the next reduction is written. It stores the whole
    // current count, 299890, including the ten steps that were held back.
    QTest::qWait(1010);
    LockUtil::reduceLockCount(10);
    QCOMPARE(LockTest::stored(kUser, "lockCount").toLongLong(), start - 110);

    // A words lock stores every reduction.
    LockUtil::stopLock();
    // The stop before this cleared the time lock, so the words lock starts with its own type and
    // count. 2000 - 3 - 4 gives 1993, stored with no wait between the steps.
    LockUtil::startLock(false, 2000);
    LockUtil::reduceLockCount(3);
    LockUtil::reduceLockCount(4);
    QCOMPARE(LockTest::stored(kUser, "lockCount").toLongLong(), qint64(1993));
}

void TestLockUtil::coversOnePerScreen()
{
    LockUtil::startLock(false, 1000);
    const QList<QScreen *> screens = QGuiApplication::screens();
    QList<LockBackgroundWidget *> covers;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *cover = qobject_cast<LockBackgroundWidget *>(widget); cover && cover->isVisible())
            covers.append(cover);
    }
    // Also guards the loop below, which indexes covers by screen number: a failed compare returns
    // from the test before at() can run out of range.
    QCOMPARE(covers.size(), screens.size());
    for (int i = 0; i < screens.size(); ++i) {
        QCOMPARE(covers.at(i)->geometry(), screens.at(i)->availableGeometry());
        // Disabled, without a focus policy and with a window flag refusing focus, a cover can lie
        // over a screen without taking the keyboard focus.
        QVERIFY(!covers.at(i)->isEnabled());
        QCOMPARE(covers.at(i)->focusPolicy(), Qt::NoFocus);
        // Qt keeps window opacity in steps of 1/255, so 0.7 can read back as about 0.698; an exact
        // compare would fail.
        QVERIFY(qAbs(covers.at(i)->windowOpacity() - 0.7) < 0.01);
        QVERIFY(covers.at(i)->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(covers.at(i)->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    }
    // A second start rebuilds them: still one per screen.
    LockUtil::startLock(false, 500);
    QCOMPARE(LockUtil::coverCount(), int(screens.size()));
}

// Moving the pointer over, into or out of a cover is silent; a press, release, key or wheel turn
// posts exactly once.
void TestLockUtil::coverInput_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("posts");
    QTest::newRow("move") << int(QEvent::MouseMove) << 0;
    QTest::newRow("enter") << int(QEvent::Enter) << 0;
    QTest::newRow("leave") << int(QEvent::Leave) << 0;
    QTest::newRow("press") << int(QEvent::MouseButtonPress) << 1;
    QTest::newRow("release") << int(QEvent::MouseButtonRelease) << 1;
    QTest::newRow("key") << int(QEvent::KeyPress) << 1;
    QTest::newRow("wheel") << int(QEvent::Wheel) << 1;
}

void TestLockUtil::coverInput()
{
    QFETCH(int, type);
    QFETCH(int, posts);
    // Made directly, with no lock started, so any post the spy counts comes from the event itself.
    LockBackgroundWidget cover;
    LockSpy spy;
    const QPointF at(5, 5);
    std::unique_ptr<QEvent> event;
    switch (QEvent::Type(type)) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
        event = std::make_unique<QMouseEvent>(QEvent::Type(type), at, at, at, Qt::LeftButton,
                                              Qt::LeftButton, Qt::NoModifier);
        break;
    case QEvent::Enter:
        event = std::make_unique<QEnterEvent>(at, at, at);
        break;
    case QEvent::KeyPress:
        event = std::make_unique<QKeyEvent>(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier,
                                            QStringLiteral("a"));
        break;
    case QEvent::Wheel:
        event = std::make_unique<QWheelEvent>(at, at, QPoint(), QPoint(0, 120), Qt::NoButton,
                                              Qt::NoModifier, Qt::NoScrollPhase, false);
        break;
    // Leave has no event class of its own in Qt and is sent as a plain QEvent.
    default:
        event = std::make_unique<QEvent>(QEvent::Type(type));
    }
    // sendEvent() delivers before it returns and does not take ownership, so the counts can be
    // read at once and the unique_ptr still frees the event.
    QApplication::sendEvent(&cover, event.get());
    QCOMPARE(spy.count(true), posts);
    QCOMPARE(spy.count(false), 0);
}

void TestLockUtil::coverRefusesToCloseWhileLocked()
{
    LockUtil::startLock(false, 1000);
    LockBackgroundWidget *cover = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *found = qobject_cast<LockBackgroundWidget *>(widget))
            cover = found;
    }
    QVERIFY(cover);
    // Turns null when the cover is destroyed. It is checked right after closeLockBackground()
    // without running the event loop, so that call must delete the covers at once and not with
    // deleteLater().
    QPointer<LockBackgroundWidget> guard(cover);
    QVERIFY(!cover->close());
    QVERIFY(cover->isVisible());
    // Called with the lock still on: this path removes the covers that close() could not.
    LockUtil::closeLockBackground();
    QVERIFY(!guard);
    QCOMPARE(LockUtil::coverCount(), 0);
}

// An invalid QVariant means the key is not stored: a missing type counts as words, a missing count
// as 0. Minutes are rounded up, so 60001 ms shows as 2. A count of 2^40 must be clamped to the int
// maximum, as a plain cast would keep the low 32 bits and send 0.
void TestLockUtil::restore_data()
{
    QTest::addColumn<QVariant>("type");
    QTest::addColumn<QVariant>("count");
    QTest::addColumn<bool>("sentType");
    QTest::addColumn<int>("sentCount");
    QTest::addColumn<QString>("shown");

    QTest::newRow("time 60001 ms") << QVariant(true) << QVariant(qint64(60001)) << true << 60001
                                   << QStringLiteral("您当前还有2分钟未完成，已扣除120点经验！");
    QTest::newRow("words 2000") << QVariant(false) << QVariant(qint64(2000)) << false << 2000
                                << QStringLiteral("您当前还有2000字未完成，已扣除120点经验！");
    QTest::newRow("type missing") << QVariant() << QVariant(qint64(700)) << false << 700
                                  << QStringLiteral("您当前还有700字未完成");
    QTest::newRow("both missing") << QVariant() << QVariant() << false << 0
                                  << QStringLiteral("您当前还有0字未完成");
    QTest::newRow("damaged count not wrapped")
        << QVariant(true) << QVariant(qint64(1) << 40) << true << std::numeric_limits<int>::max()
        << QStringLiteral("分钟未完成");
}

// Follows a stored lock through a login in two halves: restoreLock() reports the forced exit and
// waits, then the kept callback is answered and the lock is settled.
void TestLockUtil::restore()
{
    QFETCH(QVariant, type);
    QFETCH(QVariant, count);
    QFETCH(bool, sentType);
    QFETCH(int, sentCount);
    QFETCH(QString, shown);

    LockTest::store(kUser, "isLocked", true);
    if (type.isValid())
        LockTest::store(kUser, "lockType", type);
    if (count.isValid())
        LockTest::store(kUser, "lockCount", count);

    std::function<void(int, bool, const QString &)> reply;
    // Both values start as something no row expects, so a reporter that is never called fails the
    // compares even in the row expecting false and 0.
    bool gotType = !sentType;
    int gotCount = -1;
    // Keeps the callback instead of calling it, which holds the lock in ForcedExitPending until
    // the test replies.
    LockUtil::setForcedExitReporter([&](bool timeType, int n, auto callback) {
        gotType = timeType;
        gotCount = n;
        reply = callback;
    });
    QWidget window;
    window.resize(600, 400);
    window.show();
    LockSpy spy;
    LockUtil::restoreLock(&window);
    QCOMPARE(gotType, sentType);
    QCOMPARE(gotCount, sentCount);
    // Waiting for the reply: locked, no covers, nothing announced.
    QCOMPARE(LockUtil::getLockState(), LockState::ForcedExitPending);
    QVERIFY(LockUtil::isLocked());
    QCOMPARE(LockUtil::coverCount(), 0);
    QVERIFY(spy.posts.isEmpty());

    // A successful reply with 120 points charged. It ends the lock in memory and in the store,
    // posts one unlock and shows one toast on the window.
    reply(120, true, QString());
    QVERIFY(!LockUtil::isLocked());
    QCOMPARE(LockTest::stored(kUser, "isLocked").toBool(), false);
    QCOMPARE(spy.posts, QList<bool>{false});
    const QList<ToastDialog *> toasts = ToastDialog::toastsOf(&window);
    QCOMPARE(toasts.size(), 1);
    QVERIFY2(toasts.first()->text().contains(shown), qPrintable(toasts.first()->text()));
    QVERIFY(toasts.first()->text().startsWith(
        QStringLiteral("由于您使用强制手段退出了码字锁定，将受到相应的惩罚。\n")));
    ToastDialog::removeToast(&window, nullptr);
}

void TestLockUtil::restoreWithoutStoredLock()
{
    LockSpy spy;
    LockUtil::restoreLock(nullptr);
    QVERIFY(!LockUtil::isLocked());
    // Nothing changed: nothing announced.
    QVERIFY(spy.posts.isEmpty());
}

// The lock of the first user still runs in memory when someone else logs in. restoreLock() must
// drop it with its covers and announce the unlock, without writing to the first user's keys.
void TestLockUtil::restoreAfterUserSwitch()
{
    LockUtil::startLock(false, 3000);
    LockTest::login(kUser + 1);
    LockTest::clearStored(kUser + 1);
    // Created after startLock(), so the list holds only what restoreLock() posts.
    LockSpy spy;
    LockUtil::restoreLock(nullptr);
    QVERIFY(!LockUtil::isLocked());
    QCOMPARE(LockUtil::coverCount(), 0);
    QCOMPARE(spy.posts, QList<bool>{false});
    // The first user's stored lock is theirs to settle at their next login.
    QCOMPARE(LockTest::stored(kUser, "isLocked").toBool(), true);
}

// When the report fails, nothing was charged, so the stored lock resumes with its type, its 90000
// ms and its covers, and the stored flag stays set.
void TestLockUtil::restoreFailureKeepsTheLock()
{
    LockTest::store(kUser, "isLocked", true);
    LockTest::store(kUser, "lockType", true);
    LockTest::store(kUser, "lockCount", qint64(90000));
    // Answers from inside the reporter, before restoreLock() has returned, so the settlement must
    // also work with an immediate reply.
    LockUtil::setForcedExitReporter(
        [](bool, int, auto callback) { callback(0, false, QStringLiteral("网络错误")); });
    LockSpy spy;
    LockUtil::restoreLock(nullptr);
    QCOMPARE(LockUtil::getLockState(), LockState::Locked);
    QCOMPARE(LockUtil::getLockType(), int(LockType::Time));
    QCOMPARE(LockUtil::getLockCount(), qint64(90000));
    QCOMPARE(LockUtil::coverCount(), int(QGuiApplication::screens().size()));
    QCOMPARE(spy.posts, QList<bool>{true});
    QCOMPARE(LockTest::stored(kUser, "isLocked").toBool(), true);

    // The same login again while the lock runs in memory: no change, no post.
    LockUtil::restoreLock(nullptr);
    QCOMPARE(spy.posts, QList<bool>{true});
    QVERIFY(LockUtil::isLocked());
}

// The window may be destroyed between the report and its answer. The reply must then settle the
// lock without touching the dead parent.
void TestLockUtil::penaltySkippedWhenParentGone()
{
    LockTest::store(kUser, "isLocked", true);
    LockTest::store(kUser, "lockCount", qint64(100));
    std::function<void(int, bool, const QString &)> reply;
    LockUtil::setForcedExitReporter([&](bool, int, auto callback) { reply = callback; });
    auto *window = new QWidget;
    LockUtil::restoreLock(window);
    delete window;
    reply(5, true, QString());
    QVERIFY(!LockUtil::isLocked());
    QCOMPARE(LockTest::stored(kUser, "isLocked").toBool(), false);
}

// Each reply belongs to the user who was logged in when its report was sent, not to the current
// one. replies holds the first user's callback at 0 and the second user's at 1.
void TestLockUtil::lateReplyOfAnEarlierLoginSettlesOnlyItsUser()
{
    LockTest::store(kUser, "isLocked", true);
    LockTest::store(kUser, "lockCount", qint64(100));
    QList<std::function<void(int, bool, const QString &)>> replies;
    LockUtil::setForcedExitReporter([&](bool, int, auto callback) { replies.append(callback); });
    LockUtil::restoreLock(nullptr);

    // Another user logs in before the first report is answered; their own lock runs.
    const qint64 other = kUser + 7;
    LockTest::login(other);
    LockTest::store(other, "isLocked", true);
    LockTest::store(other, "lockCount", qint64(400));
    LockUtil::restoreLock(nullptr);
    // The failed report puts the second user's lock of 400 words back in force, giving the late
    // reply below a running lock it could wrongly end.
    replies.at(1)(0, false, QStringLiteral("超时"));
    QVERIFY(LockUtil::isLocked());

    // A success for the first user arrives while the second is logged in. It may clear only the
    // first user's stored flag; the running 400 and the second user's stored flag must stay.
    replies.at(0)(30, true, QString());
    QVERIFY(LockUtil::isLocked());
    QCOMPARE(LockUtil::getLockCount(), qint64(400));
    QCOMPARE(LockTest::stored(other, "isLocked").toBool(), true);
    // The first user was charged: their stored lock is settled.
    QCOMPARE(LockTest::stored(kUser, "isLocked").toBool(), false);
    LockTest::login(kUser);
}

// Pins the rounding edge: 60000 ms is exactly 1 minute, and a single millisecond more already
// counts as 2. Words are shown unchanged.
void TestLockUtil::penaltyText_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<QString>("part");
    QTest::newRow("one minute exact")
        << int(LockType::Time) << qint64(60000) << QStringLiteral("1分钟");
    QTest::newRow("a millisecond over")
        << int(LockType::Time) << qint64(60001) << QStringLiteral("2分钟");
    QTest::newRow("words") << int(LockType::Words) << qint64(1500) << QStringLiteral("1500字");
}

void TestLockUtil::penaltyText()
{
    QFETCH(int, type);
    QFETCH(qint64, count);
    QFETCH(QString, part);
    // Only the ending is compared, so the opening sentence may differ here; restore() checks that
    // one. The 9 is the number of points charged.
    QVERIFY(LockUtil::penaltyText(type, count, 9)
                .endsWith(QStringLiteral("您当前还有%1未完成，已扣除9点经验！").arg(part)));
}

PN_TEST_MAIN(TestLockUtil)
#include "tst_lockutil.moc"
