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
// It must see every byte of the connection once, before the server does:
// attach it before the socket is handed to the server (its readyRead slot then
// runs first and peeks at what the server is about to read).
class HttpRequestGuard : public QObject
{
    Q_OBJECT
public:
    static constexpr qsizetype MAX_HEAD_BYTES = 64 * 1024;
    static constexpr int IDLE_MS = 120 * 1000;

    // The guard lives as a child of the socket. server is the object whose
    // readyRead handling is cut off when a request is refused.
    static void attach(QTcpSocket *socket, qint64 maxBodyBytes, QObject *server);

private:
    HttpRequestGuard(QTcpSocket *socket, qint64 maxBodyBytes, QObject *server);

    void onReadyRead();
    // Takes a complete head; false when the request was refused.
    bool takeHead(const QByteArray &head);
    void refuse(int status, const QByteArray &reason, const QString &message);

    QTcpSocket *m_socket;
    QTimer *m_idle;
    QObject *m_server;
    qint64 m_maxBody;
    QByteArray m_head;     // the head of the current request, as far as it came
    qint64 m_bodyLeft = 0; // body bytes of the current request still to come
    bool m_refused = false;
};
