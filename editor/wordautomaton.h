#pragma once

#include <QList>
#include <QSharedPointer>
#include <QStringList>
#include <QStringView>
#include <vector>

// A multi-pattern automaton (Aho-Corasick over UTF-16 code units) for a fixed
// word list: one pass over a text finds every occurrence of every word,
// however long the list. Immutable once built, so one instance may be shared
// between threads.
class WordAutomaton
{
public:
    struct Match
    {
        int start = 0;
        // Index of the word in the list the automaton was built from.
        int word = 0;

        bool operator==(const Match &other) const
        {
            return start == other.start && word == other.word;
        }
    };

    // Empty words are skipped; a word listed twice is reported under each index.
    explicit WordAutomaton(const QStringList &words);
    ~WordAutomaton();

    const QStringList &words() const;
    // True when no non-empty word is listed.
    bool isEmpty() const;

    // Every occurrence of every word, overlapping ones included, in the
    // order their ends are reached.
    QList<Match> findAll(QStringView text) const;
    // What searching each word on its own gives: per word, the occurrences
    // from left to right where each search goes on at the end of the previous
    // match (so one word's matches never overlap); ordered by word index,
    // then position.
    QList<Match> findEach(QStringView text) const;

    // The automaton of a word list, built once and kept for the process while
    // the same list is asked for (the sensitive-word list never changes after
    // its first load). Thread-safe.
    static QSharedPointer<const WordAutomaton> shared(const QStringList &words);

private:
    int next(int state, char16_t unit) const;
    int child(int state, char16_t unit) const;

    QStringList m_words;
    // Transitions of the root, one slot per code unit (0 = stay at the root).
    std::vector<int> m_rootNext;
    // Transitions of the other nodes, sorted by unit per node.
    std::vector<int> m_edgeBegin; // per node, index into the edge arrays; size nodes + 1
    std::vector<char16_t> m_edgeUnit;
    std::vector<int> m_edgeTarget;
    std::vector<int> m_fail;
    // Nearest node on the failure chain (itself excluded) where words end; -1 for none.
    std::vector<int> m_outLink;
    // Words ending exactly at a node: m_outWords[m_outBegin[n] .. m_outBegin[n + 1]).
    std::vector<int> m_outBegin;
    std::vector<int> m_outWords;
    bool m_empty = true;
};
