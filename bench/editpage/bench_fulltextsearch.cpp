// Figures of the book-wide search on a 2,000-chapter book (about 8 MB of text):
// time to the first hit and total time through the real dialog, the time a
// search takes to stop once its dialog closes, replace-all of a word with
// 2,000 hits with one commit per chapter and in batches, and one save of the
// dialog's editor. Baseline: reading every chapter's text once, same run.
#include "bench/support/benchbook.h"
#include "bench/support/benchsupport.h"
#include "book/bookmanager.h"
#include "book/onebook.h"
#include "book/onechapter.h"
#include "book/onesubsection.h"
#include "db/dbutil.h"
#include "editpage/bookfulltextsearchdialog.h"
#include "editpage/fulltextreplacejob.h"
#include "editpage/fulltextsearchjob.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThreadPool>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

constexpr int Chapters = 2000;
const QString kWord = QStringLiteral("雪花");

// About 4,000 UTF-8 bytes of Chinese prose with the word once, at a place
// that moves from chapter to chapter.
QString chapterText(int i)
{
    static const QStringList sentences = {QStringLiteral("山路弯弯曲曲地伸向远方，"),
                                          QStringLiteral("他背着行囊慢慢地走着。"),
                                          QStringLiteral("风从谷底吹上来，带着草木的气味；"),
                                          QStringLiteral("远处有人在唱歌。"),
                                          QStringLiteral("天色渐渐暗了下来，"),
                                          QStringLiteral("村口的灯一盏一盏亮起。")};
    QString text;
    const int wordAt = 200 + (i * 37) % 1000;
    for (int s = 0; text.size() < 1350; ++s) {
        if (text.size() >= wordAt && !text.contains(kWord))
            text += QStringLiteral("窗外飘起了") + kWord + QStringLiteral("。");
        text += sentences.at((i + s) % sentences.size());
        if (s % 9 == 8)
            text += QLatin1Char('\n');
    }
    return text;
}

