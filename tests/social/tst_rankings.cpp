// The rankings page against the real local service: every ranking lists what
// the service sends and shows the own place, "--" while unranked; a click on
// a user's avatar opens that user's profile.
#include "core/skinmanager.h"
#include "core/utils.h"
#include "net/user.h"
#include "social/rankitem.h"
#include "social/rankwidget.h"
#include "social/userdetaildialog.h"
#include "social/userranklistdelegate.h"
#include "social/userrankwidget.h"
#include "tests/editor/screenshot.h"
#include "tests/social/profilefixture.h"
#include "tests/social/replywait.h"
#include "tests/support/darkskin.h"
#include "tests/support/lookprobe.h"
#include "tests/support/testworld.h"
#include "ui/framework/entitymodel.h"
#include "widgets/roundimageview.h"
#include "widgets/svgtoolbutton.h"

#include <QLabel>
#include <QListView>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

namespace {
// Reads one label of the own-place row by its object name. The result of findChild is used
// unchecked, so the name must exist in that row.
QString itemText(RankWidget *rank, const char *label)
{
    return rank->getCurrentUserItem()->findChild<QLabel *>(QLatin1String(label))->text();
}

// The ids come in model order, so comparing them checks the ranking's order as well as who is in
// it.
QList<qint64> listedIds(RankWidget *rank)
{
    QList<qint64> ids;
    for (const User &user : rank->getRankModel()->items)
        ids << user.getId();
    return ids;
}

// Closes the next profile dialog that opens in window and reports its user;
// -1 when none opened within the time.
class ProfileCatcher : public QObject
{
public:
    // Construct it before the click that may open a profile: that click doesn't return while the
    // dialog is up, and only a timer already running can still act then.
    explicit ProfileCatcher(QWidget *window)
        : m_window(window)
    {
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // Searched afresh on each tick, because the dialog doesn't exist yet when the catcher
            // is built. Only descendants of the window are found.
            const auto dialogs = m_window->findChildren<UserDetailDialog *>();
            for (UserDetailDialog *dialog : dialogs) {
                if (dialog->isVisible()) {
                    // The id is taken before close(), so the result doesn't depend on what closing
                    // does to the dialog.
                    shownFor = dialog->getUserId();
                    dialog->close();
                    // One catch ends the polling. A catcher that has caught nothing keeps running
                    // and can serve a later click.
                    m_timer.stop();
                }
            }
        });
        m_timer.start();
    }
    // Can't be mistaken for a test user, whose ids initTestCase() requires to be above 0.
    qint64 shownFor = -1;

private:
    QWidget *m_window;
    QTimer m_timer;
};
} // namespace

// The service and its three users are shared by all the tests, while the page is built anew for
// each one by init().
class TestRankings : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void ownPlaceAndUnranked();
    void failedListKeepsTheLastList();
    void avatarClickOpensThatUsersProfile();
    void ownPlaceWithoutUserOpensNothing();
    void selectedRowLooksLikeAnyRow();
    void ownPlaceCanBeRead_data();
    void ownPlaceCanBeRead();

private:
    // True once the three lists have loaded and the own place by experience is shown. The own
    // places of the other two rankings may still be on their way, since an unranked "--" looks the
    // same before and after the reply.
    bool waitLoaded();

    ServiceFixture m_service;
    ServiceUser m_me;
    ServiceUser m_first;
    ServiceUser m_second;
    // Declared last, so it would be destroyed before the service it talks to.
    std::unique_ptr<UserRankWidget> m_page;
};

