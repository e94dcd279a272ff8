// Follows and fans pages against the real local service: the two pages and
// the profile dialog keep each other in step, and a follow toggle acts on the
// row of its user whatever happened to the list meanwhile.
#include "core/busevent.h"
#include "core/eventbus.h"
#include "net/friend.h"
#include "social/followandfanswidget.h"
#include "social/followsandfanslistdelegate.h"
#include "social/followsandfanslistmodel.h"
#include "social/userdetaildialog.h"
#include "tests/social/profilefixture.h"
#include "tests/social/replywait.h"
#include "tests/support/testworld.h"

#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

namespace {
// Reads the list behind the model, in row order, so one comparison covers which users are shown
// and where they stand.
QList<qint64> rowIds(FollowAndFansWidget *page)
{
    QList<qint64> ids;
    for (const Friend &row : page->getModel()->getList())
        ids << row.getId();
    return ids;
}

// Finds the label by its object name, so the page must keep a label called titleLabel.
QString titleOf(FollowAndFansWidget *page)
{
    return page->findChild<QLabel *>(QStringLiteral("titleLabel"))->text();
}

// Makes a row without the service. The name follows from the id, so 7001 becomes 用户7001; other
// fields keep their defaults.
Friend friendRow(qint64 id, bool eachOther)
{
    Friend row;
    row.setId(id);
    row.setName(QStringLiteral("用户%1").arg(id));
    row.setIsEachOther(eachOther);
    return row;
}
} // namespace

// The three accounts are created once and shared, while the follows between them are undone after
// every test. A test can therefore assume empty lists at its start and sets up just the follows it
// needs.
class TestFollowsAndFans : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void followAndUnfollowShowOnBothPagesAndInTheProfile();
    void toggleActsOnTheRowOfItsUser();
    void pagingAsksForTheNextOffset();
    void failedPageNamesItsList();
    void followButtonClicks_data();
    void followButtonClicks();
    void modelAnswersOnlyRowsItHolds();

private:
    std::unique_ptr<FollowAndFansWidget> showPage(FollowListKind kind);

    ServiceFixture m_service;
    ServiceUser m_me;
    ServiceUser m_fan;
    ServiceUser m_other;
};

// Without three valid ids the follows below would mean nothing, so a missing account ends the run
// here instead of failing each test in turn.
void TestFollowsAndFans::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    CloudUtil::init(qApp);
    m_me = makeServiceUser(m_service, QStringLiteral("me@pennora.test"), QStringLiteral("我自己"));
    m_fan =
        makeServiceUser(m_service, QStringLiteral("fan@pennora.test"), QStringLiteral("粉丝甲"));
    m_other =
        makeServiceUser(m_service, QStringLiteral("other@pennora.test"), QStringLiteral("作者乙"));
    QVERIFY(m_me.id > 0 && m_fan.id > 0 && m_other.id > 0);
}

void TestFollowsAndFans::init()
{
    signInAs(m_me);
    m_service.clearRequests();
}

// The third argument of followAs is true to undo a follow, while the tests pass false to create
// one. The results are ignored because a test may never have made some of these follows. A test
// that uses another pair of users has to add it here.
void TestFollowsAndFans::cleanup()
{
    // The pages' and the profile's requests end here, before the follows are undone.
    QVERIFY(waitForRepliesHandled());
    // Every test starts with nobody following anybody.
    followAs(m_me, m_fan.id, true, m_me);
    followAs(m_me, m_other.id, true, m_me);
    followAs(m_fan, m_me.id, true, m_me);
}

// Does not wait for the first load, so callers wait on isLoading or on the rows themselves. The
// height of 453 is far too small for 50 rows, which the paging test needs in order to scroll.
std::unique_ptr<FollowAndFansWidget> TestFollowsAndFans::showPage(FollowListKind kind)
{
    auto page = std::make_unique<FollowAndFansWidget>(int(kind));
    page->resize(316, 453);
    page->show();
    return page;
}

