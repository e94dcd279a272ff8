#pragma once

#include "book/booktypes.h"
#include "book/onechapter.h"
#include "book/onesubsection.h"

// What changed on this computer since a record's last sync, asked the same way by the
// pull and the upload.
namespace CloudChanges {

// The record itself (name, volume, place) changed here, or the cloud never had it: the
// upload places it after the record before it here, and the pull leaves it there.
inline bool recordChangedHere(const OneChapter &chapter)
{
    return chapter.yunId().toLongLong() <= 0 || chapter.yunUpdatedAt() < chapter.updatedAt();
}

inline bool recordChangedHere(const OneSubsection &volume)
{
    return volume.yunId().toLongLong() <= 0 || volume.yunUpdatedAt() < volume.updatedAt();
}

// Anything of the chapter waits for upload: its text, its name or its place. Such a chapter
// outlives the cloud's deletion of it or of its volume.
inline bool changesWaiting(OneChapter &chapter)
{
    return chapter.getCloudStatus() & CloudStatus::NeedUpload;
}

} // namespace CloudChanges
