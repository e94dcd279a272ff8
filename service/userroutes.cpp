#include "service/userroutes.h"

#include "service/servicecontext.h"
#include "service/servicereply.h"
#include "service/servicerequest.h"
#include "service/servicerouter.h"
#include "service/userstore.h"

#include <QJsonObject>

void UserRoutes::addTo(ServiceRouter &router, ServiceContext &c)
{
    router.add("GET", QStringLiteral("user/action/userInfo"), ServiceRouter::Access::Login,
               [&c](const ServiceRequest &request, qint64 userId) {
                   bool ok = false;
                   const qint64 wanted = request.param(QStringLiteral("userId")).toLongLong(&ok);
                   if (!ok || wanted <= 0)
                       return ServiceReply::badRequest();
                   // Private keys only in the caller's own record.
                   const QJsonObject user = c.users.userJson(wanted, wanted == userId);
                   if (user.isEmpty())
                       return ServiceReply::refusal(ServiceReply::CodeNotFound,
                                                    QStringLiteral("用户不存在"));
                   return ServiceReply::success(user);
               });
}
