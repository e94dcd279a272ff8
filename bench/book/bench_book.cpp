// Figures of the book model: counting, saving a long chapter, opening big books.
// Prints medians and 95th percentiles in milliseconds.
#include "bench/support/benchbook.h"
#include "bench/support/benchsupport.h"
#include "book/bookmanager.h"
#include "book/linkedorder.h"
#include "book/onebook.h"
#include "book/onechapter.h"
#include "book/onesubsection.h"
#include "book/wordcounter.h"
#include "db/dbutil.h"
#include "db/pnchapter.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSqlError>
#include <QSqlQuery>

#include <QApplication>
#include <QLoggingCategory>

namespace {

// A chapter-like text: Chinese prose with punctuation, some ASCII words and blanks.
QString sampleText(int length)
{
    const QString piece =
        QString::fromUtf8("　　他说：“今天的风很大，我们明天再走。”OK, fine… 😀\n");
    QString text;
    text.reserve(length + piece.size());
    while (text.size() < length)
        text += piece;
    text.truncate(length);
    return text;
}

void benchCounting()
{
    const QString text = sampleText(60000);
    volatile int sink = 0;
    for (int mode = 0; mode <= 4; ++mode)
        bench::reportWithCpu(
            QString("count 60000 chars, mode %1").arg(mode),
            bench::measure(200, [&] { sink = sink + WordCounter::count(text, mode); }));
}

// A book whose first ordinary volume holds n chapters in reading order, written
// straight into the file. shuffled: every link is broken, so opening must repair.
QString makeBook(int n, bool shuffled)
{
    auto book = bench::newBook();
    const QString path = book->getFile().fileName();
    const qint64 volume = book->getSelectSub();
    book.reset();
    bench::writeBookFile(path, [&](const bench::BookFileWriter &file) {
        // The volume's own first chapter leads the chain, so an intact book stays intact.
        file.exec(QStringLiteral("update PnChapter set nextId = 1000 where subId = ?"), {volume});
        for (int i = 0; i < n; ++i) {
            const qint64 id = 1000 + i;
            const qint64 next = shuffled ? 1000 + (i * 7919 + 13) % n : (i + 1 < n ? id + 1 : -1);
            file.insertChapter({id, volume, QStringLiteral("第%1章").arg(i + 1), next});
        }
    });
    return path;
}

// Opens the book and lists its whole catalogue, as the catalogue does.
qint64 openAndList(const QString &path)
{
    auto book = BookManager::openOneBook(QFile(path));
    qint64 chapters = 0;
    for (const auto &volume : book->getSubsections(false))
        chapters += volume->getChapters(false).size();
    chapters += book->getOutline()->getChapters(false).size();
    return chapters;
}

void benchOpening()
{
    // The two sizes are opened in turn, so that a machine whose speed drifts during the
    // run does not tilt their ratio.
    QMap<int, QString> books;
    for (int n : {2000, 20000})
        books[n] = makeBook(n, false);
    const auto [small, big] = bench::measureInTurn(
        9, [&](int) { openAndList(books[2000]); }, [&](int) { openAndList(books[20000]); });
    bench::reportWithCpu(QStringLiteral("open + list, 2000 chapters, intact"), small);
    bench::reportWithCpu(QStringLiteral("open + list, 20000 chapters, intact"), big);
    bench::reportRatio(QStringLiteral("open 20000 / 2000 chapters, intact (aim <= 10)"),
                       big.median / small.median);
    bench::out() << "open + list, 2000 chapters: aim < 25 ms\n";
    const QMap<int, double> intact{{2000, small.median}, {20000, big.median}};

    for (int n : {2000, 20000}) {
        // The repairing procedure alone on the same rows, for comparison.
        auto book = BookManager::openOneBook(QFile(books[n]));
        PnChapterDao &dao = book->getMaster()->pnChapterDao;
        const auto rows = dao.query()
                              .where(QStringLiteral("subId"), book->getSelectSub())
                              .where(QStringLiteral("isDelete"), 0)
                              .list();
        bench::reportWithCpu(QString("  repairing procedure alone, %1 rows").arg(rows.size()),
                             bench::measure(3, [&] {
                                 auto copy = rows;
                                 LinkedOrder::sortByPasses(copy);
                             }));
        bench::reportWithCpu(QString("  linear pass alone, %1 rows").arg(rows.size()),
                             bench::measure(21, [&] {
                                 auto copy = rows;
                                 LinkedOrder::sort(copy);
                             }));
    }
    for (int n : {2000, 20000}) {
        // Every run needs a damaged file of its own: the first open repairs it. The first
        // open of an intact fresh copy is measured in turn with it, so the two differ only
        // by the repair.
        const int runs = n > 5000 ? 5 : 9;
        QStringList intactCopies;
        QStringList damaged;
        for (int i = 0; i < runs; ++i) {
            intactCopies << makeBook(n, false);
            damaged << makeBook(n, true);
        }
        const auto [firstIntact, repaired] = bench::measureInTurn(
            runs, [&](int i) { openAndList(intactCopies.at(i)); },
            [&](int i) { openAndList(damaged.at(i)); });
        bench::reportWithCpu(QString("first open + list, %1 chapters, intact").arg(n), firstIntact);
        bench::reportWithCpu(QString("open + list + repair, %1 chapters, all links broken").arg(n),
                             repaired);
        bench::reportRatio(QString("repair / intact first open, %1 chapters (aim <= 2)").arg(n),
                           repaired.median / firstIntact.median);
        bench::reportRatio(QString("repair / intact open, %1 chapters").arg(n),
                           repaired.median / intact[n]);
    }
    bench::out().flush();
}

void benchSaving()
{
    auto book = bench::newBook(QStringLiteral("保存"));
    const auto chapter = book->getSubsections(false).at(1)->getChapters(false).first();
    const QString path = book->getMaster()->path;
    const QString text = sampleText(60000);
    constexpr int kRuns = 60;
    // The same bytes for both: every round a different text, as typing gives (changed at
    // the start: the end is cut off, and SQLite writes nothing for unchanged bytes).
    QList<OneChapter::Sealed> sealed;
    for (int i = 0; i < kRuns; ++i)
        sealed << OneChapter::seal(QString::number(i) + text);
    const qint64 count = WordCounter::count(sealed.first().text, 0);

    int round = 0;
    const bench::Figures bare = bench::measure(kRuns, [&] {
        QSqlQuery q(DBUtil::getDatabase(path));
        q.prepare(QStringLiteral("update PnText set text=? where id=?"));
        q.addBindValue(sealed.at(round++ % kRuns).blob);
        q.addBindValue(chapter->textId());
        if (!q.exec() || q.numRowsAffected() != 1)
            qFatal("bare update failed: %s", qPrintable(q.lastError().text()));
    });
    round = 0;
    const bench::Figures save = bench::measure(kRuns, [&] {
        // The editor's save: its own count, the current time, no version first.
        if (!chapter->setText(sealed.at(round++ % kRuns).text, count, QDateTime::currentDateTime()))
            qFatal("save failed: %s", qPrintable(chapter->lastError()));
    });
    round = 0;
    const bench::Figures counted = bench::measure(kRuns, [&] {
        if (!chapter->setText(sealed.at(round++ % kRuns).text))
            qFatal("save failed: %s", qPrintable(chapter->lastError()));
    });
    round = 0;
    // What every save must do before it touches the file: UTF-8, AES and MD5 of 180 KB.
    const bench::Figures sealing =
        bench::measure(kRuns, [&] { OneChapter::seal(sealed.at(round++ % kRuns).text); });
    bench::reportWithCpu("bare update of the same 60000-char blob", bare);
    bench::reportWithCpu("save a 60000-char chapter, count given", save);
    bench::reportWithCpu("save a 60000-char chapter, counted here", counted);
    bench::reportWithCpu("  of which sealing (UTF-8, AES, MD5)", sealing);
    bench::reportRatio(QStringLiteral("save / bare update (medians)"), save.median / bare.median);
    bench::reportRatio(QStringLiteral("save / bare update (best runs)"), save.best / bare.best);
    bench::reportRatio(QStringLiteral("save / bare update (processor time)"),
                       save.cpuMedian / bare.cpuMedian);
    bench::reportRatio(QStringLiteral("(save - sealing) / bare update (best runs)"),
                       (save.best - sealing.best) / bare.best);
}

} // namespace

int main(int argc, char *argv[])
{
    // The program folder lives in memory when the system has such a folder: the figures
    // are then the program's own work, not the disk's fsync time (PN_BENCH_DIR overrides).
    QString base = qEnvironmentVariable("PN_BENCH_DIR");
    if (base.isEmpty() && QFileInfo(QStringLiteral("/dev/shm")).isWritable())
        base = QStringLiteral("/dev/shm");
    const bench::ProgramFolder world(base);
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    bench::setLabelWidth(48);
    bench::out() << "book files in " << world.path() << "\n";
    // One part by name ("counting", "saving", "opening"), or all of them.
    const QStringList parts = app.arguments().mid(1);
    const auto wanted = [&](const char *part) {
        return parts.isEmpty() || parts.contains(QLatin1String(part));
    };
    if (wanted("counting"))
        benchCounting();
    if (wanted("saving"))
        benchSaving();
    if (wanted("opening"))
        benchOpening();
    return 0;
}
