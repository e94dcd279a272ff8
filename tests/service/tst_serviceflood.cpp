// The service under hostile connections: handshakes dropped, stalled or
// failed by the hundred, requests and frames far larger than any the program
// sends. Each port must go on accepting, refuse what is too large from its
// header without reading it, and answer an ordinary client right after.
#include "service/pennoraservice.h"
#include "tests/service/channelprobe.h"
#include "tests/service/httpsprobe.h"
#include "tests/support/servicefixture.h"
#include "tests/support/testworld.h"

#include <QSslSocket>
#include <QTcpSocket>
#include <QUrl>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

// Generous: the outcome is asserted, not the time it takes on a loaded machine.
const int WAIT_MS = 30000;

enum class Port
{
    Api,
    Notice,
    Pk
};

using Sockets = std::vector<std::unique_ptr<QTcpSocket>>;

// A TLS connection to the service that trusts the test CA.
std::unique_ptr<QSslSocket> secureSocket(const ServiceFixture &service, quint16 port)
{
    auto socket = std::make_unique<QSslSocket>();
    socket->setSslConfiguration(service.clientTls());
    socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    return socket;
}

// Reads until the peer closed or the HTTP head and a body of Content-Length came.
QByteArray readAnswer(QTcpSocket &socket)
{
    QByteArray answer;
    QTest::qWaitFor(
        [&] {
            answer += socket.readAll();
            const qsizetype end = answer.indexOf("\r\n\r\n");
            if (end >= 0) {
                const QByteArray head = answer.left(end).toLower();
                const qsizetype at = head.indexOf("content-length:");
                if (at >= 0) {
                    const qint64 length =
                        head.mid(at + 15).split('\r').constFirst().trimmed().toLongLong();
                    if (answer.size() >= end + 4 + length)
                        return true;
                }
            }
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        WAIT_MS);
    return answer;
}

} // namespace

class TestServiceFlood : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void strayConnectionsLeaveEveryPortAccepting_data();
    void strayConnectionsLeaveEveryPortAccepting();
    void oversizedRequestIsRefusedFromItsHead_data();
    void oversizedRequestIsRefusedFromItsHead();
    void largestRequestsOfTheProgramPass();
    void pipelinedRequestsWaitForTheirReader();
    void oversizedFrameClosesTheChannelAtItsHeader_data();
    void oversizedFrameClosesTheChannelAtItsHeader();

private:
    quint16 portOf(Port port) const;
    // An ordinary client of the port gets its answer: a request to the API,
    // a channel connection with a live token.
    void checkPortAnswers(Port port);
    QString freshToken();

    ServiceFixture m_service;
    int m_users = 0;
};

namespace {

// Bytes of replies the service holds for its clients, not yet written to them.
qint64 repliesHeld(const ServiceFixture &service)
{
    qint64 held = 0;
    QMetaObject::invokeMethod(
        service.service(),
        [&] {
            for (const QSslSocket *socket : service.service()->findChildren<QSslSocket *>())
                held += socket->bytesToWrite() + socket->encryptedBytesToWrite();
        },
        Qt::BlockingQueuedConnection);
    return held;
}

// Whether the service leaves a request it has received unread on a connection whose
// answers wait for their client. The server reads what arrives as it arrives, so
// between two events of the service's thread unread bytes mean it holds the request.
bool requestHeld(const ServiceFixture &service)
{
    bool held = false;
    QMetaObject::invokeMethod(
        service.service(),
        [&] {
            for (const QSslSocket *socket : service.service()->findChildren<QSslSocket *>()) {
                const qint64 waiting = socket->bytesToWrite() + socket->encryptedBytesToWrite();
                held = held || (socket->bytesAvailable() > 0 && waiting > 0);
            }
        },
        Qt::BlockingQueuedConnection);
    return held;
}

// How many whole HTTP answers data holds from its start.
int answersIn(const QByteArray &data)
{
    int count = 0;
    qsizetype at = 0;
    for (;;) {
        const qsizetype end = data.indexOf("\r\n\r\n", at);
        if (end < 0)
            return count;
        const QByteArray head = data.mid(at, end - at).toLower();
        const qsizetype length = head.indexOf("content-length:");
        if (length < 0)
            return count;
        const qint64 size = head.mid(length + 15).split('\r').constFirst().trimmed().toLongLong();
        if (data.size() < end + 4 + size)
            return count;
        at = end + 4 + size;
        ++count;
    }
}

} // namespace

