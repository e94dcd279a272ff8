#pragma once

#include <QString>

// A file written for the author by a library that wants a path (the zip writer): the
// bytes go to a temporary file beside the target, which replaces the target only when
// commit() succeeds. A target folder that vanished or a full disk fails the commit
// instead of leaving a half-written or unlinked file reported as written. A target that
// is no regular file (a device) is written in place.
class AtomicFilePath
{
public:
    explicit AtomicFilePath(const QString &target);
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
};
