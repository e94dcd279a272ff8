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
        storeBlock(m_result, block.blockNumber(), planned.value(block.blockNumber()));
        return m_result;
    }

    QHash<int, QList<HighlightRange>> planned;
    int asked = 0;

private:
    HighlightResult m_result;
};
