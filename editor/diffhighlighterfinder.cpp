/*
 * Maps the deletions and insertions of a comparison onto positions in the joined text, then cuts
 * them into runs for one block at a time. setDiffs comes first: find reads only the segments
 * stored there and ignores the block's text. Block entries build up as find is called, until the
 * next setDiffs empties them.
 */
#include "editor/diffhighlighterfinder.h"

#include <QTextBlock>

#include <algorithm>

DiffHighlighterFinder::DiffHighlighterFinder(const QString &name, const QColor &color, int priority)
    : HighlightFinder(name, color, priority)
{
    m_result.name = name;
}

QColor DiffHighlighterFinder::deletionBackground()
{
    return QColor(255, 25, 25, 50);
}

QColor DiffHighlighterFinder::insertionBackground()
{
    return QColor(25, 255, 25, 50);
}

QColor DiffHighlighterFinder::lineBackground()
{
    return QColor(100, 100, 255, 20);
}

void DiffHighlighterFinder::setDiffs(const QList<TextDiff::Diff> &diffs)
{
    m_result.ranges.clear();
    m_segments.clear();
    int position = 0;
    for (const TextDiff::Diff &diff : diffs) {
        const int length = int(diff.text.size());
        // Equal pieces get no segment but still advance position: Equal "ab", Delete "c", Insert
        // "de" give segments starting at 2 and 3.
        if (diff.operation != TextDiff::Equal)
            m_segments.append({position, length, int(diff.operation)});
        position += length;
    }
}

QList<DiffSegment> DiffHighlighterFinder::segments() const
{
    return m_segments;
}

HighlightResult &DiffHighlighterFinder::result()
{
    return m_result;
}

HighlightResult &DiffHighlighterFinder::find(const QString &blockText, const QTextBlock &block)
{
    Q_UNUSED(blockText)
    const int p = block.position();
    const int n = block.length();
    QList<HighlightRange> ranges;
    // The first segment that ends at or after the block's start; every
    // segment before it lies wholly above the block.
    auto it = std::lower_bound(m_segments.cbegin(), m_segments.cend(), p,
                               [](const DiffSegment &s, int at) { return s.end() < at; });
    // Both ends are inclusive, so a segment that merely touches the block yields a zero-length run
    // that still carries the line background.
    for (; it != m_segments.cend() && it->start <= p + n; ++it) {
        const int start = std::max(it->start - p, 0);
        // Clips to the block: with p = 10 and n = 5, a segment from 8 to 12 becomes start 0,
        // length 2.
        const int length = std::min(it->end() - p, n) - start;
        HighlightRange range;
        range.start = start;
        range.length = length;
        range.background =
            it->operation == TextDiff::Delete ? deletionBackground() : insertionBackground();
        range.lineBackground = lineBackground();
        ranges.append(range);
    }
    if (ranges.isEmpty())
        m_result.ranges.remove(block.blockNumber());
    else
        m_result.ranges.insert(block.blockNumber(), ranges);
    return m_result;
}
