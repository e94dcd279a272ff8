#include "core/pathutil.h"

#include <QCoreApplication>

QString PathUtil::appDir()
{
    const QString overridden = qEnvironmentVariable("PENNORA_APP_DIR");
    if (!overridden.isEmpty())
        return overridden;
    return QCoreApplication::applicationDirPath();
}
