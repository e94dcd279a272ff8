/*
 * Stores stretches of writing, hands out those still to be uploaded and sums words and time per
 * local day. A row starts as waiting with a digest over its fields; todayNotUploadRecord
 * recomputes that digest before offering the row, and uploadFinish then marks it uploaded and
 * clears the digest. The sums go through sumCount, which lets a read error pass to its callers,
 * where it becomes an ok flag. Errors arrive as thrown QString values, and the public reads and
 * writes catch them and log them.
 */
#include "db/writerecordmanager.h"

#include "core/appconfig.h"
#include "core/encryptutil.h"
#include "core/pathutil.h"
#include "db/dbutil.h"
#include "db/querybuilder.h"
#include "db/writerecord.h"
#include "db/writerecorddao.h"

#include <QDir>
#include <QMutex>
#include <QMutexLocker>
#include <atomic>

namespace {
QMutex g_recordMutex;
std::atomic<WriteRecordManager *> g_recordManager{nullptr};

// Local midnight. Day ranges run from one start up to but not including the next, and the next is
// found with addDays, not by adding 24 hours, so a day of 23 or 25 hours at a clock change is
// still covered whole.
QDateTime startOf(const QDate &day)
{
    return QDateTime(day, QTime(0, 0));
}
} // namespace

WriteRecordManager *WriteRecordManager::instance()
{
    if (WriteRecordManager *manager = g_recordManager.load())
        return manager;
    // The load above spares later calls the lock. The pointer is tested again under it because
    // another thread may have built the manager while this one waited.
    QMutexLocker locker(&g_recordMutex);
    if (!g_recordManager.load()) {
        const QString dir = PathUtil::recordDbDir();
        // The folder has to exist before a database file can be created in it. The file name is
        // appended without a separator, so the path from PathUtil must end in one.
        QDir().mkpath(dir);
        g_recordManager.store(new WriteRecordManager(dir + QStringLiteral("records.db")));
    }
    return g_recordManager.load();
}

WriteRecordManager::WriteRecordManager(const QString &dbPath, QObject *parent)
    : QObject(parent)
    , dao(new WriteRecordDao(dbPath, this))
{
    dao->checkTable();
}

WriteRecordManager::~WriteRecordManager() = default;

bool WriteRecordManager::insert(qint64 userId, qint64 count, qint64 useTime, double fee,
                                bool isBlackHome)
{
    try {
        // A nesting transaction: a raw begin and commit here would end a
        // transaction some caller already holds on this file.
        DBUtil::transaction(dao->dbPath, [&] {
            WriteRecord record;
            record.setUserId(userId);
            record.setCount(count);
            record.setFee(fee);
            record.setUseTime(useTime);
            record.setIsBlackHome(isBlackHome);
            record.setCreateAt(QDateTime::currentDateTime());
            record.setUpload(false);
            // The row goes in first because the digest covers its id; the update then adds the
            // digest. Both run in one transaction, so no waiting row is left behind without a
            // digest if the second step fails.
            dao->insert(&record);
            record.setMd5(getMd5(record));
            dao->update(&record, false);
        });
    } catch (const QString &error) {
        qCritical().noquote() << "WriteRecordManager::insert:" << error;
        return false;
    }
    return true;
}

QList<QSharedPointer<WriteRecord>> WriteRecordManager::todayNotUploadRecord(qint64 userId)
{
    // A range on createAt, which its index serves, selects the same rows as
    // date(createAt) = today, which no index can.
    const QDate today = QDate::currentDate();
    QList<QSharedPointer<WriteRecord>> rows;
    try {
        rows =
            dao->query()
                .where(QStringLiteral("userId"), userId)
                .where(QStringLiteral("upload"), 0)
                .where(QStringLiteral("createAt"), QStringLiteral(">="), startOf(today))
                .where(QStringLiteral("createAt"), QStringLiteral("<"), startOf(today.addDays(1)))
                .list();
    } catch (const QString &error) {
        qCritical().noquote() << "WriteRecordManager::todayNotUploadRecord:" << error;
        return {};
    }
    QList<QSharedPointer<WriteRecord>> passed;
    // Each row has its own try block, so a failed update or delete is logged and the remaining
    // rows are still checked. A row is offered only after its digest matched.
    for (const QSharedPointer<WriteRecord> &record : rows) {
        try {
            if (record->md5().isEmpty()) {
                // Stored before rows carried a digest: it cannot be checked, so it
                // is never sent.
                record->setUpload(true);
                // With upload set, the upload = 0 filter above passes over this row from now on.
                dao->update(record.data(), false);
            } else if (record->md5() == getMd5(*record)) {
                passed << record;
            } else {
                dao->deleteById(record->id());
            }
        } catch (const QString &error) {
            qCritical().noquote() << "WriteRecordManager::todayNotUploadRecord:" << error;
        }
    }
    return passed;
}

