#pragma once

class ServiceRouter;
struct ServiceContext;

// The "user/action/" routes: a user's record.
class UserRoutes
{
public:
    static void addTo(ServiceRouter &router, ServiceContext &context);
};
