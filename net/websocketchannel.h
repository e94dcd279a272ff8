#pragma once

#include <QAbstractSocket>
#include <QObject>
#include <QPointer>

QT_BEGIN_NAMESPACE
class QJsonObject;
class QWebSocket;
QT_END_NAMESPACE

// What the two channel clients share: one socket to "<channel base>/<token>",
// opened with the HTTP client's trust settings, and a new attempt 2000 ms
// after every drop, made with the login token of that moment. The socket is
// created with the client and reused for every attempt. GUI thread only.
class WebSocketChannel : public QObject
{
    Q_OBJECT
public:
    static const int ReconnectDelayMs = 2000;

    ~WebSocketChannel() override;

    // Attaches the socket's notifications and opens the channel with the current token.
    void doConnect();
    // Stops a pending attempt, detaches the socket's notifications and closes it
    // (1000, no reason); the competition client then reports the drop.
    void doDisconnect();
    // True while a new attempt is waiting for its timer.
    bool isReconnectPending() const { return m_reconnectTimerId != -1; }

public slots:
    // Logged only: an error alone schedules no new attempt, a drop does.
    void onError(QAbstractSocket::SocketError error);

protected:
    // name: the class, for the log lines; label: the channel as the log names it.
    WebSocketChannel(const QString &name, const QString &label, QObject *parent);

    // The channel's address without the token.
    virtual QString channelBase() const = 0;
    // One frame that parsed as a non-empty JSON object.
    virtual void frameReceived(const QJsonObject &object) = 0;
    // Hooks for the competition client's state signals; detached() runs at the
    // end of every doDisconnect().
    virtual void connecting() {}
    virtual void opened() {}
    virtual void detached() {}

    QWebSocket *socket() const;
    void timerEvent(QTimerEvent *event) override;

private:
    void onConnected();
    void onDisconnected();
    void onMessage(const QString &text);
    void killReconnectTimer();

    QString m_name;
    QString m_label;
    QPointer<QWebSocket> m_socket;
    int m_reconnectTimerId = -1;
};
