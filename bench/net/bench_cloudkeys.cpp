// Figures of the GUI thread's share of stamping an upload with its cloud keys, on books of
// 2,000 and 50,000 chapters (each row with its stored key): the editor's one-chapter upload,
// an upload of every 20th chapter (ids far apart: one range of the key table each) and the
// sync's upload of every chapter. "whole table" is the way the keys were read before: every
// stored key of the file, and a walk over every live row of the book for one without a
// stored key; "records sent" reads the keys of the records the upload sends. Both are timed
// in turn in the same run. Prints medians, the fastest run and the CPU time in ms.
// Usage: bench_cloudkeys

#include "bench/support/benchbook.h"
#include "bench/support/benchsupport.h"
#include "book/bookmanager.h"
#include "book/onebook.h"
#include "book/onechapter.h"
#include "book/onesubsection.h"
#include "db/cloudkeytable.h"
#include "db/dbutil.h"
#include "net/cloudrecordkeys.h"
#include "net/uploadbook.h"

#include <QApplication>
#include <QFile>
#include <QLoggingCategory>

namespace {

// A book of n chapters in one volume, written straight into the file (the file's triggers
// give each row its key).
QString makeBook(int n)
{
    auto book = bench::newBook();
    const QString path = book->getFile().fileName();
    const qint64 volume = book->getSubsections(false).at(1)->id().toLongLong();
    book.reset();
    bench::writeBookFile(path, [&](const bench::BookFileWriter &file) {
        file.exec(QStringLiteral("delete from PnChapter where subId = ?"), {volume});
        for (qint64 i = 0, id = 100000; i < n; ++i, ++id)
            file.insertChapter({id, volume, QStringLiteral("第%1章 风起").arg(i + 1),
                                i + 1 < n ? id + 1 : -1, 1234});
    });
    return path;
}

// The upload of the given chapters of the volume.
UploadBook recordOf(const OneSubsection &volume, const QList<QSharedPointer<OneChapter>> &chapters)
{
    UploadBook record;
    record.setBookId(1);
    UploadSub sub;
    sub.setPosition(volume.id().toLongLong());
    QList<UploadChap> sent;
    for (const auto &chapter : chapters) {
        UploadChap chap;
        chap.setPosition(chapter->id().toLongLong());
        sent.append(chap);
    }
    sub.setUploadChaps(sent);
    record.setUploadSubs({sub});
    return record;
}

// The GUI thread's share of a stamp, read the way it was: the whole key table, then every
// live volume and chapter of the book looked up in it.
int wholeTable(OneBook &book)
{
    const QString path = book.getMaster()->path;
    const QHash<qint64, QString> volumes = CloudKeyTable::read(path, CloudKeyTable::Volume);
    const QHash<qint64, QString> chapters = CloudKeyTable::read(path, CloudKeyTable::Chapter);
    bool unstored = false;
    QList<QSharedPointer<OneSubsection>> lists = book.getSubsections(false);
    if (const auto outline = book.getOutline())
        lists.append(outline);
    for (const auto &volume : std::as_const(lists)) {
        unstored = unstored || !volumes.contains(volume->id().toLongLong());
        for (const auto &chapter : volume->getChapters(false))
            unstored = unstored || !chapters.contains(chapter->id().toLongLong());
        if (unstored)
            break;
    }
    return int(CloudRecordKeys::bookPart(book, unstored).size() + volumes.size() + chapters.size());
}

// The GUI thread's share of a stamp now: the keys of the records sent.
int recordsSent(OneBook &book, const QList<qint64> &volumes, const QList<qint64> &chapters)
{
    const CloudRecordKeys::Keys keys = CloudRecordKeys::Keys::of(book, volumes, chapters, true);
    return int(keys.chapter(chapters.first()).size());
}

void compare(const QString &what, const QSharedPointer<OneBook> &book, const UploadBook &record,
             int runs)
{
    QList<qint64> volumeIds;
    QList<qint64> chapterIds;
    for (const UploadSub &sub : record.getUploadSubs()) {
        volumeIds << sub.getPosition();
        for (const UploadChap &chap : sub.getUploadChaps())
            chapterIds << chap.getPosition();
    }
    int sink = 0;
    const auto [before, after] = bench::measureInTurn(
        runs, [&](int) { sink += wholeTable(*book); },
        [&](int) { sink += recordsSent(*book, volumeIds, chapterIds); });
    bench::reportWithCpu(what + QStringLiteral(", GUI visit, whole table"), before);
    bench::reportWithCpu(what + QStringLiteral(", GUI visit, records sent"), after);
    bench::reportRatio(QStringLiteral("  whole table / records sent (median)"),
                       before.median / qMax(after.median, 1e-6));
    const bench::Figures stamp = bench::measure(runs, [&](int) {
        UploadBook copy = record;
        if (!CloudRecordKeys::stamp(book, &copy))
            qFatal("not stamped");
        sink += int(copy.getUploadSubs().size());
    });
    bench::reportWithCpu(what + QStringLiteral(", whole stamp now"), stamp);
    if (sink == 0)
        qFatal("nothing read");
}

} // namespace

int main(int argc, char *argv[])
{
    const bench::ProgramFolder world;
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    bench::setLabelWidth(66);
    bench::out() << "cloud keys of an upload, read on the GUI thread" << Qt::endl;
    for (const int n : {2000, 50000}) {
        const QString path = makeBook(n);
        auto book = BookManager::openOneBook(QFile(path));
        if (!book)
            qFatal("book did not open");
        // As the editor holds them: every list loaded.
        const auto volume = book->getSubsections(false).at(1);
        const QList<QSharedPointer<OneChapter>> chapters = volume->getChapters(false);
        book->getOutline()->getChapters(false);
        if (chapters.size() != n)
            qFatal("book not as written");
        const int keys = int(CloudKeyTable::read(path, CloudKeyTable::Chapter).size());
        bench::out()
            << QStringLiteral("book of %1 chapters, %2 stored chapter keys").arg(n).arg(keys)
            << Qt::endl;
        compare(QStringLiteral("one-chapter upload, %1").arg(n), book,
                recordOf(*volume, {chapters.at(n / 2)}), 30);
        QList<QSharedPointer<OneChapter>> scattered;
        for (int i = 0; i < n; i += 20)
            scattered.append(chapters.at(i));
        compare(QStringLiteral("upload of every 20th chapter, %1").arg(n), book,
                recordOf(*volume, scattered), n > 10000 ? 9 : 15);
        compare(QStringLiteral("upload of every chapter, %1").arg(n), book,
                recordOf(*volume, chapters), n > 10000 ? 9 : 15);
        BookManager::closeBook(book);
    }
    return 0;
}
