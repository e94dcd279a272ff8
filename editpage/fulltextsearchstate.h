#pragma once

#include <QMutex>

#include <atomic>
#include <functional>

// What one book-wide search job shares with the dialog that started it. The
// job holds it by QSharedPointer, so it outlives the dialog; the dialog marks
// it closed in done(), closeEvent and its destructor, and from then on the job
// neither reports to the dialog nor goes on searching.
class FullTextSearchState
{
public:
    // Asks the job to stop at its next check (before each chapter and match).
    void requestStop() { m_stop.store(true); }
    bool stopRequested() const { return m_stop.load(); }

    // The dialog takes no more reports: stops the job too. Waits while a
    // report is being handed over, so none is handed over afterwards.
    void close();
    bool isOpen() const;

    // Runs report (which queues a call to the dialog) only while the dialog is
    // open, under the lock close() takes: the dialog cannot be destroyed in
    // between. False when the dialog is closed.
    bool ifOpen(const std::function<void()> &report);

    // Set by the job as its last step.
    void markFinished() { m_finished.store(true); }
    bool isFinished() const { return m_finished.load(); }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_finished{false};
    mutable QMutex m_lock;
    bool m_open = true;
};
