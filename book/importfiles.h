#pragma once

#include <QSharedPointer>
#include <QString>
#include <QStringList>

class OneBook;

// Imports build their book in a file of their own beside the books (named like a book file
// with ".import" appended), which no listing shows, and rename it into place only when the
// book is whole: an import ended early leaves no book that looks whole. Any thread.
class ImportFiles
{
public:
    // A new, empty file of that kind, reserved and locked for this process until finish()
    // or discard(); empty when none is free.
    static QString newPath(qint64 userId);
    // An imported book as BookManager::creteOneBook makes it (no volumes of its own, no
    // cloud id), in such a file; null on failure (nothing left behind), the data layer's
    // error in *error when asked.
    static QSharedPointer<OneBook> createBook(const QString &bookName, qint64 userId,
                                              const QString &group, QString *error = nullptr);
    // Moves a finished import's file (every connection to it closed, or only reading) to a
    // free book-file name, never over another file; the new path, or empty with the reason
    // in error.
    static QString finish(const QString &importPath, QString *error);
    // Drops an import's file and its journal.
    static void discard(const QString &importPath);
    // Removes what imports that never finished left in the user's book folder (the program
    // ended during one); files of imports that run now, in any program on the folder, stay:
    // each holds a lock beside its file while it runs.
    static void removeUnfinished(qint64 userId);
    // Chapter names for an import's report: the first few in 【】, then 等.
    static QString namedList(const QStringList &names);
};
