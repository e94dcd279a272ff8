#pragma once

class ServiceRouter;
struct ServiceContext;

// The "acl/login/" routes: logins (password, token, QR code), registration,
// password reset, e-mail codes, unbinding, deletion request and log-out.
class AccountRoutes
{
public:
    static void addTo(ServiceRouter &router, ServiceContext &context);
};
