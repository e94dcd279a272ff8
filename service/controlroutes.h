#pragma once

#include <QJsonObject>

class ReplyOverrides;
class RequestLog;
class ServiceReply;
class ServiceRequest;
struct ServiceContext;

// The control routes under "/__test/" that tests use to arrange and inspect
// the service. They exist only when the service runs with test hooks and
// answer only requests from this machine (PennoraService checks both).
//
//   POST __test/user           create a user, or set fields of user "id";
//                              "password" (plain), "login": true adds a session token
//   POST __test/email-code     {"email"}: the newest live code and its purpose
//   POST __test/scan           {"code","userId"}: the phone scanned the QR code
//   POST __test/confirm        {"code"}: the phone confirmed the login
//   POST __test/reply-once     {"path","status","body","delayMs"}: the next request to
//                              path gets that literal reply, or without "body" the
//                              ordinary reply after delayMs
//   POST __test/stall-once     {"path"}: the next request to path gets no reply
//   POST __test/held           {"delayed"}: ordinary replies held by delayMs not given yet
//   GET  __test/requests       the request log
//   POST __test/requests/clear empties the request log
//   POST __test/app-msg        {"name","value","addText","addText2"}: sets an app record
//   POST __test/notice         {"userId" (0: everyone),"msg"}: stores a system notice and
//                              pushes it (type 100) on the notice channel; data: its id
//   POST __test/push-frame     {"channel":"notice"|"pk","userId", "frame": {...} or
//                              "text": "..."}: sends one frame as it is to the user's
//                              connections; data: how many got it
//   POST __test/revoke         {"token"}: ends the session; its channel connections
//                              are closed with 1008; data: how many were closed
//   POST __test/drop-channels  {"channel":"notice"|"pk" (absent: both),"userId" (0: all)}:
//                              drops connections as a broken network would; data: how many
//   POST __test/close-room     {"roomId","reason"}: 210 to every member, the room ends
//   POST __test/channels       {"clear": bool}: per channel the open connections
//                              ("userId","token" label,"since"), "accepted", "refused"
//                              and the frames clients sent ("received"); clear empties those
//   POST __test/mutate-once    {"path","pointer","value"} or {"path","pointer","remove":true}:
//                              the next ordinary reply to path has the value at pointer
//                              (keys and indexes from the envelope: "/data/uploadSubs/0/
//                              position") replaced, or removed
//   POST __test/corrupt-text   {"chapId","mode":"corrupt"|"empty"|"absent"|"set","text"}:
//                              replaces a stored chapter text (not decodable, "", none, or
//                              the given text), leaving its md5, text time and length
//   POST __test/cloud-state    {"userId"}: the user's cloud store, deleted records included:
//                              "books":[{"bookId",...,"deleted","subs":[{"id","subId",
//                              "subName",...,"deleted","chaps":[{chapter record,"textBase64"
//                              (null: none),"deleted","historyCount"}]}]}], "usedCapacity",
//                              "maxCapacity". The quota is set with __test/user
//                              {"id","maxCapacity"} (0: unlimited)
//   POST __test/day-records    {"userId","addList":[...]}: stores writing records as
//                              "user/action/addDayCount" does
//   POST __test/user-lives     {"userId","lines":[{"text","createdAt"}...]}: adds activity
//                              lines in that order (the feed lists the newest first)
class ControlRoutes
{
public:
    ControlRoutes(ServiceContext &context, RequestLog &log, ReplyOverrides &overrides);

    ServiceReply handle(const ServiceRequest &request);

private:
    ServiceReply user(const ServiceRequest &request);
    ServiceReply emailCode(const ServiceRequest &request);
    ServiceReply scan(const ServiceRequest &request, bool confirm);
    ServiceReply replyOnce(const ServiceRequest &request, bool stall);
    ServiceReply appMsg(const ServiceRequest &request);
    ServiceReply pushFrame(const QJsonObject &body);
    ServiceReply revoke(const QJsonObject &body);
    ServiceReply dropChannels(const QJsonObject &body);
    ServiceReply channels(const QJsonObject &body);
    ServiceReply mutateOnce(const QJsonObject &body);

    ServiceContext &m_context;
    RequestLog &m_log;
    ReplyOverrides &m_overrides;
};
