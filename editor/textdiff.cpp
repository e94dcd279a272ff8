#include "editor/textdiff.h"

#include <QHash>
#include <QStringView>

#include <algorithm>
#include <vector>

namespace {

using Diff = TextDiff::Diff;

// One run of the edit script in elements of the compared sequences.
struct Span
{
    TextDiff::Operation op;
    int length;
};

// Myers' difference of two sequences, written from the 1986 paper "An O(ND)
// Difference Algorithm and Its Variations": the middle snake found from both
// ends at once splits the problem into two halves that are solved the same way.
template <typename T> class MyersDiff
{
public:
    MyersDiff(const T *a, const T *b, const QDeadlineTimer &deadline)
        : m_a(a)
        , m_b(b)
        , m_deadline(deadline)
    {}

    std::vector<Span> run(int n, int m)
    {
        m_spans.clear();
        solve(0, n, 0, m);
        return m_spans;
    }

private:
    void push(TextDiff::Operation op, int length)
    {
        if (length <= 0)
            return;
        if (!m_spans.empty() && m_spans.back().op == op)
            m_spans.back().length += length;
        else
            m_spans.push_back({op, length});
    }

    void solve(int x0, int x1, int y0, int y1)
    {
        int prefix = 0;
        while (x0 + prefix < x1 && y0 + prefix < y1 && m_a[x0 + prefix] == m_b[y0 + prefix])
            ++prefix;
        push(TextDiff::Equal, prefix);
        x0 += prefix;
        y0 += prefix;
        int suffix = 0;
        while (x1 - suffix > x0 && y1 - suffix > y0 && m_a[x1 - 1 - suffix] == m_b[y1 - 1 - suffix])
            ++suffix;
        x1 -= suffix;
        y1 -= suffix;

        if (x0 == x1) {
            push(TextDiff::Insert, y1 - y0);
        } else if (y0 == y1) {
            push(TextDiff::Delete, x1 - x0);
        } else {
            int splitX = 0;
            int splitY = 0;
            if (middleSnake(x0, x1, y0, y1, splitX, splitY)) {
                solve(x0, splitX, y0, splitY);
                solve(splitX, x1, splitY, y1);
            } else {
                push(TextDiff::Delete, x1 - x0);
                push(TextDiff::Insert, y1 - y0);
            }
        }
        push(TextDiff::Equal, suffix);
    }

    // Finds a point (splitX, splitY) on an optimal path through the edit graph
    // of a[x0, x1) against b[y0, y1), with both ends already unequal. V arrays
    // hold the furthest x reached on each diagonal k = x - y with at most D
    // edits (forward from the start, backward from the end); -1: not reached.
    // False when the deadline passed first.
    bool middleSnake(int x0, int x1, int y0, int y1, int &splitX, int &splitY)
    {
        const int n = x1 - x0;
        const int m = y1 - y0;
        const int delta = n - m;
        const bool oddDelta = (delta & 1) != 0;
        const int maxD = (n + m + 1) / 2;
        const int offset = maxD + 1;
        m_forward.assign(size_t(2 * maxD + 3), -1);
        m_backward.assign(size_t(2 * maxD + 3), -1);
        int *vf = m_forward.data() + offset;
        int *vb = m_backward.data() + offset;
        const T *a = m_a + x0;
        const T *b = m_b + y0;

        for (int d = 0; d <= maxD; ++d) {
            // A clock read per round is cheap next to the round's O(d) work.
            if (m_deadline.hasExpired())
                return false;

            for (int k = -d; k <= d; k += 2) {
                const int x = step(vf, k, d, n, m);
                if (x < 0)
                    continue;
                int sx = x;
                int sy = x - k;
                while (sx < n && sy < m && a[sx] == b[sy]) {
                    ++sx;
                    ++sy;
                }
                vf[k] = std::max(vf[k], sx);
                if (oddDelta) {
                    const int kb = delta - k;
                    if (kb >= -(d - 1) && kb <= d - 1 && vb[kb] >= 0 && vf[k] + vb[kb] >= n) {
                        splitX = x0 + vf[k];
                        splitY = y0 + vf[k] - k;
                        return true;
                    }
                }
            }

            for (int k = -d; k <= d; k += 2) {
                const int x = step(vb, k, d, n, m);
                if (x < 0)
                    continue;
                int sx = x;
                int sy = x - k;
                while (sx < n && sy < m && a[n - 1 - sx] == b[m - 1 - sy]) {
                    ++sx;
                    ++sy;
                }
                vb[k] = std::max(vb[k], sx);
                if (!oddDelta) {
                    const int kf = delta - k;
                    if (kf >= -d && kf <= d && vf[kf] >= 0 && vf[kf] + vb[k] >= n) {
                        splitX = x0 + n - vb[k];
                        splitY = y0 + m - (vb[k] - k);
                        return true;
                    }
                }
            }
        }
        // Not reached: the two searches always meet by round maxD.
        return false;
    }

    // Where round d starts on diagonal k: one step right from diagonal k - 1
    // or one step down from diagonal k + 1, whichever reaches further while
    // staying inside the n x m graph; -1 when neither can.
    static int step(const int *v, int k, int d, int n, int m)
    {
        if (d == 0)
            return 0;
        int best = -1;
        const int fromAbove = v[k + 1]; // move down: x stays, y grows
        if (fromAbove >= 0 && fromAbove - k <= m)
            best = fromAbove;
        const int fromLeft = v[k - 1]; // move right: x grows
        if (fromLeft >= 0 && fromLeft + 1 <= n)
            best = std::max(best, fromLeft + 1);
        return best;
    }

    const T *m_a;
    const T *m_b;
    QDeadlineTimer m_deadline;
    std::vector<Span> m_spans;
    std::vector<int> m_forward;
    std::vector<int> m_backward;
};

// Common prefix length that does not end between a high and a low surrogate.
int commonPrefix(QStringView a, QStringView b)
{
    const int limit = int(std::min(a.size(), b.size()));
    int n = 0;
    while (n < limit && a[n] == b[n])
        ++n;
    if (n > 0 && a[n - 1].isHighSurrogate())
        --n;
    return n;
}

// Common suffix length that does not start on a low surrogate.
int commonSuffix(QStringView a, QStringView b)
{
    const int na = int(a.size());
    const int nb = int(b.size());
    const int limit = std::min(na, nb);
    int n = 0;
    while (n < limit && a[na - 1 - n] == b[nb - 1 - n])
        ++n;
    if (n > 0 && a[na - n].isLowSurrogate())
        --n;
    return n;
}

bool hasSurrogates(QStringView text)
{
    for (const QChar c : text) {
        if (c.isSurrogate())
            return true;
    }
    return false;
}

void append(QList<Diff> &out, TextDiff::Operation op, const QString &text)
{
    if (text.isEmpty())
        return;
    if (!out.isEmpty() && out.last().operation == op)
        out.last().text += text;
    else
        out.append(Diff{op, text});
}

// Turns element spans into pieces of text; starts1/starts2 give the UTF-16
// offset of every element (and one past the last).
QList<Diff> spansToDiffs(const std::vector<Span> &spans, const QString &a, const QString &b,
                         const std::vector<int> &starts1, const std::vector<int> &starts2)
{
    QList<Diff> out;
    int i = 0;
    int j = 0;
    for (const Span &span : spans) {
        switch (span.op) {
        case TextDiff::Equal:
            append(out, TextDiff::Equal, a.mid(starts1[i], starts1[i + span.length] - starts1[i]));
            i += span.length;
            j += span.length;
            break;
        case TextDiff::Delete:
            append(out, TextDiff::Delete, a.mid(starts1[i], starts1[i + span.length] - starts1[i]));
            i += span.length;
            break;
        case TextDiff::Insert:
            append(out, TextDiff::Insert, b.mid(starts2[j], starts2[j + span.length] - starts2[j]));
            j += span.length;
            break;
        }
    }
    return out;
}

// Character comparison: on UTF-16 units when neither text holds a surrogate,
// otherwise on code points so that no pair is ever cut.
QList<Diff> charDiff(const QString &a, const QString &b, const QDeadlineTimer &deadline)
{
    if (!hasSurrogates(a) && !hasSurrogates(b)) {
        MyersDiff<char16_t> core(reinterpret_cast<const char16_t *>(a.utf16()),
                                 reinterpret_cast<const char16_t *>(b.utf16()), deadline);
        const std::vector<Span> spans = core.run(int(a.size()), int(b.size()));
        QList<Diff> out;
        int i = 0;
        int j = 0;
        for (const Span &span : spans) {
            if (span.op == TextDiff::Insert) {
                append(out, span.op, b.mid(j, span.length));
                j += span.length;
            } else {
                append(out, span.op, a.mid(i, span.length));
                i += span.length;
                if (span.op == TextDiff::Equal)
                    j += span.length;
            }
        }
        return out;
    }

    auto toCodePoints = [](const QString &text, std::vector<char32_t> &points,
                           std::vector<int> &starts) {
        points.reserve(size_t(text.size()));
        starts.reserve(size_t(text.size()) + 1);
        const int n = int(text.size());
        int i = 0;
        while (i < n) {
            starts.push_back(i);
            const QChar c = text[i];
            if (c.isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate()) {
                points.push_back(QChar::surrogateToUcs4(c, text[i + 1]));
                i += 2;
            } else {
                // A lone surrogate stays one element of its own.
                points.push_back(c.unicode());
                ++i;
            }
        }
        starts.push_back(n);
    };
    std::vector<char32_t> points1, points2;
    std::vector<int> starts1, starts2;
    toCodePoints(a, points1, starts1);
    toCodePoints(b, points2, starts2);
    MyersDiff<char32_t> core(points1.data(), points2.data(), deadline);
    return spansToDiffs(core.run(int(points1.size()), int(points2.size())), a, b, starts1, starts2);
}

QList<Diff> compute(const QString &a, const QString &b, bool checklines,
                    const QDeadlineTimer &deadline);

// The lines of a text, each with its "\n" (the last one may have none).
QList<QStringView> splitLines(const QString &text)
{
    QList<QStringView> lines;
    const int n = int(text.size());
    int start = 0;
    while (start < n) {
        int end = int(text.indexOf(QLatin1Char('\n'), start));
        end = end < 0 ? n : end + 1;
        lines.append(QStringView(text).mid(start, end - start));
        start = end;
    }
    return lines;
}

// Compares whole lines (each with its "\n") first, then every changed run of
// lines character by character.
QList<Diff> lineDiff(const QString &a, const QString &b, const QDeadlineTimer &deadline)
{
    QHash<QStringView, int> ids;
    auto toLines = [&ids](const QString &text, std::vector<int> &lines, std::vector<int> &starts) {
        for (const QStringView line : splitLines(text)) {
            const auto found = ids.constFind(line);
            if (found != ids.constEnd()) {
                lines.push_back(found.value());
            } else {
                const int id = int(ids.size());
                ids.insert(line, id);
                lines.push_back(id);
            }
            starts.push_back(int(line.data() - text.constData()));
        }
        starts.push_back(int(text.size()));
    };
    std::vector<int> lines1, lines2, starts1, starts2;
    toLines(a, lines1, starts1);
    toLines(b, lines2, starts2);

    MyersDiff<int> core(lines1.data(), lines2.data(), deadline);
    const QList<Diff> coarse = TextDiff::cleanupMerge(
        spansToDiffs(core.run(int(lines1.size()), int(lines2.size())), a, b, starts1, starts2));

    // A deletion followed by an insertion is a replaced run of lines: compare
    // it again by characters (with the same deadline). When both sides have
    // the same number of lines, each line is compared with its counterpart:
    // a revision that touches every paragraph then costs a little per line
    // instead of one huge comparison that would run into the deadline.
    QList<Diff> out;
    for (int i = 0; i < coarse.size(); ++i) {
        const Diff &diff = coarse[i];
        if (diff.operation == TextDiff::Delete && i + 1 < coarse.size() &&
            coarse[i + 1].operation == TextDiff::Insert) {
            const QList<QStringView> oldLines = splitLines(diff.text);
            const QList<QStringView> newLines = splitLines(coarse[i + 1].text);
            if (oldLines.size() > 1 && oldLines.size() == newLines.size() &&
                !deadline.hasExpired()) {
                for (int line = 0; line < oldLines.size(); ++line)
                    out += compute(oldLines[line].toString(), newLines[line].toString(), false,
                                   deadline);
            } else {
                out += compute(diff.text, coarse[i + 1].text, false, deadline);
            }
            ++i;
        } else {
            out.append(diff);
        }
    }
    return out;
}

// Both texts non-empty, different, with no common first or last character.
QList<Diff> computeMiddle(const QString &a, const QString &b, bool checklines,
                          const QDeadlineTimer &deadline)
{
    const bool aLonger = a.size() > b.size();
    const QString &longer = aLonger ? a : b;
    const QString &shorter = aLonger ? b : a;
    const int at = int(longer.indexOf(shorter));
    if (at >= 0) {
        const int end = at + int(shorter.size());
        const bool cutsPair =
            longer[at].isLowSurrogate() || (end < longer.size() && longer[end].isLowSurrogate());
        if (!cutsPair) {
            const TextDiff::Operation op = aLonger ? TextDiff::Delete : TextDiff::Insert;
            QList<Diff> out;
            append(out, op, longer.left(at));
            append(out, TextDiff::Equal, shorter);
            append(out, op, longer.mid(end));
            return out;
        }
    }
    if (shorter.size() == 1)
        return {Diff{TextDiff::Delete, a}, Diff{TextDiff::Insert, b}};
    if (checklines && a.size() > TextDiff::LineModeThreshold &&
        b.size() > TextDiff::LineModeThreshold)
        return lineDiff(a, b, deadline);
    return charDiff(a, b, deadline);
}

QList<Diff> compute(const QString &a, const QString &b, bool checklines,
                    const QDeadlineTimer &deadline)
{
    QList<Diff> out;
    if (a == b) {
        append(out, TextDiff::Equal, a);
        return out;
    }
    const int prefix = commonPrefix(a, b);
    const int suffix = commonSuffix(QStringView(a).mid(prefix), QStringView(b).mid(prefix));
    const QString middle1 = a.mid(prefix, a.size() - prefix - suffix);
    const QString middle2 = b.mid(prefix, b.size() - prefix - suffix);

    append(out, TextDiff::Equal, a.left(prefix));
    if (middle1.isEmpty())
        append(out, TextDiff::Insert, middle2);
    else if (middle2.isEmpty())
        append(out, TextDiff::Delete, middle1);
    else
        out += computeMiddle(middle1, middle2, checklines, deadline);
    append(out, TextDiff::Equal, a.right(suffix));
    return out;
}

// The texts of every piece but those of one kind, joined; never null.
QString joinWithout(const QList<Diff> &diffs, TextDiff::Operation skipped)
{
    QString text = QStringLiteral("");
    for (const Diff &diff : diffs) {
        if (diff.operation != skipped)
            text += diff.text;
    }
    return text;
}

} // namespace

