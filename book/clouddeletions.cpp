#include "book/clouddeletions.h"

#include "book/booklogging.h"
#include "book/onebook.h"
#include "book/onechapter.h"
#include "book/onesubsection.h"
#include "db/abstractdao.h"
#include "db/bookdaomaster.h"
#include "db/cloudkeytable.h"
#include "db/dbutil.h"

#include <QSet>
#include <QSqlQuery>

namespace {

using CloudDeletions::Answer;
using CloudDeletions::Purged;

// What the answers did to the rows, for the loaded objects to follow.
struct Followed
{
    QSet<qint64> volumes;  // volumes whose own link went
    QSet<qint64> chapters; // chapters whose link went (or whose row went)
};

CloudDeletions::Link linkOf(const QSqlQuery &row, CloudDeletions::Kind kind)
{
    CloudDeletions::Link link;
    link.rowId = row.value(0).toLongLong();
    link.cloudId = row.value(1).toLongLong();
    link.updatedAt = row.value(2).toDateTime();
    link.isDelete = row.value(3).toInt();
    if (kind == CloudDeletions::Kind::Chapter) {
        link.md5 = row.value(4).toString();
        link.textUpdatedAt = row.value(5).toDateTime();
        link.volumeRowId = row.value(6).toLongLong();
    }
    return link;
}

const QString kChapterLink =
    QStringLiteral("select id, yunId, yunUpdatedAt, isDelete, yunMd5, yunTextUpdatedAt, subId "
                   "from PnChapter");
const QString kVolumeLink = QStringLiteral("select id, yunId, yunUpdatedAt, isDelete from PnSub");

// A purged row's text, and the row. Inside the caller's transaction; throws the error text.
void removeChapterRow(BookDaoMaster &master, qint64 rowId)
{
    master.execSql(QStringLiteral("delete from PnText where chapId=?"), {rowId});
    master.execSql(QStringLiteral("delete from PnChapter where id=?"), {rowId});
}

// The chapter row lets go of its cloud record as the answer says: a purged row goes, a
// live one (restored meanwhile) is a record the cloud does not have once the cloud deleted
// it, and keeps the record the cloud kept. Inside the caller's transaction; throws.
void letGo(BookDaoMaster &master, qint64 rowId, int isDelete, Answer answer, Followed *followed)
{
    if (isDelete == Purged) {
        removeChapterRow(master, rowId);
        followed->chapters.insert(rowId);
        return;
    }
    if (isDelete == 0 && answer == Answer::Kept)
        return;
    master.execSql(QStringLiteral("update PnChapter set yunId=0,yunMd5=null,yunUpdatedAt=null,"
                                  "yunTextUpdatedAt=null where id=?"),
                   {rowId});
    // Under its old key a row would stand for the record it let go of: a live one would be
    // answered with it, and one in the recycle bin taken for a record its own upload made.
    CloudKeyTable::renew(master.path, CloudKeyTable::Chapter, rowId);
    followed->chapters.insert(rowId);
}

void settleVolume(BookDaoMaster &master, qint64 rowId, int isDelete, Answer answer,
                  Followed *followed)
{
    // The cloud deleted the volume's chapters with it, restored ones included; kept, the
    // chapters out of the book let go, and the pull brings the cloud's back.
    QSqlQuery held = master.execSql(
        QStringLiteral("select id, isDelete from PnChapter where subId=? and yunId>0"), {rowId});
    QList<QPair<qint64, int>> found;
    while (held.next())
        found.append({held.value(0).toLongLong(), held.value(1).toInt()});
    AbstractDao::throwIfFailed(held);
    held.finish();
    for (const auto &[id, deleted] : std::as_const(found))
        letGo(master, id, deleted, answer, followed);
    if (isDelete == Purged) {
        master.execSql(QStringLiteral("delete from PnSub where id=? and not exists (select 1 "
                                      "from PnChapter where PnChapter.subId=PnSub.id)"),
                       {rowId});
        master.execSql(QStringLiteral("update PnSub set yunId=0,yunUpdatedAt=null where id=?"),
                       {rowId});
    } else if (isDelete != 0 || answer == Answer::Done) {
        master.execSql(QStringLiteral("update PnSub set yunId=0,yunUpdatedAt=null where id=?"),
                       {rowId});
        if (isDelete == 0)
            CloudKeyTable::renew(master.path, CloudKeyTable::Volume, rowId);
    } else {
        return;
    }
    followed->volumes.insert(rowId);
}

// The rows' own keys, read in one go. Throws the error text of a failed read.
void readKeys(const QString &path, CloudDeletions::Kind kind, QList<CloudDeletions::Link> *links)
{
    QList<qint64> ids;
    for (const CloudDeletions::Link &link : std::as_const(*links)) {
        if (link.cloudId > 0)
            ids.append(link.rowId);
    }
    if (ids.isEmpty())
        return;
    const QHash<qint64, QString> keys = CloudKeyTable::read(
        path, kind == CloudDeletions::Kind::Volume ? CloudKeyTable::Volume : CloudKeyTable::Chapter,
        ids);
    for (CloudDeletions::Link &link : *links)
        link.key = keys.value(link.rowId);
}

// The recycle bin's chapters that never heard of a cloud record and hold a key, of the rows
// the condition picks out.
QList<CloudDeletions::Link> unheard(const QString &path, const QString &condition,
                                    const QVariantList &values)
{
    QSqlQuery rows = AbstractDao::execOn(
        path,
        QStringLiteral("select id, updatedAt, isDelete, subId from PnChapter where isDelete<>0 "
                       "and ifnull(yunId, 0)<=0") +
            condition,
        values);
    QList<CloudDeletions::Link> links;
    QList<qint64> ids;
    while (rows.next()) {
        CloudDeletions::Link link;
        link.rowId = rows.value(0).toLongLong();
        link.updatedAt = rows.value(1).toDateTime();
        link.isDelete = rows.value(2).toInt();
        link.volumeRowId = rows.value(3).toLongLong();
        links.append(link);
        ids.append(link.rowId);
    }
    AbstractDao::throwIfFailed(rows);
    rows.finish();
    if (ids.isEmpty())
        return links;
    const QHash<qint64, QString> keys = CloudKeyTable::read(path, CloudKeyTable::Chapter, ids);
    QList<CloudDeletions::Link> keyed;
    for (CloudDeletions::Link &link : links) {
        link.key = keys.value(link.rowId);
        if (!link.key.isEmpty())
            keyed.append(link);
    }
    return keyed;
}

} // namespace

