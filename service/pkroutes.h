#pragma once

class ServiceRouter;
struct ServiceContext;

// The "pk/action/" routes: they read the form and hand over to PkRooms.
// Only the room settings are read from a form; any other key (an id, an
// owner, a running flag) is ignored.
class PkRoutes
{
public:
    static void addTo(ServiceRouter &router, ServiceContext &context);
};