void TestFollowsAndFans::followAndUnfollowShowOnBothPagesAndInTheProfile()
{
    QVERIFY(followAs(m_fan, m_me.id, false, m_me));
    auto follows = showPage(FollowListKind::Follows);
    auto fans = showPage(FollowListKind::Fans);
    QVERIFY(waitFor([&] { return !fans->isLoading() && !follows->isLoading(); }));
    QVERIFY(waitFor([&] { return titleOf(fans.get()) == QStringLiteral("共 1 个"); }));
    QCOMPARE(rowIds(fans.get()), QList<qint64>{m_fan.id});
    QVERIFY(!fans->getModel()->getList().at(0).isEachOther());
    QVERIFY(FollowsAndFansListDelegate::hasButton(fans->getModel()->index(0)));
    QVERIFY(rowIds(follows.get()).isEmpty());

    // Following the fan back: the button goes and the follows page gains the fan on top.
    fans->toggleFollow(fans->getModel()->index(0));
    // The page is disabled while its request is open, so becoming enabled again is the sign that
    // the reply was handled. The rows of both pages are checked after that without a further wait.
    QVERIFY(!fans->isEnabled());
    QVERIFY(waitFor([&] { return fans->isEnabled(); }));
    QVERIFY(toastTexts(fans.get()).contains(QStringLiteral("添加关注成功")));
    QVERIFY(fans->getModel()->getList().at(0).isEachOther());
    QVERIFY(!FollowsAndFansListDelegate::hasButton(fans->getModel()->index(0)));
    QCOMPARE(rowIds(follows.get()), QList<qint64>{m_fan.id});
    QVERIFY(waitFor([&] { return titleOf(follows.get()) == QStringLiteral("共 1 个"); }));

    // The profile knows it, and unfollowing there takes the user off the follows page.
    QWidget host;
    host.resize(800, 700);
    host.show();
    // The dialog is a child of host, and both are on the stack. Declared second, it is destroyed
    // first and leaves its parent in time; in the other order the host would delete it as well.
    UserDetailDialog dialog(m_fan.id, QPoint(), &host);
    dialog.showWithMask();
    auto *followButton = dialog.findChild<QPushButton *>(QStringLiteral("followUser"));
    // The button names the action it offers, so this text means that the profile already knows
    // about the follow made on the fans page.
    QVERIFY(waitFor([&] { return followButton->text() == QStringLiteral("取消关注"); }));
    QVERIFY(waitFor([&] { return followButton->isEnabled(); }));
    QTest::mouseClick(followButton, Qt::LeftButton);
    QVERIFY(waitFor([&] { return followButton->text() == QStringLiteral("关注"); }));
    QVERIFY(toastTexts(&dialog).contains(QStringLiteral("取消关注成功")));
    QVERIFY(rowIds(follows.get()).isEmpty());
    QVERIFY(!fans->getModel()->getList().at(0).isEachOther());
    QVERIFY(FollowsAndFansListDelegate::hasButton(fans->getModel()->index(0)));
    QVERIFY(waitFor([&] { return titleOf(follows.get()) == QStringLiteral("共 0 个"); }));

    // And following from the profile again puts the user back on top.
    QTest::mouseClick(followButton, Qt::LeftButton);
    QVERIFY(waitFor([&] { return followButton->text() == QStringLiteral("取消关注"); }));
    QCOMPARE(rowIds(follows.get()), QList<qint64>{m_fan.id});
    QVERIFY(fans->getModel()->getList().at(0).isEachOther());
}

// Changes the list between an unfollow's request and its reply. If the fan was in row 0, the
// newcomer now stands there and the fan is in row 1, so a reply applied to the remembered row
// number would remove the wrong user.
void TestFollowsAndFans::toggleActsOnTheRowOfItsUser()
{
    QVERIFY(followAs(m_me, m_fan.id, false, m_me));
    QVERIFY(followAs(m_me, m_other.id, false, m_me));
    auto follows = showPage(FollowListKind::Follows);
    QVERIFY(waitFor([&] { return rowIds(follows.get()).size() == 2; }));
    // Looked up instead of assumed, so the test does not depend on the order in which the service
    // lists the two follows.
    const int row = int(rowIds(follows.get()).indexOf(m_fan.id));
    QVERIFY(row >= 0);

    // The unfollow is on its way when another page's follow inserts a user on top.
    follows->toggleFollow(follows->getModel()->index(row));
    QJsonObject newcomer{{QStringLiteral("id"), 99001},
                         {QStringLiteral("name"), QStringLiteral("新")}};
    // The event passes the address of a local object, so receivers have to take what they need
    // during the call. The row is expected on top as soon as post returns.
    EventBus::post(BusEvent::userFollowed, &newcomer);
    QCOMPARE(rowIds(follows.get()).first(), qint64(99001));

    QVERIFY(waitFor([&] { return follows->isEnabled(); }));
    QCOMPARE(rowIds(follows.get()), (QList<qint64>{99001, m_other.id}));
    QCOMPARE(follows->getModel()->rowCount(), 2);
}

void TestFollowsAndFans::pagingAsksForTheNextOffset()
{
    auto follows = showPage(FollowListKind::Follows);
    QVERIFY(waitFor([&] { return !follows->isLoading(); }));
    // Fill the page from the bus as if 50 rows had come, then ask for more.
    for (int i = 0; i < 50; ++i)
        follows->getModel()->getList().append(friendRow(80000 + i, false));
    follows->getModel()->insertRows(0, 50);
    m_service.clearRequests();
    auto *view = follows->findChild<QListView *>(QStringLiteral("listView"));
    // The scroll range appears only once the view has laid out its rows, and without a range the
    // next line would not move the bar.
    QTRY_VERIFY(view->verticalScrollBar()->maximum() > 0);
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    QVERIFY(follows->isLoading());
    QVERIFY(waitFor([&] { return !follows->isLoading(); }));
    const QJsonObject request = lastRequest(m_service, QStringLiteral("user/friend/userFollows"));
    // The query and the body are joined, so the check holds whichever of the two carries the
    // parameters. With 50 rows held, the next page starts at offset 50.
    const QString sent = request.value(QStringLiteral("query")).toString() + QLatin1Char('&') +
                         request.value(QStringLiteral("body")).toString();
    QVERIFY2(sent.contains(QStringLiteral("offset=50")), qPrintable(sent));
    // This user follows nobody on the service, so the answer is empty and the rows stay as they
    // were.
    QCOMPARE(follows->getModel()->rowCount(), 50);
}

