// The user profile dialog and its activity feed against the real local
// service: what the form shows for a user record, that other users' texts
// never render as markup, today's curve, follow failures and feed paging.
#include "core/skinmanager.h"
#include "core/utils.h"
#include "net/userlive.h"
#include "social/userdetaildialog.h"
#include "social/userlivedelegate.h"
#include "social/userlivemodel.h"
#include "tests/editor/screenshot.h"
#include "tests/social/profilefixture.h"
#include "tests/social/replywait.h"
#include "tests/support/darkskin.h"
#include "tests/support/lookprobe.h"
#include "tests/support/testworld.h"
#include "ui/framework/loadingdialog.h"
#include "widgets/curvechartview.h"
#include "widgets/svglabel.h"

#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QtTest>

#include <cmath>

namespace {
// Gives an instant of today in local time as milliseconds since the epoch, the form in which the
// tests below hand dates to the service.
qint64 todayAt(int hour, int minute = 0)
{
    return QDateTime(QDate::currentDate(), QTime(hour, minute)).toMSecsSinceEpoch();
}

// A missing label gives a marker text instead of a null pointer, so the comparison fails with the
// label's name in its message.
QString labelText(QWidget *dialog, const char *name)
{
    auto *label = dialog->findChild<QLabel *>(QLatin1String(name));
    return label ? label->text() : QStringLiteral("<missing %1>").arg(QLatin1String(name));
}

// Returns null when there is no such button; the callers use the result unchecked, so a renamed
// button ends in a crash and not in a failed check.
QPushButton *button(QWidget *dialog, const char *name)
{
    return dialog->findChild<QPushButton *>(QLatin1String(name));
}

// Builds the body of a refused request. It is sent with HTTP status 200 below, so the client has
// to notice the failure from the success field.
QByteArray refusal(const QString &message)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("success"), false},
                                     {QStringLiteral("code"), 500},
                                     {QStringLiteral("message"), message}})
        .toJson(QJsonDocument::Compact);
}
} // namespace

// The tests share two users on one service, the viewer m_me and the viewed m_peer. A test that
// alters the peer's record or the follow state leaves it altered for the next, so each either
// writes the fields it reads or puts them back at its end.
class TestProfile : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void formShowsTheRecord_data();
    void formShowsTheRecord();
    void placeholdersBeforeAnyReply();
    void levelBarCanBeRead_data();
    void levelBarCanBeRead();
    void ownProfileNeverOffersFollowOrChat();
    void textsOfUsersAreNeverMarkup();
    void followFailureNamesTheAction_data();
    void followFailureNamesTheAction();
    void todayCurveIsCumulative_data();
    void todayCurveIsCumulative();
    void feedPagesUntilAnEmptyPage();
    void feedRowHeight_data();
    void feedRowHeight();
    void feedTimeAndModel();

private:
    // The dialog becomes a child of m_host, yet most tests also hold it in a unique_ptr. That is
    // sound as long as the dialog goes first: a deleted child leaves its parent's list, and
    // cleanup() resets the host after the test has returned.
    UserDetailDialog *openDialog(qint64 userId);
    // Waits until the user-info reply of another user's profile was handled.
    bool waitForUserInfo(UserDetailDialog *dialog);

    ServiceFixture m_service;
    ServiceUser m_me;
    ServiceUser m_peer;
    std::unique_ptr<QWidget> m_host;
};

void TestProfile::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    CloudUtil::init(qApp);
    // Installed once, before the rows of levelBarCanBeRead_data are built from the available
    // skins.
    QVERIFY(DarkSkin::install());
    // The signature is set so that the own profile has a text to show which differs from the
    // placeholder.
    m_me = makeServiceUser(m_service, QStringLiteral("me@pennora.test"), QStringLiteral("我自己"),
                           {{QStringLiteral("sign"), QStringLiteral("本人签名")}});
    m_peer =
        makeServiceUser(m_service, QStringLiteral("peer@pennora.test"), QStringLiteral("作者"));
    QVERIFY(m_me.id > 0 && m_peer.id > 0);
}

void TestProfile::init()
{
    // Signing in comes before the log is cleared, so requests made by the sign-in itself do not
    // count in the tests.
    signInAs(m_me);
    m_service.clearRequests();
    m_host = std::make_unique<QWidget>();
    m_host->resize(900, 700);
    m_host->show();
}

