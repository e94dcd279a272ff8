#pragma once

// The start of every network benchmark: the local service on loopback and a
// new user of it, logged in on the client.

#include "bench/support/benchsupport.h"
#include "net/cloudutil.h"
#include "tests/support/servicefixture.h"

#include <QCoreApplication>
#include <QJsonObject>

// Starts the service and logs a new user in; false (with a line printed) when
// the service did not start. token receives the session token; the returned
// user record holds the rest (its "id" among them).
inline bool startAndLogIn(ServiceFixture &service, const QString &password, QString *token,
                          QJsonObject *user)
{
    if (!service.start()) {
        bench::out() << "cannot start the service: " << service.errorString() << Qt::endl;
        return false;
    }
    CloudUtil::init(QCoreApplication::instance());
    *user = service.createUser({{QStringLiteral("email"), QStringLiteral("bench@pennora.test")},
                                {QStringLiteral("password"), password},
                                {QStringLiteral("login"), true}});
    *token = user->take(QStringLiteral("token")).toString();
    CloudUtil::saveLogin(*token, *user);
    return true;
}
