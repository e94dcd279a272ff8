// QR-code login through the login window's scan page against the real local
// service: the picture, the poll (one request at a time, only on the page),
// the phone's scan and confirmation through the service's control routes, and
// a code the service no longer knows.
#include "tests/account/loginfixture.h"

#include "tests/support/testworld.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QtTest>

#include <qrencode.h>

using namespace LoginFixture;

namespace {
const QString kCodePath = QStringLiteral("acl/login/getScanLoginCode");
const QString kPollPath = QStringLiteral("acl/login/getScanToken");
const QString kScanPrompt = QStringLiteral("请用PennoraAPP扫码登录");
} // namespace

class TestScanLogin : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pictureHoldsTheLibraryMatrix();
    void scanAndConfirmLogIn();
    void onePollAtATime();
    void leavingThePageIdlesThePoll();
    void agreementGatesTheCode();
    void failedCodeRequestIsRepeated();
    void unknownCodeIsReplaced();

private:
    // Opens the window on the scan page and waits for its first code.
    void openOnScanPage();
    QLabel *labelCode() const { return child<QLabel>(m_window.get(), "labelCode"); }
    QLabel *labelMessage() const { return child<QLabel>(m_window.get(), "labelMessage"); }
    void clickTab(const char *name)
    {
        QTest::mouseClick(child<QPushButton>(m_window.get(), name), Qt::LeftButton);
    }
    bool control(const QString &route, const QJsonObject &body)
    {
        return m_service.control(route, body).value(QStringLiteral("success")).toBool();
    }

    ServiceFixture m_service;
    qint64 m_userId = 0;
    std::unique_ptr<LoginWindow> m_window;
};

void TestScanLogin::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    CloudUtil::init(qApp);
    m_userId = m_service
                   .createUser({{QStringLiteral("email"), QStringLiteral("phone@pennora.test")},
                                {QStringLiteral("password"), QStringLiteral("abc123")}})
                   .value(QStringLiteral("id"))
                   .toInteger();
    QVERIFY(m_userId > 0);
}

void TestScanLogin::init()
{
    clearLoginSettings();
    m_service.clearRequests();
}

void TestScanLogin::cleanup()
{
    m_window.reset();
    closeMainWindows();
    clearLoginSettings();
}

void TestScanLogin::openOnScanPage()
{
    m_window = openWindow();
    clickTab("scanTab");
    QCOMPARE(child<QStackedWidget>(m_window.get(), "tabWidget")->currentIndex(),
             int(LoginWindow::ScanPage));
    QVERIFY(waitFor([&] { return !m_window->scanCode().isEmpty(); }));
    QVERIFY(m_window->isScanCodeHeld());
    QVERIFY(m_window->scanTimerId() != -1);
    QVERIFY(labelCode()->isVisible());
    QCOMPARE(labelMessage()->text(), kScanPrompt);
}

void TestScanLogin::pictureHoldsTheLibraryMatrix()
{
    openOnScanPage();
    const QByteArray payload = "pnlogin://" + m_window->scanCode().toUtf8();
    std::unique_ptr<QRcode, decltype(&QRcode_free)> expected(
        QRcode_encodeString(payload.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), &QRcode_free);
    QVERIFY(expected);

    const QImage picture = labelCode()->pixmap().toImage();
    QCOMPARE(picture.size(), QSize(120, 120));
    const int margin = 4;
    const int side = expected->width + 2 * margin;
    // Every module, quiet zone included, sampled at its centre.
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const int mx = x - margin;
            const int my = y - margin;
            const bool inside = mx >= 0 && my >= 0 && mx < expected->width && my < expected->width;
            const bool dark = inside && (expected->data[my * expected->width + mx] & 1);
            const QPoint centre(int((x + 0.5) * 120 / side), int((y + 0.5) * 120 / side));
            QVERIFY2((qGray(picture.pixel(centre)) < 128) == dark,
                     qPrintable(QStringLiteral("module %1,%2").arg(x).arg(y)));
        }
    }
}

