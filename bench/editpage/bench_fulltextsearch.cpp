// Figures of the book-wide search on a 2,000-chapter book (about 8 MB of text):
// time to the first hit and total time through the real dialog, the time a
// search takes to stop once its dialog closes, replace-all of a word with
// 2,000 hits with one commit per chapter and in batches, and one save of the
// dialog's editor. Baseline: reading every chapter's text once, same run.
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
#include <QPixmap>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThreadPool>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

QTextStream out(stdout);
constexpr int Chapters = 2000;
const QString kWord = QStringLiteral("雪花");

double median(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

void report(const QString &what, double value, const QString &unit = QStringLiteral("ms"))
{
    out << what.leftJustified(70) << QString::number(value, 'f', 2) << ' ' << unit << '\n';
    out.flush();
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
    auto book = BookManager::creteOneBook(QStringLiteral("基准"), 1, QPixmap(), QString(), false, 0,
                                          QString(), QString(), QString());
    const QString path = book->getFile().fileName();
    const qint64 volume = book->getSubsections(false).at(1)->id().toLongLong();
    book.reset();
    const QString now = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
    *bytes = 0;
    DBUtil::transaction(path, [&] {
        exec(path, QStringLiteral("delete from PnChapter where subId = ?"), {volume});
        for (int i = 0; i < Chapters; ++i) {
            const qint64 id = 100000 + i;
            const QString text = chapterText(i);
            *bytes += text.toUtf8().size();
            const OneChapter::Sealed sealed = OneChapter::seal(text);
            exec(path,
                 QStringLiteral("insert into PnText(id, chapId, text, count, md5, createdAt) "
                                "values(?, ?, ?, ?, ?, ?)"),
                 {id, id, sealed.blob, text.size(), sealed.md5, now});
            exec(path,
                 QStringLiteral("insert into PnChapter(id, subId, name, count, selection, textId, "
                                "nextId, md5, yunMd5, updatedAt, createdAt, textUpdatedAt, "
                                "isDelete) values(?, ?, ?, ?, 0, ?, ?, ?, '', ?, ?, ?, 0)"),
                 {id, volume, QStringLiteral("第%1章").arg(i + 1), text.size(), id,
                  i + 1 < Chapters ? id + 1 : -1, sealed.md5, now, now, now});
        }
    });
    DBUtil::removeDatabase(path);
    return BookManager::openOneBook(QFile(path));
}

void spin(const std::function<bool()> &until)
{
    QElapsedTimer t;
    t.start();
    while (!until() && t.elapsed() < 120000)
        QApplication::processEvents();
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir dir;
    qputenv("PENNORA_APP_DIR", dir.path().toUtf8());
    QApplication app(argc, argv);

    qint64 bytes = 0;
    QSharedPointer<OneBook> book = makeBook(&bytes);
    out << "book: " << Chapters << " chapters, " << QString::number(bytes / 1e6, 'f', 1)
        << " MB of text (UTF-8)\n";

    // Baseline: every chapter's text read once on this thread.
    const QList<FullTextSearchJob::Entry> entries = FullTextSearchJob::entries(book);
    std::vector<double> readRuns;
    for (int r = 0; r < 3; ++r) {
        QElapsedTimer t;
        t.start();
        for (const auto &entry : entries)
            entry.chapter->getText();
        readRuns.push_back(t.nsecsElapsed() / 1e6);
    }
    const double read = median(readRuns);
    report(QStringLiteral("baseline: read all chapter texts"), read);

    // Searches through the dialog, 2,000 hits.
    std::vector<double> firstRuns, totalRuns, emptyRuns;
    int rows = 0;
    for (int r = 0; r < 3; ++r) {
        QElapsedTimer t;
        t.start();
        BookFullTextSearchDialog dialog(book, kWord, nullptr);
        dialog.show();
        spin([&] { return dialog.model()->rowCount() > 0; });
        firstRuns.push_back(t.nsecsElapsed() / 1e6);
        spin([&] { return !dialog.isSearching(); });
        totalRuns.push_back(t.nsecsElapsed() / 1e6);
        rows = dialog.model()->rowCount();
    }
    for (int r = 0; r < 3; ++r) {
        QElapsedTimer t;
        t.start();
        BookFullTextSearchDialog dialog(book, QStringLiteral("不存在的词"), nullptr);
        dialog.show();
        spin([&] { return !dialog.isSearching(); });
        emptyRuns.push_back(t.nsecsElapsed() / 1e6);
    }
    const double total = median(totalRuns);
    report(QStringLiteral("search: time to first hit (from show)"), median(firstRuns));
    report(QStringLiteral("search: total, %1 hits").arg(rows), total);
    report(QStringLiteral("search: total, no hit"), median(emptyRuns));
    report(QStringLiteral("ratio search total / baseline read"), total / read, QStringLiteral("x"));

    // Stop latency: the dialog closes (or is destroyed) a quarter into a search.
    for (const bool destroy : {false, true}) {
        std::vector<double> stopRuns;
        for (int r = 0; r < 5; ++r) {
            auto dialog = std::make_unique<BookFullTextSearchDialog>(book, kWord, nullptr);
            dialog->show();
            spin([&] { return dialog->model()->rowCount() >= Chapters / 4; });
            QElapsedTimer t;
            t.start();
            if (destroy)
                dialog.reset();
            else
                dialog->close();
            QThreadPool::globalInstance()->waitForDone();
            stopRuns.push_back(t.nsecsElapsed() / 1e6);
            dialog.reset();
            QApplication::processEvents();
        }
        report(destroy ? QStringLiteral("stop latency after destroying the dialog")
                       : QStringLiteral("stop latency after closing the dialog"),
               median(stopRuns));
    }

    // One save of the dialog's editor (every keystroke) in this volume.
    {
        const auto chapter = entries.at(Chapters / 2).chapter;
        const QString text = chapter->getText();
        std::vector<double> saveRuns;
        for (int r = 0; r < 21; ++r) {
            QElapsedTimer t;
            t.start();
            chapter->setText(text + QString(r % 2, QLatin1Char('x')));
            saveRuns.push_back(t.nsecsElapsed() / 1e6);
        }
        report(QStringLiteral("editor save of one chapter (2,000-chapter volume)"),
               median(saveRuns));
    }

    // Replace-all of the word, 2,000 hits, each on a fresh book.
    book.reset();
    double alone = 0;
    for (const int batch : {1, FullTextReplaceJob::DefaultBatch}) {
        qint64 ignored = 0;
        const QSharedPointer<OneBook> fresh = makeBook(&ignored);
        const QList<FullTextSearchJob::Entry> all = FullTextSearchJob::entries(fresh);
        QElapsedTimer t;
        t.start();
        const FullTextReplaceJob::Outcome outcome =
            FullTextReplaceJob::run(all, kWord, QStringLiteral("冰花"), false, batch);
        const double ms = t.nsecsElapsed() / 1e6;
        report(QStringLiteral("replace-all, batch %1: total (%2 written, %3 failed)")
                   .arg(batch)
                   .arg(outcome.written.size())
                   .arg(outcome.failures.size()),
               ms);
        report(QStringLiteral("replace-all, batch %1: commits").arg(batch), outcome.commits,
               QStringLiteral(""));
        if (batch == 1)
            alone = ms;
        else
            report(QStringLiteral("ratio replace-all one commit per chapter / batched"), alone / ms,
                   QStringLiteral("x"));
    }
    return 0;
}
