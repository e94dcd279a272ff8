#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

class ServiceDatabase;
class ServiceReply;

// The users' cloud copies of books: books, volumes, chapters with their texts
// in the transfer form, covers, and the texts that newer uploads replaced.
//
// What keeps a client's sync safe:
// - every id is checked against the session's user; another user's id is
//   refused (or, inside an upload, treated) exactly as an unknown one;
// - an upload of book records is an upsert that never deletes, and never
//   changes a chapter's md5, text time or length: only a text upload does, so
//   a chapter's md5 is never stored before its text; replies carry the stored
//   values and tell per chapter whether its text is wanted ("canUpload");
// - a text upload whose text time is older than the stored text's is refused
//   (CodeNewerInCloud), however the two uploads crossed;
// - times are the client's, stored and returned unchanged, except one more than a day
//   ahead of the service's clock, which is taken as the service's now (the replies
//   tell it): a computer whose clock runs ahead cannot outrank every later change;
// - a replaced text is kept (HistoryKept per chapter) while the quota has room;
// - the quota counts everything stored; a text upload that would pass it is
//   refused with code 1000, and so is a book upload that passes it with a cover
//   or introduction (see CloudQuota); sizes over the bounds are refused always,
//   and so are digests longer than a digest;
// - a deleted chapter keeps its last text, for its owner only (chapterText), while
//   the quota has room for it, and no replaced text or name; a deleted book keeps no
//   text, replaced text, cover, cover digest or name;
// - an upload makes a deleted volume again, as a new one, only when the record
//   carries a chapter: an empty one is left out of the reply.
class CloudStore
{
public:
    static constexpr int CodeStorageFull = 1000;
    static constexpr int CodeNewerInCloud = 409;
    static constexpr int HistoryKept = 32;

    explicit CloudStore(ServiceDatabase &db);

    ServiceReply allBooks(qint64 userId);
    // The book record with its live volumes and chapter records (no texts);
    // withImage adds the cover.
    ServiceReply book(qint64 userId, qint64 bookId, bool withImage);
    // One chapter record, always with "text" ("" when none is stored).
    ServiceReply chapter(qint64 userId, qint64 chapId);
    // The text of a live chapter, or the last text of a deleted one (of a live book).
    ServiceReply chapterText(qint64 userId, qint64 chapId);
    ServiceReply upload(qint64 userId, const QJsonObject &book);
    ServiceReply uploadText(qint64 userId, const QJsonObject &chapter, const QString &textBase64);
    ServiceReply deleteBooks(qint64 userId, const QJsonArray &books);
    // Each record may carry the record as the client last heard of it; one changed in the
    // cloud since is kept (changedSinceHeard), and the reply lists those under "kept".
    ServiceReply deleteSubs(qint64 userId, const QJsonArray &volumes);
    ServiceReply deleteChaps(qint64 userId, const QJsonArray &chapters);

    // Bytes of everything stored for the user (see CloudQuota).
    qint64 usedCapacity(qint64 userId);
    static qint64 usedCapacity(ServiceDatabase &db, qint64 userId);

    // Test hooks. Replaces a chapter's stored text without touching its md5,
    // time or length: "corrupt" (not decodable), "empty" (""), "absent" (none)
    // or "set" (the given text). False for an unknown chapter or mode.
    bool damageText(qint64 chapId, const QString &mode, const QString &text);
    // Everything stored for the user, deleted records included, with each
    // chapter's text ("textBase64", null when none) and its history.
    QJsonObject state(qint64 userId);

private:
    bool isDeletedVolume(qint64 bookId, qint64 subId);
    // A record as the cloud holds it, for the deletion rule.
    struct StoredRecord
    {
        QString md5;
        qint64 updatedAt = 0;
        QString writer;     // the key of the record on the computer that last wrote it
        QString textWriter; // the same for its text
    };
    // What deleting a volume does to the chapters around it.
    struct VolumeDeletion
    {
        bool changed = false;           // changed elsewhere since heard: the volume is kept
        QHash<qint64, qint64> movedOut; // chapter -> the volume the asking computer moved it to
        QList<qint64> movedIn;          // chapters of other volumes moved into it there
        bool gone = false;              // deleted already: only those moved in go now
    };
    static bool changedSinceHeard(const QJsonObject &heard, const StoredRecord &stored);
    // False when the rows could not be read. live: whether the book holds the chapter live
    // (a deleted or foreign one is never changed).
    bool chapterChangedSinceHeard(qint64 bookId, qint64 chapId, const QJsonObject &heard,
                                  bool *changed, bool *live = nullptr);
    bool judgeVolume(qint64 bookId, qint64 subId, const QJsonObject &heard,
                     VolumeDeletion *deletion);
    bool markChapterDeleted(qint64 chapId, qint64 time);
    bool stampBookDeletion(qint64 bookId, qint64 time);
    static ServiceReply deletionReply(const QJsonArray &kept);

    ServiceDatabase &m_db;
};
