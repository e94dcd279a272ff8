// Where the client finds the service: the settings of group "Cloud" and their
// defaults (the installation's host, channel ports 9500 and 9600).

#include "core/constants.h"
#include "core/settingutil.h"
#include "net/cloudconfig.h"
#include "tests/support/testworld.h"

#include <QFile>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTest>

// Writes settings of group "Cloud" and checks what CloudConfig derives from them: base address,
// channel addresses and the additional certificates for TLS. Settings outlive a single test, so
// cleanup removes them again and each test or data row starts from the defaults. The certificate
// test works on a real file that it rewrites in steps, watching a counter to see whether the file
// was read again.
class TestCloudConfig : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void defaultsComeFromTheInstallation();
    void addresses_data();
    void addresses();
    void extraCaFileIsReadAgainOnlyWhenItChanges();
};

void TestCloudConfig::cleanup()
{
    // Runs after each test and data row, also after a failed one. A test that sets another key of
    // this group has to add it here, or the value leaks into the next test.
    for (const char *key : {"apiHost", "noticePort", "pkPort", "extraCaFile", "secureChannels"})
        SettingUtil::remove(QStringLiteral("Cloud"), QLatin1String(key));
}

void TestCloudConfig::defaultsComeFromTheInstallation()
{
    QCOMPARE(CloudConfig::apiHost(), API_HOST);
    QCOMPARE(CloudConfig::baseUrl(), API_BASE_URL);
    QCOMPARE(CloudConfig::noticePort(), 9500);
    QCOMPARE(CloudConfig::pkPort(), 9600);
    QVERIFY(CloudConfig::extraCaFile().isEmpty());
    QVERIFY(CloudConfig::extraCaCertificates().isEmpty());
}

void TestCloudConfig::addresses_data()
{
    QTest::addColumn<QString>("apiHost");
    // A QVariant column can say "not set": an invalid value makes addresses() leave the setting
    // out, so the default applies.
    QTest::addColumn<QVariant>("noticePort");
    QTest::addColumn<QString>("baseUrl");
    QTest::addColumn<QString>("noticeUrl");
    QTest::addColumn<QVariant>("secure");
    // The channels' address carries the login token: TLS unless switched off.
    QTest::newRow("host and port") << "127.0.0.1:8443" << QVariant() << "https://127.0.0.1:8443/"
                                   << "wss://127.0.0.1:9500/push/websocket" << QVariant();
    // The channels take only the host from apiHost. Its port 443 stays in the base address, while
    // the channel uses its own 40125.
    QTest::newRow("name, own port")
        << "svc.example:443" << QVariant(40125) << "https://svc.example:443/"
        << "wss://svc.example:40125/push/websocket" << QVariant();
    // The colons inside the brackets belong to the address; only ":8443" after the bracket is a
    // port, and the brackets must stay in both results.
    QTest::newRow("IPv6") << "[::1]:8443" << QVariant() << "https://[::1]:8443/"
                          << "wss://[::1]:9500/push/websocket" << QVariant();
    // Text that is not a number gives the default port 9500, not port 0.
    QTest::newRow("bad port falls back")
        << "h.example" << QVariant(QStringLiteral("ninety")) << "https://h.example/"
        << "wss://h.example:9500/push/websocket" << QVariant();
    // 70000 lies above 65535, the highest port number, and is replaced by the default as well.
    QTest::newRow("port out of range") << "h.example" << QVariant(70000) << "https://h.example/"
                                       << "wss://h.example:9500/push/websocket" << QVariant();
    QTest::newRow("plain channels by setting")
        << "h.example" << QVariant() << "https://h.example/"
        << "ws://h.example:9500/push/websocket" << QVariant(false);
}

void TestCloudConfig::addresses()
{
    QFETCH(QString, apiHost);
    QFETCH(QVariant, noticePort);
    SettingUtil::setValue(QStringLiteral("Cloud"), QStringLiteral("apiHost"), apiHost);
    QFETCH(QVariant, secure);
    if (noticePort.isValid())
        SettingUtil::setValue(QStringLiteral("Cloud"), QStringLiteral("noticePort"), noticePort);
    if (secure.isValid())
        SettingUtil::setValue(QStringLiteral("Cloud"), QStringLiteral("secureChannels"), secure);
    QTEST(CloudConfig::baseUrl(), "baseUrl");
    QTEST(CloudConfig::noticeChannelUrl(), "noticeUrl");
    // The second channel keeps port 9600 in each row, so a changed noticePort must not affect it.
    // The test for a valid value is enough to pick "ws" because the one row that sets it sets
    // false; a row with true would need a different condition here.
    QCOMPARE(CloudConfig::pkChannelUrl(),
             QStringLiteral("%1://%2:9600/pk/websocket")
                 .arg(secure.isValid() ? QStringLiteral("ws") : QStringLiteral("wss"),
                      CloudConfig::channelHost()));
}

void TestCloudConfig::extraCaFileIsReadAgainOnlyWhenItChanges()
{
    // Any certificate will do; the system's own authorities are at hand.
    const QList<QSslCertificate> system =
        QSslCertificate::fromPath(QStringLiteral("/etc/ssl/certs/*.pem"), QSsl::Pem,
                                  QSslCertificate::PatternSyntax::Wildcard);
    // Two certificates are needed, one for the first load and one to append later.
    if (system.size() < 2)
        QSKIP("no system certificates to work with");
    const QString path = TestWorld::instance()->path(QStringLiteral("extra-ca.pem"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(system.at(0).toPem());
    file.close();

    SettingUtil::setValue(QStringLiteral("Cloud"), QStringLiteral("extraCaFile"), path);
    // Taken before the first read, so the load on the next line has to show as a change. Only
    // equality of the counter is checked, never a particular value.
    const int before = CloudConfig::trustGeneration();
    QCOMPARE(CloudConfig::extraCaCertificates(), QList<QSslCertificate>{system.at(0)});
    const int loaded = CloudConfig::trustGeneration();
    QVERIFY(loaded != before);
    QCOMPARE(CloudConfig::extraCaCertificates().size(), 1);
    QCOMPARE(CloudConfig::trustGeneration(), loaded); // unchanged file: not read again
    // The additional certificate must also reach the configuration used for connections, not just
    // the list.
    QVERIFY(CloudConfig::sslConfiguration().caCertificates().contains(system.at(0)));

    // Appending keeps the first certificate and makes the file larger, so both are expected after
    // the next read.
    QVERIFY(file.open(QIODevice::Append));
    file.write(system.at(1).toPem());
    file.close();
    QCOMPARE(CloudConfig::extraCaCertificates().size(), 2);
    QVERIFY(CloudConfig::trustGeneration() != loaded);

    // A file without certificates: none, and a log line.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("not a certificate, and a bit longer than before to change the size\n");
    file.close();
    // Has to be set before the call that logs. QTest also fails the test if the announced warning
    // never comes.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no certificate read")));
    QVERIFY(CloudConfig::extraCaCertificates().isEmpty());
    // A useless certificate file may not loosen the checks: the peer is still verified.
    QCOMPARE(CloudConfig::sslConfiguration().peerVerifyMode(), QSslSocket::VerifyPeer);
}

// Nothing here draws or uses a pixmap, so no GUI application is needed.
PN_TEST_GUILESS_MAIN(TestCloudConfig)
#include "tst_cloudconfig.moc"
