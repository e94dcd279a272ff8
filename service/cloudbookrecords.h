#pragma once

#include <QHash>
#include <QString>

#include <utility>
#include <vector>

class ServiceDatabase;

// The live volumes and chapters of one cloud book while one upload runs: read
// once, then kept as the upload writes them. Lookups, the stored values of a reply
// and the records' order are answered here instead of by statements.
//
// Each list (the ordinary volumes of the book, the chapters of one volume) is the
// sequence of its live records; deleted records are not in it. A record sent at an
// index takes that index among the live records of its list after the upload, and
// the records not placed keep their relative order around it: sending a record again
// at the index it has changes nothing. A record sent after another (the id of the
// record before it, 0 for the start of the list) goes right after that record wherever
// it ends up, records sent after one record in the order they came; one whose record
// is not in its list (unknown, deleted, in another list), or that is in a loop of
// "after" (one after itself, two after each other), is taken as sent without a place.
// A record sent without either stays where it is in its list, or goes last in a list
// that is new to it. The places are laid out once per list at the end, in time linear in the list,
// and only the places that changed are written (writePlaces).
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

    // The place a record is written with now, before its list is laid out: its index
    // when it is placed (index >= 0), else its stored place while it stays in its list.
    qint64 volumePlace(qint64 volumeId, qint64 index) const;
    qint64 chapterPlace(qint64 volumeId, qint64 chapterId, qint64 index) const;

    // A record as it was just written, at `place`; placed at `index`, or -1 for none,
    // or after the record `after` (0: first), or -1 for none. The special volumes are
    // never placed.
    void setVolume(qint64 id, int kind, qint64 place, qint64 index, qint64 after = -1);
    void setChapter(qint64 id, qint64 volumeId, qint64 place, qint64 index, const Text &text,
                    qint64 after = -1);

    // Lays out every list the upload sent records to or took records from and writes
    // the places that changed.
    bool writePlaces(ServiceDatabase &db);

    // When a live record's own data (name, place) last changed, as stored before this
    // upload; -1 for a record not stored.
    qint64 volumeTime(qint64 id) const { return m_volumeTimes.value(id, -1); }
    qint64 chapterTime(qint64 id) const { return m_chapterTimes.value(id, -1); }

    // The volume a live chapter is stored in now (as sent in this upload), 0 for none.
    qint64 chapterVolume(qint64 id) const { return m_chapters.list(id); }

    // A record's place as stored (after writePlaces: its index in its list).
    qint64 volumeOrder(qint64 id) const { return m_volumes.place(id); }
    qint64 chapterOrder(qint64 id) const { return m_chapters.place(id); }

private:
    // The records of several lists (the lists are named by an id).
    class Lists
    {
    public:
        void load(qint64 id, qint64 list, qint64 place);
        // Puts every list in its stored order (place, then id), as the book is read.
        void loaded();
        bool contains(qint64 id) const { return m_records.contains(id); }
        qint64 list(qint64 id) const
        {
            const auto at = m_records.constFind(id);
            return at != m_records.cend() ? at->list : 0;
        }
        qint64 place(qint64 id) const;
        qint64 writtenPlace(qint64 list, qint64 id, qint64 index) const;
        void sent(qint64 id, qint64 list, qint64 place, qint64 index, qint64 after);
        // Lays out the changed lists; write(id, place) stores a place that changed.
        template <typename Write> bool layOut(Write write);

    private:
        struct Record
        {
            qint64 list = 0;
            qint64 loadedList = -1; // -1: new in this upload
            qint64 place = 0;       // as stored now
            qint64 index = -1;      // where it was placed, -1 for nowhere
            qint64 after = -1;      // the record it follows (0: first), -1 for none
            qint64 turn = -1;       // when it was last sent
        };
        std::vector<qint64> orderOf(qint64 list) const;

        QHash<qint64, Record> m_records;
        // Each list's records as read, in their stored order.
        QHash<qint64, std::vector<qint64>> m_loaded;
        // Each list's records sent by this upload, with their turns.
        QHash<qint64, std::vector<std::pair<qint64, qint64>>> m_sent;
        // Lists that got or lost records.
        QHash<qint64, bool> m_changed;
        qint64 m_turn = 0;
    };

    // The ordinary volumes are one list (0); the chapters are listed by volume id.
    Lists m_volumes;
    QHash<int, qint64> m_specialVolumes;
    Lists m_chapters;
    QHash<qint64, Text> m_texts;
    QHash<qint64, qint64> m_volumeTimes;
    QHash<qint64, qint64> m_chapterTimes;
};
