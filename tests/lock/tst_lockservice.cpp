// A program ended by force during a writing lock: the next login reports it
// to the real local service, which deducts experience.
#include "lock/lockutil.h"
#include "net/cloudutil.h"
#include "tests/lock/lockspy.h"
#include "tests/net/netwait.h"
#include "tests/support/servicefixture.h"
#include "tests/support/testworld.h"
#include "ui/framework/toastdialog.h"

#include <QJsonArray>
#include <QtTest>

// The service, its user and the login are set up once and shared by both tests. Between tests only
// the lock state in memory and the recorded requests are cleared, so stored lock keys carry over.
class TestLockService : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void penaltyAppliedAtNextLogin();
    void failedReportKeepsTheLock();

private:
    ServiceFixture m_service;
    qint64 m_userId = 0;
};

void TestLockService::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    CloudUtil::init(qApp);
    const QJsonObject user =
        m_service.createUser({{QStringLiteral("email"), QStringLiteral("lock@pennora.test")},
                              {QStringLiteral("password"), QStringLiteral("pw")},
                              {QStringLiteral("login"), true}});
    m_userId = user.value(QStringLiteral("id")).toInteger();
    // A missing id would read as 0, and the settings keys of these tests are built from it.
    QVERIFY(m_userId > 0);
    CloudUtil::saveLogin(user.value(QStringLiteral("token")).toString(),
                         QJsonObject{{QStringLiteral("id"), m_userId}});
}

void TestLockService::init()
{
    LockUtil::resetForTests();
    m_service.clearRequests();
}

void TestLockService::cleanup()
{
    LockUtil::resetForTests();
}

void TestLockService::penaltyAppliedAtNextLogin()
{
    // What a run killed during a 90-minute lock leaves behind, after a minute of writing.
    LockUtil::startLock(true, 90);
    // 90 minutes are 5400000 ms. This leaves 5340000, and the later reduction by one leaves
    // 5339999, which must be the stored value.
    LockUtil::reduceLockCount(60000);
    QTest::qWait(1100);
    LockUtil::reduceLockCount(1);
    LockUtil::resetForTests(); // the process ends; only the settings stay
    QCOMPARE(LockTest::stored(m_userId, "lockCount").toLongLong(), qint64(89 * 60000 - 1));

    // The answer is prepared before restoreLock() sends the report. Its data value, 178, is the
    // number of points the toast names.
    m_service.control(QStringLiteral("reply-once"),
                      {{QStringLiteral("path"), QStringLiteral("user/action/decUserExpr")},
                       {QStringLiteral("body"), QStringLiteral(R"({"success":true,"data":178})")}});
    QWidget window;
    window.resize(800, 600);
    window.show();
    LockSpy spy;
    LockUtil::restoreLock(&window);
    // restoreLock() returns before the service has answered. The lock stays pending until the
    // reply is handled in the event loop, which waitFor() keeps running.
    QCOMPARE(LockUtil::getLockState(), LockState::ForcedExitPending);
    QVERIFY(waitFor([] { return !LockUtil::isLocked(); }));

    QCOMPARE(spy.posts, QList<bool>{false});
    QCOMPARE(LockTest::stored(m_userId, "isLocked").toBool(), false);
    const QList<ToastDialog *> toasts = ToastDialog::toastsOf(&window);
    QCOMPARE(toasts.size(), 1);
    // The remaining 5339999 ms round up to 89 minutes in the message, while the request carries
    // the exact milliseconds.
    QVERIFY2(toasts.first()->text().endsWith(
                 QStringLiteral("您当前还有89分钟未完成，已扣除178点经验！")),
             qPrintable(toasts.first()->text()));

    // The form carries the kind and the remaining milliseconds, with the login's token.
    const QJsonObject request = lastRequest(m_service, QStringLiteral("user/action/decUserExpr"));
    QVERIFY(!request.isEmpty());
    const QString body = request.value(QStringLiteral("body")).toString();
    QVERIFY2(body.contains(QStringLiteral("type=true")), qPrintable(body));
    QVERIFY2(body.contains(QStringLiteral("count=%1").arg(89 * 60000 - 1)), qPrintable(body));
    ToastDialog::removeToast(&window, nullptr);
}

void TestLockService::failedReportKeepsTheLock()
{
    // The lock is written straight into the settings, as an ended process would leave it: a words
    // lock, since lockType is false, with 1200 words to go.
    LockTest::store(m_userId, "isLocked", true);
    LockTest::store(m_userId, "lockType", false);
    LockTest::store(m_userId, "lockCount", qint64(1200));
    // Status 500 makes the report fail. The lock then comes back in force with its count
    // untouched, one cover on each screen, and is announced as locked.
    m_service.control(QStringLiteral("reply-once"),
                      {{QStringLiteral("path"), QStringLiteral("user/action/decUserExpr")},
                       {QStringLiteral("status"), 500},
                       {QStringLiteral("body"), QStringLiteral("{}")}});
    LockSpy spy;
    LockUtil::restoreLock(nullptr);
    QVERIFY(waitFor([] { return LockUtil::getLockState() == LockState::Locked; }));
    QCOMPARE(LockUtil::getLockCount(), qint64(1200));
    QCOMPARE(LockUtil::coverCount(), int(QGuiApplication::screens().size()));
    QCOMPARE(spy.posts, QList<bool>{true});
    // Reported again at the next login.
    QCOMPARE(LockTest::stored(m_userId, "isLocked").toBool(), true);
}

PN_TEST_MAIN(TestLockService)
#include "tst_lockservice.moc"
