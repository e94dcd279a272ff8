#include "service/channelserver.h"

#include "service/servicelog.h"

#include <QSslConfiguration>
#include <QWebSocket>
#include <QWebSocketServer>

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
    const QList<QWebSocket *> sockets = m_sockets.values();
    m_sockets.clear();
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
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
            connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
            continue;
        }
        m_sockets.insert(userId, socket);
        connect(socket, &QWebSocket::disconnected, this, [this, socket, userId] {
            m_sockets.remove(userId, socket);
            socket->deleteLater();
        });
    }
}
