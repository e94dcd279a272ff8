#pragma once

#include "net/cloudjobs.h"
#include "net/httpclient.h"
#include "tests/support/servicefixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkReply>
#include <QTest>
#include <QThreadPool>

#include <functional>

// Spins the test's event loop (the client's GUI thread) until done() holds or
// the time is up; true when it held. Replies are only delivered while it spins.
inline bool waitFor(const std::function<bool()> &done, int timeoutMs = 15000)
{
    return QTest::qWaitFor(done, timeoutMs);
}

// Stops the service and waits until the client has let go of every reply. For a
// test that leaves a request in flight (one the service holds, "stall-once"):
// a reply still open when the program ends leaves its transfer objects behind
// in the network thread, never freed.
inline bool endRepliesInFlight(ServiceFixture &service)
{
    service.stop();
    const HttpClient *client = HttpClient::instance();
    return !client ||
           waitFor([client] { return client->findChildren<QNetworkReply *>().isEmpty(); });
}

// Nothing of the program's cloud work runs right now: no cloud job and no job of the global
// pool (where exports pull chapters) runs, and the client has no reply open. What the jobs
// sent has reached the service; what they posted to the GUI thread may not be handled yet,
// and handling it may start more work.
inline bool cloudWorkIdle()
{
    const HttpClient *client = HttpClient::instance();
    return CloudJobs::pool()->activeThreadCount() == 0 &&
           QThreadPool::globalInstance()->activeThreadCount() == 0 &&
           (!client || client->findChildren<QNetworkReply *>().isEmpty());
}

// Waits until the cloud work started so far has ended and told all it had to: the work is
// idle (see cloudWorkIdle) after everything it posted to the GUI thread has been handled,
// the requests and jobs that handling started in turn included. Notices counted after
// this are all the notices of that work. False when work still runs at the time-out.
inline bool waitForCloudWorkTold(int timeoutMs = 30000)
{
    QDeadlineTimer deadline(timeoutMs);
    do {
        if (!waitFor(cloudWorkIdle, int(deadline.remainingTime())))
            return false;
        // The client starts its requests through queued calls to itself: they go out here.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        if (cloudWorkIdle())
            return true;
    } while (!deadline.hasExpired());
    return false;
}

// The newest request to path in the service's request log; empty when none.
inline QJsonObject lastRequest(ServiceFixture &service, const QString &path)
{
    const QJsonArray log = service.requests();
    for (qsizetype i = log.size() - 1; i >= 0; --i) {
        const QJsonObject entry = log.at(i).toObject();
        if (entry.value(QStringLiteral("path")).toString() == path)
            return entry;
    }
    return QJsonObject();
}

// Whether a logged request carries the header, and its value (names compared
// without regard to case, as HTTP does).
inline bool hasHeader(const QJsonObject &entry, const QString &name, QString *value = nullptr)
{
    const QJsonArray headers = entry.value(QStringLiteral("headers")).toArray();
    for (const QJsonValue &header : headers) {
        const QJsonArray pair = header.toArray();
        if (pair.at(0).toString().compare(name, Qt::CaseInsensitive) == 0) {
            if (value)
                *value = pair.at(1).toString();
            return true;
        }
    }
    return false;
}

inline QString headerValue(const QJsonObject &entry, const QString &name)
{
    QString value;
    hasHeader(entry, name, &value);
    return value;
}
