// The server-backed helpers of Utils against the real local service: user
// records and rankings refresh the user cache before their callers hear of
// them, and the update check tells the user in the right toast.

#include "core/utils.h"
#include "db/cachemanager.h"
#include "db/userdatacache.h"
#include "net/cloudutil.h"
#include "net/httpclient.h"
#include "tests/net/netwait.h"
#include "tests/support/servicefixture.h"
#include "tests/support/testworld.h"
#include "ui/framework/toastdialog.h"

#include <QDesktopServices>
#include <QJsonDocument>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>
#include <QWidget>

namespace {
// Receives what the update toast asks the desktop to open.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened << url; }
};

// The requests whose replies the client has handled. HttpClient runs a reply's
// callback and only then lets the reply go, so a reply that is gone has had its
// callback run in full.
class HandledReplies : public QObject
{
    Q_OBJECT
public:
    // Must be connected before the requests it is to see. For each reply the manager finishes, it
    // hooks the reply's destruction, so a path enters handled only once the reply object is gone
    // and not already when the data arrived.
    void watch(QNetworkAccessManager *manager)
    {
        connect(manager, &QNetworkAccessManager::finished, this, [this](QNetworkReply *reply) {
            // The path is copied now because destroyed is emitted from the QObject destructor,
            // when the QNetworkReply part no longer exists and url() could not be called.
            const QString path = reply->url().path();
            connect(reply, &QObject::destroyed, this, [this, path] { handled << path; });
        });
    }
    // Compares by ending, so callers pass the path without whatever the service address puts in
    // front of it: "push/appMsg/getAppMsg" matches any path that ends so.
    int count(const QString &path) const
    {
        int n = 0;
        for (const QString &p : handled)
            n += p.endsWith(path) ? 1 : 0;
        return n;
    }
    QStringList handled;
};

// Wraps data as the body of a successful reply. It takes a QJsonValue, so a test can hand over an
// object or an array alike; failure replies are written out by hand in the tests instead.
QByteArray envelope(const QJsonValue &data)
{
    return QJsonDocument(
               QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("data"), data}})
        .toJson(QJsonDocument::Compact);
}

// Gives null both for a null toast and for a toast without a child label named "text", so the
// caller has to check the result before using it.
QLabel *toastLabel(ToastDialog *toast)
{
    return toast ? toast->findChild<QLabel *>(QStringLiteral("text")) : nullptr;
}
} // namespace

class TestServerUtils : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void rankingIsCachedBeforeTheCallback();
    void failedRankingCachesNothing();
    void unknownRankTypeSendsNothing();
    void userInfoKeepsWhatTheRecordLacks();
    void ownPlaceIsHandedOnUnchanged();
    void updateToasts_data();
    void updateToasts();
    void updateLinkOpensOnlyWebAddresses_data();
    void updateLinkOpensOnlyWebAddresses();
    void updateAfterTheWidgetIsGone();

private:
    // Prepares the answer to the next request for path, so it has to be called before the code
    // under test sends that request. The body travels as a string inside JSON and therefore has to
    // be valid UTF-8.
    void replyOnce(const QString &path, const QByteArray &body, int status = 200);
    // Runs the check and waits until the reply was handled.
    QList<ToastDialog *> runCheck(bool showLatest);

    // Waits until the update check's reply has been handled; false when it was not.
    bool checkHandled();

    ServiceFixture m_service;
    // Made anew by init() and deleted by cleanup(), so toastsOf(m_window) sees the toasts of the
    // running test alone.
    QWidget *m_window = nullptr;
    UrlCatcher m_catcher;
    HandledReplies m_handled;
};