void TestRankings::initTestCase()
{
    // The service has to run before any user can be made in it.
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    CloudUtil::init(qApp);
    QVERIFY(DarkSkin::install());
    // Has experience only, so this user is ranked in one list and unranked in the other two.
    m_me = makeServiceUser(m_service, QStringLiteral("me@pennora.test"), QStringLiteral("我自己"),
                           {{QStringLiteral("experience"), 2000}});
    // Leads both filled lists: 300 words against 100, and 5000 experience against 2000. The VIP
    // date is counted from now, so it lies ahead whenever the test runs.
    m_first = makeServiceUser(m_service, QStringLiteral("a@pennora.test"), QStringLiteral("甲"),
                              {{QStringLiteral("allCount"), 300},
                               {QStringLiteral("experience"), 5000},
                               {QStringLiteral("vipOverDate"),
                                QDateTime::currentDateTime().addDays(300).toMSecsSinceEpoch()}});
    // Has words but no experience: second in the total ranking, absent from the level ranking.
    m_second = makeServiceUser(m_service, QStringLiteral("b@pennora.test"), QStringLiteral("乙"),
                               {{QStringLiteral("allCount"), 100}});
    QVERIFY(m_me.id > 0 && m_first.id > 0 && m_second.id > 0);
}

void TestRankings::init()
{
    // The stored record is older than the service's: 77 words today.
    ServiceUser stored = m_me;
    // Changes the local copy only; m_me and the service's record keep no count for today.
    stored.record.insert(QStringLiteral("dayCount"), 77);
    signInAs(stored);
    // Cleared after signing in and before the page exists, so the request counts in the tests
    // start from zero for this page.
    m_service.clearRequests();
    m_page = std::make_unique<UserRankWidget>();
    m_page->resize(900, 600);
}

void TestRankings::cleanup()
{
    // The page's and the profiles' requests end here: none lands in the next test's log.
    QVERIFY(waitForRepliesHandled());
    m_page.reset();
}

bool TestRankings::waitLoaded()
{
    return waitFor([&] {
        for (int type = 0; type < 3; ++type) {
            if (!m_page->rankWidget(type)
                     ->findChild<SvgToolButton *>(QStringLiteral("refreshButton"))
                     ->isEnabled())
                return false;
        }
        // The log was cleared in init(), so exactly one request is expected here; a repeated one
        // would make the wait fail.
        return requestCount(m_service, QStringLiteral("user/action/userExprRank")) == 1 &&
               itemText(m_page->rankWidget(2), "rankNumLabel") != QStringLiteral("--");
    });
}

void TestRankings::ownPlaceAndUnranked()
{
    // The checks up to the first wait must follow directly, before an event loop can deliver
    // replies.
    m_page->show();
    RankWidget *day = m_page->rankWidget(int(RankType::DayCount));
    RankWidget *all = m_page->rankWidget(int(RankType::AllCount));
    RankWidget *level = m_page->rankWidget(int(RankType::Experience));
    // Before the replies: the stored record, no place yet.
    QCOMPARE(itemText(day, "rankNumLabel"), QStringLiteral("--"));
    QCOMPARE(itemText(day, "countLabel"), QStringLiteral("77 字"));
    QCOMPARE(itemText(level, "countLabel"), QStringLiteral("LV 2"));
    QCOMPARE(day->findChild<QLabel *>(QStringLiteral("titleLabel"))->text(),
             QStringLiteral("今日字数排行"));
    QCOMPARE(level->findChild<QLabel *>(QStringLiteral("titleLabel"))->text(),
             QStringLiteral("等级排行"));

    QVERIFY(waitLoaded());
    QCOMPARE(listedIds(all), (QList<qint64>{m_first.id, m_second.id}));
    QCOMPARE(listedIds(level), (QList<qint64>{m_first.id, m_me.id}));
    // No user has a count for today in the service; the 77 exists only in the stored record.
    QVERIFY(listedIds(day).isEmpty());
    // Nobody wrote today and the own total is 0: unranked.
    QVERIFY(waitFor([&] { return itemText(day, "countLabel") == QStringLiteral("0 字"); }));
    // The number was "--" from the start and proves nothing alone. The count going from 77 to 0
    // shows that the reply has arrived.
    QCOMPARE(itemText(day, "rankNumLabel"), QStringLiteral("--"));
    QCOMPARE(itemText(all, "rankNumLabel"), QStringLiteral("--"));
    QCOMPARE(itemText(all, "countLabel"), QStringLiteral("0 字"));
    // Second by experience; the value is the level of it, not a word count.
    QCOMPARE(itemText(level, "rankNumLabel"), QStringLiteral("2"));
    QCOMPARE(itemText(level, "countLabel"), QStringLiteral("LV %1").arg(Utils::getLevel(2000)));
    // The name comes from the user cache, which the list filled, whichever reply came first.
    QCOMPARE(level->getCurrentUserItem()->findChild<QLabel *>(QStringLiteral("userName"))->text(),
             QStringLiteral("我自己"));
    // The sixth request, userExprRank, is already counted by waitLoaded().
    for (const char *path :
         {"user/action/dayCountRank", "user/action/allCountRank", "user/action/exprRank",
          "user/action/userDayCountRank", "user/action/userAllCountRank"})
        QCOMPARE(requestCount(m_service, QLatin1String(path)), 1);
}

