#pragma once

#include <QString>

class AppConfig;

// The start-up checks of the program, kept out of main so that main only
// calls them.
class Startup
{
public:
    // Points TZ at the system's zone file when it is unset. Without TZ the C
    // library looks the zone file up again on every local-time conversion,
    // which makes long date listings several times slower. Call first, before
    // any date conversion (the application object included).
    static void useSystemTimeZoneFile();
    // Keeps freed memory for reuse rather than handing it back to the system at once.
    // Opening a big book builds tens of thousands of chapter objects and closing it frees
    // them; handed back, the next book's open faulted every page in afresh (a third of
    // reopening a 20,000-chapter book). Keeps up to 64 MB; nothing where the C library
    // has no such setting. Call first, before the program allocates much.
    static void keepFreedMemory();
    // Installs the message handler (the log) and the crash hook. Call right
    // after the application object is built.
    static void installHandlers();
    // Logs the problems of the installation configuration and, when the two
    // key values are not usable, shows why and returns false: the program
    // must not run then (it could not read or write book files correctly).
    static bool checkConfiguration();
    // The message for a configuration whose key values are not usable, or
    // empty when they are; every problem is logged.
    static QString configurationError(const AppConfig &config);
};