// The order matters: the service has to run before the client is set up, and the reply watcher has
// to be in place before the tests send requests. When a check fails here, Qt Test skips all the
// test functions.
void TestServerUtils::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    CloudUtil::init(qApp);
    auto *manager = HttpClient::instance()->findChild<QNetworkAccessManager *>();
    QVERIFY(manager);
    // Connected once for the whole run. init() empties the list of handled paths but leaves this
    // connection alone.
    m_handled.watch(manager);
    const QJsonObject user =
        m_service.createUser({{QStringLiteral("email"), QStringLiteral("utils@pennora.test")},
                              {QStringLiteral("password"), QStringLiteral("secret1")},
                              {QStringLiteral("login"), true}});
    // The created user comes with its token in the same object; the token is taken out of the
    // record because saveLogin() receives it as an argument of its own.
    QJsonObject record = user;
    record.remove(QStringLiteral("token"));
    CloudUtil::saveLogin(user.value(QStringLiteral("token")).toString(), record);
    // "file" and "ftp" are caught as well, although they must not be opened: a wrong call then
    // shows up in m_catcher.opened instead of starting a program on the desktop.
    for (const char *scheme : {"http", "https", "file", "ftp"})
        QDesktopServices::setUrlHandler(QLatin1String(scheme), &m_catcher, "open");
}

void TestServerUtils::init()
{
    m_window = new QWidget;
    m_window->resize(800, 600);
    m_window->show();
    // The three lists are emptied because the tests compare exact counts, such as one opened
    // address, one request or one handled reply.
    m_catcher.opened.clear();
    m_service.clearRequests();
    m_handled.handled.clear();
}

void TestServerUtils::cleanup()
{
    delete m_window;
    m_window = nullptr;
}

void TestServerUtils::replyOnce(const QString &path, const QByteArray &body, int status)
{
    m_service.control(QStringLiteral("reply-once"),
                      {{QStringLiteral("path"), path},
                       {QStringLiteral("status"), status},
                       {QStringLiteral("body"), QString::fromUtf8(body)}});
}

// Serves 50 users with ids 5001 to 5050 plus one null element. The cache is read inside the
// callback, since a look at it after the wait would also pass if the rows were written later than
// the callback.
void TestServerUtils::rankingIsCachedBeforeTheCallback()
{
    QJsonArray users;
    for (int i = 1; i <= 50; ++i)
        users.append(
            QJsonObject{{QStringLiteral("id"), 5000 + i},
                        {QStringLiteral("name"), QStringLiteral("作者%1").arg(i)},
                        {QStringLiteral("userImgUrl"), QStringLiteral("https://h/%1").arg(i)},
                        {QStringLiteral("dayCount"), 1000 - i}});
    users.append(QJsonValue()); // a null element: an empty user, never a row
    replyOnce(QStringLiteral("user/action/allCountRank"), envelope(users));
    bool called = false;
    int cachedWhenCalled = 0;
    int listed = 0;
    Utils::getRankList(RankType::AllCount, [&](const QList<User> &list, bool ok, const QString &) {
        called = true;
        listed = list.size();
        // With ok false the loop does not run at all, so a failed reply leaves cachedWhenCalled at
        // 0 and the comparison with 50 fails.
        for (int i = 1; ok && i <= 50; ++i) {
            const UserDataCache *row = CacheManager::instance()->getUserCache(5000 + i);
            if (row && row->name() == QStringLiteral("作者%1").arg(i))
                ++cachedWhenCalled;
        }
    });
    QVERIFY(waitFor([&] { return called; }));
    // The null element stays in the list, giving 50 + 1 entries, but it must not create a row
    // under id 0.
    QCOMPARE(listed, 51);
    QCOMPARE(cachedWhenCalled, 50);
    QVERIFY(!CacheManager::instance()->getUserCache(0));
}

// The failed reply carries a user with id 6001 on purpose: success false has to outweigh the data,
// so the list is empty and that user does not reach the cache.
void TestServerUtils::failedRankingCachesNothing()
{
    replyOnce(QStringLiteral("user/action/dayCountRank"),
              QByteArray(R"({"success":false,"message":"维护中","data":[{"id":6001}]})"));
    bool called = false;
    bool ok = true;
    QString message;
    Utils::getRankList(RankType::DayCount, [&](const QList<User> &list, bool o, const QString &m) {
        // The results are stored before the check, because a failing QVERIFY returns from the
        // lambda only; called is then already set and the wait below ends.
        called = true, ok = o, message = m;
        QVERIFY(list.isEmpty());
    });
    QVERIFY(waitFor([&] { return called; }));
    QVERIFY(!ok);
    QCOMPARE(message, QStringLiteral("维护中"));
    QVERIFY(!CacheManager::instance()->getUserCache(6001));
}

