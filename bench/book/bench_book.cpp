// Figures of the book model: counting, saving a long chapter, opening big books.
// Prints medians and 95th percentiles in milliseconds.
#include "book/bookmanager.h"
#include "book/linkedorder.h"
#include "book/onebook.h"
#include "book/onechapter.h"
#include "book/onesubsection.h"
#include "book/wordcounter.h"
#include "core/startup.h"
#include "db/dbutil.h"
#include "db/pnchapter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QPixmap>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <QApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTextStream>
#include <algorithm>
#include <ctime>
#include <functional>
#include <vector>

namespace {

QTextStream out(stdout);

struct Figures
{
    double median = 0;
    double p95 = 0;
    double best = 0;      // the fastest run: what the work costs when nothing else runs
    double cpuMedian = 0; // this thread's processor time, less sensitive to a loaded machine
};

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

Figures measure(int runs, const std::function<void()> &work)
{
    std::vector<double> ms;
    std::vector<double> cpu;
    ms.reserve(runs);
    cpu.reserve(runs);
    for (int i = 0; i < runs; ++i) {
        const double cpuStart = threadCpuMs();
        QElapsedTimer t;
        t.start();
        work();
        ms.push_back(t.nsecsElapsed() / 1e6);
        cpu.push_back(threadCpuMs() - cpuStart);
    }
    std::sort(ms.begin(), ms.end());
    std::sort(cpu.begin(), cpu.end());
    Figures f;
    f.median = ms[ms.size() / 2];
    f.p95 = ms[std::min(ms.size() - 1, size_t(ms.size() * 0.95))];
    f.best = ms.front();
    f.cpuMedian = cpu[cpu.size() / 2];
    return f;
}

void report(const QString &what, const Figures &f)
{
    out << what.leftJustified(48) << " median " << QString::number(f.median, 'f', 3) << " ms   p95 "
        << QString::number(f.p95, 'f', 3) << " ms   best " << QString::number(f.best, 'f', 3)
        << " ms   cpu " << QString::number(f.cpuMedian, 'f', 3) << " ms\n";
    out.flush();
}

void ratio(const QString &what, double value)
{
    out << what.leftJustified(48) << " " << QString::number(value, 'f', 2) << "\n";
}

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
        report(QString("count 60000 chars, mode %1").arg(mode),
               measure(200, [&] { sink = sink + WordCounter::count(text, mode); }));
}

void exec(const QString &path, const QString &sql, const QVariantList &values = {})
{
    QSqlQuery q(DBUtil::getDatabase(path));
    q.prepare(sql);
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec())
        qFatal("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
}

// A book whose first ordinary volume holds n chapters in reading order, written
// straight into the file. shuffled: every link is broken, so opening must repair.
QString makeBook(int n, bool shuffled)
{
    auto book = BookManager::creteOneBook(QStringLiteral("基准"), 1, QPixmap(), QString(), false, 0,
                                          QString(), QString(), QString());
    const QString path = book->getFile().fileName();
    const qint64 volume = book->getSelectSub();
    book.reset();
    const QString now = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
    DBUtil::transaction(path, [&] {
        // The volume's own first chapter leads the chain, so an intact book stays intact.
        exec(path, "update PnChapter set nextId = 1000 where subId = ?", {volume});
        for (int i = 0; i < n; ++i) {
            const qint64 id = 1000 + i;
            const qint64 next = shuffled ? 1000 + (i * 7919 + 13) % n : (i + 1 < n ? id + 1 : -1);
            exec(path,
                 "insert into PnText(id, chapId, text, count, md5, createdAt) values(?, ?, "
                 "x'', 0, '', ?)",
                 {id, id, now});
            exec(path,
                 "insert into PnChapter(id, subId, name, count, selection, textId, nextId, md5, "
                 "yunMd5, updatedAt, createdAt, textUpdatedAt, isDelete) values(?, ?, ?, 0, 0, ?, "
                 "?, '', '', ?, ?, ?, 0)",
                 {id, volume, QStringLiteral("第%1章").arg(i + 1), id, next, now, now, now});
        }
    });
    DBUtil::removeDatabase(path);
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
    QMap<int, double> intact;
    for (int n : {2000, 20000}) {
        const QString path = makeBook(n, false);
        const Figures opened = measure(n > 5000 ? 7 : 21, [&] { openAndList(path); });
        intact[n] = opened.median;
        report(QString("open + list, %1 chapters, intact").arg(n), opened);
        // The repairing procedure alone on the same rows, for comparison.
        auto book = BookManager::openOneBook(QFile(path));
        PnChapterDao &dao = book->getMaster()->pnChapterDao;
        const auto rows = dao.query()
                              .where(QStringLiteral("subId"), book->getSelectSub())
                              .where(QStringLiteral("isDelete"), 0)
                              .list();
        report(QString("  repairing procedure alone, %1 rows").arg(rows.size()), measure(3, [&] {
                   auto copy = rows;
                   LinkedOrder::sortByPasses(copy);
               }));
        report(QString("  linear pass alone, %1 rows").arg(rows.size()), measure(21, [&] {
                   auto copy = rows;
                   LinkedOrder::sort(copy);
               }));
    }
    for (int n : {2000, 20000}) {
        // Every run needs a damaged file of its own: the first open repairs it.
        const int runs = n > 5000 ? 3 : 5;
        QStringList paths;
        for (int i = 0; i < runs; ++i)
            paths << makeBook(n, true);
        int next = 0;
        const Figures repaired = measure(runs, [&] { openAndList(paths.at(next++)); });
        report(QString("open + list + repair, %1 chapters, all links broken").arg(n), repaired);
        ratio(QString("repair / intact open, %1 chapters (aim <= 2)").arg(n),
              repaired.median / intact[n]);
    }
    ratio(QStringLiteral("open 20000 / 2000 chapters, intact (aim <= 10)"),
          intact[20000] / intact[2000]);
    out << "open + list, 2000 chapters: aim < 25 ms\n";
    out.flush();
}

