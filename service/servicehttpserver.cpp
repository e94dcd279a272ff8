/*
 * Takes TLS connections and turns a parsed HTTP request into a ServiceRequest, which goes to the
 * single handler along with a ServiceResponse. A connection passes TlsListener for its handshake,
 * then HttpRequestGuard, and only then the HTTP server. The answer leaves through the response
 * handle, so the handler may reply after handleRequest() has returned.
 */
#include "service/servicehttpserver.h"

#include "service/httprequestguard.h"
#include "service/servicelog.h"

#include "service/servicereply.h"
#include "service/servicerequest.h"
#include "service/serviceresponse.h"
#include "service/tlslistener.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QMetaEnum>
#include <QSslSocket>

ServiceHttpServer::ServiceHttpServer(Handler handler, QObject *parent)
    : QAbstractHttpServer(parent)
    , m_handler(std::move(handler))
{}

ServiceHttpServer::~ServiceHttpServer()
{
    // A held connection's signals are let go, so that the server hears of its end.
    HttpRequestGuard::releaseAll(this);
}

quint16 ServiceHttpServer::listenTls(const QHostAddress &address, quint16 port,
                                     const QSslConfiguration &tls)
{
    auto *listener = new TlsListener(tls, this);
    if (!listener->listen(address, port)) {
        // The error text belongs to the listener, so it is logged before the delete.
        qCWarning(lcService) << "ServiceHttpServer::listenTls:" << listener->errorString();
        delete listener;
        return 0;
    }
    // The guard sees each connection before the server takes it from the listener.
    connect(listener, &TlsListener::secured, this,
            [this](QSslSocket *socket) { HttpRequestGuard::attach(socket, MAX_BODY_BYTES, this); });
    bind(listener);
    return listener->serverPort();
}

bool ServiceHttpServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    ServiceRequest r;
    // The enum key "Post" becomes "POST", the spelling that route keys and paramSource() compare
    // with.
    r.method = QByteArray(QMetaEnum::fromType<QHttpServerRequest::Method>().valueToKey(
                              int(request.method())))
                   .toUpper();
    const QUrl url = request.url();
    r.path = url.path(QUrl::FullyDecoded);
    if (r.path.startsWith(QLatin1Char('/')))
        r.path.remove(0, 1);
    // Kept encoded so that a %26 inside a value is not taken for a separator when the query is
    // split later.
    r.rawQuery = url.query(QUrl::FullyEncoded);
    r.headers = request.headers();
    r.body = request.body();
    r.remoteAddress = request.remoteAddress();
    m_handler(r, ServiceResponse(makeResponder(request, socket)));
    // True claims the request even if no reply has been sent yet; false would make the server call
    // missingHandler().
    return true;
}

void ServiceHttpServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    ServiceResponse(makeResponder(request, socket)).send(ServiceReply::notFound());
}