void TestProfile::cleanup()
{
    // The dialogs' requests end here: none lands in the next test's log.
    QVERIFY(waitForRepliesHandled());
    // Comes after the wait, so replies still under way find their dialog's host alive.
    m_host.reset();
}

UserDetailDialog *TestProfile::openDialog(qint64 userId)
{
    // An empty point is passed as the position, and the dialog is shown without blocking: the
    // caller goes on before a reply has been handled.
    auto *dialog = new UserDetailDialog(userId, QPoint(), m_host.get());
    dialog->showWithMask();
    return dialog;
}

// Not usable for the own profile, where the button stays disabled and the wait would run out.
bool TestProfile::waitForUserInfo(UserDetailDialog *dialog)
{
    // Another user's buttons come on exactly when that reply was handled.
    return waitFor([&] { return button(dialog, "followUser")->isEnabled(); });
}

void TestProfile::formShowsTheRecord_data()
{
    // The column daysAgo moves the date of the day record. It decides whether the count and the
    // time of the record still belong to today.
    QTest::addColumn<qint64>("experience");
    QTest::addColumn<int>("daysAgo");
    QTest::addColumn<qint64>("dayCount");
    QTest::addColumn<qint64>("useTime");
    QTest::addColumn<QString>("level");
    QTest::addColumn<QString>("bar");
    QTest::addColumn<QString>("today");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("speed");

    // The 500 words and the minute of use are from yesterday, so today's count shows 0 and time
    // and speed show the placeholder.
    QTest::newRow("record of an earlier day")
        << qint64(0) << 1 << qint64(500) << qint64(60000) << "LV 1"
        << "0/1200"
        << "0"
        << "无"
        << "无";
    // A negative experience is shown as 0 on the first level, not as a negative bar.
    QTest::newRow("negative experience") << qint64(-5) << 1 << qint64(0) << qint64(0) << "LV 1"
                                         << "0/1200"
                                         << "0"
                                         << "无"
                                         << "无";
    // 1800000 ms are half an hour, so 1500 words give 3000 an hour. An experience of 1200 is
    // already level 2: a level starts at the number that ended the bar before it.
    QTest::newRow("half an hour, 1500 words")
        << qint64(1200) << 0 << qint64(1500) << qint64(1800000) << "LV 2"
        << "1200/3599"
        << "1500"
        << "30 分 0 秒"
        << "3000 字/时";
    // A record of today with no time shows a time of zero and not the placeholder. The speed has
    // nothing to divide by and does show the placeholder.
    QTest::newRow("today without time") << qint64(2000) << 0 << qint64(0) << qint64(0) << "LV 2"
                                        << "2000/3599"
                                        << "0"
                                        << "0 分 0 秒"
                                        << "无";
    // 183000 ms are 183 s, that is 3 minutes and 3 seconds. 3598 is the last value of level 2; the
    // next row, with 3599, is level 3.
    QTest::newRow("minutes and seconds")
        << qint64(3598) << 0 << qint64(0) << qint64(183000) << "LV 2"
        << "3598/3599"
        << "0"
        << "3 分 3 秒"
        << "无";
    // 3723000 ms are 1 hour, 2 minutes and 3 seconds; from an hour on the seconds are left out. 10
    // words in about 1.034 hours make 9.67, which is cut to 9 and not rounded to 10.
    QTest::newRow("hours and minutes")
        << qint64(3599) << 0 << qint64(10) << qint64(3723000) << "LV 3"
        << "3599/7199"
        << "10"
        << "1 小时 2 分"
        << "9 字/时";
    QTest::newRow("a whole day") << qint64(7199) << 0 << qint64(2400) << qint64(86400000) << "LV 4"
                                 << "7199/12000"
                                 << "2400"
                                 << "0 小时 0 分"
                                 << "100 字/时";
}