// Casts produce one value above and one below the types used elsewhere in this test. Neither call
// may send a request or run its callback.
void TestServerUtils::unknownRankTypeSendsNothing()
{
    bool called = false;
    Utils::getRankList(static_cast<RankType>(3),
                       [&](const QList<User> &, bool, const QString &) { called = true; });
    Utils::getUserRank(static_cast<RankType>(-1),
                       [&](const QJsonValue &, bool, const QString &) { called = true; });
    // A later request shows that the event loop ran past any reply.
    bool later = false;
    CloudUtil::getUserExprRank([&](const QJsonValue &, bool, const QString &) { later = true; });
    QVERIFY(waitFor([&] { return later; }));
    QVERIFY(!called);
    // The one request is that of getUserExprRank(); a request from either invalid call would make
    // it two.
    QCOMPARE(m_service.requests().size(), 1);
}

// Sends two records for user 7001. The first sets name, sex and membership date, the second only a
// new name, so the row must end with the new name and the two older values.
void TestServerUtils::userInfoKeepsWhatTheRecordLacks()
{
    replyOnce(QStringLiteral("user/action/userInfo"),
              envelope(QJsonObject{{QStringLiteral("id"), 7001},
                                   {QStringLiteral("name"), QStringLiteral("乙")},
                                   {QStringLiteral("sex"), true},
                                   {QStringLiteral("vipOverDate"), qint64(1900000000000)}}));
    bool called = false;
    Utils::getUserInfo(7001, [&](const User &user, bool ok, const QString &) {
        called = true;
        QVERIFY(ok);
        QCOMPARE(user.getName(), QStringLiteral("乙"));
    });
    QVERIFY(waitFor([&] { return called; }));
    const UserDataCache *row = CacheManager::instance()->getUserCache(7001);
    QVERIFY(row);
    QCOMPARE(row->sex().toBool(), true);
    // The date is in milliseconds since the epoch. 1900000000000 is far above the 32-bit limit of
    // 2147483647, so the comparison also fails if the value is narrowed on its way.
    QCOMPARE(row->vipOverDate().toMSecsSinceEpoch(), qint64(1900000000000));

    // A later record without sex or membership keeps what the cache knows.
    replyOnce(QStringLiteral("user/action/userInfo"),
              envelope(QJsonObject{{QStringLiteral("id"), 7001},
                                   {QStringLiteral("name"), QStringLiteral("乙二")}}));
    called = false;
    Utils::getUserInfo(7001, [&](const User &, bool, const QString &) { called = true; });
    QVERIFY(waitFor([&] { return called; }));
    // The row is looked up again, so the test does not depend on the earlier pointer surviving the
    // refresh.
    row = CacheManager::instance()->getUserCache(7001);
    QVERIFY(row);
    QCOMPARE(row->name(), QStringLiteral("乙二"));
    QCOMPARE(row->sex().toBool(), true);
    QCOMPARE(row->vipOverDate().toMSecsSinceEpoch(), qint64(1900000000000));
}

// The callback receives the data part of the envelope as raw JSON; both fields are read from it
// under the names the service used.
void TestServerUtils::ownPlaceIsHandedOnUnchanged()
{
    replyOnce(
        QStringLiteral("user/action/userExprRank"),
        envelope(QJsonObject{{QStringLiteral("rankNum"), 3}, {QStringLiteral("rankCount"), 90}}));
    QJsonValue data;
    bool called = false;
    Utils::getUserRank(RankType::Experience, [&](const QJsonValue &d, bool ok, const QString &) {
        called = true, data = d;
        QVERIFY(ok);
    });
    QVERIFY(waitFor([&] { return called; }));
    QCOMPARE(data.toObject().value(QStringLiteral("rankNum")).toInt(), 3);
    QCOMPARE(data.toObject().value(QStringLiteral("rankCount")).toInt(), 90);
}

