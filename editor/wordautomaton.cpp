/*
 * Finds all words of a fixed list in a text with one pass over its code units. The constructor
 * builds a trie, flattens it into sorted arrays and then links every node to the longest shorter
 * suffix that is also a trie path. A search feeds each unit to next, which follows child edges and
 * falls back along m_fail, and reads the words that end there from m_outWords and along m_outLink.
 * findEach thins the result of findAll out per word, and shared keeps the latest automaton for
 * callers that ask for the same list again.
 */
#include "editor/wordautomaton.h"

#include "editor/editorlog.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>
#include <algorithm>
#include <deque>
#include <unordered_map>

namespace {
constexpr int kRoot = 0;
constexpr int kUnits = 0x10000;

struct Edge
{
    // Node numbers of the trie. A child is numbered after its parent, so to is greater than from.
    int from;
    char16_t unit;
    int to;
};
} // namespace

// Build order matters: the edge arrays must be complete before the links are made, because those
// are computed with next, which reads them.
WordAutomaton::WordAutomaton(const QStringList &words)
    : m_words(words)
    , m_rootNext(kUnits, kRoot)
{
    // The trie: node 0 is the root; edges kept in a hash while building.
    std::unordered_map<quint64, int> trie;
    std::vector<Edge> edges;
    // One list of word indexes per node, grown together with nodeCount; the single entry here
    // belongs to the root.
    std::vector<std::vector<int>> ends(1);
    int nodeCount = 1;
    for (int index = 0; index < words.size(); ++index) {
        const QString &word = words.at(index);
        // An empty word would end at the root and match everywhere. Its index stays used up, so
        // Match::word still fits the caller's list.
        if (word.isEmpty())
            continue;
        m_empty = false;
        int node = kRoot;
        for (const QChar ch : word) {
            const char16_t unit = ch.unicode();
            // Node and unit packed into one key: node 3 with unit 0x4E00 gives 0x34E00. A unit has
            // 16 bits, so two pairs never share a key.
            const quint64 key = (quint64(quint32(node)) << 16) | unit;
            const auto it = trie.find(key);
            if (it != trie.end()) {
                node = it->second;
                continue;
            }
            const int created = nodeCount++;
            trie.emplace(key, created);
            edges.push_back({node, unit, created});
            ends.emplace_back();
            node = created;
        }
        ends[node].push_back(index);
    }

    // Transitions in compact sorted arrays.
    std::sort(edges.begin(), edges.end(), [](const Edge &a, const Edge &b) {
        // Grouped by node for the ranges of m_edgeBegin, and by unit within a node for the binary
        // search in child.
        return a.from != b.from ? a.from < b.from : a.unit < b.unit;
    });
    m_edgeBegin.assign(nodeCount + 1, 0);
    m_edgeUnit.reserve(edges.size());
    m_edgeTarget.reserve(edges.size());
    for (const Edge &edge : edges) {
        // Counts the edges of a node one slot too far on; the running sum below turns counts into
        // start indexes. Counts 2, 0, 1 become 0, 2, 2, 3.
        ++m_edgeBegin[edge.from + 1];
        m_edgeUnit.push_back(edge.unit);
        m_edgeTarget.push_back(edge.to);
        if (edge.from == kRoot)
            m_rootNext[edge.unit] = edge.to;
    }
    for (int node = 0; node < nodeCount; ++node)
        m_edgeBegin[node + 1] += m_edgeBegin[node];

    m_outBegin.assign(nodeCount + 1, 0);
    for (int node = 0; node < nodeCount; ++node) {
        m_outBegin[node + 1] = m_outBegin[node] + int(ends[node].size());
        m_outWords.insert(m_outWords.end(), ends[node].begin(), ends[node].end());
    }

    // Failure and output links, breadth first.
    m_fail.assign(nodeCount, kRoot);
    m_outLink.assign(nodeCount, -1);
    std::deque<int> queue;
    // Nodes of depth one keep the root as their failure link. Computing it with next from the root
    // would link each to itself.
    for (int e = m_edgeBegin[kRoot]; e < m_edgeBegin[kRoot + 1]; ++e)
        queue.push_back(m_edgeTarget[e]);
    while (!queue.empty()) {
        const int node = queue.front();
        queue.pop_front();
        for (int e = m_edgeBegin[node]; e < m_edgeBegin[node + 1]; ++e) {
            const int target = m_edgeTarget[e];
            // A failure node lies nearer the root than its target, so breadth-first order has
            // already finished its links.
            const int fail = next(m_fail[node], m_edgeUnit[e]);
            m_fail[target] = fail;
            // With the words "abc" and "c", the node of "abc" fails to the node of "c", where a
            // word ends, so that becomes its output link.
            m_outLink[target] = m_outBegin[fail] < m_outBegin[fail + 1] ? fail : m_outLink[fail];
            queue.push_back(target);
        }
    }
}

