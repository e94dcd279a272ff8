#pragma once

class ServiceRouter;
struct ServiceContext;

// The "cloud/action/" routes: they read the request and hand over to
// CloudStore, always for the session's user.
class CloudRoutes
{
public:
    static void addTo(ServiceRouter &router, ServiceContext &context);
};