void TestProfile::formShowsTheRecord()
{
    QFETCH(qint64, experience);
    QFETCH(int, daysAgo);
    QFETCH(qint64, dayCount);
    QFETCH(qint64, useTime);
    QFETCH(QString, level);
    QFETCH(QString, bar);

    // Counts back from noon, so that a day of 23 or 25 hours at a clock change still lands on the
    // intended date.
    const qint64 when = todayAt(12) - qint64(daysAgo) * 86400000;
    QVERIFY(updateServiceUser(m_service, m_peer.id,
                              {{QStringLiteral("experience"), experience},
                               {QStringLiteral("dayCount"), dayCount},
                               {QStringLiteral("dayCountDate"), when},
                               {QStringLiteral("useTime"), useTime},
                               {QStringLiteral("allCount"), 98765}}));
    // Owned here so that the dialog ends with this row and not with the host in cleanup().
    std::unique_ptr<UserDetailDialog> dialog(openDialog(m_peer.id));
    QVERIFY(waitForUserInfo(dialog.get()));
    QCOMPARE(labelText(dialog.get(), "userLevel"), level);
    QCOMPARE(dialog->findChild<QProgressBar *>(QStringLiteral("userExp"))->text(), bar);
    QTEST(labelText(dialog.get(), "todayCount"), "today");
    // The overall count is independent of the date of the day record: it shows also in the row
    // where today's values are blank.
    QCOMPARE(labelText(dialog.get(), "allCount"), QStringLiteral("98765"));
    QTEST(labelText(dialog.get(), "todayTotalTimeLabel"), "time");
    QTEST(labelText(dialog.get(), "todayAvgSpeedLabel"), "speed");
    QCOMPARE(labelText(dialog.get(), "userIdLabel"), QString::number(m_peer.id));
    QVERIFY(button(dialog.get(), "followUser")->isEnabled());
    QVERIFY(button(dialog.get(), "sendMessage")->isEnabled());
}

void TestProfile::levelBarCanBeRead_data()
{
    DarkSkin::addSkinRows();
}

// "0/1200" of a user nobody has seen yet reads on the bar in every skin.
void TestProfile::levelBarCanBeRead()
{
    QFETCH(int, skin);
    // Holds the row's skin for as long as the object lives, so it is declared before the dialog
    // that is drawn with it.
    const DarkSkin::Current current(skin);
    QVERIFY(current.ok());
    // This id belongs to no user, so no record replaces the first values and the bar stays at
    // 0/1200, the text whose contrast is measured.
    std::unique_ptr<UserDetailDialog> dialog(openDialog(987654));
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    // Settled: every reply the dialog asked for was handled and its loading notice,
    // which covers the bar meanwhile, is gone.
    QVERIFY(waitForRepliesHandled());
    QVERIFY(waitFor([&] { return !dialog->findChild<LoadingDialog *>(); }));
    auto *bar = dialog->findChild<QProgressBar *>(QStringLiteral("userExp"));
    QVERIFY(bar && bar->isVisible());
    QCOMPARE(bar->text(), QStringLiteral("0/1200"));
    saveShot(dialog.get(), QStringLiteral("profile-") + SkinManager::getCurrentSkin().getKey());
    const LookProbe::Reading seen = LookProbe::reading(bar);
    // Compares a measured contrast with the limit instead of the skin's colour values; the reading
    // is printed on failure.
    QVERIFY2(seen.contrast >= LookProbe::ReadableContrast, qPrintable(seen.toString()));
}

