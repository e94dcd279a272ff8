#pragma once

#include <QJsonObject>
#include <QString>

#include <functional>

class ServiceDatabase;
QT_BEGIN_NAMESPACE
class QSqlRecord;
QT_END_NAMESPACE

// The service's user accounts. Records go out in the wire form of a user
// (keys "id", "name", "bindEmail", ...); another user's record leaves out the
// private keys (binding, coins, storage, ban state).
class UserStore
{
public:
    explicit UserStore(ServiceDatabase &db);

    // Creates an account; the login secret is the password digest as the
    // client sends it, stored salted and slow-hashed. Returns the id, 0 on failure.
    qint64 create(const QString &email, const QString &passwordDigest, const QString &name);
    // Sets fields given in the wire form ("name", "coinCount", ...); unknown keys
    // and "id" are ignored; the login secret is never set here.
    bool update(qint64 id, const QJsonObject &fields);
    bool setPasswordDigest(qint64 id, const QString &passwordDigest);
    // Files the user's request to delete the account.
    bool requestLogoff(qint64 id);

    bool exists(qint64 id);
    qint64 idByEmail(const QString &email);
    // The id of the account with this e-mail whose secret matches, else 0.
    qint64 checkLogin(const QString &email, const QString &passwordDigest);

    // The wire record; an empty object when there is no such user.
    QJsonObject userJson(qint64 id, bool self);
    // The same from a row of "SELECT * FROM users" (joined columns are ignored).
    QJsonObject userJson(const QSqlRecord &row, bool self);

    // Takes amount from the token coins first, then the coins; false and no
    // change when the two together are too few.
    bool spendCoins(qint64 id, qint64 amount);
    // Adds token coins and experience (experience never below 0); returns the
    // experience actually added (negative for a deduction).
    qint64 reward(qint64 id, qint64 tokenCoins, qint64 experience);
    bool isBanned(qint64 id);

    // Whether a user is connected to the service (for "online").
    void setOnlineCheck(std::function<bool(qint64)> check) { m_isOnline = std::move(check); }

    static QString normaliseEmail(const QString &email);
    // Upper-case hex MD5 of the UTF-8 password: what the client sends.
    static QString passwordDigest(const QString &password);

private:
    ServiceDatabase &m_db;
    std::function<bool(qint64)> m_isOnline;
};