void WriteRecordManager::uploadFinish(const QList<QSharedPointer<WriteRecord>> &records)
{
    for (const QSharedPointer<WriteRecord> &record : records) {
        if (!record)
            continue;
        // If the update below fails, the stored row still says waiting, so a later
        // todayNotUploadRecord on the same day selects it again.
        record->setUpload(true);
        // The old digest was made with upload as 0 and would no longer match. Uploaded rows are
        // not selected for checking, so none is needed.
        record->setMd5(QStringLiteral(""));
        try {
            dao->update(record.data(), false);
        } catch (const QString &error) {
            qCritical().noquote() << "WriteRecordManager::uploadFinish:" << error;
        }
    }
}

qint64 WriteRecordManager::sumCount(qint64 userId, const QDate &day, const QDate &next,
                                    qint64 *useTime)
{
    // The aliases repeat the property names of WriteRecord, through which the sums are read back
    // below.
    QStringList columns{QStringLiteral("sum(count) count")};
    if (useTime)
        columns << QStringLiteral("sum(useTime) useTime");
    const QSharedPointer<WriteRecord> sums =
        dao->query()
            .select(columns)
            .where(QStringLiteral("userId"), userId)
            .where(QStringLiteral("createAt"), QStringLiteral(">="), startOf(day))
            .where(QStringLiteral("createAt"), QStringLiteral("<"), startOf(next))
            .one(false);
    if (useTime)
        *useTime = sums ? sums->useTime().toLongLong() : 0;
    // With no rows in the range the SQL sum is null, which toLongLong reads as 0, so a day without
    // writing needs no special case.
    return sums ? sums->count().toLongLong() : 0;
}

QPair<qint64, qint64> WriteRecordManager::getTodayRecord(qint64 userId, bool *ok)
{
    // Read once, so that both ends of the range belong to the same day even if midnight passes
    // during the call.
    const QDate today = QDate::currentDate();
    qint64 useTime = 0;
    try {
        const qint64 count = sumCount(userId, today, today.addDays(1), &useTime);
        if (ok)
            *ok = true;
        return qMakePair(count, useTime);
    } catch (const QString &error) {
        qCritical().noquote() << "WriteRecordManager::getTodayRecord:" << error;
    }
    if (ok)
        *ok = false;
    return qMakePair(qint64(0), qint64(0));
}

QList<QPair<qint64, qint64>> WriteRecordManager::getDayCounts(qint64 userId, bool month, bool *ok)
{
    const QPair<QDate, int> range = dayRange(QDate::currentDate(), month);
    QList<QPair<qint64, qint64>> counts;
    counts.reserve(range.second);
    try {
        // One query per day. The range covers the whole month or week, so days still to come are
        // included with a count of 0.
        for (int i = 0; i < range.second; ++i) {
            const QDate day = range.first.addDays(i);
            counts << qMakePair(startOf(day).toMSecsSinceEpoch(),
                                sumCount(userId, day, day.addDays(1), nullptr));
        }
    } catch (const QString &error) {
        // A chart with some days read and the others shown as zero would mislead.
        qCritical().noquote() << "WriteRecordManager::getDayCounts:" << error;
        if (ok)
            *ok = false;
        return {};
    }
    if (ok)
        *ok = true;
    return counts;
}

QPair<QDate, int> WriteRecordManager::dayRange(const QDate &today, bool month)
{
    if (month)
        return qMakePair(QDate(today.year(), today.month(), 1), today.daysInMonth());
    // dayOfWeek runs from 1 for Monday to 7 for Sunday: a Wednesday (3) goes back 2 days, a Sunday
    // goes back 6 and a Monday stays.
    return qMakePair(today.addDays(1 - today.dayOfWeek()), 7);
}

QString WriteRecordManager::getMd5(const WriteRecord &record) const
{
    // The order, the number formats and the salt are all part of the stored digest: changing any
    // of them makes waiting rows fail the check and be deleted. The fee keeps six significant
    // digits, so 12.3456789 enters as 12.3457. The time enters as milliseconds since the epoch,
    // which do not depend on the time zone.
    const QString text = QStringLiteral("%1-%2-%3-%4-%5-%6-%7-%8-%9")
                             .arg(record.id().toLongLong())
                             .arg(record.userId().toLongLong())
                             .arg(record.count().toLongLong())
                             .arg(record.fee().toDouble(), 0, 'g', 6)
                             .arg(record.useTime().toLongLong())
                             .arg(record.createAt().toMSecsSinceEpoch())
                             .arg(record.isBlackHome().toBool() ? 1 : 0)
                             .arg(record.upload().toBool() ? 1 : 0)
                             .arg(AppConfig::instance().recordSalt());
    return EncryptUtil::md5(text.toUtf8());
}
