#pragma once

#include <QString>

// The program folder and the folders kept beside the program.
class PathUtil
{
public:
    // The folder of the program; the environment variable PENNORA_APP_DIR
    // overrides it so that a test run can point the program at its own folder.
    static QString appDir();
};
