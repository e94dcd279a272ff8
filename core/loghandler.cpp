#include "core/loghandler.h"

#include "core/pathutil.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>

#include <cstdio>

#if defined(Q_OS_LINUX)
#include <sys/syscall.h>
#include <unistd.h>
#else
#include <QThread>
#endif

namespace {
QMutex &logMutex()
{
    static QMutex mutex;
    return mutex;
}

// Set while this thread is inside the handler: a message raised by the
// handler's own work would otherwise wait for the lock it already holds.
thread_local bool t_inHandler = false;

const char *levelName(QtMsgType type)
{
    switch (type) {
    case QtWarningMsg:
        return "WARN";
    case QtCriticalMsg:
        return "ERROR";
    case QtFatalMsg:
        return "FATAL";
    default:
        return nullptr;
    }
}
} // namespace

void LogHandler::install()
{
    qInstallMessageHandler(&LogHandler::messageHandler);
}

void LogHandler::messageHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (!levelName(type))
        return;
    if (t_inHandler) {
        // Cannot be written to the file without waiting on ourselves.
        std::fputs(qUtf8Printable(message + QLatin1Char('\n')), stderr);
        return;
    }
    t_inHandler = true;
    write(type, QDateTime::currentDateTime(), message);
    t_inHandler = false;
}

QString LogHandler::formatLine(QtMsgType type, const QDateTime &time, qint64 threadId,
                               const QString &message)
{
    const char *level = levelName(type);
    if (!level)
        return {};
    return QStringLiteral("%1 [%2]-[thread-%3] %4\n")
        .arg(QLatin1String(level), time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")))
        .arg(threadId)
        .arg(message);
}

QString LogHandler::logDir()
{
    return PathUtil::cacheDir() + QStringLiteral("logs");
}

QString LogHandler::logFilePath(const QDate &date)
{
    return logDir() +
           QStringLiteral("/error-%1.log").arg(date.toString(QStringLiteral("yyyyMMdd")));
}

void LogHandler::write(QtMsgType type, const QDateTime &time, const QString &message)
{
    const QString line = formatLine(type, time, currentThreadId(), message);
    if (line.isEmpty())
        return;
    const QByteArray bytes = line.toUtf8();
    QMutexLocker locker(&logMutex());
    const QString dir = logDir();
    if (!QFileInfo::exists(dir))
        QDir().mkpath(dir);
    // Opened and closed per line, so every line is on disk on its own and no
    // handle stays open between messages. A failure loses only this line.
    QFile file(logFilePath(time.date()));
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(bytes);
}

qint64 LogHandler::currentThreadId()
{
#if defined(Q_OS_LINUX)
    return static_cast<qint64>(::syscall(SYS_gettid));
#else
    return static_cast<qint64>(reinterpret_cast<quintptr>(QThread::currentThreadId()));
#endif
}
