#pragma once

#include "book/booktypes.h"
#include "book/onebook.h"
#include "book/onechapter.h"
#include "book/onesubsection.h"

// What changed on this computer since a record's last sync, asked the same way by the
// pull and the upload.
namespace CloudChanges {

// The record itself (name, volume, place) changed here, or the cloud never had it.
inline bool recordChangedHere(const OneChapter &chapter)
{
    return chapter.yunId().toLongLong() <= 0 || chapter.yunUpdatedAt() < chapter.updatedAt();
}

inline bool recordChangedHere(const OneSubsection &volume)
{
    return volume.yunId().toLongLong() <= 0 || volume.yunUpdatedAt() < volume.updatedAt();
}

namespace detail {

template <typename Record> bool placeChangedHere(const Record &record, PlaceMarks::Kind kind)
{
    if (record.yunId().toLongLong() <= 0)
        return true;
    if (!recordChangedHere(record))
        return false;
    const auto book = record.getBook().toStrongRef();
    // A book that keeps no marks yet: whatever changed here may have moved, as before.
    if (!book || !book->placesKnown())
        return true;
    const QDateTime placed = book->placedHereAt(kind, record.id().toLongLong());
    return placed.isValid() && record.yunUpdatedAt() < placed;
}

} // namespace detail

// The record's volume or place changed here since its last sync (a rename or a mended text
// is no move), or the cloud never had it: the upload places it after the record before it
// here, and the pull leaves it there. Every other record takes the cloud's place.
inline bool placeChangedHere(const OneChapter &chapter)
{
    return detail::placeChangedHere(chapter, PlaceMarks::Chapter);
}

inline bool placeChangedHere(const OneSubsection &volume)
{
    return detail::placeChangedHere(volume, PlaceMarks::Volume);
}

// Anything of the chapter waits for upload: its text, its name or its place. Such a chapter
// outlives the cloud's deletion of it or of its volume.
inline bool changesWaiting(OneChapter &chapter)
{
    return chapter.getCloudStatus() & CloudStatus::NeedUpload;
}

} // namespace CloudChanges