QList<TextDiff::Diff> TextDiff::diffMain(const QString &text1, const QString &text2,
                                         bool checklines, double timeoutSeconds)
{
    const QDeadlineTimer deadline = timeoutSeconds > 0
                                        ? QDeadlineTimer(qint64(timeoutSeconds * 1000.0))
                                        : QDeadlineTimer(QDeadlineTimer::Forever);
    return diffMain(text1, text2, checklines, deadline);
}

QList<TextDiff::Diff> TextDiff::diffMain(const QString &text1, const QString &text2,
                                         bool checklines, QDeadlineTimer deadline)
{
    return cleanupMerge(compute(text1, text2, checklines, deadline));
}

QString TextDiff::text1(const QList<Diff> &diffs)
{
    return joinWithout(diffs, Insert);
}

QString TextDiff::text2(const QList<Diff> &diffs)
{
    return joinWithout(diffs, Delete);
}

int TextDiff::editCount(const QList<Diff> &diffs)
{
    return int(std::count_if(diffs.cbegin(), diffs.cend(),
                             [](const Diff &diff) { return diff.operation != Equal; }));
}

QList<TextDiff::Diff> TextDiff::cleanupMerge(const QList<Diff> &diffs)
{
    QList<Diff> out;
    QString deleted;
    QString inserted;
    // Moves the edits gathered since the last equality into the list; a
    // common end of the deletion and the insertion is equal text really.
    auto flush = [&](QString &nextEqual) {
        if (!deleted.isEmpty() && !inserted.isEmpty()) {
            const int prefix = commonPrefix(deleted, inserted);
            if (prefix > 0) {
                append(out, Equal, deleted.left(prefix));
                deleted.remove(0, prefix);
                inserted.remove(0, prefix);
            }
            const int suffix = commonSuffix(deleted, inserted);
            if (suffix > 0) {
                nextEqual.prepend(deleted.right(suffix));
                deleted.chop(suffix);
                inserted.chop(suffix);
            }
        }
        append(out, Delete, deleted);
        append(out, Insert, inserted);
        deleted.clear();
        inserted.clear();
    };
    for (const Diff &diff : diffs) {
        switch (diff.operation) {
        case Delete:
            deleted += diff.text;
            break;
        case Insert:
            inserted += diff.text;
            break;
        case Equal: {
            if (diff.text.isEmpty())
                break;
            QString equal = diff.text;
            flush(equal);
            append(out, Equal, equal);
            break;
        }
        }
    }
    QString tail;
    flush(tail);
    append(out, Equal, tail);
    return out;
}
