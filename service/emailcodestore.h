#pragma once

#include <QString>

#include <functional>

class ServiceDatabase;

// The six-digit codes the service "mails" for registration and password reset.
// No mail leaves this machine: with a data folder each message is written to
// <data>/outbox/ for the person at the keyboard; tests read codes through the
// control routes. A code serves once, expires after ten minutes and is spent
// after five wrong tries.
class EmailCodeStore
{
public:
    enum class Purpose
    {
        Register,
        Reset
    };
    enum class Check
    {
        Accepted,
        Wrong,
        Expired
    };

    // Told of every code that was issued (after it was delivered and stored).
    using IssuedHandler =
        std::function<void(const QString &email, Purpose purpose, const QString &code)>;

    EmailCodeStore(ServiceDatabase &db, const QString &outboxDir,
                   IssuedHandler issued = IssuedHandler());

    static QString purposeName(Purpose purpose);

    // Issues and delivers a new code (earlier codes of the same address and
    // purpose stop counting); returns it, empty when it could not be delivered.
    QString issue(const QString &email, Purpose purpose);
    // Checks and, when accepted, spends the code.
    Check consume(const QString &email, Purpose purpose, const QString &code);
    // The newest live code of an address (any purpose), for the control routes.
    QString latest(const QString &email, QString *purpose = nullptr);

    static const int LIFETIME_MS = 10 * 60 * 1000;
    static const int MAX_FAILURES = 5;

private:
    bool deliver(const QString &email, Purpose purpose, const QString &code);

    ServiceDatabase &m_db;
    QString m_outboxDir;
    IssuedHandler m_issued;
};
