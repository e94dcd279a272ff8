// Figures of the cloud sync against the local pennora-service (pacing 0): the first upload
// of a long book, a sync of the unchanged book, and a full pull into an empty copy, each
// with its requests and the write transactions it committed to the book file; during the
// full pull the longest gap of a 50 ms timer on the GUI thread. The baseline is the same
// book's chapters written once by the program itself in this run; the upload and the full
// pull print their ratio to it.
// Usage: bench_cloudsync [chapters]   (default 2000)

#include "book/bookmanager.h"
#include "book/booksyncstate.h"
#include "book/onebook.h"
#include "book/onechapter.h"
#include "book/onesubsection.h"
#include "core/settingutil.h"
#include "db/dbutil.h"
#include "net/cloudmanager.h"
#include "net/cloudutil.h"
#include "tests/support/servicefixture.h"
#include "tests/support/testworld.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPixmap>
#include <QRandomGenerator>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <time.h>

#include <algorithm>

namespace {

qint64 threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The GUI thread's CPU time per delivered event, which the load of other programs on the
// machine does not change: the longest events say what holds the interface.
class ProfiledApp : public QApplication
{
public:
    using QApplication::QApplication;

    struct Event
    {
        qint64 cpuNs = 0;
        qint64 wallNs = 0;
        int type = 0;
        QByteArray receiver;
    };
    bool recording = false;
    qint64 totalNs = 0;
    qint64 longestWallNs = 0;
    int events = 0;
    QList<Event> longest;

    void begin()
    {
        totalNs = 0;
        longestWallNs = 0;
        events = 0;
        longest.clear();
        recording = true;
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
        const qint64 start = threadCpuNs();
        const bool result = QApplication::notify(receiver, event);
        const qint64 spent = threadCpuNs() - start;
        const qint64 wallNs = wall.nsecsElapsed();
        longestWallNs = qMax(longestWallNs, wallNs);
        --depth;
        totalNs += spent;
        ++events;
        if (longest.size() < 8 || spent > longest.last().cpuNs) {
            longest.append(Event{spent, wallNs, type, QByteArray(className)});
            std::sort(longest.begin(), longest.end(),
                      [](const Event &a, const Event &b) { return a.cpuNs > b.cpuNs; });
            if (longest.size() > 8)
                longest.removeLast();
        }
        return result;
    }

private:
    int depth = 0;
};

QTextStream out(stdout);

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
    QString message;
};

Run sync(const QSharedPointer<OneBook> &book, bool pull, bool upload, bool full,
         qint64 *longestGap = nullptr)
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
    if (longestGap)
        *longestGap = longest;
    return Run{timer.nsecsElapsed() / 1e9, book->getSyncState().snapshot().message};
}

void report(const QString &what, const Run &run, int requests, int texts, quint32 writes)
{
    out << QStringLiteral("  %1 %2 s  requests %3  texts %4  commits %5")
               .arg(what, -34)
               .arg(run.seconds, 8, 'f', 2)
               .arg(requests, 5)
               .arg(texts, 5)
               .arg(writes, 5);
    if (!run.message.isEmpty())
        out << QStringLiteral("  FAILED: ") << run.message.left(200);
    out << Qt::endl;
}

} // namespace

