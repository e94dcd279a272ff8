/*
 * Runs one secure WebSocket connection to a local service port and records what arrives. The
 * constructor only prepares the URL, TLS and signal handlers; open() connects. The handlers run
 * while the wait methods spin the event loop, filling the flags and frame list that those methods
 * poll. m_closed is never reset, so a probe serves one connection.
 */
#include "tests/service/channelprobe.h"

#include "tests/support/servicefixture.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QTest>

ChannelProbe::ChannelProbe(const ServiceFixture &service, Channel channel, const QString &token)
{
    const bool notice = channel == Channel::Notice;
    m_url =
        QUrl(QStringLiteral("wss://127.0.0.1:%1/%2/%3")
                 .arg(notice ? service.noticePort() : service.pkPort())
                 .arg(notice ? QStringLiteral("push/websocket") : QStringLiteral("pk/websocket"),
                      token));
    m_socket.setSslConfiguration(service.clientTls());
    connect(&m_socket, &QWebSocket::connected, this, [this] { m_open = true; });
    connect(&m_socket, &QWebSocket::disconnected, this, [this] {
        m_open = false;
        m_closed = true;
        m_closeCode = int(m_socket.closeCode());
    });
    connect(&m_socket, &QWebSocket::textMessageReceived, this, [this](const QString &text) {
        m_frames.append(QJsonDocument::fromJson(text.toUtf8()).object());
    });
}

ChannelProbe::~ChannelProbe()
{
    // Comes before abort(), which can emit disconnected and would run the handler on a
    // half-destroyed probe.
    m_socket.disconnect(this);
    m_socket.abort();
}

bool ChannelProbe::open(int timeoutMs)
{
    m_socket.open(m_url);
    QDeadlineTimer deadline(timeoutMs);
    while (!m_open && !m_closed && !deadline.hasExpired())
        QTest::qWait(5);
    return m_open;
}

bool ChannelProbe::waitClosed(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!m_closed && !deadline.hasExpired())
        QTest::qWait(5);
    return m_closed;
}

// Counts frames already held since the last clear(): with 2 held, a count of 3 waits for one more.
bool ChannelProbe::waitFrames(int count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (m_frames.size() < count && !deadline.hasExpired())
        QTest::qWait(5);
    return m_frames.size() >= count;
}

void ChannelProbe::settle(int ms)
{
    QTest::qWait(ms);
}

QList<QJsonObject> ChannelProbe::framesOfType(int type) const
{
    QList<QJsonObject> result;
    for (const QJsonObject &frame : m_frames) {
        // A missing or non-numeric type reads as 0, so it matches type 0.
        if (frame.value(QStringLiteral("type")).toInt() == type)
            result.append(frame);
    }
    return result;
}

QJsonObject ChannelProbe::msgObject(const QJsonObject &frame)
{
    // "msg" is JSON text inside a string, hence the second parse; anything else gives an empty
    // object.
    return QJsonDocument::fromJson(frame.value(QStringLiteral("msg")).toString().toUtf8()).object();
}
