#pragma once

// The start of every network benchmark: the local service on loopback and a
// new user of it, logged in on the client.

#include "bench/support/benchsupport.h"
#include "net/cloudutil.h"
#include "tests/support/servicefixture.h"

#include <QCoreApplication>
#include <QJsonObject>

#include <optional>

// A new user of the service, logged in on the client.
struct BenchUser
{
    QString token;
    QJsonObject record; // the rest of what the login returned, "id" among it
    qint64 id() const { return record.value(QStringLiteral("id")).toInteger(); }
};

// Starts the service and logs a new user in; nothing (with a line printed) when the
// service did not start.
inline std::optional<BenchUser> startAndLogIn(ServiceFixture &service, const QString &password)
{
    if (!service.start()) {
        bench::out() << "cannot start the service: " << service.errorString() << Qt::endl;
        return std::nullopt;
    }
    CloudUtil::init(QCoreApplication::instance());
    BenchUser user;
    user.record =
        service.createUser({{QStringLiteral("email"), QStringLiteral("bench@pennora.test")},
                            {QStringLiteral("password"), password},
                            {QStringLiteral("login"), true}});
    user.token = user.record.take(QStringLiteral("token")).toString();
    CloudUtil::saveLogin(user.token, user.record);
    return user;
}
