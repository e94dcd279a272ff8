#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>

class ServiceReply;
class ServiceRequest;

// The API's routes by method and path. A route that needs a login gets the
// user of the request's session; the user never comes from a parameter.
class ServiceRouter
{
public:
    enum class Access
    {
        Public,
        Login
    };
    using Handler = std::function<ServiceReply(const ServiceRequest &, qint64 userId)>;

    struct Route
    {
        Access access = Access::Login;
        Handler handler;
    };

    void add(const QByteArray &method, const QString &path, Access access, Handler handler);
    // The route for a request, or nullptr.
    const Route *find(const QByteArray &method, const QString &path) const;

private:
    QHash<QString, Route> m_routes;
};
