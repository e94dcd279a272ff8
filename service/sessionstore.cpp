/*
 * Creates, looks up and deletes login sessions in the sessions table, where the SHA-256 of a token
 * stands in for the token itself. Any token coming in is hashed the same way before it is
 * compared.
 */
#include "service/sessionstore.h"

#include "service/servicecrypto.h"
#include "service/servicedatabase.h"

#include <QDateTime>

SessionStore::SessionStore(ServiceDatabase &db)
    : m_db(db)
{}

QString SessionStore::create(qint64 userId)
{
    const QString token = ServiceCrypto::newToken();
    if (token.isEmpty())
        return QString();
    if (!m_db.exec(QStringLiteral(
                       "INSERT INTO sessions(token_sha256, user_id, created_at) VALUES(?, ?, ?)"),
                   {ServiceCrypto::sha256Hex(token.toUtf8()), userId,
                    QDateTime::currentMSecsSinceEpoch()}))
        return QString();
    // The plain token exists only in this return value; it cannot be read back from the table
    // later.
    return token;
}

qint64 SessionStore::userForToken(const QString &token)
{
    if (token.isEmpty())
        return 0;
    // An unknown token yields an invalid QVariant, which converts to 0, the value for no user.
    return m_db
        .scalar(QStringLiteral("SELECT user_id FROM sessions WHERE token_sha256 = ?"),
                {ServiceCrypto::sha256Hex(token.toUtf8())})
        .toLongLong();
}

bool SessionStore::revoke(const QString &token)
{
    // A DELETE that matches no row still succeeds, so revoking an unknown token returns true.
    return m_db.exec(QStringLiteral("DELETE FROM sessions WHERE token_sha256 = ?"),
                     {ServiceCrypto::sha256Hex(token.toUtf8())});
}

bool SessionStore::revokeAll(qint64 userId)
{
    return m_db.exec(QStringLiteral("DELETE FROM sessions WHERE user_id = ?"), {userId});
}
