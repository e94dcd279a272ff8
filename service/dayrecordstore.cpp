/*
 * Checks uploaded writing records, stores each one once and answers what a user has written today.
 * parse() turns a JSON value into a Record, and add() writes it to day_records and adds its words
 * to the running sum in day_totals. The two tables must stay in step, so add() belongs inside a
 * transaction. Days begin at local midnight throughout, both for the totals and for today's
 * figures.
 */
#include "service/dayrecordstore.h"

#include "service/servicedatabase.h"

#include <QDateTime>
#include <QJsonValue>
#include <QSqlQuery>

namespace {

const qint64 MAX_WORDS = 100000;      // per record
const qint64 MAX_USE_TIME = 86400000; // a day, in ms
const qint64 MAX_FUTURE = 86400000;   // a client clock ahead by at most a day

} // namespace

DayRecordStore::DayRecordStore(ServiceDatabase &db)
    : m_db(db)
{}

void DayRecordStore::todayRange(qint64 *from, qint64 *to)
{
    // The date is read once, so both ends belong to the same day even when midnight passes in
    // between. Going through addDays() and not adding 24 hours keeps the end right on days when
    // the clocks change.
    const QDate today = QDate::currentDate();
    *from = today.startOfDay().toMSecsSinceEpoch();
    *to = today.addDays(1).startOfDay().toMSecsSinceEpoch();
}

// Checks types first, then ranges. The record may be partly filled when this returns false, so use
// it only on true.
bool DayRecordStore::parse(const QJsonValue &value, Record *record)
{
    if (!value.isObject())
        return false;
    const QJsonObject o = value.toObject();
    // JSON numbers arrive as doubles, so whole ones are picked out by converting there and back:
    // 12 passes, 12.5 becomes 12 and is refused, and the string "12" is refused for its type.
    const auto integer = [&o](const char *key, qint64 *out) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isDouble())
            return false;
        const double d = v.toDouble();
        if (d != double(qint64(d)))
            return false;
        *out = qint64(d);
        return true;
    };
    if (!integer("id", &record->clientId) || !integer("count", &record->count) ||
        !integer("createAt", &record->createAt) || !integer("useTime", &record->useTime))
        return false;
    record->blackHome = o.value(QStringLiteral("isBlackHome")).toBool();
    // The word count may be negative, for text removed: -100000 is still accepted, -100001 is not.
    return record->clientId >= 0 && qAbs(record->count) <= MAX_WORDS && record->useTime >= 0 &&
           record->useTime <= MAX_USE_TIME && record->createAt > 0 &&
           record->createAt <= QDateTime::currentMSecsSinceEpoch() + MAX_FUTURE;
}

// Returns only the records that were new. *failed is set to true but never cleared, so the caller
// must start it as false and, when it is set, roll back whatever was already written.
QList<DayRecordStore::Record> DayRecordStore::add(qint64 userId, const QList<Record> &records,
                                                  bool *failed)
{
    QList<Record> added;
    for (const Record &r : records) {
        QSqlQuery query(m_db.db());
        if (!m_db.exec(query,
                       QStringLiteral("INSERT OR IGNORE INTO day_records(user_id, client_id,"
                                      " create_at, count, use_time, is_black_home)"
                                      " VALUES(?, ?, ?, ?, ?, ?)"),
                       {userId, r.clientId, r.createAt, r.count, r.useTime, r.blackHome ? 1 : 0})) {
            *failed = true;
            return added;
        }
        // A repeated record is ignored by the insert and affects no row. Skipping it keeps the
        // total right: 300 words uploaded twice add 300, not 600.
        if (query.numRowsAffected() <= 0)
            continue; // stored before
        // The day comes from the record's own time, so words written yesterday and uploaded today
        // count for yesterday.
        const qint64 day =
            QDateTime::fromMSecsSinceEpoch(r.createAt).date().startOfDay().toMSecsSinceEpoch();
        // The first record of a day makes the row and later ones add to it: 500 and then -200
        // leave 300.
        if (!m_db.exec(QStringLiteral("INSERT INTO day_totals(user_id, day, count) VALUES(?, ?, ?)"
                                      " ON CONFLICT(user_id, day) DO UPDATE SET"
                                      " count = count + excluded.count"),
                       {userId, day, r.count})) {
            *failed = true;
            return added;
        }
        added.append(r);
    }
    return added;
}

// SUM over no rows is NULL, which COALESCE turns into 0. A failed query gives zeros too, so the
// caller cannot tell it from a day without writing.
void DayRecordStore::today(qint64 userId, qint64 *count, qint64 *useTime)
{
    qint64 from = 0, to = 0;
    todayRange(&from, &to);
    QSqlQuery query(m_db.db());
    *count = 0;
    *useTime = 0;
    if (m_db.exec(query,
                  QStringLiteral("SELECT COALESCE(SUM(count), 0), COALESCE(SUM(use_time), 0)"
                                 " FROM day_records WHERE user_id = ? AND create_at >= ?"
                                 " AND create_at < ?"),
                  {userId, from, to}) &&
        query.next()) {
        *count = query.value(0).toLongLong();
        *useTime = query.value(1).toLongLong();
    }
}

// Grouping is needed because the times become JSON keys: with 300 and 200 words both at 1000, a
// plain list would keep only one, while this gives {"1000":500}. A failed query yields an empty
// object.
QJsonObject DayRecordStore::todayRecords(qint64 userId)
{
    qint64 from = 0, to = 0;
    todayRange(&from, &to);
    QSqlQuery query(m_db.db());
    QJsonObject result;
    if (!m_db.exec(query,
                   QStringLiteral("SELECT create_at, SUM(count) FROM day_records WHERE user_id = ?"
                                  " AND create_at >= ? AND create_at < ? GROUP BY create_at"
                                  " ORDER BY create_at"),
                   {userId, from, to}))
        return result;
    while (query.next())
        result.insert(QString::number(query.value(0).toLongLong()), query.value(1).toLongLong());
    return result;
}
