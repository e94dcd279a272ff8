#pragma once

#include <QTest>

#include <functional>

// Spins the test's event loop (the client's GUI thread) until done() holds or
// the time is up; true when it held. Replies are only delivered while it spins.
inline bool waitFor(const std::function<bool()> &done, int timeoutMs = 15000)
{
    return QTest::qWaitFor(done, timeoutMs);
}
