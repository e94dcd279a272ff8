#pragma once

// The database connections the program still holds to a file, by the names DBUtil gives
// them ("<file>-<thread id>"): what a closing has left open.

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QThread>

// This thread's connections to the file.
inline QStringList connectionsOfThisThread(const QString &path)
{
    const QString suffix =
        QStringLiteral("-") +
        QString::number(quint64(reinterpret_cast<quintptr>(QThread::currentThreadId())));
    QStringList names;
    for (const QString &name : QSqlDatabase::connectionNames())
        if (name.startsWith(path + QLatin1Char('-')) && name.endsWith(suffix))
            names << name;
    return names;
}

// The connections of every thread to the file.
inline QStringList connectionsOfAnyThread(const QString &path)
{
    QStringList names;
    for (const QString &name : QSqlDatabase::connectionNames())
        if (name.startsWith(path + QLatin1Char('-')))
            names << name;
    return names;
}
