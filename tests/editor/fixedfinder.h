#pragma once

#include "editor/highlightfinder.h"

#include <QTextBlock>

// A finder that hands out runs set by the test, per block number, and counts
// how often it was asked.
class FixedFinder : public HighlightFinder
{
public:
    FixedFinder(const QString &name, const QColor &color, int priority)
        : HighlightFinder(name, color, priority)
    {
        m_result.name = name;
    }

    HighlightResult &result() override { return m_result; }
    HighlightResult &find(const QString &, const QTextBlock &block) override
    {
        ++asked;
        const auto it = planned.constFind(block.blockNumber());
        if (it == planned.constEnd())
            m_result.ranges.remove(block.blockNumber());
        else
            m_result.ranges.insert(block.blockNumber(), it.value());
        return m_result;
    }

    QHash<int, QList<HighlightRange>> planned;
    int asked = 0;

private:
    HighlightResult m_result;
};
