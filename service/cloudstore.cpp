#include "service/cloudstore.h"

#include "service/cloudbookrecords.h"
#include "service/cloudquota.h"
#include "service/servicedatabase.h"
#include "service/servicelog.h"
#include "service/servicereply.h"

#include <QDateTime>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <cmath>
#include <map>

namespace {

enum Kind
{
    Ordinary = 0,
    Relate = 1,
    Outline = 2,
};

// A failed statement inside a transaction: the whole request is undone.
struct StoreError
{};

const QString RELATE_NAME = QStringLiteral("|relate|");
const QString OUTLINE_NAME = QStringLiteral("|outline|");

qint64 now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

qint64 wireSubId(int kind, qint64 id)
{
    return kind == Relate ? -1 : kind == Outline ? -2 : id;
}

QString wireSubName(int kind, const QString &name)
{
    return kind == Relate ? RELATE_NAME : kind == Outline ? OUTLINE_NAME : name;
}

// A text that is not null (QtSql binds a null QString as NULL).
QString notNull(const QString &text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

bool isBase64(const QString &text)
{
    if (text.isEmpty())
        return true;
    const auto decoded = QByteArray::fromBase64Encoding(
        text.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    return bool(decoded) && text.toLatin1() == decoded.decoded.toBase64();
}

ServiceReply noBook()
{
    return ServiceReply::refusal(ServiceReply::CodeNotFound, QStringLiteral("书籍不存在"));
}

ServiceReply noChapter()
{
    return ServiceReply::refusal(ServiceReply::CodeNotFound, QStringLiteral("章节不存在"));
}

ServiceReply noVolume()
{
    return ServiceReply::refusal(ServiceReply::CodeNotFound, QStringLiteral("分卷不存在"));
}

ServiceReply storeFailed()
{
    return ServiceReply::refusal(500, QStringLiteral("云端存储失败"));
}

// The time a chapter is deleted at; deleted again, it keeps the time of its first deletion.
const char DELETED_AT[] = "CASE deleted WHEN 0 THEN ? ELSE deleted_at END";

// The chapter's columns every chapter query selects, in this order.
const char CHAP_COLUMNS[] =
    "c.id, c.sub_id, s.kind, c.name, c.length, c.md5, c.position, c.selection, c.ord,"
    " c.updated_at, c.text_updated_at, c.text";

QJsonObject chapJson(const QSqlQuery &q)
{
    QJsonObject c;
    c.insert(QStringLiteral("chapId"), q.value(0).toLongLong());
    c.insert(QStringLiteral("subId"), wireSubId(q.value(2).toInt(), q.value(1).toLongLong()));
    c.insert(QStringLiteral("chapName"), q.value(3).toString());
    c.insert(QStringLiteral("chapLength"), q.value(4).toLongLong());
    c.insert(QStringLiteral("md5"), q.value(5).toString());
    c.insert(QStringLiteral("position"), q.value(6).toLongLong());
    c.insert(QStringLiteral("selection"), q.value(7).toLongLong());
    c.insert(QStringLiteral("order"), q.value(8).toLongLong());
    c.insert(QStringLiteral("updatedAt"), q.value(9).toLongLong());
    c.insert(QStringLiteral("textUpdatedAt"), q.value(10).toLongLong());
    return c;
}

// The cloud id of the record a sent record follows ("after"), 0 for the first place,
// -1 when it carries none and stays where it is. Only a whole number that can be an id
// names a record: any other value (negative, fractional, too large) names none.
qint64 placedAfter(const QJsonObject &record)
{
    const QJsonValue after = record.value(QStringLiteral("after"));
    if (!after.isDouble())
        return -1;
    const double id = after.toDouble();
    // 2^63: the first value past qint64.
    if (!(id >= 0 && id < 9223372036854775808.0) || id != std::trunc(id))
        return -1;
    return qint64(id);
}

// How far a computer's clock may run ahead of the service's. A record or text time past
// that would outrank every later change from a computer with the right time until the
// date comes, so it is taken as the service's now.
const qint64 MAX_CLOCK_AHEAD = 86400000; // a day, as for the day records

qint64 boundedTime(qint64 sent, qint64 serviceNow)
{
    return sent > serviceNow + MAX_CLOCK_AHEAD ? serviceNow : sent;
}

// From a client that keeps the cloud's places, a record older than the stored one (another
// computer changed it since this one last synced) changes neither its name nor its place,
// whichever key ("order", "after") places it: the later change wins. id is 0 for a record
// not stored.
bool olderThanStored(bool keepPlaces, qint64 id, qint64 storedTime, qint64 sentTime, qint64 *index,
                     qint64 *after)
{
    if (!keepPlaces || id <= 0 || storedTime <= sentTime)
        return false;
    *index = -1;
    *after = -1;
    return true;
}

// The key a client sends with a record it has no cloud id of (its own name for it); empty
// when there is none, or none that is a key.
QString localKey(const QJsonObject &record)
{
    constexpr qsizetype MAX_KEY_CHARS = 64;
    const QJsonValue key = record.value(QStringLiteral("localKey"));
    return key.isString() && key.toString().size() <= MAX_KEY_CHARS ? key.toString() : QString();
}

// A key as a column value: NULL for none.
QVariant keyValue(const QString &key)
{
    return key.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(key);
}

// An array of objects from a form parameter's JSON text; false when it is not one.
bool objectArray(const QJsonArray &array, QList<QJsonObject> *objects)
{
    for (const QJsonValue &value : array) {
        if (!value.isObject())
            return false;
        objects->append(value.toObject());
    }
    return true;
}

} // namespace

CloudStore::CloudStore(ServiceDatabase &db)
    : m_db(db)
{}

qint64 CloudStore::usedCapacity(qint64 userId)
{
    return usedCapacity(m_db, userId);
}

qint64 CloudStore::usedCapacity(ServiceDatabase &db, qint64 userId)
{
    return CloudQuota::usedBytes(db, userId);
}

ServiceReply CloudStore::allBooks(qint64 userId)
{
    // The last change of anything in a copy: its own record, its live volumes and
    // chapters (records and texts), and the last deletion in it.
    QSqlQuery q(m_db.db());
    if (!m_db.exec(
            q,
            QStringLiteral(
                "SELECT b.id, b.book_name, b.grp, b.introduction, b.progress, b.img, b.img_md5,"
                " b.created_at, b.updated_at,"
                " MAX(b.updated_at, b.last_deleted_at,"
                "  COALESCE((SELECT MAX(updated_at) FROM cloud_subs"
                "   WHERE book_id = b.id AND deleted = 0), 0),"
                "  COALESCE((SELECT MAX(MAX(updated_at, text_updated_at)) FROM cloud_chaps"
                "   WHERE book_id = b.id AND deleted = 0), 0))"
                " FROM cloud_books b WHERE b.user_id = ? AND b.deleted = 0 ORDER BY b.id"),
            {userId}))
        return storeFailed();
    QJsonArray books;
    while (q.next()) {
        books.append(QJsonObject{{QStringLiteral("id"), q.value(0).toLongLong()},
                                 {QStringLiteral("userId"), userId},
                                 {QStringLiteral("bookName"), q.value(1).toString()},
                                 {QStringLiteral("group"), q.value(2).toString()},
                                 {QStringLiteral("introduction"), q.value(3).toString()},
                                 {QStringLiteral("progress"), q.value(4).toString()},
                                 {QStringLiteral("bookImg"), q.value(5).toString()},
                                 {QStringLiteral("bookImgMd5"), q.value(6).toString()},
                                 {QStringLiteral("createdAt"), q.value(7).toLongLong()},
                                 {QStringLiteral("updatedAt"), q.value(8).toLongLong()},
                                 {QStringLiteral("lastUpdatedAt"), q.value(9).toLongLong()}});
    }
    return ServiceReply::success(books);
}

ServiceReply CloudStore::book(qint64 userId, qint64 bookId, bool withImage)
{
    QSqlQuery b(m_db.db());
    if (!m_db.exec(b,
                   QStringLiteral("SELECT book_name, progress, grp, introduction, updated_at, img,"
                                  " img_md5 FROM cloud_books"
                                  " WHERE id = ? AND user_id = ? AND deleted = 0"),
                   {bookId, userId}))
        return storeFailed();
    if (!b.next())
        return noBook();
    QJsonObject book{{QStringLiteral("bookId"), bookId},
                     {QStringLiteral("bookName"), b.value(0).toString()},
                     {QStringLiteral("progress"), b.value(1).toString()},
                     {QStringLiteral("group"), b.value(2).toString()},
                     {QStringLiteral("introduction"), b.value(3).toString()},
                     {QStringLiteral("updatedAt"), b.value(4).toLongLong()},
                     {QStringLiteral("bookImgMd5"), b.value(6).toString()}};
    if (withImage)
        book.insert(QStringLiteral("bookImg"), b.value(5).toString());

    // Related material first, then the ordinary volumes in their order, the outline last.
    QSqlQuery s(m_db.db());
    if (!m_db.exec(s,
                   QStringLiteral("SELECT id, kind, name, position, ord, updated_at, local_key"
                                  " FROM cloud_subs WHERE book_id = ? AND deleted = 0"
                                  " ORDER BY CASE kind WHEN 1 THEN 0 WHEN 0 THEN 1 ELSE 2 END,"
                                  " ord, id"),
                   {bookId}))
        return storeFailed();
    QJsonArray subs;
    while (s.next()) {
        const qint64 subId = s.value(0).toLongLong();
        const int kind = s.value(1).toInt();
        QSqlQuery c(m_db.db());
        if (!m_db.exec(c,
                       QStringLiteral("SELECT %1, c.local_key FROM cloud_chaps c JOIN cloud_subs s"
                                      " ON s.id = c.sub_id WHERE c.sub_id = ? AND c.deleted = 0"
                                      " ORDER BY c.ord, c.id")
                           .arg(QLatin1String(CHAP_COLUMNS)),
                       {subId}))
            return storeFailed();
        // A record made with a key says so to its owner: a computer whose upload's answer
        // was lost knows it for its own.
        const int chapKey = c.record().indexOf(QStringLiteral("local_key"));
        QJsonArray chaps;
        while (c.next()) {
            QJsonObject chap = chapJson(c);
            if (!c.value(chapKey).isNull())
                chap.insert(QStringLiteral("localKey"), c.value(chapKey).toString());
            chaps.append(chap);
        }
        QJsonObject sub{{QStringLiteral("subId"), wireSubId(kind, subId)},
                        {QStringLiteral("subName"), wireSubName(kind, s.value(2).toString())},
                        {QStringLiteral("position"), s.value(3).toLongLong()},
                        {QStringLiteral("order"), s.value(4).toLongLong()},
                        {QStringLiteral("updatedAt"), s.value(5).toLongLong()},
                        {QStringLiteral("uploadChaps"), chaps}};
        if (!s.value(6).isNull())
            sub.insert(QStringLiteral("localKey"), s.value(6).toString());
        subs.append(sub);
    }
    book.insert(QStringLiteral("uploadSubs"), subs);
    return ServiceReply::success(book);
}

ServiceReply CloudStore::chapter(qint64 userId, qint64 chapId)
{
    QSqlQuery c(m_db.db());
    if (!m_db.exec(c,
                   QStringLiteral("SELECT %1 FROM cloud_chaps c"
                                  " JOIN cloud_subs s ON s.id = c.sub_id"
                                  " JOIN cloud_books b ON b.id = c.book_id"
                                  " WHERE c.id = ? AND b.user_id = ? AND c.deleted = 0"
                                  " AND b.deleted = 0")
                       .arg(QLatin1String(CHAP_COLUMNS)),
                   {chapId, userId}))
        return storeFailed();
    if (!c.next())
        return noChapter();
    QJsonObject chapter = chapJson(c);
    chapter.insert(QStringLiteral("text"), notNull(c.value(11).toString()));
    return ServiceReply::success(chapter);
}

ServiceReply CloudStore::chapterText(qint64 userId, qint64 chapId)
{
    // A deleted chapter's last text is its owner's still: a computer that never fetched
    // it takes it from here to restore the chapter.
    QSqlQuery c(m_db.db());
    if (!m_db.exec(c,
                   QStringLiteral("SELECT c.text, c.deleted FROM cloud_chaps c"
                                  " JOIN cloud_books b ON b.id = c.book_id"
                                  " WHERE c.id = ? AND b.user_id = ? AND b.deleted = 0"),
                   {chapId, userId}))
        return storeFailed();
    // One whose text is gone (given way to the quota, or deleted before texts were kept)
    // has none to give: an empty answer would read as an empty chapter.
    if (!c.next() || (c.value(1).toLongLong() != 0 && c.value(0).isNull()))
        return noChapter();
    return ServiceReply::success(notNull(c.value(0).toString()));
}

ServiceReply CloudStore::upload(qint64 userId, const QJsonObject &in)
{
    const QString image = in.value(QStringLiteral("bookImg")).toString();
    if (!isBase64(image))
        return ServiceReply::badRequest();
    if (const auto refusal = CloudQuota::checkBook(in))
        return *refusal;
    const QJsonArray inSubs = in.value(QStringLiteral("uploadSubs")).toArray();

    const auto run = [this](QSqlQuery &q, const QString &sql, const QVariantList &values) {
        if (!m_db.exec(q, sql, values))
            throw StoreError();
    };
    const auto exec = [&run, this](const QString &sql, const QVariantList &values) {
        QSqlQuery q(m_db.db());
        run(q, sql, values);
        return q.lastInsertId().toLongLong();
    };

    if (!m_db.transaction())
        return storeFailed();
    try {
        // The statements repeated per chapter are prepared once: preparing costs more
        // than running them, and a long book holds the service for every record.
        std::map<QString, QSqlQuery> statements;
        const auto reuse = [&statements, this](const QString &sql,
                                               const QVariantList &values) -> QSqlQuery & {
            auto at = statements.find(sql);
            if (at == statements.end()) {
                at = statements.emplace(sql, QSqlQuery(m_db.db())).first;
                // Forward only: a scrollable query sets up a cache of rows at every run.
                at->second.setForwardOnly(true);
                if (!at->second.prepare(sql)) {
                    qCWarning(lcService) << "CloudStore::upload: prepare failed:" << sql
                                         << at->second.lastError().text();
                    throw StoreError();
                }
            }
            QSqlQuery &q = at->second;
            for (qsizetype i = 0; i < values.size(); ++i)
                q.bindValue(int(i), values.at(i));
            if (!q.exec()) {
                qCWarning(lcService)
                    << "CloudStore::upload: failed:" << sql << q.lastError().text();
                throw StoreError();
            }
            return q;
        };
        // The record of this book a key was sent with before (the client did not hear the
        // answer), 0 for none. Keys are the owner's per book: no other book is asked.
        const auto madeFor = [&reuse](const char *table, qint64 bookId, const QString &key) {
            if (key.isEmpty())
                return qint64(0);
            QSqlQuery &q = reuse(QStringLiteral("SELECT id FROM %1 WHERE book_id = ? AND"
                                                " local_key = ? AND deleted = 0 ORDER BY id")
                                     .arg(QLatin1String(table)),
                                 {bookId, key});
            const qint64 id = q.next() ? q.value(0).toLongLong() : 0;
            q.finish();
            return id;
        };
        const qint64 liveBefore = CloudQuota::liveBytes(m_db, userId);
        const qint64 serviceNow = now();
        const auto sentTime = [serviceNow](const QJsonObject &record, const QString &key) {
            return boundedTime(record.value(key).toInteger(), serviceNow);
        };
        qint64 extrasBefore = 0;
        qint64 bookId = in.value(QStringLiteral("bookId")).toInteger();
        bool isNewBook = bookId <= 0;
        // A new book sent again with the key it was made with (the client did not hear the
        // answer) is the book made then, and the records in it are found by their keys. Keys
        // are the owner's: no other user's book is asked.
        const QString bookKey = isNewBook ? localKey(in) : QString();
        if (!bookKey.isEmpty()) {
            QSqlQuery q(m_db.db());
            run(q,
                QStringLiteral("SELECT id FROM cloud_books WHERE user_id = ? AND local_key = ?"
                               " AND deleted = 0 ORDER BY id LIMIT 1"),
                {userId, bookKey});
            if (q.next()) {
                bookId = q.value(0).toLongLong();
                isNewBook = false;
            }
        }
        if (!isNewBook) {
            QSqlQuery q(m_db.db());
            run(q,
                QStringLiteral("SELECT 1 FROM cloud_books WHERE id = ? AND user_id = ?"
                               " AND deleted = 0"),
                {bookId, userId});
            if (!q.next()) {
                m_db.rollback();
                return noBook();
            }
            extrasBefore = CloudQuota::coverAndIntroductionBytes(m_db, bookId);
        } else {
            bookId = exec(QStringLiteral("INSERT INTO cloud_books(user_id, created_at, local_key)"
                                         " VALUES(?, ?, ?)"),
                          {userId, now(), keyValue(bookKey)});
        }
        exec(QStringLiteral("UPDATE cloud_books SET book_name = ?, progress = ?, grp = ?,"
                            " introduction = ?, updated_at = ? WHERE id = ?"),
             {notNull(in.value(QStringLiteral("bookName")).toString()),
              notNull(in.value(QStringLiteral("progress")).toString()),
              notNull(in.value(QStringLiteral("group")).toString()),
              notNull(in.value(QStringLiteral("introduction")).toString()),
              sentTime(in, QStringLiteral("updatedAt")), bookId});
        if (!image.isEmpty()) {
            exec(QStringLiteral("UPDATE cloud_books SET img = ?, img_md5 = ? WHERE id = ?"),
                 {image, notNull(in.value(QStringLiteral("bookImgMd5")).toString()), bookId});
        }

        // Lookups and places come from the book's records read once; a new book has none.
        CloudBookRecords records;
        if (!isNewBook && !records.load(m_db, bookId))
            throw StoreError();

        // A partial upload (chosen chapters, with "order" or "after", or any upload with
        // "keepPlaces") places what it sends with a place and leaves everything else where
        // it is; a full one without them lists every item in order.
        const bool keepPlaces = in.value(QStringLiteral("keepPlaces")).toBool();
        bool partial = keepPlaces;
        for (const QJsonValue &sub : inSubs) {
            partial = partial || sub[QStringLiteral("order")].isDouble() ||
                      sub[QStringLiteral("after")].isDouble();
            const QJsonArray chaps = sub[QStringLiteral("uploadChaps")].toArray();
            for (const QJsonValue &chap : chaps)
                partial = partial || chap[QStringLiteral("order")].isDouble() ||
                          chap[QStringLiteral("after")].isDouble();
        }

        // Every chapter of the reply has these keys: filling in a copy costs a fraction of
        // inserting them one by one, and a long book answers many.
        const QJsonObject chapterReply{
            {QStringLiteral("chapId"), 0},           {QStringLiteral("subId"), 0},
            {QStringLiteral("chapName"), QString()}, {QStringLiteral("chapLength"), 0},
            {QStringLiteral("md5"), QString()},      {QStringLiteral("position"), 0},
            {QStringLiteral("selection"), 0},        {QStringLiteral("order"), 0},
            {QStringLiteral("updatedAt"), 0},        {QStringLiteral("textUpdatedAt"), 0},
            {QStringLiteral("canUpload"), false}};
        // The columns of a record of this book deleted since (by another computer): named
        // by its cloud id, or, sent as new (its answer lost), by its key, the last one made
        // with it. The caller steps to the row and finishes the query.
        const auto deletedRecord = [&](const char *table, const char *columns, qint64 id,
                                       const QString &key) -> QSqlQuery & {
            const QString select = QStringLiteral("SELECT %1 FROM %2 WHERE ")
                                       .arg(QLatin1String(columns), QLatin1String(table));
            return id > 0 ? reuse(select + QStringLiteral("id = ? AND book_id = ? AND deleted = 1"),
                                  {id, bookId})
                          : reuse(select + QStringLiteral("book_id = ? AND local_key = ? AND"
                                                          " deleted = 1 ORDER BY id DESC LIMIT 1"),
                                  {bookId, key});
        };
        // The answer for a record of this book deleted since and unchanged by the sender
        // after it last heard of it: the deleted record; empty otherwise.
        const auto keptDeleted = [&](const QJsonObject &inChap, qint64 wireSubId) {
            const qint64 chapIn = inChap.value(QStringLiteral("chapId")).toInteger();
            const QString chapKey = localKey(inChap);
            if (chapIn <= 0 && chapKey.isEmpty())
                return QJsonObject();
            QSqlQuery &gone = deletedRecord("cloud_chaps",
                                            "id, name, length, md5, selection, updated_at,"
                                            " text_updated_at, sent_md5",
                                            chapIn, chapKey);
            QJsonObject outChap;
            const QString sentMd5 = inChap.value(QStringLiteral("md5")).toString();
            // The answer lost may have been that of the record alone, its text never sent:
            // the text is unchanged when it is the one the record was sent with.
            const bool textless = gone.next() && gone.value(3).toString().isEmpty();
            const bool sameText =
                gone.isValid() && (sentMd5 == gone.value(3).toString() ||
                                   (textless && sentMd5 == gone.value(7).toString()));
            if (gone.isValid() && sameText &&
                sentTime(inChap, QStringLiteral("updatedAt")) <= gone.value(5).toLongLong()) {
                outChap = chapterReply;
                outChap[QLatin1String("chapId")] = gone.value(0).toLongLong();
                outChap[QLatin1String("subId")] = wireSubId;
                // A deleted record keeps no name: it is the one sent.
                outChap[QLatin1String("chapName")] = inChap.value(QStringLiteral("chapName"));
                outChap[QLatin1String("chapLength")] =
                    textless ? inChap.value(QStringLiteral("chapLength")).toInteger()
                             : gone.value(2).toLongLong();
                outChap[QLatin1String("md5")] = textless ? sentMd5 : gone.value(3).toString();
                outChap[QLatin1String("position")] =
                    inChap.value(QStringLiteral("position")).toInteger();
                outChap[QLatin1String("selection")] = gone.value(4).toLongLong();
                outChap[QLatin1String("updatedAt")] = gone.value(5).toLongLong();
                outChap[QLatin1String("textUpdatedAt")] =
                    textless ? sentTime(inChap, QStringLiteral("textUpdatedAt"))
                             : gone.value(6).toLongLong();
            }
            gone.finish();
            return outChap;
        };
        QJsonArray outSubs;
        int ordinaryIndex = 0;
        for (const QJsonValue &subValue : inSubs) {
            if (!subValue.isObject())
                continue;
            const QJsonObject inSub = subValue.toObject();
            const qint64 wireId = inSub.value(QStringLiteral("subId")).toInteger();
            const int kind = wireId == -1 ? Relate : wireId == -2 ? Outline : Ordinary;
            const QString name =
                wireSubName(kind, inSub.value(QStringLiteral("subName")).toString());
            const bool ordered = inSub.contains(QStringLiteral("order"));
            // A volume deleted here comes back only with a chapter to hold: sent empty, it
            // is from a computer that has not heard of the deletion, and it is not made again.
            if (kind == Ordinary && wireId > 0 && records.volume(kind, wireId) == 0 &&
                inSub.value(QStringLiteral("uploadChaps")).toArray().isEmpty() &&
                isDeletedVolume(bookId, wireId))
                continue;
            // So is one deleted since with all it held (by another computer, while this
            // one's upload was on its way or before it heard the answer), where neither it
            // nor any chapter in it changed here since: answered with the deleted records, as
            // a chapter alone is. Holding a chapter made or changed since, it is made again.
            if (kind == Ordinary && !isNewBook &&
                (wireId <= 0 || records.volume(kind, wireId) == 0)) {
                const QString key = wireId <= 0 ? localKey(inSub) : QString();
                qint64 goneId = 0;
                qint64 goneTime = 0;
                if (wireId > 0 || (!key.isEmpty() && madeFor("cloud_subs", bookId, key) == 0)) {
                    QSqlQuery &gone = deletedRecord("cloud_subs", "id, updated_at", wireId, key);
                    if (gone.next() && sentTime(inSub, QStringLiteral("updatedAt")) <=
                                           gone.value(1).toLongLong()) {
                        goneId = gone.value(0).toLongLong();
                        goneTime = gone.value(1).toLongLong();
                    }
                    gone.finish();
                }
                QJsonArray goneChaps;
                const QJsonArray inChaps = inSub.value(QStringLiteral("uploadChaps")).toArray();
                for (qsizetype j = 0; goneId > 0 && j < inChaps.size(); ++j) {
                    const QJsonObject outChap = keptDeleted(inChaps.at(j).toObject(), goneId);
                    if (outChap.isEmpty())
                        goneId = 0;
                    goneChaps.append(outChap);
                }
                if (goneId > 0) {
                    outSubs.append(
                        QJsonObject{{QStringLiteral("subId"), goneId},
                                    {QStringLiteral("subName"), name},
                                    {QStringLiteral("position"),
                                     inSub.value(QStringLiteral("position")).toInteger()},
                                    {QStringLiteral("order"), 0},
                                    {QStringLiteral("updatedAt"), goneTime},
                                    {QStringLiteral("uploadChaps"), goneChaps}});
                    continue;
                }
            }
            const int fullIndex = kind == Ordinary ? ordinaryIndex++ : 0;

            // Special volumes are one per book; an ordinary one is matched by its id in
            // this book. Any other id (unknown, deleted, another book's or user's) makes
            // a new volume and touches nothing else.
            qint64 subId = records.volume(kind, wireId);
            // A new one sent again with the key it was made with (the client did not hear
            // the answer) is the one made then.
            const QString writer = localKey(inSub);
            const QString subKey = kind == Ordinary ? writer : QString();
            if (subId == 0 && !subKey.isEmpty() && !isNewBook)
                subId = records.volume(kind, madeFor("cloud_subs", bookId, subKey));
            qint64 order = ordered ? inSub.value(QStringLiteral("order")).toInteger() : fullIndex;
            qint64 index = -1;
            // The cloud id of the volume it follows, 0 for the first; -1 where it stands.
            qint64 after = partial && !ordered ? placedAfter(inSub) : -1;
            if (kind == Ordinary) {
                // A partial upload places the volume; the others keep their order. Its
                // "order" is its index in the client's list of volumes, which always begins
                // with the related material.
                if (!partial)
                    index = fullIndex;
                else if (ordered)
                    index = qMax<qint64>(0, order - 1);
            }
            qint64 subTime = sentTime(inSub, QStringLiteral("updatedAt"));
            const bool olderVolume =
                kind == Ordinary && olderThanStored(keepPlaces, subId, records.volumeTime(subId),
                                                    subTime, &index, &after);
            if (kind == Ordinary)
                order = records.volumePlace(subId, index);
            const QVariantList subValues{
                notNull(name), inSub.value(QStringLiteral("position")).toInteger(), order, subTime};
            // A record older than the stored one (another computer renamed the volume
            // since this one last synced) leaves the stored name and time.
            QString storedName = name;
            if (olderVolume) {
                reuse(QStringLiteral("UPDATE cloud_subs SET position = ?, ord = ? WHERE id = ?"),
                      {subValues.at(1), order, subId});
                storedName =
                    m_db.scalar(QStringLiteral("SELECT name FROM cloud_subs WHERE id = ?"), {subId})
                        .toString();
                subTime = records.volumeTime(subId);
            } else if (subId > 0) {
                // The sender wrote the record when it changed it (a record sent unchanged
                // keeps its writer).
                reuse(QStringLiteral("UPDATE cloud_subs SET name = ?, position = ?, ord = ?,"
                                     " updated_at = ?, written_key = CASE WHEN updated_at = ?"
                                     " THEN written_key ELSE ? END WHERE id = ?"),
                      subValues + QVariantList{subTime, keyValue(writer), subId});
            } else {
                subId = reuse(QStringLiteral("INSERT INTO cloud_subs(book_id, kind, name, position,"
                                             " ord, updated_at, local_key, written_key)"
                                             " VALUES(?, ?, ?, ?, ?, ?, ?, ?)"),
                              QVariantList{bookId, kind} + subValues +
                                  QVariantList{keyValue(subKey), keyValue(writer)})
                            .lastInsertId()
                            .toLongLong();
            }
            records.setVolume(subId, kind, order, index, after);

            QJsonArray outChaps;
            const QJsonArray inChaps = inSub.value(QStringLiteral("uploadChaps")).toArray();
            for (qsizetype j = 0; j < inChaps.size(); ++j) {
                if (!inChaps.at(j).isObject())
                    continue;
                const QJsonObject inChap = inChaps.at(j).toObject();
                const bool chapOrdered = inChap.contains(QStringLiteral("order"));
                const qint64 chapIn = inChap.value(QStringLiteral("chapId")).toInteger();
                const CloudBookRecords::Text *found = records.chapter(chapIn);
                qint64 chapId = found ? chapIn : 0;
                // So is a new chapter sent again with its key.
                const QString chapKey = localKey(inChap);
                if (!found && !chapKey.isEmpty() && !isNewBook) {
                    const qint64 made = madeFor("cloud_chaps", bookId, chapKey);
                    found = records.chapter(made);
                    chapId = found ? made : 0;
                }
                // The record it names was deleted since by another computer: while this
                // computer's upload was on its way (sent with its cloud id), or before this
                // one heard the answer to the upload that made it (sent as new with its key).
                // Unchanged here since, it stays deleted. The answer names the deleted record,
                // whose absence the client's next pull takes for a deletion, as for any record
                // deleted elsewhere. Changed here since, it is made again. A chapter restored
                // from the recycle bin goes with a key of its own and is made again.
                if (!found && !isNewBook) {
                    const QJsonObject outChap = keptDeleted(inChap, wireSubId(kind, subId));
                    if (!outChap.isEmpty()) {
                        outChaps.append(outChap);
                        continue;
                    }
                }
                // Its index among the volume's live chapters, -1 where it stands.
                qint64 chapIndex = j;
                qint64 chapAfter = -1;
                if (chapOrdered)
                    chapIndex = qMax<qint64>(0, inChap.value(QStringLiteral("order")).toInteger());
                else if (partial) {
                    chapIndex = -1;
                    chapAfter = placedAfter(inChap);
                }
                const qint64 updatedAt = sentTime(inChap, QStringLiteral("updatedAt"));
                const bool older = olderThanStored(keepPlaces, chapId, records.chapterTime(chapId),
                                                   updatedAt, &chapIndex, &chapAfter);
                // Sent without a place by a client that keeps the cloud's places: it stays
                // in the volume it is in, wherever this client has it.
                qint64 chapSubId = subId;
                if (keepPlaces && chapIndex < 0 && chapAfter < 0 && chapId > 0 &&
                    records.chapterVolume(chapId) > 0)
                    chapSubId = records.chapterVolume(chapId);
                const qint64 chapOrder = records.chapterPlace(chapSubId, chapId, chapIndex);
                // The record only: md5, text time and length stay as the last text left them.
                CloudBookRecords::Text text = found ? *found : CloudBookRecords::Text();
                // An empty text is never sent (its digest is the stored empty one), so its
                // time comes with the record; otherwise the chapter would wait for an
                // upload that can never happen.
                const QString md5 = inChap.value(QStringLiteral("md5")).toString();
                const qint64 textTime = sentTime(inChap, QStringLiteral("textUpdatedAt"));
                if (md5.isEmpty() && text.md5.isEmpty() && text.updatedAt < textTime)
                    text.updatedAt = textTime;
                QString chapName = notNull(inChap.value(QStringLiteral("chapName")).toString());
                const qint64 position = inChap.value(QStringLiteral("position")).toInteger();
                qint64 selection = inChap.value(QStringLiteral("selection")).toInteger();
                qint64 chapTime = updatedAt;
                const QVariantList chapValues{chapSubId, chapName,  position,      selection,
                                              chapOrder, updatedAt, text.updatedAt};
                if (older) {
                    reuse(QStringLiteral("UPDATE cloud_chaps SET position = ?,"
                                         " text_updated_at = ? WHERE id = ?"),
                          {position, text.updatedAt, chapId});
                    QSqlQuery &kept = reuse(QStringLiteral("SELECT name, selection, updated_at"
                                                           " FROM cloud_chaps WHERE id = ?"),
                                            {chapId});
                    if (kept.next()) {
                        chapName = kept.value(0).toString();
                        selection = kept.value(1).toLongLong();
                        chapTime = kept.value(2).toLongLong();
                    }
                    kept.finish();
                } else if (chapId > 0) {
                    reuse(QStringLiteral("UPDATE cloud_chaps SET sub_id = ?, name = ?,"
                                         " position = ?, selection = ?, ord = ?, updated_at = ?,"
                                         " text_updated_at = ?, sent_md5 = ?, written_key ="
                                         " CASE WHEN updated_at = ? THEN written_key ELSE ? END"
                                         " WHERE id = ?"),
                          chapValues + QVariantList{md5, updatedAt, keyValue(chapKey), chapId});
                } else {
                    chapId = reuse(QStringLiteral("INSERT INTO cloud_chaps(sub_id, name, position,"
                                                  " selection, ord, updated_at, text_updated_at,"
                                                  " book_id, local_key, sent_md5, written_key)"
                                                  " VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                                   chapValues + QVariantList{bookId, keyValue(chapKey), md5,
                                                             keyValue(chapKey)})
                                 .lastInsertId()
                                 .toLongLong();
                }
                records.setChapter(chapId, chapSubId, chapOrder, chapIndex, text, chapAfter);
                // The text is wanted when it differs from the stored one, unless the
                // stored text is newer (the client then sees the cloud change at its pull).
                const bool differs = md5 != text.md5;
                const bool notOlder = text.updatedAt <= textTime;
                QJsonObject outChap = chapterReply;
                outChap[QLatin1String("chapId")] = chapId;
                outChap[QLatin1String("subId")] =
                    chapSubId == subId ? wireSubId(kind, subId) : chapSubId;
                outChap[QLatin1String("chapName")] = chapName;
                outChap[QLatin1String("chapLength")] = text.length;
                outChap[QLatin1String("md5")] = text.md5;
                outChap[QLatin1String("position")] = position;
                outChap[QLatin1String("selection")] = selection;
                outChap[QLatin1String("order")] = chapOrder;
                outChap[QLatin1String("updatedAt")] = chapTime;
                outChap[QLatin1String("textUpdatedAt")] = text.updatedAt;
                outChap[QLatin1String("canUpload")] = differs && (!text.stored || notOlder);
                outChaps.append(outChap);
            }
            outSubs.append(QJsonObject{
                {QStringLiteral("subId"), wireSubId(kind, subId)},
                {QStringLiteral("subName"), storedName},
                {QStringLiteral("position"), inSub.value(QStringLiteral("position")).toInteger()},
                {QStringLiteral("order"), order},
                {QStringLiteral("updatedAt"), subTime},
                {QStringLiteral("uploadChaps"), outChaps}});
        }

        if (!records.writePlaces(m_db))
            throw StoreError();
        // The reply tells the places the records have now: a full upload's are the indices
        // sent, a partial one's are known once the lists are laid out.
        for (qsizetype i = 0; partial && i < outSubs.size(); ++i) {
            QJsonObject outSub = outSubs.at(i).toObject();
            const qint64 subId = outSub.value(QLatin1String("subId")).toInteger();
            if (subId > 0)
                outSub[QLatin1String("order")] = records.volumeOrder(subId);
            QJsonArray outChaps = outSub.take(QLatin1String("uploadChaps")).toArray();
            for (qsizetype j = 0; j < outChaps.size(); ++j) {
                QJsonObject outChap = outChaps.at(j).toObject();
                outChap[QLatin1String("order")] =
                    records.chapterOrder(outChap.value(QLatin1String("chapId")).toInteger());
                outChaps[j] = outChap;
            }
            outSub.insert(QLatin1String("uploadChaps"), outChaps);
            outSubs[i] = outSub;
        }
        if (!CloudQuota::allowsRecords(CloudQuota::maxCapacity(m_db, userId), liveBefore,
                                       CloudQuota::liveBytes(m_db, userId), extrasBefore,
                                       CloudQuota::coverAndIntroductionBytes(m_db, bookId))) {
            m_db.rollback();
            return CloudQuota::storageFull();
        }
        if (!CloudQuota::trimHistory(m_db, userId))
            throw StoreError();

        if (!m_db.commit())
            return storeFailed();

        QSqlQuery b(m_db.db());
        if (!m_db.exec(b,
                       QStringLiteral("SELECT book_name, progress, grp, introduction, updated_at,"
                                      " img_md5 FROM cloud_books WHERE id = ?"),
                       {bookId}) ||
            !b.next())
            return storeFailed();
        return ServiceReply::success(
            QJsonObject{{QStringLiteral("bookId"), bookId},
                        {QStringLiteral("bookName"), b.value(0).toString()},
                        {QStringLiteral("progress"), b.value(1).toString()},
                        {QStringLiteral("group"), b.value(2).toString()},
                        {QStringLiteral("introduction"), b.value(3).toString()},
                        {QStringLiteral("updatedAt"), b.value(4).toLongLong()},
                        {QStringLiteral("bookImgMd5"), b.value(5).toString()},
                        {QStringLiteral("uploadSubs"), outSubs}});
    } catch (const StoreError &) {
        m_db.rollback();
        return storeFailed();
    }
}

bool CloudStore::isDeletedVolume(qint64 bookId, qint64 subId)
{
    return m_db
        .scalar(QStringLiteral("SELECT 1 FROM cloud_subs WHERE id = ? AND book_id = ?"
                               " AND deleted = 1"),
                {subId, bookId})
        .isValid();
}

ServiceReply CloudStore::uploadText(qint64 userId, const QJsonObject &in, const QString &text)
{
    if (!isBase64(text))
        return ServiceReply::badRequest();
    if (const auto refusal = CloudQuota::checkText(text))
        return *refusal;
    if (in.value(QStringLiteral("md5")).toString().size() > CloudQuota::MAX_DIGEST_CHARS)
        return ServiceReply::badRequest();
    const qint64 chapId = in.value(QStringLiteral("chapId")).toInteger();
    if (!m_db.transaction())
        return storeFailed();
    QSqlQuery c(m_db.db());
    if (!m_db.exec(c,
                   QStringLiteral("SELECT c.text, c.md5, c.length, c.text_updated_at, c.text_bytes"
                                  " FROM cloud_chaps c JOIN cloud_books b ON b.id = c.book_id"
                                  " WHERE c.id = ? AND b.user_id = ? AND c.deleted = 0"
                                  " AND b.deleted = 0"),
                   {chapId, userId})) {
        m_db.rollback();
        return storeFailed();
    }
    if (!c.next()) {
        m_db.rollback();
        return noChapter();
    }
    const QVariant oldText = c.value(0);
    const qint64 oldBytes = c.value(4).toLongLong();
    const qint64 newBytes = text.toUtf8().size();
    const qint64 textTime =
        boundedTime(in.value(QStringLiteral("textUpdatedAt")).toInteger(), now());

    // A text older by its own time than the stored one never replaces it: the
    // other computer's newer text stays, and this one's next pull offers both.
    if (!oldText.isNull() && c.value(3).toLongLong() > textTime) {
        m_db.rollback();
        return ServiceReply::refusal(CodeNewerInCloud,
                                     QStringLiteral("云端的章节内容较新，请先同步"));
    }

    // The quota holds for growth only: a smaller text is always taken.
    const qint64 liveBefore = CloudQuota::liveBytes(m_db, userId);
    if (!CloudQuota::allowsText(CloudQuota::maxCapacity(m_db, userId), liveBefore,
                                liveBefore - oldBytes + newBytes)) {
        m_db.rollback();
        return CloudQuota::storageFull();
    }

    bool ok = true;
    if (!oldText.isNull() && oldText.toString() != text) {
        ok = m_db.exec(QStringLiteral("INSERT INTO cloud_chap_history(chap_id, md5, length,"
                                      " text_updated_at, text, replaced_at)"
                                      " VALUES(?, ?, ?, ?, ?, ?)"),
                       {chapId, c.value(1).toString(), c.value(2).toLongLong(),
                        c.value(3).toLongLong(), oldText.toString(), now()}) &&
             m_db.exec(QStringLiteral("DELETE FROM cloud_chap_history WHERE chap_id = ? AND id"
                                      " NOT IN (SELECT id FROM cloud_chap_history"
                                      " WHERE chap_id = ? ORDER BY id DESC LIMIT ?)"),
                       {chapId, chapId, HistoryKept});
    }
    ok = ok &&
         m_db.exec(QStringLiteral("UPDATE cloud_chaps SET text = ?, text_bytes = ?, md5 = ?,"
                                  " length = ?, text_updated_at = ?, text_written_key = ?"
                                  " WHERE id = ?"),
                   {notNull(text), newBytes, notNull(in.value(QStringLiteral("md5")).toString()),
                    in.value(QStringLiteral("chapLength")).toInteger(), textTime,
                    keyValue(localKey(in)), chapId});
    // The replaced text stays only while the quota has room for it.
    ok = ok && CloudQuota::trimHistory(m_db, userId);
    if (!ok || !m_db.commit()) {
        m_db.rollback();
        return storeFailed();
    }
    QSqlQuery out(m_db.db());
    if (!m_db.exec(out,
                   QStringLiteral("SELECT %1 FROM cloud_chaps c JOIN cloud_subs s"
                                  " ON s.id = c.sub_id WHERE c.id = ?")
                       .arg(QLatin1String(CHAP_COLUMNS)),
                   {chapId}) ||
        !out.next())
        return storeFailed();
    return ServiceReply::success(chapJson(out));
}

ServiceReply CloudStore::deleteBooks(qint64 userId, const QJsonArray &books)
{
    QList<QJsonObject> items;
    if (!objectArray(books, &items))
        return ServiceReply::badRequest();
    if (!m_db.transaction())
        return storeFailed();
    for (const QJsonObject &item : items) {
        const qint64 bookId = item.value(QStringLiteral("bookId")).toInteger();
        // Deleting one's own deleted book again is harmless; any other id is refused.
        const QVariant owner =
            m_db.scalar(QStringLiteral("SELECT user_id FROM cloud_books WHERE id = ?"), {bookId});
        if (!owner.isValid() || owner.toLongLong() != userId) {
            m_db.rollback();
            return noBook();
        }
        // A deleted copy keeps its ids and times for the sync, and nothing the
        // quota no longer counts.
        if (!m_db.exec(QStringLiteral("UPDATE cloud_books SET deleted = 1, last_deleted_at = ?,"
                                      " book_name = '', grp = '', introduction = '',"
                                      " progress = '', img = '', img_md5 = '' WHERE id = ?"),
                       {now(), bookId}) ||
            !m_db.exec(QStringLiteral("UPDATE cloud_subs SET name = '' WHERE book_id = ?"),
                       {bookId}) ||
            !CloudQuota::dropChapters(m_db, "book_id", bookId)) {
            m_db.rollback();
            return storeFailed();
        }
    }
    return m_db.commit() ? ServiceReply::success() : storeFailed();
}

ServiceReply CloudStore::deleteSubs(qint64 userId, const QJsonArray &volumes)
{
    QList<QJsonObject> items;
    if (!objectArray(volumes, &items))
        return ServiceReply::badRequest();
    if (!m_db.transaction())
        return storeFailed();
    QJsonArray kept;
    for (const QJsonObject &item : items) {
        const qint64 subId = item.value(QStringLiteral("subId")).toInteger();
        if (subId <= 0)
            continue; // the special volumes are not named by id
        const QVariant bookId =
            m_db.scalar(QStringLiteral("SELECT s.book_id FROM cloud_subs s JOIN cloud_books b"
                                       " ON b.id = s.book_id WHERE s.id = ? AND b.user_id = ?"),
                        {subId, userId});
        if (!bookId.isValid()) {
            m_db.rollback();
            return noVolume();
        }
        VolumeDeletion deletion;
        if (!judgeVolume(bookId.toLongLong(), subId, item, &deletion)) {
            m_db.rollback();
            return storeFailed();
        }
        if (deletion.changed) {
            kept.append(subId);
            continue;
        }
        const qint64 time = now();
        bool ok = true;
        if (deletion.gone) {
            for (const qint64 chapId : std::as_const(deletion.movedIn))
                ok = ok && markChapterDeleted(chapId, time);
            if (ok && !deletion.movedIn.isEmpty())
                ok = stampBookDeletion(bookId.toLongLong(), time);
            if (!ok) {
                m_db.rollback();
                return storeFailed();
            }
            continue;
        }
        // A chapter the asking computer moved out of the volume before deleting it goes
        // where that computer put it (last there: its next upload places it).
        for (auto it = deletion.movedOut.cbegin(); ok && it != deletion.movedOut.cend(); ++it)
            ok = m_db.exec(QStringLiteral("UPDATE cloud_chaps SET sub_id = ?, ord = (SELECT"
                                          " COALESCE(MAX(ord), -1) + 1 FROM cloud_chaps WHERE"
                                          " sub_id = ? AND deleted = 0) WHERE id = ?"),
                           {it.value(), it.value(), it.key()});
        ok = ok &&
             m_db.exec(QStringLiteral("UPDATE cloud_subs SET deleted = 1, name = '' WHERE id = ?"),
                       {subId}) &&
             m_db.exec(QStringLiteral("UPDATE cloud_chaps SET deleted = 1, deleted_at = %1"
                                      " WHERE sub_id = ?")
                           .arg(QLatin1String(DELETED_AT)),
                       {time, subId}) &&
             CloudQuota::dropAllButText(m_db, "sub_id", subId);
        // One it moved in goes with the volume.
        for (const qint64 chapId : std::as_const(deletion.movedIn))
            ok = ok && markChapterDeleted(chapId, time);
        ok = ok && stampBookDeletion(bookId.toLongLong(), time);
        if (!ok) {
            m_db.rollback();
            return storeFailed();
        }
    }
    return m_db.commit() ? deletionReply(kept) : storeFailed();
}

ServiceReply CloudStore::deleteChaps(qint64 userId, const QJsonArray &chapters)
{
    QList<QJsonObject> items;
    if (!objectArray(chapters, &items))
        return ServiceReply::badRequest();
    if (!m_db.transaction())
        return storeFailed();
    QJsonArray kept;
    for (const QJsonObject &item : items) {
        const qint64 chapId = item.value(QStringLiteral("chapId")).toInteger();
        if (chapId <= 0)
            continue;
        const QVariant bookId =
            m_db.scalar(QStringLiteral("SELECT c.book_id FROM cloud_chaps c JOIN cloud_books b"
                                       " ON b.id = c.book_id WHERE c.id = ? AND b.user_id = ?"),
                        {chapId, userId});
        if (!bookId.isValid()) {
            m_db.rollback();
            return noChapter();
        }
        bool changed = false;
        if (!chapterChangedSinceHeard(bookId.toLongLong(), chapId, item, &changed)) {
            m_db.rollback();
            return storeFailed();
        }
        if (changed) {
            kept.append(chapId);
            continue;
        }
        const qint64 time = now();
        if (!markChapterDeleted(chapId, time) || !stampBookDeletion(bookId.toLongLong(), time)) {
            m_db.rollback();
            return storeFailed();
        }
    }
    return m_db.commit() ? deletionReply(kept) : storeFailed();
}

bool CloudStore::markChapterDeleted(qint64 chapId, qint64 time)
{
    return m_db.exec(QStringLiteral("UPDATE cloud_chaps SET deleted = 1, deleted_at = %1"
                                    " WHERE id = ?")
                         .arg(QLatin1String(DELETED_AT)),
                     {time, chapId}) &&
           CloudQuota::dropAllButText(m_db, "id", chapId);
}

// A deletion inside the book moves its listing's time on, as a change does.
bool CloudStore::stampBookDeletion(qint64 bookId, qint64 time)
{
    return m_db.exec(QStringLiteral("UPDATE cloud_books SET last_deleted_at = ? WHERE id = ?"),
                     {time, bookId});
}

ServiceReply CloudStore::deletionReply(const QJsonArray &kept)
{
    // Clients that send no record as they heard it never find one kept.
    return ServiceReply::success(QJsonObject{{QStringLiteral("kept"), kept}});
}

// The one rule for a deletion a client asks for: it carries the record as that client last
// heard of it (its digest and record time, as the cloud gave them) and the record's key on
// that computer. The cloud deletes a record it holds as the client heard of it, or as that
// client itself last wrote it (its record, its text), also when the answer to that upload
// was lost; a record another computer changed since is kept, for that change outlives the
// deletion. A change made only on the asking computer since is no change here: the cloud
// still holds what it heard. The record time heard is the one stored, as the upload's and
// the pull's answers give it: any other one stored is another computer's upload (an earlier
// one too, from a computer whose clock is behind). A request without them (older clients)
// deletes.
bool CloudStore::changedSinceHeard(const QJsonObject &heard, const StoredRecord &stored)
{
    const QString key = localKey(heard);
    const auto wroteIt = [&key](const QString &writer) { return !key.isEmpty() && writer == key; };
    // An empty digest heard is a record heard without a text: one written since is a change.
    const bool textHeard = heard.contains(QStringLiteral("md5"));
    const QString heardMd5 = heard.value(QStringLiteral("md5")).toString();
    const qint64 heardAt = heard.value(QStringLiteral("updatedAt")).toInteger();
    const bool textChanged = textHeard && heardMd5 != stored.md5 && !wroteIt(stored.textWriter);
    const bool recordChanged =
        heardAt > 0 && stored.updatedAt != heardAt && !wroteIt(stored.writer);
    return textChanged || recordChanged;
}

bool CloudStore::chapterChangedSinceHeard(qint64 bookId, qint64 chapId, const QJsonObject &heard,
                                          bool *changed, bool *live)
{
    *changed = false;
    QSqlQuery row(m_db.db());
    if (!m_db.exec(row,
                   QStringLiteral("SELECT md5, updated_at, written_key, text_written_key"
                                  " FROM cloud_chaps WHERE id = ? AND book_id = ? AND deleted = 0"),
                   {chapId, bookId}))
        return false;
    const bool found = row.next();
    if (live)
        *live = found;
    if (found)
        *changed = changedSinceHeard(heard, {row.value(0).toString(), row.value(1).toLongLong(),
                                             row.value(2).toString(), row.value(3).toString()});
    return true;
}

bool CloudStore::judgeVolume(qint64 bookId, qint64 subId, const QJsonObject &heard,
                             VolumeDeletion *deletion)
{
    QSqlQuery volume(m_db.db());
    if (!m_db.exec(volume,
                   QStringLiteral("SELECT updated_at, deleted, written_key FROM cloud_subs"
                                  " WHERE id = ?"),
                   {subId}))
        return false;
    if (!volume.next()) {
        deletion->changed = true;
        return true;
    }
    if (volume.value(1).toLongLong() != 0) {
        // Deleted already, elsewhere: nothing of it is kept. The live chapters the asking
        // computer moved into it go with its deletion, as heard; one changed since keeps
        // them.
        deletion->gone = true;
        for (const QJsonValue &value : heard.value(QStringLiteral("uploadChaps")).toArray()) {
            const QJsonObject chapter = value.toObject();
            const qint64 chapId = chapter.value(QStringLiteral("chapId")).toInteger();
            bool changed = false;
            bool live = false;
            if (chapId <= 0)
                continue;
            if (!chapterChangedSinceHeard(bookId, chapId, chapter, &changed, &live))
                return false;
            if (changed) {
                deletion->changed = true;
                return true;
            }
            if (live)
                deletion->movedIn.append(chapId);
        }
        return true;
    }
    // The volume's own record, without a digest of its own.
    QJsonObject own = heard;
    own.remove(QStringLiteral("md5"));
    if (changedSinceHeard(own, {QString(), volume.value(0).toLongLong(), volume.value(2).toString(),
                                QString()})) {
        deletion->changed = true;
        return true;
    }
    // The cloud deletes the volume's chapters with it: each as it was heard, and none the
    // asking computer never heard of (made or moved there elsewhere). Older clients send
    // no chapters: the volume goes with all it holds.
    if (!heard.contains(QStringLiteral("uploadChaps")))
        return true;
    QHash<qint64, QJsonObject> chapters;
    // Chapters the asking computer never heard the cloud id of, by key: an upload of its
    // own whose answer was lost made them.
    QHash<QString, QJsonObject> unheard;
    for (const QJsonValue &value : heard.value(QStringLiteral("uploadChaps")).toArray()) {
        const QJsonObject chapter = value.toObject();
        const qint64 chapId = chapter.value(QStringLiteral("chapId")).toInteger();
        if (chapId > 0)
            chapters.insert(chapId, chapter);
        else if (!localKey(chapter).isEmpty())
            unheard.insert(localKey(chapter), chapter);
    }
    // Chapters the asking computer moved out of the volume before the deletion, and the
    // cloud volume each went to there.
    QHash<qint64, qint64> movedOut;
    for (const QJsonValue &value : heard.value(QStringLiteral("movedOut")).toArray()) {
        const QJsonObject chapter = value.toObject();
        movedOut.insert(chapter.value(QStringLiteral("chapId")).toInteger(),
                        chapter.value(QStringLiteral("subId")).toInteger());
    }
    QSqlQuery live(m_db.db());
    if (!m_db.exec(live,
                   QStringLiteral("SELECT c.id, c.md5, c.updated_at, c.written_key,"
                                  " c.text_written_key, c.sub_id, s.deleted, s.kind,"
                                  " c.local_key FROM"
                                  " cloud_chaps c JOIN cloud_subs s ON s.id = c.sub_id"
                                  " WHERE c.book_id = ? AND c.deleted = 0"),
                   {bookId}))
        return false;
    QHash<qint64, qint64> liveVolumes;        // the book's live ordinary volumes
    QList<std::pair<qint64, qint64>> outside; // chapters of other volumes: (id, volume)
    while (live.next()) {
        const qint64 chapId = live.value(0).toLongLong();
        const qint64 chapSub = live.value(5).toLongLong();
        if (live.value(6).toLongLong() == 0 && live.value(7).toInt() == Ordinary)
            liveVolumes.insert(chapSub, chapSub);
        const StoredRecord stored{live.value(1).toString(), live.value(2).toLongLong(),
                                  live.value(3).toString(), live.value(4).toString()};
        const auto listed = chapters.constFind(chapId);
        if (chapSub != subId) {
            // Moved into the volume on the asking computer: it goes with the volume, as
            // heard there.
            if (listed != chapters.cend()) {
                if (changedSinceHeard(*listed, stored)) {
                    deletion->changed = true;
                    return true;
                }
                deletion->movedIn.append(chapId);
            }
            continue;
        }
        const QString key = live.value(8).toString();
        if (listed == chapters.cend() && !key.isEmpty() && unheard.contains(key)) {
            // Made by the asking computer, as it wrote it: it goes with the volume.
            if (changedSinceHeard(unheard.value(key), stored)) {
                deletion->changed = true;
                return true;
            }
            continue;
        }
        if (listed == chapters.cend()) {
            const qint64 to = movedOut.value(chapId);
            if (to > 0 && to != subId) {
                outside.append({chapId, to});
                continue;
            }
            deletion->changed = true; // made or moved there elsewhere
            return true;
        }
        if (changedSinceHeard(*listed, stored)) {
            deletion->changed = true;
            return true;
        }
    }
    // A chapter moved out here to a volume the cloud does not hold as live cannot go there:
    // the volume stays, with it, until that computer's upload places it.
    for (const auto &[chapId, to] : std::as_const(outside)) {
        if (!liveVolumes.contains(to)) {
            QSqlQuery target(m_db.db());
            if (!m_db.exec(target,
                           QStringLiteral("SELECT 1 FROM cloud_subs WHERE id = ? AND book_id = ?"
                                          " AND deleted = 0 AND kind = ?"),
                           {to, bookId, int(Ordinary)}))
                return false;
            if (!target.next()) {
                deletion->changed = true;
                return true;
            }
        }
        deletion->movedOut.insert(chapId, to);
    }
    return true;
}

bool CloudStore::damageText(qint64 chapId, const QString &mode, const QString &text)
{
    QVariant value;
    if (mode == QLatin1String("corrupt")) {
        // Valid Base64 of 17 bytes: no AES block size, so it cannot be decrypted.
        value = QString::fromLatin1(QByteArray(17, 'x').toBase64());
    } else if (mode == QLatin1String("empty")) {
        value = QStringLiteral("");
    } else if (mode == QLatin1String("absent")) {
        value = QVariant(QMetaType::fromType<QString>());
    } else if (mode == QLatin1String("set")) {
        value = notNull(text);
    } else {
        return false;
    }
    if (!m_db.scalar(QStringLiteral("SELECT 1 FROM cloud_chaps WHERE id = ?"), {chapId}).isValid())
        return false;
    return m_db.exec(QStringLiteral("UPDATE cloud_chaps SET text = ? WHERE id = ?"),
                     {value, chapId});
}

QJsonObject CloudStore::state(qint64 userId)
{
    QJsonArray books;
    QSqlQuery b(m_db.db());
    m_db.exec(b,
              QStringLiteral("SELECT id, book_name, grp, introduction, progress, img_md5,"
                             " LENGTH(img), updated_at, deleted FROM cloud_books"
                             " WHERE user_id = ? ORDER BY id"),
              {userId});
    while (b.next()) {
        const qint64 bookId = b.value(0).toLongLong();
        QJsonArray subs;
        QSqlQuery s(m_db.db());
        m_db.exec(s,
                  QStringLiteral("SELECT id, kind, name, position, ord, updated_at, deleted"
                                 " FROM cloud_subs WHERE book_id = ? ORDER BY kind, ord, id"),
                  {bookId});
        while (s.next()) {
            const qint64 subId = s.value(0).toLongLong();
            QJsonArray chaps;
            QSqlQuery c(m_db.db());
            m_db.exec(c,
                      QStringLiteral("SELECT %1, c.deleted, (SELECT COUNT(*) FROM"
                                     " cloud_chap_history h WHERE h.chap_id = c.id)"
                                     " FROM cloud_chaps c JOIN cloud_subs s ON s.id = c.sub_id"
                                     " WHERE c.sub_id = ? ORDER BY c.ord, c.id")
                          .arg(QLatin1String(CHAP_COLUMNS)),
                      {subId});
            while (c.next()) {
                QJsonObject chap = chapJson(c);
                chap.insert(QStringLiteral("textBase64"), c.value(11).isNull()
                                                              ? QJsonValue()
                                                              : QJsonValue(c.value(11).toString()));
                chap.insert(QStringLiteral("deleted"), c.value(12).toLongLong() != 0);
                chap.insert(QStringLiteral("historyCount"), c.value(13).toLongLong());
                chaps.append(chap);
            }
            subs.append(QJsonObject{{QStringLiteral("id"), subId},
                                    {QStringLiteral("subId"), wireSubId(s.value(1).toInt(), subId)},
                                    {QStringLiteral("subName"), s.value(2).toString()},
                                    {QStringLiteral("position"), s.value(3).toLongLong()},
                                    {QStringLiteral("order"), s.value(4).toLongLong()},
                                    {QStringLiteral("updatedAt"), s.value(5).toLongLong()},
                                    {QStringLiteral("deleted"), s.value(6).toLongLong() != 0},
                                    {QStringLiteral("chaps"), chaps}});
        }
        books.append(QJsonObject{{QStringLiteral("bookId"), bookId},
                                 {QStringLiteral("bookName"), b.value(1).toString()},
                                 {QStringLiteral("group"), b.value(2).toString()},
                                 {QStringLiteral("introduction"), b.value(3).toString()},
                                 {QStringLiteral("progress"), b.value(4).toString()},
                                 {QStringLiteral("bookImgMd5"), b.value(5).toString()},
                                 {QStringLiteral("bookImgBytes"), b.value(6).toLongLong()},
                                 {QStringLiteral("updatedAt"), b.value(7).toLongLong()},
                                 {QStringLiteral("deleted"), b.value(8).toLongLong() != 0},
                                 {QStringLiteral("subs"), subs}});
    }
    const qint64 maxCapacity =
        m_db.scalar(QStringLiteral("SELECT max_capacity FROM users WHERE id = ?"), {userId})
            .toLongLong();
    return QJsonObject{{QStringLiteral("books"), books},
                       {QStringLiteral("usedCapacity"), usedCapacity(userId)},
                       {QStringLiteral("maxCapacity"), maxCapacity}};
}
