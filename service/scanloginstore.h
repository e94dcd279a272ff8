#pragma once

#include <QString>

class ServiceDatabase;

// Codes of the QR-code login. A code goes new -> scanned (by the phone of a
// user) -> confirmed; a confirmed code is handed over once and then spent.
// Codes expire five minutes after they were issued.
class ScanLoginStore
{
public:
    enum class State
    {
        Unknown,
        New,
        Scanned,
        Confirmed
    };

    explicit ScanLoginStore(ServiceDatabase &db);

    QString issue();
    // The state of a live code; Unknown for an unknown, spent or expired code.
    State state(const QString &code, qint64 *userId = nullptr);
    bool scan(const QString &code, qint64 userId);
    bool confirm(const QString &code);
    // Spends a confirmed code.
    void spend(const QString &code);

    static const int LIFETIME_MS = 5 * 60 * 1000;

private:
    ServiceDatabase &m_db;
};
