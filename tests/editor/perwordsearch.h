#pragma once

#include "editor/highlightrange.h"

#include <QStringList>

// The sensitive-word search word by word, as a reference for the automaton:
// each non-empty word in list order, case-sensitive, from position 0, going
// on at the end of each match.
inline QList<HighlightRange> perWordSearch(const QStringList &words, const QString &text)
{
    QList<HighlightRange> ranges;
    for (const QString &word : words) {
        if (word.isEmpty())
            continue;
        for (qsizetype at = text.indexOf(word, 0, Qt::CaseSensitive); at >= 0;
             at = text.indexOf(word, at + word.size(), Qt::CaseSensitive)) {
            HighlightRange range;
            range.start = int(at);
            range.length = int(word.size());
            range.foreground = QColor(255, 0, 0);
            range.background = QColor(255, 255, 0, 80);
            ranges.append(range);
        }
    }
    return ranges;
}
