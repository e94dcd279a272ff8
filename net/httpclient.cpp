/*
 * Turns calls from any thread into requests on the client's own thread. The public methods only
 * emit startRequest; its queued connection brings the arguments to doRequest, which builds and
 * sends the request and files the callback in m_replies under the reply. When the manager reports
 * the reply finished, replyResult takes the callback out again, reads the outcome and calls it.
 * The time-out and the process-wide pointer are the state shared outside the object.
 */
#include "net/httpclient.h"

#include "net/cloudconfig.h"
#include "net/netlog.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QUrl>
#include <QUrlQuery>

#include <atomic>

namespace {
// Does not own the client: whoever created it deletes it.
QPointer<HttpClient> g_client;
// Atomic because setTransferTimeout may run on another thread than the doRequest that reads it.
std::atomic<int> g_transferTimeoutMs{HttpClient::DefaultTransferTimeoutMs};

const QByteArray kJsonType = QByteArrayLiteral("application/json;charset=UTF-8");
const QByteArray kFormType = QByteArrayLiteral("application/x-www-form-urlencoded;charset=UTF-8");
} // namespace

HttpClient::HttpClient(QObject *parent)
    : QObject(parent)
    , m_manager(new QNetworkAccessManager(this))
{
    // Queued signals carry copies of their arguments made through the meta-type system, so the
    // types are registered before the connections.
    qRegisterMetaType<HttpParams>("HttpParams");
    qRegisterMetaType<HttpCallback>("HttpCallback");
    qRegisterMetaType<ProgressListener>("ProgressListener");
    // Queued even from this thread, so a request is always sent from the event loop.
    connect(this, &HttpClient::startRequest, this, &HttpClient::doRequest, Qt::QueuedConnection);
    // Queued, so a reply that finishes at once still reaches replyResult only after doRequest has
    // returned and entered it in m_replies.
    connect(m_manager, &QNetworkAccessManager::finished, this, &HttpClient::replyResult,
            Qt::QueuedConnection);
    qCInfo(lcNet).noquote() << "HttpClient::HttpClient:"
                            << m_manager->supportedSchemes().join(QLatin1Char(','));
}

HttpClient::~HttpClient()
{
    // The comparison keeps another client that was installed meanwhile.
    if (g_client == this)
        g_client = nullptr;
}

HttpClient *HttpClient::instance()
{
    return g_client;
}

void HttpClient::setInstance(HttpClient *client)
{
    g_client = client;
}

void HttpClient::get(const QString &url, HttpParams params, HttpCallback callback,
                     HttpParams headers, ProgressListener progress)
{
    emit startRequest(false, url, headers, params, QByteArray(), callback, progress);
}

void HttpClient::post(const QString &url, HttpParams params, HttpCallback callback,
                      HttpParams headers, ProgressListener progress)
{
    // The null body tells doRequest to send the params.
    emit startRequest(true, url, headers, params, QByteArray(), callback, progress);
}

void HttpClient::post(const QString &url, const QByteArray &body, HttpCallback callback,
                      HttpParams headers, ProgressListener progress)
{
    emit startRequest(true, url, headers, HttpParams(), body, callback, progress);
}

void HttpClient::setTransferTimeout(int ms)
{
    // A negative value becomes 0, which means no time-out.
    g_transferTimeoutMs = qMax(0, ms);
}

int HttpClient::transferTimeout()
{
    return g_transferTimeoutMs;
}

QString HttpClient::unreachableMessage()
{
    return QStringLiteral("无法连接到服务器，或服务器维护中");
}

void HttpClient::doRequest(bool post, const QString &url, const HttpParams &headers,
                           const HttpParams &params, const QByteArray &body,
                           const HttpCallback &callback, const ProgressListener &downloadProgress)
{
    QUrl requestUrl(url, QUrl::TolerantMode);
    QNetworkRequest request(requestUrl);
    // The server's certificate is always verified; the extra authorities only
    // widen whom we trust (the local service in tests and on one machine).
    request.setSslConfiguration(CloudConfig::sslConfiguration());
    // Open connections keep the trust they were made with: drop them when it changed.
    const int trust = CloudConfig::trustGeneration();
    if (trust != m_trustGeneration) {
        m_trustGeneration = trust;
        m_manager->clearConnectionCache();
    }
    // A stalled transfer fails like any network error instead of hanging its caller.
    request.setTransferTimeout(g_transferTimeoutMs);

    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        // A null value would drop the header; an empty one is sent (a logged-out "token").
        QByteArray value = it.value().toByteArray();
        if (value.isNull())
            value = QByteArray("");
        request.setRawHeader(it.key().toUtf8(), value);
    }

    QUrlQuery query;
    for (auto it = params.cbegin(); it != params.cend(); ++it) {
        // Encoded beforehand because QUrlQuery leaves a literal plus alone, and form decoding
        // would read it as a space: "1+1" goes in as "1%2B1".
        query.addQueryItem(it.key(),
                           QString::fromUtf8(QUrl::toPercentEncoding(it.value().toString())));
    }

    QNetworkReply *reply = nullptr;
    if (post) {
        // Null and empty differ here: an empty but non-null body is still raw. The form type is
        // used only for a null body with at least one param.
        const bool raw = !body.isNull() || query.isEmpty();
        // Set after the caller's headers, so it replaces a Content-Type given there.
        request.setHeader(QNetworkRequest::ContentTypeHeader, raw ? kJsonType : kFormType);
        reply = m_manager->post(request, raw ? body : query.query().toUtf8());
    } else {
        // The request holds its own copy of the URL, so the changed one must be set again. Params
        // replace a query already in the URL; without params that query stays.
        if (!query.isEmpty()) {
            requestUrl.setQuery(query);
            request.setUrl(requestUrl);
        }
        reply = m_manager->get(request);
    }

    m_replies.insert(reply, callback);
    if (downloadProgress) {
        // With the reply as context, the connection ends when the reply is deleted.
        connect(
            reply, &QNetworkReply::downloadProgress, reply,
            [downloadProgress](qint64 received, qint64 total) {
                downloadProgress(received, total);
            },
            Qt::QueuedConnection);
    }
}

void HttpClient::replyResult(QNetworkReply *reply)
{
    HttpCallback callback;
    const auto it = m_replies.find(reply);
    if (it != m_replies.end()) {
        callback = it.value();
        m_replies.erase(it);
    }

    // An aborted reply (the transfer time-out) is closed already.
    const QByteArray body = reply->isOpen() ? reply->readAll() : QByteArray();
    // Without a response the attribute is invalid and reads as 0.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Qt reports HTTP error statuses such as 404 as errors too, so a failed reply may still have a
    // body from the service.
    const bool failed = reply->error() != QNetworkReply::NoError;
    QString message;
    if (failed) {
        qCCritical(lcNet).noquote() << "HttpClient::replyResult:" << reply->errorString();
        // A body that is not a JSON object parses to an empty object, giving an empty message and
        // so the fallback text.
        message =
            QJsonDocument::fromJson(body).object().value(QStringLiteral("message")).toString();
        if (message.isEmpty())
            message = unreachableMessage();
    }
    reply->close();
    reply->deleteLater();

    // Called last, when the reply is out of the map and due for deletion; body is a copy that
    // outlives it. It is passed on failure too, so the caller can read the service's own answer.
    if (callback)
        callback(!failed, body, message, status);
}
