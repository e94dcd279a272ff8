#pragma once

// The longest time the GUI thread spends in one go: every event the event
// loop (or the benchmark itself) delivers at the outermost level is timed.
// An operation's longest block is the largest of its direct call and of
// every event delivered until the highlighter has applied all its formats
// and sent its tips.

#include "editor/customhighlighter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <algorithm>
#include <functional>
#include <vector>

class GuiBlockApplication : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (m_depth > 0)
            return QApplication::notify(receiver, event);
        ++m_depth;
        QElapsedTimer t;
        t.start();
        const bool done = QApplication::notify(receiver, event);
        m_longest = std::max(m_longest, double(t.nsecsElapsed()) / 1e6);
        --m_depth;
        return done;
    }

    void reset() { m_longest = 0; }
    double longest() const { return m_longest; }

private:
    int m_depth = 0;
    double m_longest = 0;
};

namespace guiblocks {

// Whether a highlighter still has formats to apply (false for one that
// applies everything at once).
template <typename H> auto pending(H *highlighter, int) -> decltype(highlighter->hasPendingBlocks())
{
    return highlighter->hasPendingBlocks();
}
template <typename H> bool pending(H *, long)
{
    return false;
}

struct Block
{
    double call = 0;    // the direct call
    double longest = 0; // longest single block, the call included
    double settled = 0; // until every format is applied
};

// Runs work, then the event loop until the highlighter is done and (when
// waitTips) its tip list has gone out.
inline Block measureBlock(CustomHighlighter *highlighter, const std::function<void()> &work,
                          bool waitTips = true)
{
    auto *app = static_cast<GuiBlockApplication *>(QCoreApplication::instance());
    int tips = 0;
    const QMetaObject::Connection counting = QObject::connect(
        highlighter, &CustomHighlighter::onHighlightTip, highlighter, [&tips]() { ++tips; });
    app->reset();
    Block block;
    QElapsedTimer t;
    t.start();
    work();
    block.call = double(t.nsecsElapsed()) / 1e6;
    while (pending(highlighter, 0))
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    block.settled = double(t.nsecsElapsed()) / 1e6;
    QElapsedTimer wait;
    wait.start();
    while (waitTips && tips == 0 && wait.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QObject::disconnect(counting);
    block.longest = std::max(block.call, app->longest());
    return block;
}

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

inline double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(double(values.size()) * p))];
}

inline double maximum(const std::vector<double> &values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

} // namespace guiblocks
