#pragma once

class ServiceRouter;
struct ServiceContext;

// The "user/friend/" routes: follows and fans of the session's user, and
// anyone's follow counts.
class FriendRoutes
{
public:
    static void addTo(ServiceRouter &router, ServiceContext &context);
};
