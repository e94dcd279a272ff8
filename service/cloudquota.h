#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

class ServiceDatabase;
class ServiceReply;

// What a user's cloud copies take, and the bounds on them.
//
// Everything stored for a live record counts: chapter texts, covers, and the
// names, groups, progress and introductions of books, volumes and chapters
// (the "live" bytes), plus what is kept besides: the replaced texts per chapter
// and the last text of each deleted chapter (its owner's computers fetch it to
// restore the chapter). Kept texts only use the room the quota leaves: before
// anything the user uploads is refused they give way, the replaced texts first,
// oldest first, then the deleted chapters' texts, those of the oldest chapters
// first. A deleted chapter keeps no replaced text or name; a deleted book keeps
// no text, cover or name at all.
//
// The quota (users.max_capacity; 0 or less: unlimited) holds for growth only.
// The program stops a book's upload at its first text refused for capacity, so
// that is where a full quota is refused: a text that grows the live bytes past
// it. A book upload goes before its texts; it may still add records (names, each
// bounded) past the quota by RECORD_ALLOWANCE, but no cover or introduction that
// grows past it.
class CloudQuota
{
public:
    // Sizes no upload of the program comes near: a chapter text is at most 65000
    // compressed bytes before encryption; a cover is a 120 x 160 JPEG; names and
    // introductions are typed in dialogs (30 and 500 characters) or taken from file
    // names and headings.
    static constexpr qint64 MAX_TEXT_BYTES = 65536;
    static constexpr qint64 MAX_COVER_BYTES = 256 * 1024;
    static constexpr int MAX_NAME_CHARS = 1000;
    static constexpr int MAX_INTRODUCTION_CHARS = 10000;
    // Digests (a cover's, a text's) are MD5 in hex.
    static constexpr int MAX_DIGEST_CHARS = 32;
    // Volume and chapter records in one book upload: well above the longest books
    // (some 20,000 chapters); a larger upload would hold every other request.
    static constexpr int MAX_RECORDS = 50000;
    // Records a partial upload places by "order" (the chapters open in the edit page):
    // each placement moves the records after it.
    static constexpr int MAX_PLACED_RECORDS = 1000;
    // How far the records of book uploads may take a user past the quota.
    static constexpr qint64 RECORD_ALLOWANCE = 1024 * 1024;

    // The user's quota in bytes (0 or less: unlimited).
    static qint64 maxCapacity(ServiceDatabase &db, qint64 userId);
    // Bytes of the user's live records, texts and covers.
    static qint64 liveBytes(ServiceDatabase &db, qint64 userId);
    // Bytes of the replaced texts kept for the user's chapters.
    static qint64 historyBytes(ServiceDatabase &db, qint64 userId);
    // Bytes of the last texts kept for the user's deleted chapters.
    static qint64 deletedTextBytes(ServiceDatabase &db, qint64 userId);
    // Everything stored for the user (what "usedCapacity" reports).
    static qint64 usedBytes(ServiceDatabase &db, qint64 userId);
    // Bytes of a book's cover and introduction.
    static qint64 coverAndIntroductionBytes(ServiceDatabase &db, qint64 bookId);

    // Whether a book upload may stay that took the live bytes from liveBefore to
    // liveAfter and the book's cover and introduction from extrasBefore to extrasAfter.
    static bool allowsRecords(qint64 maxCapacity, qint64 liveBefore, qint64 liveAfter,
                              qint64 extrasBefore, qint64 extrasAfter);
    // Whether a text that takes the live bytes from liveBefore to liveAfter may stay.
    static bool allowsText(qint64 maxCapacity, qint64 liveBefore, qint64 liveAfter);
    // Drops the user's oldest replaced texts, then the texts kept of the chapters deleted
    // first, until everything fits the quota.
    static bool trimHistory(ServiceDatabase &db, qint64 userId);

    // The refusal of a book upload whose names, introduction, cover, cover digest or
    // number of records pass the bounds; nothing when it is within them.
    static std::optional<ServiceReply> checkBook(const QJsonObject &book);
    // The refusal of a text (in the transfer form) over MAX_TEXT_BYTES.
    static std::optional<ServiceReply> checkText(const QString &textBase64);
    static ServiceReply storageFull();

    // Frees what deleted records keep: the texts, replaced texts and names of the
    // chapters (and volumes) whose column equals value; column is "id" (one
    // chapter), "sub_id" or "book_id".
    static bool dropChapters(ServiceDatabase &db, const char *column, qint64 value);
    // The same for chapters deleted from a book that stays, but each keeps its last
    // text for a restore.
    static bool dropAllButText(ServiceDatabase &db, const char *column, qint64 value);
};
