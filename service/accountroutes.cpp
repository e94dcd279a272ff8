/*
 * Serves the account routes under "acl/login/": logging in by password or scan, e-mail codes,
 * registration, password reset, unbinding and logging out. addTo() registers the handlers, which
 * check their input, then the limits, and only then touch the stores. Registration and reset share
 * readCodeForm() and consumeCode(); both kinds of login end in loggedIn(), which creates the
 * session. The limit counters are shared by all requests, and a session that is ended here also
 * has its open channels closed.
 */
#include "service/accountroutes.h"

#include "service/channelserver.h"
#include "service/emailcodestore.h"
#include "service/guesslimits.h"
#include "service/scanloginstore.h"
#include "service/servicecontext.h"
#include "service/servicecrypto.h"
#include "service/servicelog.h"
#include "service/servicereply.h"
#include "service/servicerequest.h"
#include "service/servicerouter.h"
#include "service/sessionstore.h"
#include "service/userstore.h"

#include <QJsonObject>
#include <QRegularExpression>

#include <memory>

namespace {

const QString PATH = QStringLiteral("acl/login/");
// Limit periods are given in milliseconds: 15 * MINUTE_MS is 900000.
const qint64 MINUTE_MS = 60 * 1000;

// How often the secrets of the account routes may be tried, per client address
// and per e-mail address, over time: a new code or connection brings no new tries.
struct AccountLimits
{
    // Wrong passwords, counted before the slow hash of the next try.
    GuessLimits passwords{10, 30, 15 * MINUTE_MS};
    // Wrong e-mail codes, whichever code they were meant for.
    GuessLimits codes{10, 30, 60 * MINUTE_MS};
    // Codes sent.
    GuessLimits sends{5, 30, 60 * MINUTE_MS, QStringLiteral("验证码发送过于频繁，请%1分钟后再试")};
};

// Normalised here, so callers may pass the address as typed and its variants still share one
// count.
QStringList accountKey(const QString &email)
{
    return {QStringLiteral("email:") + UserStore::normaliseEmail(email)};
}

bool isEmail(const QString &email)
{
    static const QRegularExpression pattern(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    return email.size() <= 254 && pattern.match(email).hasMatch();
}

// The client sends the upper-case hex MD5 of the password, never the password.
bool isPasswordDigest(const QString &digest)
{
    // Exactly 32 characters; lower-case hex digits are rejected, not converted.
    static const QRegularExpression pattern(QStringLiteral("^[0-9A-F]{32}$"));
    return pattern.match(digest).hasMatch();
}

// Shorthand for a refusal with the forbidden code, used where the request is well formed but its
// content or the account's state rules it out.
ServiceReply refused(const QString &message)
{
    return ServiceReply::refusal(ServiceReply::CodeForbidden, message);
}

// A new session for the user: the record with "token".
ServiceReply loggedIn(ServiceContext &c, qint64 userId)
{
    const QString token = c.sessions.create(userId);
    // The record is read again here, so the reply holds the stored values and not anything the
    // request claimed. If either the session or the record is missing, the client gets an error
    // and never a record without a token.
    QJsonObject user = c.users.userJson(userId, true);
    if (token.isEmpty() || user.isEmpty())
        return ServiceReply::refusal(500, QStringLiteral("服务器内部错误"));
    user.insert(QStringLiteral("token"), token);
    return ServiceReply::success(user);
}

// Password login. The limit is tested before checkLogin(), so a blocked client costs no password
// hash, and only failed logins are counted.
ServiceReply loginEmail(ServiceContext &c, AccountLimits &limits, const ServiceRequest &request)
{
    bool ok = false;
    const QJsonObject body = request.jsonBody(&ok);
    const QString email = body.value(QStringLiteral("email")).toString();
    const QString password = body.value(QStringLiteral("password")).toString();
    if (!ok || email.isEmpty() || password.isEmpty())
        return ServiceReply::badRequest();
    // While the limit holds, even the right password is refused.
    if (auto refusal = limits.passwords.refusal(request.remoteAddress, accountKey(email)))
        return *refusal;
    const qint64 userId = c.users.checkLogin(email, password);
    if (userId <= 0) {
        limits.passwords.count(request.remoteAddress, accountKey(email));
        // One text for both causes, so the reply does not tell whether the address has an account.
        return refused(QStringLiteral("邮箱或密码错误"));
    }
    return loggedIn(c, userId);
}

// Answers the login window, which asks again until the code is confirmed. Only the confirmed state
// leaves the switch; the others return their own reply and leave the code unspent.
ServiceReply scanToken(ServiceContext &c, const ServiceRequest &request)
{
    const QString code = request.jsonBody().value(QStringLiteral("code")).toString();
    qint64 userId = 0;
    switch (c.scanLogins.state(code, &userId)) {
    case ScanLoginStore::State::Unknown:
        // Exact texts: the login window tells these replies apart by them.
        return ServiceReply::refusal(ServiceReply::CodeNotFound, QStringLiteral("error code"));
    case ScanLoginStore::State::New:
        return refused(QStringLiteral("等待扫码"));
    case ScanLoginStore::State::Scanned:
        return refused(QStringLiteral("user"));
    case ScanLoginStore::State::Confirmed:
        break;
    }
    // Spent before the session is created, so that one confirmation is good for one login and a
    // repeated request does not open another session.
    c.scanLogins.spend(code);
    return loggedIn(c, userId);
}

// Sends a code for registering (noBind true) or for resetting a password (noBind false). The two
// need opposite things of the address: unregistered for the first, registered for the second.
ServiceReply sendEmailCode(ServiceContext &c, AccountLimits &limits, const ServiceRequest &request)
{
    bool ok = false;
    const QJsonObject body = request.jsonBody(&ok);
    const QString email = UserStore::normaliseEmail(body.value(QStringLiteral("email")).toString());
    const QJsonValue noBind = body.value(QStringLiteral("noBind"));
    // A missing noBind, or the text "true", is refused: toBool() would turn either into false and
    // silently treat the request as a reset.
    if (!ok || !noBind.isBool())
        return ServiceReply::badRequest();
    if (!isEmail(email))
        return ServiceReply::refusal(ServiceReply::CodeBadRequest,
                                     QStringLiteral("邮箱格式不正确"));
    const bool registering = noBind.toBool();
    const bool known = c.users.idByEmail(email) > 0;
    if (registering && known)
        return refused(QStringLiteral("该邮箱已被注册"));
    if (!registering && !known)
        return refused(QStringLiteral("该邮箱未注册"));
    // Tested after the checks above, so a request refused by them uses up none of the allowance.
    if (auto refusal = limits.sends.refusal(request.remoteAddress, accountKey(email)))
        return *refusal;
    // Counted before the code is issued, so a failed sending counts too.
    limits.sends.count(request.remoteAddress, accountKey(email));
    // The purpose is stored with the code and asked for again in consumeCode(), which keeps a
    // registration code from being used for a reset.
    const QString code = c.emailCodes.issue(email, registering ? EmailCodeStore::Purpose::Register
                                                               : EmailCodeStore::Purpose::Reset);
    if (code.isEmpty())
        return ServiceReply::refusal(500, QStringLiteral("发送失败，请稍后再试"));
    return ServiceReply::success(QStringLiteral("验证码已发送"));
}

// The common checks of registration and reset; on success *email and *password are set.
bool readCodeForm(const ServiceRequest &request, QString *email, QString *code, QString *password,
                  ServiceReply *refusal)
{
    // The outputs are filled before the checks, so they may hold unchecked text when this returns
    // false; callers must then use only *refusal.
    bool ok = false;
    const QJsonObject body = request.jsonBody(&ok);
    *email = UserStore::normaliseEmail(body.value(QStringLiteral("email")).toString());
    *code = body.value(QStringLiteral("code")).toString();
    *password = body.value(QStringLiteral("password")).toString();
    // The password's form is checked here, ahead of consumeCode(), so a malformed form neither
    // spends the code nor counts as a wrong try.
    if (!ok || code->isEmpty() || !isPasswordDigest(*password)) {
        *refusal = ServiceReply::badRequest();
        return false;
    }
    if (!isEmail(*email)) {
        *refusal =
            ServiceReply::refusal(ServiceReply::CodeBadRequest, QStringLiteral("邮箱格式不正确"));
        return false;
    }
    return true;
}

// Checks and spends the code within the limits of wrong codes; empty when accepted.
std::optional<ServiceReply> consumeCode(ServiceContext &c, AccountLimits &limits,
                                        const ServiceRequest &request, const QString &email,
                                        EmailCodeStore::Purpose purpose, const QString &code)
{
    // At the limit the code is not looked at: a correct one is refused as well, but stays unspent.
    if (auto refusal = limits.codes.refusal(request.remoteAddress, accountKey(email)))
        return refusal;
    const EmailCodeStore::Check check = c.emailCodes.consume(email, purpose, code);
    if (check == EmailCodeStore::Check::Accepted)
        return std::nullopt;
    // Every result but Accepted counts, an expired code included.
    limits.codes.count(request.remoteAddress, accountKey(email));
    return refused(check == EmailCodeStore::Check::Expired ? QStringLiteral("验证码已过期")
                                                           : QStringLiteral("验证码错误"));
}

// Creates an account from an address, a mailed code and a password digest. It does not log the
// user in: the reply carries no token.
ServiceReply registerUser(ServiceContext &c, AccountLimits &limits, const ServiceRequest &request)
{
    QString email, code, password;
    ServiceReply refusal;
    if (!readCodeForm(request, &email, &code, &password, &refusal))
        return refusal;
    // Asked again although sendEmailCode() did so, because the address may have been registered
    // since the code was sent. Doing it before consumeCode() leaves the code unspent.
    if (c.users.idByEmail(email) > 0)
        return refused(QStringLiteral("该邮箱已被注册"));
    if (auto wrong =
            consumeCode(c, limits, request, email, EmailCodeStore::Purpose::Register, code))
        return *wrong;
    const QString name = email.section(QLatin1Char('@'), 0, 0).left(10);
    if (c.users.create(email, password, name) <= 0)
        return refused(QStringLiteral("注册失败，请稍后再试"));
    return ServiceReply::success();
}

// Sets a new password with a mailed code. The steps run from checks that change nothing, through
// spending the code, to the password and the sessions.
ServiceReply forgetPassword(ServiceContext &c, AccountLimits &limits, const ServiceRequest &request)
{
    QString email, code, password;
    ServiceReply refusal;
    if (!readCodeForm(request, &email, &code, &password, &refusal))
        return refusal;
    const qint64 userId = c.users.idByEmail(email);
    if (userId <= 0)
        return refused(QStringLiteral("该邮箱未注册"));
    if (auto wrong = consumeCode(c, limits, request, email, EmailCodeStore::Purpose::Reset, code))
        return *wrong;
    // A new password ends every session that the old one opened.
    if (!c.users.setPasswordDigest(userId, password) || !c.sessions.revokeAll(userId))
        return refused(QStringLiteral("重置密码失败，请稍后再试"));
    // Open channels outlive the request that made them, so they are closed separately, and after
    // the sessions are revoked: a client that reconnects at once then no longer has a valid
    // session.
    c.notice.closeUser(userId);
    c.pk.closeUser(userId);
    return ServiceReply::success();
}

// Unbinding keeps at least one way to log in.
ServiceReply unbind(ServiceContext &c, qint64 userId, bool email)
{
    // The parameter email picks what is unbound: the address when true, QQ when false. Both
    // bindings are read from the stored record.
    const QJsonObject user = c.users.userJson(userId, true);
    const bool hasEmail = !user.value(QStringLiteral("bindEmail")).toString().isEmpty();
    const bool hasQQ = user.value(QStringLiteral("bindQQ")).toBool();
    if (email ? !hasEmail : !hasQQ)
        return refused(email ? QStringLiteral("未绑定邮箱") : QStringLiteral("未绑定QQ"));
    // The other binding must exist. With an address but no QQ, unbinding the address stops here;
    // with both bound, either may go, and the next call for the remaining one is refused.
    if (email ? !hasQQ : !hasEmail)
        return refused(QStringLiteral("至少需要保留一种登录方式"));
    // The change holds only the key being cleared; an empty address is what the check above reads
    // as "not bound".
    const QJsonObject change = email ? QJsonObject{{QStringLiteral("bindEmail"), QString()}}
                                     : QJsonObject{{QStringLiteral("bindQQ"), false}};
    if (!c.users.update(userId, change))
        return refused(QStringLiteral("解绑失败，请稍后再试"));
    return ServiceReply::success();
}

} // namespace

// The handlers keep a reference to the context, so it must outlive the router. Login routes
// receive the id of the session's user as the second argument; public routes ignore it.
void AccountRoutes::addTo(ServiceRouter &router, ServiceContext &c)
{
    using Access = ServiceRouter::Access;
    // One set of counters, owned jointly by the handlers that copy the pointer. Registration and
    // reset therefore draw on the same allowance of wrong codes, and the counts last as long as
    // the routes do.
    const auto limits = std::make_shared<AccountLimits>();
    router.add("POST", PATH + QStringLiteral("email"), Access::Public,
               [&c, limits](const ServiceRequest &r, qint64) { return loginEmail(c, *limits, r); });
    router.add("POST", PATH + QStringLiteral("token"), Access::Login,
               [&c](const ServiceRequest &, qint64 userId) {
                   // The session stays as it is: the client keeps its token.
                   return ServiceReply::success(c.users.userJson(userId, true));
               });
    router.add("POST", PATH + QStringLiteral("getScanLoginCode"), Access::Public,
               [&c](const ServiceRequest &, qint64) {
                   // An empty code means that none could be issued.
                   const QString code = c.scanLogins.issue();
                   return code.isEmpty()
                              ? ServiceReply::refusal(500, QStringLiteral("获取登录码失败"))
                              : ServiceReply::success(code);
               });
    router.add("POST", PATH + QStringLiteral("getScanToken"), Access::Public,
               [&c](const ServiceRequest &r, qint64) { return scanToken(c, r); });
    router.add(
        "POST", PATH + QStringLiteral("register"), Access::Public,
        [&c, limits](const ServiceRequest &r, qint64) { return registerUser(c, *limits, r); });
    router.add(
        "POST", PATH + QStringLiteral("forgetPassword"), Access::Public,
        [&c, limits](const ServiceRequest &r, qint64) { return forgetPassword(c, *limits, r); });
    router.add(
        "POST", PATH + QStringLiteral("sendEmailCode"), Access::Public,
        [&c, limits](const ServiceRequest &r, qint64) { return sendEmailCode(c, *limits, r); });
    router.add("POST", PATH + QStringLiteral("logoffUser"), Access::Login,
               [&c](const ServiceRequest &, qint64 userId) {
                   // Only the request is filed; the account stays usable until it is deleted.
                   return c.users.requestLogoff(userId)
                              ? ServiceReply::success()
                              : refused(QStringLiteral("发送注销申请失败，请稍后再试"));
               });
    router.add("POST", PATH + QStringLiteral("unbindEmail"), Access::Login,
               [&c](const ServiceRequest &, qint64 userId) { return unbind(c, userId, true); });
    router.add("POST", PATH + QStringLiteral("unbindQQ"), Access::Login,
               [&c](const ServiceRequest &, qint64 userId) { return unbind(c, userId, false); });
    router.add("POST", PATH + QStringLiteral("out"), Access::Login,
               [&c](const ServiceRequest &r, qint64) {
                   // Ends this session only; the user's logins on other devices go on, unlike
                   // after a password reset.
                   c.sessions.revoke(r.token());
                   // The channels opened with the token end with it.
                   const QString digest = ServiceCrypto::sha256Hex(r.token().toUtf8());
                   // The channels are looked up by the SHA-256 hex digest of the token, not by the
                   // token itself.
                   c.notice.closeToken(digest);
                   c.pk.closeToken(digest);
                   return ServiceReply::success();
               });
}
