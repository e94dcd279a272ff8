#include "service/cloudbookrecords.h"

#include "service/servicedatabase.h"
#include "service/servicelog.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

namespace {

const int ORDINARY = 0;

} // namespace

bool CloudBookRecords::load(ServiceDatabase &db, qint64 bookId)
{
    QSqlQuery q(db.db());
    q.setForwardOnly(true);
    if (!db.exec(q,
                 QStringLiteral("SELECT id, kind, ord FROM cloud_subs WHERE book_id = ?"
                                " AND deleted = 0 ORDER BY id"),
                 {bookId}))
        return false;
    while (q.next())
        setVolume(q.value(0).toLongLong(), q.value(1).toInt(), q.value(2).toLongLong());
    // Whether a text is stored is told by the row's header; the text itself is not read.
    if (!db.exec(q,
                 QStringLiteral("SELECT id, sub_id, ord, length, md5, text_updated_at,"
                                " text IS NOT NULL FROM cloud_chaps WHERE book_id = ?"
                                " AND deleted = 0"),
                 {bookId}))
        return false;
    while (q.next()) {
        Text text;
        text.length = q.value(3).toLongLong();
        text.md5 = q.value(4).toString();
        text.updatedAt = q.value(5).toLongLong();
        text.stored = q.value(6).toBool();
        setChapter(q.value(0).toLongLong(), q.value(1).toLongLong(), q.value(2).toLongLong(), text);
    }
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
    const auto at = m_chapters.constFind(id);
    return at != m_chapters.cend() ? &at->text : nullptr;
}

qint64 CloudBookRecords::keptVolumePlace(qint64 volumeId) const
{
    const auto at = m_volumes.constFind(volumeId);
    if (at != m_volumes.cend())
        return m_volumePlaces[*at].place;
    return next(m_volumePlaces, &m_lastVolumePlace, [this](qint64 id, qint64 place) {
        const auto volume = m_volumes.constFind(id);
        return volume != m_volumes.cend() && m_volumePlaces[*volume].place == place;
    });
}

qint64 CloudBookRecords::keptChapterPlace(qint64 volumeId, qint64 chapterId) const
{
    const auto at = m_chapters.constFind(chapterId);
    if (at != m_chapters.cend())
        return m_chapterPlaces.constFind(at->volumeId)->at(at->slot).place;
    const auto places = m_chapterPlaces.constFind(volumeId);
    if (places == m_chapterPlaces.cend())
        return 0;
    return next(*places, &m_lastChapterPlace[volumeId], [&](qint64 id, qint64 place) {
        const auto chapter = m_chapters.constFind(id);
        return chapter != m_chapters.cend() && chapter->volumeId == volumeId &&
               places->at(chapter->slot).place == place;
    });
}

template <typename PlaceOf>
qint64 CloudBookRecords::next(const Places &places, Last *last, PlaceOf placeOf)
{
    if (places.empty())
        return 0;
    auto &heap = last->heap;
    if (last->rebuild) {
        heap.clear();
        heap.reserve(places.size());
        for (const Place &p : places)
            heap.emplace_back(p.place, p.id);
        std::make_heap(heap.begin(), heap.end());
        last->rebuild = false;
    }
    // The list is not empty, so one of its records is in the heap at its place.
    while (!placeOf(heap.front().second, heap.front().first)) {
        std::pop_heap(heap.begin(), heap.end());
        heap.pop_back();
    }
    return heap.front().first + 1;
}

void CloudBookRecords::placed(Last *last, qint64 id, qint64 place)
{
    if (last->rebuild)
        return;
    last->heap.emplace_back(place, id);
    std::push_heap(last->heap.begin(), last->heap.end());
}

void CloudBookRecords::place(Places &places, qint64 place, qint64 except, Last *last)
{
    for (Place &p : places) {
        if (p.place < place || p.id == except)
            continue;
        ++p.place;
        p.moved = true;
    }
    last->rebuild = true;
}

void CloudBookRecords::placeVolume(qint64 place, qint64 except)
{
    CloudBookRecords::place(m_volumePlaces, place, except, &m_lastVolumePlace);
}

void CloudBookRecords::placeChapter(qint64 volumeId, qint64 place, qint64 except)
{
    CloudBookRecords::place(m_chapterPlaces[volumeId], place, except,
                            &m_lastChapterPlace[volumeId]);
}

void CloudBookRecords::setVolume(qint64 id, int kind, qint64 place)
{
    if (kind != ORDINARY) {
        if (!m_specialVolumes.contains(kind))
            m_specialVolumes.insert(kind, id);
        return;
    }
    const auto at = m_volumes.constFind(id);
    if (at != m_volumes.cend()) {
        m_volumePlaces[*at] = Place{id, place};
    } else {
        m_volumes.insert(id, m_volumePlaces.size());
        m_volumePlaces.push_back(Place{id, place});
    }
    placed(&m_lastVolumePlace, id, place);
}

void CloudBookRecords::setChapter(qint64 id, qint64 volumeId, qint64 place, const Text &text)
{
    auto at = m_chapters.find(id);
    if (at != m_chapters.end() && at->volumeId != volumeId) {
        // Out of its old volume: the last place there takes its slot.
        Places &old = m_chapterPlaces[at->volumeId];
        if (at->slot + 1 != old.size()) {
            old[at->slot] = old.back();
            m_chapters[old[at->slot].id].slot = at->slot;
        }
        old.pop_back();
        m_chapters.erase(at);
        at = m_chapters.end();
    }
    Places &places = m_chapterPlaces[volumeId];
    if (at == m_chapters.end()) {
        at = m_chapters.insert(id, Chapter{volumeId, places.size(), text});
        places.push_back(Place{id, place});
    } else {
        at->text = text;
        places[at->slot] = Place{id, place};
    }
    placed(&m_lastChapterPlace[volumeId], id, place);
}

bool CloudBookRecords::writeMoved(ServiceDatabase &db) const
{
    QSqlQuery volumes(db.db());
    QSqlQuery chapters(db.db());
    if (!volumes.prepare(QStringLiteral("UPDATE cloud_subs SET ord = ? WHERE id = ?")) ||
        !chapters.prepare(QStringLiteral("UPDATE cloud_chaps SET ord = ? WHERE id = ?"))) {
        qCWarning(lcService) << "CloudBookRecords::writeMoved: prepare failed:"
                             << volumes.lastError().text() << chapters.lastError().text();
        return false;
    }
    const auto write = [](QSqlQuery &q, const Places &places) {
        for (const Place &p : places) {
            if (!p.moved)
                continue;
            q.bindValue(0, p.place);
            q.bindValue(1, p.id);
            if (!q.exec()) {
                qCWarning(lcService)
                    << "CloudBookRecords::writeMoved: failed:" << q.lastError().text();
                return false;
            }
        }
        return true;
    };
    if (!write(volumes, m_volumePlaces))
        return false;
    for (const Places &places : m_chapterPlaces) {
        if (!write(chapters, places))
            return false;
    }
    return true;
}
