#pragma once

#include "editpage/fulltextfinditem.h"

#include <QList>
#include <QSharedPointer>
#include <QString>

#include <functional>

class OneBook;
class OneChapter;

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
    };
    struct Sink
    {
        std::function<void(const FullTextFindItem &)> hit;
        // The number of text matches so far, after every searched chapter.
        std::function<void(qint64)> progress;
        // A chapter whose stored text cannot be read: searched by its name only.
        std::function<void(const QString &)> unreadable;
    };

    // GUI thread. The chapters in catalogue order: related material and the
    // ordinary volumes, then the outline; recycled chapters and chapters whose
    // text exists only in the cloud are left out.
    static QList<Entry> entries(const QSharedPointer<OneBook> &book);

    // Any thread. Searches every entry for find (case-sensitive), the names too
    // when searchTitle is on; stop is asked before each chapter and each match.
    // True when every chapter was searched, false when stop ended it.
    static bool run(const QList<Entry> &entries, const QString &find, bool searchTitle,
                    const std::function<bool()> &stop, const Sink &sink);

    // Seam for tests: runs on the job's thread before each chapter is searched, with the
    // chapter's place in entries, before the stop is looked at; null (as in the program)
    // runs nothing. Set while no search runs.
    static void setBeforeChapter(std::function<void(qsizetype)> hook);
};
