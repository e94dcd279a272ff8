#pragma once

// What the program asked of the local service and what its client still waits for.

#include "net/httpclient.h"
#include "tests/support/servicefixture.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QNetworkReply>
#include <QStringList>

// The paths asked for since the service's log was cleared, in order.
inline QStringList requestPaths(ServiceFixture &service)
{
    QStringList paths;
    for (const QJsonValue &entry : service.requests())
        paths << entry[QStringLiteral("path")].toString();
    return paths;
}

// How many requests went to the path since the service's log was cleared.
inline int requestsTo(ServiceFixture &service, const QString &path)
{
    int asked = 0;
    for (const QJsonValue &entry : service.requests())
        asked += entry[QStringLiteral("path")].toString() == path ? 1 : 0;
    return asked;
}

// How many chapter texts were asked for since the service's log was cleared.
inline int textRequests(ServiceFixture &service)
{
    return requestsTo(service, QStringLiteral("cloud/action/getUserChapText"));
}

// The replies the client has open now.
inline int repliesOpen()
{
    return int(HttpClient::instance()->findChildren<QNetworkReply *>().size());
}
