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

const char *table(CloudDeletions::Kind kind)
{
    return kind == CloudDeletions::Kind::Volume ? "PnSub" : "PnChapter";
}

// Drops the chapter row's cloud link; one the author restored meanwhile is a record the
// cloud does not have from now on. Inside the caller's transaction; throws the error text.
void dropChapterLink(BookDaoMaster &master, qint64 rowId, bool live)
{
    master.execSql(QStringLiteral("update PnChapter set yunId=0,yunMd5=null,yunUpdatedAt=null,"
                                  "yunTextUpdatedAt=null where id=?"),
                   {rowId});
    if (live)
        CloudKeyTable::renew(master.path, CloudKeyTable::Chapter, rowId);
}

} // namespace

qint64 CloudDeletions::linkedCloudId(const QString &path, Kind kind, qint64 rowId)
{
    QSqlQuery row = AbstractDao::execOn(
        path, QStringLiteral("select yunId from %1 where id=?").arg(QLatin1String(table(kind))),
        {rowId});
    if (!row.next()) {
        AbstractDao::throwIfFailed(row);
        return 0;
    }
    return row.value(0).toLongLong();
}

bool CloudDeletions::answered(OneBook &book, Kind kind, qint64 rowId, qint64 cloudId, bool done)
{
    // Refused or unanswered: the link stays, and the next pull asks again.
    if (!done || rowId <= 0 || cloudId <= 0)
        return true;
    BookDaoMaster &master = *book.getMaster();
    bool volumeDropped = false;
    QSet<qint64> chapters;
    try {
        DBUtil::transaction(master.path, [&] {
            // Only while the row still names the record deleted: a pull may have settled it
            // already, or an upload of the restored row made it a record of its own.
            QSqlQuery row =
                master.execSql(QStringLiteral("select isDelete from %1 where id=? and yunId=?")
                                   .arg(QLatin1String(table(kind))),
                               {rowId, cloudId});
            if (!row.next()) {
                AbstractDao::throwIfFailed(row);
                return;
            }
            const bool live = row.value(0).toLongLong() == 0;
            row.finish();
            if (kind == Kind::Chapter) {
                dropChapterLink(master, rowId, live);
                chapters.insert(rowId);
                return;
            }
            master.execSql(QStringLiteral("update PnSub set yunId=0,yunUpdatedAt=null where id=?"),
                           {rowId});
            if (live)
                CloudKeyTable::renew(master.path, CloudKeyTable::Volume, rowId);
            volumeDropped = true;
            // The cloud deleted the volume's chapters with it, restored ones included.
            QSqlQuery held = master.execSql(
                QStringLiteral("select id, isDelete from PnChapter where subId=? and yunId>0"),
                {rowId});
            QList<QPair<qint64, bool>> found;
            while (held.next())
                found.append({held.value(0).toLongLong(), held.value(1).toLongLong() == 0});
            AbstractDao::throwIfFailed(held);
            held.finish();
            for (const auto &[id, restored] : std::as_const(found)) {
                dropChapterLink(master, id, restored);
                chapters.insert(id);
            }
        });
    } catch (const QString &error) {
        qCWarning(lcBook).noquote() << "CloudDeletions::answered:" << error;
        return false;
    }
    if (!volumeDropped && chapters.isEmpty())
        return true;
    // The loaded objects follow the rows, so that no later full write of one puts back a
    // link the cloud has confirmed gone.
    QList<QSharedPointer<OneSubsection>> volumes = book.getSubsections(false);
    if (const auto outline = book.getOutline())
        volumes.append(outline);
    for (const auto &volume : std::as_const(volumes))
        volume->followDroppedLinks(volumeDropped && volume->id().toLongLong() == rowId, chapters);
    book.getCloudStatus(true);
    return true;
}
