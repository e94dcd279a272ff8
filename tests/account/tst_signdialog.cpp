// The daily sign-in dialog and its task list against the real local service:
// the run shown for each state of the last sign-in, a real sign-in, its
// failure, the result the user card reads, and the task rows' day boundary.
#include "account/signdayview.h"
#include "account/signdialog.h"
#include "account/tasklistdelegate.h"
#include "core/skinmanager.h"
#include "core/utils.h"
#include "mainwindow/usermsgwidget.h"
#include "net/cloudutil.h"
#include "net/taskmsg.h"
#include "tests/account/accountfixture.h"
#include "tests/editor/screenshot.h"
#include "tests/net/netwait.h"
#include "tests/support/darkskin.h"
#include "tests/support/lookprobe.h"
#include "tests/support/servicefixture.h"
#include "tests/support/testworld.h"
#include "ui/framework/maskwidget.h"
#include "widgets/svgtoolbutton.h"

#include <QJsonDocument>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace AccountTest;

// Opens the dialog over a shown host window and compares its widgets, toasts and result code with
// what the service sent. Each test starts with a newly created user, because the service and its
// data live as long as the whole run. A test that needs a special answer queues it with replyOnce
// before the request that will use it up, opens the dialog, then waits for the widgets to change.
// The dialog is held by a QPointer, so a test can also wait for it to delete itself.
class TestSignDialog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void dayRewards();
    void runShownForTheLastSignIn_data();
    void runShownForTheLastSignIn();
    void resultStaysZeroUntilTheServiceAnswers();
    void realSignIn();
    void failedSignInCanBeRetried();
    void tasksFromTheService();
    void failedTaskList();
    void taskListCanBeRead_data();
    void taskListCanBeRead();
    void finishedToday_data();
    void finishedToday();
    void userCardRedPoint();

private:
    void signInNewUser();
    SignDialog *openDialog();
    // Searches by object name and type under the current dialog. It gives null when nothing
    // matches, and callers use the result unchecked, so m_dialog must be alive and the name exact.
    template <class T> T *child(const QString &name) { return m_dialog->findChild<T *>(name); }
    void replyOnce(const QString &path, const QJsonObject &envelope);

    ServiceFixture m_service;
    std::unique_ptr<QWidget> m_host;
    // Owned by m_host through the Qt parent link, so it dangles between cleanup() and the next
    // init().
    QWidget *m_opener = nullptr;
    QPointer<SignDialog> m_dialog;
    // Never reset, so no two users of a run share an address: the first is signer1, the next
    // signer2.
    int m_users = 0;
};

void TestSignDialog::initTestCase()
{
    // A failure here makes Qt Test skip every test function, so none of them runs without the
    // service.
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    CloudUtil::init(qApp);
}

void TestSignDialog::cleanupTestCase()
{
    // A request the service stalled is still in flight: it ends here, not with the program.
    QVERIFY(endRepliesInFlight(m_service));
}

// Qt Test calls this before each data row too, so the seven rows of runShownForTheLastSignIn work
// with seven different users.
void TestSignDialog::init()
{
    signInNewUser();
    m_host = std::make_unique<QWidget>();
    m_host->resize(600, 600);
    m_opener = new QWidget(m_host.get());
    m_opener->setGeometry(0, 0, 600, 600);
    m_host->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_host.get()));
}

void TestSignDialog::cleanup()
{
    // Deleting a null pointer does nothing, so tests whose dialog has already gone need no special
    // case. The dialog goes before the host it was opened over.
    delete m_dialog.data();
    m_host.reset();
}

void TestSignDialog::signInNewUser()
{
    QJsonObject user = m_service.createUser(
        {{QStringLiteral("email"), QStringLiteral("signer%1@pennora.test").arg(++m_users)},
         {QStringLiteral("name"), QStringLiteral("签到者")},
         {QStringLiteral("login"), true}});
    // take() also removes the token from the object, so the user data saved below does not carry
    // it. It needs a statement of its own, before user is passed on.
    const QString token = user.take(QStringLiteral("token")).toString();
    CloudUtil::saveLogin(token, user);
}

// Replaces m_dialog without deleting an earlier dialog. A test that opens a second one first
// deletes the old one or waits until it has gone.
SignDialog *TestSignDialog::openDialog()
{
    m_dialog = new SignDialog(m_opener);
    m_dialog->showWithMask();
    return m_dialog;
}

