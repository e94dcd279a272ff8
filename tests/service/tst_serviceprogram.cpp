// The pennora-service program as ./run.sh uses it, and the channels' door:
// started alone it makes its certificate, prints its ports, points the
// program's settings at itself and answers over HTTPS; the channels turn away
// unknown tokens.
#include "core/settingutil.h"
#include "tests/service/httpsprobe.h"
#include "tests/support/servicefixture.h"
#include "tests/support/testworld.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTemporaryDir>
#include <QWebSocket>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

// Starts the built service as a child process, reads its ports from the first line of standard
// output, talks to it over TLS with the CA it wrote, then ends it and checks what it left behind.
// The runs that get as far as serving share that path: start, wait for the ports line, request,
// terminate, read the rest. The channel test goes through ServiceFixture instead, and two tests
// expect the program to give up by itself. Each run that names a data folder has its own, so no
// database or outbox carries over.
class TestServiceProgram : public QObject
{
    Q_OBJECT

private slots:
    void startsAloneAndPointsTheProgramAtItself();
    void refusesHalfTheTlsFiles();
    void channelsCloseUnknownTokens_data();
    void channelsCloseUnknownTokens();
    void outboxHoldsTheMailedCode();
    void runAloneItShowsTheCode();
    void fullDiskIsSaidWithItsReason();
};

namespace {

// The service binary is looked up beside the test executable, so both have to be built into the
// same directory; otherwise the start fails in each test that uses it.
QString programPath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("pennora-service"));
}

} // namespace

void TestServiceProgram::startsAloneAndPointsTheProgramAtItself()
{
    // A relative data folder, as ./run.sh gives it.
    const QString data = QStringLiteral("service-data");
    QProcess service;
    // Has to be set before start: the child resolves the relative data folder against it, while
    // the checks below look for the same folder through TestWorld::path.
    service.setWorkingDirectory(TestWorld::instance()->appDir());
    service.start(programPath(), {QStringLiteral("--data"), data, QStringLiteral("--print-ports"),
                                  QStringLiteral("--write-client-settings")});
    QVERIFY(service.waitForStarted());
    // canReadLine turns true only once a whole line is there, so the JSON is never parsed
    // half-written. The long limit leaves time for making keys and the database on a first start.
    QTRY_VERIFY_WITH_TIMEOUT(service.canReadLine(), 30000);
    const QJsonObject ports = QJsonDocument::fromJson(service.readLine()).object();
    const int api = ports.value(QStringLiteral("api")).toInt();
    // A missing key or a line that is not JSON reads as port 0, so these three checks also catch a
    // broken ports line.
    QVERIFY(api > 0);
    QVERIFY(ports.value(QStringLiteral("notice")).toInt() > 0);
    QVERIFY(ports.value(QStringLiteral("pk")).toInt() > 0);

    const QString tls = TestWorld::instance()->path(data + QStringLiteral("/tls"));
    // The list is sorted by name and compared whole, so an extra file in the folder fails the test
    // just as a missing one does.
    QCOMPARE(QDir(tls).entryList(QDir::Files, QDir::Name),
             (QStringList{QStringLiteral("ca.pem"), QStringLiteral("server.key"),
                          QStringLiteral("server.pem")}));
    QVERIFY(
        QFile::exists(TestWorld::instance()->path(data + QStringLiteral("/pennora-service.db"))));
    // The child wrote this setting and the test reads it in its own process, so both must resolve
    // the same settings store.
    QCOMPARE(SettingUtil::value(QStringLiteral("Cloud"), QStringLiteral("apiHost")).toString(),
             QStringLiteral("127.0.0.1:%1").arg(api));
    const QString ca =
        SettingUtil::value(QStringLiteral("Cloud"), QStringLiteral("extraCaFile")).toString();
    QCOMPARE(ca, QDir(tls).filePath(QStringLiteral("ca.pem")));

    // The program's settings are enough to reach it with verification on.
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificates(QSslCertificate::fromPath(ca));
    QNetworkAccessManager manager;
    QNetworkRequest request(
        QUrl(QStringLiteral("https://%1/push/appMsg/getAppMsg?name=window_version")
                 .arg(SettingUtil::value(QStringLiteral("Cloud"), QStringLiteral("apiHost"))
                          .toString())));
    request.setSslConfiguration(config);
    QNetworkReply *reply = manager.get(request);
    // The spy can be made after get() because the reply finishes from the event loop, which does
    // not run again until wait().
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(finished.wait(10000));
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QVERIFY(QJsonDocument::fromJson(reply->readAll())
                .object()
                .value(QStringLiteral("success"))
                .toBool());
    delete reply;

    // On Unix this sends SIGTERM. QProcess reports a process killed by a signal as CrashExit, so
    // NormalExit with code 0 means the service caught the signal and shut down in order.
    service.terminate();
    QVERIFY(service.waitForFinished(10000));
    QCOMPARE(service.exitStatus(), QProcess::NormalExit);
    QCOMPARE(service.exitCode(), 0);
}

