#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>

// What a route answers. API replies are HTTP 200 with the envelope
// {"code", "data", "message", "success"}; refusals carry their own code.
class ServiceReply
{
public:
    // Envelope codes of the service's own refusals.
    enum Code
    {
        CodeOk = 200,
        CodeBadRequest = 400,
        CodeNotLoggedIn = 401,
        CodeForbidden = 403,
        CodeNotFound = 404,
    };

    int httpStatus = 200;
    QByteArray contentType = "application/json;charset=UTF-8";
    QByteArray body;
    // The envelope's code, kept for the request log (0 for a raw reply).
    int code = 0;

    static ServiceReply success(const QJsonValue &data = QJsonValue());
    static ServiceReply refusal(int code, const QString &message);
    static ServiceReply raw(int httpStatus, const QByteArray &body,
                            const QByteArray &contentType = "application/json;charset=UTF-8");

    static ServiceReply badRequest() { return refusal(CodeBadRequest, QStringLiteral("参数错误")); }
    static ServiceReply notLoggedIn()
    {
        return refusal(CodeNotLoggedIn, QStringLiteral("登录已失效，请重新登录"));
    }
    static ServiceReply notFound() { return refusal(CodeNotFound, QStringLiteral("接口不存在")); }
};