int main(int argc, char *argv[])
{
    TestWorld world;
    ProfiledApp app(argc, argv);
    const auto profile = [&](const QString &what) {
        app.recording = false;
        out << QStringLiteral("    GUI thread during %1: %2 ms CPU in %3 events, longest event "
                              "%4 ms wall; longest by CPU (ms CPU/wall, event type, receiver):")
                   .arg(what)
                   .arg(app.totalNs / 1e6, 0, 'f', 1)
                   .arg(app.events)
                   .arg(app.longestWallNs / 1e6, 0, 'f', 1);
        for (const auto &e : std::as_const(app.longest))
            out << QStringLiteral(" %1/%2 (%3 %4)")
                       .arg(e.cpuNs / 1e6, 0, 'f', 1)
                       .arg(e.wallNs / 1e6, 0, 'f', 1)
                       .arg(e.type)
                       .arg(QString::fromLatin1(e.receiver));
        out << Qt::endl;
    };
    const int chapters = argc > 1 ? qMax(10, QByteArray(argv[1]).toInt()) : 2000;

    ServiceFixture service;
    if (!service.start()) {
        out << "cannot start the service: " << service.errorString() << Qt::endl;
        return 1;
    }
    CloudUtil::init(&app);
    QJsonObject user =
        service.createUser({{QStringLiteral("email"), QStringLiteral("bench@pennora.test")},
                            {QStringLiteral("password"), QStringLiteral("bench")},
                            {QStringLiteral("login"), true}});
    const QString token = user.take(QStringLiteral("token")).toString();
    CloudUtil::saveLogin(token, user);
    const qint64 userId = user.value(QStringLiteral("id")).toInteger();
    // Room for the whole book.
    service.control(QStringLiteral("user"),
                    {{QStringLiteral("id"), userId}, {QStringLiteral("maxCapacity"), 0}});
    SettingUtil::setValue(QStringLiteral("Cloud"), QStringLiteral("pacingMs"), 0);

    const auto a = BookManager::creteOneBook(QStringLiteral("长篇"), userId, QPixmap(), QString(),
                                             false, 0, QString(), QString(), QString());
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
    out << "cloud sync of a book of " << list.size() << " chapters (pacing 0, local service)"
        << Qt::endl;
    out << QStringLiteral("  %1 %2 s  (baseline: the book written locally in two transactions)")
               .arg(QStringLiteral("write the book locally"), -34)
               .arg(baseline, 8, 'f', 2)
        << Qt::endl;

    service.clearRequests();
    quint32 before = commits(pathA);
    app.begin();
    Run run = sync(a, false, true, false);
    profile(QStringLiteral("the first upload"));
    QJsonArray log = service.requests();
    report(QStringLiteral("first upload"), run, int(log.size()),
           count(log, QStringLiteral("cloud/action/uploadUserChap")), commits(pathA) - before);
    out << QStringLiteral("    ratio to the local write %1").arg(run.seconds / baseline, 0, 'f', 1)
        << Qt::endl;

    service.clearRequests();
    before = commits(pathA);
    run = sync(a, false, true, false);
    log = service.requests();
    report(QStringLiteral("upload, nothing changed"), run, int(log.size()),
           count(log, QStringLiteral("cloud/action/uploadUserChap")), commits(pathA) - before);

    service.clearRequests();
    before = commits(pathA);
    run = sync(a, true, true, false);
    log = service.requests();
    report(QStringLiteral("pull and upload, nothing changed"), run, int(log.size()),
           count(log, QStringLiteral("cloud/action/uploadUserChap")), commits(pathA) - before);

    const auto b = BookManager::creteOneBook(QStringLiteral("长篇"), userId, QPixmap(), QString(),
                                             true, a->getYunId(), QString(), QString(), QString());
    const QString pathB = b->getFile().fileName();
    service.clearRequests();
    before = commits(pathB);
    qint64 longestGap = 0;
    app.begin();
    run = sync(b, true, false, true, &longestGap);
    profile(QStringLiteral("the full pull"));
    log = service.requests();
    report(QStringLiteral("full pull into an empty copy"), run, int(log.size()),
           count(log, QStringLiteral("cloud/action/getUserChapText")), commits(pathB) - before);
    out << QStringLiteral("    ratio to the local write %1").arg(run.seconds / baseline, 0, 'f', 1)
        << Qt::endl;
    out << QStringLiteral("    longest gap of a 50 ms GUI timer: %1 ms").arg(longestGap)
        << Qt::endl;
    out << "goals: first upload <= 6x, full pull <= 5x, no text sent when nothing changed, "
           "GUI timer gap <= 110 ms"
        << Qt::endl;
    return 0;
}
