#pragma once

#include <memory>

class QHttpServerResponder;
class ServiceReply;

// A handle on the answer to one request: copyable, so a reply can be sent
// later (a delayed reply) or never (a stalled one). Sending twice, or after
// the client has gone, does nothing.
class ServiceResponse
{
public:
    explicit ServiceResponse(QHttpServerResponder &&responder);
    ~ServiceResponse();

    void send(const ServiceReply &reply) const;
    // The connection is still open and nothing has been sent yet.
    bool isPending() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};
