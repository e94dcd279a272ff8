/*
 * Keeps two sets of counts, by client address and by target, and refuses while either still has
 * time to wait. refusal() records nothing itself; the caller reports a try through count(), which
 * charges the address and the targets together.
 */
#include "service/guesslimits.h"

#include "service/servicelog.h"
#include "service/servicereply.h"

#include <QHostAddress>

namespace {

QString addressKey(const QHostAddress &address)
{
    // An IPv4 client reached over an IPv6 socket counts as its IPv4 address.
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : address.toString();
}

} // namespace

GuessLimits::GuessLimits(int perTarget, int perAddress, qint64 windowMs, const QString &refusalText,
                         const AttemptLimiter::Clock &clock)
    : m_refusalText(refusalText)
    , m_byTarget(perTarget, windowMs, clock)
    , m_byAddress(perAddress, windowMs, clock)
{}

std::optional<ServiceReply> GuessLimits::refusal(const QHostAddress &address,
                                                 const QStringList &targets)
{
    // The longest wait decides, so the time told to the client covers the address and every
    // target.
    qint64 wait = m_byAddress.waitMs(addressKey(address));
    for (const QString &target : targets)
        wait = qMax(wait, m_byTarget.waitMs(target));
    if (wait <= 0)
        return std::nullopt;
    qCInfo(lcService) << "GuessLimits: refused, too many tries";
    // Rounds up, so that the client is not sent back too early: 61000 ms gives (61000 + 59999) /
    // 60000 = 2 minutes.
    const qint64 minutes = qMax<qint64>(1, (wait + 59999) / 60000);
    return ServiceReply::refusal(CodeTooMany, m_refusalText.arg(minutes));
}

void GuessLimits::count(const QHostAddress &address, const QStringList &targets)
{
    m_byAddress.record(addressKey(address));
    for (const QString &target : targets)
        m_byTarget.record(target);
}
