/*
 * Gives benchmarks their books: a program folder of their own, new books made through BookManager,
 * and rows put into a book file by plain SQL. For the SQL path, writeBookFile hands a
 * BookFileWriter to the caller's function inside one transaction, and the writer asks for the
 * connection by path at each statement. The connection is dropped only after the transaction call
 * has returned.
 */
#include "bench/support/benchbook.h"

#include "bench/support/benchsupport.h"
#include "book/bookmanager.h"
#include "book/onechapter.h"
#include "core/startup.h"
#include "db/dbutil.h"

#include <QDateTime>
#include <QDir>
#include <QPixmap>

namespace bench {

ProgramFolder::ProgramFolder(const QString &base)
    : m_dir((base.isEmpty() ? QDir::tempPath() : base) + QStringLiteral("/bench-XXXXXX"))
{
    Startup::useSystemTimeZoneFile();
    Startup::keepFreedMemory();
    qputenv("PENNORA_APP_DIR", m_dir.path().toUtf8());
}

QSharedPointer<OneBook> newBook(const QString &name, qint64 user)
{
    return BookManager::creteOneBook(name, user, QPixmap(), QString(), false, 0, QString(),
                                     QString(), QString());
}

BookFileWriter::BookFileWriter(const QString &path)
    : m_path(path)
    , m_now(QDateTime::currentDateTime().toString(Qt::ISODateWithMs))
{}

void BookFileWriter::exec(const QString &sql, const QVariantList &values) const
{
    // The bench:: prefix is needed: inside this class a plain exec finds the member, which takes
    // no database.
    bench::exec(DBUtil::getDatabase(m_path), sql, values);
}

void BookFileWriter::insertChapter(const ChapterRow &row) const
{
    // A blank chapter holds an empty blob and no checksum ('', not NULL), as one never
    // written does.
    QString md5 = QStringLiteral("");
    if (row.text.isEmpty()) {
        exec(QStringLiteral("insert into PnText(id, chapId, text, count, md5, createdAt) "
                            "values(?, ?, x'', 0, '', ?)"),
             {row.id, row.id, m_now});
    } else {
        // One seal call yields both blob and checksum, so the md5 in the text row and in the
        // chapter row match.
        const OneChapter::Sealed sealed = OneChapter::seal(row.text);
        md5 = sealed.md5;
        exec(QStringLiteral("insert into PnText(id, chapId, text, count, md5, createdAt) "
                            "values(?, ?, ?, ?, ?, ?)"),
             {row.id, row.id, sealed.blob, row.text.size(), md5, m_now});
    }
    // textId takes row.id again, which ties the chapter to the text row just written. The count
    // here is the caller's row.count, while PnText got the UTF-16 length of the text.
    exec(QStringLiteral("insert into PnChapter(id, subId, name, count, selection, textId, nextId, "
                        "md5, yunMd5, updatedAt, createdAt, textUpdatedAt, isDelete) "
                        "values(?, ?, ?, ?, 0, ?, ?, ?, '', ?, ?, ?, 0)"),
         {row.id, row.volume, row.name, row.count, row.id, row.next, md5, m_now, m_now, m_now});
}

void writeBookFile(const QString &path, const std::function<void(const BookFileWriter &)> &fill)
{
    const BookFileWriter file(path);
    DBUtil::transaction(path, [&] { fill(file); });
    DBUtil::removeDatabase(path);
}

} // namespace bench
