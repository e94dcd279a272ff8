#pragma once

#include <QDate>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSharedPointer>

class WriteRecord;
class WriteRecordDao;

// The process-wide writing-record store over records.db: the edit page stores
// its stretches of writing here, uploads today's waiting ones and marks them
// uploaded; the statistics cards read the sums.
class WriteRecordManager : public QObject
{
public:
    static WriteRecordManager *instance();

    // The manager over the given records.db; instance() builds the one the
    // program uses.
    explicit WriteRecordManager(const QString &dbPath, QObject *parent = nullptr);
    ~WriteRecordManager() override;

    // Stores one record with its check digest in one transaction; false (and
    // nothing stored) when any step fails, so the caller keeps its counters.
    bool insert(qint64 userId, qint64 count, qint64 useTime, double fee, bool isBlackHome);
    // Today's records of the user still waiting for upload. Waiting rows whose
    // digest does not match are deleted; rows from before the digest existed
    // are marked uploaded and never offered.
    QList<QSharedPointer<WriteRecord>> todayNotUploadRecord(qint64 userId);
    void uploadFinish(const QList<QSharedPointer<WriteRecord>> &records);
    // (words, active ms) written today. Both sums set *ok false when the file
    // cannot be read, so a failed read is never shown as a day without writing.
    QPair<qint64, qint64> getTodayRecord(qint64 userId, bool *ok = nullptr);
    // (local midnight in ms since the epoch, words) per day of the current
    // month or week, in date order; empty when a day's sum fails.
    QList<QPair<qint64, qint64>> getDayCounts(qint64 userId, bool month, bool *ok = nullptr);

    QString getMd5(const WriteRecord &record) const;

    // The first day and the number of days of the month or the Monday-based
    // week that holds the given day.
    static QPair<QDate, int> dayRange(const QDate &today, bool month);

private:
    // Throws the read's error text.
    qint64 sumCount(qint64 userId, const QDate &day, const QDate &next, qint64 *useTime);

    WriteRecordDao *dao;
};
