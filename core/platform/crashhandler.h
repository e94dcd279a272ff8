#pragma once

// Our own crash hook: on a fatal signal it writes a small dump (signal,
// faulting address, thread and backtrace) to crash/yyyyMMddHHmmss.dmp beside
// the program, logs the crash message to the day's log file and to standard
// error, and lets the process end with the signal. The handler only makes
// async-signal-safe calls; everything it needs is prepared by install().
class CrashHandler
{
public:
    // Call once after the application object exists (paths are fixed here).
    static void install();
};
