// The writing-lock start dialog and the status card, driven like the author does.
#include "core/utils.h"
#include "lock/lockmsgwidget.h"
#include "lock/lockutil.h"
#include "lock/startlockdialog.h"
#include "tests/editor/screenshot.h"
#include "tests/lock/lockspy.h"
#include "tests/support/darkskin.h"
#include "tests/support/lookprobe.h"
#include "tests/support/testworld.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

// The tests reach the controls by object name, so renaming lockTypeComboBox, targetSpinBox,
// targetRangeLabel, cancel or the card's labels breaks them. Kind index 0 is the words lock and
// index 1 the time lock.
class TestLockDialogs : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void rangesFollowTheKind();
    void acceptStarts_data();
    void acceptStarts();
    void typedTargetOutsideTheRange_data();
    void typedTargetOutsideTheRange();
    void cancelStartsNothing();
    void openWaitsUntilAccepted();
    void cardText_data();
    void cardText();
    void cardReadsTheLockOnEveryShow();
    void cardCountCanBeRead_data();
    void cardCountCanBeRead();

private:
    // A shown dialog over a shown host.
    StartLockDialog *showDialog();

    std::unique_ptr<QWidget> m_host;
};

void TestLockDialogs::initTestCase()
{
    // If this check fails, QtTest runs none of the test functions.
    QVERIFY(DarkSkin::install());
}

void TestLockDialogs::init()
{
    LockUtil::resetForTests();
    LockTest::login(5);
    // Resetting LockUtil leaves the settings in place, so the stored keys are removed separately.
    // Otherwise a lock stored by one test would still be there for cancelStartsNothing(), which
    // reads the stored flag.
    LockTest::clearStored(5);
    m_host = std::make_unique<QWidget>();
    m_host->resize(800, 600);
    m_host->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_host.get()));
}

void TestLockDialogs::cleanup()
{
    m_host.reset();
    LockUtil::resetForTests();
}

// Returns while the dialog is still open, so the test can drive it. The dialog deletes itself once
// closed: callers must not delete it, and need a QPointer to look at it after closing.
StartLockDialog *TestLockDialogs::showDialog()
{
    auto *dialog = new StartLockDialog(m_host.get());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->showWithMask();
    return dialog;
}

void TestLockDialogs::rangesFollowTheKind()
{
    StartLockDialog *dialog = showDialog();
    auto *kind = dialog->findChild<QComboBox *>(QStringLiteral("lockTypeComboBox"));
    auto *target = dialog->findChild<QSpinBox *>(QStringLiteral("targetSpinBox"));
    QVERIFY(kind && target);
    QCOMPARE(dialog->size(), QSize(340, 250));
    QCOMPARE(kind->currentText(), QStringLiteral("锁定字数"));
    QCOMPARE(target->text(), QStringLiteral("2000 字"));
    QCOMPARE(target->minimum(), 500);
    QCOMPARE(target->maximum(), 20000);
    QVERIFY(dialog->findChild<QPushButton *>(QStringLiteral("cancel")));
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("tipLabel"))->text(),
             StartLockDialog::tipText());

    // 7300 lies above the 180-minute maximum, so merely clamping it would show 180. The expected
    // 60 proves that switching the kind loads the preset. In the same way 170 minutes does not
    // turn into 500 words on the way back.
    target->setValue(7300);
    kind->setCurrentIndex(1);
    QCOMPARE(target->text(), QStringLiteral("60 分钟"));
    QCOMPARE(target->minimum(), 5);
    QCOMPARE(target->maximum(), 180);
    target->setValue(170);
    kind->setCurrentIndex(0);
    // Back to the preset, whatever was typed before.
    QCOMPARE(target->text(), QStringLiteral("2000 字"));
    // Out of range input is held to the range.
    target->setValue(100000);
    QCOMPARE(target->value(), 20000);
    dialog->reject();
}

void TestLockDialogs::acceptStarts_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("type");
    QTest::addColumn<qint64>("count");
    // The count is what LockUtil holds afterwards: words as typed, but milliseconds for time, so
    // 90 minutes become 5400000.
    QTest::newRow("words") << 0 << 3500 << int(LockType::Words) << qint64(3500);
    QTest::newRow("time 90") << 1 << 90 << int(LockType::Time) << qint64(90) * 60000;
    // A value of -1 leaves the spin box alone, so the preset of 60 minutes is accepted.
    QTest::newRow("time preset") << 1 << -1 << int(LockType::Time) << qint64(60) * 60000;
}