WordAutomaton::~WordAutomaton() = default;

const QStringList &WordAutomaton::words() const
{
    return m_words;
}

bool WordAutomaton::isEmpty() const
{
    return m_empty;
}

// Binary search among the edges of one node; -1 when it has none for the unit.
int WordAutomaton::child(int state, char16_t unit) const
{
    const auto begin = m_edgeUnit.begin() + m_edgeBegin[state];
    const auto end = m_edgeUnit.begin() + m_edgeBegin[state + 1];
    const auto it = std::lower_bound(begin, end, unit);
    if (it == end || *it != unit)
        return -1;
    return m_edgeTarget[size_t(it - m_edgeUnit.begin())];
}

int WordAutomaton::next(int state, char16_t unit) const
{
    // Each failure link leads nearer the root, so the loop ends; the root has a slot for every
    // unit.
    while (state != kRoot) {
        const int target = child(state, unit);
        if (target >= 0)
            return target;
        state = m_fail[state];
    }
    return m_rootNext[unit];
}

QList<WordAutomaton::Match> WordAutomaton::findAll(QStringView text) const
{
    QList<Match> matches;
    if (m_empty)
        return matches;
    int state = kRoot;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        state = next(state, text[i].unicode());
        int node = m_outBegin[state] < m_outBegin[state + 1] ? state : m_outLink[state];
        for (; node != -1; node = m_outLink[node]) {
            for (int o = m_outBegin[node]; o < m_outBegin[node + 1]; ++o) {
                const int word = m_outWords[size_t(o)];
                // i is the last unit of the match: a word of 2 units ending at i = 4 starts at 3.
                matches.append({int(i + 1 - m_words.at(word).size()), word});
            }
        }
    }
    return matches;
}

QList<WordAutomaton::Match> WordAutomaton::findEach(QStringView text) const
{
    QList<Match> all = findAll(text);
    if (all.isEmpty())
        return all;
    // One word's occurrences are found in order of their ends, which for
    // one length is the order of their starts; the stable sort keeps it.
    std::stable_sort(all.begin(), all.end(),
                     [](const Match &a, const Match &b) { return a.word < b.word; });
    QList<Match> kept;
    kept.reserve(all.size());
    int word = -1;
    int lastEnd = 0;
    for (const Match &match : std::as_const(all)) {
        if (match.word != word) {
            word = match.word;
            lastEnd = 0;
        }
        // For "aa" in "aaaa" the starts 0, 1 and 2 are found; 0 sets lastEnd to 2, so 1 is dropped
        // and 2 is kept.
        if (match.start >= lastEnd) {
            kept.append(match);
            lastEnd = match.start + int(m_words.at(word).size());
        }
    }
    return kept;
}

QSharedPointer<const WordAutomaton> WordAutomaton::shared(const QStringList &words)
{
    static QMutex mutex;
    static QSharedPointer<const WordAutomaton> cached;
    // Held during the build too, so callers asking together wait for one automaton instead of each
    // building their own.
    QMutexLocker locker(&mutex);
    // The test for shared data spares comparing the lists word by word. Another list replaces the
    // cached automaton, while earlier holders keep theirs.
    if (cached && (cached->words().isSharedWith(words) || cached->words() == words))
        return cached;
    QElapsedTimer timer;
    timer.start();
    cached = QSharedPointer<const WordAutomaton>::create(words);
    qCDebug(lcEditor) << "WordAutomaton::shared: built for" << words.size() << "words in"
                      << timer.elapsed() << "ms";
    return cached;
}