// Gives a certificate without its key. The program has to stop by itself and name the option that
// is lacking; if it went on to serve, waitForFinished would run out after 10 seconds and fail the
// test.
void TestServiceProgram::refusesHalfTheTlsFiles()
{
    QProcess service;
    service.start(programPath(), {QStringLiteral("--cert"), QStringLiteral("server.pem")});
    QVERIFY(service.waitForFinished(10000));
    QVERIFY(service.exitCode() != 0);
    QVERIFY(service.readAllStandardError().contains("--key"));
}

// The refusal is tried on both channels, the accepted session token on the notice channel.
void TestServiceProgram::channelsCloseUnknownTokens_data()
{
    QTest::addColumn<bool>("notice");
    QTest::addColumn<bool>("validToken");
    QTest::newRow("notice, unknown token") << true << false;
    QTest::newRow("pk, unknown token") << false << false;
    QTest::newRow("notice, session token") << true << true;
}

void TestServiceProgram::channelsCloseUnknownTokens()
{
    QFETCH(bool, notice);
    QFETCH(bool, validToken);
    // A fresh service for each row, so the fixed e-mail address can be created again and no
    // earlier connection marks the user as online.
    ServiceFixture service;
    QVERIFY2(service.start(), qPrintable(service.errorString()));
    const QJsonObject user =
        service.createUser({{QStringLiteral("email"), QStringLiteral("ws@pennora.cn")},
                            {QStringLiteral("login"), true}});
    const QString token =
        validToken ? user.value(QStringLiteral("token")).toString() : QStringLiteral("not-a-token");
    QWebSocket socket;
    socket.setSslConfiguration(service.clientTls());
    QSignalSpy connected(&socket, &QWebSocket::connected);
    QSignalSpy disconnected(&socket, &QWebSocket::disconnected);
    socket.open(
        QUrl(QStringLiteral("wss://127.0.0.1:%1/%2/%3")
                 .arg(notice ? service.noticePort() : service.pkPort())
                 .arg(notice ? QStringLiteral("push/websocket") : QStringLiteral("pk/websocket"),
                      token)));
    // The handshake succeeds even for an unknown token. The refusal comes afterwards as a close
    // frame, which is what lets the client read a close code, here 1008 (policy violated).
    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, 10000);
    if (!validToken) {
        QTRY_COMPARE_WITH_TIMEOUT(disconnected.count(), 1, 10000);
        QCOMPARE(socket.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
        return;
    }
    // Connected users show as online.
    HttpsProbe probe(service);
    // Asks the service anew on each call, so it can be polled. An absent key reads as false, which
    // is why the wait for true comes before the wait for false.
    const auto online = [&] {
        return probe
            .get(QStringLiteral("user/action/userInfo?userId=%1")
                     .arg(user.value(QStringLiteral("id")).toInteger()),
                 user.value(QStringLiteral("token")).toString())
            .data()
            .toObject()
            .value(QStringLiteral("online"))
            .toBool();
    };
    QTRY_VERIFY(online());
    // wait() returns false when nothing arrives, so the accepted socket has to stay open for
    // another 300 ms.
    QVERIFY(!disconnected.wait(300));
    socket.close();
    QTRY_VERIFY(!online());
}