void TestLockDialogs::acceptStarts()
{
    QFETCH(int, index);
    QFETCH(int, value);
    QFETCH(int, type);
    QFETCH(qint64, count);
    LockSpy spy;
    StartLockDialog *dialog = showDialog();
    QPointer<StartLockDialog> guard(dialog);
    // The kind has to be set first, because switching it puts the target back to the preset and
    // would discard a value entered before.
    dialog->findChild<QComboBox *>(QStringLiteral("lockTypeComboBox"))->setCurrentIndex(index);
    if (value > 0)
        dialog->findChild<QSpinBox *>(QStringLiteral("targetSpinBox"))->setValue(value);
    QPushButton *ok = dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
    QTest::mouseClick(ok, Qt::LeftButton);
    QVERIFY(LockUtil::isLocked());
    QCOMPARE(LockUtil::getLockType(), type);
    QCOMPARE(LockUtil::getLockCount(), count);
    QCOMPARE(spy.posts, QList<bool>{true});
    // The deletion on close is deferred to the event loop, so the test has to keep processing
    // events until the pointer clears.
    QTRY_VERIFY(!guard);
}

void TestLockDialogs::typedTargetOutsideTheRange_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("range");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("type");
    QTest::addColumn<qint64>("count");
    // Both rows lie below the minimum. A spin box lets such a number stand while typing, since
    // more digits may follow: 20 could still become 2000.
    QTest::newRow("words below") << 0 << "20"
                                 << "500～20000 字"
                                 << "500 字" << int(LockType::Words) << qint64(500);
    QTest::newRow("minutes below") << 1 << "2"
                                   << "5～180 分钟"
                                   << "5 分钟" << int(LockType::Time) << qint64(5) * 60000;
}

// A typed target outside the range is held to its nearest bound, and the
// author sees that value before OK starts the lock with it.
void TestLockDialogs::typedTargetOutsideTheRange()
{
    QFETCH(int, index);
    QFETCH(QString, typed);
    QFETCH(QString, range);
    QFETCH(QString, shown);
    QFETCH(int, type);
    QFETCH(qint64, count);
    LockSpy spy;
    StartLockDialog *dialog = showDialog();
    QPointer<StartLockDialog> guard(dialog);
    // Focus is given only inside an active window, so setFocus() below depends on this wait.
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    dialog->findChild<QComboBox *>(QStringLiteral("lockTypeComboBox"))->setCurrentIndex(index);
    auto *hint = dialog->findChild<QLabel *>(QStringLiteral("targetRangeLabel"));
    QVERIFY(hint);
    // findChild() also finds hidden widgets, so visibility is checked on its own.
    QVERIFY(hint->isVisible());
    QCOMPARE(hint->text(), range);
    auto *target = dialog->findChild<QSpinBox *>(QStringLiteral("targetSpinBox"));
    target->setFocus();
    // The selection covers the number without its unit, so the typed digits replace the preset
    // instead of being added to it.
    target->selectAll();
    QTest::keyClicks(target, typed);
    QPushButton *ok = dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
    // The first click only corrects the target, for example 20 to 500. The dialog stays open, and
    // nothing is locked or announced.
    QTest::mouseClick(ok, Qt::LeftButton);
    QVERIFY(guard);
    QVERIFY(!LockUtil::isLocked());
    QCOMPARE(target->text(), shown);
    QVERIFY(spy.posts.isEmpty());
    // Taken between the two clicks, while the corrected value is on screen.
    saveShot(dialog, QStringLiteral("startlock-%1").arg(index));

    // The target is now in range, so the same button starts the lock: 500 words in the first row,
    // 5 minutes or 300000 ms in the second.
    QTest::mouseClick(ok, Qt::LeftButton);
    QVERIFY(LockUtil::isLocked());
    QCOMPARE(LockUtil::getLockType(), type);
    QCOMPARE(LockUtil::getLockCount(), count);
    QTRY_VERIFY(!guard);
}

void TestLockDialogs::cancelStartsNothing()
{
    LockSpy spy;
    StartLockDialog *dialog = showDialog();
    QPointer<StartLockDialog> guard(dialog);
    dialog->findChild<QComboBox *>(QStringLiteral("lockTypeComboBox"))->setCurrentIndex(1);
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("cancel")), Qt::LeftButton);
    QTRY_VERIFY(!guard);
    QVERIFY(!LockUtil::isLocked());
    QVERIFY(spy.posts.isEmpty());
    // The stored flag is checked besides the one in memory, because a lock left in the settings
    // would be reported as a forced exit at the next login.
    QVERIFY(!LockTest::stored(5, "isLocked").toBool());

    // Closed by its title bar: nothing either.
    dialog = showDialog();
    guard = dialog;
    dialog->close();
    QTRY_VERIFY(!guard);
    QVERIFY(!LockUtil::isLocked());
}

