// Figures of the TXT import and the exports: a generated 10 MB novel of 3,000 chapters
// imported, and a 2,000-chapter book exported to EPUB and to TXT. Milliseconds.
#include "bench/support/benchsupport.h"
#include "book/bookexport.h"
#include "book/createbookfromtxtthread.h"
#include "book/onebook.h"
#include "book/onesubsection.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <vector>

namespace {

// About `bytes` of UTF-8 in `chapters` chapters, a volume heading every 300 chapters,
// lines of 100 Chinese characters.
QString novel(int chapters, qint64 bytes)
{
    // A Chinese character takes three bytes in UTF-8, so this is characters per chapter: 10 MiB
    // over 3,000 chapters gives 3495 bytes, then 1165 characters.
    const int perChapter = int(bytes / chapters / 3);
    QString line;
    for (int i = 0; i < 99; ++i) {
        // 37 shares no factor with 2000, so the 99 characters of a line all differ.
        line += QChar(0x4e00 + (i * 37) % 2000);
    }
    line += "。\n";
    QString text;
    // Counted in QChars, not bytes; the 40 per chapter leaves room for headings.
    text.reserve(int(bytes / 3) + chapters * 40);
    for (int c = 0; c < chapters; ++c) {
        if (c % 300 == 0) {
            text += QStringLiteral("第%1卷 卷名\n").arg(c / 300 + 1);
        }
        text += QStringLiteral("第%1章 章节名称\n").arg(c + 1);
        // Counts whole lines of 101 QChars (99, the full stop, the newline) and leaves out the
        // indent, so a chapter rounds up: 1165 gives 12 lines, and the file ends up somewhat
        // larger than asked.
        for (int n = 0; n < perChapter; n += int(line.size())) {
            text += QStringLiteral("\u3000\u3000") + line;
        }
    }
    return text;
}

QString writeNovel(const QString &dir, const QString &name, int chapters, qint64 bytes)
{
    const QString path = dir + "/" + name;
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    // The data is flushed when `f` closes on return, before a caller opens the path.
    f.write(novel(chapters, bytes).toUtf8());
    return path;
}

QSharedPointer<OneBook> import(const QString &path, double *ms, QString *message)
{
    // Static, so the pointer handed to the thread stays valid after this function returns.
    static const QString group;
    auto *thread = CreateBookFromTxtThread::create(path, 1, &group);
    QSharedPointer<OneBook> book;
    QEventLoop loop;
    // Connected before start() so the finish cannot be missed. With `loop` as context, a signal
    // emitted on another thread is queued to this one and runs inside exec(), where quit() takes
    // effect.
    QObject::connect(thread, &CreateBookFromTxtThread::onFinish, &loop,
                     [&](QSharedPointer<OneBook> b, bool ok, QString m) {
                         // A null book is how callers see a failed import; the message is passed
                         // on either way.
                         book = ok ? b : QSharedPointer<OneBook>();
                         *message = m;
                         loop.quit();
                     });
    QElapsedTimer t;
    t.start();
    thread->start();
    loop.exec();
    *ms = t.nsecsElapsed() / 1e6;
    return book;
}

// `start` must return before onFinish is called: quit() does nothing on a loop that is not running
// yet, and exec() would then wait forever.
double timeExport(const std::function<void(ExportCallbacks)> &start, QString *errors)
{
    QEventLoop loop;
    QObject receiver;
    ExportCallbacks cb;
    bool ok = false;
    cb.onFinish = [&](bool o, const QString &e) {
        ok = o;
        *errors = e;
        loop.quit();
    };
    QElapsedTimer t;
    t.start();
    start(cb);
    loop.exec();
    // Callers take any non-empty text as failure, so text that came with a success is dropped.
    if (ok) {
        errors->clear();
    }
    return t.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir world;
    qputenv("PENNORA_APP_DIR", world.path().toUtf8());
    // Must precede QApplication, which picks its platform plugin when constructed; a platform set
    // by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QDir().mkpath(world.path() + "/res/docx");

    const QString big = writeNovel(world.path(), "big.txt", 3000, 10 * 1024 * 1024);
    bench::out() << "TXT import, " << QFileInfo(big).size() / (1024 * 1024.0)
                 << " MB, 3000 chapters:\n";
    std::vector<double> runs;
    for (int i = 0; i < 3; ++i) {
        double ms = 0;
        QString message;
        const auto book = import(big, &ms, &message);
        if (!book) {
            bench::out() << "  import failed: " << message << "\n";
            return 1;
        }
        runs.push_back(ms);
        bench::out() << "  run " << i + 1 << ": " << ms << " ms\n";
        bench::out().flush();
    }
    // The target is only printed; missing it does not change the exit code.
    bench::out() << "  median " << bench::median(runs) << " ms (target < 2000)\n";

    double ms = 0;
    QString message;
    const auto book =
        import(writeNovel(world.path(), "two.txt", 2000, 7 * 1024 * 1024), &ms, &message);
    if (!book) {
        bench::out() << "import of the 2000-chapter book failed: " << message << "\n";
        return 1;
    }
    // Fetched once here, so the TXT timings leave out listing the volumes.
    const auto volumes = book->getSubsections();
    std::vector<double> epub, txt;
    QString errors;
    for (int i = 0; i < 3; ++i) {
        epub.push_back(timeExport(
            [&](ExportCallbacks cb) {
                BookExport::exportEpub(&app, book, world.path() + "/two.epub", cb);
            },
            &errors));
        if (!errors.isEmpty()) {
            bench::out() << "EPUB export failed: " << errors << "\n";
            return 1;
        }
        txt.push_back(timeExport(
            [&](ExportCallbacks cb) {
                BookExport::exportTxtFile(&app, volumes, world.path() + "/two-out.txt", cb);
            },
            &errors));
        if (!errors.isEmpty()) {
            bench::out() << "TXT export failed: " << errors << "\n";
            return 1;
        }
    }
    // The size comes from the TXT file of the last run, which each run writes to the same path.
    bench::out() << "Export of a 2000-chapter book ("
                 << QFileInfo(world.path() + "/two-out.txt").size() / (1024 * 1024.0)
                 << " MB of text):\n";
    bench::out() << "  EPUB median " << bench::median(epub) << " ms (target < 3000), runs";
    for (double v : epub) {
        bench::out() << " " << v;
    }
    bench::out() << "\n  TXT  median " << bench::median(txt) << " ms (target < 3000), runs";
    for (double v : txt) {
        bench::out() << " " << v;
    }
    bench::out() << "\n";
    return 0;
}
