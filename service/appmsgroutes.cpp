/*
 * Answers a public GET for one named row of app_msgs, as JSON with its id, value and two texts.
 * The name is required; it goes into the query as a bound value and comes back in the reply.
 */
#include "service/appmsgroutes.h"

#include "service/servicecontext.h"
#include "service/servicedatabase.h"
#include "service/servicereply.h"
#include "service/servicerequest.h"
#include "service/servicerouter.h"

#include <QJsonObject>
#include <QSqlQuery>

// The handler keeps a reference to the context, so the context must outlive the routes added here.
void AppMsgRoutes::addTo(ServiceRouter &router, ServiceContext &c)
{
    router.add("GET", QStringLiteral("push/appMsg/getAppMsg"), ServiceRouter::Access::Public,
               [&c](const ServiceRequest &request, qint64) {
                   const QString name = request.param(QStringLiteral("name"));
                   if (name.isEmpty())
                       return ServiceReply::badRequest();
                   QSqlQuery query(c.db.db());
                   // A failed query and a name without a row give the same not-found reply. next()
                   // has to succeed before value() can read the columns, which are numbered in
                   // SELECT order.
                   if (!c.db.exec(query,
                                  QStringLiteral("SELECT id, value, add_text, add_text2"
                                                 " FROM app_msgs WHERE name = ?"),
                                  {name}) ||
                       !query.next())
                       return ServiceReply::refusal(ServiceReply::CodeNotFound,
                                                    QStringLiteral("记录不存在"));
                   return ServiceReply::success(QJsonObject{
                       {QStringLiteral("id"), query.value(0).toLongLong()},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("value"), query.value(1).toString()},
                       {QStringLiteral("addText"), query.value(2).toString()},
                       {QStringLiteral("addText2"), query.value(3).toString()},
                   });
               });
}
