#pragma once

#include <QHash>
#include <QString>

#include <utility>
#include <vector>

class ServiceDatabase;

// The live volumes and chapters of one cloud book while one upload runs: read
// once, then kept as the upload writes them. Lookups, kept places, placements
// and the stored values of a reply are answered here instead of by statements:
// a placement moves every later record of its volume, and doing that in SQL
// costs a statement over the whole volume per placed record. The places that
// placements moved are written once, at the end (writeMoved).
//
// A record put last takes the place after the last live one of its volume as it
// stands at that moment (a record that moved away or to an earlier place no longer
// counts), so that later placements of the same upload land where they are asked.
class CloudBookRecords
{
public:
    // What the last text upload left in a chapter.
    struct Text
    {
        qint64 length = 0;
        QString md5;
        qint64 updatedAt = 0;
        bool stored = false;
    };

    // Reads the book's live records; false when the store cannot be read.
    bool load(ServiceDatabase &db, qint64 bookId);

    // The live volume of a special kind (the first one), or of kind 0 with this id; 0 if none.
    qint64 volume(int kind, qint64 id) const;
    // The text of the book's live chapter with this id, or nullptr for no such chapter.
    const Text *chapter(qint64 id) const;

    // A volume's or a chapter's stored place, or the place after the last one for id 0.
    qint64 keptVolumePlace(qint64 volumeId) const;
    qint64 keptChapterPlace(qint64 volumeId, qint64 chapterId) const;

    // Moves every ordinary volume (every chapter of the volume) at or after `place`,
    // except `except`, one place on.
    void placeVolume(qint64 place, qint64 except);
    void placeChapter(qint64 volumeId, qint64 place, qint64 except);

    // A record as it was just written.
    void setVolume(qint64 id, int kind, qint64 place);
    void setChapter(qint64 id, qint64 volumeId, qint64 place, const Text &text);

    // Writes the places that placements moved and no record wrote since.
    bool writeMoved(ServiceDatabase &db) const;

private:
    // Places are kept side by side so that a placement runs over its volume only.
    struct Place
    {
        qint64 id = 0;
        qint64 place = 0;
        bool moved = false;
    };
    struct Chapter
    {
        qint64 volumeId = 0;
        std::size_t slot = 0; // in the volume's places
        Text text;
    };
    using Places = std::vector<Place>;

    // The places of a list, largest first (a heap of place and id), to find its last
    // place without a pass over the list for every record put last. An entry whose
    // record has moved away or to another place since is dropped when it comes to the
    // top. A placement moves places of the whole list: the heap is built again from
    // the list when it is next asked.
    struct Last
    {
        std::vector<std::pair<qint64, qint64>> heap;
        bool rebuild = true;
    };

    static void place(Places &places, qint64 place, qint64 except, Last *last);
    static void placed(Last *last, qint64 id, qint64 place);
    // The place after the last one of a list; placeOf(id, place) tells whether the
    // record is still in the list at that place.
    template <typename PlaceOf>
    static qint64 next(const Places &places, Last *last, PlaceOf placeOf);

    // Ordinary volumes; the special ones are never placed.
    Places m_volumePlaces;
    QHash<qint64, std::size_t> m_volumes;
    QHash<int, qint64> m_specialVolumes;
    mutable Last m_lastVolumePlace;
    QHash<qint64, Chapter> m_chapters;
    QHash<qint64, Places> m_chapterPlaces;
    mutable QHash<qint64, Last> m_lastChapterPlace;
};