void TestRankings::failedListKeepsTheLastList()
{
    m_page->show();
    QVERIFY(waitLoaded());
    RankWidget *all = m_page->rankWidget(int(RankType::AllCount));
    auto *refresh = all->findChild<SvgToolButton *>(QStringLiteral("refreshButton"));
    // Set up only after the first load, which would otherwise use up this reply. The status is
    // 200, so the failure shows only in the body.
    m_service.control(QStringLiteral("reply-once"),
                      {{QStringLiteral("path"), QStringLiteral("user/action/allCountRank")},
                       {QStringLiteral("status"), 200},
                       {QStringLiteral("body"),
                        QStringLiteral(R"({"success":false,"code":500,"message":"服务繁忙"})")}});
    QTest::mouseClick(refresh, Qt::LeftButton);
    QVERIFY(!refresh->isEnabled());
    // A second click while the list is on its way asks nothing more.
    QTest::mouseClick(refresh, Qt::LeftButton);
    QVERIFY(waitFor([&] { return refresh->isEnabled(); }));
    // The toast joins the page's own wording with the message from the service's body.
    QCOMPARE(toastTexts(all), QStringList{QStringLiteral("获取列表失败，服务繁忙")});
    QCOMPARE(listedIds(all), (QList<qint64>{m_first.id, m_second.id}));
    // One request from opening the page and one from the first refresh click; had the second click
    // counted, there would be 3.
    QCOMPARE(requestCount(m_service, QStringLiteral("user/action/allCountRank")), 2);
}

void TestRankings::avatarClickOpensThatUsersProfile()
{
    m_page->show();
    QVERIFY(waitLoaded());
    RankWidget *all = m_page->rankWidget(int(RankType::AllCount));
    auto *view = all->findChild<QListView *>(QStringLiteral("rankListView"));
    auto *delegate = qobject_cast<UserRankListDelegate *>(view->itemDelegate());
    QVERIFY(delegate);
    QSignalSpy clicks(delegate, &InnerButtonItemDelegate::onInnerButtonClicked);
    // Row 1 is m_second, as the total ranking lists 300 words before 100.
    const QRect second = view->visualRect(all->getRankModel()->index(1));
    // The clicks below aim at y = 20, the middle of a row 40 high. A changed row layout means new
    // click offsets too.
    QCOMPARE(second.height(), 40);

    // Beside the avatar: nothing opens.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                      second.topLeft() + QPoint(150, 20));
    QCOMPARE(clicks.count(), 0);

    ProfileCatcher catcher(m_page.get());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                      second.topLeft() + QPoint(49, 20));
    QCOMPARE(clicks.count(), 1);
    // The signal carries the row's index first, then the number of the button within the row; the
    // avatar is button 0.
    QCOMPARE(clicks.first().at(0).value<QModelIndex>().row(), 1);
    QCOMPARE(clicks.first().at(1).value<qsizetype>(), qsizetype(0));
    QCOMPARE(catcher.shownFor, m_second.id);
}

