#pragma once

#include <QString>
#include <QtGlobal>

class QDate;
class QDateTime;
class QMessageLogContext;

// The program's only log: warnings, critical and fatal messages become lines
// of a daily file in cache/logs beside the program; debug and info messages
// are dropped.
class LogHandler
{
public:
    // Installs messageHandler as Qt's message handler.
    static void install();
    static void messageHandler(QtMsgType type, const QMessageLogContext &context,
                               const QString &message);

    // "LEVEL [yyyy-MM-dd HH:mm:ss.zzz]-[thread-ID] text\n"; empty for the
    // types that are not logged.
    static QString formatLine(QtMsgType type, const QDateTime &time, qint64 threadId,
                              const QString &message);
    // The log folder and the file of one day.
    static QString logDir();
    static QString logFilePath(const QDate &date);
    // Appends one message made at the given time to that day's file.
    static void write(QtMsgType type, const QDateTime &time, const QString &message);
    // The operating system's id of the calling thread.
    static qint64 currentThreadId();
};