void TestServiceFlood::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
}

quint16 TestServiceFlood::portOf(Port port) const
{
    switch (port) {
    case Port::Api:
        return m_service.apiPort();
    case Port::Notice:
        return m_service.noticePort();
    case Port::Pk:
        return m_service.pkPort();
    }
    return 0;
}

QString TestServiceFlood::freshToken()
{
    return m_service
        .createUser({{QStringLiteral("email"), QStringLiteral("flood%1@test.cn").arg(++m_users)},
                     {QStringLiteral("password"), QStringLiteral("secret1")},
                     {QStringLiteral("login"), true}})
        .value(QStringLiteral("token"))
        .toString();
}

void TestServiceFlood::checkPortAnswers(Port port)
{
    if (port == Port::Api) {
        HttpsProbe http(m_service);
        const ProbeReply reply =
            http.get(QStringLiteral("push/appMsg/getAppMsg?name=window_version"));
        QCOMPARE(reply.error, QNetworkReply::NoError);
        QCOMPARE(reply.httpStatus, 200);
        return;
    }
    ChannelProbe probe(
        m_service, port == Port::Notice ? ChannelProbe::Channel::Notice : ChannelProbe::Channel::Pk,
        freshToken());
    QVERIFY(probe.open(WAIT_MS));
}

void TestServiceFlood::strayConnectionsLeaveEveryPortAccepting_data()
{
    QTest::addColumn<Port>("port");
    QTest::newRow("api") << Port::Api;
    QTest::newRow("notice channel") << Port::Notice;
    QTest::newRow("competition channel") << Port::Pk;
}

