/*
 * Sums in SQL what a user's rows take, judges growth against the quota, and clears kept texts that
 * no longer fit. No total is stored: each size is read from the tables when asked, so a caller
 * needs liveBytes from before its writes and a figure for after them. checkBook and checkText look
 * at the request alone, before a transaction is opened. allowsRecords or allowsText then decides
 * on growth, and trimHistory runs last, once the new rows are in place.
 */
#include "service/cloudquota.h"

#include "service/cloudstore.h"
#include "service/servicedatabase.h"
#include "service/servicereply.h"

#include <QJsonArray>
#include <QVariant>

namespace {

// Bytes that (checked) Base64 text decodes to.
qint64 decodedBytes(const QString &base64)
{
    const int padding = base64.endsWith(QLatin1String("==")) ? 2
                        : base64.endsWith(QLatin1Char('='))  ? 1
                                                             : 0;
    // Needs a length that is a multiple of 4, which isBase64 in CloudStore has ensured. Eight
    // characters ending in == give 8 / 4 * 3 - 2 = 4 bytes; empty text gives 0.
    return qint64(base64.size()) / 4 * 3 - padding;
}

ServiceReply tooLong()
{
    return ServiceReply::refusal(ServiceReply::CodeBadRequest, QStringLiteral("书籍信息过长"));
}

ServiceReply tooMany()
{
    return ServiceReply::refusal(ServiceReply::CodeBadRequest, QStringLiteral("章节数量过多"));
}

// Counts UTF-16 units, not bytes. A missing value, or one that is not a string, reads as empty and
// fits.
bool nameFits(const QJsonValue &value)
{
    return value.toString().size() <= CloudQuota::MAX_NAME_CHARS;
}

} // namespace

qint64 CloudQuota::maxCapacity(ServiceDatabase &db, qint64 userId)
{
    return db.scalar(QStringLiteral("SELECT max_capacity FROM users WHERE id = ?"), {userId})
        .toLongLong();
}

// SUM over no rows is NULL, and one NULL part would make the whole addition NULL, hence each
// COALESCE. Chapters and volumes are filtered by the book's flag too, since deleteBooks leaves
// their own flags as they were.
qint64 CloudQuota::liveBytes(ServiceDatabase &db, qint64 userId)
{
    // Texts and covers are ASCII (Base64); names are counted as their UTF-8 bytes.
    const QVariant bytes = db.scalar(
        QStringLiteral("SELECT"
                       " (SELECT COALESCE(SUM(LENGTH(img) + LENGTH(CAST(book_name AS BLOB))"
                       "   + LENGTH(CAST(grp AS BLOB)) + LENGTH(CAST(introduction AS BLOB))"
                       "   + LENGTH(CAST(progress AS BLOB))), 0)"
                       "  FROM cloud_books WHERE user_id = ? AND deleted = 0)"
                       " + (SELECT COALESCE(SUM(LENGTH(CAST(s.name AS BLOB))), 0) FROM cloud_subs s"
                       "  JOIN cloud_books b ON b.id = s.book_id"
                       "  WHERE b.user_id = ? AND b.deleted = 0 AND s.deleted = 0)"
                       " + (SELECT COALESCE(SUM(c.text_bytes + LENGTH(CAST(c.name AS BLOB))), 0)"
                       "  FROM cloud_chaps c JOIN cloud_books b ON b.id = c.book_id"
                       "  WHERE b.user_id = ? AND b.deleted = 0 AND c.deleted = 0)"),
        {userId, userId, userId});
    return bytes.toLongLong();
}

qint64 CloudQuota::historyBytes(ServiceDatabase &db, qint64 userId)
{
    return db
        .scalar(QStringLiteral("SELECT COALESCE(SUM(LENGTH(h.text)), 0) FROM cloud_chap_history h"
                               " JOIN cloud_chaps c ON c.id = h.chap_id"
                               " JOIN cloud_books b ON b.id = c.book_id WHERE b.user_id = ?"),
                {userId})
        .toLongLong();
}

