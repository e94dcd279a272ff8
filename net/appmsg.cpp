/*
 * Gives typed access to one JSON record: each getter reads a fixed key through the JsonEntity
 * base, which is constructed from the object.
 */
#include "net/appmsg.h"

AppMsg::AppMsg(const QJsonObject &object)
    : JsonEntity(object)
{}

qint64 AppMsg::getId() const
{
    return longValue(QStringLiteral("id"));
}

QString AppMsg::getName() const
{
    return textValue(QStringLiteral("name"));
}

QString AppMsg::getValue() const
{
    return textValue(QStringLiteral("value"));
}

QString AppMsg::getAddText() const
{
    return textValue(QStringLiteral("addText"));
}

QString AppMsg::getAddText2() const
{
    return textValue(QStringLiteral("addText2"));
}
