#pragma once

#include "editpage/fulltextfinditem.h"

#include <QList>
#include <QSharedPointer>
#include <QString>

#include <functional>

class OneBook;
class OneChapter;
QT_BEGIN_NAMESPACE
class QThreadPool;
QT_END_NAMESPACE

// The search of the book-wide search dialog, free of widgets: the chapter list
// is taken on the GUI thread, the search itself runs on any thread and hands
// each hit and each step of progress to the sink as it goes.
class FullTextSearchJob
{
public:
    // One chapter to search, with its name as it was when the search began.
    struct Entry
    {
        QSharedPointer<OneChapter> chapter;
        QString name;
        // Its text never came to this computer: there is nothing here to search or
        // replace in, and it must not be taken for an empty text.
        bool inCloud = false;
    };
    struct Sink
    {
        std::function<void(const FullTextFindItem &)> hit;
        // The number of text matches so far, after every searched chapter.
        std::function<void(qint64)> progress;
        // A chapter whose stored text cannot be read: searched by its name only.
        std::function<void(const QString &)> unreadable;
        // A chapter whose text is still in the cloud: not searched at all.
        std::function<void(const QString &)> notSearched;
    };

    // GUI thread. The chapters in catalogue order: related material and the
    // ordinary volumes, then the outline; recycled chapters are left out, and those
    // whose text exists only in the cloud are marked inCloud.
    static QList<Entry> entries(const QSharedPointer<OneBook> &book);
    // The chapters of entries whose text is still in the cloud.
    static QList<QSharedPointer<OneChapter>> inCloud(const QList<Entry> &entries);
    // GUI thread. Takes the chapters whose tab the author marked 只读 out of entries and
    // returns them in order: what changes many chapters at once (the book-wide replace, the
    // whole book's typesetting) leaves them as they are and names them.
    static QList<Entry> takeMarkedReadOnly(const OneBook *book, QList<Entry> &entries);

    // Any thread. Searches every entry for find (case-sensitive), the names too
    // when searchTitle is on, and names each entry in the cloud to the sink instead;
    // stop is asked before each chapter and each match.
    // True when every chapter was searched, false when stop ended it.
    static bool run(const QList<Entry> &entries, const QString &find, bool searchTitle,
                    const std::function<bool()> &stop, const Sink &sink);

    // The pool the book-wide search and replace run on. Not Qt's global pool: Qt's raster
    // painting spreads a large fill over that pool's threads and waits for them on the GUI
    // thread (as when the busy indicator draws its icon). On one processor the pool has one
    // thread, and the window would freeze behind a whole search, the typing that should
    // stop the search held up with it.
    static QThreadPool *pool();

    // Seam for tests: runs on the job's thread before each chapter is searched, with the
    // chapter's place in entries, before the stop is looked at; null (as in the program)
    // runs nothing. Set while no search runs.
    static void setBeforeChapter(std::function<void(qsizetype)> hook);
};
