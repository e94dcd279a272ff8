/*
 * Takes encrypted connections from the listener, has the WebSocket server upgrade them, and admits
 * those whose path ends in a token the check accepts. An admitted socket is entered in
 * m_connections (its details) and m_byUser (sockets by user); the two must stay in step, which is
 * why removals of single sockets go through forget(). The send methods look sockets up there and
 * count those they wrote to, while the close methods take sockets out first and then close them.
 * Handlers should be set before listen(), as a connect handler set later misses clients already
 * admitted.
 */
#include "service/channelserver.h"

#include "service/servicecrypto.h"
#include "service/servicelog.h"
#include "service/tlslistener.h"

#include <QJsonDocument>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

namespace {

// Cap of m_received: once it is full, the oldest kept frame makes room for the new one.
const int MAX_RECEIVED = 1000;
// A client frame larger than this is not a chat line; the socket is closed.
const qint64 MAX_FRAME = 64 * 1024;
// An encrypted connection has this long to finish its WebSocket upgrade, and
// at most this many upgrades run at once (the oldest gives way).
const int UPGRADE_TIMEOUT_MS = 10000;
const int MAX_UPGRADING = 64;
// Bounds what a connection buffers: the upgrade request (the WebSocket server
// refuses heads over about 800 KB only) and any frame below MAX_FRAME fit.
const qint64 READ_BUFFER = 2 * MAX_FRAME;

QString frameText(const QJsonObject &frame)
{
    return QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact));
}

} // namespace

ChannelServer::ChannelServer(const QString &name, TokenCheck check, QObject *parent)
    : QObject(parent)
    // TLS is the listener's (see listen()); the server only upgrades.
    , m_server(new QWebSocketServer(name, QWebSocketServer::NonSecureMode, this))
    , m_check(std::move(check))
{
    connect(m_server, &QWebSocketServer::newConnection, this, &ChannelServer::onNewConnection);
}

ChannelServer::~ChannelServer()
{
    close();
}

// Meant to be called once per listener, as the assertion says. After a failure the listener is
// deleted and the pointer cleared, so listen() can be called again. The port returned is the one
// really bound, which matters when 0 was asked for and the system chose.
quint16 ChannelServer::listen(const QHostAddress &address, quint16 port,
                              const QSslConfiguration &tls)
{
    Q_ASSERT(!m_listener);
    m_listener = new TlsListener(tls, this);
    if (!m_listener->listen(address, port)) {
        qCWarning(lcService) << "ChannelServer::listen:" << m_server->serverName()
                             << m_listener->errorString();
        delete m_listener;
        m_listener = nullptr;
        return 0;
    }
    connect(m_listener, &QTcpServer::pendingConnectionAvailable, this, [this] {
        // Takes everything that is pending, as several connections may be waiting by the time this
        // runs.
        while (QTcpSocket *socket = m_listener->nextPendingConnection())
            upgrade(socket);
    });
    return m_listener->serverPort();
}

// Holds the socket in m_upgrading until its upgrade ends in one of four ways: it succeeds
// (onNewConnection() takes it out), the socket is destroyed, the time runs out, or it is pushed
// out by newer ones. With 64 already waiting, the oldest is aborted and the new one becomes the
// 64th.
void ChannelServer::upgrade(QTcpSocket *socket)
{
    while (m_upgrading.size() >= MAX_UPGRADING)
        m_upgrading.takeFirst()->abort();
    socket->setReadBufferSize(READ_BUFFER);
    m_upgrading.append(socket);
    // The object is already being destroyed when this fires, so the pointer is only compared,
    // never followed.
    connect(socket, &QObject::destroyed, this,
            [this, socket] { m_upgrading.removeOne(static_cast<QTcpSocket *>(socket)); });
    // The socket is the timer's context, so the timer dies with it. A connection that finished its
    // upgrade is no longer in the list; removeOne() then returns false and the connection is left
    // alone.
    QTimer::singleShot(UPGRADE_TIMEOUT_MS, socket, [this, socket] {
        if (m_upgrading.removeOne(socket))
            socket->abort();
    });
    m_server->handleConnection(socket);
}

