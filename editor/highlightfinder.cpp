/*
 * Keeps the name, colour and priority common to concrete finders, and the shared way to store a
 * block's runs.
 */
#include "editor/highlightfinder.h"

HighlightFinder::HighlightFinder(const QString &name, const QColor &color, int priority)
    : m_name(name)
    , m_color(color)
    , m_priority(priority)
{}

HighlightFinder::~HighlightFinder() = default;

QString HighlightFinder::name() const
{
    return m_name;
}

QColor HighlightFinder::color() const
{
    return m_color;
}

// Finders that copy the colour into their runs, as FindTextHighlightFinder does, show the new one
// only after find runs again.
void HighlightFinder::setColor(const QColor &color)
{
    m_color = color;
}

int HighlightFinder::priority() const
{
    return m_priority;
}

void HighlightFinder::storeBlock(HighlightResult &result, int blockNumber,
                                 const QList<HighlightRange> &ranges)
{
    if (ranges.isEmpty())
        result.ranges.remove(blockNumber);
    else
        result.ranges.insert(blockNumber, ranges);
}
