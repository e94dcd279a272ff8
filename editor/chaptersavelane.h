#pragma once

#include <QMutex>
#include <QString>
#include <QWaitCondition>

#include <functional>

// What one save pass hands to the next of the same editor: the count the word
// delta is measured from, the changes gathered towards a history version and
// the digest at the last version.
struct ChapterSaveChain
{
    qint64 wordCount = 0;
    qint64 inputCount = 0;
    QString savedMd5;
};

// The save lane of one chapter editor: its passes run one at a time, in the
// order they were started, whatever pool threads pick them up. Every pass
// holds the lane by a shared pointer, so a pass queued when the editor closes
// still runs, in its turn, after the editor is gone.
class ChapterSaveLane
{
public:
    ChapterSaveLane() = default;
    Q_DISABLE_COPY_MOVE(ChapterSaveLane)

    // GUI thread: the turn of a pass about to be started. Every turn taken must
    // be run, or the passes behind it wait for ever.
    quint64 takeTurn();
    // Pool thread: waits until the turns before this one are done, then runs
    // the work with the chain of the lane.
    void runInTurn(quint64 turn, const std::function<void(ChapterSaveChain &chain)> &work);
    // Number of passes taken and not yet done.
    int pending() const;
    // Blocks until every pass taken is done (shutdown and tests).
    void waitIdle() const;

private:
    mutable QMutex m_mutex;
    mutable QWaitCondition m_turnDone;
    quint64 m_nextTurn = 0;
    quint64 m_serving = 0;
    ChapterSaveChain m_chain;
};
