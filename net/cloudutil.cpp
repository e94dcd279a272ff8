/*
 * Sends the requests to the service and turns each raw reply into one JSON callback. The get,
 * postForm and postBody overloads end in send, which collects the headers, wraps the callback with
 * parseResult and hands both to the shared HttpClient. init has to run before requests can go out.
 * getUrl takes a shorter path: it uses the same client but passes the raw reply on, without
 * envelope or API headers.
 */
#include "net/cloudutil.h"

#include "core/constants.h"
#include "net/cloudconfig.h"
#include "net/httpclient.h"
#include "net/httpresult.h"
#include "net/netlog.h"

#include <QCoreApplication>
#include <QJsonDocument>

namespace {
enum class Method
{
    Get,
    Form,
    Body
};

// The process-wide client. Before CloudUtil::init there is none: the request
// then fails on the main thread like an unreachable service, so a worker
// waiting for its reply is released.
HttpClient *clientOrFail(const HttpCallback &callback, const QString &what)
{
    if (HttpClient *client = HttpClient::instance())
        return client;
    qCCritical(lcNet).noquote() << "CloudUtil: no HTTP client for" << what;
    // Without an application object there is nothing to queue the call on, so the callback is then
    // dropped.
    if (callback && QCoreApplication::instance()) {
        // Queued even when the caller is on the main thread, so the callback does not run inside
        // the call that made the request.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [callback]() { callback(false, QByteArray(), HttpClient::unreachableMessage(), 0); },
            Qt::QueuedConnection);
    }
    return nullptr;
}

// Reads only the payload that fits the method: body is ignored for Get and Form, params for Body.
// The wrappers pass an empty value for the other one.
void send(Method method, const QString &path, const HttpParams &params, const QByteArray &body,
          const HttpParams &extraHeaders, JsonCallback callback, ProgressListener progress)
{
    HttpParams headers = CloudUtil::getHeaders();
    for (auto it = extraHeaders.cbegin(); it != extraHeaders.cend(); ++it)
        headers.insert(it.key(), it.value());
    // Wrapped before the client is looked up, so the failure for a missing client reaches the
    // caller through parseResult, in the same form as a failed exchange.
    const HttpCallback httpCallback = CloudUtil::parseResult(std::move(callback));
    const QString url = CloudConfig::baseUrl() + path;

    HttpClient *client = clientOrFail(httpCallback, path);
    if (!client)
        return;
    switch (method) {
    case Method::Get:
        client->get(url, params, httpCallback, headers, progress);
        break;
    case Method::Form:
        client->post(url, params, httpCallback, headers, progress);
        break;
    case Method::Body:
        client->post(url, body, httpCallback, headers, progress);
        break;
    }
}
} // namespace

void CloudUtil::init(QObject *parent)
{
    // The old client is destroyed only once control is back in its event loop, so a callback of it
    // that is running now can finish; by then the new one is in place.
    if (HttpClient *old = HttpClient::instance())
        old->deleteLater();
    HttpClient::setInstance(new HttpClient(parent));
}

HttpParams CloudUtil::getHeaders()
{
    HttpParams headers;
    headers.insert(QStringLiteral("AppSign"), APP_SIGN);
    headers.insert(QStringLiteral("appPkgName"), APP_PACKAGE);
    headers.insert(QStringLiteral("appVersion"), APP_VERSION_CODE);
    headers.insert(QStringLiteral("equipment"), EQUIPMENT);
    headers.insert(QStringLiteral("token"), getToken());
    return headers;
}

void CloudUtil::get(const QString &path, HttpParams params, HttpParams extraHeaders,
                    JsonCallback callback, ProgressListener progress)
{
    send(Method::Get, path, params, QByteArray(), extraHeaders, std::move(callback),
         std::move(progress));
}

// The empty HttpParams selects the overload with extra headers; without it this one would call
// itself.
void CloudUtil::get(const QString &path, HttpParams params, JsonCallback callback,
                    ProgressListener progress)
{
    get(path, std::move(params), HttpParams(), std::move(callback), std::move(progress));
}

void CloudUtil::postForm(const QString &path, HttpParams params, HttpParams extraHeaders,
                         JsonCallback callback, ProgressListener progress)
{
    send(Method::Form, path, params, QByteArray(), extraHeaders, std::move(callback),
         std::move(progress));
}

void CloudUtil::postForm(const QString &path, HttpParams params, JsonCallback callback,
                         ProgressListener progress)
{
    postForm(path, std::move(params), HttpParams(), std::move(callback), std::move(progress));
}

void CloudUtil::postBody(const QString &path, const QByteArray &body, HttpParams extraHeaders,
                         JsonCallback callback, ProgressListener progress)
{
    send(Method::Body, path, HttpParams(), body, extraHeaders, std::move(callback),
         std::move(progress));
}

void CloudUtil::postBody(const QString &path, const QByteArray &body, JsonCallback callback,
                         ProgressListener progress)
{
    postBody(path, body, HttpParams(), std::move(callback), std::move(progress));
}

// The returned function keeps its own copy of the callback, since the reply comes after the
// request call has returned.
HttpCallback CloudUtil::parseResult(JsonCallback callback)
{
    return [callback](bool ok, const QByteArray &body, const QString &message, int httpStatus) {
        if (!callback)
            return;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(body, &error);
        // For a body that is no JSON object this starts from an empty one, so the failure branches
        // below still have a result to hand over along with the HTTP status.
        HttpResult result(document.object());
        result.setHttpStatus(httpStatus);
        // Tested first: a failed exchange keeps the client's message even if its body is a
        // readable envelope, which is still passed on.
        if (!ok) {
            callback(result.getJson(), false, message);
        } else if (!document.isObject()) {
            // A reply that is no envelope (a proxy's page, a cut-off body) is a
            // failure the user can read, never a silent empty result.
            qCWarning(lcNet).noquote()
                << "CloudUtil::parseResult: reply is not a JSON object:" << error.errorString()
                << "HTTP status" << httpStatus << body.size() << "bytes";
            // Valid JSON can end here too: a bare array such as [] parses without error but is no
            // object.
            callback(result.getJson(), false, HttpClient::unreachableMessage());
        } else if (result.isSuccess()) {
            callback(result.getData(), true, QString());
        } else {
            // The caller gets the envelope here and not only its data, so it can tell refusals
            // apart by their code.
            callback(result.getJson(), false, result.getMessage());
        }
    };
}

void CloudUtil::getUrl(const QString &url, HttpCallback callback)
{
    // clientOrFail copies the callback if it needs it, so moving it afterwards is fine. The fixed
    // label keeps the URL itself out of that log line.
    if (HttpClient *client = clientOrFail(callback, QStringLiteral("a download")))
        client->get(url, HttpParams(), std::move(callback));
}