void TestProfile::placeholdersBeforeAnyReply()
{
    // A user nobody has seen yet: only placeholders until the replies come.
    std::unique_ptr<UserDetailDialog> dialog(openDialog(987654));
    // No event loop has run since the dialog was opened, so no reply can have been handled yet:
    // these are the values set by the dialog itself. A wait put before these checks would void
    // them.
    QCOMPARE(dialog->findChild<SvgLabel *>(QStringLiteral("userName"))->text(), QString());
    QCOMPARE(labelText(dialog.get(), "userLevel"), QStringLiteral("LV 1"));
    QCOMPARE(dialog->findChild<QProgressBar *>(QStringLiteral("userExp"))->text(),
             QStringLiteral("0/1200"));
    QCOMPARE(labelText(dialog.get(), "userSign"), QStringLiteral("这个人很懒，什么都没有留下"));
    QVERIFY(dialog->findChild<QLabel *>(QStringLiteral("onlineLabel"))->isHidden());
    QVERIFY(dialog->findChild<QLabel *>(QStringLiteral("vipLabel"))->isHidden());
    // The label shows 0 and not the id asked for: the number is filled in from a record.
    QCOMPARE(labelText(dialog.get(), "userIdLabel"), QStringLiteral("0"));
    QCOMPARE(labelText(dialog.get(), "qqLabel"), QStringLiteral("无"));
    QCOMPARE(labelText(dialog.get(), "wxLabel"), QStringLiteral("无"));
    QCOMPARE(labelText(dialog.get(), "todayTotalTimeLabel"), QStringLiteral("无"));
    QCOMPARE(labelText(dialog.get(), "fansCount"), QStringLiteral("0"));
    QVERIFY(!button(dialog.get(), "followUser")->isEnabled());
    QVERIFY(!button(dialog.get(), "sendMessage")->isEnabled());

    // The service knows no such user: the message says so, the buttons come on.
    QVERIFY(waitFor([&] { return button(dialog.get(), "followUser")->isEnabled(); }));
    // The buttons come on after a failed reply too, which is why waiting for them does not prove
    // that the user exists; the toast tells the two cases apart.
    QVERIFY(toastTexts(dialog.get()).contains(QStringLiteral("获取用户信息失败，用户不存在")));
}

void TestProfile::ownProfileNeverOffersFollowOrChat()
{
    std::unique_ptr<UserDetailDialog> dialog(openDialog(m_me.id));
    // The stored record shows at once.
    QCOMPARE(dialog->findChild<SvgLabel *>(QStringLiteral("userName"))->text(),
             QStringLiteral("我自己"));
    // Checked before an event loop has run, so the text comes from the record stored at sign-in
    // and not from a reply.
    QCOMPARE(labelText(dialog.get(), "userSign"), QStringLiteral("本人签名"));
    // Every reply the dialog asked for was handled: an isFriend request sent with the
    // others would be in the service's log by now.
    QVERIFY(waitForRepliesHandled());
    // One request each: the own profile is still refreshed from the service, although it could be
    // shown at once.
    for (const char *path :
         {"user/action/userInfo", "user/action/userLive", "user/action/getUserTodayRecord",
          "user/friend/userFansAndFollowsCount"})
        QCOMPARE(requestCount(m_service, QLatin1String(path)), 1);
    // Checked after the replies were handled, since that is the moment when the buttons of another
    // user's profile come on.
    QVERIFY(!button(dialog.get(), "followUser")->isEnabled());
    QVERIFY(!button(dialog.get(), "sendMessage")->isEnabled());
    QCOMPARE(button(dialog.get(), "followUser")->text(), QStringLiteral("关注"));
    // Nobody follows themselves, so the follow state is not even asked for.
    QCOMPARE(requestCount(m_service, QStringLiteral("user/friend/isFriend")), 0);
}

void TestProfile::textsOfUsersAreNeverMarkup()
{
    // Four kinds of markup: a tag in the name, a link and an image in the signature, a tag in one
    // contact field and an entity in the other. The entity has to stay a&amp;b and not turn into
    // a&b.
    const QString name = QStringLiteral("<b>粗</b>");
    const QString sign =
        QStringLiteral("<a href='file:///etc/passwd'>点我</a><img src='/tmp/x.png'>");
    const QString qq = QStringLiteral("<i>12345</i>");
    const QString wx = QStringLiteral("a&amp;b");
    QVERIFY(updateServiceUser(m_service, m_peer.id,
                              {{QStringLiteral("name"), name},
                               {QStringLiteral("sign"), sign},
                               {QStringLiteral("QQ"), qq},
                               {QStringLiteral("weiXin"), wx}}));
    std::unique_ptr<UserDetailDialog> dialog(openDialog(m_peer.id));
    QVERIFY(waitForUserInfo(dialog.get()));
    const struct
    {
        const char *label;
        QString text;
    } expected[] = {{"userName", name}, {"userSign", sign}, {"qqLabel", qq}, {"wxLabel", wx}};
    for (const auto &e : expected) {
        auto *label = dialog->findChild<QLabel *>(QLatin1String(e.label));
        QVERIFY2(label, e.label);
        QCOMPARE(label->text(), e.text);
        // QLabel::text() returns the string it was given in whatever format it is drawn, so equal
        // texts alone prove nothing about rendering. The format has to be plain text, not the
        // default that guesses from the content.
        QVERIFY2(label->textFormat() == Qt::PlainText, e.label);
    }
    QVERIFY(!(dialog->findChild<QLabel *>(QStringLiteral("userSign"))->textInteractionFlags() &
              Qt::LinksAccessibleByMouse));
    // Puts plain values back, because the tests that follow open the same user's profile.
    QVERIFY(updateServiceUser(m_service, m_peer.id,
                              {{QStringLiteral("name"), QStringLiteral("作者")},
                               {QStringLiteral("sign"), QString()},
                               {QStringLiteral("QQ"), QString()},
                               {QStringLiteral("weiXin"), QString()}}));
}

