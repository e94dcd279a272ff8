#pragma once

#include "book/exportcallbacks.h"

#include <QList>
#include <QPointer>
#include <QSharedPointer>
#include <QStringList>
#include <functional>

class OneBook;
class OneChapter;
class OneSubsection;
class SyncContext;

// Exports of books, volumes and chapters to TXT, DOCX and EPUB files. Each starter copies
// its arguments into one job on the global thread pool and returns at once; the job
// reports through the callbacks. Every failure becomes one line of the error text, and
// the job reports ok only when there is none.
class BookExport
{
public:
    using Volumes = QList<QSharedPointer<OneSubsection>>;
    using Chapters = QList<QSharedPointer<OneChapter>>;

    // All volumes into one TXT file.
    static void exportTxtFile(QObject *receiver, const Volumes &volumes, const QString &path,
                              ExportCallbacks callbacks);
    // One TXT file per chapter, in a folder per volume below the target folder.
    static void exportTxtChapters(QObject *receiver, const Volumes &volumes, const QString &folder,
                                  ExportCallbacks callbacks);
    // One DOCX file per chapter, in a folder per volume below the target folder.
    static void exportDocxChapters(QObject *receiver, const Volumes &volumes, const QString &folder,
                                   ExportCallbacks callbacks);
    // The chosen chapters as DOCX: with isFile the target is the file itself, otherwise
    // a folder that gets a folder per volume.
    static void exportDocxFile(QObject *receiver, const Chapters &chapters, const QString &target,
                               int isFile, ExportCallbacks callbacks);
    // The book's ordinary and related-material volumes as one EPUB 2 book.
    static void exportEpub(QObject *receiver, const QSharedPointer<OneBook> &book,
                           const QString &path, ExportCallbacks callbacks);

    // Pulls the chapter's text from the cloud, blocking the calling pool thread until the
    // pull has ended; the pull's error messages, empty on success.
    static QStringList pullChapterText(QObject *owner, const QSharedPointer<OneChapter> &chapter);

    // What pullChapterText calls to pull; the cloud sync engine's unless replaced.
    using ChapterPuller =
        std::function<void(QPointer<SyncContext>, QSharedPointer<OneChapter>, bool,
                           std::function<void(QPointer<SyncContext>)>, std::function<void()>)>;
    static void setChapterPuller(ChapterPuller puller);

    // The folder or file name a volume or chapter name gives: the characters a name may
    // not hold removed, and never ".", ".." or empty, so it cannot leave its folder.
    static QString safeFileName(const QString &name);
};
