#pragma once

#include <QColor>
#include <QList>
#include <QMetaType>
#include <QString>

// One indicator bar: where a finder's run lies in the laid-out document.
struct HighlightTip
{
    // The finder's name ("sensitive", "findAndReplace", "diff").
    QString name;
    // Vertical position in document pixels (the middle of the run's line).
    int position = 0;
    // Height of the whole document in pixels.
    int total = 0;
    QColor color;

    bool operator==(const HighlightTip &other) const
    {
        return name == other.name && position == other.position && total == other.total &&
               color == other.color;
    }
};

Q_DECLARE_METATYPE(HighlightTip)
