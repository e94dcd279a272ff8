/*
 * Binds the HTTP actions of the competition rooms to PkRooms. A handler that takes parameters
 * parses them first and answers badRequest when a needed one is missing or malformed; the rest is
 * decided by the room method, whose reply goes back as it is. The acting user is the id the router
 * hands in, not a form value. Create and update share one settings reader, and entering a room
 * also passes through a guess limiter shared by its requests.
 */
#include "service/pkroutes.h"

#include "service/guesslimits.h"
#include "service/pkrooms.h"
#include "service/servicecontext.h"
#include "service/servicereply.h"
#include "service/servicerequest.h"
#include "service/servicerouter.h"

#include <memory>

namespace {

const QString PATH = QStringLiteral("pk/action/");
// The refusal code of a room's password check (asked for, or wrong).
const int CODE_PASSWORD = -10;

// Reads the settings the form carries; a key that is present must be well
// formed. With required, every key of an update must be there.
bool readSettings(const ServiceRequest &r, bool required, PkRooms::Settings *s)
{
    // An absent key passes only when not required, and then leaves the default of Settings in
    // place. The range test must come before the cast: 4294967297 would otherwise narrow to 1 and
    // look like a valid setting.
    const auto number = [&r, required](const QString &key, int *out) {
        if (!r.hasParam(key))
            return !required;
        qint64 value = 0;
        if (!r.intParam(key, &value) || value < INT_MIN || value > INT_MAX)
            return false;
        *out = int(value);
        return true;
    };
    const auto flag = [&r, required](const QString &key, bool *out) {
        if (!r.hasParam(key))
            return !required;
        return r.boolParam(key, out);
    };
    // Text is taken as it comes, so a key that is present but empty counts as given and overwrites
    // the default.
    const auto text = [&r, required](const QString &key, QString *out) {
        if (!r.hasParam(key))
            return !required;
        *out = r.param(key);
        return true;
    };
    // Reading stops at the first bad key with the earlier fields already written, so a caller must
    // drop the settings on false. An update does not read equipmentLimit at all: the field keeps
    // its default of 0 there, whatever the form says.
    return number(QStringLiteral("pkType"), &s->pkType) &&
           number(QStringLiteral("pkCount"), &s->pkCount) &&
           number(QStringLiteral("maxLen"), &s->maxLen) &&
           text(QStringLiteral("pkMsg"), &s->pkMsg) && flag(QStringLiteral("isLock"), &s->isLock) &&
           text(QStringLiteral("password"), &s->password) &&
           flag(QStringLiteral("canChat"), &s->canChat) &&
           (required || number(QStringLiteral("equipmentLimit"), &s->equipmentLimit));
}

} // namespace

// The handlers keep a reference to c, so the context must outlive the router's use of them.
void PkRoutes::addTo(ServiceRouter &router, ServiceContext &c)
{
    using Access = ServiceRouter::Access;
    // Offset counts from 0 and count must be at least 1; both keys are required. The user id is
    // unused because the list does not depend on who asks.
    router.add("GET", PATH + QStringLiteral("getPkRooms"), Access::Login,
               [&c](const ServiceRequest &r, qint64) {
                   qint64 offset = 0, count = 0;
                   if (!r.intParam(QStringLiteral("offset"), &offset) ||
                       !r.intParam(QStringLiteral("count"), &count) || offset < 0 || count <= 0)
                       return ServiceReply::badRequest();
                   return c.rooms.list(offset, count);
               });
    // Keys the form leaves out take their defaults: a form with only pkCount=500 asks for an
    // unlocked room with maxLen 10.
    router.add("POST", PATH + QStringLiteral("createPkRoom"), Access::Login,
               [&c](const ServiceRequest &r, qint64 userId) {
                   PkRooms::Settings settings;
                   if (!readSettings(r, false, &settings))
                       return ServiceReply::badRequest();
                   return c.rooms.create(userId, settings);
               });
    // Wrong room passwords per room, per user and per address over ten minutes:
    // a six-digit password must not fall to a loop.
    const auto passwords = std::make_shared<GuessLimits>(10, 30, 10 * 60 * 1000);
    // The limiter is held by shared pointer, so copies of this handler count into the same object.
    router.add("POST", PATH + QStringLiteral("enterPkRoom"), Access::Login,
               [&c, passwords](const ServiceRequest &r, qint64 userId) {
                   qint64 roomId = 0;
                   if (!r.intParam(QStringLiteral("pkRoomId"), &roomId) || roomId <= 0)
                       return ServiceReply::badRequest();
                   const QString password = r.param(QStringLiteral("password"));
                   // The prefixes keep the two kinds of id apart: room 7 counts as "room:7" and
                   // user 7 as "user:7".
                   const QStringList guessers{QStringLiteral("room:%1").arg(roomId),
                                              QStringLiteral("user:%1").arg(userId)};
                   // Asked before enter, so a refused guess never reaches the password check. An
                   // empty password is no guess: it skips the limiter, and a room without a lock
                   // can still be entered while guesses are refused.
                   if (!password.isEmpty()) {
                       if (auto refusal = passwords->refusal(r.remoteAddress, guessers))
                           return *refusal;
                   }
                   ServiceReply reply = c.rooms.enter(userId, roomId, password,
                                                      QString::fromUtf8(r.header("equipment")));
                   // The same code answers a missing password and a wrong one, so the empty case
                   // is left out here too; otherwise merely being asked for the password would use
                   // up guesses.
                   if (reply.code == CODE_PASSWORD && !password.isEmpty())
                       passwords->count(r.remoteAddress, guessers);
                   return reply;
               });
    // Every key is required here because Settings cannot tell a missing value from a default: a
    // form without maxLen would otherwise reset the room to 10.
    router.add("POST", PATH + QStringLiteral("updatePkRoom"), Access::Login,
               [&c](const ServiceRequest &r, qint64 userId) {
                   PkRooms::Settings settings;
                   if (!readSettings(r, true, &settings))
                       return ServiceReply::badRequest();
                   return c.rooms.update(userId, settings);
               });
    router.add("POST", PATH + QStringLiteral("prepare"), Access::Login,
               [&c](const ServiceRequest &r, qint64 userId) {
                   bool ready = false;
                   if (!r.boolParam(QStringLiteral("isReady"), &ready))
                       return ServiceReply::badRequest();
                   return c.rooms.prepare(userId, ready);
               });
    // Nothing is read from the form; PkRooms gets only the user and has to find the room from
    // that.
    router.add("POST", PATH + QStringLiteral("startPkRoom"), Access::Login,
               [&c](const ServiceRequest &, qint64 userId) { return c.rooms.start(userId); });
    router.add("POST", PATH + QStringLiteral("kickPkUser"), Access::Login,
               [&c](const ServiceRequest &r, qint64 userId) {
                   qint64 kicked = 0;
                   if (!r.intParam(QStringLiteral("kickUserId"), &kicked) || kicked <= 0)
                       return ServiceReply::badRequest();
                   return c.rooms.kick(userId, kicked);
               });
    router.add("POST", PATH + QStringLiteral("leavePkRoom"), Access::Login,
               [&c](const ServiceRequest &, qint64 userId) { return c.rooms.leave(userId); });
}
