// Figures of the book-file layer on generated large books: saving one chapter
// text (60,000 characters) through the table access against a bare UPDATE of the
// same bytes, and listing chapter and text rows.
// Usage: bench_bookfile [folder]  (default: a temporary folder, removed afterwards)
#include "bench/support/benchsupport.h"
#include "db/bookdaomaster.h"
#include "db/dbutil.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

// Fills in whole 32-bit words, so size has to be a multiple of four for the tail to be filled too;
// the three sizes used here (180,016, 9,016 and 512 bytes) are.
QByteArray randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

// Gives 32 upper-case hex digits, the form stored in the md5 columns of chapters and texts alike.
QString md5(const QByteArray &bytes)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper());
}

// The size of 60,000 CJK characters as UTF-8, padded to the cipher's block.
constexpr int kLongText = 60000 * 3 + 16;
constexpr int kCurrentText = 3000 * 3 + 16; // a usual chapter
constexpr int kHistoryText = 512;           // older versions, kept small to bound the file

// What generate() hands to run(): the counts are kept because run() computes chapter ids from them
// instead of asking the file.
struct Book
{
    QString path;
    int chapters = 0;
    int textsPerChapter = 0;
    // Row ids in volume order, as the inserts returned them; never empty after generate(), so
    // run() may take an index modulo its size.
    QList<qint64> subIds;
};

// Writes the rows with plain SQL. The chain links are computed, not read back: they presuppose
// that volume and chapter ids count up from 1, which holds for a file that starts empty.
Book generate(const QString &folder, int chapters, int textsPerChapter)
{
    Book book;
    book.path = QStringLiteral("%1/book-%2x%3.pnb").arg(folder).arg(chapters).arg(textsPerChapter);
    book.chapters = chapters;
    book.textsPerChapter = textsPerChapter;
    BookDaoMaster master(book.path);
    // The raw inserts below name PnSub, PnChapter and PnText, so the tables have to exist before
    // the statements are prepared.
    master.pnBookMsgDao.checkTable();
    master.pnSubDao.checkTable();
    master.pnChapterDao.checkTable();
    master.pnTextDao.checkTable();
    master.pnRecordDao.checkTable();
    master.quickInputDao.checkTable();

    const QString now = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
    // One block of bytes serves every current text and one every older version, so making random
    // data does not slow the generation; only sizes matter to the figures.
    const QByteArray current = randomBytes(kCurrentText);
    const QByteArray history = randomBytes(kHistoryText);
    // A hundred chapters to a volume: 2,000 chapters give 20 volumes. Below 100 the division gives
    // 0, and the maximum keeps one volume for the chapters to belong to.
    const int volumes = std::max(1, chapters / 100);
    // One transaction around all inserts; with a commit per row the larger book, 320,000 text
    // rows, would take far longer to build.
    DBUtil::transaction(book.path, [&] {
        QSqlQuery sub(DBUtil::getDatabase(book.path));
        sub.prepare("insert into PnSub(name,subType,subNext,updatedAt,createdAt,isDelete) "
                    "values(?,0,?,?,?,0)");
        for (int v = 0; v < volumes; ++v) {
            sub.addBindValue(QStringLiteral("第%1卷").arg(v + 1));
            // Each volume names the one after it: of 20 volumes, v = 0 has id 1 and points to 2,
            // and v = 19 ends the chain with -1.
            sub.addBindValue(v + 1 < volumes ? v + 2 : -1);
            sub.addBindValue(now);
            sub.addBindValue(now);
            if (!sub.exec())
                throw DBUtil::lastErrorText(book.path);
            book.subIds << sub.lastInsertId().toLongLong();
        }
        QSqlQuery chapter(DBUtil::getDatabase(book.path));
        // textId starts as 0 because a text row needs its chapter's id first; the link statement
        // fills it in once the texts exist.
        chapter.prepare("insert into PnChapter(subId,name,count,textId,nextId,md5,updatedAt,"
                        "createdAt,textUpdatedAt,isDelete) values(?,?,3000,0,?,?,?,?,?,0)");
        QSqlQuery text(DBUtil::getDatabase(book.path));
        text.prepare("insert into PnText(chapId,text,count,md5,createdAt) values(?,?,?,?,?)");
        QSqlQuery link(DBUtil::getDatabase(book.path));
        link.prepare("update PnChapter set textId=? where id=?");
        for (int c = 0; c < chapters; ++c) {
            // Ends the chain at each volume's last chapter: c = 99 is the hundredth and gets -1,
            // while c = 100 opens the next volume.
            const bool last = (c + 1) % 100 == 0 || c + 1 == chapters;
            chapter.addBindValue(book.subIds[std::min(c / 100, volumes - 1)]);
            chapter.addBindValue(QStringLiteral("第%1章").arg(c + 1));
            // The chapter at index c has row id c + 1, so its successor is c + 2.
            chapter.addBindValue(last ? -1 : c + 2);
            chapter.addBindValue(md5(current));
            chapter.addBindValue(now);
            chapter.addBindValue(now);
            chapter.addBindValue(now);
            if (!chapter.exec())
                throw chapter.lastError().text();
            const qint64 chapId = chapter.lastInsertId().toLongLong();
            qint64 textId = 0;
            for (int t = 0; t < textsPerChapter; ++t) {
                // Only the last row of a chapter is the current text at full size; with 32 rows
                // the 31 before it are the small older versions.
                const bool isCurrent = t + 1 == textsPerChapter;
                text.addBindValue(chapId);
                text.addBindValue(isCurrent ? current : history);
                text.addBindValue(3000);
                text.addBindValue(md5(isCurrent ? current : history));
                text.addBindValue(now);
                if (!text.exec())
                    throw text.lastError().text();
                // Overwritten on every turn, so after the loop it holds the id of the current
                // text, which the link below stores in the chapter.
                textId = text.lastInsertId().toLongLong();
            }
            link.addBindValue(textId);
            link.addBindValue(chapId);
            if (!link.exec())
                throw link.lastError().text();
        }
    });
    return book;
}

