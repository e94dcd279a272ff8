#pragma once

#include <QColor>

// One coloured run inside one text block. Positions are UTF-16 code units
// from the start of the block. An invalid colour leaves that property alone.
struct HighlightRange
{
    int start = 0;
    int length = 0;
    QColor foreground;
    QColor background;
    bool strikeOut = false;
    // Background of the whole block the run lies in; invalid for none.
    QColor lineBackground;

    bool operator==(const HighlightRange &other) const
    {
        return start == other.start && length == other.length && foreground == other.foreground &&
               background == other.background && strikeOut == other.strikeOut &&
               lineBackground == other.lineBackground;
    }
    bool operator!=(const HighlightRange &other) const { return !(*this == other); }
};
