#pragma once

#include <QDateTime>
#include <QString>

// The plain-text backup files of chapters: one file per chapter and minute in
// "<day folder>/<book>/<volume>/<chapter> (HHm0).txt". Stateless; any thread.
class ChapterBackup
{
public:
    // A book, volume or chapter name as one file-name component: separators and
    // characters file systems refuse become "_", and a name of dots only (or
    // nothing) is replaced, so the path never leaves the folder it is put in.
    static QString safeComponent(const QString &name);
    // "<chapter> (HHm0).txt" for the given local time.
    static QString fileName(const QString &chapterName, const QDateTime &time);
    // The folder of a book's volume inside a day folder.
    static QString volumeDir(const QString &dayDir, const QString &bookName,
                             const QString &volumeName);
    // Writes the text as UTF-8 without byte-order mark through a temporary file
    // renamed into place, creating the folders. Returns the file's path, or an
    // empty string when it could not be written (the caller goes on without it).
    static QString write(const QString &dayDir, const QString &bookName, const QString &volumeName,
                         const QString &chapterName, const QString &text, const QDateTime &time);
};