// The measurements share the same target chapters and run in a fixed order: the first one grows
// their texts from 9,016 to 180,016 bytes, so the later ones replace texts that are already long.
void run(const Book &book)
{
    BookDaoMaster master(book.path);
    bench::out() << QStringLiteral("%1 chapters, %2 text rows each, %3 MB")
                        .arg(book.chapters)
                        .arg(book.textsPerChapter)
                        .arg(QFileInfo(book.path).size() / 1e6, 0, 'f', 1)
                 << Qt::endl;

    const int runs = 200;
    // SQLite skips rewriting a row whose bytes do not change, so every write below
    // stores bytes of its own.
    const QByteArray base = randomBytes(kLongText);
    // Counts on across all measurements, so no blob repeats one that an earlier measurement stored
    // in the same row.
    int serial = 0;
    auto nextBlob = [&] {
        QByteArray blob = base;
        const int stamp = ++serial;
        // Changes only the first four bytes; data() detaches the copy, so base itself stays as it
        // was.
        memcpy(blob.data(), &stamp, sizeof stamp);
        return blob;
    };
    // The chapters saved, spread over the book; loaded before timing, as the open
    // book holds its chapter objects.
    QList<QSharedPointer<PnChapter>> targets;
    // The prime step shares no factor with 2,000 or 10,000, so the 200 ids are all different. In
    // the small book i = 1 gives 1 + 7919 % 2000 = 1920.
    for (int i = 0; i < runs; ++i)
        targets << master.pnChapterDao.findById(1 + (i * 7919) % book.chapters);

    bench::report(QStringLiteral("chapter text save (transaction, 2 updates)"),
                  bench::measure(runs, [&](int i) {
                      PnChapter &chapter = *targets[i];
                      // Making the blob and hashing it lie inside the timed call, so this figure
                      // includes the MD5 of 180,016 bytes, which the bare updates below do not
                      // have.
                      const QByteArray blob = nextBlob();
                      const QString blobMd5 = md5(blob);
                      DBUtil::transaction(book.path, [&] {
                          const QDateTime now = QDateTime::currentDateTime();
                          PnText text;
                          // Carries the id of the existing current text, so the save replaces that
                          // row and adds no older version.
                          text.setId(chapter.textId());
                          text.setChapId(chapter.id());
                          text.setText(blob);
                          text.setCount(60000);
                          text.setMd5(blobMd5);
                          text.setCreatedAt(now);
                          master.pnTextDao.update(&text, false);
                          chapter.setCount(60000);
                          chapter.setMd5(blobMd5);
                          chapter.setTextUpdatedAt(now);
                          chapter.setUpdatedAt(now);
                          master.pnChapterDao.update(&chapter, false);
                      });
                  }));

    // Prepared once and used by the next two measurements, so neither includes parsing the
    // statement.
    QSqlQuery bare(DBUtil::getDatabase(book.path));
    bare.prepare("update PnText set text=? where id=?");
    bench::report(QStringLiteral("bare UPDATE of the same size (autocommit)"),
                  bench::measure(runs, [&](int i) {
                      const QByteArray blob = nextBlob();
                      bare.addBindValue(blob);
                      bare.addBindValue(targets[i]->textId());
                      // A failed write ends the process at once; otherwise its short time would
                      // count as a good figure.
                      if (!bare.exec())
                          qFatal("bare update failed");
                  }));

    // Same statement and size as the one before, so the difference between the two is the cost of
    // DBUtil::transaction over a plain commit.
    bench::report(QStringLiteral("bare UPDATE in a nesting transaction"),
                  bench::measure(runs, [&](int i) {
                      const QByteArray blob = nextBlob();
                      DBUtil::transaction(book.path, [&] {
                          bare.addBindValue(blob);
                          bare.addBindValue(targets[i]->textId());
                          if (!bare.exec())
                              qFatal("bare update failed");
                      });
                  }));
    bench::report(QStringLiteral("text row update alone (table access)"),
                  bench::measure(runs, [&](int i) {
                      PnText text;
                      text.setId(targets[i]->textId());
                      text.setText(nextBlob());
                      master.pnTextDao.update(&text, false);
                  }));
    bench::report(QStringLiteral("chapter row update alone (table access)"),
                  bench::measure(runs, [&](int i) {
                      // A new time makes the row differ from what is stored, so there is something
                      // to write.
                      targets[i]->setUpdatedAt(QDateTime::currentDateTime());
                      master.pnChapterDao.update(targets[i].data(), false);
                  }));

    // Comparing the count makes sure that the whole table was read, not a part of it.
    bench::report(QStringLiteral("list every chapter row"), bench::measure(9, [&](int) {
                      if (master.pnChapterDao.query().list().size() != book.chapters)
                          qFatal("chapter count");
                  }));
    bench::report(QStringLiteral("list one volume's chapters (no index on subId)"),
                  bench::measure(9, [&](int i) {
                      // Each run takes another volume, and the generated ones hold 100 chapters
                      // each, none of them deleted.
                      master.pnChapterDao.query()
                          .where("subId", book.subIds[i % book.subIds.size()])
                          .where("isDelete", 0)
                          .list();
                  }));
    bench::report(QStringLiteral("chapter by next id (index nextId)"),
                  bench::measure(51, [&](int i) {
                      // Run i looks for the chapter before id 2 + i, that is chapter 1 + i; the 51
                      // runs stay inside the first volume's chain, where each such link exists.
                      master.pnChapterDao.query().where("nextId", 2 + i).one();
                  }));
    bench::report(QStringLiteral("count one chapter's texts (no index on chapId)"),
                  bench::measure(9, [&](int i) {
                      // The remainder is taken before the 1 is added, so ids start at 1: i = 8
                      // asks for chapter 809.
                      master.pnTextDao.query().where("chapId", 1 + i * 101 % book.chapters).count();
                  }));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir temp;
    // A folder given as argument keeps the generated books; the temporary one goes with temp when
    // main returns.
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temp.path();
    try {
        // The first book has only current texts; the second has five times the chapters and 32
        // text rows each, which shows what a long history costs.
        for (const auto &[chapters, texts] : {std::pair{2000, 1}, std::pair{10000, 32}}) {
            QElapsedTimer timer;
            timer.start();
            const Book book = generate(folder, chapters, texts);
            bench::out() << QStringLiteral("generated in %1 s").arg(timer.elapsed() / 1000.0)
                         << Qt::endl;
            run(book);
        }
    } catch (const QString &error) {
        // The inserts in generate() throw their error as a QString, which ends up here and becomes
        // exit code 1.
        bench::out() << "failed: " << error << Qt::endl;
        return 1;
    }
    return 0;
}
