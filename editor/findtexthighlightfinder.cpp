/*
 * Searches one block's text at a time and keeps the hits per block number, as offsets within the
 * block. matchPositions later turns them into document positions, checking each against the
 * document as it is now. Entries exist only for blocks passed to find since the last
 * setSearchText.
 */
#include "editor/findtexthighlightfinder.h"

#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>

FindTextHighlightFinder::FindTextHighlightFinder(QTextDocument *document, const QString &name,
                                                 const QColor &color, int priority)
    : HighlightFinder(name, color, priority)
    , m_document(document)
{
    m_result.name = name;
}

FindTextHighlightFinder::~FindTextHighlightFinder() = default;

HighlightResult &FindTextHighlightFinder::result()
{
    return m_result;
}

HighlightResult &FindTextHighlightFinder::find(const QString &blockText, const QTextBlock &block)
{
    QList<HighlightRange> ranges;
    if (!m_searchText.isEmpty()) {
        const int length = int(m_searchText.size());
        // Searching resumes behind the match, so "aa" in "aaaa" is found at 0 and 2, not at 1.
        for (qsizetype at = blockText.indexOf(m_searchText, 0, Qt::CaseSensitive); at >= 0;
             at = blockText.indexOf(m_searchText, at + length, Qt::CaseSensitive)) {
            HighlightRange range;
            range.start = int(at);
            range.length = length;
            range.background = color();
            ranges.append(range);
        }
    }
    // Also called with no runs, so a block that lost its last match loses its old entry.
    storeBlock(m_result, block.blockNumber(), ranges);
    return m_result;
}

void FindTextHighlightFinder::setSearchText(const QString &text)
{
    m_searchText = text;
    m_result.ranges.clear();
}

QString FindTextHighlightFinder::getSearchText() const
{
    return m_searchText;
}

QList<int> FindTextHighlightFinder::matchPositions() const
{
    QList<int> positions;
    if (!m_document || m_searchText.isEmpty())
        return positions;
    for (auto it = m_result.ranges.constBegin(); it != m_result.ranges.constEnd(); ++it) {
        // An invalid block's position reads as 0: a deleted paragraph's
        // entry would point at the top of the chapter.
        const QTextBlock block = m_document->findBlockByNumber(it.key());
        if (!block.isValid())
            continue;
        const QString text = block.text();
        for (const HighlightRange &range : it.value()) {
            // A range past the end of a shortened paragraph gives a shorter view, which fails the
            // comparison.
            if (QStringView(text).mid(range.start, m_searchText.size()) != m_searchText)
                continue;
            positions.append(block.position() + range.start);
        }
    }
    // FindReplaceEdit::searchText takes the first fitting position as the nearest, which only
    // holds for a sorted list.
    std::sort(positions.begin(), positions.end());
    return positions;
}
