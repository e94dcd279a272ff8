#pragma once

#include <QJsonObject>
#include <QList>

class ServiceDatabase;

// The writing records users upload ("user/action/addDayCount"): each kept
// once by (user, client id, time), the source of today's figures, the
// rankings and competition progress.
class DayRecordStore
{
public:
    struct Record
    {
        qint64 clientId = 0;
        qint64 createAt = 0; // ms since the epoch, the client's
        qint64 count = 0;
        qint64 useTime = 0; // ms
        bool blackHome = false;
    };

    explicit DayRecordStore(ServiceDatabase &db);

    // Stores the records not stored before and returns those; run it inside
    // the caller's transaction. *failed is set when a write failed.
    QList<Record> add(qint64 userId, const QList<Record> &records, bool *failed);
    // Today's words and writing time of a user.
    void today(qint64 userId, qint64 *count, qint64 *useTime);
    // Today's records of a user: {"<ms>": words} (records at one instant summed).
    QJsonObject todayRecords(qint64 userId);

    // [start of today, start of tomorrow) in ms, local time.
    static void todayRange(qint64 *from, qint64 *to);
    // A record as the client sends it; false when it is not plausible.
    static bool parse(const QJsonValue &value, Record *record);

private:
    ServiceDatabase &m_db;
};