// Takes the chapters liveBytes leaves out of the same books, so usedBytes counts no text twice.
qint64 CloudQuota::deletedTextBytes(ServiceDatabase &db, qint64 userId)
{
    return db
        .scalar(QStringLiteral("SELECT COALESCE(SUM(c.text_bytes), 0) FROM cloud_chaps c"
                               " JOIN cloud_books b ON b.id = c.book_id"
                               " WHERE b.user_id = ? AND b.deleted = 0 AND c.deleted = 1"),
                {userId})
        .toLongLong();
}

qint64 CloudQuota::usedBytes(ServiceDatabase &db, qint64 userId)
{
    return liveBytes(db, userId) + historyBytes(db, userId) + deletedTextBytes(db, userId);
}

// The cover counts in its stored Base64 form: 30,000 image bytes count as 40,000.
qint64 CloudQuota::coverAndIntroductionBytes(ServiceDatabase &db, qint64 bookId)
{
    return db
        .scalar(QStringLiteral("SELECT LENGTH(img) + LENGTH(CAST(introduction AS BLOB))"
                               " FROM cloud_books WHERE id = ?"),
                {bookId})
        .toLongLong();
}

bool CloudQuota::allowsRecords(qint64 maxCapacity, qint64 liveBefore, qint64 liveAfter,
                               qint64 extrasBefore, qint64 extrasAfter)
{
    if (maxCapacity <= 0 || liveAfter <= liveBefore)
        return true;
    // With a quota of 10,000,000, going from 9,900,000 to 10,500,000 is refused here if the cover
    // and introduction grew, and allowed below if only records did.
    if (extrasAfter > extrasBefore && liveAfter > maxCapacity)
        return false;
    // The allowance is added to the quota, not to liveBefore, so repeated uploads share the same
    // 1,048,576 bytes.
    return liveAfter <= maxCapacity + RECORD_ALLOWANCE;
}

// At a quota of 1,000 with 1,200 live bytes, a change to 1,100 passes and one to 1,300 does not.
bool CloudQuota::allowsText(qint64 maxCapacity, qint64 liveBefore, qint64 liveAfter)
{
    return maxCapacity <= 0 || liveAfter <= liveBefore || liveAfter <= maxCapacity;
}

// Both statements run a sum from the newest row down and drop the rows where it passes the limit.
// With replaced texts of 40, 30 and 50 bytes, newest first, and 80 free, the sums are 40, 70 and
// 120, so only the last goes. After a failure the first statement may already be done, so callers
// roll back.
bool CloudQuota::trimHistory(ServiceDatabase &db, qint64 userId)
{
    const qint64 max = maxCapacity(db, userId);
    if (max <= 0)
        return true;
    // Negative when the live bytes exceed the quota, as the record allowance permits; qMax below
    // then makes the history limit 0.
    const qint64 room = max - liveBytes(db, userId);
    const qint64 deleted = deletedTextBytes(db, userId);
    if (historyBytes(db, userId) + deleted <= room)
        return true;
    // A deleted chapter's text may be the only copy left of it: the replaced texts of
    // live chapters give way first. The newest that fit the room stay; every older one goes.
    if (!db.exec(
            QStringLiteral("DELETE FROM cloud_chap_history WHERE id IN (SELECT id FROM"
                           " (SELECT h.id, SUM(LENGTH(h.text)) OVER (ORDER BY h.id DESC) AS kept"
                           "  FROM cloud_chap_history h JOIN cloud_chaps c ON c.id = h.chap_id"
                           "  JOIN cloud_books b ON b.id = c.book_id WHERE b.user_id = ?)"
                           " WHERE kept > ?)"),
            {userId, qMax<qint64>(0, room - deleted)}))
        return false;
    // Past this point the history limit was 0, so no replaced bytes remain beside the deleted
    // texts. A cleared chapter keeps its row, and its NULL text makes chapterText answer that
    // there is no such chapter.
    if (deleted <= room)
        return true;
    // Of those, the texts of the latest deletions stay; the oldest deletions give way first.
    return db.exec(QStringLiteral("UPDATE cloud_chaps SET text = NULL, text_bytes = 0 WHERE id IN"
                                  " (SELECT id FROM (SELECT c.id, SUM(c.text_bytes)"
                                  "  OVER (ORDER BY c.deleted_at DESC, c.id DESC) AS kept"
                                  "  FROM cloud_chaps c JOIN cloud_books b ON b.id = c.book_id"
                                  "  WHERE b.user_id = ? AND b.deleted = 0 AND c.deleted = 1"
                                  "  AND c.text IS NOT NULL)"
                                  " WHERE kept > ?)"),
                   {userId, room});
}