bool TestServerUtils::checkHandled()
{
    // Exactly one is expected, counted since init(). A test that ran two checks would have to
    // clear the handled list in between.
    return waitFor([&] { return m_handled.count(QStringLiteral("push/appMsg/getAppMsg")) == 1; });
}

// An empty list can mean that no toast was shown or that the wait ran out. Callers that expect no
// toast therefore have to check the handled count themselves.
QList<ToastDialog *> TestServerUtils::runCheck(bool showLatest)
{
    Utils::checkUpdate(m_window, showLatest);
    // The toast, if any, is shown by the reply's callback.
    if (!checkHandled())
        return {};
    return ToastDialog::toastsOf(m_window);
}

void TestServerUtils::updateToasts_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("showLatest");
    QTest::addColumn<int>("type"); // -1: no toast
    QTest::addColumn<int>("flags");
    QTest::addColumn<QString>("text");

    // The rows vary the version and the notes. The expected notice names 11100 as the running
    // version, so "11100" is the same version and "11101" is newer.
    const auto record = [](const char *value, const char *notes) {
        return envelope(QJsonObject{
            {QStringLiteral("name"), QStringLiteral("window_version")},
            {QStringLiteral("value"), QString::fromUtf8(value)},
            {QStringLiteral("addText"), QString::fromUtf8(notes)},
            {QStringLiteral("addText2"), QStringLiteral("https://pennora.example/dl")}});
    };
    QTest::newRow("same version, quiet") << record("11100", "") << false << -1 << 0 << QString();
    QTest::newRow("same version, asked")
        << record("11100", "") << true << int(ToastType::Success) << int(ToastPos::TopCenter)
        << QStringLiteral("已是最新版本");
    // "abc" gives no usable version number and must end in the same toast as an equal version, not
    // in an update notice.
    QTest::newRow("not a number is no update")
        << record("abc", "") << true << int(ToastType::Success) << int(ToastPos::TopCenter)
        << QStringLiteral("已是最新版本");
    // Newer: shown whatever showLatest says; the notes' lines become breaks and
    // their markup is shown as text.
    QTest::newRow("newer, quiet")
        << record("11101", "修复<b>问题</b>\n%1 新功能") << false << int(ToastType::Success)
        << int(ToastPos::BottomRight)
        << QStringLiteral("<h3>检测到新版本</h3><h4>版本号：11100 -> 11101</h4>"
                          "修复&lt;b&gt;问题&lt;/b&gt;<br/>%1 新功能<br/><br/>"
                          "<a style='color:rgb(100,200,100)' href='gx'>更新</a>\u0008"
                          "<a style='color:darkgray' href='qx'>取消</a>");
    QTest::newRow("failure, quiet")
        << QByteArray(R"({"success":false,"message":"维护中"})") << false << -1 << 0 << QString();
    // The markup in the message stays unescaped in the expected text, unlike the notes of the
    // update notice, because this toast is checked to be plain text, where tags are not
    // interpreted.
    QTest::newRow("failure, asked") << QByteArray(R"({"success":false,"message":"<b>维护中</b>"})")
                                    << true << int(ToastType::Error) << int(ToastPos::TopCenter)
                                    << QStringLiteral("获取失败新版本失败，<b>维护中</b>");
}

void TestServerUtils::updateToasts()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, showLatest);
    QFETCH(int, type);
    QFETCH(QString, text);
    replyOnce(QStringLiteral("push/appMsg/getAppMsg"), reply);
    const QList<ToastDialog *> toasts = runCheck(showLatest);
    // Without this check the rows that expect no toast would also pass when the reply never came,
    // since runCheck() returns an empty list then too.
    QVERIFY2(m_handled.count(QStringLiteral("push/appMsg/getAppMsg")) == 1,
             "the update check's reply was not handled");
    if (type < 0) {
        QVERIFY(toasts.isEmpty());
        return;
    }
    QCOMPARE(toasts.size(), 1);
    // For the newer version the whole HTML is compared: "<b>" in the notes has become "&lt;b&gt;",
    // the newline "<br/>", and "%1" is still there, which a later QString::arg() on the composed
    // text would have replaced.
    QCOMPARE(toasts.first()->text(), text);
    // QTEST reads the expected value from the "flags" column itself, which is why that column is
    // not fetched above.
    QTEST(toasts.first()->flags(), "flags");
    // A message of the service goes on screen as plain text.
    if (type == int(ToastType::Error))
        QCOMPARE(toasts.first()->textFormat(), Qt::PlainText);
    // The update notice stays until it is closed.
    if (toasts.first()->flags() == int(ToastPos::BottomRight)) {
        // The event loop runs for 200 ms, long enough for a toast with a shorter lifetime to
        // disappear before the count.
        QTest::qWait(200);
        QCOMPARE(ToastDialog::toastsOf(m_window).size(), 1);
    }
}

