#pragma once

#include <QString>

class ServiceDatabase;

// Login sessions. A token is handed out once and kept only as its SHA-256,
// so neither the database nor a log ever holds a usable token.
class SessionStore
{
public:
    explicit SessionStore(ServiceDatabase &db);

    // A new session for the user; returns its token, empty on failure.
    QString create(qint64 userId);
    // The user of a live session, 0 for an empty, unknown or revoked token.
    qint64 userForToken(const QString &token);
    bool revoke(const QString &token);
    bool revokeAll(qint64 userId);

private:
    ServiceDatabase &m_db;
};
