#pragma once

// Before chapters are deleted here: those whose text never came to this computer get it
// from their cloud copies, in turn with the book's other cloud jobs, so that the recycle bin
// holds it once the cloud copy goes with the deletion.

#include "net/uploadchap.h"

#include <QList>
#include <QSharedPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class OneBook;
class OneChapter;

namespace DeletionTexts {

// Why a text could not be had; each asks the author for something else.
enum class Failure
{
    None,
    SignedOut,  // no login, or the service no longer takes it
    Offline,    // no answer from the service at all
    Gone,       // the cloud holds no text of the chapter any more
    Unreadable, // the answer does not decode, or is empty for a chapter with a text
    Refused,    // any other refusal, or the text could not be stored here
};

struct Outcome
{
    Failure failure = Failure::None;
    // The chapter whose text could not be had (null on success).
    QSharedPointer<OneChapter> chapter;
};

// What helps after a failure, as the end of a sentence shown to the author.
QString advice(Failure failure);

// Set (any thread) to end a fetch: nothing more is sent or stored, and done never runs.
using Stop = std::shared_ptr<std::atomic<bool>>;
inline Stop makeStop()
{
    return std::make_shared<std::atomic<bool>>(false);
}

// At most this many text requests of one deletion are on their way at once.
constexpr int Width = 4;

// done runs on the GUI thread once every text is here, or at the first text that cannot be
// had (the deletion is refused then, so the answers still on their way are not awaited);
// not at all when stop is set or the application exits first. Called on the GUI thread.
using Done = std::function<void(const Outcome &outcome)>;
void fetch(QSharedPointer<OneBook> book, const QList<QSharedPointer<OneChapter>> &chapters,
           Stop stop, Done done);

// One chapter's text to fetch, as its cloud record stood at the last pull.
struct Pending
{
    QSharedPointer<OneChapter> chapter;
    UploadChap cloud;
    QString seenMd5;
};

// The fetch of a chapter's text, with its cloud record as it stood at the last pull.
Pending pendingOf(const QSharedPointer<OneChapter> &chapter);

// Checks a fetched text and stores it as the chapter's (the job's thread); Failure::None
// once it is stored.
Failure store(const QSharedPointer<OneBook> &book, const Pending &task, const QString &answer);

} // namespace DeletionTexts