// An empty opened column means that nothing may be opened. The cancel row uses a valid address, so
// there only the link "qx" can be the reason.
void TestServerUtils::updateLinkOpensOnlyWebAddresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("opened");
    QTest::newRow("https") << "https://pennora.example/dl?v=11101"
                           << "gx"
                           << "https://pennora.example/dl?v=11101";
    // QUrl turns the scheme into lower case when it parses, hence "HTTP" goes in and "http" is
    // expected.
    QTest::newRow("http upper-case scheme") << "HTTP://pennora.example/dl"
                                            << "gx"
                                            << "http://pennora.example/dl";
    QTest::newRow("cancel opens nothing") << "https://pennora.example/dl"
                                          << "qx" << QString();
    QTest::newRow("local file") << "file:///etc/passwd"
                                << "gx" << QString();
    QTest::newRow("other scheme") << "ftp://pennora.example/dl"
                                  << "gx" << QString();
    // The scheme is allowed here, but between the second and third slash there is no host, so the
    // address has to be refused.
    QTest::newRow("no host") << "https:///dl"
                             << "gx" << QString();
    QTest::newRow("empty") << ""
                           << "gx" << QString();
}

// Version 20000 is above 11100, so the notice appears although showLatest is false. The test then
// activates a link on its label directly instead of clicking at a position.
void TestServerUtils::updateLinkOpensOnlyWebAddresses()
{
    QFETCH(QString, address);
    QFETCH(QString, link);
    QFETCH(QString, opened);
    replyOnce(QStringLiteral("push/appMsg/getAppMsg"),
              envelope(QJsonObject{{QStringLiteral("value"), QStringLiteral("20000")},
                                   {QStringLiteral("addText2"), address}}));
    const QList<ToastDialog *> toasts = runCheck(false);
    QCOMPARE(toasts.size(), 1);
    // A QPointer turns null when the toast is deleted, which is what the last wait of this test
    // looks for.
    QPointer<ToastDialog> toast = toasts.first();
    QLabel *label = toastLabel(toast);
    QVERIFY(label);
    emit label->linkActivated(link);
    // Any link closes the toast.
    QVERIFY(toast->isClosing());
    // Checked right after the emit, so the address has to be opened while the signal is handled.
    // Comparing the count with 1 also catches an address opened twice.
    QCOMPARE(m_catcher.opened.size(), opened.isEmpty() ? 0 : 1);
    if (!opened.isEmpty())
        QCOMPARE(m_catcher.opened.first().toString(), opened);
    QVERIFY(waitFor([&] { return toast.isNull(); }, 5000));
}

// The version is newer and showLatest is true, so a living widget would get a toast either way;
// its absence can only come from the deleted page.
void TestServerUtils::updateAfterTheWidgetIsGone()
{
    replyOnce(QStringLiteral("push/appMsg/getAppMsg"),
              envelope(QJsonObject{{QStringLiteral("value"), QStringLiteral("20000")}}));
    auto *page = new QWidget(m_window);
    Utils::checkUpdate(page, true);
    // Deleted before control returns to the event loop, so the reply cannot have been handled yet.
    delete page;
    // The reply comes back and is handled with its widget gone: nothing is shown.
    QVERIFY(checkHandled());
    QVERIFY(ToastDialog::toastsOf(m_window).isEmpty());
}

PN_TEST_MAIN(TestServerUtils)
#include "tst_serverutils.moc"