void TestScanLogin::scanAndConfirmLogIn()
{
    openOnScanPage();
    const QString code = m_window->scanCode();
    // Not scanned yet: the poll goes on once a second.
    QVERIFY(waitFor([&] { return requestCount(m_service, kPollPath) >= 2; }, 5000));
    QCOMPARE(
        requestBody(lastRequest(m_service, kPollPath)).value(QStringLiteral("code")).toString(),
        ServiceFixture::label(code));
    QVERIFY(mainWindows().isEmpty());

    QVERIFY(control(QStringLiteral("scan"),
                    {{QStringLiteral("code"), code}, {QStringLiteral("userId"), m_userId}}));
    QVERIFY(
        waitFor([&] { return labelMessage()->text() == QStringLiteral("等待手机端确认登录"); }));
    QVERIFY(!labelCode()->isVisible());
    // A further "user" changes nothing; polling goes on.
    const int polls = requestCount(m_service, kPollPath);
    QVERIFY(waitFor([&] { return requestCount(m_service, kPollPath) > polls; }, 5000));
    QCOMPARE(labelMessage()->text(), QStringLiteral("等待手机端确认登录"));
    QCOMPARE(m_window->scanCode(), code);

    QVERIFY(control(QStringLiteral("confirm"), {{QStringLiteral("code"), code}}));
    QVERIFY(waitFor([] { return mainWindows().size() == 1; }, 5000));
    QVERIFY(!m_window->isVisible());
    QCOMPARE(m_window->scanTimerId(), -1);
    QCOMPARE(CloudUtil::getUserId(), m_userId);
    QVERIFY(!CloudUtil::getToken().isEmpty());
    QCOMPARE(requestCount(m_service, kCodePath), 1);
}

void TestScanLogin::onePollAtATime()
{
    openOnScanPage();
    // The next poll is answered late; meanwhile no tick may send another.
    QVERIFY(control(QStringLiteral("reply-once"),
                    {{QStringLiteral("path"), kPollPath}, {QStringLiteral("delayMs"), 2500}}));
    QVERIFY(waitFor([&] { return requestCount(m_service, kPollPath) == 1; }, 5000));
    QCOMPARE(m_window->scanTimerId(), -1);
    QTest::qWait(2000);
    QCOMPARE(requestCount(m_service, kPollPath), 1);
    // The answer starts the timer again, and the next poll follows.
    QVERIFY(waitFor([&] { return m_window->scanTimerId() != -1; }, 5000));
    QVERIFY(waitFor([&] { return requestCount(m_service, kPollPath) == 2; }, 5000));
}

void TestScanLogin::leavingThePageIdlesThePoll()
{
    openOnScanPage();
    const int timer = m_window->scanTimerId();
    clickTab("passwordTab");
    // Ticks off the page send nothing and leave the timer running.
    tick(m_window.get(), timer);
    tick(m_window.get(), timer);
    QVERIFY(drainRequests());
    QCOMPARE(requestCount(m_service, kPollPath), 0);
    QCOMPARE(m_window->scanTimerId(), timer);

    // Back on the page: the held code, no new request; the next tick polls.
    clickTab("scanTab");
    QVERIFY(labelCode()->isVisible());
    QCOMPARE(labelMessage()->text(), kScanPrompt);
    tick(m_window.get(), timer);
    QCOMPARE(m_window->scanTimerId(), -1);
    QVERIFY(waitFor([&] { return requestCount(m_service, kPollPath) == 1; }));
    QVERIFY(drainRequests());
    QCOMPARE(requestCount(m_service, kCodePath), 1);

    // Closing the window stops the poll.
    QVERIFY(waitFor([&] { return m_window->scanTimerId() != -1; }));
    m_window->close();
    QCOMPARE(m_window->scanTimerId(), -1);
}

