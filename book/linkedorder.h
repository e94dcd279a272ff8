#pragma once

#include <QHash>
#include <QList>

#include <initializer_list>
#include <iterator>
#include <set>
#include <unordered_map>
#include <utility>

// Reading order of rows linked by "next" ids (volumes by subNext, chapters by
// nextId). Items answer sortId(), sortNext() and sortType() through a pointer.
//
// sortByPasses() is the reference procedure: it tolerates any damage (broken
// or circular links, duplicate next ids) and never loses an item, but it costs
// quadratic time even on a healthy chain. sort() first checks in linear time
// whether the chain is intact and, when it is, lays it out in one pass with the
// very same result; a damaged list goes through sortRepairing(), which gives the
// reference procedure's result in n log n time.
namespace LinkedOrder {

// What an item is ordered by, read from it once: the procedures below then work on
// these small values instead of going back to every item several times.
struct Link
{
    qint64 id = 0;
    qint64 next = -1;
    int type = 0;
    qint64 sortId() const { return id; }
    qint64 sortNext() const { return next; }
    int sortType() const { return type; }
};

template <typename Ptr> Link linkOf(const Ptr &item)
{
    return {item->sortId(), item->sortNext(), item->sortType()};
}

// Items of kind 1 go to the front, the chain ending in -1 fills the tail in
// chain order, items off that chain stay between the two as the swaps leave them.
template <typename Ptr> void sortByPasses(QList<Ptr> &items)
{
    const qsizetype n = items.size();
    qint64 wanted = -1;
    qint64 lastFound = -1;
    for (qsizetype p = 0; p < n; ++p) {
        for (qsizetype i = 0; i < n - p; ++i) {
            const Ptr &item = items.at(i);
            if (item->sortType() == 1) {
                if (i != 0)
                    items.move(i, 0);
                continue;
            }
            if (item->sortNext() == wanted) {
                wanted = item->sortId();
                lastFound = wanted;
                items.swapItemsAt(i, n - p - 1);
                break;
            }
        }
        if (lastFound == -1)
            return;
    }
}

// Lays out an intact chain in linear time. Returns false, leaving the list
// untouched, when the chain is not intact: then only the reference procedure
// knows the answer. Intact means: at most one item of kind 1, unique ids, and
// every other item reached exactly once by walking back from the one item
// whose next id is -1.
template <typename Ptr> bool sortIntact(QList<Ptr> &items)
{
    const qsizetype n = items.size();
    if (n == 0)
        return true;
    QHash<qint64, qsizetype> byNext; // next id -> position, kind-1 items left out
    QHash<qint64, qsizetype> byId;
    byNext.reserve(n);
    byId.reserve(n);
    qsizetype front = -1;
    for (qsizetype i = 0; i < n; ++i) {
        const Ptr &item = items.at(i);
        if (item->sortId() == -1 || byId.contains(item->sortId()))
            return false;
        byId.insert(item->sortId(), i);
        if (item->sortType() == 1) {
            if (front != -1)
                return false;
            front = i;
            continue;
        }
        if (byNext.contains(item->sortNext()))
            return false;
        byNext.insert(item->sortNext(), i);
    }
    const qsizetype chainLength = n - (front == -1 ? 0 : 1);
    QList<Ptr> sorted(n);
    qsizetype pos = n - 1;
    qint64 next = -1;
    for (qsizetype k = 0; k < chainLength; ++k) {
        const auto it = byNext.constFind(next);
        if (it == byNext.constEnd())
            return false;
        sorted[pos--] = items.at(it.value());
        next = items.at(it.value())->sortId();
    }
    if (front != -1)
        sorted[0] = items.at(front);
    items = std::move(sorted);
    return true;
}

// The reference procedure's result without its passes over the whole list. Each pass
// of the reference takes, among the items not yet placed, the first one (in list order)
// that links to the item placed last, and swaps it to the end of the unplaced part; the
// kind-1 items it meets on the way move to the front. Here the positions of every next id
// are kept in ordered sets, so each pass finds its item at once, and only the front part
// holding kind-1 items is laid out again.
template <typename Ptr> void sortRepairing(QList<Ptr> &items)
{
    const qsizetype n = items.size();
    std::unordered_map<qint64, std::set<qsizetype>> byNext; // kind-1 items left out
    byNext.reserve(size_t(n));
    std::set<qsizetype> kindOne;
    for (qsizetype i = 0; i < n; ++i) {
        if (items.at(i)->sortType() == 1)
            kindOne.insert(i);
        else
            byNext[items.at(i)->sortNext()].insert(i);
    }
    // Re-files ordinary items that moved: every old place goes before any new one is
    // noted, as items with the same next id may take each other's places.
    const auto refile = [&](std::initializer_list<std::pair<qsizetype, qsizetype>> moves) {
        for (const auto &[from, to] : moves)
            byNext[items.at(to)->sortNext()].erase(from);
        for (const auto &[from, to] : moves)
            byNext[items.at(to)->sortNext()].insert(to);
    };
    qint64 wanted = -1;
    qint64 lastFound = -1;
    for (qsizetype p = 0; p < n; ++p) {
        const qsizetype end = n - p;
        qsizetype found = end; // the scan's stop: the found item, or the end of the part
        const auto candidates = byNext.find(wanted);
        if (candidates != byNext.end() && !candidates->second.empty() &&
            *candidates->second.begin() < end)
            found = *candidates->second.begin();
        // Kind-1 items met before the stop go to the front, the last met first; the other
        // items before them keep their order behind them.
        const auto stop = kindOne.lower_bound(found);
        if (stop != kindOne.begin()) {
            const qsizetype last = *std::prev(stop);
            QList<Ptr> front;
            front.reserve(last + 1);
            for (auto it = std::make_reverse_iterator(stop); it != kindOne.rend(); ++it)
                front << items.at(*it);
            QList<qsizetype> from;
            for (qsizetype i = 0; i <= last; ++i) {
                if (items.at(i)->sortType() != 1) {
                    front << items.at(i);
                    from << i;
                }
            }
            kindOne.erase(kindOne.begin(), stop);
            const qsizetype ones = front.size() - from.size();
            for (qsizetype i = 0; i <= last; ++i)
                items[i] = front.at(i);
            for (qsizetype i = 0; i < ones; ++i)
                kindOne.insert(i);
            for (qsizetype k = 0; k < from.size(); ++k)
                byNext[items.at(ones + k)->sortNext()].erase(from.at(k));
            for (qsizetype k = 0; k < from.size(); ++k)
                byNext[items.at(ones + k)->sortNext()].insert(ones + k);
        }
        if (found < end) {
            wanted = items.at(found)->sortId();
            lastFound = wanted;
            const qsizetype target = end - 1;
            if (found != target) {
                const bool otherIsKindOne = items.at(target)->sortType() == 1;
                items.swapItemsAt(found, target);
                if (otherIsKindOne) {
                    kindOne.erase(target);
                    kindOne.insert(found);
                    refile({{found, target}});
                } else {
                    refile({{found, target}, {target, found}});
                }
            }
        }
        if (lastFound == -1)
            return;
    }
}

// An intact chain already laid out front to back with rising ids (so no id twice), a
// kind-1 item only in front: what a book written chapter after chapter holds, and what
// the reference procedure leaves as it is.
inline bool alreadyInOrder(const QList<Link> &links)
{
    for (qsizetype i = 0; i < links.size(); ++i) {
        const Link &link = links.at(i);
        if (link.id == -1 || (i > 0 && (link.type == 1 || link.id <= links.at(i - 1).id)))
            return false;
        if (link.next != (i + 1 < links.size() ? links.at(i + 1).id : -1))
            return false;
    }
    return true;
}

// Puts the items in reading order by their links, links[i] read from items[i]. Returns
// whether that order agrees with every link (each item's next id is the id of the item
// after it, the last one's is -1): when it does, no link needs writing.
template <typename Ptr> bool sort(QList<Ptr> &items, const QList<Link> &links)
{
    Q_ASSERT(items.size() == links.size());
    if (alreadyInOrder(links))
        return true;
    QList<const Link *> order;
    order.reserve(links.size());
    for (const Link &link : links)
        order << &link;
    if (!sortIntact(order))
        sortRepairing(order);
    QList<Ptr> sorted;
    sorted.reserve(items.size());
    bool agrees = true;
    for (qsizetype k = 0; k < order.size(); ++k) {
        sorted << items.at(order.at(k) - links.constData());
        agrees = agrees && order.at(k)->next == (k + 1 < order.size() ? order.at(k + 1)->id : -1);
    }
    items = std::move(sorted);
    return agrees;
}

template <typename Ptr> bool sort(QList<Ptr> &items)
{
    QList<Link> links;
    links.reserve(items.size());
    for (const Ptr &item : std::as_const(items))
        links << linkOf(item);
    return sort(items, links);
}

} // namespace LinkedOrder
