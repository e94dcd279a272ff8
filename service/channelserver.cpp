#include "service/channelserver.h"

#include "service/servicecrypto.h"
#include "service/servicelog.h"

#include <QJsonDocument>
#include <QSslConfiguration>
#include <QWebSocket>
#include <QWebSocketServer>

namespace {

const int MAX_RECEIVED = 1000;
// A client frame larger than this is not a chat line; the socket is closed.
const qint64 MAX_FRAME = 64 * 1024;

QString frameText(const QJsonObject &frame)
{
    return QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact));
}

} // namespace

ChannelServer::ChannelServer(const QString &name, TokenCheck check, QObject *parent)
    : QObject(parent)
    , m_server(new QWebSocketServer(name, QWebSocketServer::SecureMode, this))
    , m_check(std::move(check))
{
    connect(m_server, &QWebSocketServer::newConnection, this, &ChannelServer::onNewConnection);
}

ChannelServer::~ChannelServer()
{
    close();
}

quint16 ChannelServer::listen(const QHostAddress &address, quint16 port,
                              const QSslConfiguration &tls)
{
    m_server->setSslConfiguration(tls);
    if (!m_server->listen(address, port)) {
        qCWarning(lcService) << "ChannelServer::listen:" << m_server->serverName()
                             << m_server->errorString();
        return 0;
    }
    return m_server->serverPort();
}

void ChannelServer::close()
{
    m_server->close();
    const QList<QWebSocket *> sockets = m_connections.keys();
    m_connections.clear();
    m_byUser.clear();
    for (QWebSocket *socket : sockets) {
        socket->disconnect(this);
        socket->close(QWebSocketProtocol::CloseCodeGoingAway);
        socket->deleteLater();
    }
}

void ChannelServer::onNewConnection()
{
    while (QWebSocket *socket = m_server->nextPendingConnection()) {
        // The token is the last segment of the path; the path is never logged.
        const QString token = socket->requestUrl().path().section(QLatin1Char('/'), -1);
        const qint64 userId = m_check(token);
        if (userId <= 0) {
            ++m_refused;
            qCInfo(lcService).noquote()
                << m_server->serverName() << "channel: unknown token, closed";
            connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
            continue;
        }
        ++m_accepted;
        socket->setMaxAllowedIncomingMessageSize(MAX_FRAME);
        Connection connection;
        connection.userId = userId;
        connection.tokenDigest = ServiceCrypto::sha256Hex(token.toUtf8());
        connection.tokenLabel = ServiceCrypto::hashLabel(token);
        connection.since = QDateTime::currentMSecsSinceEpoch();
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
        if (m_onConnect)
            m_onConnect(userId, socket);
    }
}

void ChannelServer::forget(QWebSocket *socket)
{
    const auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    m_byUser.remove(it->userId, socket);
    m_connections.erase(it);
}

void ChannelServer::sendTo(QWebSocket *socket, const QJsonObject &frame)
{
    if (socket && socket->isValid())
        socket->sendTextMessage(frameText(frame));
}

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
    QList<QWebSocket *> matching;
    for (auto it = m_connections.constBegin(); it != m_connections.constEnd(); ++it) {
        if (it->tokenDigest == tokenDigest)
            matching.append(it.key());
    }
    for (QWebSocket *socket : matching) {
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

int ChannelServer::drop(qint64 userId)
{
    const QList<QWebSocket *> sockets = userId > 0 ? m_byUser.values(userId) : m_connections.keys();
    for (QWebSocket *socket : sockets) {
        forget(socket);
        socket->abort();
    }
    return int(sockets.size());
}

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
