// Figures of the cloud sync against the local pennora-service (pacing 0): the first upload
// of a long book, a sync of the unchanged book, and a full pull into an empty copy, each
// with its requests and the write transactions it committed to the book file; during the
// full pull the longest gap of a 50 ms timer on the GUI thread. The baseline is the same
// book's chapters written once by the program itself in this run; the upload and the full
// pull print their ratio to it.
// Usage: bench_cloudsync [chapters]   (default 2000)

#include "bench/net/benchlogin.h"
#include "bench/support/benchbook.h"
#include "bench/support/benchsupport.h"
#include "book/bookmanager.h"
#include "book/booksyncstate.h"
#include "book/onebook.h"
#include "book/onechapter.h"
#include "book/onesubsection.h"
#include "core/settingutil.h"
#include "db/dbutil.h"
#include "net/cloudmanager.h"
#include "tests/support/testworld.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPixmap>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <algorithm>

namespace {

// The GUI thread's CPU time per delivered event, which the load of other programs on the
// machine does not change: the longest events say what holds the interface.
class ProfiledApp : public QApplication
{
public:
    using QApplication::QApplication;

    struct Event
    {
        double cpuMs = 0;
        double wallMs = 0;
        int type = 0;
        QByteArray receiver;
    };
    bool recording = false;
    double totalMs = 0;
    double longestWallMs = 0;
    int events = 0;
    QList<Event> longest;

    void begin()
    {
        totalMs = 0;
        longestWallMs = 0;
        events = 0;
        longest.clear();
        recording = true;
    }

    // Stops recording and prints what the GUI thread did since begin().
    void end(const QString &what)
    {
        recording = false;
        bench::out() << QStringLiteral("    GUI thread during %1: %2 ms CPU in %3 events, longest "
                                       "event %4 ms wall; longest by CPU (ms CPU/wall, event "
                                       "type, receiver):")
                            .arg(what)
                            .arg(totalMs, 0, 'f', 1)
                            .arg(events)
                            .arg(longestWallMs, 0, 'f', 1);
        for (const auto &e : std::as_const(longest))
            bench::out() << QStringLiteral(" %1/%2 (%3 %4)")
                                .arg(e.cpuMs, 0, 'f', 1)
                                .arg(e.wallMs, 0, 'f', 1)
                                .arg(e.type)
                                .arg(QString::fromLatin1(e.receiver));
        bench::out() << Qt::endl;
    }

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!recording || depth > 0 || QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        ++depth;
        // Read before delivery: the event and the receiver may be gone after it.
        const int type = int(event->type());
        const char *className = receiver ? receiver->metaObject()->className() : "";
        QElapsedTimer wall;
        wall.start();
        const double start = bench::threadCpuMs();
        const bool result = QApplication::notify(receiver, event);
        const double spent = bench::threadCpuMs() - start;
        const double wallMs = double(wall.nsecsElapsed()) / 1e6;
        longestWallMs = qMax(longestWallMs, wallMs);
        --depth;
        totalMs += spent;
        ++events;
        if (longest.size() < 8 || spent > longest.last().cpuMs) {
            longest.append(Event{spent, wallMs, type, QByteArray(className)});
            std::sort(longest.begin(), longest.end(),
                      [](const Event &a, const Event &b) { return a.cpuMs > b.cpuMs; });
            if (longest.size() > 8)
                longest.removeLast();
        }
        return result;
    }

private:
    int depth = 0;
};

// SQLite's file change counter (header offset 24): one step per committed write.
quint32 commits(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray header = file.read(28);
    return header.size() == 28 ? qFromBigEndian<quint32>(header.constData() + 24) : 0;
}

int count(const QJsonArray &log, const QString &path)
{
    int n = 0;
    for (const QJsonValue &entry : log)
        n += entry.toObject().value(QStringLiteral("path")).toString() == path;
    return n;
}

QString chapterText(int i)
{
    // About 3,000 characters of varied text, as a real chapter compresses.
    QString text;
    QRandomGenerator random(quint32(i + 1));
    while (text.size() < 3000) {
        for (int k = 0; k < 40; ++k)
            text += QChar(0x4E00 + int(random.bounded(3000)));
        text += QStringLiteral("。\n");
    }
    return text;
}

struct Run
{
    double seconds = 0;
    qint64 longestGapMs = 0; // of a 50 ms timer on the GUI thread
    QString message;
};

Run sync(const QSharedPointer<OneBook> &book, bool pull, bool upload, bool full)
{
    QElapsedTimer gap;
    qint64 longest = 0;
    QTimer heartbeat;
    heartbeat.setInterval(50);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] { longest = qMax(longest, gap.restart()); });
    bool done = false;
    QElapsedTimer timer;
    timer.start();
    gap.start();
    heartbeat.start();
    CloudManager::syncCloudBook(book, pull, upload, full,
                                [&](QSharedPointer<OneBook>, QList<ConflictItem>) { done = true; });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    heartbeat.stop();
    return Run{timer.nsecsElapsed() / 1e9, longest, book->getSyncState().snapshot().message};
}

