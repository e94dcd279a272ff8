#include "core/startup.h"

#include "core/appconfig.h"
#include "core/constants.h"
#include "core/loghandler.h"
#include "core/platform/crashhandler.h"

#include <QApplication>
#include <QMessageBox>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void Startup::useSystemTimeZoneFile()
{
    // A TZ the user set, even an empty one, stays as it is.
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", QByteArrayLiteral(":/etc/localtime"));
}

void Startup::keepFreedMemory()
{
#if defined(__GLIBC__)
    // Fixed values also end the library's own adjusting of the threshold for blocks given
    // their own mapping; the lists of a big book's chapters stay below 4 MB.
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
#endif
}

void Startup::installHandlers()
{
    LogHandler::install();
    CrashHandler::install();
}

bool Startup::checkConfiguration()
{
    const QString error = configurationError(AppConfig::instance());
    if (error.isEmpty())
        return true;
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        QMessageBox::critical(nullptr, APP_NAME, error);
    return false;
}

QString Startup::configurationError(const AppConfig &config)
{
    const QStringList problems = config.problems();
    for (const QString &problem : problems)
        qCritical().noquote() << "Startup::checkConfiguration:" << problem;
    if (config.keysValid())
        return {};
    qCritical("Startup::checkConfiguration: the chapter key or the application signature is not "
              "usable; the program does not start");
    return QStringLiteral(
               "安装配置文件 %1 缺失或有误，程序无法启动。\n"
               "章节密钥须为 32 字节的 Base64 文本，应用签名须为 64 位十六进制字符。\n\n%2")
        .arg(QLatin1String(AppConfig::fileName()), problems.join(QLatin1Char('\n')));
}
