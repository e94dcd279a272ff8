#pragma once

#include "book/onechapter.h"
#include "net/uploadchap.h"

#include <QDateTime>
#include <QString>

// Where a chapter's text stands against its cloud copy: what this computer holds now and
// what it last matched with the cloud (the last-synced point). The pull and the upload
// decide from the same test, so a text one of them leaves for the other is never taken
// for synced by it. Pure functions: any number of chapters may be decided side by side.
struct ChapterTextState
{
    QString md5;
    QString yunMd5;
    QDateTime textUpdatedAt;
    QDateTime yunTextUpdatedAt;

    static ChapterTextState of(OneChapter &chapter)
    {
        return {chapter.getMd5(), chapter.yunMd5(), chapter.textUpdatedAt(),
                chapter.yunTextUpdatedAt()};
    }
    bool changedLocally() const { return md5 != yunMd5; }
};

// Whether the record says the chapter has a text at all.
inline bool cloudHasText(const UploadChap &cloud)
{
    return cloud.getChapLength() > 0 || !cloud.getMd5().isEmpty();
}

// A record whose text never arrived (an upload cut short by the capacity, a failed text
// upload) has no text and no text time: nothing changed on the cloud's side.
inline bool cloudTextNeverSent(const UploadChap &cloud)
{
    return !cloudHasText(cloud) && cloud.getTextUpdatedAt().toMSecsSinceEpoch() <= 0;
}

// Whether the cloud's text is another one than this computer last matched: another digest
// and another text time. "应用本地" moves the last-synced time to the cloud's, which settles
// a conflict without the digests meeting.
inline bool cloudTextChangedSince(const ChapterTextState &local, const UploadChap &cloud)
{
    return !cloudTextNeverSent(cloud) && cloud.getMd5() != local.yunMd5 &&
           cloud.getTextUpdatedAt() != local.yunTextUpdatedAt;
}

// What an upload does with one chapter, given the cloud's text state in the service's
// answer to the book record.
enum class UploadChoice
{
    Send,     // the local text goes up
    Record,   // both sides hold the same text (or the local one was never pulled): the
              // cloud's state becomes the last-synced point
    Conflict, // both changed since the last sync: nothing is sent or recorded
    Leave,    // nothing is sent and the last-synced point stays for the next pull
};

inline UploadChoice uploadChoice(const ChapterTextState &local, const UploadChap &cloud)
{
    if (cloud.getMd5() == local.md5 || !local.textUpdatedAt.isValid())
        return UploadChoice::Record;
    const bool cloudChanged = cloudTextChangedSince(local, cloud);
    if (cloudChanged && local.changedLocally())
        return UploadChoice::Conflict;
    if (cloudChanged)
        return UploadChoice::Leave;
    // The service wants no text older than its own; the pull then sorts it out.
    return cloud.canUpload() ? UploadChoice::Send : UploadChoice::Leave;
}
