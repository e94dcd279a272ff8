#pragma once

#include "net/cloudutil.h"
#include "tests/net/netwait.h"
#include "tests/support/servicefixture.h"
#include "ui/framework/toastdialog.h"

#include <QJsonObject>
#include <QStringList>
#include <QtTest>

// Users of the local service for the social tests: each has a session token,
// and the client signs in as one of them at a time.
struct ServiceUser
{
    qint64 id = 0;
    QString token;
    QJsonObject record;
};

inline ServiceUser makeServiceUser(ServiceFixture &service, const QString &email,
                                   const QString &name, const QJsonObject &fields = {})
{
    QJsonObject body = fields;
    body.insert(QStringLiteral("email"), email);
    body.insert(QStringLiteral("name"), name);
    body.insert(QStringLiteral("password"), QStringLiteral("secret1"));
    body.insert(QStringLiteral("login"), true);
    ServiceUser user;
    user.record = service.createUser(body);
    user.token = user.record.take(QStringLiteral("token")).toString();
    user.id = user.record.value(QStringLiteral("id")).toInteger();
    return user;
}

// Sets fields of a user in the service (no client request).
inline bool updateServiceUser(ServiceFixture &service, qint64 id, QJsonObject fields)
{
    fields.insert(QStringLiteral("id"), id);
    return service.control(QStringLiteral("user"), fields).value(QStringLiteral("code")).toInt() ==
           200;
}

inline void signInAs(const ServiceUser &user)
{
    CloudUtil::saveLogin(user.token, user.record);
}

// Follows (or unfollows) as `who`, then signs back in as `back`.
inline bool followAs(const ServiceUser &who, qint64 followed, bool remove, const ServiceUser &back)
{
    signInAs(who);
    bool done = false, ok = false;
    CloudUtil::addOrDeleteUserFriend(followed, remove, [&](bool success, const QString &) {
        ok = success;
        done = true;
    });
    const bool replied = waitFor([&] { return done; });
    signInAs(back);
    return replied && ok;
}

inline QStringList toastTexts(QWidget *parent)
{
    QStringList texts;
    for (ToastDialog *toast : ToastDialog::toastsOf(parent))
        texts << toast->text();
    return texts;
}

inline int requestCount(ServiceFixture &service, const QString &path)
{
    int count = 0;
    const QJsonArray log = service.requests();
    for (const QJsonValue &entry : log)
        count += entry.toObject().value(QStringLiteral("path")).toString() == path;
    return count;
}
