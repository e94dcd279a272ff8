#pragma once

// One coloured stretch of a DiffEdit's displayed text.
struct DiffSegment
{
    // Position in the displayed text where the difference's text begins.
    int start = 0;
    int length = 0;
    // 0 deletion, 1 insertion (equalities get no segment).
    int operation = 0;

    int end() const { return start + length; }
};
