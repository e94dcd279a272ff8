#pragma once

#include <QString>

// A file written for the author by a library that wants a path (the zip writer): the
// bytes go to a temporary file beside the target, hidden and named so no one takes it for
// the target, which replaces the target only when commit() succeeds. While it is written
// this program holds a lock on it; what a program ended mid-write left is removed by
// removeLeftovers() at the next start (the folders written to are noted in the settings). A target
// folder that vanished or a full disk fails the commit instead of leaving a half-written or
// unlinked file reported as written. A target that is no regular file (a device) is written in
// place.
class AtomicFilePath
{
public:
    explicit AtomicFilePath(const QString &target);
    // Removes the temporary files no program holds from the folders noted; any thread.
    static void removeLeftovers();
    ~AtomicFilePath(); // removes the temporary file unless committed
    AtomicFilePath(const AtomicFilePath &) = delete;
    AtomicFilePath &operator=(const AtomicFilePath &) = delete;

    // Creates the temporary file; false (with the reason) when the folder takes none.
    bool reserve(QString *error);
    // Where the writer writes until the commit.
    QString tempPath() const { return m_temp; }
    // Flushes the written file to disk and moves it over the target.
    bool commit(QString *error);
    // Drops the temporary file.
    void discard();

private:
    QString m_target;
    QString m_temp;
    bool m_direct = false; // the target is no regular file: written in place
    bool m_committed = false;
    int m_lockFd = -1; // open on the temporary file, holding its lock
    void releaseLock();
};
