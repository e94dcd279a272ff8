#pragma once

#include <QSharedMemory>
#include <QString>

// Keeps a second copy of the program out: the first copy holds a one-byte
// shared-memory segment under a key of the system user for its whole run.
class SingleInstance
{
public:
    explicit SingleInstance(const QString &key);
    ~SingleInstance();

    // Creates the segment. When that fails, attaching to it and detaching
    // again releases a segment left by a copy that was killed, so one more
    // create succeeds unless another copy really runs.
    bool claim();
    void release();

    // The program's key for the current system user, so that another user's
    // running copy never refuses this one. PENNORA_INSTANCE_KEY replaces the
    // program's part of the key (test runs that must not meet a real copy).
    static QString userKey();

private:
    QSharedMemory m_memory;
};
