#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

class ServiceDatabase;
class ServiceReply;

// What a user's cloud copies take, and the bounds on them. Everything stored
// for a live record counts: chapter texts, covers, and the names, groups,
// progress and introductions of books, volumes and chapters ("live" bytes),
// plus the replaced texts kept per chapter. The replaced texts only use the
// room the quota leaves: they give way, oldest first, before anything the
// user uploads is refused. A deleted record keeps no text, cover or history.
//
// The quota (users.max_capacity, 0 or less: unlimited) holds for growth:
// a change that makes the live bytes larger must stay within it; a change
// that makes them smaller is always taken.
class CloudQuota
{
public:
    // Sizes no upload of the program comes near: a chapter text is at most
    // 65000 compressed bytes before encryption; a cover is a 120 x 160 JPEG;
    // the book dialog takes 30-character names and 500-character introductions.
    static constexpr qint64 MAX_TEXT_BYTES = 65536;
    static constexpr qint64 MAX_COVER_BYTES = 256 * 1024;
    static constexpr int MAX_NAME_CHARS = 200;
    static constexpr int MAX_INTRODUCTION_CHARS = 2000;

    // The user's quota in bytes (0: unlimited).
    static qint64 maxCapacity(ServiceDatabase &db, qint64 userId);
    // Bytes of the user's live records, texts and covers.
    static qint64 liveBytes(ServiceDatabase &db, qint64 userId);
    // Bytes of the replaced texts kept for the user's chapters.
    static qint64 historyBytes(ServiceDatabase &db, qint64 userId);
    // Everything stored for the user (what "usedCapacity" reports).
    static qint64 usedBytes(ServiceDatabase &db, qint64 userId);

    // Whether a change that took the live bytes from liveBefore to what they
    // are now may stay (inside the change's transaction).
    static bool allows(ServiceDatabase &db, qint64 userId, qint64 liveBefore);
    // Drops the user's oldest replaced texts until everything fits the quota.
    static bool trimHistory(ServiceDatabase &db, qint64 userId);

    // The refusal of a book upload whose record, names or cover pass the
    // bounds; nothing when it is within them.
    static std::optional<ServiceReply> checkBook(const QJsonObject &book);
    // The refusal of a text (in the transfer form) over MAX_TEXT_BYTES.
    static std::optional<ServiceReply> checkText(const QString &textBase64);
    static ServiceReply storageFull();

    // Frees what the chapters whose column equals value keep (their texts and
    // replaced texts) as they are deleted; column is "id", "sub_id" or "book_id".
    static bool dropTexts(ServiceDatabase &db, const char *column, qint64 value);
};
