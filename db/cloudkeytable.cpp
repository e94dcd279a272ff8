#include "db/cloudkeytable.h"

#include "db/abstractdao.h"
#include "db/dbutil.h"

#include <QSet>
#include <QSqlQuery>

#include <algorithm>

namespace {

const QString kTable = QStringLiteral("PnCloudKey");
const QString kVolumeTrigger = QStringLiteral("PnSub_cloudKey");
const QString kChapterTrigger = QStringLiteral("PnChapter_cloudKey");
const QString kVolumeDeleteTrigger = QStringLiteral("PnSub_cloudKeyDelete");
const QString kChapterDeleteTrigger = QStringLiteral("PnChapter_cloudKeyDelete");
// Ids asked for that are at most this far apart are read as one range.
constexpr quint64 kRangeGap = 16;

// 16 random bytes as hex: the service takes keys of up to 64 characters.
QString trigger(const QString &name, const char *table, CloudKeyTable::Kind kind)
{
    return QStringLiteral("create trigger if not exists %1 after insert on %2 begin "
                          "insert or replace into %3(kind, recordId, cloudKey) "
                          "values(%4, new.id, lower(hex(randomblob(16)))); end")
        .arg(name, QLatin1String(table), kTable)
        .arg(int(kind));
}

QString deleteTrigger(const QString &name, const char *table, CloudKeyTable::Kind kind)
{
    return QStringLiteral("create trigger if not exists %1 after delete on %2 begin "
                          "delete from %3 where kind = %4 and recordId = old.id; end")
        .arg(name, QLatin1String(table), kTable)
        .arg(int(kind));
}

// A key goes with its row from now on, whichever program deletes it; the keys of rows
// deleted before go at once, so that nothing is left that a read would have to pass over.
void ensureKeysGoWithRows(const QString &path)
{
    DBUtil::transaction(path, [&] {
        AbstractDao::execOn(
            path, deleteTrigger(kVolumeDeleteTrigger, "PnSub", CloudKeyTable::Volume), {});
        AbstractDao::execOn(
            path, deleteTrigger(kChapterDeleteTrigger, "PnChapter", CloudKeyTable::Chapter), {});
        AbstractDao::execOn(
            path,
            QStringLiteral("delete from %1 where (kind = %2 and not exists (select 1 from PnSub "
                           "where PnSub.id = recordId)) or (kind = %3 and not exists (select 1 "
                           "from PnChapter where PnChapter.id = recordId))")
                .arg(kTable)
                .arg(int(CloudKeyTable::Volume))
                .arg(int(CloudKeyTable::Chapter)),
            {});
    });
}

// Runs the reads as one read transaction. On its own, every statement takes the file's read
// lock and lets it go again, which costs more than reading a range of keys. Deferred, the
// transaction takes no write lock; inside one the thread has open on the file, that one
// serves.
template <typename Reads> void inOneRead(const QString &path, Reads &&reads)
{
    if (DBUtil::transactionState(path).depth > 0) {
        reads();
        return;
    }
    AbstractDao::execOn(path, QStringLiteral("begin deferred"), {});
    try {
        reads();
        AbstractDao::execOn(path, QStringLiteral("commit"), {});
    } catch (const QString &) {
        try {
            AbstractDao::execOn(path, QStringLiteral("rollback"), {});
        } catch (const QString &) {
            // The first error is the one to tell; a read transaction leaves nothing behind.
        }
        throw;
    }
}

bool tableExists(const QString &path)
{
    QSqlQuery exists = AbstractDao::execOn(
        path,
        QStringLiteral("select count(*) from sqlite_master where type = 'table' and name = ?"),
        {kTable});
    if (!exists.next()) {
        AbstractDao::throwIfFailed(exists);
        return false;
    }
    return exists.value(0).toInt() != 0;
}

} // namespace

void CloudKeyTable::ensure(const QString &path)
{
    AbstractDao::execOn(path,
                        QStringLiteral("create table if not exists %1(kind integer not null, "
                                       "recordId integer not null, cloudKey text not null, "
                                       "primary key(kind, recordId))")
                            .arg(kTable),
                        {});
    AbstractDao::execOn(path, trigger(kVolumeTrigger, "PnSub", Volume), {});
    AbstractDao::execOn(path, trigger(kChapterTrigger, "PnChapter", Chapter), {});
    ensureKeysGoWithRows(path);
}

void CloudKeyTable::renew(const QString &path, Kind kind, qint64 recordId)
{
    AbstractDao::execOn(path,
                        QStringLiteral("insert or replace into %1(kind, recordId, cloudKey) "
                                       "values(?, ?, lower(hex(randomblob(16))))")
                            .arg(kTable),
                        {int(kind), recordId});
}

bool CloudKeyTable::isPresent(const QSet<QString> &schema)
{
    return schema.contains(QStringLiteral("table|") + kTable) &&
           schema.contains(QStringLiteral("trigger|") + kVolumeTrigger) &&
           schema.contains(QStringLiteral("trigger|") + kChapterTrigger) &&
           schema.contains(QStringLiteral("trigger|") + kVolumeDeleteTrigger) &&
           schema.contains(QStringLiteral("trigger|") + kChapterDeleteTrigger);
}

QHash<qint64, QString> CloudKeyTable::read(const QString &path, Kind kind)
{
    QHash<qint64, QString> keys;
    QSqlQuery exists = AbstractDao::execOn(
        path,
        QStringLiteral("select count(*) from sqlite_master where type = 'table' and name = ?"),
        {kTable});
    if (!exists.next() || exists.value(0).toInt() == 0) {
        AbstractDao::throwIfFailed(exists);
        return keys;
    }
    QSqlQuery rows = AbstractDao::execOn(
        path, QStringLiteral("select recordId, cloudKey from %1 where kind = ?").arg(kTable),
        {int(kind)});
    while (rows.next())
        keys.insert(rows.value(0).toLongLong(), rows.value(1).toString());
    AbstractDao::throwIfFailed(rows);
    return keys;
}

QHash<qint64, QString> CloudKeyTable::read(const QString &path, Kind kind, const QList<qint64> &ids)
{
    QHash<qint64, QString> keys;
    if (ids.isEmpty())
        return keys;
    QList<qint64> wanted = ids;
    if (!std::is_sorted(wanted.cbegin(), wanted.cend()))
        std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    keys.reserve(wanted.size());
    inOneRead(path, [&] {
        if (!tableExists(path))
            return;
        // Ids close together are read as one range of the table's key (kind, recordId), the
        // few rows between them left out: a statement with a value bound for each id costs
        // more than the rows it spares. One statement, prepared once, serves every range.
        QSqlQuery rows = AbstractDao::prepareOn(
            path, QStringLiteral("select recordId, cloudKey from %1 where kind = ? and "
                                 "recordId between ? and ? order by recordId")
                      .arg(kTable));
        // The rows come in the order of the ids: the next id wanted is the one to match.
        auto next = wanted.cbegin();
        while (next != wanted.cend()) {
            auto match = next;
            const qint64 from = *next;
            qint64 to = from;
            for (++next; next != wanted.cend() && quint64(*next) - quint64(to) <= kRangeGap; ++next)
                to = *next;
            AbstractDao::runPrepared(path, rows, {int(kind), from, to});
            while (rows.next()) {
                const qint64 id = rows.value(0).toLongLong();
                while (match != next && *match < id)
                    ++match;
                if (match != next && *match == id)
                    keys.insert(id, rows.value(1).toString());
            }
            AbstractDao::throwIfFailed(rows);
        }
    });
    return keys;
}
