// The login store of CloudUtil: who is logged in, kept in the settings group
// "Login" with a small in-memory cache of the token and the user id.

#include "net/cloudutil.h"

#include "core/constants.h"
#include "core/encryptutil.h"
#include "core/settingutil.h"

#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>

namespace {
const QString kLogin = QStringLiteral("Login");
const QString kUserToken = QStringLiteral("UserToken");
const QString kUserMsg = QStringLiteral("UserMsg");

// Pool threads read the token (request headers) and the id while the GUI
// thread stores a login. One lock covers the cache and the settings access
// that fills it, so a fill that raced a new login can never bring the old
// token back.
struct LoginCache
{
    QMutex mutex;
    QString token;     // empty: not loaded yet
    qint64 userId = 0; // 0 or less: not loaded yet
};

LoginCache &cache()
{
    static LoginCache instance;
    return instance;
}

// The token's key: the application signature's UTF-8 bytes (AES-256 uses the first 32).
QByteArray tokenKey()
{
    return APP_SIGN.toUtf8();
}

User readUserLocked(LoginCache &c)
{
    const QVariant stored = SettingUtil::value(kLogin, kUserMsg);
    if (!stored.isValid()) {
        c.userId = 0;
        return User();
    }
    const User user(QJsonDocument::fromJson(stored.toString().toUtf8()).object());
    c.userId = user.getId();
    return user;
}
} // namespace

User CloudUtil::getUserMsg()
{
    LoginCache &c = cache();
    QMutexLocker locker(&c.mutex);
    return readUserLocked(c);
}

qint64 CloudUtil::getUserId()
{
    LoginCache &c = cache();
    QMutexLocker locker(&c.mutex);
    if (c.userId <= 0)
        readUserLocked(c);
    return c.userId;
}

QString CloudUtil::getToken()
{
    LoginCache &c = cache();
    QMutexLocker locker(&c.mutex);
    if (c.token.isEmpty()) {
        const QByteArray stored = SettingUtil::value(kLogin, kUserToken).toByteArray();
        // A value that does not decrypt is logged by EncryptUtil (without the
        // data) and reads as no token: the service then asks for a new login.
        if (!stored.isEmpty())
            c.token = QString::fromUtf8(EncryptUtil::decryptAES(tokenKey(), stored));
    }
    return c.token;
}

bool CloudUtil::isBanned()
{
    return getUserMsg().getBanned();
}

void CloudUtil::saveLogin(const QString &token, const QJsonObject &user)
{
    const QByteArray encrypted =
        token.isEmpty() ? QByteArray() : EncryptUtil::encryptAES(tokenKey(), token.toUtf8());
    const QString record = QString::fromUtf8(QJsonDocument(user).toJson(QJsonDocument::Compact));
    LoginCache &c = cache();
    QMutexLocker locker(&c.mutex);
    SettingUtil::setValue(kLogin, kUserToken, encrypted);
    SettingUtil::setValue(kLogin, kUserMsg, record);
    c.token = token;
    c.userId = JsonEntity::toLong(user.value(QStringLiteral("id")));
}

void CloudUtil::setUserMsg(const QJsonObject &user)
{
    const QString record = QString::fromUtf8(QJsonDocument(user).toJson(QJsonDocument::Compact));
    QMutexLocker locker(&cache().mutex);
    SettingUtil::setValue(kLogin, kUserMsg, record);
}

void CloudUtil::setUserMsg(const User &user)
{
    setUserMsg(user.getJson());
}
