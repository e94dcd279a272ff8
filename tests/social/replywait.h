#pragma once

#include "net/httpclient.h"
#include "tests/net/netwait.h"

#include <QCoreApplication>
#include <QEvent>
#include <QNetworkReply>

// Waits until the service client has sent every request asked for so far and handled
// every reply, those the replies asked for in turn included: a window's requests can
// then neither land in the service's log nor change the window after this point.
// The client starts requests and takes replies through queued calls to itself; they
// are delivered here, so a request still waiting for the event loop counts as open.
inline bool waitForRepliesHandled(int timeoutMs = 15000)
{
    HttpClient *client = HttpClient::instance();
    return !client || waitFor(
                          [client] {
                              QCoreApplication::sendPostedEvents(client, QEvent::MetaCall);
                              return client->findChildren<QNetworkReply *>().isEmpty();
                          },
                          timeoutMs);
}