void TestServiceFlood::strayConnectionsLeaveEveryPortAccepting()
{
    QFETCH(Port, port);
    const quint16 number = portOf(port);
    const QString host = QStringLiteral("127.0.0.1");
    Sockets sockets;
    int finished = 0;

    // Stalled: connected, then silent for as long as the test runs.
    for (int i = 0; i < 200; ++i) {
        sockets.push_back(std::make_unique<QTcpSocket>());
        sockets.back()->connectToHost(host, number);
    }
    // Dropped before the handshake: connected, then reset at once.
    for (int i = 0; i < 200; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        QTcpSocket *raw = socket.get();
        connect(raw, &QTcpSocket::connected, raw, [raw, &finished] {
            raw->abort();
            ++finished;
        });
        connect(raw, &QTcpSocket::errorOccurred, raw, [&finished] { ++finished; });
        raw->connectToHost(host, number);
        sockets.push_back(std::move(socket));
    }
    // Not TLS at all: a plain request, as a client without the CA set up would send.
    for (int i = 0; i < 50; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        QTcpSocket *raw = socket.get();
        connect(raw, &QTcpSocket::connected, raw,
                [raw] { raw->write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"); });
        connect(raw, &QTcpSocket::disconnected, raw, [&finished] { ++finished; });
        connect(raw, &QTcpSocket::errorOccurred, raw, [raw, &finished] {
            if (raw->state() != QAbstractSocket::UnconnectedState)
                return;
            ++finished;
        });
        raw->connectToHost(host, number);
        sockets.push_back(std::move(socket));
    }
    // Dropped during the handshake: a client that does not trust the service's
    // certificate gives up with an alert in the middle of it.
    for (int i = 0; i < 50; ++i) {
        auto socket = std::make_unique<QSslSocket>();
        QSslSocket *raw = socket.get();
        connect(raw, &QSslSocket::sslErrors, raw, [&finished] { ++finished; });
        raw->connectToHostEncrypted(host, number);
        sockets.push_back(std::move(socket));
    }
    // Let the flood reach the service (how far it gets is not the point).
    QTest::qWaitFor([&] { return finished >= 450; }, 5000);

    checkPortAnswers(port);
    // Every other port is untouched by it.
    for (const Port other : {Port::Api, Port::Notice, Port::Pk}) {
        if (other != port)
            checkPortAnswers(other);
    }
}

void TestServiceFlood::oversizedRequestIsRefusedFromItsHead_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<int>("status");
    const QByteArray start = "POST /acl/login/email HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                             "Content-Type: application/json;charset=UTF-8\r\n";
    QTest::newRow("200 MB body") << start + "Content-Length: 209715200\r\n\r\n" << 413;
    QTest::newRow("600 MB body") << start + "Content-Length: 629145600\r\n\r\n" << 413;
    QTest::newRow("body without a length")
        << start + "Transfer-Encoding: chunked\r\n\r\n10000000\r\n"
        << 411;
    QTest::newRow("endless head") << start + "X-Filler: " + QByteArray(200 * 1024, 'x') << 431;
}

void TestServiceFlood::oversizedRequestIsRefusedFromItsHead()
{
    QFETCH(QByteArray, head);
    QFETCH(int, status);
    std::unique_ptr<QSslSocket> socket = secureSocket(m_service, m_service.apiPort());
    QVERIFY(socket->waitForEncrypted(WAIT_MS));
    socket->write(head);
    // A first part of the body goes along; the rest never comes.
    socket->write(QByteArray(64 * 1024, '{'));

    const QByteArray answer = readAnswer(*socket);
    QVERIFY2(answer.startsWith("HTTP/1.1 " + QByteArray::number(status)), answer.left(200));
    const QByteArray body = answer.mid(answer.indexOf("\r\n\r\n") + 4);
    QCOMPARE(QJsonDocument::fromJson(body).object().value(QStringLiteral("success")), false);
    // The connection ends after the refusal; the service goes on answering.
    QTRY_COMPARE_WITH_TIMEOUT(socket->state(), QAbstractSocket::UnconnectedState, WAIT_MS);
    checkPortAnswers(Port::Api);
}

void TestServiceFlood::largestRequestsOfTheProgramPass()
{
    HttpsProbe http(m_service);
    const QString token = freshToken();
    // The largest avatar the service keeps, sent as the program sends it (Base64 body).
    QByteArray jpeg("\xFF\xD8\xFF\xE0", 4);
    jpeg.append(QByteArray(2 * 1024 * 1024 - jpeg.size(), 'j'));
    const ProbeReply avatar =
        http.post(QStringLiteral("user/action/changeUserHeadImg"), jpeg.toBase64(),
                  "application/json;charset=UTF-8", {{"token", token.toUtf8()}}, WAIT_MS);
    QVERIFY2(avatar.success(), avatar.body.left(200));
}

// A client that sends request after request on one connection and reads none of the
// answers: the service holds a few answers for it, stops reading it, and answers others.
void TestServiceFlood::pipelinedRequestsWaitForTheirReader()
{
    HttpsProbe http(m_service);
    QByteArray jpeg("\xFF\xD8\xFF\xE0", 4);
    jpeg.append(QByteArray(2 * 1024 * 1024 - jpeg.size(), 'p'));
    const ProbeReply avatar =
        http.post(QStringLiteral("user/action/changeUserHeadImg"), jpeg.toBase64(),
                  "application/json;charset=UTF-8", {{"token", freshToken().toUtf8()}}, WAIT_MS);
    QVERIFY2(avatar.success(), avatar.body.left(200));
    const QString path = QUrl(avatar.data().toString()).path();

    // The client keeps at most 1 KB of what arrives: the rest waits in the network and
    // then in the service.
    const std::unique_ptr<QSslSocket> greedy = secureSocket(m_service, m_service.apiPort());
    greedy->setReadBufferSize(1024);
    QVERIFY(greedy->waitForEncrypted(WAIT_MS));
    const QByteArray request =
        "GET " + path.toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n\r\n";
    const auto taken = [&] {
        int count = 0;
        for (const QJsonValue &entry : m_service.requests())
            count += entry[QStringLiteral("path")].toString() == path.mid(1) ? 1 : 0;
        return count;
    };
    m_service.clearRequests();
    // One request at a time, each sent once the service took the one before, until the
    // service holds one: it has received it and leaves it unread. However slowly the
    // service takes them, a service that does not hold takes all of them.
    int sent = 0;
    bool held = false;
    while (sent < 40 && !held) {
        greedy->write(request);
        ++sent;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         held = requestHeld(m_service);
                         return held || taken() == sent;
                     },
                     WAIT_MS),
                 qPrintable(QStringLiteral("request %1 neither taken nor held").arg(sent)));
    }
    const int tookWhileStalled = taken();
    QVERIFY2(held,
             qPrintable(QStringLiteral("%1 requests taken, none held").arg(tookWhileStalled)));

    // Another client is answered meanwhile, and the service holds a few answers at most.
    checkPortAnswers(Port::Api);
    QVERIFY2(repliesHeld(m_service) <= 4 * jpeg.size(),
             qPrintable(QStringLiteral("%1 bytes held for %2 requests taken")
                            .arg(repliesHeld(m_service))
                            .arg(tookWhileStalled)));
    QVERIFY(tookWhileStalled < sent);

    // Once the client reads, every request it sent is answered.
    greedy->setReadBufferSize(0);
    QByteArray received;
    QVERIFY(QTest::qWaitFor(
        [&] {
            received += greedy->readAll();
            return answersIn(received) >= sent;
        },
        WAIT_MS));
    QCOMPARE(taken(), sent);
    QVERIFY(received.startsWith("HTTP/1.1 200"));
}

