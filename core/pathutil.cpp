#include "core/pathutil.h"

#include "core/appconfig.h"
#include "core/constants.h"

#include <QDate>
#include <QStandardPaths>

QString PathUtil::appDir()
{
    // Filled once, on the GUI thread during start-up; later calls from
    // worker threads only read it.
    static const QString dir = [] {
        const QString overridden = qEnvironmentVariable("PENNORA_APP_DIR");
        if (!overridden.isEmpty())
            return overridden;
        // Also right before the application object exists, and never empty:
        // an empty folder would put every file at the root of the disk.
        return AppConfig::programDir();
    }();
    return dir;
}

QString PathUtil::booksDir()
{
    return appDir() + BOOKS_FOLDER;
}

QString PathUtil::cacheDir()
{
    return appDir() + CACHE_FOLDER;
}

QString PathUtil::recordDbDir()
{
    return appDir() + SETTINGS_FOLDER;
}

QString PathUtil::sswDbDir()
{
    return appDir() + SETTINGS_FOLDER;
}

QString PathUtil::skinsDir()
{
    return appDir() + SKINS_FOLDER;
}

QString PathUtil::crashDir()
{
    return appDir() + QStringLiteral("/crash/");
}

QString PathUtil::backupDir(qint64 userId)
{
    return backupDir(userId, QDate::currentDate());
}

QString PathUtil::backupDir(qint64 userId, const QDate &day)
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return documents + QLatin1Char('/') + APP_NAME + QStringLiteral("备份/") +
           QString::number(userId) + QLatin1Char('/') + day.toString(QStringLiteral("yyyyMMdd"));
}

QString PathUtil::keySoundUrl(int type, const QString &customFile)
{
    if (type == 0)
        return customFile;
    if (type >= 1 && type <= KEY_SOUNDS.size())
        return KEY_SOUNDS.at(type - 1);
    return KEY_SOUNDS.first();
}