void TestProfile::followFailureNamesTheAction_data()
{
    // The column followedBefore picks the action: a click on a peer already followed means
    // unfollow, with its own path and its own failure text.
    QTest::addColumn<bool>("followedBefore");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("message");

    QTest::newRow("follow") << false << "user/friend/addUserFriend"
                            << "关注失败，服务繁忙";
    QTest::newRow("unfollow") << true << "user/friend/deleteUserFriend"
                              << "取消关注失败，服务繁忙";
}

void TestProfile::followFailureNamesTheAction()
{
    QFETCH(bool, followedBefore);
    QFETCH(QString, path);
    QFETCH(QString, message);

    // The third argument is true to end with the peer not followed and false to end with the peer
    // followed, hence the negation. The last line of the test uses true to leave no follow behind.
    QVERIFY(followAs(m_me, m_peer.id, !followedBefore, m_me));
    std::unique_ptr<UserDetailDialog> dialog(openDialog(m_peer.id));
    QPushButton *follow = button(dialog.get(), "followUser");
    const QString before = followedBefore ? QStringLiteral("取消关注") : QStringLiteral("关注");
    // Waiting for the text is not enough in the row "follow": the button has the same text before
    // the follow state is known. The count of isFriend requests after the wait closes that gap.
    QVERIFY(waitFor([&] { return follow->isEnabled() && follow->text() == before; }));
    // The follow state is the service's: the isFriend reply was handled.
    QVERIFY(waitForRepliesHandled());
    QCOMPARE(requestCount(m_service, QStringLiteral("user/friend/isFriend")), 1);

    // The prepared answer is used for one request to this path, so the refusal meets the click
    // that follows and the clean-up at the end gets a real answer.
    m_service.control(
        QStringLiteral("reply-once"),
        {{QStringLiteral("path"), path},
         {QStringLiteral("status"), 200},
         {QStringLiteral("body"), QString::fromUtf8(refusal(QStringLiteral("服务繁忙")))}});
    QTest::mouseClick(follow, Qt::LeftButton);
    QVERIFY(waitFor([&] { return toastTexts(dialog.get()).contains(message); }));
    // After the refusal both the text and the state are as before the click: the dialog does not
    // keep a change that the service turned down.
    QCOMPARE(follow->text(), before);
    QCOMPARE(dialog->isFollowed(), followedBefore);
    followAs(m_me, m_peer.id, true, m_me);
}

void TestProfile::todayCurveIsCumulative_data()
{
    QTest::addColumn<QJsonObject>("record");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QList<qint64>>("values");

    // Even an empty record gives one point, the closing one at 24 with the value 0, so the chart
    // has something to draw.
    QTest::newRow("nothing written")
        << QJsonObject() << QStringList{QStringLiteral("24")} << QList<qint64>{0};
    // The keys of a record are instants in milliseconds written as strings; the label of a point
    // is the hour alone, so 13:30 becomes 13.
    const QString nine = QString::number(todayAt(9));
    const QString one = QString::number(todayAt(13, 30));
    // Keys arrive in any order; the curve follows the time.
    QTest::newRow("two hours") << QJsonObject{{one, 5}, {nine, 3}}
                               << QStringList{QStringLiteral("09"), QStringLiteral("13"),
                                              QStringLiteral("24")}
                               << QList<qint64>{3, 8, 8};
    // The entry "oops" is left out together with its 100: the sum stays at 4 and no point is made
    // for it.
    QTest::newRow("a key that is no instant")
        << QJsonObject{{nine, 4}, {QStringLiteral("oops"), 100}}
        << QStringList{QStringLiteral("09"), QStringLiteral("24")} << QList<qint64>{4, 4};
}

