/*
 * Reads headers, parameters and JSON out of a request that is held as plain data. The parameter
 * readers all go through paramSource(), which picks the query or the form body by method and
 * content type. Nothing is cached, so a call parses its source again.
 */
#include "service/servicerequest.h"

#include <QJsonDocument>
#include <QUrl>

QByteArray ServiceRequest::header(const QByteArray &name) const
{
    return findHeader(headers, name);
}

QByteArray ServiceRequest::findHeader(const HeaderList &headers, const QByteArray &name)
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return QByteArray();
}

QString ServiceRequest::token() const
{
    return QString::fromUtf8(header("token")).trimmed();
}

QUrlQuery ServiceRequest::paramSource() const
{
    // Form bodies and queries share one encoding; "+" stands for itself (the
    // client percent-encodes a real plus as %2B), so only %XX is decoded.
    if (method == "GET")
        return QUrlQuery(rawQuery);
    // The type may be followed by a charset, so only its beginning is compared.
    const QByteArray type = header("content-type").toLower();
    if (type.startsWith("application/x-www-form-urlencoded"))
        return QUrlQuery(QString::fromUtf8(body));
    return QUrlQuery();
}

QString ServiceRequest::param(const QString &key) const
{
    const QUrlQuery query = paramSource();
    if (!query.hasQueryItem(key))
        return QString();
    return query.queryItemValue(key, QUrl::FullyDecoded);
}

bool ServiceRequest::hasParam(const QString &key) const
{
    return paramSource().hasQueryItem(key);
}

bool ServiceRequest::intParam(const QString &key, qint64 *value) const
{
    bool ok = false;
    // An absent parameter is a null string, which fails to convert just as "4.5" does, while " 42
    // " gives 42. On failure *value keeps what the caller put there.
    const qint64 v = param(key).trimmed().toLongLong(&ok);
    if (ok)
        *value = v;
    return ok;
}

bool ServiceRequest::boolParam(const QString &key, bool *value) const
{
    const QString text = param(key);
    // The match is exact: "True" and "1" are refused.
    if (text == QLatin1String("true") || text == QLatin1String("false")) {
        *value = text == QLatin1String("true");
        return true;
    }
    return false;
}

QJsonObject ServiceRequest::jsonBody(bool *ok) const
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    // Valid JSON that is an array is refused too, and an empty body is a parse error.
    const bool isObject = error.error == QJsonParseError::NoError && doc.isObject();
    if (ok)
        *ok = isObject;
    return isObject ? doc.object() : QJsonObject();
}

bool ServiceRequest::isLoopback() const
{
    return remoteAddress.isLoopback();
}