// The envelope travels as JSON text inside the control request. It answers one request to that
// path; the next one reaches the real service again, which failedSignInCanBeRetried relies on.
void TestSignDialog::replyOnce(const QString &path, const QJsonObject &envelope)
{
    m_service.control(
        QStringLiteral("reply-once"),
        {{QStringLiteral("path"), path},
         {QStringLiteral("body"), QString::fromUtf8(QJsonDocument(envelope).toJson())}});
}

void TestSignDialog::dayRewards()
{
    // The index is the length of the run: day 1 earns 5, day 7 earns 50, and day 8 earns 50 as
    // well because the reward stops growing there.
    const QList<int> rewards = {0, 5, 10, 15, 20, 30, 40, 50, 50};
    for (int n = 0; n < rewards.size(); ++n)
        QCOMPARE(SignDayView::getDayReward(n), rewards.at(n));
    QCOMPARE(SignDayView::getDayReward(-4), 0);
    QCOMPARE(SignDayView::getDayReward(365), 50);
}

void TestSignDialog::runShownForTheLastSignIn_data()
{
    QTest::addColumn<int>("daysAgo"); // -1: never signed
    QTest::addColumn<int>("run");
    QTest::addColumn<int>("shownRun");
    QTest::addColumn<bool>("signedToday");
    QTest::addColumn<QList<int>>("days");
    QTest::addColumn<QList<int>>("rewards");
    const QList<int> firstWeek = {1, 2, 3, 4, 5, 6, 7};
    const QList<int> firstRewards = {5, 10, 15, 20, 30, 40, 50};
    QTest::newRow("today, run 3") << 0 << 3 << 3 << true << firstWeek << firstRewards;
    QTest::newRow("yesterday, run 3") << 1 << 3 << 3 << false << firstWeek << firstRewards;
    // A run survives only if its last sign-in was today or yesterday. The service still reports 3
    // here, but the dialog has to show 0.
    QTest::newRow("two days ago: broken") << 2 << 3 << 0 << false << firstWeek << firstRewards;
    QTest::newRow("never") << -1 << 0 << 0 << false << firstWeek << firstRewards;
    QTest::newRow("run 6") << 0 << 6 << 6 << true << firstWeek << firstRewards;
    // From here the week slides. Up to run 6 it starts at day 1; run 7 starts at day 2, so that
    // the open day 8 still fits in the last column.
    QTest::newRow("run 7") << 1 << 7 << 7 << false << QList<int>{2, 3, 4, 5, 6, 7, 8}
                           << QList<int>{10, 15, 20, 30, 40, 50, 50};
    // The first day shown is the run less five, here 25. The parentheses in QList<int>(7, 50) make
    // seven entries of 50; braces would make a list of the two numbers 7 and 50.
    QTest::newRow("run 30") << 0 << 30 << 30 << true << QList<int>{25, 26, 27, 28, 29, 30, 31}
                            << QList<int>(7, 50);
}

void TestSignDialog::runShownForTheLastSignIn()
{
    QFETCH(int, daysAgo);
    QFETCH(int, run);
    QFETCH(int, shownRun);
    QFETCH(bool, signedToday);
    QFETCH(QList<int>, days);
    QFETCH(QList<int>, rewards);
    QJsonObject state{{QStringLiteral("signInDayCount"), run}, {QStringLiteral("id"), 9}};
    // The "never" row sends no updatedAt at all, rather than a zero time.
    if (daysAgo >= 0)
        state.insert(QStringLiteral("updatedAt"),
                     QDateTime::currentDateTime().addDays(-daysAgo).toMSecsSinceEpoch());
    replyOnce(QStringLiteral("user/action/signInDayCount"),
              {{QStringLiteral("success"), true}, {QStringLiteral("data"), state}});
    openDialog();
    auto *title = child<QLabel>(QStringLiteral("titleLabel"));
    auto *button = child<QPushButton>(QStringLiteral("signButton"));
    const QString expected = QStringLiteral("已签到 %1 天").arg(shownRun);
    // Both conditions are needed. Before the answer the title already reads 0 days and the button
    // is disabled, so a run of 0 is told apart only by the button becoming enabled, and a day
    // already signed only by the title.
    QVERIFY(
        waitFor([&] { return title->text() == expected && button->isEnabled() == !signedToday; }));
    QCOMPARE(button->text(),
             signedToday ? QStringLiteral("今日已签到") : QStringLiteral("点击签到"));
    QCOMPARE(m_dialog->result(), signedToday ? 1 : 0);
    SignDayView *view = m_dialog->signDayView();
    QCOMPARE(view->getSignInDayCount(), shownRun);
    QCOMPARE(view->size(), QSize(350, 60));
    for (int column = 0; column < SignDayView::Days; ++column) {
        // dayIndex counts from zero: for run 30, column 0 gives 24, which is day 25.
        const int day = SignDayView::dayIndex(column, shownRun);
        QCOMPARE(day + 1, days.at(column));
        QCOMPARE(SignDayView::getDayReward(day + 1), rewards.at(column));
        // A long run shows its last six days signed and the next one open.
        const int solid = shownRun >= SignDayView::Days ? SignDayView::Days - 1 : shownRun;
        // With run 30, columns 0 to 5 hold indexes 24 to 29, all below 30, and column 6 holds 30,
        // still open. With run 3 only columns 0 to 2 are signed.
        QCOMPARE(day < shownRun, column < solid);
    }
}