void TestProfile::todayCurveIsCumulative()
{
    QFETCH(QJsonObject, record);
    QFETCH(QStringList, labels);
    QFETCH(QList<qint64>, values);

    // Needs neither a dialog nor the service. For the row "two hours" the sums run 3 at 09, 3 + 5
    // = 8 at 13, and 8 again at the closing 24.
    const QList<ChartPoint> points = UserDetailDialog::todayCurve(record);
    QStringList gotLabels;
    QList<qint64> gotValues;
    for (const ChartPoint &p : points) {
        gotLabels << p.label;
        gotValues << p.value;
        QCOMPARE(p.title, QStringLiteral("至 ") + p.label + QStringLiteral(" 时"));
    }
    QCOMPARE(gotLabels, labels);
    QCOMPARE(gotValues, values);
}

void TestProfile::feedPagesUntilAnEmptyPage()
{
    // 25 lines, one minute apart from 08:00 on, are a full page of 20 and a rest of 5. Number 24
    // is the newest and so the first in the feed.
    QJsonArray lines;
    for (int i = 0; i < 25; ++i)
        lines.append(QJsonObject{{QStringLiteral("text"), QStringLiteral("第%1条动态").arg(i)},
                                 {QStringLiteral("createdAt"), todayAt(8) + i * 60000}});
    QCOMPARE(m_service
                 .control(QStringLiteral("user-lives"),
                          {{QStringLiteral("userId"), m_peer.id}, {QStringLiteral("lines"), lines}})
                 .value(QStringLiteral("data"))
                 .toInt(),
             25);
    std::unique_ptr<UserDetailDialog> dialog(openDialog(m_peer.id));
    auto *view = dialog->findChild<QListView *>(QStringLiteral("liveListView"));
    // The first page is fetched on opening, while the feed's tab is not yet selected.
    QVERIFY(waitFor([&] { return view->model() && view->model()->rowCount() == 20; }));
    // Newest first, as the service lists them.
    QCOMPARE(view->model()->index(0, 0).data(Qt::UserRole).value<UserLive>().getText(),
             QStringLiteral("第24条动态"));

    QTest::mouseClick(button(dialog.get(), "userLiveTab"), Qt::LeftButton);
    // The scroll bar has no range until the list is visible and laid out. Setting it to its
    // maximum before that would change nothing and ask for no page.
    QTRY_VERIFY(view->isVisible() && view->verticalScrollBar()->maximum() > 0);
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    QVERIFY(waitFor([&] { return view->model()->rowCount() == 25; }));
    // After the new rows are laid out the maximum has grown and the bar is no longer at its end.
    // Without this wait the next setValue could set the value it already has, and a bar whose
    // value does not change sends no signal.
    QTRY_VERIFY(view->verticalScrollBar()->value() != view->verticalScrollBar()->maximum());
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    // The second page held 5 lines, fewer than a full one, and yet a third is asked for: an empty
    // page, not a short one, marks the end.
    QVERIFY(waitFor(
        [&] { return requestCount(m_service, QStringLiteral("user/action/userLive")) == 3; }));
    QVERIFY(waitForRepliesHandled());
    // The empty third page ended the feed: scrolling asks nothing more (a page asked
    // for would be sent and answered before the wait ends).
    view->verticalScrollBar()->setValue(0);
    // Going to the top and down again makes a real change of value, the same trigger that fetched
    // the pages before. The count staying at 3 then shows that the feed has ended.
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    QVERIFY(waitForRepliesHandled());
    QCOMPARE(requestCount(m_service, QStringLiteral("user/action/userLive")), 3);
    QCOMPARE(view->model()->rowCount(), 25);
}

