/*
 * Keeps a bounded log of requests as JSON objects, with passwords, codes and the token header
 * replaced by hash labels. Recording describes the request, which masks its body by content type,
 * then numbers the entry and appends it.
 */
#include "service/requestlog.h"

#include "service/servicecrypto.h"
#include "service/servicerequest.h"

#include <QJsonDocument>
#include <QUrl>

namespace {

// Both the form and the JSON masking ask here, so a further key needs adding only once.
bool isSecretKey(const QString &key)
{
    return key == QLatin1String("password") || key == QLatin1String("code");
}

QByteArray maskForm(const QByteArray &body)
{
    QList<QByteArray> items = body.split('&');
    bool changed = false;
    for (QByteArray &item : items) {
        const qsizetype eq = item.indexOf('=');
        if (eq < 0)
            continue;
        const QString key = QUrl::fromPercentEncoding(item.left(eq));
        if (!isSecretKey(key))
            continue;
        // Splitting at the first '=' keeps later ones in the value: "password=a=b" hashes "a=b".
        // The value is decoded first, so "a%40b" and "a@b" are hashed as the same text.
        const QString value = QUrl::fromPercentEncoding(item.mid(eq + 1));
        item = item.left(eq + 1) + ServiceCrypto::hashLabel(value).toUtf8();
        changed = true;
    }
    // A body with nothing masked is returned byte for byte.
    return changed ? items.join('&') : body;
}

QByteArray maskJson(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return body;
    QJsonObject object = doc.object();
    bool changed = false;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!isSecretKey(it.key()))
            continue;
        // Going through a variant gives numbers a text too, so a code sent as 1234 is hashed as
        // "1234". Only the value changes, which keeps the iterator valid.
        it.value() = ServiceCrypto::hashLabel(it.value().toVariant().toString());
        changed = true;
    }
    return changed ? QJsonDocument(object).toJson(QJsonDocument::Compact) : body;
}

} // namespace

QByteArray RequestLog::maskBody(const QByteArray &body, const QByteArray &contentType)
{
    // A prefix test, because a charset may follow the type. Any other type is tried as JSON, and a
    // body that is not a JSON object comes back unchanged.
    if (contentType.toLower().startsWith("application/x-www-form-urlencoded"))
        return maskForm(body);
    return maskJson(body);
}

QJsonObject RequestLog::describe(const ServiceRequest &request) const
{
    // An array of name and value pairs, not an object, so repeated headers and their order
    // survive.
    QJsonArray headers;
    for (const auto &h : request.headers) {
        QString value = QString::fromUtf8(h.second);
        // An empty token stays empty, so the log shows that none was given.
        if (h.first.compare("token", Qt::CaseInsensitive) == 0 && !value.isEmpty())
            value = ServiceCrypto::hashLabel(value);
        headers.append(QJsonArray{QString::fromUtf8(h.first), value});
    }
    QJsonObject entry;
    entry.insert(QStringLiteral("method"), QString::fromLatin1(request.method));
    entry.insert(QStringLiteral("path"), request.path);
    entry.insert(QStringLiteral("query"), request.rawQuery);
    entry.insert(QStringLiteral("headers"), headers);
    entry.insert(QStringLiteral("body"),
                 QString::fromUtf8(maskBody(request.body, request.header("content-type"))));
    entry.insert(QStringLiteral("remote"), request.remoteAddress.toString());
    return entry;
}

void RequestLog::record(const ServiceRequest &request)
{
    QJsonObject entry = describe(request);
    // The number keeps rising while old entries drop out, so it is not an index into the list.
    entry.insert(QStringLiteral("seq"), ++m_sequence);
    // Making room before appending keeps the list at MAX_ENTRIES at most, with the oldest entry
    // going first.
    if (m_entries.size() >= MAX_ENTRIES)
        m_entries.removeFirst();
    m_entries.append(entry);
}