void TestSignDialog::resultStaysZeroUntilTheServiceAnswers()
{
    m_service.control(QStringLiteral("stall-once"),
                      {{QStringLiteral("path"), QStringLiteral("user/action/signInDayCount")}});
    openDialog();
    QSignalSpy finished(m_dialog.data(), &QDialog::finished);
    // Nothing is expected to happen, so there is no change to wait for; the pause gives a wrong
    // early update time to show.
    QTest::qWait(100);
    auto *button = child<QPushButton>(QStringLiteral("signButton"));
    // Until the answer comes the button looks the same as on a signed day. Only the result code
    // tells the two apart.
    QVERIFY(!button->isEnabled());
    QCOMPARE(button->text(), QStringLiteral("今日已签到"));
    QCOMPARE(child<QLabel>(QStringLiteral("titleLabel"))->text(), QStringLiteral("已签到 0 天"));
    // Leaving the program now must not tell the card the day is signed.
    QEvent deactivate(QEvent::WindowDeactivate);
    // sendEvent delivers at once, so the finished signal can be counted on the next line without
    // waiting.
    QApplication::sendEvent(m_dialog, &deactivate);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().first().toInt(), 0);
    // The dialog is deleted later, from the event loop, and has to be gone before openDialog()
    // replaces the pointer.
    QTRY_VERIFY(!m_dialog);

    // A press on the mask rejects it as well.
    openDialog();
    QSignalSpy rejected(m_dialog.data(), &QDialog::finished);
    QTest::mouseClick(m_dialog->getMask(), Qt::LeftButton, {}, QPoint(590, 590));
    QCOMPARE(rejected.size(), 1);
    QCOMPARE(rejected.first().first().toInt(), 0);
}

void TestSignDialog::realSignIn()
{
    openDialog();
    auto *button = child<QPushButton>(QStringLiteral("signButton"));
    // The button becomes enabled only once the state of the last sign-in has arrived; a click
    // before that would do nothing.
    QVERIFY(waitFor([&] { return button->isEnabled(); }));
    QCOMPARE(button->text(), QStringLiteral("点击签到"));
    QSignalSpy finished(m_dialog.data(), &QDialog::finished);
    button->click();
    // Disabled within the click itself, so a second press cannot send a second sign-in while the
    // first is under way.
    QVERIFY(!button->isEnabled());
    QVERIFY(waitFor([&] { return finished.size() == 1; }));
    QCOMPARE(finished.first().first().toInt(), 1);
    // The service's own summary, one line per line, on the opener.
    const QStringList toasts = toastTexts(m_opener);
    QCOMPARE(toasts.size(), 1);
    // Only the start is compared, as the number of tokens is left open. The 5 points agree with
    // getDayReward(1).
    QVERIFY2(
        toasts.first().startsWith(QStringLiteral("<h4>签到</h4>连续签到1天<br/>经验+5<br/>代币+")),
        qPrintable(toasts.first()));

    // The next dialog shows the signed day.
    delete m_dialog.data();
    openDialog();
    auto *title = child<QLabel>(QStringLiteral("titleLabel"));
    QVERIFY(waitFor([&] { return title->text() == QStringLiteral("已签到 1 天"); }));
    // The button was disabled before the answer too, so the pause lets a late, wrong enabling show
    // up.
    QTest::qWait(100);
    QVERIFY(!child<QPushButton>(QStringLiteral("signButton"))->isEnabled());
    QCOMPARE(m_dialog->result(), 1);
}

