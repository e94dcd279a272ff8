/*
 * Ranks users by today's words, total words or experience with SQL over the users table, joined to
 * the day totals for today's words. One method returns the top of a ranking, the other a single
 * user's place, found by counting the users ahead. Both must keep the same ban filter, the same
 * lower bound of 0 and the same tie rule, or a place would disagree with the list.
 */
#include "service/rankings.h"

#include "service/dayrecordstore.h"
#include "service/servicedatabase.h"
#include "service/userstore.h"

#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// Today's words per user, as a table of (user_id, v).
const char *const TODAY = "(SELECT user_id, count AS v FROM day_totals WHERE day = :from)";

// The final return is reached only for a value outside the enum.
QString valueKey(Rankings::Kind kind)
{
    switch (kind) {
    case Rankings::Kind::DayCount:
        return QStringLiteral("dayCount");
    case Rankings::Kind::AllCount:
        return QStringLiteral("allCount");
    case Rankings::Kind::Experience:
        return QStringLiteral("experience");
    }
    return QString();
}

// Callers handle DayCount before coming here, since it has no column in users and would fall
// through to experience. The result goes into the SQL as text, so it must stay one of these fixed
// names.
QString column(Rankings::Kind kind)
{
    return kind == Rankings::Kind::AllCount ? QStringLiteral("all_count")
                                            : QStringLiteral("experience");
}

// The map's keys carry their colon, as the placeholders in the SQL do. On success the query stands
// before its first row, so callers still need next().
bool run(QSqlQuery &query, const QString &sql, const QVariantMap &values)
{
    if (!query.prepare(sql))
        return false;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        query.bindValue(it.key(), it.value());
    return query.exec();
}

} // namespace

Rankings::Rankings(ServiceDatabase &db, UserStore &users)
    : m_db(db)
    , m_users(users)
{}

QJsonArray Rankings::list(Kind kind, bool *ok)
{
    QSqlQuery query(m_db.db());
    QVariantMap values{{QStringLiteral(":limit"), LIST_SIZE}};
    QString sql;
    if (kind == Kind::DayCount) {
        qint64 from = 0, to = 0;
        DayRecordStore::todayRange(&from, &to);
        values.insert(QStringLiteral(":from"), from);
        // The inner join drops totals whose user has no row in users, and the alias rank_value
        // lets the loop below read both kinds of query alike.
        sql = QStringLiteral("SELECT u.*, t.v AS rank_value FROM %1 t JOIN users u"
                             " ON u.id = t.user_id WHERE u.banned = 0 AND t.v > 0"
                             " ORDER BY t.v DESC, t.user_id ASC LIMIT :limit")
                  .arg(QLatin1String(TODAY));
    } else {
        // One arg call fills every %1, so the selected, filtered and sorted column is the same.
        sql = QStringLiteral("SELECT *, %1 AS rank_value FROM users WHERE banned = 0 AND %1 > 0"
                             " ORDER BY %1 DESC, id ASC LIMIT :limit")
                  .arg(column(kind));
    }
    QJsonArray result;
    *ok = run(query, sql, values);
    if (!*ok)
        return result;
    const QString key = valueKey(kind);
    while (query.next()) {
        const QSqlRecord row = query.record();
        QJsonObject user = m_users.userJson(row, false);
        // Inserted after the public record is built, so the ranked value wins if the record
        // already has that key.
        user.insert(key, row.value(QStringLiteral("rank_value")).toLongLong());
        result.append(user);
    }
    return result;
}

// The place is the number of ranked users ahead plus 1. With users 5, 3 and 8 at 90, 70 and 70
// words, user 8 has two ahead (5 by value, 3 by lower id) and is third, while user 3 is second.
// LIST_SIZE plays no part, so a place may lie beyond the list.
QJsonObject Rankings::place(Kind kind, qint64 userId, bool *ok)
{
    QSqlQuery query(m_db.db());
    qint64 value = 0;
    QVariantMap values{{QStringLiteral(":me"), userId}};
    if (kind == Kind::DayCount) {
        qint64 useTime = 0;
        DayRecordStore(m_db).today(userId, &value, &useTime);
    } else {
        value = m_db.scalar(QStringLiteral("SELECT %1 FROM users WHERE id = ?").arg(column(kind)),
                            {userId})
                    .toLongLong();
    }
    *ok = true;
    QJsonObject result{{QStringLiteral("rankNum"), 0}, {QStringLiteral("rankCount"), value}};
    // A user with no value or under a ban gets place 0 without a count, but still sees the value
    // itself.
    if (value <= 0 || m_users.isBanned(userId))
        return result;
    values.insert(QStringLiteral(":value"), value);
    QString sql;
    if (kind == Kind::DayCount) {
        qint64 from = 0, to = 0;
        DayRecordStore::todayRange(&from, &to);
        values.insert(QStringLiteral(":from"), from);
        sql = QStringLiteral("SELECT COUNT(*) FROM %1 t JOIN users u ON u.id = t.user_id"
                             " WHERE u.banned = 0 AND (t.v > :value OR (t.v = :value AND"
                             " u.id < :me))")
                  .arg(QLatin1String(TODAY));
    } else {
        sql = QStringLiteral("SELECT COUNT(*) FROM users WHERE banned = 0 AND (%1 > :value OR"
                             " (%1 = :value AND id < :me))")
                  .arg(column(kind));
    }
    *ok = run(query, sql, values) && query.next();
    // When the count fails, rankNum keeps its 0.
    if (*ok)
        result.insert(QStringLiteral("rankNum"), query.value(0).toLongLong() + 1);
    return result;
}
