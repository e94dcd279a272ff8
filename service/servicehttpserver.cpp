#include "service/servicehttpserver.h"

#include "service/servicereply.h"
#include "service/servicerequest.h"
#include "service/serviceresponse.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QMetaEnum>

ServiceHttpServer::ServiceHttpServer(Handler handler, QObject *parent)
    : QAbstractHttpServer(parent)
    , m_handler(std::move(handler))
{}

bool ServiceHttpServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    ServiceRequest r;
    r.method = QByteArray(QMetaEnum::fromType<QHttpServerRequest::Method>().valueToKey(
                              int(request.method())))
                   .toUpper();
    const QUrl url = request.url();
    r.path = url.path(QUrl::FullyDecoded);
    if (r.path.startsWith(QLatin1Char('/')))
        r.path.remove(0, 1);
    r.rawQuery = url.query(QUrl::FullyEncoded);
    r.headers = request.headers();
    r.body = request.body();
    r.remoteAddress = request.remoteAddress();
    m_handler(r, ServiceResponse(makeResponder(request, socket)));
    return true;
}

void ServiceHttpServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    ServiceResponse(makeResponder(request, socket)).send(ServiceReply::notFound());
}