void TestSignDialog::failedSignInCanBeRetried()
{
    openDialog();
    auto *button = child<QPushButton>(QStringLiteral("signButton"));
    QVERIFY(waitFor([&] { return button->isEnabled(); }));
    // Queued after the dialog has loaded and before the click. Its path is that of the sign-in
    // itself, not of the signInDayCount request made on opening.
    replyOnce(QStringLiteral("user/action/signInDay"),
              {{QStringLiteral("success"), false},
               {QStringLiteral("message"), QStringLiteral("服务繁忙")},
               {QStringLiteral("code"), 500}});
    QSignalSpy finished(m_dialog.data(), &QDialog::finished);
    button->click();
    // The click disabled the button, so its being enabled again marks the end of the failed
    // attempt.
    QVERIFY(waitFor([&] { return button->isEnabled(); }));
    // The failure is shown on the dialog, which stays open, whereas a success is shown on the
    // opener.
    QCOMPARE(toastTexts(m_dialog), QStringList{QStringLiteral("<h4>签到失败</h4>服务繁忙")});
    QCOMPARE(finished.size(), 0);
    QCOMPARE(child<QLabel>(QStringLiteral("titleLabel"))->text(), QStringLiteral("已签到 0 天"));

    // The prepared failure is used up, so this click signs in for real.
    button->click();
    QVERIFY(waitFor([&] { return finished.size() == 1; }));
    QCOMPARE(finished.first().first().toInt(), 1);
}

void TestSignDialog::tasksFromTheService()
{
    openDialog();
    auto *view = child<QListView>(QStringLiteral("taskListView"));
    QVERIFY(waitFor([&] { return view->model()->rowCount() > 0; }));
    const QModelIndex first = view->model()->index(0, 0);
    const TaskMsg task = first.data(Qt::UserRole).value<TaskMsg>();
    // The service's own Chinese names, not their UTF-8 bytes read as Latin-1.
    QCOMPARE(task.getTaskName(), QStringLiteral("每日签到"));
    QCOMPARE(view->itemDelegate()->sizeHint(QStyleOptionViewItem(), first), QSize(200, 54));
    // The row's real height must equal the delegate's hint, or the delegate would paint into a
    // space of another size.
    QCOMPARE(view->visualRect(first).height(), 54);
    QVERIFY(toastTexts(m_dialog).isEmpty());
}

void TestSignDialog::taskListCanBeRead_data()
{
    QTest::addColumn<int>("skin");
    QTest::addColumn<QString>("part");
    for (const auto &skin : DarkSkin::Skins) {
        QTest::addRow("%s: task name", skin.name) << skin.index << "name";
        QTest::addRow("%s: reward chip", skin.name) << skin.index << "chip";
    }
}

// Opened over the main window, whose shared sheet it inherits, the list of the day's
// tasks lies on the dialog's ground and its names and rewards read on it.
void TestSignDialog::taskListCanBeRead()
{
    QFETCH(int, skin);
    QFETCH(QString, part);
    QVERIFY(DarkSkin::install());
    const DarkSkin::Current current(skin);
    QVERIFY(current.ok());
    // Loaded on the host before the dialog opens, so that the dialog takes its look from this
    // sheet from the start.
    Utils::loadQss(m_host.get(), QStringLiteral("main.qss"));
    openDialog();
    auto *view = child<QListView>(QStringLiteral("taskListView"));
    QVERIFY(waitFor([&] { return view->model()->rowCount() > 0; }));
    // Pixels are read below, so the picture must have stopped changing first.
    QVERIFY(LookProbe::waitForStillPicture(m_dialog));
    saveShot(m_dialog, QStringLiteral("sign-") + SkinManager::getCurrentSkin().getKey());
    const QRect row = view->visualRect(view->model()->index(0, 0));
    // The delegate's places: right of the tag, the name on the top line and the chips below.
    const QRect where = part == QLatin1String("name")
                            ? QRect(row.left() + 55, row.top() + 5, 60, 20)
                            : QRect(row.left() + 58, row.top() + 30, 40, 16);
    QWidget *w = view->window();
    // visualRect is relative to the viewport, while grab() on the window takes window coordinates,
    // hence the mapping. For a row at the viewport's origin the name patch covers x 55 to 114 and
    // y 5 to 24.
    const QImage picture =
        w->grab(QRect(view->viewport()->mapTo(w, where.topLeft()), where.size())).toImage();
    const LookProbe::Reading seen = LookProbe::reading(picture);
    QVERIFY2(seen.contrast >= LookProbe::ReadableContrast, qPrintable(seen.toString()));
    // The list lies on the skin's ground, not on the style's white.
    const QColor ground = LookProbe::mainColor(LookProbe::shown(view));
    const QColor text = SkinManager::getColor(QStringLiteral("text"));
    QVERIFY2(LookProbe::contrast(text, ground) >= LookProbe::ReadableContrast,
             qPrintable(text.name() + QStringLiteral(" on ") + ground.name()));
}

