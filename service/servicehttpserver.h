#pragma once

#include <QAbstractHttpServer>

#include <functional>

class ServiceRequest;
class ServiceResponse;

// The HTTP(S) front of the service: turns each request into a ServiceRequest
// and hands it with its response handle to one handler. Routing, login and
// the control routes live behind that handler (PennoraService).
class ServiceHttpServer : public QAbstractHttpServer
{
    Q_OBJECT
public:
    using Handler = std::function<void(const ServiceRequest &, const ServiceResponse &)>;

    explicit ServiceHttpServer(Handler handler, QObject *parent = nullptr);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    Handler m_handler;
};