// The refusal comes with HTTP status 200 and is arranged before the page exists, since the first
// load starts with the page. Exactly one toast is expected, naming the fans list and showing the
// message's tags as plain characters.
void TestFollowsAndFans::failedPageNamesItsList()
{
    m_service.control(QStringLiteral("reply-once"),
                      {{QStringLiteral("path"), QStringLiteral("user/friend/userFans")},
                       {QStringLiteral("status"), 200},
                       {QStringLiteral("body"),
                        QStringLiteral(R"({"success":false,"code":500,"message":"<b>忙</b>"})")}});
    auto fans = showPage(FollowListKind::Fans);
    QVERIFY(waitFor([&] { return !fans->isLoading(); }));
    QCOMPARE(toastTexts(fans.get()), QStringList{QStringLiteral("获取粉丝列表失败，<b>忙</b>")});
    const QList<ToastDialog *> toasts = ToastDialog::toastsOf(fans.get());
    QCOMPARE(toasts.first()->textFormat(), Qt::PlainText);
    QCOMPARE(fans->getModel()->rowCount(), 0);
}

void TestFollowsAndFans::followButtonClicks_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("eachOther");
    QTest::addColumn<QPoint>("offset"); // from the row's top-right corner
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<int>("clicks");

    // 22 pixels in from the right edge and halfway down a row 60 pixels high. The data rows reuse
    // this point to show that the same spot does nothing for another mouse button, a mutual fan or
    // a follows row.
    const QPoint onButton(-22, 30);
    QTest::newRow("fan, left on the button") << 1 << false << onButton << Qt::LeftButton << 1;
    QTest::newRow("fan, right on the button") << 1 << false << onButton << Qt::RightButton << 0;
    QTest::newRow("fan, left beside the button")
        << 1 << false << QPoint(-60, 30) << Qt::LeftButton << 0;
    QTest::newRow("mutual fan, where the button was")
        << 1 << true << onButton << Qt::LeftButton << 0;
    QTest::newRow("follows row, where a button would be")
        << 0 << false << onButton << Qt::LeftButton << 0;
}

// Uses the delegate in a bare view, without page or service, so the result depends only on the
// row, the point and the mouse button.
void TestFollowsAndFans::followButtonClicks()
{
    QFETCH(int, kind);
    QFETCH(bool, eachOther);
    QFETCH(QPoint, offset);
    QFETCH(Qt::MouseButton, button);
    QFETCH(int, clicks);

    QListView view;
    view.setFrameShape(QFrame::NoFrame);
    view.resize(300, 200);
    // The second of two rows is the one clicked, so the reported row must be 1; a row number left
    // at 0 would be noticed.
    FollowsAndFansListModel model({friendRow(7001, eachOther), friendRow(7002, eachOther)}, kind,
                                  &view);
    auto *delegate = new FollowsAndFansListDelegate(&view);
    view.setModel(&model);
    view.setItemDelegate(delegate);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QSignalSpy spy(delegate, &FollowsAndFansListDelegate::onButtonClicked);

    const QRect row = view.visualRect(model.index(1));
    // Checked before the click because the offsets in the data assume this height. If the list
    // starts at 0, row 1 starts at 60 and the click lands at y 90.
    QCOMPARE(row.height(), 60);
    QTest::mouseClick(view.viewport(), button, Qt::NoModifier, row.topRight() + offset);
    QCOMPARE(spy.count(), clicks);
    if (clicks) {
        QCOMPARE(spy.first().at(0).value<QModelIndex>().row(), 1);
        QCOMPARE(spy.first().at(1).toInt(), 0);
    } else if (button == Qt::LeftButton) {
        // Anywhere else the row behaves as a row.
        QCOMPARE(view.currentIndex().row(), 1);
    }
}

void TestFollowsAndFans::modelAnswersOnlyRowsItHolds()
{
    FollowsAndFansListModel model({friendRow(1, false), friendRow(2, true)}, 1);
    const QModelIndex last = model.index(1);
    QCOMPARE(model.data(last, FollowsAndFansListModel::ItemRole).value<Friend>().getId(),
             qint64(2));
    QCOMPARE(model.data(last, FollowsAndFansListModel::KindRole).toInt(), 1);
    QVERIFY(!model.data(last, Qt::DisplayRole).isValid());
    // The page took the row out but a view still holds the index.
    model.getList().removeLast();
    QVERIFY(!model.data(last, FollowsAndFansListModel::ItemRole).isValid());
    QVERIFY(!model.data(last, FollowsAndFansListModel::KindRole).isValid());
    QCOMPARE(model.flags(QModelIndex()), Qt::NoItemFlags);
}

// As the class is declared in this .cpp file, moc's output for it is included below, once the
// class is complete.
PN_TEST_MAIN(TestFollowsAndFans)
#include "tst_followsandfans.moc"
