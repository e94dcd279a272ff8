#pragma once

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
//   GET  __test/requests       the request log
//   POST __test/requests/clear empties the request log
//   POST __test/app-msg        {"name","value","addText","addText2"}: sets an app record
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

    ServiceContext &m_context;
    RequestLog &m_log;
    ReplyOverrides &m_overrides;
};
