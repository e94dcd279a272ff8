#include "service/tlslistener.h"

#include "service/servicelog.h"

#include <QSslSocket>
#include <QTimer>

namespace {

// How soon a listener that could not accept (no descriptors left) tries again.
const int ACCEPT_RETRY_MS = 200;

} // namespace

TlsListener::TlsListener(const QSslConfiguration &tls, QObject *parent)
    : QTcpServer(parent)
    , m_tls(tls)
{
    // QTcpServer pauses on an accept error other than a temporary one (for
    // example when the process ran out of descriptors); a service port must
    // not stay shut for that, so accepting resumes once the moment has passed.
    connect(this, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError error) {
        qCWarning(lcService) << "TlsListener: accept failed:" << error << errorString();
        QTimer::singleShot(ACCEPT_RETRY_MS, this, [this] {
            if (isListening())
                resumeAccepting();
        });
    });
}

TlsListener::~TlsListener()
{
    // The sockets are children; only forget them so no slot runs during teardown.
    for (QSslSocket *socket : std::as_const(m_handshaking))
        socket->disconnect(this);
    m_handshaking.clear();
}

void TlsListener::incomingConnection(qintptr descriptor)
{
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    // The oldest handshake still running gives way: a flood of stalled
    // connections can only crowd out its own kind, never the port.
    while (m_handshaking.size() >= m_maxHandshakes)
        drop(m_handshaking.constFirst());

    socket->setSslConfiguration(m_tls);
    m_handshaking.append(socket);
    connect(socket, &QSslSocket::encrypted, this, [this, socket] { onEncrypted(socket); });
    connect(socket, &QAbstractSocket::errorOccurred, this, [this, socket] { drop(socket); });
    connect(socket, &QAbstractSocket::disconnected, this, [this, socket] { drop(socket); });
    // The socket is the timer's context: a socket gone before the time is up
    // takes its timer with it.
    QTimer::singleShot(m_handshakeTimeoutMs, socket, [this, socket] {
        if (m_handshaking.contains(socket))
            drop(socket);
    });
    socket->startServerEncryption();
}

void TlsListener::onEncrypted(QSslSocket *socket)
{
    if (!m_handshaking.removeOne(socket))
        return;
    socket->disconnect(this);
    emit secured(socket);
    addPendingConnection(socket);
}

void TlsListener::drop(QSslSocket *socket)
{
    if (!m_handshaking.removeOne(socket))
        return;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}
