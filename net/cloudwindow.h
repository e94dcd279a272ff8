#pragma once

#include "core/utils.h"
#include "net/cloudjobs.h"

#include <QList>
#include <QPair>

#include <functional>
#include <memory>

// A bounded number of a job's chapter requests in flight, their answers handled on the job
// in the order the requests were made, so the outcome never depends on which reply came
// first. The first request goes alone: a service that turns it away (full storage, an
// expired login, maintenance) gets one request, not a window full.
template <class T> class CloudWindow
{
public:
    using Reply = CloudJobs::Reply<T>;
    // Starts request i; its callback fills the reply and releases it (any thread).
    using Send = std::function<void(int i, const std::shared_ptr<Reply> &reply)>;
    // Handles the answer of request i on the job; false sends nothing more, but the
    // requests already on their way are still awaited and handled.
    using Handle = std::function<bool(int i, Reply &reply)>;

    static constexpr int DefaultWidth = 8;

    // Runs requests 0..count-1. False when the application exits first: answers not yet
    // handled are dropped then, as a single awaited request would be.
    static bool run(int count, int width, const Send &send, const Handle &handle)
    {
        QList<QPair<int, std::shared_ptr<Reply>>> open;
        int next = 0;
        bool sending = true;
        bool widened = false;
        while (next < count || !open.isEmpty()) {
            const int limit = widened ? qMax(1, width) : 1;
            while (sending && next < count && open.size() < limit) {
                if (Utils::isExiting())
                    return false;
                auto reply = std::make_shared<Reply>();
                open.append({next, reply});
                send(next, reply);
                ++next;
            }
            if (open.isEmpty())
                break;
            const auto [index, reply] = open.takeFirst();
            if (!reply->wait())
                return false;
            widened = widened || reply->ok;
            if (!handle(index, *reply))
                sending = false;
            CloudJobs::pace();
        }
        return true;
    }
};
