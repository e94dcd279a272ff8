/*
 * Sends at most one reply per request through a state that the copies of a handle share, and drops
 * a reply whose connection has closed.
 */
#include "service/serviceresponse.h"

#include "service/httprequestguard.h"
#include "service/servicereply.h"

#include <QHttpServerResponder>
#include <QPointer>
#include <QTcpSocket>

struct ServiceResponse::State
{
    // Members are initialised in declaration order, so the socket is read from the responder after
    // it has been moved in.
    explicit State(QHttpServerResponder &&r)
        : responder(std::move(r))
        , socket(responder.socket())
    {}
    QHttpServerResponder responder;
    // Becomes null by itself when the socket is deleted, which isPending() relies on.
    QPointer<QTcpSocket> socket;
    bool sent = false;
};

ServiceResponse::ServiceResponse(QHttpServerResponder &&responder)
    : m_state(std::make_shared<State>(std::move(responder)))
{}

ServiceResponse::~ServiceResponse() = default;

bool ServiceResponse::isPending() const
{
    return !m_state->sent && m_state->socket && m_state->socket->isOpen();
}

void ServiceResponse::send(const ServiceReply &reply) const
{
    if (!isPending())
        return;
    // Set in the shared state, so a second send() through another copy does nothing.
    m_state->sent = true;
    m_state->responder.write(reply.body, {{"Content-Type", reply.contentType}},
                             static_cast<QHttpServerResponder::StatusCode>(reply.httpStatus));
    // A client that does not read its answers gets no more of them for a while.
    HttpRequestGuard::answerWritten(m_state->socket);
}
