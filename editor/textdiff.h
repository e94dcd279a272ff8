#pragma once

#include <QDeadlineTimer>
#include <QList>
#include <QString>

// Differences between two texts, as an ordered list of deletions, insertions
// and equalities. Joining the equalities and deletions gives the first text;
// joining the equalities and insertions gives the second. Lengths are UTF-16
// code units (the units of QTextDocument positions), and no piece ever starts
// or ends between the two halves of a surrogate pair.
//
// The core is Myers' O(ND) difference algorithm with the linear-space middle
// snake, after the common prefix and suffix are set aside. Without a deadline
// and with line mode off the list has the fewest possible edited characters
// (counted in code points). The deadline bounds the whole call: a part still
// unsolved when it passes becomes one deletion and one insertion, so the
// answer is always valid, only coarser. Line mode (both texts longer than 100
// units) first compares whole lines and then the changed lines character by
// character, which is much faster on chapters and may be a little coarser.
//
// The list is normalised: no empty pieces, no two neighbours with the same
// operation, and between two equalities at most one deletion followed by at
// most one insertion that share no common first or last character.
//
// Pure and re-entrant: safe to call from any thread.
class TextDiff
{
public:
    enum Operation
    {
        Delete = 0, // only in the first text
        Insert = 1, // only in the second text
        Equal = 2,  // in both
    };

    struct Diff
    {
        Operation operation;
        QString text;

        bool operator==(const Diff &other) const
        {
            return operation == other.operation && text == other.text;
        }
        bool operator!=(const Diff &other) const { return !(*this == other); }
    };

    // Line mode only above this many UTF-16 units in each text.
    static constexpr int LineModeThreshold = 100;

    // timeoutSeconds <= 0: no time limit. A null text counts as empty.
    static QList<Diff> diffMain(const QString &text1, const QString &text2, bool checklines = true,
                                double timeoutSeconds = 1.0);
    static QList<Diff> diffMain(const QString &text1, const QString &text2, bool checklines,
                                QDeadlineTimer deadline);

    // The first text (equalities and deletions) and the second (equalities and
    // insertions) of a list; never null, empty when there is nothing.
    static QString text1(const QList<Diff> &diffs);
    static QString text2(const QList<Diff> &diffs);
    // The pieces that are not equalities.
    static int editCount(const QList<Diff> &diffs);

    // Joins neighbours of one kind, gathers the edits between two equalities
    // into one deletion and one insertion and moves their common ends into
    // the equalities. Used on every answer; exposed for tests.
    static QList<Diff> cleanupMerge(const QList<Diff> &diffs);
};
