#pragma once

#include <QList>
#include <QSslConfiguration>
#include <QTcpServer>

QT_BEGIN_NAMESPACE
class QSslSocket;
QT_END_NAMESPACE

// A listening port that runs the TLS handshakes of its connections itself,
// so that no client can keep it from accepting: every handshake has a time
// limit, at most maxHandshakes() run at once (the oldest one gives way to a
// newcomer), and a failed, dropped or stalled handshake only ends its own
// connection. The listener never stops accepting while handshakes are under
// way; a failed accept (out of descriptors) is retried shortly after.
//
// An encrypted socket becomes a pending connection
// (QTcpServer::pendingConnectionAvailable, nextPendingConnection()).
class TlsListener : public QTcpServer
{
    Q_OBJECT
public:
    static constexpr int DEFAULT_HANDSHAKE_TIMEOUT_MS = 10000;
    static constexpr int DEFAULT_MAX_HANDSHAKES = 64;

    explicit TlsListener(const QSslConfiguration &tls, QObject *parent = nullptr);
    ~TlsListener() override;

    void setHandshakeTimeout(int ms) { m_handshakeTimeoutMs = ms; }
    int handshakeTimeout() const { return m_handshakeTimeoutMs; }
    void setMaxHandshakes(int count) { m_maxHandshakes = qMax(1, count); }
    int maxHandshakes() const { return m_maxHandshakes; }
    int handshakesInProgress() const { return int(m_handshaking.size()); }

signals:
    // A handshake finished; emitted just before the socket becomes pending,
    // so a direct connection sees the socket before anyone else uses it.
    void secured(QSslSocket *socket);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void onEncrypted(QSslSocket *socket);
    void drop(QSslSocket *socket);

    QSslConfiguration m_tls;
    int m_handshakeTimeoutMs = DEFAULT_HANDSHAKE_TIMEOUT_MS;
    int m_maxHandshakes = DEFAULT_MAX_HANDSHAKES;
    // Sockets still in their handshake, oldest first.
    QList<QSslSocket *> m_handshaking;
};
