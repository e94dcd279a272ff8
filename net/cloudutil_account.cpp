// The account endpoints of CloudUtil ("acl/login/").

#include "net/cloudutil.h"

#include "core/encryptutil.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {
// Builds the request bodies for the login endpoints and pairs each request with the adapter that
// handles its reply. Login by e-mail, registration and reset put the password through
// passwordDigest() first, so its plain text enters no body here. Calls that rest on the current
// token send an empty body or an empty form. The token and the user record sit in the login store,
// which getToken() reads and saveLogin() writes; loginOut() clears that store itself, not in the
// reply's callback, so the local login goes even when the request fails.
QByteArray jsonBody(const QJsonObject &object)
{
    // QJsonObject keeps its keys sorted, so the members go out in key order whatever order the
    // initializer has.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Register and reset send the same body: the e-mail code, the address and the digest.
QByteArray accountBody(const QString &email, const QString &code, const QString &password)
{
    return jsonBody({{QStringLiteral("code"), code},
                     {QStringLiteral("email"), email},
                     {QStringLiteral("password"), CloudUtil::passwordDigest(password)}});
}
} // namespace

// Login, registration and reset all take their digest from here. Changing it for one of them alone
// would make the same password reach the service as two different values.
QString CloudUtil::passwordDigest(const QString &password)
{
    // The digest is taken over UTF-8 bytes, so it does not depend on the platform's text encoding.
    // A null and an empty password both give zero bytes and therefore the same digest.
    return EncryptUtil::md5(password.toUtf8());
}

// Uses the same reply adapter as getScanToken(), so a change to that adapter affects both logins.
void CloudUtil::loginEmail(const QString &email, const QString &password, JsonCallback callback)
{
    postBody(QStringLiteral("acl/login/email"),
             jsonBody({{QStringLiteral("email"), email},
                       {QStringLiteral("password"), passwordDigest(password)}}),
             CallbackAdapter::loginWithNewToken(std::move(callback)));
}

void CloudUtil::loginToken(OutcomeCallback callback)
{
    // The headers read the token now; the reply is stored with that same token.
    const QString token = getToken();
    // The adapter gets the copy taken above, so a login saved while this request is under way does
    // not change the token it holds.
    postBody(QStringLiteral("acl/login/token"), QByteArray(),
             CallbackAdapter::loginKeepingToken(token, std::move(callback)));
}

void CloudUtil::getScanLoginCode(TextCallback callback)
{
    postBody(QStringLiteral("acl/login/getScanLoginCode"), QByteArray(),
             CallbackAdapter::text(std::move(callback)));
}

void CloudUtil::getScanToken(const QString &code, OutcomeCallback callback)
{
    postBody(QStringLiteral("acl/login/getScanToken"), jsonBody({{QStringLiteral("code"), code}}),
             CallbackAdapter::loginWithNewToken(std::move(callback)));
}

// The password is expected as plain text. accountBody() makes the digest, so a caller that had
// already made one would send the digest of a digest.
void CloudUtil::registerUser(const QString &email, const QString &code, const QString &password,
                             OutcomeCallback callback)
{
    postBody(QStringLiteral("acl/login/register"), accountBody(email, code, password),
             CallbackAdapter::outcome(std::move(callback)));
}

void CloudUtil::forgetPassword(const QString &email, const QString &code, const QString &password,
                               OutcomeCallback callback)
{
    postBody(QStringLiteral("acl/login/forgetPassword"), accountBody(email, code, password),
             CallbackAdapter::outcome(std::move(callback)));
}

void CloudUtil::sendEmailCode(const QString &email, bool noBind, TextCallback callback)
{
    // noBind travels as a JSON boolean, not as the text "true" or "false".
    postBody(QStringLiteral("acl/login/sendEmailCode"),
             jsonBody({{QStringLiteral("email"), email}, {QStringLiteral("noBind"), noBind}}),
             CallbackAdapter::text(std::move(callback)));
}

void CloudUtil::logoffUser(OutcomeCallback callback)
{
    postForm(QStringLiteral("acl/login/logoffUser"), HttpParams(),
             CallbackAdapter::outcome(std::move(callback)));
}

void CloudUtil::unbindEmail(OutcomeCallback callback)
{
    postForm(QStringLiteral("acl/login/unbindEmail"), HttpParams(),
             CallbackAdapter::outcome(std::move(callback)));
}

void CloudUtil::unbindQQ(OutcomeCallback callback)
{
    postForm(QStringLiteral("acl/login/unbindQQ"), HttpParams(),
             CallbackAdapter::outcome(std::move(callback)));
}

void CloudUtil::loginOut(OutcomeCallback callback)
{
    // The request's headers carry the current token (fixed at this call), so
    // the service can revoke it; only then is the local login cleared.
    postBody(QStringLiteral("acl/login/out"), QByteArray(),
             CallbackAdapter::outcome(std::move(callback)));
    saveLogin(QString(), QJsonObject());
}
