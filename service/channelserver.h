#pragma once

#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>

#include <functional>

QT_BEGIN_NAMESPACE
class QSslConfiguration;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;
QT_END_NAMESPACE

class TlsListener;

// One WebSocket channel of the service ("push/websocket" for notices,
// "pk/websocket" for competitions). A client connects to <path>/<token>; an
// unknown token is closed at once with 1008. Frames are one JSON object per
// text frame. The token is kept only as its digest; neither it nor the
// channel address is ever logged.
//
// The port is a TlsListener (bounded handshakes); the WebSocket upgrade that
// follows has a time limit and a bound of its own, and a client frame or
// message over 64 KB closes the connection as soon as its header announces it.
class ChannelServer : public QObject
{
    Q_OBJECT
public:
    using TokenCheck = std::function<qint64(const QString &token)>;
    // A client of a known user connected; frames for it alone go through sendTo().
    using ConnectHandler = std::function<void(qint64 userId, QWebSocket *socket)>;
    // A text frame from a connected client.
    using TextHandler = std::function<void(qint64 userId, const QString &text)>;

    ChannelServer(const QString &name, TokenCheck check, QObject *parent = nullptr);
    ~ChannelServer() override;

    // Listens with TLS on the address; returns the bound port, 0 on failure.
    quint16 listen(const QHostAddress &address, quint16 port, const QSslConfiguration &tls);
    void close();

    void setConnectHandler(ConnectHandler handler) { m_onConnect = std::move(handler); }
    void setTextHandler(TextHandler handler) { m_onText = std::move(handler); }
    // Keep the text frames clients send, for the control routes (tests only).
    void setKeepReceived(bool keep) { m_keepReceived = keep; }

    bool isConnected(qint64 userId) const { return m_byUser.contains(userId); }

    // Sends a frame to every connection of the user, except the connections
    // opened with the token of that digest; returns how many got it.
    int send(qint64 userId, const QJsonObject &frame, const QString &exceptTokenDigest = QString());
    // Sends a text as it is (tests push malformed frames with it).
    int sendText(qint64 userId, const QString &text);
    // Sends a frame to every connection of every user.
    int sendAll(const QJsonObject &frame);
    static void sendTo(QWebSocket *socket, const QJsonObject &frame);

    // Closes the connections opened with a token (revoked) with 1008.
    int closeToken(const QString &tokenDigest);
    // Closes every connection of a user (all sessions ended) with 1008.
    int closeUser(qint64 userId);
    // Drops connections without a closing handshake, as a broken network
    // would: of one user, or of every user for 0.
    int drop(qint64 userId);

    // For the control routes: the open connections ("userId", "token" as its
    // hash label, "since"), how many were accepted and refused, and the
    // received frames when kept.
    QJsonObject state() const;
    void clearReceived() { m_received = QJsonArray(); }

private:
    struct Connection
    {
        qint64 userId = 0;
        QString tokenDigest;
        QString tokenLabel;
        qint64 since = 0;
    };

    void onNewConnection();
    void forget(QWebSocket *socket);
    // An encrypted connection starts its WebSocket upgrade.
    void upgrade(QTcpSocket *socket);

    QWebSocketServer *m_server;
    TlsListener *m_listener = nullptr;
    // Encrypted connections whose upgrade has not finished, oldest first.
    QList<QTcpSocket *> m_upgrading;
    TokenCheck m_check;
    ConnectHandler m_onConnect;
    TextHandler m_onText;
    QHash<QWebSocket *, Connection> m_connections;
    QMultiHash<qint64, QWebSocket *> m_byUser;
    qint64 m_accepted = 0;
    qint64 m_refused = 0;
    bool m_keepReceived = false;
    QJsonArray m_received;
};
