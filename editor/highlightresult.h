#pragma once

#include "editor/highlightrange.h"

#include <QHash>
#include <QList>
#include <QString>

// What one finder knows: the runs of every block it found something in, keyed
// by block number. Entries are refreshed only when the finder is asked about
// that block again, so after blocks are inserted or removed an entry can stand
// under a number that now names another block, or none.
struct HighlightResult
{
    QString name;
    QHash<int, QList<HighlightRange>> ranges;

    bool operator==(const HighlightResult &other) const
    {
        return name == other.name && ranges == other.ranges;
    }
    bool operator!=(const HighlightResult &other) const { return !(*this == other); }
};