CloudDeletions::Link CloudDeletions::link(const QString &path, Kind kind, qint64 rowId)
{
    QSqlQuery row = AbstractDao::execOn(
        path, (kind == Kind::Volume ? kVolumeLink : kChapterLink) + QStringLiteral(" where id=?"),
        {rowId});
    if (!row.next()) {
        AbstractDao::throwIfFailed(row);
        Link missing;
        missing.rowId = rowId;
        return missing;
    }
    QList<Link> links{linkOf(row, kind)};
    row.finish();
    readKeys(path, kind, &links);
    return links.first();
}

QList<CloudDeletions::Link> CloudDeletions::heldChapters(const QString &path, qint64 volumeRowId)
{
    QSqlQuery rows = AbstractDao::execOn(
        path, kChapterLink + QStringLiteral(" where subId=? and isDelete<>0 and yunId>0"),
        {volumeRowId});
    QList<Link> links;
    while (rows.next())
        links.append(linkOf(rows, Kind::Chapter));
    AbstractDao::throwIfFailed(rows);
    rows.finish();
    readKeys(path, Kind::Chapter, &links);
    return links;
}

QList<CloudDeletions::Link> CloudDeletions::unheardChapters(const QString &path, qint64 volumeRowId)
{
    return unheard(path, QStringLiteral(" and subId=?"), {volumeRowId});
}

QList<CloudDeletions::Link> CloudDeletions::unheardChapters(const QString &path)
{
    return unheard(path, QString(), {});
}

QList<CloudDeletions::Moved> CloudDeletions::movedOut(const QString &path, qint64 volumeRowId)
{
    // A move marks the moved chapter only (its record time): one heard since has not moved.
    QSqlQuery rows = AbstractDao::execOn(
        path,
        QStringLiteral("select c.yunId, s.yunId, c.yunUpdatedAt, c.updatedAt from PnChapter c "
                       "join PnSub s on s.id = c.subId where c.isDelete=0 and c.yunId>0 and "
                       "c.subId<>? and s.isDelete=0 and s.yunId>0 and s.subType=0"),
        {volumeRowId});
    QList<Moved> moved;
    while (rows.next()) {
        if (rows.value(2).toDateTime() < rows.value(3).toDateTime())
            moved.append({rows.value(0).toLongLong(), rows.value(1).toLongLong()});
    }
    AbstractDao::throwIfFailed(rows);
    return moved;
}

