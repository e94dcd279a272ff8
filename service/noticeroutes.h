#pragma once

#include <QString>

class ServiceRouter;
struct ServiceContext;

// The "push/notice/" routes: system notices of the session's user (and those
// sent to everyone). A "userId" parameter is ignored: nobody reads another
// user's notices.
class NoticeRoutes
{
public:
    static void addTo(ServiceRouter &router, ServiceContext &context);

    // Stores a notice for a user (0: every user) and pushes it (type 100) to
    // the connected sessions; returns its id, 0 on failure.
    static qint64 push(ServiceContext &context, qint64 userId, const QString &msg);

    static constexpr int SYSTEM = 100;
};
