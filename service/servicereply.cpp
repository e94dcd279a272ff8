/*
 * Builds the replies that routes return: success() and refusal() wrap their values in one JSON
 * envelope and leave the HTTP status at 200, while raw() sends its body as given.
 */
#include "service/servicereply.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

QByteArray envelope(bool success, const QJsonValue &data, const QString &message, int code)
{
    // QJsonObject sorts its keys, so the order of these inserts does not affect the output.
    QJsonObject object;
    object.insert(QStringLiteral("success"), success);
    object.insert(QStringLiteral("data"), data);
    object.insert(QStringLiteral("message"), message);
    object.insert(QStringLiteral("code"), code);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

ServiceReply ServiceReply::success(const QJsonValue &data)
{
    ServiceReply reply;
    reply.code = CodeOk;
    reply.body = envelope(true, data, QString(), CodeOk);
    return reply;
}

ServiceReply ServiceReply::refusal(int code, const QString &message)
{
    ServiceReply reply;
    reply.code = code;
    // The default QJsonValue is null, so a refusal carries "data":null.
    reply.body = envelope(false, QJsonValue(), message, code);
    return reply;
}

ServiceReply ServiceReply::raw(int httpStatus, const QByteArray &body,
                               const QByteArray &contentType)
{
    // The code stays 0 here, which marks the reply as having no envelope.
    ServiceReply reply;
    reply.httpStatus = httpStatus;
    reply.body = body;
    reply.contentType = contentType;
    return reply;
}
