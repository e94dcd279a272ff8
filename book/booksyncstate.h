#pragma once

#include "book/failurelines.h"

#include <QHash>
#include <QIcon>
#include <QMutex>
#include <QString>

#include <atomic>

// What the shelf, the catalogue and the cloud sync know about one book's cover and its
// current sync or import run. Workers write it while the GUI thread reads it: every
// value goes through a locked setter, and readers take a consistent snapshot.
class BookSyncState
{
public:
    struct Snapshot
    {
        QIcon image;                 // cached cover; null until first asked
        bool isDefaultImage = false; // the cached cover is the default picture
        bool running = false;        // a sync or import run of this book is in progress
        QString title;               // current operation of the run
        float progress = 0;          // 0 to 1
        QString text;                // current step text
        QString message;             // failure lines of the run; not empty = it failed
        QString notes;               // lines for the author that are no failure ("● ...\n")
        bool toldByOwner = false;    // the run's owner tells its outcome itself (an export)
        int cloudStatus = 0;         // cached CloudStatus; 0 = not computed
        bool abort = false;          // cloud storage full: skip the remaining uploads
    };

    Snapshot snapshot() const;

    void setImage(const QIcon &image, bool isDefault);
    void setDefaultImage(bool isDefault);
    // Starts a run: running, its title, no progress, text, message or notes yet, and no
    // owner telling its outcome.
    void start(const QString &title);
    // The next stage of the same run (a sync run's upload after its pull): running, its
    // title, no progress; what the run has said so far stays with it.
    void continueRun(const QString &title);
    // The outcome of a run that begins without being running yet: no message, notes or
    // owner telling it.
    void clearOutcome();
    void setRunning(bool running);
    void setTitle(const QString &title);
    void setProgress(float progress, const QString &text);
    void setMessage(const QString &message);
    // One failure line, with its own line feeds; chapters failing the same way are told
    // together (FailureLines).
    void appendMessage(const QString &line);
    // A line for the author that is no failure (a chapter moved to the recycle bin, an
    // edited one kept): the run still succeeds, and its notes are shown as information.
    void appendNotes(const QString &lines);
    // The run's owner tells its outcome itself (a failure without failure lines, or
    // a result the owner names): nobody else may announce the run as done.
    void setToldByOwner(bool told);
    void setAbort(bool abort);
    // A refusal the author is told of once while it lasts (a cloud deletion the cloud keeps
    // refusing): records `refusal` (what was refused and why; empty: none lasts) under the
    // topic, and returns true when it is one not told yet.
    bool newRefusal(const QString &topic, const QString &refusal);
    // The outcome of an ended run is told once, whichever events of the run come late:
    // true (with the state it tells in *seen) for the first reader that asks after the end,
    // false for every later ask until the run or a new run says something new.
    bool claimOutcome(Snapshot *seen);

    // The cached cloud state alone is read often and needs no lock.
    int cloudStatus() const { return m_cloudStatus; }
    void setCloudStatus(int status) { m_cloudStatus = status; }

private:
    mutable QMutex m_mutex;
    Snapshot m_values;
    FailureLines m_failures; // what message tells
    bool m_outcomeTold = false;
    QHash<QString, QString> m_refusals; // by topic, the last refusal told
    std::atomic<int> m_cloudStatus{0};
};
