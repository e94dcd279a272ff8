#include "service/cloudbookrecords.h"

#include "service/servicedatabase.h"
#include "service/servicelog.h"

#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

namespace {

const int ORDINARY = 0;
// The ordinary volumes of a book are one list.
const qint64 VOLUMES = 0;
const std::vector<std::pair<qint64, qint64>> NO_RECORDS;

} // namespace

bool CloudBookRecords::load(ServiceDatabase &db, qint64 bookId)
{
    QSqlQuery q(db.db());
    q.setForwardOnly(true);
    if (!db.exec(q,
                 QStringLiteral("SELECT id, kind, ord, updated_at FROM cloud_subs WHERE book_id = ?"
                                " AND deleted = 0 ORDER BY id"),
                 {bookId}))
        return false;
    while (q.next()) {
        const qint64 id = q.value(0).toLongLong();
        const int kind = q.value(1).toInt();
        if (kind != ORDINARY) {
            if (!m_specialVolumes.contains(kind))
                m_specialVolumes.insert(kind, id);
            continue;
        }
        m_volumes.load(id, VOLUMES, q.value(2).toLongLong());
        m_volumeTimes.insert(id, q.value(3).toLongLong());
    }
    // Whether a text is stored is told by the row's header; the text itself is not read.
    if (!db.exec(q,
                 QStringLiteral("SELECT id, sub_id, ord, length, md5, text_updated_at,"
                                " text IS NOT NULL, updated_at FROM cloud_chaps WHERE book_id = ?"
                                " AND deleted = 0"),
                 {bookId}))
        return false;
    while (q.next()) {
        Text text;
        text.length = q.value(3).toLongLong();
        text.md5 = q.value(4).toString();
        text.updatedAt = q.value(5).toLongLong();
        text.stored = q.value(6).toBool();
        const qint64 id = q.value(0).toLongLong();
        m_texts.insert(id, text);
        m_chapterTimes.insert(id, q.value(7).toLongLong());
        m_chapters.load(id, q.value(1).toLongLong(), q.value(2).toLongLong());
    }
    m_volumes.loaded();
    m_chapters.loaded();
    return true;
}

qint64 CloudBookRecords::volume(int kind, qint64 id) const
{
    if (kind != ORDINARY)
        return m_specialVolumes.value(kind, 0);
    return m_volumes.contains(id) ? id : 0;
}

const CloudBookRecords::Text *CloudBookRecords::chapter(qint64 id) const
{
    const auto at = m_texts.constFind(id);
    return at != m_texts.cend() ? &*at : nullptr;
}

qint64 CloudBookRecords::volumePlace(qint64 volumeId, qint64 index) const
{
    return m_volumes.writtenPlace(VOLUMES, volumeId, index);
}

qint64 CloudBookRecords::chapterPlace(qint64 volumeId, qint64 chapterId, qint64 index) const
{
    return m_chapters.writtenPlace(volumeId, chapterId, index);
}

void CloudBookRecords::setVolume(qint64 id, int kind, qint64 place, qint64 index, qint64 after)
{
    if (kind != ORDINARY) {
        if (!m_specialVolumes.contains(kind))
            m_specialVolumes.insert(kind, id);
        return;
    }
    m_volumes.sent(id, VOLUMES, place, index, after);
}

void CloudBookRecords::setChapter(qint64 id, qint64 volumeId, qint64 place, qint64 index,
                                  const Text &text, qint64 after)
{
    m_texts.insert(id, text);
    m_chapters.sent(id, volumeId, place, index, after);
}

bool CloudBookRecords::writePlaces(ServiceDatabase &db)
{
    QSqlQuery volumes(db.db());
    QSqlQuery chapters(db.db());
    if (!volumes.prepare(QStringLiteral("UPDATE cloud_subs SET ord = ? WHERE id = ?")) ||
        !chapters.prepare(QStringLiteral("UPDATE cloud_chaps SET ord = ? WHERE id = ?"))) {
        qCWarning(lcService) << "CloudBookRecords::writePlaces: prepare failed:"
                             << volumes.lastError().text() << chapters.lastError().text();
        return false;
    }
    const auto writer = [](QSqlQuery &q) {
        return [&q](qint64 id, qint64 place) {
            q.bindValue(0, place);
            q.bindValue(1, id);
            if (q.exec())
                return true;
            qCWarning(lcService) << "CloudBookRecords::writePlaces: failed:"
                                 << q.lastError().text();
            return false;
        };
    };
    return m_volumes.layOut(writer(volumes)) && m_chapters.layOut(writer(chapters));
}

