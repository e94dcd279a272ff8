#pragma once

class ServiceRouter;
struct ServiceContext;

// The "push/appMsg/" route: named application records (the latest desktop
// version, "window_version").
class AppMsgRoutes
{
public:
    static void addTo(ServiceRouter &router, ServiceContext &context);
};
