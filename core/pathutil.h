#pragma once

#include <QString>

QT_BEGIN_NAMESPACE
class QDate;
QT_END_NAMESPACE

// The program folder and the folders kept beside the program. Every result
// uses "/" as separator; folder results end with "/".
class PathUtil
{
public:
    // The folder of the program, computed on first use and kept for the run.
    // The environment variable PENNORA_APP_DIR overrides it so that a test run
    // can point the program at its own folder.
    static QString appDir();
    static QString booksDir();
    static QString cacheDir();
    // records.db lives here.
    static QString recordDbDir();
    // ssw.db lives here (the same folder as recordDbDir).
    static QString sswDbDir();
    static QString skinsDir();
    // Crash dumps are written here.
    static QString crashDir();
    // The user's dated backup folder in the documents folder; creates nothing.
    static QString backupDir(qint64 userId);
    // The same folder for a given day.
    static QString backupDir(qint64 userId, const QDate &day);
    // The URL of a typing sound: 1-3 the built-in sounds, 0 the user's own
    // file unchanged, anything else the first built-in sound.
    static QString keySoundUrl(int type, const QString &customFile);
};
