#include "service/httprequestguard.h"

#include "service/servicelog.h"
#include "service/servicereply.h"

#include <QTcpSocket>
#include <QTimer>

namespace {

const QByteArray HEAD_END = QByteArrayLiteral("\r\n\r\n");
// A refused connection that does not close after its answer is cut.
const int CLOSE_GRACE_MS = 5000;

} // namespace

void HttpRequestGuard::attach(QTcpSocket *socket, qint64 maxBodyBytes, QObject *server)
{
    new HttpRequestGuard(socket, maxBodyBytes, server);
}

HttpRequestGuard::HttpRequestGuard(QTcpSocket *socket, qint64 maxBodyBytes, QObject *server)
    : QObject(socket)
    , m_socket(socket)
    , m_idle(new QTimer(this))
    , m_server(server)
    , m_maxBody(maxBodyBytes)
{
    connect(socket, &QTcpSocket::readyRead, this, &HttpRequestGuard::onReadyRead);
    // The timer belongs to the guard, so it runs even after the server cut
    // every connection of the socket's signals.
    m_idle->setSingleShot(true);
    m_idle->callOnTimeout(this, [this] {
        m_socket->abort();
        m_socket->deleteLater();
    });
    m_idle->start(IDLE_MS);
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
