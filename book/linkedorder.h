#pragma once

#include <QHash>
#include <QList>

// Reading order of rows linked by "next" ids (volumes by subNext, chapters by
// nextId). Items answer sortId(), sortNext() and sortType() through a pointer.
//
// sortByPasses() is the reference procedure: it tolerates any damage (broken
// or circular links, duplicate next ids) and never loses an item, but it costs
// quadratic time even on a healthy chain. sort() first checks in linear time
// whether the chain is intact and, when it is, lays it out in one pass with the
// very same result; only a damaged list goes through the reference procedure.
namespace LinkedOrder {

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

template <typename Ptr> void sort(QList<Ptr> &items)
{
    if (!sortIntact(items))
        sortByPasses(items);
}

} // namespace LinkedOrder