void TestScanLogin::agreementGatesTheCode()
{
    m_window = openWindow();
    auto *agree = child<QCheckBox>(m_window.get(), "agreeAgreement");
    agree->click();
    QVERIFY(!agree->isChecked());
    clickTab("scanTab");
    QVERIFY(!labelCode()->isVisible());
    QCOMPARE(labelMessage()->text(), QStringLiteral("请阅读并同意《用户协议》和《隐私政策》"));
    QVERIFY(drainRequests());
    QCOMPARE(windowRequests(m_service), QStringList());

    // Agreeing asks for a code.
    agree->click();
    QVERIFY(waitFor([&] { return !m_window->scanCode().isEmpty(); }));
    QVERIFY(labelCode()->isVisible());
    QCOMPARE(labelMessage()->text(), kScanPrompt);
    const QString code = m_window->scanCode();

    // Unchecked again: the picture goes, the code stays held; checked: the same code.
    agree->click();
    QVERIFY(!labelCode()->isVisible());
    agree->click();
    QVERIFY(labelCode()->isVisible());
    QCOMPARE(m_window->scanCode(), code);
    QVERIFY(drainRequests());
    QCOMPARE(requestCount(m_service, kCodePath), 1);
}

void TestScanLogin::failedCodeRequestIsRepeated()
{
    QVERIFY(control(QStringLiteral("reply-once"),
                    {{QStringLiteral("path"), kCodePath},
                     {QStringLiteral("status"), 200},
                     {QStringLiteral("body"), QStringLiteral("{\"code\":500,\"data\":null,"
                                                             "\"message\":\"<b>忙</b>\","
                                                             "\"success\":false}")}}));
    m_window = openWindow();
    clickTab("scanTab");
    QVERIFY(waitFor([&] { return labelMessage()->text() == QStringLiteral("<b>忙</b>"); }));
    QCOMPARE(labelMessage()->textFormat(), Qt::PlainText);
    QVERIFY(!labelCode()->isVisible());
    QVERIFY(!m_window->isScanCodeHeld());
    QVERIFY(m_window->scanTimerId() != -1);

    // The next tick asks again, and this time a code comes.
    tick(m_window.get(), m_window->scanTimerId());
    QVERIFY(waitFor([&] { return !m_window->scanCode().isEmpty(); }));
    QCOMPARE(requestCount(m_service, kCodePath), 2);
    QVERIFY(labelCode()->isVisible());
    QCOMPARE(labelMessage()->text(), kScanPrompt);
    QVERIFY(m_window->scanTimerId() != -1);
}

void TestScanLogin::unknownCodeIsReplaced()
{
    openOnScanPage();
    const QString spent = m_window->scanCode();
    // Another desktop takes the login of this code while the window is on
    // another page; the service then no longer knows the code.
    clickTab("passwordTab");
    QVERIFY(control(QStringLiteral("scan"),
                    {{QStringLiteral("code"), spent}, {QStringLiteral("userId"), m_userId}}));
    QVERIFY(control(QStringLiteral("confirm"), {{QStringLiteral("code"), spent}}));
    bool taken = false;
    CloudUtil::getScanToken(spent, [&taken](bool ok, const QString &) { taken = ok; });
    QVERIFY(waitFor([&] { return taken; }));
    clearLoginSettings();

    clickTab("scanTab");
    tick(m_window.get(), m_window->scanTimerId());
    // "error code": a fresh code is asked for and shown, and the poll resumes with it.
    QVERIFY(waitFor([&] { return requestCount(m_service, kCodePath) == 2; }));
    QVERIFY(
        waitFor([&] { return !m_window->scanCode().isEmpty() && m_window->scanCode() != spent; }));
    QVERIFY(m_window->isScanCodeHeld());
    QVERIFY(labelCode()->isVisible());
    QCOMPARE(labelMessage()->text(), kScanPrompt);
    QVERIFY(m_window->scanTimerId() != -1);
    const QString fresh = m_window->scanCode();
    QVERIFY(waitFor(
        [&] {
            return requestBody(lastRequest(m_service, kPollPath)).value(QStringLiteral("code")) ==
                   ServiceFixture::label(fresh);
        },
        5000));
    QVERIFY(mainWindows().isEmpty());
}

PN_TEST_MAIN(TestScanLogin)
#include "tst_scanlogin.moc"