// Stops new connections first, then ends the unfinished upgrades, then the admitted clients. The
// destructor calls it too, so it has to work without a listener and when run twice.
void ChannelServer::close()
{
    if (m_listener)
        m_listener->close();
    // The member is emptied before the aborts, because a socket destroyed on the way would
    // otherwise change the list being walked.
    const QList<QTcpSocket *> upgrading = std::exchange(m_upgrading, {});
    for (QTcpSocket *socket : upgrading)
        socket->abort();
    m_server->close();
    const QList<QWebSocket *> sockets = m_connections.keys();
    m_connections.clear();
    m_byUser.clear();
    for (QWebSocket *socket : sockets) {
        // Cuts the handlers made in onNewConnection(), so closing does not call back into this
        // object; deletion is therefore arranged here.
        socket->disconnect(this);
        socket->close(QWebSocketProtocol::CloseCodeGoingAway);
        // Deleted with the server at the latest, when no event loop runs after this.
        socket->setParent(this);
        socket->deleteLater();
    }
}

void ChannelServer::onNewConnection()
{
    while (QWebSocket *socket = m_server->nextPendingConnection()) {
        // Frames are weighed by their header, before their payload is read.
        socket->setMaxAllowedIncomingFrameSize(MAX_FRAME);
        // A message can be split over many frames that each keep to the limit, so the whole
        // message needs a limit too.
        socket->setMaxAllowedIncomingMessageSize(MAX_FRAME);
        // Its connection finished the upgrade (a connection is known by its peer).
        m_upgrading.removeIf([socket](QTcpSocket *tcp) {
            return tcp->peerPort() == socket->peerPort() &&
                   tcp->peerAddress() == socket->peerAddress();
        });
        // The token is the last segment of the path; the path is never logged.
        const QString token = socket->requestUrl().path().section(QLatin1Char('/'), -1);
        // The check returns the user's id; zero or less means the token is not accepted.
        const qint64 userId = m_check(token);
        if (userId <= 0) {
            ++m_refused;
            qCInfo(lcService).noquote()
                << m_server->serverName() << "channel: unknown token, closed";
            // Goes with the server should its close not end before the server does.
            socket->setParent(this);
            connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
            continue;
        }
        ++m_accepted;
        Connection connection;
        connection.userId = userId;
        connection.tokenDigest = ServiceCrypto::sha256Hex(token.toUtf8());
        connection.tokenLabel = ServiceCrypto::hashLabel(token);
        connection.since = QDateTime::currentMSecsSinceEpoch();
        // Both tables are filled before the signals are connected and the connect handler runs, so
        // that handler can already reach this socket with send().
        m_connections.insert(socket, connection);
        m_byUser.insert(userId, socket);
        qCInfo(lcService).noquote()
            << m_server->serverName() << "channel: user" << userId << "connected";
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            forget(socket);
            socket->deleteLater();
        });
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, socket](const QString &text) {
                    // closeToken() and closeUser() forget a socket before its close has finished;
                    // text that still arrives from it is ignored here.
                    const auto it = m_connections.constFind(socket);
                    if (it == m_connections.constEnd())
                        return;
                    const qint64 from = it->userId;
                    if (m_keepReceived) {
                        if (m_received.size() >= MAX_RECEIVED)
                            m_received.removeFirst();
                        m_received.append(QJsonObject{{QStringLiteral("userId"), from},
                                                      {QStringLiteral("text"), text}});
                    }
                    if (m_onText)
                        m_onText(from, text);
                });
        // Runs last, when the socket is fully registered.
        if (m_onConnect)
            m_onConnect(userId, socket);
    }
}

