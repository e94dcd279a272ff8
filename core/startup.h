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
