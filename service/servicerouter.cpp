/*
 * Keeps the route table as a hash from method and path to access level and handler.
 */
#include "service/servicerouter.h"

#include "service/servicereply.h"

namespace {

QString routeKey(const QByteArray &method, const QString &path)
{
    // Gives keys such as "GET user/action/userInfo"; the match is exact and case-sensitive.
    return QString::fromLatin1(method) + QLatin1Char(' ') + path;
}

} // namespace

void ServiceRouter::add(const QByteArray &method, const QString &path, Access access,
                        Handler handler)
{
    // Checked in debug builds only; elsewhere a second insert replaces the first route.
    Q_ASSERT(!m_routes.contains(routeKey(method, path)));
    m_routes.insert(routeKey(method, path), Route{access, std::move(handler)});
}

const ServiceRouter::Route *ServiceRouter::find(const QByteArray &method, const QString &path) const
{
    const auto it = m_routes.constFind(routeKey(method, path));
    // Points into m_routes, so a later add() may invalidate it.
    return it == m_routes.constEnd() ? nullptr : &it.value();
}
