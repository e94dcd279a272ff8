/*
 * Finds the listed words in a block's text and turns each match into a coloured run. find fetches
 * the current word list, has findRanges do the search and stores the runs under the block's number
 * in m_result, which it returns by reference. findRanges keeps no state of its own, so it also
 * works without a finder.
 */
#include "editor/sensitivefinder.h"

#include "db/sensitivewordmanager.h"
#include "editor/wordautomaton.h"

#include <QTextBlock>

SensitiveFinder::SensitiveFinder(const QString &name, const QColor &color, int priority)
    : HighlightFinder(name, color, priority)
{
    m_result.name = name;
}

SensitiveFinder::~SensitiveFinder() = default;

HighlightResult &SensitiveFinder::result()
{
    return m_result;
}

QList<HighlightRange> SensitiveFinder::findRanges(const QStringList &words, const QString &text)
{
    QList<HighlightRange> ranges;
    // Nothing can match, so no automaton is asked for.
    if (words.isEmpty() || text.isEmpty())
        return ranges;
    const QSharedPointer<const WordAutomaton> automaton = WordAutomaton::shared(words);
    const QList<WordAutomaton::Match> matches = automaton->findEach(text);
    ranges.reserve(matches.size());
    for (const WordAutomaton::Match &match : matches) {
        HighlightRange range;
        range.start = match.start;
        // A match names its word by index into the list the automaton was built from, so the
        // length must come from that same list.
        range.length = int(words.at(match.word).size());
        range.foreground = QColor(255, 0, 0);
        range.background = QColor(255, 255, 0, 80);
        ranges.append(range);
    }
    return ranges;
}

HighlightResult &SensitiveFinder::find(const QString &blockText, const QTextBlock &block)
{
    const QList<HighlightRange> ranges =
        findRanges(SensitiveWordManager::instance()->getAllWords(), blockText);
    // Also called with an empty list, so a block without matches is reported as well.
    storeBlock(m_result, block.blockNumber(), ranges);
    return m_result;
}
