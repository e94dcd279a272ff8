#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWebSocket>

class ServiceFixture;

// A client of one channel of the service for its own tests: wss with the
// test CA and peer verification on; keeps every frame it receives and the
// close code the service sent.
class ChannelProbe : public QObject
{
    Q_OBJECT
public:
    enum class Channel
    {
        Notice,
        Pk
    };

    ChannelProbe(const ServiceFixture &service, Channel channel, const QString &token);
    ~ChannelProbe() override;

    // Connects and waits for the handshake; false when it did not open.
    bool open(int timeoutMs = 5000);
    // Waits until the service closed the connection; false on time-out.
    bool waitClosed(int timeoutMs = 5000);
    // Waits until at least count frames arrived; false on time-out.
    bool waitFrames(int count, int timeoutMs = 5000);
    // Keeps the event loop running for a while (to see that nothing arrives).
    static void settle(int ms = 300);

    QList<QJsonObject> frames() const { return m_frames; }
    // The frames of one type, in arrival order.
    QList<QJsonObject> framesOfType(int type) const;
    // "msg" of a frame parsed as a JSON object.
    static QJsonObject msgObject(const QJsonObject &frame);
    void clear() { m_frames.clear(); }
    bool isOpen() const { return m_open; }
    int closeCode() const { return m_closeCode; }
    void send(const QString &text) { m_socket.sendTextMessage(text); }

private:
    QWebSocket m_socket;
    QUrl m_url;
    QList<QJsonObject> m_frames;
    bool m_open = false;
    bool m_closed = false;
    int m_closeCode = -1;
};
