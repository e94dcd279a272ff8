/*
 * Records daily sign-ins and pays out the rewards for them and for daily tasks. signIn() reads the
 * last state, works out the length of the run and writes all its effects in one transaction,
 * ending with the sign-in task. Word tasks come in through checkWordTasks() and meet sign-ins in
 * finishTask(), which compares the last finishing time with the start of today so that a task pays
 * once a day. Times are milliseconds since the epoch.
 */
#include "service/signinstore.h"

#include "service/dayrecordstore.h"
#include "service/servicedatabase.h"
#include "service/userstore.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QSqlQuery>

namespace {

// Must match the id of the sign-in row in the tasks table, since finishTask() reads the reward
// from there.
const qint64 SIGN_IN_TASK = 1;

qint64 startOfToday()
{
    qint64 from = 0, to = 0;
    DayRecordStore::todayRange(&from, &to);
    return from;
}

} // namespace

SignInStore::SignInStore(ServiceDatabase &db, UserStore &users)
    : m_db(db)
    , m_users(users)
{}

int SignInStore::dayReward(int day)
{
    static const int rewards[] = {5, 10, 15, 20, 30, 40};
    if (day <= 0)
        return 0;
    // Day 1 reads index 0 and gives 5, day 6 reads index 5 and gives 40; from day 7 on the table
    // is not read.
    return day <= 6 ? rewards[day - 1] : 50;
}

QJsonObject SignInStore::state(qint64 userId)
{
    QSqlQuery query(m_db.db());
    // These zeros stand for a user who has never signed in. signIn() then sees an updatedAt older
    // than yesterday and starts a run of 1.
    QJsonObject result{{QStringLiteral("id"), 0},
                       {QStringLiteral("userId"), userId},
                       {QStringLiteral("signInDayCount"), 0},
                       {QStringLiteral("createdAt"), 0},
                       {QStringLiteral("updatedAt"), 0}};
    if (m_db.exec(query,
                  QStringLiteral("SELECT id, day_count, created_at, updated_at FROM sign_ins"
                                 " WHERE user_id = ?"),
                  {userId}) &&
        query.next()) {
        result.insert(QStringLiteral("id"), query.value(0).toLongLong());
        result.insert(QStringLiteral("signInDayCount"), query.value(1).toLongLong());
        result.insert(QStringLiteral("createdAt"), query.value(2).toLongLong());
        result.insert(QStringLiteral("updatedAt"), query.value(3).toLongLong());
    }
    return result;
}

bool SignInStore::signIn(qint64 userId, QString *summary, QString *message)
{
    const QJsonObject last = state(userId);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 today = startOfToday();
    // Taken from the calendar date rather than by subtracting 24 hours, as a day with a clock
    // change is shorter or longer than that.
    const qint64 yesterday = QDate::currentDate().addDays(-1).startOfDay().toMSecsSinceEpoch();
    const qint64 updated = last.value(QStringLiteral("updatedAt")).toInteger();
    if (updated >= today) {
        *message = QStringLiteral("今日已签到");
        return false;
    }
    // A count of 3 last updated yesterday gives 4; last updated two days ago, it gives 1.
    const qint64 run =
        updated >= yesterday ? last.value(QStringLiteral("signInDayCount")).toInteger() + 1 : 1;
    // Capping the run at 7 keeps the cast to int in range and changes no reward, since days past
    // the sixth all give 50.
    const int experience = dayReward(int(qMin<qint64>(run, 7)));
    // The upper bound is exclusive, so this gives 1, 2 or 3 coins.
    const int tokens = int(QRandomGenerator::global()->bounded(1, 4));
    if (!m_db.transaction()) {
        *message = QStringLiteral("签到失败，请稍后再试");
        return false;
    }
    // The chain stops at the first step that fails, and the rollback below then undoes the earlier
    // ones. On a repeated sign-in the upsert leaves created_at alone, so it keeps the time of the
    // first one. The reward counts as paid only if reward() reports the full experience.
    const bool ok =
        m_db.exec(
            QStringLiteral("INSERT INTO sign_ins(user_id, day_count, created_at, updated_at)"
                           " VALUES(?, ?, ?, ?) ON CONFLICT(user_id) DO UPDATE SET"
                           " day_count = excluded.day_count, updated_at = excluded.updated_at"),
            {userId, run, now, now}) &&
        m_users.reward(userId, tokens, experience) == experience &&
        m_db.exec(QStringLiteral("INSERT INTO user_lives(user_id, text, created_at)"
                                 " VALUES(?, ?, ?)"),
                  {userId, QStringLiteral("完成了连续第%1天签到").arg(run), now}) &&
        finishTask(userId, SIGN_IN_TASK);
    if (!ok || !m_db.commit()) {
        m_db.rollback();
        *message = QStringLiteral("签到失败，请稍后再试");
        return false;
    }
    *summary =
        QStringLiteral("连续签到%1天\n经验+%2\n代币+%3").arg(run).arg(experience).arg(tokens);
    return true;
}

