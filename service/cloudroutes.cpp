/*
 * Ties each cloud path to a CloudStore call. A handler reads what its route needs from the
 * request, answers badRequest when that cannot be read, and otherwise returns the store's reply
 * unchanged for the user id the router gave it. arrayRoute and idRoute build the handlers of the
 * two common forms; the rest are written out in addTo. Handlers that use the context hold it by
 * reference, so it must outlive the router.
 */
#include "service/cloudroutes.h"

#include "service/cloudstore.h"
#include "service/servicecontext.h"
#include "service/servicereply.h"
#include "service/servicerequest.h"
#include "service/servicerouter.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

const QString PATH = QStringLiteral("cloud/action/");

// A JSON parameter; false when it is absent or not of the wanted kind.
bool jsonParam(const ServiceRequest &r, const QString &key, QJsonDocument *doc)
{
    if (!r.hasParam(key))
        return false;
    QJsonParseError error;
    *doc = QJsonDocument::fromJson(r.param(key).toUtf8(), &error);
    // Only the syntax is judged here: an object and an array both parse, so callers test the kind
    // themselves.
    return error.error == QJsonParseError::NoError;
}

using ArrayHandler = ServiceReply (CloudStore::*)(qint64, const QJsonArray &);

ServiceRouter::Handler arrayRoute(ServiceContext &c, const QString &key, ArrayHandler handler)
{
    // The key and the member pointer are copied, because the handler runs after arrayRoute has
    // returned.
    return [&c, key, handler](const ServiceRequest &r, qint64 userId) {
        QJsonDocument doc;
        if (!jsonParam(r, key, &doc) || !doc.isArray())
            return ServiceReply::badRequest();
        return (c.cloud.*handler)(userId, doc.array());
    };
}

ServiceRouter::Handler idRoute(const QString &key,
                               std::function<ServiceReply(qint64 userId, qint64 id)> handler)
{
    return [key, handler](const ServiceRequest &r, qint64 userId) {
        qint64 id = 0;
        // Zero and negative ids are passed on. The store's queries match the id together with the
        // user, so another user's record is answered as not found.
        if (!r.intParam(key, &id))
            return ServiceReply::badRequest();
        return handler(userId, id);
    };
}

} // namespace

void CloudRoutes::addTo(ServiceRouter &router, ServiceContext &c)
{
    using Access = ServiceRouter::Access;
    const QString bookId = QStringLiteral("bookId");
    const QString chapId = QStringLiteral("chapId");
    router.add("POST", PATH + QStringLiteral("getAllUserBooks"), Access::Login,
               [&c](const ServiceRequest &, qint64 userId) { return c.cloud.allBooks(userId); });
    router.add("POST", PATH + QStringLiteral("getUserBook"), Access::Login,
               idRoute(bookId,
                       [&c](qint64 userId, qint64 id) { return c.cloud.book(userId, id, false); }));
    // The same store call as getUserBook, with the cover added to the answer.
    router.add(
        "POST", PATH + QStringLiteral("getUserBookImg"), Access::Login,
        idRoute(bookId, [&c](qint64 userId, qint64 id) { return c.cloud.book(userId, id, true); }));
    router.add(
        "POST", PATH + QStringLiteral("getUserChap"), Access::Login,
        idRoute(chapId, [&c](qint64 userId, qint64 id) { return c.cloud.chapter(userId, id); }));
    // Unlike getUserChap, this also answers for a deleted chapter whose last text is still kept.
    router.add("POST", PATH + QStringLiteral("getUserChapText"), Access::Login,
               idRoute(chapId,
                       [&c](qint64 userId, qint64 id) { return c.cloud.chapterText(userId, id); }));
    router.add("POST", PATH + QStringLiteral("uploadMsg"), Access::Login,
               [&c](const ServiceRequest &r, qint64 userId) {
                   // The request body itself is the book here, not a form parameter.
                   bool ok = false;
                   const QJsonObject book = r.jsonBody(&ok);
                   if (!ok)
                       return ServiceReply::badRequest();
                   return c.cloud.upload(userId, book);
               });
    router.add("POST", PATH + QStringLiteral("uploadUserChap"), Access::Login,
               [&c](const ServiceRequest &r, qint64 userId) {
                   QJsonDocument doc;
                   const QString text = r.param(QStringLiteral("textBase64"));
                   // isNull tells a null text from an empty one, which goes on to the store as an
                   // emptied chapter.
                   if (!jsonParam(r, QStringLiteral("uploadChapJson"), &doc) || !doc.isObject() ||
                       text.isNull())
                       return ServiceReply::badRequest();
                   return c.cloud.uploadText(userId, doc.object(), text);
               });
    // The elements are not checked here: the store refuses the whole list if one of them is not an
    // object, before it opens a transaction.
    router.add("POST", PATH + QStringLiteral("deleteUserBooks"), Access::Login,
               arrayRoute(c, QStringLiteral("uploadMsgsJson"), &CloudStore::deleteBooks));
    router.add("POST", PATH + QStringLiteral("deleteUserSubs"), Access::Login,
               arrayRoute(c, QStringLiteral("uploadSubsJson"), &CloudStore::deleteSubs));
    router.add("POST", PATH + QStringLiteral("deleteUserChaps"), Access::Login,
               arrayRoute(c, QStringLiteral("uploadChapsJson"), &CloudStore::deleteChaps));
}
