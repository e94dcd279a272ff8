#pragma once

#include "book/rowmemento.h"

#include <QList>
#include <QPair>
#include <QSharedPointer>
#include <QString>

#include <functional>

class OneBook;
class OneChapter;
class OneSubsection;

// Work of a cloud job on the live book, run on the GUI thread in slices: each slice is
// one transaction of the book file and lasts about 40 ms, so a 2,000-chapter pull commits
// a handful of times and never holds the interface for long. A slice that cannot be
// committed is undone in memory too: the objects it changed get their old values back and
// the chapters it created or moved leave the lists they were put in.
class CloudSlices
{
public:
    struct Slice
    {
        RowMemento memento;
        // Chapters put into a volume's list (by creation or by a move) and where they were.
        struct Placed
        {
            QSharedPointer<OneChapter> chapter;
            QSharedPointer<OneSubsection> into;
            QSharedPointer<OneSubsection> from; // null for a created chapter
        };
        QList<Placed> placed;
    };

    using Item = std::function<void(int index, Slice &slice)>;
    using Failed = std::function<void(const QString &error)>;

    // Runs item for every index below count, in order. False when the application exits
    // before the end. failed runs (on the GUI thread) for a slice that was rolled back: one
    // that could not be committed, or whose item threw.
    static bool run(const QSharedPointer<OneBook> &book, int count, const Item &item,
                    const Failed &failed);
};
