#pragma once

#include "editor/diffsegment.h"
#include "editor/highlightfinder.h"
#include "editor/textdiff.h"

#include <QList>

// Colours the deletions and insertions of a comparison shown as one text
// (every piece joined in order): a run over the characters of each piece, and
// the light line background on every block a piece covers or touches.
class DiffHighlighterFinder : public HighlightFinder
{
public:
    DiffHighlighterFinder(const QString &name, const QColor &color, int priority);

    // Rebuilds the segments over the displayed text and drops all block entries.
    void setDiffs(const QList<TextDiff::Diff> &diffs);
    QList<DiffSegment> segments() const;

    HighlightResult &result() override;
    HighlightResult &find(const QString &blockText, const QTextBlock &block) override;

    static QColor deletionBackground();
    static QColor insertionBackground();
    static QColor lineBackground();

private:
    HighlightResult m_result;
    // Sorted by start and not overlapping, so their ends are sorted too.
    QList<DiffSegment> m_segments;
};
