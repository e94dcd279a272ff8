#pragma once

#include "editpage/fulltextfinditem.h"

#include <QString>

#include <functional>

// The matching rules of the book-wide search, free of widgets and threads so
// the search job and the tests share them.
class FullTextMatch
{
public:
    // Where a context starts and what it shows.
    struct Context
    {
        int start = 0;
        QString text;
    };

    // Every start of find in name, case-sensitive; overlapping places all count.
    static QList<int> titleIndexes(const QString &name, const QString &find);
    // Every start of find in text, case-sensitive; places do not overlap.
    // stop is asked before each place is recorded; a true answer ends the scan
    // and makes `stopped` true.
    static QList<int> textIndexes(const QString &text, const QString &find,
                                  const std::function<bool()> &stop = {}, bool *stopped = nullptr);
    // The sentence around the match at position: from just after the last
    // separator (at most 30 characters back, never after the match) to the next
    // separator (at most 100 on), "..." marking a cut.
    static Context context(const QString &text, int position);
    // Fills the hit for one chapter's name and text; false when it is no hit
    // (no text match, and no name match while searchTitle is on) or when stop
    // said so. `chapter` is left to the caller.
    static bool match(const QString &name, const QString &text, const QString &find,
                      bool searchTitle, FullTextFindItem &item,
                      const std::function<bool()> &stop = {});
};
