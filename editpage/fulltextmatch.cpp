/*
 * Finds a searched text in a chapter's name and body and cuts out the passage to show around the
 * first hit. match() drives the rest: it collects the places, builds one context from the first
 * and restates them all relative to its start. A stop callback can end a long scan early.
 */
#include "editpage/fulltextmatch.h"

#include <QRegularExpression>

namespace {

const QRegularExpression &separators()
{
    static const QRegularExpression re(QStringLiteral("[\n。；“”.; \t]"));
    return re;
}

constexpr int MaxBefore = 30;
constexpr int MaxAfter = 100;

} // namespace

QList<int> FullTextMatch::titleIndexes(const QString &name, const QString &find)
{
    QList<int> result;
    if (find.isEmpty())
        return result;
    // Moving on by one lets hits overlap: "aa" in "aaa" gives 0 and 1 here, but only 0 in
    // textIndexes().
    for (qsizetype at = name.indexOf(find); at >= 0; at = name.indexOf(find, at + 1))
        result.append(int(at));
    return result;
}

QList<int> FullTextMatch::textIndexes(const QString &text, const QString &find,
                                      const std::function<bool()> &stop, bool *stopped)
{
    QList<int> result;
    if (stopped)
        *stopped = false;
    if (find.isEmpty())
        return result;
    for (qsizetype at = text.indexOf(find); at >= 0; at = text.indexOf(find, at + find.size())) {
        if (stop && stop()) {
            if (stopped)
                *stopped = true;
            break;
        }
        result.append(int(at));
    }
    return result;
}

FullTextMatch::Context FullTextMatch::context(const QString &text, int position)
{
    const int length = int(text.size());
    if (position < 0 || position > length)
        return Context();
    // lastIndexOf from position finds a separator at or before it.
    const int s = int(text.lastIndexOf(separators(), position)) + 1;
    // With the match at 50 and no separator before it, s is 0, the distance exceeds 30 and the
    // context starts at 20.
    int start = position - s <= MaxBefore ? s : position - MaxBefore;
    // A match that itself begins with a separator would otherwise start its
    // context after itself.
    start = qMin(start, position);
    const qsizetype next = text.indexOf(separators(), position + 1);
    const int n = next < 0 ? length : int(next);
    // n + 1 takes in the separator itself. Without one, n is the length, and the next line trims
    // the excess.
    int end = n - position <= MaxAfter ? n + 1 : position + MaxAfter;
    end = qMin(end, length);

    Context result;
    result.start = start;
    result.text = text.mid(start, end - start);
    if (end < length) {
        if (result.text.contains(QLatin1Char('\n')))
            result.text.replace(QLatin1Char('\n'), QStringLiteral("..."));
        else
            result.text.append(QStringLiteral("..."));
    }
    return result;
}

bool FullTextMatch::match(const QString &name, const QString &text, const QString &find,
                          bool searchTitle, FullTextFindItem &item,
                          const std::function<bool()> &stop)
{
    item.findText = find;
    item.titleIndexes = searchTitle ? titleIndexes(name, find) : QList<int>();
    bool stopped = false;
    const QList<int> places = textIndexes(text, find, stop, &stopped);
    // Cleared before the stop test, so a reused record keeps no passage from an earlier chapter.
    item.contextIndexes.clear();
    item.contextText.clear();
    if (stopped || (stop && stop()))
        return false;
    if (!places.isEmpty()) {
        const Context around = context(text, places.first());
        item.contextText = around.text;
        item.contextIndexes.reserve(places.size());
        // With a start of 20, places 50 and 400 become 30 and 380, so an index can lie beyond the
        // end of contextText.
        for (const int place : places)
            item.contextIndexes.append(place - around.start);
    }
    return !places.isEmpty() || !item.titleIndexes.isEmpty();
}
