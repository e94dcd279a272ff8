/*
 * Reads the reply envelope through JsonEntity's tolerant conversions, so an empty object counts as
 * a refusal with null data, an empty message, and 0 for both code and HTTP status.
 */
#include "net/httpresult.h"

HttpResult::HttpResult(const QJsonObject &object)
    : JsonEntity(object)
{}

bool HttpResult::isSuccess() const
{
    return boolValue(QStringLiteral("success"));
}

QJsonValue HttpResult::getData() const
{
    return value(QStringLiteral("data"));
}

QString HttpResult::getMessage() const
{
    return textValue(QStringLiteral("message"));
}

qint64 HttpResult::getCode() const
{
    return longValue(QStringLiteral("code"));
}

int HttpResult::getHttpStatus() const
{
    return intValue(QStringLiteral("httpStatus"));
}

void HttpResult::setHttpStatus(int value)
{
    setValue(QStringLiteral("httpStatus"), value);
}