void TestLockDialogs::openWaitsUntilAccepted()
{
    // The caller's way: open() waits in the dialog's own loop.
    auto *dialog = new StartLockDialog(m_host.get());
    // This must be queued before open(), which does not return until the dialog is finished. The
    // zero timer fires inside that loop and accepts the preset 60 minutes, hence 3600000 ms below.
    QTimer::singleShot(0, dialog, [dialog] {
        dialog->findChild<QComboBox *>(QStringLiteral("lockTypeComboBox"))->setCurrentIndex(1);
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    });
    dialog->open();
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    // This dialog was not set to delete itself on close, so result() could still be read and the
    // test has to free it.
    delete dialog;
    QCOMPARE(LockUtil::getLockCount(), qint64(3600000));
}

void TestLockDialogs::cardText_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<QString>("text");
    // Started minutes count in full: 3661000 ms is just over 61 minutes and reads as 62.
    QTest::newRow("61 min 1 s") << int(LockType::Time) << qint64(61 * 60000 + 1000)
                                << QStringLiteral("62 分钟");
    QTest::newRow("whole minutes")
        << int(LockType::Time) << qint64(5 * 60000) << QStringLiteral("5 分钟");
    QTest::newRow("words") << int(LockType::Words) << qint64(1500) << QStringLiteral("1500 字");
}

void TestLockDialogs::cardText()
{
    QFETCH(int, type);
    QFETCH(qint64, count);
    QFETCH(QString, text);
    QCOMPARE(LockMsgWidget::countText(type, count), text);
}

void TestLockDialogs::cardReadsTheLockOnEveryShow()
{
    // The first argument selects a time lock when true and a words lock when false. The second is
    // the target in minutes or words.
    LockUtil::startLock(false, 1500);
    LockMsgWidget card(m_host.get());
    auto *count = card.findChild<QLabel *>(QStringLiteral("countLabel"));
    // Before its first show the card carries a fixed text that has nothing to do with the running
    // lock.
    QCOMPARE(count->text(), QStringLiteral("2000 字"));
    card.show();
    QCOMPARE(count->text(), QStringLiteral("1500 字"));
    LockUtil::reduceLockCount(200);
    // No timer: the text stays until the card is shown again.
    QCOMPARE(count->text(), QStringLiteral("1500 字"));
    // Hiding first is needed, because show() on a visible widget sends no new show event and the
    // text would stay at 1500.
    card.hide();
    card.show();
    QCOMPARE(count->text(), QStringLiteral("1300 字"));
    QCOMPARE(card.size(), QSize(288, 90));
    QCOMPARE(card.findChild<QLabel *>(QStringLiteral("titleLabel"))->text(),
             QStringLiteral("您当前处于码字锁定中"));
}

void TestLockDialogs::cardCountCanBeRead_data()
{
    // These rows have to supply the int column "skin" that the test fetches.
    DarkSkin::addSkinRows();
}

// The time left on the card of the home page reads on the dark ground; the built-in skin
// keeps its red.
void TestLockDialogs::cardCountCanBeRead()
{
    QFETCH(int, skin);
    const DarkSkin::Current current(skin);
    QVERIFY(current.ok());
    LockUtil::startLock(true, 5);
    // The home page's window and sheets around the card.
    QMainWindow page;
    Utils::loadQssList(
        &page, {QStringLiteral("main.qss"), QStringLiteral("mainwindow/page/main/mainpage.qss")});
    auto *card = new LockMsgWidget(&page);
    // The main window takes ownership of its central widget, which is why the card is allocated
    // with new and not freed here.
    page.setCentralWidget(card);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    auto *count = card->findChild<QLabel *>(QStringLiteral("countLabel"));
    QCOMPARE(count->text(), QStringLiteral("5 分钟"));
    saveShot(&page, QStringLiteral("lock-card-") + SkinManager::getCurrentSkin().getKey());
    const LookProbe::Reading seen = LookProbe::reading(count);
    // A dark skin may use any colour that reaches the contrast limit, while otherwise the ink must
    // be exactly red. On failure the measured reading is printed.
    if (SkinManager::isDark())
        QVERIFY2(seen.contrast >= LookProbe::ReadableContrast, qPrintable(seen.toString()));
    else
        QVERIFY2(seen.ink == QColor(Qt::red), qPrintable(seen.toString()));
}

PN_TEST_MAIN(TestLockDialogs)
#include "tst_lockdialogs.moc"
