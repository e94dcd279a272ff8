/*
 * Sends one HTTPS request at a time and blocks until its reply has finished, so a test can read
 * the outcome as a plain value. The public calls differ in how they build URL, headers and body;
 * each ends in run(), which adds the TLS settings and the timeout and copies the result out of the
 * network reply. Base URL and TLS configuration are copied from the fixture at construction, so
 * later changes there don't reach an existing probe.
 */
#include "tests/service/httpsprobe.h"

#include "tests/support/servicefixture.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QTimer>

QJsonObject ProbeReply::envelope() const
{
    // A body that is not a JSON object, such as the empty one after a failed connection, gives an
    // empty object; success() is then false, code() 0 and message() empty.
    return QJsonDocument::fromJson(body).object();
}

HttpsProbe::HttpsProbe(const ServiceFixture &service)
    : m_baseUrl(service.baseUrl())
    , m_tls(service.clientTls())
{}

ProbeReply HttpsProbe::run(QNetworkRequest request, const QByteArray &method,
                           const QByteArray &body, int timeoutMs)
{
    request.setSslConfiguration(m_tls);
    request.setTransferTimeout(timeoutMs);
    // Exactly "GET" goes out as a GET and drops the body; any other method is sent as a POST.
    QNetworkReply *reply = method == "GET" ? m_manager.get(request) : m_manager.post(request, body);
    QEventLoop loop;
    // A transfer timeout aborts the reply, which also emits finished, so a stalled server still
    // ends the loop.
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    ProbeReply result;
    result.error = reply->error();
    result.httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.body = reply->readAll();
    reply->deleteLater();
    return result;
}

ProbeReply HttpsProbe::get(const QString &pathAndQuery, const QString &token)
{
    // Strict parsing repairs nothing: the caller must pass a query that is already
    // percent-encoded.
    QNetworkRequest request(QUrl(m_baseUrl + pathAndQuery, QUrl::StrictMode));
    request.setRawHeader("token", token.toUtf8());
    return run(request, "GET", QByteArray(), 10000);
}

ProbeReply HttpsProbe::postJson(const QString &path, const QJsonObject &body, const QString &token)
{
    return post(path, QJsonDocument(body).toJson(QJsonDocument::Compact),
                "application/json;charset=UTF-8", {{"token", token.toUtf8()}});
}

ProbeReply HttpsProbe::postEmpty(const QString &path, const QString &token)
{
    return post(path, QByteArray(), "application/json;charset=UTF-8", {{"token", token.toUtf8()}});
}

ProbeReply HttpsProbe::postForm(const QString &path, const Form &form, const QString &token)
{
    QByteArrayList items;
    // Names and values are both encoded, so '&' and '=' remain pure separators: the value "a&b"
    // travels as "a%26b".
    for (const auto &item : form)
        items.append(QUrl::toPercentEncoding(item.first) + '=' +
                     QUrl::toPercentEncoding(item.second));
    return post(path, items.join('&'), "application/x-www-form-urlencoded;charset=UTF-8",
                {{"token", token.toUtf8()}, {"equipment", "windows"}});
}

ProbeReply HttpsProbe::post(const QString &path, const QByteArray &body,
                            const QByteArray &contentType, const Headers &headers, int timeoutMs)
{
    QNetworkRequest request(QUrl(m_baseUrl + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    for (const auto &h : headers)
        request.setRawHeader(h.first, h.second);
    return run(request, "POST", body, timeoutMs);
}

ProbeReply HttpsProbe::getFrom(const QString &url, const QString &peerName)
{
    // The braces matter: with parentheses this would declare a function taking a QUrl.
    QNetworkRequest request{QUrl(url)};
    request.setPeerVerifyName(peerName);
    return run(request, "GET", QByteArray(), 10000);
}
