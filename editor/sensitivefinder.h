#pragma once

#include "editor/highlightfinder.h"

// Marks every word of the sensitive-word list (red on yellow). The list is
// asked of SensitiveWordManager at every block; the search runs through one
// automaton per list, with the same runs, in the same order, as searching
// each word on its own.
class SensitiveFinder : public HighlightFinder
{
public:
    SensitiveFinder(const QString &name, const QColor &color, int priority);
    ~SensitiveFinder() override;

    HighlightResult &result() override;
    HighlightResult &find(const QString &blockText, const QTextBlock &block) override;

    // The runs of the given words in a text (what find stores for a block).
    static QList<HighlightRange> findRanges(const QStringList &words, const QString &text);

private:
    HighlightResult m_result;
};
