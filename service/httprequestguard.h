#pragma once

#include <QByteArray>
#include <QObject>

QT_BEGIN_NAMESPACE
class QTcpSocket;
class QTimer;
QT_END_NAMESPACE

// Reads along with the HTTP server on one connection and ends the connection
// with a refusal as soon as a request announces more than the service takes,
// before its body is read: a head over MAX_HEAD_BYTES (431), a body over the
// bound (413) or a body without a length (411). The server would otherwise
// keep a whole body in memory (several copies of it) before any route sees it.
// It also ends a connection that has sent nothing for IDLE_MS: the server
// forgets a connection whose request it could not parse without closing it.
//
// It also holds back a client that sends requests without reading the
// answers: once more than MAX_WAITING_BYTES of answers wait to be written to
// it, nothing more is read from the connection (its signals are held, so the
// server sees no new request) until the client has taken enough of them.
//
// It must see every byte of the connection once, before the server does:
// attach it before the socket is handed to the server (its readyRead slot then
// runs first and peeks at what the server is about to read).
class HttpRequestGuard : public QObject
{
    Q_OBJECT
public:
    static constexpr qsizetype MAX_HEAD_BYTES = 64 * 1024;
    static constexpr int IDLE_MS = 120 * 1000;
    // A few of the largest answers (a 2 MB picture).
    static constexpr qint64 MAX_WAITING_BYTES = 4 * 1024 * 1024;
    // How often a held connection is looked at while its answers drain.
    static constexpr int DRAIN_CHECK_MS = 20;

    // The guard lives as a child of the socket. server is the object whose
    // readyRead handling is cut off when a request is refused.
    static void attach(QTcpSocket *socket, qint64 maxBodyBytes, QObject *server);
    // To be called after an answer was written to socket: stops reading the
    // connection while too much waits for its client.
    static void answerWritten(QTcpSocket *socket);
    // Lets every held connection under parent go (before they are deleted with it).
    static void releaseAll(QObject *parent);

private:
    HttpRequestGuard(QTcpSocket *socket, qint64 maxBodyBytes, QObject *server);

    // Answer bytes not yet written to the client (for TLS, both sides of the encryption).
    qint64 waitingBytes() const;
    void hold();
    void checkHeld();
    void release();

    void onReadyRead();
    // Takes a complete head; false when the request was refused.
    bool takeHead(const QByteArray &head);
    void refuse(int status, const QByteArray &reason, const QString &message);

    QTcpSocket *m_socket;
    QTimer *m_idle;
    QTimer *m_drain; // runs while the connection is held
    QObject *m_server;
    qint64 m_maxBody;
    QByteArray m_head;     // the head of the current request, as far as it came
    qint64 m_bodyLeft = 0; // body bytes of the current request still to come
    bool m_refused = false;
    qint64 m_lastWaiting = 0;
};
