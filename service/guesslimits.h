#pragma once

#include "service/attemptlimiter.h"

#include <QString>
#include <QStringList>

#include <optional>

class QHostAddress;
class ServiceReply;

// Wrong answers to one kind of secret (account passwords, e-mail codes, room
// passwords), bounded over a window per client address and per target (an
// account, a room, the user who guesses). Over either bound the request is
// refused before the secret is even checked, so a flood costs the service
// no slow hashing and guessing stops whatever the number of codes or
// connections used.
class GuessLimits
{
public:
    static constexpr int CodeTooMany = 429;

    // refusalText has "%1" for the minutes to wait.
    GuessLimits(int perTarget, int perAddress, qint64 windowMs,
                const QString &refusalText = QStringLiteral("尝试次数过多，请%1分钟后再试"),
                const AttemptLimiter::Clock &clock = AttemptLimiter::Clock());

    // The refusal to send when the address or any target had its allowance.
    std::optional<ServiceReply> refusal(const QHostAddress &address, const QStringList &targets);
    // Counts one try (a wrong answer, a code sent) against the address and every target.
    void count(const QHostAddress &address, const QStringList &targets);

private:
    QString m_refusalText;
    AttemptLimiter m_byTarget;
    AttemptLimiter m_byAddress;
};
