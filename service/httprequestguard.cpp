#include "service/httprequestguard.h"

#include "service/servicelog.h"
#include "service/servicereply.h"

#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

namespace {

const QByteArray HEAD_END = QByteArrayLiteral("\r\n\r\n");
// A refused connection that does not close after its answer is cut.
const int CLOSE_GRACE_MS = 5000;
// Beyond one whole request: the start of the next one, one record of the encryption.
const qint64 READ_SLACK_BYTES = 64 * 1024;

} // namespace

void HttpRequestGuard::attach(QTcpSocket *socket, qint64 maxBodyBytes, QObject *server)
{
    new HttpRequestGuard(socket, maxBodyBytes, server);
}

void HttpRequestGuard::answerWritten(QTcpSocket *socket)
{
    auto *guard = socket
                      ? socket->findChild<HttpRequestGuard *>(QString(), Qt::FindDirectChildrenOnly)
                      : nullptr;
    if (guard && !guard->m_drain->isActive() &&
        socket->state() == QAbstractSocket::ConnectedState &&
        guard->waitingBytes() > MAX_WAITING_BYTES)
        guard->hold();
}

void HttpRequestGuard::releaseAll(QObject *parent)
{
    const QList<HttpRequestGuard *> guards = parent->findChildren<HttpRequestGuard *>();
    for (HttpRequestGuard *guard : guards)
        guard->release();
}

HttpRequestGuard::HttpRequestGuard(QTcpSocket *socket, qint64 maxBodyBytes, QObject *server)
    : QObject(socket)
    , m_socket(socket)
    , m_idle(new QTimer(this))
    , m_drain(new QTimer(this))
    , m_server(server)
    , m_maxBody(maxBodyBytes)
{
    connect(socket, &QTcpSocket::readyRead, this, &HttpRequestGuard::onReadyRead);
    // Room for the largest request the guard lets through; while the connection is
    // held, what comes after it waits in the network.
    socket->setReadBufferSize(maxBodyBytes + MAX_HEAD_BYTES + READ_SLACK_BYTES);
    // The timers belong to the guard, so they run even after the server cut
    // every connection of the socket's signals, and while they are held.
    m_idle->setSingleShot(true);
    m_idle->callOnTimeout(this, [this] {
        release();
        m_socket->abort();
        m_socket->deleteLater();
    });
    m_idle->start(IDLE_MS);
    m_drain->setInterval(DRAIN_CHECK_MS);
    m_drain->callOnTimeout(this, &HttpRequestGuard::checkHeld);
}

qint64 HttpRequestGuard::waitingBytes() const
{
    qint64 bytes = m_socket->bytesToWrite();
    if (const auto *tls = qobject_cast<const QSslSocket *>(m_socket))
        bytes += tls->encryptedBytesToWrite();
    return bytes;
}

void HttpRequestGuard::hold()
{
    // The server reads a connection only when it signals readyRead: with its signals
    // held it reads nothing more, and the data waits in the socket (whose buffer is
    // bounded, so the network holds the rest). The encryption and the writes go on.
    qCInfo(lcService) << "HttpRequestGuard: connection held until its client reads";
    m_lastWaiting = waitingBytes();
    m_socket->blockSignals(true);
    m_drain->start();
}

void HttpRequestGuard::checkHeld()
{
    const qint64 waiting = waitingBytes();
    const bool gone = m_socket->state() != QAbstractSocket::ConnectedState;
    if (waiting < m_lastWaiting)
        m_idle->start(IDLE_MS); // the client reads: it is not idle
    m_lastWaiting = waiting;
    if (!gone && waiting > MAX_WAITING_BYTES)
        return;
    release();
    if (gone) {
        // What the server missed while the signals were held.
        if (m_socket->state() == QAbstractSocket::UnconnectedState)
            emit m_socket->disconnected();
        return;
    }
    if (m_socket->bytesAvailable() > 0)
        emit m_socket->readyRead();
}

void HttpRequestGuard::release()
{
    if (!m_drain->isActive())
        return;
    m_drain->stop();
    m_socket->blockSignals(false);
}

void HttpRequestGuard::onReadyRead()
{
    m_idle->start(IDLE_MS);
    if (m_refused) {
        // Nothing more is read for anyone: drop what arrives until the close.
        m_socket->readAll();
        return;
    }
    // The server reads everything that has arrived right after this slot, so
    // what is unread now is exactly what came since the last call.
    const QByteArray data = m_socket->peek(m_socket->bytesAvailable());
    qsizetype at = 0;
    while (at < data.size()) {
        if (m_bodyLeft > 0) {
            const qint64 taken = qMin<qint64>(m_bodyLeft, data.size() - at);
            m_bodyLeft -= taken;
            at += taken;
            continue;
        }
        const qsizetype before = m_head.size();
        m_head.append(data.constData() + at, data.size() - at);
        const qsizetype end = m_head.indexOf(HEAD_END, qMax<qsizetype>(0, before - 3));
        if (end < 0) {
            if (m_head.size() > MAX_HEAD_BYTES)
                refuse(431, "Request Header Fields Too Large", QStringLiteral("请求头过大"));
            return;
        }
        const qsizetype headSize = end + HEAD_END.size();
        at += headSize - before;
        const QByteArray head = m_head.left(headSize);
        m_head.clear();
        if (!takeHead(head))
            return;
    }
}

bool HttpRequestGuard::takeHead(const QByteArray &head)
{
    qint64 length = 0;
    const QList<QByteArray> lines = head.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "transfer-encoding") {
            // A body of unknown size: the service takes only bodies it can weigh first.
            refuse(411, "Length Required", QStringLiteral("请求缺少长度"));
            return false;
        }
        if (name == "content-length") {
            bool ok = false;
            const qint64 value64 = value.toLongLong(&ok);
            if (!ok || value64 < 0) {
                refuse(400, "Bad Request", QStringLiteral("参数错误"));
                return false;
            }
            length = qMax(length, value64);
        }
    }
    if (length > m_maxBody) {
        refuse(413, "Payload Too Large", QStringLiteral("请求内容过大"));
        return false;
    }
    m_bodyLeft = length;
    return true;
}

void HttpRequestGuard::refuse(int status, const QByteArray &reason, const QString &message)
{
    m_refused = true;
    qCInfo(lcService).noquote() << "HttpRequestGuard: request refused with" << status;
    // The server never sees this request, nor anything after it.
    QObject::disconnect(m_socket, &QTcpSocket::readyRead, m_server, nullptr);
    if (m_socket->isTransactionStarted())
        m_socket->commitTransaction();
    m_socket->readAll();

    const QByteArray body = ServiceReply::refusal(status, message).body;
    QByteArray answer = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    answer += "Content-Type: application/json;charset=UTF-8\r\n";
    answer += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    answer += "Connection: close\r\n\r\n";
    answer += body;
    m_socket->write(answer);
    m_socket->disconnectFromHost();
    QTimer::singleShot(CLOSE_GRACE_MS, m_socket, [socket = m_socket] { socket->abort(); });
}