void report(const QString &what, const Run &run, int requests, int texts, quint32 writes)
{
    bench::out() << QStringLiteral("  %1 %2 s  requests %3  texts %4  commits %5")
                        .arg(what, -34)
                        .arg(run.seconds, 8, 'f', 2)
                        .arg(requests, 5)
                        .arg(texts, 5)
                        .arg(writes, 5);
    if (!run.message.isEmpty())
        bench::out() << QStringLiteral("  FAILED: ") << run.message.left(200);
    bench::out() << Qt::endl;
}

} // namespace

int main(int argc, char *argv[])
{
    TestWorld world;
    ProfiledApp app(argc, argv);
    const int chapters = bench::countArgument(argc, argv, 2000);

    ServiceFixture service;
    const auto user = startAndLogIn(service, QStringLiteral("bench"));
    if (!user)
        return 1;
    const qint64 userId = user->id();
    // Room for the whole book.
    service.control(QStringLiteral("user"),
                    {{QStringLiteral("id"), userId}, {QStringLiteral("maxCapacity"), 0}});
    SettingUtil::setValue(QStringLiteral("Cloud"), QStringLiteral("pacingMs"), 0);

    const auto a = bench::newBook(QStringLiteral("长篇"), userId);
    const QString pathA = a->getFile().fileName();
    const auto volume = a->getSubsections(false).at(1);
    QElapsedTimer timer;
    timer.start();
    DBUtil::transaction(pathA, [&] {
        for (int i = 1; i < chapters; ++i)
            volume->insertChapterToNext(i - 1, QStringLiteral("第%1章").arg(i + 1), 0, QString(),
                                        QDateTime(), QDateTime());
    });
    const QList<QSharedPointer<OneChapter>> list = volume->getChapters(false);
    DBUtil::transaction(pathA, [&] {
        for (int i = 0; i < list.size(); ++i)
            list.at(i)->setText(chapterText(i));
    });
    const double baseline = timer.nsecsElapsed() / 1e9;
    bench::out() << "cloud sync of a book of " << list.size()
                 << " chapters (pacing 0, local service)" << Qt::endl;
    bench::out() << QStringLiteral(
                        "  %1 %2 s  (baseline: the book written locally in two transactions)")
                        .arg(QStringLiteral("write the book locally"), -34)
                        .arg(baseline, 8, 'f', 2)
                 << Qt::endl;

    // One sync of book, printed with its requests, those of them that carry a text (to
    // textPath) and the commits to the book file. A profiled one also prints the GUI
    // thread's events during it and its ratio to the local write.
    const auto syncAndReport = [&](const QString &what, const QSharedPointer<OneBook> &book,
                                   bool pull, bool upload, bool full, const QString &textPath,
                                   bool profiled) {
        const QString path = book->getFile().fileName();
        service.clearRequests();
        const quint32 before = commits(path);
        if (profiled)
            app.begin();
        const Run run = sync(book, pull, upload, full);
        if (profiled)
            app.end(what);
        const QJsonArray log = service.requests();
        report(what, run, int(log.size()), count(log, textPath), commits(path) - before);
        if (profiled)
            bench::out() << QStringLiteral("    ratio to the local write %1")
                                .arg(run.seconds / baseline, 0, 'f', 1)
                         << Qt::endl;
        return run;
    };
    const QString uploadText = QStringLiteral("cloud/action/uploadUserChap");
    syncAndReport(QStringLiteral("first upload"), a, false, true, false, uploadText, true);
    syncAndReport(QStringLiteral("upload, nothing changed"), a, false, true, false, uploadText,
                  false);
    syncAndReport(QStringLiteral("pull and upload, nothing changed"), a, true, true, false,
                  uploadText, false);

    const auto b = BookManager::creteOneBook(QStringLiteral("长篇"), userId, QPixmap(), QString(),
                                             true, a->getYunId(), QString(), QString(), QString());
    const Run pull = syncAndReport(QStringLiteral("full pull into an empty copy"), b, true, false,
                                   true, QStringLiteral("cloud/action/getUserChapText"), true);
    bench::out()
        << QStringLiteral("    longest gap of a 50 ms GUI timer: %1 ms").arg(pull.longestGapMs)
        << Qt::endl;
    bench::out() << "goals: first upload <= 6x, full pull <= 5x, no text sent when nothing "
                    "changed, GUI timer gap <= 110 ms"
                 << Qt::endl;
    return 0;
}
