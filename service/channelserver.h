#pragma once

#include <QHash>
#include <QHostAddress>
#include <QObject>

#include <functional>

QT_BEGIN_NAMESPACE
class QSslConfiguration;
class QWebSocket;
class QWebSocketServer;
QT_END_NAMESPACE

// One WebSocket channel of the service ("push/websocket" for notices,
// "pk/websocket" for competitions). A client connects to <path>/<token>; an
// unknown token is closed at once with 1008. The frames of the channels come
// with the social and competition routes; for now a channel only keeps who
// is connected.
class ChannelServer : public QObject
{
    Q_OBJECT
public:
    using TokenCheck = std::function<qint64(const QString &token)>;

    ChannelServer(const QString &name, TokenCheck check, QObject *parent = nullptr);
    ~ChannelServer() override;

    // Listens with TLS on the address; returns the bound port, 0 on failure.
    quint16 listen(const QHostAddress &address, quint16 port, const QSslConfiguration &tls);
    void close();

    bool isConnected(qint64 userId) const { return m_sockets.contains(userId); }

private:
    void onNewConnection();

    QWebSocketServer *m_server;
    TokenCheck m_check;
    QMultiHash<qint64, QWebSocket *> m_sockets;
};
