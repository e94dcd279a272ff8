#pragma once

// What the last saves of a chapter left in its book file, read the way the program
// reads it after a restart: once the chapter's save lane and the thread pool have
// nothing left to do, and with the connections this thread still had open to the
// file by then (closing a book must leave none).

#include "book/bookmanager.h"
#include "book/onebook.h"
#include "book/onechapter.h"
#include "editor/chaptersavelane.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlDatabase>
#include <QStringList>
#include <QThread>
#include <QThreadPool>

struct SavedText
{
    bool found = false;
    QString text;
    QStringList openConnections;
};

// This thread's connections to the file.
inline QStringList connectionsOfThisThread(const QString &path)
{
    const QString suffix =
        QStringLiteral("-") +
        QString::number(quint64(reinterpret_cast<quintptr>(QThread::currentThreadId())));
    QStringList names;
    for (const QString &name : QSqlDatabase::connectionNames())
        if (name.startsWith(path) && name.endsWith(suffix))
            names << name;
    return names;
}

inline SavedText savedText(ChapterSaveLane &lane, const QString &path, qint64 chapterId)
{
    lane.waitIdle();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    SavedText saved;
    saved.openConnections = connectionsOfThisThread(path);
    const QSharedPointer<OneBook> reopened = BookManager::openOneBook(QFile(path));
    const QSharedPointer<OneChapter> stored =
        reopened ? reopened->getChapterById(chapterId) : nullptr;
    saved.found = bool(stored);
    if (stored)
        saved.text = stored->getText();
    return saved;
}