// Requests a code by mail, reads it back through the control route that --test-hooks opens, and
// compares it with the mail file in the outbox folder.
void TestServiceProgram::outboxHoldsTheMailedCode()
{
    const QString data = TestWorld::instance()->path(QStringLiteral("outbox-data"));
    QProcess service;
    service.start(programPath(), {QStringLiteral("--data"), data, QStringLiteral("--print-ports"),
                                  QStringLiteral("--test-hooks")});
    QVERIFY(service.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(service.canReadLine(), 30000);
    const int api =
        QJsonDocument::fromJson(service.readLine()).object().value(QStringLiteral("api")).toInt();
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificates(QSslCertificate::fromPath(data + QStringLiteral("/tls/ca.pem")));
    QNetworkAccessManager manager;
    // Makes a request synchronous: the spy's event loop runs until the reply is finished, then the
    // parsed envelope is returned. With no answer the envelope is empty, and the checks on its
    // values fail.
    const auto post = [&](const QString &path, const QJsonObject &body) {
        QNetworkRequest request(QUrl(QStringLiteral("https://127.0.0.1:%1/%2").arg(api).arg(path)));
        request.setSslConfiguration(config);
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArray("application/json;charset=UTF-8"));
        QNetworkReply *reply =
            manager.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
        QSignalSpy finished(reply, &QNetworkReply::finished);
        finished.wait(10000);
        const QJsonObject envelope = QJsonDocument::fromJson(reply->readAll()).object();
        delete reply;
        return envelope;
    };
    QVERIFY(post(QStringLiteral("acl/login/sendEmailCode"),
                 {{QStringLiteral("email"), QStringLiteral("mail@pennora.cn")},
                  {QStringLiteral("noBind"), true}})
                .value(QStringLiteral("success"))
                .toBool());
    const QString code = post(QStringLiteral("__test/email-code"),
                              {{QStringLiteral("email"), QStringLiteral("mail@pennora.cn")}})
                             .value(QStringLiteral("data"))
                             .toObject()
                             .value(QStringLiteral("code"))
                             .toString();
    // Comes before the searches below because an empty code would be found in any text.
    QCOMPARE(code.size(), 6);
    const QStringList mails = QDir(data + QStringLiteral("/outbox")).entryList(QDir::Files);
    // Also guards first(), which must not be called on an empty list.
    QCOMPARE(mails.size(), 1);
    QFile mail(data + QStringLiteral("/outbox/") + mails.first());
    QVERIFY(mail.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(mail.readAll());
    QVERIFY(text.contains(QLatin1String("To: mail@pennora.cn")));
    QVERIFY(text.contains(code));
    // The process is ended before standard error is read, so the check covers all it printed,
    // shutdown included.
    service.terminate();
    QVERIFY(service.waitForFinished(10000));
    // What the program printed holds no code.
    QVERIFY(!service.readAllStandardError().contains(code.toUtf8()));
}

void TestServiceProgram::runAloneItShowsTheCode()
{
    // As ./run.sh starts it: no test hooks, so no control route tells the code.
    const QString data = TestWorld::instance()->path(QStringLiteral("console-data"));
    QProcess service;
    // Without --test-hooks the code can be learnt in two places, the outbox file and standard
    // output; the test compares the two.
    service.start(programPath(), {QStringLiteral("--data"), data, QStringLiteral("--print-ports")});
    QVERIFY(service.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(service.canReadLine(), 30000);
    const int api =
        QJsonDocument::fromJson(service.readLine()).object().value(QStringLiteral("api")).toInt();
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificates(QSslCertificate::fromPath(data + QStringLiteral("/tls/ca.pem")));
    QNetworkAccessManager manager;
    QNetworkRequest request(
        QUrl(QStringLiteral("https://127.0.0.1:%1/acl/login/sendEmailCode").arg(api)));
    request.setSslConfiguration(config);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArray("application/json;charset=UTF-8"));
    QNetworkReply *reply = manager.post(
        request,
        QJsonDocument(QJsonObject{{QStringLiteral("email"), QStringLiteral("new@pennora.cn")},
                                  {QStringLiteral("noBind"), true}})
            .toJson(QJsonDocument::Compact));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(finished.wait(10000));
    QVERIFY(QJsonDocument::fromJson(reply->readAll())
                .object()
                .value(QStringLiteral("success"))
                .toBool());
    delete reply;

    // The mailed code is the one on the console.
    const QStringList mails = QDir(data + QStringLiteral("/outbox")).entryList(QDir::Files);
    QCOMPARE(mails.size(), 1);
    QFile mail(data + QStringLiteral("/outbox/") + mails.first());
    QVERIFY(mail.open(QIODevice::ReadOnly));
    // The code is taken as the last six characters once trailing white space is gone: a mail
    // ending in "123456" and a newline gives "123456". Text added after the code in the mail would
    // break this.
    const QString code = QString::fromUtf8(mail.readAll()).trimmed().right(6);
    QCOMPARE(code.size(), 6);
    // The ports line was already read, so the next line on standard output has to be the one with
    // the code. It is compared whole, final newline included.
    QTRY_VERIFY_WITH_TIMEOUT(service.canReadLine(), 10000);
    QCOMPARE(service.readLine(),
             QByteArray("pennora-service: e-mail code for new@pennora.cn (register): ") +
                 code.toUtf8() + '\n');
    service.terminate();
    QVERIFY(service.waitForFinished(10000));
    // The messages on standard error (a log file under ./run.sh) never hold it.
    QVERIFY(!service.readAllStandardError().contains(code.toUtf8()));
}

// A disk that fills up while the service makes its database: files may not grow past a
// few kilobytes (the limit a full disk sets, for this process only).
void TestServiceProgram::fullDiskIsSaidWithItsReason()
{
    // Holds the data folders of both runs and removes them when the test ends.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // The certificate first, on a disk with room.
    QProcess maker;
    // An unlimited first run makes the key and certificate. The limited run gets them through
    // --cert and --key, so a failed write there comes from the database and not from making the
    // certificate.
    maker.start(programPath(),
                {QStringLiteral("--data"), folder.filePath(QStringLiteral("tls-only")),
                 QStringLiteral("--print-ports")});
    QVERIFY(maker.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(maker.canReadLine(), 30000);
    maker.terminate();
    QVERIFY(maker.waitForFinished(10000));
    const QString tls = folder.filePath(QStringLiteral("tls-only/tls/"));

    QProcess service;
    // The modifier runs in the child between fork and exec, so the test process keeps its own
    // limits. Only async-signal-safe calls are allowed there, and it must be set before start().
    service.setChildProcessModifier([] {
        // The default action would kill the service before it could say anything. An ignored
        // signal stays ignored across exec, and the write then returns an error.
        std::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails instead
        // 16 * 1024 is 16384 bytes for each file, as both soft and hard limit. Pipes are not
        // counted, so the error messages still reach the test.
        const rlimit limit{16 * 1024, 16 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
    });
    const QString data = folder.filePath(QStringLiteral("full"));
    service.start(programPath(),
                  {QStringLiteral("--data"), data, QStringLiteral("--cert"),
                   tls + QStringLiteral("server.pem"), QStringLiteral("--key"),
                   tls + QStringLiteral("server.key"), QStringLiteral("--print-ports")});
    // Nothing terminates the service here: it has to give up on its own.
    QVERIFY(service.waitForFinished(30000));
    QVERIFY(service.exitCode() != 0);
    const QString errors = QString::fromUtf8(service.readAllStandardError());
    // The last line says why, and names the file; the log line before it says the same.
    const QStringList lines = errors.trimmed().split(QLatin1Char('\n'));
    // The text was trimmed before the split; otherwise the final newline would leave an empty last
    // element.
    const QString last = lines.last();
    QVERIFY2(last.startsWith(QStringLiteral("pennora-service: ")), qPrintable(errors));
    QVERIFY2(last.contains(QDir(data).filePath(QStringLiteral("pennora-service.db"))),
             qPrintable(errors));
    // Takes what follows the last colon: a line ending in ".db: File too large" would give "File
    // too large". The prefix checked above contains a colon, so one is always found.
    const QString reason = last.mid(last.lastIndexOf(QLatin1Char(':')) + 1).trimmed();
    QVERIFY2(!reason.isEmpty(), qPrintable(errors));
    // The size is tested first so that at() never gets index -1 when there is a single line.
    QVERIFY2(lines.size() > 1 && lines.at(lines.size() - 2).contains(reason), qPrintable(errors));
}

// The moc output is included after it because the Q_OBJECT class is defined in this .cpp; without
// it the class's meta-object would be missing at link time.
PN_TEST_GUILESS_MAIN(TestServiceProgram)
#include "tst_serviceprogram.moc"