void benchSaving()
{
    auto book = BookManager::creteOneBook(QStringLiteral("保存"), 1, QPixmap(), QString(), false, 0,
                                          QString(), QString(), QString());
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
    const Figures bare = measure(kRuns, [&] {
        QSqlQuery q(DBUtil::getDatabase(path));
        q.prepare(QStringLiteral("update PnText set text=? where id=?"));
        q.addBindValue(sealed.at(round++ % kRuns).blob);
        q.addBindValue(chapter->textId());
        if (!q.exec() || q.numRowsAffected() != 1)
            qFatal("bare update failed: %s", qPrintable(q.lastError().text()));
    });
    round = 0;
    const Figures save = measure(kRuns, [&] {
        // The editor's save: its own count, the current time, no version first.
        if (!chapter->setText(sealed.at(round++ % kRuns).text, count, QDateTime::currentDateTime()))
            qFatal("save failed: %s", qPrintable(chapter->lastError()));
    });
    round = 0;
    const Figures counted = measure(kRuns, [&] {
        if (!chapter->setText(sealed.at(round++ % kRuns).text))
            qFatal("save failed: %s", qPrintable(chapter->lastError()));
    });
    round = 0;
    // What every save must do before it touches the file: UTF-8, AES and MD5 of 180 KB.
    const Figures sealing =
        measure(kRuns, [&] { OneChapter::seal(sealed.at(round++ % kRuns).text); });
    report("bare update of the same 60000-char blob", bare);
    report("save a 60000-char chapter, count given", save);
    report("save a 60000-char chapter, counted here", counted);
    report("  of which sealing (UTF-8, AES, MD5)", sealing);
    ratio(QStringLiteral("save / bare update (medians)"), save.median / bare.median);
    ratio(QStringLiteral("save / bare update (best runs)"), save.best / bare.best);
    ratio(QStringLiteral("save / bare update (processor time)"), save.cpuMedian / bare.cpuMedian);
    ratio(QStringLiteral("(save - sealing) / bare update (best runs)"),
          (save.best - sealing.best) / bare.best);
    out.flush();
}

} // namespace

int main(int argc, char *argv[])
{
    // The program reads the time zone from the system file once; without this every
    // parse of a stored local time would look the zone up again.
    Startup::useSystemTimeZoneFile();
    // The program folder lives in memory when the system has such a folder: the figures
    // are then the program's own work, not the disk's fsync time (PN_BENCH_DIR overrides).
    QString base = qEnvironmentVariable("PN_BENCH_DIR");
    if (base.isEmpty() && QFileInfo(QStringLiteral("/dev/shm")).isWritable())
        base = QStringLiteral("/dev/shm");
    QTemporaryDir world(base.isEmpty() ? QDir::tempPath() + QStringLiteral("/bench-XXXXXX")
                                       : base + QStringLiteral("/bench-XXXXXX"));
    qputenv("PENNORA_APP_DIR", world.path().toUtf8());
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    out << "book files in " << world.path() << "\n";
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