QList<CloudDeletions::Link> CloudDeletions::waiting(const QString &path, Kind kind)
{
    QSqlQuery rows = AbstractDao::execOn(
        path,
        kind == Kind::Volume
            ? kVolumeLink + QStringLiteral(" where isDelete<>0 and yunId>0 and subType=0")
            : kChapterLink + QStringLiteral(" where isDelete<>0 and yunId>0"),
        {});
    QList<Link> links;
    while (rows.next())
        links.append(linkOf(rows, kind));
    AbstractDao::throwIfFailed(rows);
    rows.finish();
    readKeys(path, kind, &links);
    return links;
}

void CloudDeletions::purgeChapter(BookDaoMaster &master, qint64 rowId)
{
    QSqlQuery row = master.execSql(
        QStringLiteral("select yunId, isDelete, subId, nextId from PnChapter where id=?"), {rowId});
    if (!row.next()) {
        AbstractDao::throwIfFailed(row);
        return;
    }
    const qint64 yunId = row.value(0).toLongLong();
    const bool out = row.value(1).toInt() != 0;
    const QVariant subId = row.value(2);
    const QVariant nextId = row.value(3);
    row.finish();
    master.execSql(QStringLiteral("update PnChapter set nextId=? where subId=? and nextId=? and "
                                  "isDelete=0"),
                   {nextId, subId, rowId});
    if (out && yunId > 0) {
        master.execSql(QStringLiteral("delete from PnText where chapId=?"), {rowId});
        master.execSql(QStringLiteral("update PnChapter set isDelete=?,nextId=-1 where id=?"),
                       {Purged, rowId});
        return;
    }
    removeChapterRow(master, rowId);
}

bool CloudDeletions::answered(OneBook &book, Kind kind, qint64 rowId, qint64 cloudId, bool done)
{
    return answered(book, {{kind, rowId, cloudId, done ? Answer::Done : Answer::Refused}});
}

bool CloudDeletions::answered(OneBook &book, const QList<Answered> &answers)
{
    // Refused or unanswered: the links stay, and the next pull asks again.
    QList<Answered> settled;
    for (const Answered &answer : answers) {
        if (answer.answer != Answer::Refused && answer.rowId > 0 && answer.cloudId > 0)
            settled.append(answer);
    }
    if (settled.isEmpty())
        return true;
    BookDaoMaster &master = *book.getMaster();
    Followed followed;
    try {
        DBUtil::transaction(master.path, [&] {
            for (const Answered &answer : std::as_const(settled)) {
                // Only while the row still names the record answered for: a pull may have
                // settled it already, or an upload of the restored row made it a record of
                // its own.
                QSqlQuery row = master.execSql(
                    QStringLiteral("select isDelete from %1 where id=? and yunId=?")
                        .arg(answer.kind == Kind::Volume ? QLatin1String("PnSub")
                                                         : QLatin1String("PnChapter")),
                    {answer.rowId, answer.cloudId});
                if (!row.next()) {
                    AbstractDao::throwIfFailed(row);
                    continue;
                }
                const int isDelete = row.value(0).toInt();
                row.finish();
                if (answer.kind == Kind::Chapter)
                    letGo(master, answer.rowId, isDelete, answer.answer, &followed);
                else
                    settleVolume(master, answer.rowId, isDelete, answer.answer, &followed);
            }
        });
    } catch (const QString &error) {
        qCWarning(lcBook).noquote() << "CloudDeletions::answered:" << error;
        return false;
    }
    if (followed.volumes.isEmpty() && followed.chapters.isEmpty())
        return true;
    // The loaded objects follow the rows, so that no later full write of one puts back a
    // link the cloud has settled: one pass over the book for all the answers.
    QList<QSharedPointer<OneSubsection>> volumes = book.getSubsections(false);
    if (const auto outline = book.getOutline())
        volumes.append(outline);
    for (const auto &volume : std::as_const(volumes))
        volume->followDroppedLinks(followed.volumes.contains(volume->id().toLongLong()),
                                   followed.chapters);
    book.getCloudStatus(true);
    return true;
}
