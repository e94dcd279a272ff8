#pragma once

#include <QJsonArray>
#include <QJsonObject>

class ServiceDatabase;
class UserStore;

// The three rankings: today's words (from today's writing records), total
// words and experience. Ties keep a stable order: the lower user id first,
// so a list and a user's own place always agree. Banned users are not ranked.
class Rankings
{
public:
    enum class Kind
    {
        DayCount,
        AllCount,
        Experience
    };

    Rankings(ServiceDatabase &db, UserStore &users);

    // The first LIST_SIZE users with a value above 0, in rank order; public
    // records with the value under "dayCount", "allCount" or "experience".
    // *ok is false when the read failed.
    QJsonArray list(Kind kind, bool *ok);
    // {"rankNum": place from 1, 0 when unranked, "rankCount": the user's value}.
    QJsonObject place(Kind kind, qint64 userId, bool *ok);

    static constexpr int LIST_SIZE = 50;

private:
    ServiceDatabase &m_db;
    UserStore &m_users;
};
