#pragma once

// The writing-lock state of the process. The lock itself (its start, stop,
// restore and countdown) comes with the main window's writing lock; until
// then only the flag exists, so that what refuses during a lock can ask.
class LockUtil
{
public:
    // True while a writing lock runs. Reads the flag only; GUI thread.
    static bool isLocked();
    // Sets or clears the flag.
    static void setLocked(bool locked);
};
