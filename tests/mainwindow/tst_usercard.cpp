// The user card against the real local service: every show logs in again
// with the stored token, stores the answer and tells the home page.
#include "book/onebook.h"
#include "core/busevent.h"
#include "core/eventbus.h"
#include "core/utils.h"
#include "db/cachemanager.h"
#include "db/userdatacache.h"
#include "lock/lockutil.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/usermsgwidget.h"
#include "net/cloudutil.h"
#include "tests/book/bookfixture.h"
#include "tests/mainwindow/userinfospy.h"
#include "tests/net/netwait.h"
#include "tests/support/servicefixture.h"
#include "tests/support/testworld.h"
#include "widgets/customtabbar.h"
#include "widgets/roundimageview.h"

#include <QLabel>
#include <QtTest>

namespace {
// Each comparison yields 0 or 1, so the sum is the number of log entries whose path is exactly the
// token login. init() clears the log first, which limits the count to the current test.
int tokenLogins(ServiceFixture &service)
{
    int count = 0;
    const QJsonArray log = service.requests();
    for (const QJsonValue &entry : log)
        count += entry.toObject().value(QStringLiteral("path")).toString() ==
                 QStringLiteral("acl/login/token");
    return count;
}
} // namespace

class TestUserCard : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    // QtTest runs this after each test function, also after one that stopped at a failed check, so
    // no window is carried into the next test.
    void cleanup();
    void everyShowReloadsTheUser();
    void failedReloadStillRefreshes();
    void avatarOpensTheOwnProfile();

private:
    QString userName() const;

    ServiceFixture m_service;
    QJsonObject m_user;
    std::unique_ptr<MainWindow> m_window;
};

void TestUserCard::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    CloudUtil::init(qApp);
    m_user = m_service.createUser({{QStringLiteral("email"), QStringLiteral("card@pennora.test")},
                                   {QStringLiteral("password"), QStringLiteral("pw")},
                                   {QStringLiteral("name"), QStringLiteral("云端作者")},
                                   {QStringLiteral("login"), true}});
    QVERIFY(m_user.value(QStringLiteral("id")).toInteger() > 0);
}

void TestUserCard::init()
{
    LockUtil::resetForTests();
    m_service.clearRequests();
}

void TestUserCard::cleanup()
{
    // The window is destroyed while the exiting state is set; resetExiting then ends that state
    // before the next test builds its own window.
    Utils::setExiting();
    m_window.reset();
    Utils::resetExiting();
}

QString TestUserCard::userName() const
{
    return m_window->findChild<QLabel *>(QStringLiteral("userName"))->text();
}

void TestUserCard::everyShowReloadsTheUser()
{
    const qint64 id = m_user.value(QStringLiteral("id")).toInteger();
    // The stored record is older than the service's.
    CloudUtil::saveLogin(
        m_user.value(QStringLiteral("token")).toString(),
        {{QStringLiteral("id"), id}, {QStringLiteral("name"), QStringLiteral("旧名")}});
    // Subscribed before the window exists, so the post caused by the first show is counted too.
    UserInfoSpy spy;
    m_window = std::make_unique<MainWindow>();
    m_window->show();
    // No event loop has spun since show(), so the service's reply cannot have been handled yet and
    // the label still has the stored name.
    QCOMPARE(userName(), QStringLiteral("旧名"));
    QVERIFY(waitFor([&] { return spy.posts == 1; }));
    QCOMPARE(userName(), QStringLiteral("云端作者"));
    QCOMPARE(tokenLogins(m_service), 1);
    UserDataCache *cached = CacheManager::instance()->getUserCache(id);
    QVERIFY(cached);
    QCOMPARE(cached->name(), QStringLiteral("云端作者"));

    // Away to a book tab and back home: one more login, one more post.
    QSharedPointer<OneBook> book = BookFixture::newBook(id);
    // Opening the book moves the window off the home tab; without that, selecting index 0 below
    // would change nothing and cause no second show.
    EventBus::post(BusEvent::openBook, &book);
    m_window->getTabBar()->setCurrentIndex(0);
    QVERIFY(waitFor([&] { return spy.posts == 2; }));
    QCOMPARE(tokenLogins(m_service), 2);
}

// The service does not know this token, so the login yields no user. The announcement must still
// come, once, and the label keeps the locally stored name.
void TestUserCard::failedReloadStillRefreshes()
{
    CloudUtil::saveLogin(
        QStringLiteral("not-a-token"),
        {{QStringLiteral("id"), 99001}, {QStringLiteral("name"), QStringLiteral("本地名")}});
    UserInfoSpy spy;
    m_window = std::make_unique<MainWindow>();
    m_window->show();
    QVERIFY(waitFor([&] { return spy.posts == 1; }));
    // The wait above ends at the first post; these extra 100 ms give a surplus second one time to
    // show up.
    QTest::qWait(100);
    QCOMPARE(spy.posts, 1);
    QCOMPARE(userName(), QStringLiteral("本地名"));
    // No record may be stored for this id, since no answer with user data arrived.
    QVERIFY(!CacheManager::instance()->getUserCache(99001));
}

void TestUserCard::avatarOpensTheOwnProfile()
{
    const qint64 id = m_user.value(QStringLiteral("id")).toInteger();
    CloudUtil::saveLogin(m_user.value(QStringLiteral("token")).toString(), m_user);
    // Starts at -1, which is no user's id, so a click that never reaches the opener fails the
    // comparison below.
    qint64 openedFor = -1;
    QWidget *openedOver = nullptr;
    QPoint anchor;
    UserMsgWidget::setProfileOpener([&](qint64 userId, QPoint at, QWidget *window) {
        openedFor = userId;
        anchor = at;
        openedOver = window;
    });
    m_window = std::make_unique<MainWindow>();
    m_window->show();
    auto *avatar = m_window->findChild<UserMsgWidget *>()->findChild<RoundImageView *>(
        QStringLiteral("userImgView"));
    QVERIFY(avatar);
    QTest::mouseClick(avatar, Qt::LeftButton);
    // The opener holds references to this function's locals. It is removed before the comparisons
    // because a failing QCOMPARE returns at once.
    UserMsgWidget::setProfileOpener({});
    QCOMPARE(openedFor, id);
    QCOMPARE(openedOver, m_window.get());
    // The click lands in the middle of the avatar, but the anchor expected is its top left corner
    // in window coordinates.
    QCOMPARE(anchor, avatar->mapTo(m_window.get(), QPoint(0, 0)));
}

PN_TEST_MAIN(TestUserCard)
#include "tst_usercard.moc"
