#pragma once

#include <QtGlobal>

QT_BEGIN_NAMESPACE
class QJsonArray;
QT_END_NAMESPACE
class ServiceReply;
class ServiceRouter;
struct ServiceContext;

// The "user/action/" routes: user records, rankings, writing records,
// profile changes, experience and coins, sign-in and tasks.
class UserRoutes
{
public:
    static void addTo(ServiceRouter &router, ServiceContext &context);
    // Stores writing records of a user as "addDayCount" does (also for the
    // control routes): figures, experience, tasks and competition progress.
    static ServiceReply addRecords(ServiceContext &context, qint64 userId, const QJsonArray &list);
};
