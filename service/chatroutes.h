#pragma once

class ServiceRouter;
struct ServiceContext;

// The "push/chat/" routes: private chat. The sender is always the session's
// user. A message reaches the receiver at once on the notice channel when it
// is connected (type = content type), else it waits for "getUserChats"; the
// sender's other sessions get it as 110 + content type.
class ChatRoutes
{
public:
    static void addTo(ServiceRouter &router, ServiceContext &context);

    static constexpr int MAX_CONTENT = 1000; // UTF-16 units
    static constexpr int SELF_ECHO = 110;
};