void TestProfile::feedRowHeight_data()
{
    QTest::addColumn<int>("viewWidth");
    QTest::addColumn<QString>("text");
    // A positive number is the exact line count. -1 asks for a count computed from the text width
    // that must exceed 1, and -2 for a computed count of at least 1.
    QTest::addColumn<int>("lines");

    QTest::newRow("empty text takes one line") << 300 << QString() << 1;
    QTest::newRow("short text") << 300 << QStringLiteral("签到") << 1;
    QTest::newRow("long text") << 300 << QString(60, QChar(0x5b57)) << -1;
    // A width of 80 would leave 30 after taking off 50; below 100 the divisor is fixed at 50
    // instead. At 300 it is 250.
    QTest::newRow("narrow view divides by 50") << 80 << QString(10, QChar(0x5b57)) << -2;
    // The height comes from the total width of the text divided by the row width, so three short
    // lines count as one.
    QTest::newRow("line breaks do not count") << 300 << QStringLiteral("一\n二\n三") << 1;
}

void TestProfile::feedRowHeight()
{
    QFETCH(int, viewWidth);
    QFETCH(QString, text);
    QFETCH(int, lines);

    QListView view;
    view.resize(viewWidth, 200);
    UserLiveModel model;
    // The item is put into lives first and then announced with insertRows, the order the model
    // expects.
    model.lives.append(UserLive(
        QJsonObject{{QStringLiteral("text"), text}, {QStringLiteral("createdAt"), todayAt(9)}}));
    model.insertRows(0, 1);
    UserLiveDelegate delegate;
    QStyleOptionViewItem option;
    // Takes the font from the view, so that the test measures the text with the same metrics as
    // the delegate.
    option.initFrom(&view);
    option.widget = &view;
    const QFontMetrics metrics = option.fontMetrics;
    const int divisor = viewWidth < 100 ? 50 : viewWidth - 50;
    int expectedLines = lines;
    if (lines < 0) // computed from the advance: several lines
        expectedLines = int(std::ceil(float(metrics.horizontalAdvance(text)) / float(divisor)));
    QVERIFY(expectedLines >= 1);
    if (lines == -1)
        QVERIFY(expectedLines > 1);
    const QSize size = delegate.sizeHint(option, model.index(0));
    // The width is a constant 100 whatever the view's width. The height is the lines plus 50: two
    // lines of 20 would make 90.
    QCOMPARE(size, QSize(100, metrics.height() * expectedLines + 50));
}

void TestProfile::feedTimeAndModel()
{
    // The date is today's, so the text is the time alone, with leading zeros.
    const QDateTime today(QDate::currentDate(), QTime(9, 5, 7));
    QCOMPARE(UserLiveDelegate::timeText(today), QStringLiteral("09:05:07"));
    const QDateTime earlier = today.addDays(-3);
    QCOMPARE(UserLiveDelegate::timeText(earlier),
             earlier.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    // A later date gets the full form as well: what counts is being the same day, not being
    // recent.
    const QDateTime later = today.addDays(2);
    QCOMPARE(UserLiveDelegate::timeText(later),
             later.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));

    UserLiveModel model;
    model.lives.append(UserLive(QJsonObject{{QStringLiteral("text"), QStringLiteral("a")}}));
    model.lives.append(UserLive(QJsonObject{{QStringLiteral("text"), QStringLiteral("b")}}));
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    // insertRows adds no items of its own. It tells the views about the ones already in lives,
    // which is why the size below is still 2.
    QVERIFY(model.insertRows(0, 2));
    QCOMPARE(inserted.count(), 1);
    // The arguments of rowsInserted are parent, first and last row: one signal for rows 0 to 1,
    // not one for each row.
    QCOMPARE(inserted.first().at(1).toInt(), 0);
    QCOMPARE(inserted.first().at(2).toInt(), 1);
    QCOMPARE(model.lives.size(), 2);
    const QModelIndex second = model.index(1);
    QCOMPARE(model.data(second, Qt::UserRole).value<UserLive>().getText(), QStringLiteral("b"));
    // The item is handed out under Qt::UserRole; the neighbouring role and the display role give
    // nothing, so a view without the delegate would show empty rows.
    QVERIFY(!model.data(second, Qt::UserRole + 1).isValid());
    QVERIFY(!model.data(second, Qt::DisplayRole).isValid());
    model.lives.removeLast(); // a view may still hold the index
    // The list is shortened without a signal, so the index still names row 1 while just row 0 is
    // left. The model has to compare the row with the present size and return an invalid value
    // instead of reading past the end.
    QVERIFY(!model.data(second, Qt::UserRole).isValid());
}

PN_TEST_MAIN(TestProfile)
#include "tst_profile.moc"
