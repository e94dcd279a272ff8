#pragma once

#include <QBrush>
#include <QColor>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextLayout>

// What the highlighter applied, read back from the layout.

// The character format the layout applies at a position of a block.
inline QTextCharFormat formatAt(const QTextBlock &block, int position)
{
    QTextCharFormat format;
    const QList<QTextLayout::FormatRange> ranges = block.layout()->formats();
    for (const QTextLayout::FormatRange &range : ranges) {
        if (position >= range.start && position < range.start + range.length)
            format = range.format;
    }
    return format;
}

// The colour of a brush; invalid when the property is not set.
inline QColor brushColor(const QBrush &brush)
{
    return brush.style() == Qt::NoBrush ? QColor() : brush.color();
}