std::optional<ServiceReply> CloudQuota::checkBook(const QJsonObject &book)
{
    if (!nameFits(book.value(QStringLiteral("bookName"))) ||
        !nameFits(book.value(QStringLiteral("group"))) ||
        !nameFits(book.value(QStringLiteral("progress"))) ||
        book.value(QStringLiteral("introduction")).toString().size() > MAX_INTRODUCTION_CHARS)
        return tooLong();
    if (book.value(QStringLiteral("bookImgMd5")).toString().size() > MAX_DIGEST_CHARS)
        return ServiceReply::badRequest();
    // Checked on the decoded size: 349,528 characters ending in == are exactly 262,144 bytes and
    // still pass.
    if (decodedBytes(book.value(QStringLiteral("bookImg")).toString()) > MAX_COVER_BYTES)
        return ServiceReply::refusal(ServiceReply::CodeBadRequest, QStringLiteral("封面图片过大"));
    const QJsonArray subs = book.value(QStringLiteral("uploadSubs")).toArray();
    qint64 records = subs.size();
    qint64 placed = 0;
    for (const QJsonValue &sub : subs) {
        if (!nameFits(sub[QStringLiteral("subName")]))
            return tooLong();
        // An order of any type counts, even null; a record sent with "after" does not.
        placed += sub[QStringLiteral("order")].isUndefined() ? 0 : 1;
        const QJsonArray chaps = sub[QStringLiteral("uploadChaps")].toArray();
        records += chaps.size();
        if (records > MAX_RECORDS)
            return tooMany();
        for (const QJsonValue &chap : chaps) {
            if (!nameFits(chap[QStringLiteral("chapName")]))
                return tooLong();
            placed += chap[QStringLiteral("order")].isUndefined() ? 0 : 1;
        }
        if (placed > MAX_PLACED_RECORDS)
            return tooMany();
    }
    return std::nullopt;
}

std::optional<ServiceReply> CloudQuota::checkText(const QString &textBase64)
{
    if (decodedBytes(textBase64) <= MAX_TEXT_BYTES)
        return std::nullopt;
    // The program's own words for a chapter over the limit.
    return ServiceReply::refusal(ServiceReply::CodeBadRequest,
                                 QStringLiteral("单章字节数大于了65KB"));
}

ServiceReply CloudQuota::storageFull()
{
    return ServiceReply::refusal(CloudStore::CodeStorageFull, QStringLiteral("云盘容量不足"));
}

// The column name becomes part of the statement, since SQL binds only values, so it must be a
// fixed name from the code. The deleted flag is left to the caller.
bool CloudQuota::dropChapters(ServiceDatabase &db, const char *column, qint64 value)
{
    return dropAllButText(db, column, value) &&
           db.exec(QStringLiteral("UPDATE cloud_chaps SET text = NULL, text_bytes = 0 WHERE %1 = ?")
                       .arg(QLatin1String(column)),
                   {value});
}

// The history rows are found through cloud_chaps, so the chapter rows must still exist. The text
// left behind counts in deletedTextBytes once its chapter is marked deleted.
bool CloudQuota::dropAllButText(ServiceDatabase &db, const char *column, qint64 value)
{
    const QString where = QStringLiteral("%1 = ?").arg(QLatin1String(column));
    return db.exec(QStringLiteral("DELETE FROM cloud_chap_history WHERE chap_id IN"
                                  " (SELECT id FROM cloud_chaps WHERE %1)")
                       .arg(where),
                   {value}) &&
           db.exec(QStringLiteral("UPDATE cloud_chaps SET name = '' WHERE %1").arg(where), {value});
}
