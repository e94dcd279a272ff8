// Figures of the cloud's answers to deletions: k answers for rows of the recycle bin of a big
// book, handed to the rows one at a time (a pass over the book each, as the pull did) against
// all at once (one pass). The GUI thread waits for this: at 50,000 chapters the aim is to
// give it back within 50 ms. Prints medians and 95th percentiles in milliseconds.
#include "bench/support/benchbook.h"
#include "bench/support/benchsupport.h"
#include "book/bookmanager.h"
#include "book/clouddeletions.h"
#include "book/onebook.h"
#include "book/onesubsection.h"
#include "db/bookdaomaster.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

namespace {

constexpr int kAnswers = 100;
constexpr qint64 kFirst = 1000;

// A book whose first ordinary volume holds n chapters linked to cloud records (cloud id =
// row id), the first kAnswers of them in the recycle bin.
QString makeBook(int n)
{
    auto book = bench::newBook();
    book->setYunId(7);
    const QString path = book->getFile().fileName();
    const qint64 volume = book->getSelectSub();
    book.reset();
    bench::writeBookFile(path, [&](const bench::BookFileWriter &file) {
        file.exec(QStringLiteral("update PnChapter set nextId = ? where subId = ?"),
                  {kFirst + kAnswers, volume});
        for (int i = 0; i < n; ++i) {
            const qint64 id = kFirst + i;
            file.insertChapter({id, volume, QStringLiteral("第%1章").arg(i + 1),
                                i + 1 < n && i + 1 != kAnswers ? id + 1 : -1});
        }
        file.exec(QStringLiteral("update PnChapter set yunId = id, yunMd5 = 'AB' where id >= ?"),
                  {kFirst});
        file.exec(QStringLiteral("update PnChapter set isDelete = 1 where id >= ? and id < ?"),
                  {kFirst, kFirst + kAnswers});
    });
    return path;
}

// The recycle bin's rows linked again, as before their deletions were answered.
void relink(OneBook &book)
{
    book.getMaster()->execSql(
        QStringLiteral("update PnChapter set yunId = id where id >= ? and id < ?"),
        {kFirst, kFirst + kAnswers});
}

void benchAnswers()
{
    for (int n : {5000, 50000}) {
        const QString path = makeBook(n);
        auto book = BookManager::openOneBook(QFile(path));
        for (const auto &volume : book->getSubsections(false))
            volume->getChapters(false);
        book->getCloudStatus(true);
        const int runs = n > 10000 ? 5 : 9;
        std::vector<double> oneByOne;
        std::vector<double> atOnce;
        QElapsedTimer timer;
        for (int run = 0; run < runs; ++run) {
            relink(*book);
            timer.start();
            for (int i = 0; i < kAnswers; ++i)
                CloudDeletions::answered(*book, CloudDeletions::Kind::Chapter, kFirst + i,
                                         kFirst + i, true);
            oneByOne.push_back(timer.nsecsElapsed() / 1e6);
            relink(*book);
            QList<CloudDeletions::Answered> answers;
            for (int i = 0; i < kAnswers; ++i)
                answers.append({CloudDeletions::Kind::Chapter, kFirst + i, kFirst + i,
                                CloudDeletions::Answer::Done});
            timer.start();
            CloudDeletions::answered(*book, answers);
            atOnce.push_back(timer.nsecsElapsed() / 1e6);
        }
        const bench::Figures one = bench::figures(oneByOne);
        const bench::Figures all = bench::figures(atOnce);
        bench::report(QString("%1 answers one at a time, %2 chapters").arg(kAnswers).arg(n), one);
        bench::report(QString("%1 answers at once, %2 chapters").arg(kAnswers).arg(n), all);
        bench::reportRatio(QString("one at a time / at once, %1 chapters").arg(n),
                           one.median / all.median);
        if (n == 50000)
            bench::out() << "answers at once, 50000 chapters: aim < 50 ms on the GUI thread\n";
    }
    bench::out().flush();
}

} // namespace

int main(int argc, char *argv[])
{
    QString base = qEnvironmentVariable("PN_BENCH_DIR");
    if (base.isEmpty() && QFileInfo(QStringLiteral("/dev/shm")).isWritable())
        base = QStringLiteral("/dev/shm");
    const bench::ProgramFolder world(base);
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    bench::setLabelWidth(52);
    benchAnswers();
    return 0;
}