// ---------------------------------------------------------------- lists

void CloudBookRecords::Lists::load(qint64 id, qint64 list, qint64 place)
{
    Record &r = m_records[id];
    r.list = list;
    r.loadedList = list;
    r.place = place;
    m_loaded[list].push_back(id);
}

void CloudBookRecords::Lists::loaded()
{
    std::vector<std::pair<qint64, qint64>> places; // place and id
    for (std::vector<qint64> &ids : m_loaded) {
        places.clear();
        places.reserve(ids.size());
        for (const qint64 id : ids)
            places.emplace_back(m_records.value(id).place, id);
        std::sort(places.begin(), places.end());
        for (std::size_t i = 0; i < ids.size(); ++i)
            ids[i] = places[i].second;
    }
}

qint64 CloudBookRecords::Lists::place(qint64 id) const
{
    return m_records.value(id).place;
}

qint64 CloudBookRecords::Lists::writtenPlace(qint64 list, qint64 id, qint64 index) const
{
    if (index >= 0)
        return index;
    const auto at = m_records.constFind(id);
    if (at != m_records.cend() && at->list == list)
        return at->place;
    // Goes last; the lay-out writes its place if this is not it.
    const auto loaded = m_loaded.constFind(list);
    return loaded != m_loaded.cend() ? qint64(loaded->size()) : 0;
}

void CloudBookRecords::Lists::sent(qint64 id, qint64 list, qint64 place, qint64 index, qint64 after)
{
    if (index >= 0)
        after = -1;
    auto at = m_records.find(id);
    if (at == m_records.end()) {
        at = m_records.insert(id, Record());
        at->list = list;
    } else if (at->turn < 0 && at->index < 0 && at->list == list && index < 0 && after < 0 &&
               at->place == place) {
        return; // stays where it is: its list keeps its order
    }
    Record &r = *at;
    if (r.list != list)
        m_changed.insert(r.list, true);
    m_changed.insert(list, true);
    r.list = list;
    r.place = place;
    r.index = index;
    r.after = after;
    r.turn = m_turn++;
    m_sent[list].emplace_back(id, r.turn);
}