// A book whose second volume holds the chapters, written straight into the file.
QSharedPointer<OneBook> makeBook(qint64 *bytes)
{
    auto book = bench::newBook();
    const QString path = book->getFile().fileName();
    const qint64 volume = book->getSubsections(false).at(1)->id().toLongLong();
    book.reset();
    *bytes = 0;
    bench::writeBookFile(path, [&](const bench::BookFileWriter &file) {
        file.exec(QStringLiteral("delete from PnChapter where subId = ?"), {volume});
        for (int i = 0; i < Chapters; ++i) {
            const qint64 id = 100000 + i;
            const QString text = chapterText(i);
            *bytes += text.toUtf8().size();
            file.insertChapter({id, volume, QStringLiteral("第%1章").arg(i + 1),
                                i + 1 < Chapters ? id + 1 : -1, text.size(), text});
        }
    });
    return BookManager::openOneBook(QFile(path));
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir dir;
    qputenv("PENNORA_APP_DIR", dir.path().toUtf8());
    QApplication app(argc, argv);
    bench::setLabelWidth(70);

    qint64 bytes = 0;
    QSharedPointer<OneBook> book = makeBook(&bytes);
    bench::out() << "book: " << Chapters << " chapters, " << QString::number(bytes / 1e6, 'f', 1)
                 << " MB of text (UTF-8)\n";

    // Baseline: every chapter's text read once on this thread.
    const QList<FullTextSearchJob::Entry> entries = FullTextSearchJob::entries(book);
    const double read = bench::medianMs(3, [&] {
        for (const auto &entry : entries)
            entry.chapter->getText();
    });
    bench::reportValue(QStringLiteral("baseline: read all chapter texts"), read);

    // Searches through the dialog, 2,000 hits.
    std::vector<double> firstRuns, totalRuns, emptyRuns;
    int rows = 0;
    for (int r = 0; r < 3; ++r) {
        QElapsedTimer t;
        t.start();
        BookFullTextSearchDialog dialog(book, kWord, nullptr);
        dialog.show();
        bench::waitFor([&] { return dialog.model()->rowCount() > 0; }, 120000);
        firstRuns.push_back(t.nsecsElapsed() / 1e6);
        bench::waitFor([&] { return !dialog.isSearching(); }, 120000);
        totalRuns.push_back(t.nsecsElapsed() / 1e6);
        rows = dialog.model()->rowCount();
    }
    for (int r = 0; r < 3; ++r) {
        QElapsedTimer t;
        t.start();
        BookFullTextSearchDialog dialog(book, QStringLiteral("不存在的词"), nullptr);
        dialog.show();
        bench::waitFor([&] { return !dialog.isSearching(); }, 120000);
        emptyRuns.push_back(t.nsecsElapsed() / 1e6);
    }
    const double total = bench::median(totalRuns);
    bench::reportValue(QStringLiteral("search: time to first hit (from show)"),
                       bench::median(firstRuns));
    bench::reportValue(QStringLiteral("search: total, %1 hits").arg(rows), total);
    bench::reportValue(QStringLiteral("search: total, no hit"), bench::median(emptyRuns));
    bench::reportValue(QStringLiteral("ratio search total / baseline read"), total / read,
                       QStringLiteral("x"));

    // Stop latency: the dialog closes (or is destroyed) a quarter into a search;
    // measured from the call's return to the job's end.
    for (const bool destroy : {false, true}) {
        std::vector<double> callRuns, stopRuns;
        for (int r = 0; r < 5; ++r) {
            auto dialog = std::make_unique<BookFullTextSearchDialog>(book, kWord, nullptr);
            dialog->show();
            bench::waitFor([&] { return dialog->model()->rowCount() >= Chapters / 4; }, 120000);
            QElapsedTimer t;
            t.start();
            if (destroy)
                dialog.reset();
            else
                dialog->close();
            const qint64 called = t.nsecsElapsed();
            QThreadPool::globalInstance()->waitForDone();
            callRuns.push_back(called / 1e6);
            stopRuns.push_back((t.nsecsElapsed() - called) / 1e6);
            dialog.reset();
            QApplication::processEvents();
        }
        const QString how = destroy ? QStringLiteral("destroying") : QStringLiteral("closing");
        bench::reportValue(QStringLiteral("stop latency after %1 the dialog (job end)").arg(how),
                           bench::median(stopRuns));
        bench::reportValue(QStringLiteral("  the %1 call itself").arg(how),
                           bench::median(callRuns));
    }

    // The job alone, without the dialog's rows.
    {
        std::vector<double> firstJob, totalJob;
        for (int r = 0; r < 3; ++r) {
            QElapsedTimer t;
            t.start();
            double first = -1;
            FullTextSearchJob::Sink sink;
            sink.hit = [&](const FullTextFindItem &) {
                if (first < 0)
                    first = t.nsecsElapsed() / 1e6;
            };
            FullTextSearchJob::run(
                entries, kWord, true, [] { return false; }, sink);
            firstJob.push_back(first);
            totalJob.push_back(t.nsecsElapsed() / 1e6);
        }
        bench::reportValue(QStringLiteral("search job alone: first hit"), bench::median(firstJob));
        bench::reportValue(QStringLiteral("search job alone: total"), bench::median(totalJob));
    }

    // One save of the dialog's editor (every keystroke) in this volume.
    {
        const auto chapter = entries.at(Chapters / 2).chapter;
        const QString text = chapter->getText();
        const std::vector<double> saveRuns = bench::timeRuns(
            21, [&](int r) { chapter->setText(text + QString(r % 2, QLatin1Char('x'))); });
        bench::reportValue(QStringLiteral("editor save of one chapter (2,000-chapter volume)"),
                           bench::median(saveRuns));
    }

    // Replace-all of the word, 2,000 hits, each on a fresh book.
    book.reset();
    double alone = 0;
    for (const int batch : {1, FullTextReplaceJob::DefaultBatch}) {
        qint64 ignored = 0;
        const QSharedPointer<OneBook> fresh = makeBook(&ignored);
        // The hits, as the dialog hands them over.
        QList<FullTextSearchJob::Entry> all;
        FullTextSearchJob::Sink sink;
        sink.hit = [&](const FullTextFindItem &item) {
            all.append({item.chapter, item.chapter->name()});
        };
        FullTextSearchJob::run(
            FullTextSearchJob::entries(fresh), kWord, false, [] { return false; }, sink);
        QElapsedTimer t;
        t.start();
        const FullTextReplaceJob::Outcome outcome =
            FullTextReplaceJob::run(all, kWord, QStringLiteral("冰花"), false, batch);
        const double ms = t.nsecsElapsed() / 1e6;
        bench::reportValue(
            QStringLiteral("replace-all, batch %1: total (%2 hits, %3 written, %4 failed)")
                .arg(batch)
                .arg(all.size())
                .arg(outcome.written.size())
                .arg(outcome.failures.size()),
            ms);
        bench::reportValue(QStringLiteral("replace-all, batch %1: commits").arg(batch),
                           outcome.commits, QStringLiteral(""));
        if (batch == 1)
            alone = ms;
        else
            bench::reportValue(QStringLiteral("ratio replace-all one commit per chapter / batched"),
                               alone / ms, QStringLiteral("x"));
    }
    return 0;
}