QJsonArray SignInStore::tasks(qint64 userId, bool *ok)
{
    QSqlQuery query(m_db.db());
    QJsonArray result;
    *ok = m_db.exec(query,
                    QStringLiteral("SELECT t.id, t.task_name, t.coin_count, t.exp,"
                                   " COALESCE(d.finished_at, 0) FROM tasks t LEFT JOIN task_done d"
                                   " ON d.task_id = t.id AND d.user_id = ? ORDER BY t.id"),
                    {userId});
    // The LEFT JOIN keeps tasks this user has never finished, with a finishing time of 0. The user
    // id is tested in the join condition because a WHERE test would drop those rows.
    while (*ok && query.next()) {
        result.append(QJsonObject{{QStringLiteral("id"), query.value(0).toLongLong()},
                                  {QStringLiteral("taskName"), query.value(1).toString()},
                                  {QStringLiteral("coinCount"), query.value(2).toInt()},
                                  {QStringLiteral("exp"), query.value(3).toInt()},
                                  {QStringLiteral("userFinishTime"), query.value(4).toLongLong()}});
    }
    return result;
}

void SignInStore::checkWordTasks(qint64 userId, qint64 todayWords)
{
    QSqlQuery query(m_db.db());
    if (!m_db.exec(query, QStringLiteral("SELECT id FROM tasks WHERE kind = 'words' AND goal <= ?"),
                   {todayWords}))
        return;
    // The ids are read to the end before finishTask() runs its own statements on the same
    // connection. With 1200 words today, goals of 500 and 1000 are both reached.
    QList<qint64> reached;
    while (query.next())
        reached.append(query.value(0).toLongLong());
    for (qint64 task : reached)
        finishTask(userId, task);
}

// Opens no transaction of its own; signIn() and UserRoutes::addRecords() call it inside theirs, so
// the finishing time and the reward are kept or undone together.
bool SignInStore::finishTask(qint64 userId, qint64 taskId)
{
    const qint64 finished =
        m_db.scalar(QStringLiteral("SELECT finished_at FROM task_done WHERE task_id = ? AND"
                                   " user_id = ?"),
                    {taskId, userId})
            .toLongLong();
    // A task never finished has no row and reads as 0, which lies before today.
    if (finished >= startOfToday())
        return true; // paid today already
    QSqlQuery query(m_db.db());
    if (!m_db.exec(query, QStringLiteral("SELECT coin_count, exp FROM tasks WHERE id = ?"),
                   {taskId}) ||
        !query.next())
        return false;
    const qint64 tokens = query.value(0).toLongLong();
    const qint64 experience = query.value(1).toLongLong();
    // The finishing time is stored before the reward is paid, so a failed write pays nothing.
    if (!m_db.exec(QStringLiteral("INSERT INTO task_done(task_id, user_id, finished_at)"
                                  " VALUES(?, ?, ?) ON CONFLICT(task_id, user_id) DO UPDATE SET"
                                  " finished_at = excluded.finished_at"),
                   {taskId, userId, QDateTime::currentMSecsSinceEpoch()}))
        return false;
    m_users.reward(userId, tokens, experience);
    return true;
}
