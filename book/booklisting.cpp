#include "book/booklisting.h"

#include "book/booklogging.h"
#include "book/booktypes.h"
#include "db/abstractdao.h"
#include "db/dbutil.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSqlQuery>

namespace {

// The messages and the word count in one statement: kind 0 rows are messages, the
// kind 1 row is the sum the book's word count is made of.
const QString kListingSql = QStringLiteral(
    "select 0, name, value from PnBookMsg union all select 1, null, sum(count) from PnChapter "
    "where isDelete = 0 and subId != 1");

// Milliseconds of a stored time, 0 for none: an unset time is earlier than every set one.
QString ms(const char *column)
{
    return QStringLiteral("ifnull(cast((julianday(%1) - 2440587.5) * 86400000 as integer), 0)")
        .arg(QLatin1String(column));
}

// Counts of volumes and chapters that wait for an upload or a pull, as the book's own
// cloud-state computation decides them row by row.
QString cloudSql()
{
    const QString subs =
        QStringLiteral("select count(1) from PnSub where isDelete = 0 and subType = 0 and ");
    const QString chapters =
        QStringLiteral("select count(1) from PnChapter where isDelete = 0 and ");
    const QString newer =
        QStringLiteral("(%1 > %2 or %3 > %4)")
            .arg(ms("updatedAt"), ms("yunUpdatedAt"), ms("textUpdatedAt"), ms("yunTextUpdatedAt"));
    const QString older =
        QStringLiteral("(%1 < %2 or %3 < %4)")
            .arg(ms("updatedAt"), ms("yunUpdatedAt"), ms("textUpdatedAt"), ms("yunTextUpdatedAt"));
    return QStringLiteral("select (%1), (%2), (%3), (%4)")
        .arg(subs + ms("updatedAt") + QStringLiteral(" > ") + ms("yunUpdatedAt"),
             subs + ms("updatedAt") + QStringLiteral(" < ") + ms("yunUpdatedAt"),
             chapters + QStringLiteral("(yunId is null or (textUpdatedAt is not null and ") +
                 newer + QStringLiteral("))"),
             chapters + QStringLiteral("yunId is not null and textUpdatedAt is not null and ") +
                 older);
}

QSqlQuery run(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(sql))
        AbstractDao::throwIfFailed(query);
    return query;
}

int cloudStatusOf(const QSqlDatabase &db, const QHash<QString, QVariant> &messages)
{
    if (messages.value(QStringLiteral("yunId")).toLongLong() <= 0)
        return CloudStatus::NeedUpload;
    int status = CloudStatus::Synced;
    const QDateTime updated = messages.value(QStringLiteral("updatedAt")).toDateTime();
    const QDateTime yunUpdated = messages.value(QStringLiteral("yunUpdatedAt")).toDateTime();
    if (yunUpdated < updated)
        status |= CloudStatus::NeedUpload;
    else if (updated < yunUpdated)
        status |= CloudStatus::NeedPull;
    QSqlQuery query = run(db, cloudSql());
    if (!query.next()) {
        AbstractDao::throwIfFailed(query);
        throw QStringLiteral("no answer to the cloud state");
    }
    if (query.value(0).toLongLong() > 0 || query.value(2).toLongLong() > 0)
        status |= CloudStatus::NeedUpload;
    if (query.value(1).toLongLong() > 0 || query.value(3).toLongLong() > 0)
        status |= CloudStatus::NeedPull;
    return status;
}

} // namespace

BookListing BookListing::read(const QString &path)
{
    BookListing listing;
    if (!QFileInfo(path).isFile()) {
        listing.error = QStringLiteral("书籍文件不存在");
        return listing;
    }
    try {
        DBUtil::readOnce(path, [&](const QSqlDatabase &db) {
            bool counted = false;
            {
                QSqlQuery query = run(db, kListingSql);
                while (query.next()) {
                    if (query.value(0).toInt() == 0) {
                        const QVariant value = query.value(2);
                        if (!value.isNull())
                            listing.messages.insert(query.value(1).toString(), value);
                    } else {
                        listing.wordCount = query.value(2).toLongLong();
                        counted = true;
                    }
                }
                AbstractDao::throwIfFailed(query);
            }
            if (!counted)
                throw QStringLiteral("no word count");
            if (listing.messages.isEmpty())
                throw QStringLiteral("不是书籍文件（没有书籍信息）");
            listing.cloudStatus = cloudStatusOf(db, listing.messages);
        });
    } catch (const QString &error) {
        listing.messages.clear();
        // The driver's words go to the log; the author reads the cause in a few words.
        listing.error = error.startsWith(QStringLiteral("不是书籍文件"))
                            ? error
                            : QStringLiteral("书籍文件无法读取（%1）").arg(errorText(error));
        qCWarning(lcBook).noquote() << "BookListing::read:" << path << error;
    }
    return listing;
}

QString BookListing::errorText(const QString &error)
{
    // SQLite's own message leads the driver's error text; the few that tell the author
    // something, each in the words the author reads.
    static const struct
    {
        const char *start;
        const char *text;
    } causes[] = {
        {"file is not a database", "文件已损坏或不是书籍文件"},
        {"database disk image is malformed", "文件已损坏"},
        {"malformed database schema", "文件已损坏"},
        {"no such table", "不是完整的书籍文件"},
        {"no such column", "不是完整的书籍文件"},
        {"unable to open database file", "文件无法打开"},
        {"access permission denied", "没有访问文件的权限"},
        {"attempt to write a readonly database", "文件只能读取，不能写入"},
        {"database or disk is full", "磁盘已满"},
        {"disk I/O error", "磁盘读写出错"},
        {"database is locked", "文件正被其他程序使用"},
        {"database table is locked", "文件正被其他程序使用"},
        {"out of memory", "内存不足"},
    };
    // A reason this program gave (a file that is only read) is already the author's.
    if (!error.isEmpty() && error.at(0).unicode() > 0x7f)
        return error;
    for (const auto &cause : causes) {
        if (error.startsWith(QLatin1String(cause.start)))
            return QString::fromUtf8(cause.text);
    }
    return QStringLiteral("文件读写出错");
}
