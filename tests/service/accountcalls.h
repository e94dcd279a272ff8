#pragma once

// What the service's account tests send and read: the password digest the
// client sends, an email login, and the code the service last made for an
// address (read through the control route, as no mail is sent).

#include "tests/service/httpsprobe.h"
#include "tests/support/servicefixture.h"

#include <QCryptographicHash>
#include <QJsonObject>
#include <QString>

// The upper-case hex MD5 of a password, as the client sends it.
inline QString digestOf(const QString &password)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5).toHex().toUpper());
}

// The body of an email login.
inline QJsonObject credentials(const QString &email, const QString &password)
{
    return {{QStringLiteral("email"), email}, {QStringLiteral("password"), digestOf(password)}};
}

inline ProbeReply loginWithEmail(HttpsProbe &http, const QString &email, const QString &password)
{
    return http.postJson(QStringLiteral("acl/login/email"), credentials(email, password));
}

// The live code of the address (empty when there is none) and what it is for.
inline QString emailCode(ServiceFixture &service, const QString &email, QString *purpose = nullptr)
{
    const QJsonObject data =
        service.control(QStringLiteral("email-code"), {{QStringLiteral("email"), email}})
            .value(QStringLiteral("data"))
            .toObject();
    if (purpose)
        *purpose = data.value(QStringLiteral("purpose")).toString();
    return data.value(QStringLiteral("code")).toString();
}
