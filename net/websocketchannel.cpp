/*
 * Keeps one web socket connected to a service channel. doConnect() wires the notifications and
 * opens the address with the current token; a drop runs doDisconnect() and starts a timer, whose
 * event begins the next attempt. Text frames are parsed here and passed to the subclass as JSON
 * objects. The timer id is the shared state: -1 means that no attempt is waiting.
 */
#include "net/websocketchannel.h"

#include "net/cloudconfig.h"
#include "net/cloudutil.h"
#include "net/netlog.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimerEvent>
#include <QUrl>
#include <QWebSocket>

WebSocketChannel::WebSocketChannel(const QString &name, const QString &label, QObject *parent)
    : QObject(parent)
    , m_name(name)
    , m_label(label)
    , m_socket(new QWebSocket(QString(), QWebSocketProtocol::Version13))
{}

WebSocketChannel::~WebSocketChannel()
{
    killReconnectTimer();
    // The owner may release the client from inside one of the socket's own
    // notifications, so the socket goes later.
    if (m_socket) {
        // Cut off first, so nothing the socket emits before its deferred deletion reaches this
        // half-destroyed object.
        m_socket->disconnect(this);
        m_socket->deleteLater();
    }
}

QWebSocket *WebSocketChannel::socket() const
{
    return m_socket;
}

void WebSocketChannel::doConnect()
{
    if (!m_socket)
        return;
    // Direct connections: the socket and the client both live in the GUI thread.
    connect(m_socket, &QWebSocket::connected, this, &WebSocketChannel::onConnected,
            Qt::UniqueConnection);
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    // Unique connections let doConnect() run again on the same socket without a slot being called
    // twice for one signal.
    connect(m_socket, &QWebSocket::errorOccurred, this, &WebSocketChannel::onError,
            Qt::UniqueConnection);
#else
    connect(m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            &WebSocketChannel::onError, Qt::UniqueConnection);
#endif
    connect(m_socket, &QWebSocket::disconnected, this, &WebSocketChannel::onDisconnected,
            Qt::UniqueConnection);
    connect(m_socket, &QWebSocket::textMessageReceived, this, &WebSocketChannel::onMessage,
            Qt::UniqueConnection);
    qCDebug(lcNet).noquote() << m_name + QStringLiteral("::doConnect: ") + m_label +
                                    QStringLiteral("开始连接");
    connecting();

    // The address carries the login token: it is never logged.
    const QUrl url(QStringLiteral("%1/%2").arg(channelBase(), CloudUtil::getToken()));
    // The TLS settings must be in place before open() starts the handshake.
    if (url.scheme() == QLatin1String("wss"))
        m_socket->setSslConfiguration(CloudConfig::sslConfiguration());
    m_socket->open(url);
}

void WebSocketChannel::doDisconnect()
{
    killReconnectTimer();
    if (m_socket) {
        // Detaching comes before close(): otherwise the disconnect caused here would reach
        // onDisconnected() and schedule a new attempt after a deliberate stop.
        m_socket->disconnect(this);
        m_socket->close(QWebSocketProtocol::CloseCodeNormal, QString());
    }
    detached();
}

void WebSocketChannel::onError(QAbstractSocket::SocketError error)
{
    qCDebug(lcNet).noquote() << m_name + QStringLiteral("::onError: ") + m_label +
                                    QStringLiteral("错误:")
                             << int(error);
}

void WebSocketChannel::onConnected()
{
    qCDebug(lcNet).noquote() << m_name + QStringLiteral("::onConnected: ") + m_label +
                                    QStringLiteral("连接成功");
    opened();
}

void WebSocketChannel::onDisconnected()
{
    qCDebug(lcNet).noquote() << m_name + QStringLiteral("::onDisconnected: ") + m_label +
                                    QStringLiteral("连接断开")
                             << (m_socket ? m_socket->closeReason() : QString());
    // An attempt is already waiting; a second drop must not start another timer or push the first
    // one back.
    if (m_reconnectTimerId != -1)
        return;
    // The order matters: doDisconnect() kills any reconnect timer, so the new one has to be
    // started after it.
    doDisconnect();
    m_reconnectTimerId = startTimer(ReconnectDelayMs, Qt::CoarseTimer);
}

void WebSocketChannel::onMessage(const QString &text)
{
    qCDebug(lcNet).noquote() << m_name + QStringLiteral("::onMessage: ") + m_label +
                                    QStringLiteral("收到消息：") + text;
    // Frames are outside input: anything but a non-empty object is dropped.
    const QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
    // Invalid JSON and a top-level array both come out of object() as an empty object, so this one
    // test drops them along with "{}".
    if (!object.isEmpty())
        frameReceived(object);
}

void WebSocketChannel::timerEvent(QTimerEvent *event)
{
    // Timers other than the reconnect timer are left to QObject.
    if (event->timerId() != m_reconnectTimerId || m_reconnectTimerId == -1) {
        QObject::timerEvent(event);
        return;
    }
    // startTimer() repeats until killed. doDisconnect() kills the timer, which makes it fire once
    // per drop, and also clears the old connection before the new attempt.
    doDisconnect();
    doConnect();
}

void WebSocketChannel::killReconnectTimer()
{
    if (m_reconnectTimerId != -1) {
        killTimer(m_reconnectTimerId);
        m_reconnectTimerId = -1;
    }
}