void TestRankings::ownPlaceWithoutUserOpensNothing()
{
    QWidget window;
    // Owned by the window, which deletes it at the end of the test.
    auto *item = new RankItem(&window);
    item->resize(300, 40);
    window.show();
    // User 0 and rank 0 stand for no user and no place; the count of 5 is still shown.
    item->setData(0, 0, 5, QStringLiteral("%1 字"));
    ProfileCatcher catcher(&window);
    // A profile opens within the click and blocks it until the catcher closes it.
    QTest::mouseClick(item->findChild<RoundImageView *>(QStringLiteral("userImgView")),
                      Qt::LeftButton);
    QCOMPARE(catcher.shownFor, qint64(-1));
    QCOMPARE(item->findChild<QLabel *>(QStringLiteral("rankNumLabel"))->text(),
             QStringLiteral("--"));
    QCOMPARE(item->findChild<QLabel *>(QStringLiteral("countLabel"))->text(),
             QStringLiteral("5 字"));

    // With a user and rank 12 the same item shows the number, and its avatar now opens a profile.
    item->setData(m_first.id, 12, 300, QStringLiteral("%1 字"));
    QCOMPARE(item->findChild<QLabel *>(QStringLiteral("rankNumLabel"))->text(),
             QStringLiteral("12"));
    QTest::mouseClick(item->findChild<RoundImageView *>(QStringLiteral("userImgView")),
                      Qt::LeftButton);
    // The catcher from the first click is still polling, because nothing had opened for it.
    QCOMPARE(catcher.shownFor, m_first.id);
}

void TestRankings::selectedRowLooksLikeAnyRow()
{
    m_page->show();
    QVERIFY(waitLoaded());
    RankWidget *level = m_page->rankWidget(int(RankType::Experience));
    auto *view = level->findChild<QListView *>(QStringLiteral("rankListView"));
    view->clearSelection();
    const QRect row = view->visualRect(level->getRankModel()->index(0));
    const QImage plain = view->viewport()->grab(row).toImage();
    // Selected through the model rather than by a click, so that the mouse can't change the
    // picture and selection is the only difference.
    view->selectionModel()->select(level->getRankModel()->index(0), QItemSelectionModel::Select);
    const QImage selected = view->viewport()->grab(row).toImage();
    QCOMPARE(selected, plain);
    // Something was drawn: the row is not a blank background.
    QVERIFY(plain.pixel(49, row.height() / 2) != plain.pixel(row.width() / 2, 2));
}

// Supplies the rows from which the test fetches "skin"; the test and init() run once per row.
void TestRankings::ownPlaceCanBeRead_data()
{
    DarkSkin::addSkinRows();
}

// "我的位置" and the own count under the day's ranking read on the dark ground; the
// built-in skin keeps their grey.
void TestRankings::ownPlaceCanBeRead()
{
    QFETCH(int, skin);
    // Named, so it lives until the test ends. The page was already built by init(), so it meets
    // this skin as an existing page that is not yet shown.
    const DarkSkin::Current current(skin, true);
    QVERIFY(current.ok());
    m_page->show();
    QVERIFY(waitLoaded());
    RankWidget *day = m_page->rankWidget(int(RankType::DayCount));
    auto *count = day->getCurrentUserItem()->findChild<QLabel *>(QStringLiteral("countLabel"));
    // Settled: the own place came and every reply was handled.
    QVERIFY(waitFor([&] { return count->text() == QStringLiteral("0 字"); }));
    QVERIFY(waitForRepliesHandled());
    // The skin's key in the name keeps the shots of different rows apart.
    saveShot(m_page.get(), QStringLiteral("rankings-") + SkinManager::getCurrentSkin().getKey());
    QWidget *const texts[] = {day->findChild<QLabel *>(QStringLiteral("myPositionLabel")), count};
    for (QWidget *text : texts) {
        const LookProbe::Reading seen = LookProbe::reading(text);
        // Names the label and its reading, so a failure tells which of the two texts it was.
        const QString what = text->objectName() + QStringLiteral(": ") + seen.toString();
        // A dark skin may use any colour that reaches the readable contrast; otherwise the ink
        // must be exactly the skin's text8_5.
        if (SkinManager::isDark())
            QVERIFY2(seen.contrast >= LookProbe::ReadableContrast, qPrintable(what));
        else
            QVERIFY2(seen.ink == SkinManager::getColor(QStringLiteral("text8_5")),
                     qPrintable(what));
    }
}

// The moc file is included below because the Q_OBJECT class is declared in this source file, not
// in a header.
PN_TEST_MAIN(TestRankings)
#include "tst_rankings.moc"
