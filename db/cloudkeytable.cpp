#include "db/cloudkeytable.h"

#include "db/abstractdao.h"

#include <QSet>
#include <QSqlQuery>

namespace {

const QString kTable = QStringLiteral("PnCloudKey");
const QString kVolumeTrigger = QStringLiteral("PnSub_cloudKey");
const QString kChapterTrigger = QStringLiteral("PnChapter_cloudKey");

// 16 random bytes as hex: the service takes keys of up to 64 characters.
QString trigger(const QString &name, const char *table, CloudKeyTable::Kind kind)
{
    return QStringLiteral("create trigger if not exists %1 after insert on %2 begin "
                          "insert or replace into %3(kind, recordId, cloudKey) "
                          "values(%4, new.id, lower(hex(randomblob(16)))); end")
        .arg(name, QLatin1String(table), kTable)
        .arg(int(kind));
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
           schema.contains(QStringLiteral("trigger|") + kChapterTrigger);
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
