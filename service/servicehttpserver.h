#pragma once

#include <QAbstractHttpServer>

#include <functional>

class ServiceRequest;
class ServiceResponse;
QT_BEGIN_NAMESPACE
class QHostAddress;
class QSslConfiguration;
QT_END_NAMESPACE

// The HTTP(S) front of the service: turns each request into a ServiceRequest
// and hands it with its response handle to one handler. Routing, login and
// the control routes live behind that handler (PennoraService).
class ServiceHttpServer : public QAbstractHttpServer
{
    Q_OBJECT
public:
    using Handler = std::function<void(const ServiceRequest &, const ServiceResponse &)>;

    // The largest request body taken: an avatar (2 MB of JPEG as Base64) or
    // the records of a long book with its cover fit well below it.
    static constexpr qint64 MAX_BODY_BYTES = 8 * 1024 * 1024;

    explicit ServiceHttpServer(Handler handler, QObject *parent = nullptr);
    ~ServiceHttpServer() override;

    // Listens with TLS (handshakes bounded, see TlsListener) and refuses a
    // request whose body passes MAX_BODY_BYTES from its head (see
    // HttpRequestGuard). Returns the bound port, 0 on failure.
    quint16 listenTls(const QHostAddress &address, quint16 port, const QSslConfiguration &tls);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    Handler m_handler;
};