std::vector<qint64> CloudBookRecords::Lists::orderOf(qint64 list) const
{
    // The records that keep their relative order: those read in this list that are
    // still in it and not placed, then those new to it without a place, as they came.
    std::vector<qint64> kept;
    struct Placed
    {
        qint64 index;
        qint64 turn;
        qint64 id;
    };
    std::vector<Placed> placed;
    // The records sent after another one, by that record, in the order they came.
    QHash<qint64, std::vector<qint64>> following;
    std::vector<qint64> anchored;
    const auto loaded = m_loaded.constFind(list);
    const auto sent = m_sent.constFind(list);
    // A record sent after one that is not in this list (deleted, moved to another, unknown)
    // is taken as sent without a place.
    const auto inList = [&](qint64 id) {
        const auto at = m_records.constFind(id);
        return at != m_records.cend() && at->list == list;
    };
    const auto follows = [&](const Record &r) {
        return r.index < 0 && (r.after == 0 || (r.after > 0 && inList(r.after)));
    };
    const std::vector<std::pair<qint64, qint64>> &sentHere =
        sent != m_sent.cend() ? *sent : NO_RECORDS;
    // Records sent after one another round in a loop (one after itself, two after each
    // other) follow no record outside it, so none of them names a place: they are taken as
    // sent without one. Each chain of "after" is walked once.
    QSet<qint64> looped;
    {
        QHash<qint64, bool> walked; // false: on the chain being walked, true: done
        std::vector<qint64> chain;
        for (const auto &[start, turn] : sentHere) {
            chain.clear();
            for (qint64 id = start;;) {
                const auto at = m_records.constFind(id);
                // The chain ends at the start of the list or at a record with a place.
                if (at == m_records.cend() || at->list != list || !follows(*at))
                    break;
                const auto seen = walked.constFind(id);
                if (seen != walked.cend()) {
                    if (!*seen) {
                        for (auto back = chain.crbegin(); back != chain.crend(); ++back) {
                            looped.insert(*back);
                            if (*back == id)
                                break;
                        }
                    }
                    break;
                }
                walked.insert(id, false);
                chain.push_back(id);
                id = at->after;
            }
            for (const qint64 id : chain)
                walked.insert(id, true);
        }
    }
    const auto anchors = [&](qint64 id, const Record &r) {
        return follows(r) && !looped.contains(id);
    };
    if (loaded != m_loaded.cend()) {
        for (const qint64 id : *loaded) {
            const Record &r = *m_records.constFind(id);
            if (r.list == list && r.index < 0 && !anchors(id, r))
                kept.push_back(id);
        }
    }
    for (const auto &[id, turn] : sentHere) {
        const Record &r = *m_records.constFind(id);
        if (r.list != list || r.turn != turn)
            continue; // sent again later, or moved on
        if (r.index >= 0) {
            placed.push_back({r.index, turn, id});
        } else if (anchors(id, r)) {
            following[r.after].push_back(id);
            anchored.push_back(id);
        } else if (r.loadedList != list) {
            kept.push_back(id);
        }
    }
    // By index; of two sent at one index the later goes first, as if each were placed
    // in turn.
    std::sort(placed.begin(), placed.end(), [](const Placed &a, const Placed &b) {
        return a.index != b.index ? a.index < b.index : a.turn > b.turn;
    });
    std::vector<qint64> merged;
    merged.reserve(kept.size() + placed.size());
    auto k = kept.cbegin();
    auto p = placed.cbegin();
    while (k != kept.cend() || p != placed.cend()) {
        if (p != placed.cend() && (k == kept.cend() || p->index <= qint64(merged.size())))
            merged.push_back((p++)->id);
        else
            merged.push_back(*k++);
    }
    if (anchored.empty())
        return merged;

    // Each record, then what was sent after it (and after those, in depth), so a record
    // lands right behind the one it follows whatever else the list holds.
    std::vector<qint64> order;
    order.reserve(merged.size() + anchored.size());
    QSet<qint64> emitted;
    std::vector<std::pair<const std::vector<qint64> *, std::size_t>> stack;
    const auto put = [&](qint64 id) {
        order.push_back(id);
        emitted.insert(id);
        const auto next = following.constFind(id);
        if (next != following.cend())
            stack.emplace_back(&*next, 0);
        while (!stack.empty()) {
            auto &[ids, at] = stack.back();
            if (at == ids->size()) {
                stack.pop_back();
                continue;
            }
            const qint64 child = (*ids)[at++];
            if (emitted.contains(child))
                continue;
            order.push_back(child);
            emitted.insert(child);
            const auto more = following.constFind(child);
            if (more != following.cend())
                stack.emplace_back(&*more, 0);
        }
    };
    const auto first = following.constFind(0);
    if (first != following.cend()) {
        for (const qint64 id : *first) {
            if (!emitted.contains(id))
                put(id);
        }
    }
    for (const qint64 id : merged)
        put(id);
    // Every record that follows another is reached from it above; none is ever left out.
    for (const qint64 id : anchored) {
        if (!emitted.contains(id))
            put(id);
    }
    return order;
}

template <typename Write> bool CloudBookRecords::Lists::layOut(Write write)
{
    for (auto at = m_changed.cbegin(); at != m_changed.cend(); ++at) {
        const std::vector<qint64> order = orderOf(at.key());
        for (std::size_t i = 0; i < order.size(); ++i) {
            Record &r = m_records[order[i]];
            if (r.place == qint64(i))
                continue;
            if (!write(order[i], qint64(i)))
                return false;
            r.place = qint64(i);
        }
    }
    return true;
}