void TestServiceFlood::oversizedFrameClosesTheChannelAtItsHeader_data()
{
    QTest::addColumn<Port>("port");
    QTest::newRow("notice channel") << Port::Notice;
    QTest::newRow("competition channel") << Port::Pk;
}

void TestServiceFlood::oversizedFrameClosesTheChannelAtItsHeader()
{
    QFETCH(Port, port);
    std::unique_ptr<QSslSocket> socket = secureSocket(m_service, portOf(port));
    QVERIFY(socket->waitForEncrypted(WAIT_MS));
    const QByteArray path = port == Port::Notice ? "/push/websocket/" : "/pk/websocket/";
    socket->write("GET " + path + freshToken().toUtf8() +
                  " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                  "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                  "Sec-WebSocket-Version: 13\r\n\r\n");
    QByteArray answer;
    QVERIFY(QTest::qWaitFor(
        [&] {
            answer += socket->readAll();
            return answer.contains("\r\n\r\n");
        },
        WAIT_MS));
    QVERIFY2(answer.startsWith("HTTP/1.1 101"), answer.constData());

    // A text frame that announces 16 MB; a first 64 KB of it goes along.
    QByteArray frame;
    frame.append(char(0x81));       // FIN, text
    frame.append(char(0x80 | 127)); // masked, 64-bit length
    const quint64 length = 16 * 1024 * 1024;
    for (int shift = 56; shift >= 0; shift -= 8)
        frame.append(char((length >> shift) & 0xFF));
    frame.append("\x01\x02\x03\x04", 4); // mask
    socket->write(frame);
    socket->write(QByteArray(64 * 1024, 'a'));

    // The service closes at once (a close frame, then the connection), without
    // waiting for the rest of the frame.
    QVERIFY(QTest::qWaitFor(
        [&] {
            socket->readAll();
            return socket->state() == QAbstractSocket::UnconnectedState;
        },
        WAIT_MS));
    checkPortAnswers(port);
}

PN_TEST_GUILESS_MAIN(TestServiceFlood)
#include "tst_serviceflood.moc"