// Takes the socket out of both tables. A second call finds nothing and returns, which happens
// regularly: the close methods call it, and the disconnected handler calls it again.
void ChannelServer::forget(QWebSocket *socket)
{
    const auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    // Removes only this pair; the user's other connections stay.
    m_byUser.remove(it->userId, socket);
    m_connections.erase(it);
}

void ChannelServer::sendTo(QWebSocket *socket, const QJsonObject &frame)
{
    if (socket && socket->isValid())
        socket->sendTextMessage(frameText(frame));
}

// The frame is serialised once for all sockets. An empty digest excludes nobody. The count covers
// sockets written to, not receipt confirmed by the client; 0 tells the caller that the user was
// not reached.
int ChannelServer::send(qint64 userId, const QJsonObject &frame, const QString &exceptTokenDigest)
{
    const QString text = frameText(frame);
    int sent = 0;
    const QList<QWebSocket *> sockets = m_byUser.values(userId);
    for (QWebSocket *socket : sockets) {
        if (!exceptTokenDigest.isEmpty() &&
            m_connections.value(socket).tokenDigest == exceptTokenDigest)
            continue;
        if (!socket->isValid())
            continue;
        socket->sendTextMessage(text);
        ++sent;
    }
    return sent;
}

int ChannelServer::sendText(qint64 userId, const QString &text)
{
    int sent = 0;
    const QList<QWebSocket *> sockets = m_byUser.values(userId);
    for (QWebSocket *socket : sockets) {
        if (socket->isValid()) {
            socket->sendTextMessage(text);
            ++sent;
        }
    }
    return sent;
}

int ChannelServer::sendAll(const QJsonObject &frame)
{
    const QString text = frameText(frame);
    int sent = 0;
    for (auto it = m_connections.constBegin(); it != m_connections.constEnd(); ++it) {
        if (it.key()->isValid()) {
            it.key()->sendTextMessage(text);
            ++sent;
        }
    }
    return sent;
}

int ChannelServer::closeToken(const QString &tokenDigest)
{
    // Collected first, because forget() erases from the table this loop walks.
    QList<QWebSocket *> matching;
    for (auto it = m_connections.constBegin(); it != m_connections.constEnd(); ++it) {
        if (it->tokenDigest == tokenDigest)
            matching.append(it.key());
    }
    for (QWebSocket *socket : matching) {
        // Forgotten before closing, so from here on sends and isConnected() no longer see the
        // socket; the disconnected handler still deletes it.
        forget(socket);
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
    }
    return int(matching.size());
}

int ChannelServer::closeUser(qint64 userId)
{
    const QList<QWebSocket *> sockets = m_byUser.values(userId);
    for (QWebSocket *socket : sockets) {
        forget(socket);
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
    }
    return int(sockets.size());
}

// Any id of 0 or below selects every connection. Each socket is forgotten first, so the
// disconnected signal raised by abort() finds nothing left to remove.
int ChannelServer::drop(qint64 userId)
{
    const QList<QWebSocket *> sockets = userId > 0 ? m_byUser.values(userId) : m_connections.keys();
    for (QWebSocket *socket : sockets) {
        forget(socket);
        socket->abort();
    }
    return int(sockets.size());
}

// Shows tokens by their label only, not the digest. "received" stays empty unless frames are being
// kept.
QJsonObject ChannelServer::state() const
{
    QJsonArray connections;
    for (auto it = m_connections.constBegin(); it != m_connections.constEnd(); ++it) {
        connections.append(QJsonObject{{QStringLiteral("userId"), it->userId},
                                       {QStringLiteral("token"), it->tokenLabel},
                                       {QStringLiteral("since"), it->since}});
    }
    return QJsonObject{{QStringLiteral("connections"), connections},
                       {QStringLiteral("accepted"), m_accepted},
                       {QStringLiteral("refused"), m_refused},
                       {QStringLiteral("received"), m_received}};
}