void TestSignDialog::failedTaskList()
{
    replyOnce(QStringLiteral("user/action/taskList"),
              {{QStringLiteral("success"), false},
               {QStringLiteral("message"), QStringLiteral("没有任务")},
               {QStringLiteral("code"), 500}});
    openDialog();
    QVERIFY(waitFor([&] { return !toastTexts(m_dialog).isEmpty(); }));
    // Exactly one toast: the list's own prefix followed by the service's message.
    QCOMPARE(toastTexts(m_dialog), QStringList{QStringLiteral("获取任务失败，没有任务")});
    QCOMPARE(child<QListView>(QStringLiteral("taskListView"))->model()->rowCount(), 0);
}

void TestSignDialog::finishedToday_data()
{
    QTest::addColumn<QDateTime>("finished");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<bool>("done");
    // Both times are fixed, so the outcome does not depend on the clock of the machine.
    const QDate day(2026, 3, 10);
    const QDateTime noon(day, QTime(12, 0));
    QTest::newRow("earlier today") << QDateTime(day, QTime(0, 0, 1)) << noon << true;
    QTest::newRow("yesterday 23:59")
        << QDateTime(day.addDays(-1), QTime(23, 59, 59)) << noon << false;
    // Only two seconds apart, yet not done: the calendar date decides, not the time passed.
    QTest::newRow("just before midnight, now after it")
        << QDateTime(day, QTime(23, 59, 59)) << QDateTime(day.addDays(1), QTime(0, 0, 1)) << false;
    QTest::newRow("never (1970)") << QDateTime::fromMSecsSinceEpoch(0) << noon << false;
    // A finish time after now does not count either, so the dates must be equal; "not before
    // today" would not do.
    QTest::newRow("tomorrow") << QDateTime(day.addDays(1), QTime(8, 0)) << noon << false;
}

void TestSignDialog::finishedToday()
{
    QFETCH(QDateTime, finished);
    QFETCH(QDateTime, now);
    QFETCH(bool, done);
    QCOMPARE(TaskListDelegate::isFinishedToday(finished, now), done);
}

void TestSignDialog::userCardRedPoint()
{
    // The factory is static and outlasts the card, so the test clears it at its end.
    UserMsgWidget::setSignDialogFactory([](QWidget *card) { return new SignDialog(card); });
    auto *card = new UserMsgWidget(m_host.get());
    card->setGeometry(0, 0, 260, 250);
    card->show();
    auto *signButton = card->findChild<SvgToolButton *>(QStringLiteral("signButton"));
    QVERIFY(waitFor([&] { return signButton->isShowRedPoint(); }));

    // Leaving without signing keeps the point.
    signButton->click();
    // The card made this dialog, not openDialog(). Storing it in m_dialog lets child() and
    // cleanup() work on it.
    m_dialog = visibleWidget<SignDialog>();
    QVERIFY(m_dialog);
    auto *button = child<QPushButton>(QStringLiteral("signButton"));
    QVERIFY(waitFor([&] { return button->isEnabled(); }));
    QTest::mouseClick(m_dialog->getMask(), Qt::LeftButton, {}, QPoint(590, 590));
    // The first dialog must be gone before the second click, or visibleWidget() could find the old
    // one.
    QTRY_VERIFY(!m_dialog);
    QVERIFY(signButton->isShowRedPoint());

    signButton->click();
    m_dialog = visibleWidget<SignDialog>();
    QVERIFY(m_dialog);
    // Looked up again because the earlier button was deleted with the first dialog.
    button = child<QPushButton>(QStringLiteral("signButton"));
    QVERIFY(waitFor([&] { return button->isEnabled(); }));
    button->click();
    QVERIFY(waitFor([&] { return !signButton->isShowRedPoint(); }));
    QTRY_VERIFY(!m_dialog);
    UserMsgWidget::setSignDialogFactory({});
}

PN_TEST_MAIN(TestSignDialog)
#include "tst_signdialog.moc"
