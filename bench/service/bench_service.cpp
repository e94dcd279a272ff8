// Figures of the local service over HTTPS (TLS with a CA made for the run,
// peer verification on), measured with a bare QNetworkAccessManager client so
// that they show the service's own cost:
//   - requests per second for a small JSON request (the app record), one at a
//     time and six in flight;
//   - 1,000 sequential token logins against 1,000 sequential requests to an
//     unknown path (routing only, no lookup) measured in the same run;
//   - password logins (one slow hash each);
//   - the three rankings and one's own place with 2,000 ranked users (20,000
//     writing records today), in requests per second and against the small
//     JSON request measured in the same run;
//   - the largest book upload the service takes (its bound of records, all new
//     chapters), which holds every other request while it runs, and then the most
//     placements one upload takes, each putting a new chapter first in that volume,
//     and an upload sending every chapter of it again after the one before it;
//     the uploads also against the 1,000-request baseline.
// Usage: bench_service
#include "bench/support/benchsupport.h"
#include "service/cloudquota.h"
#include "service/pennoraservice.h"
#include "service/servicecertificates.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <functional>

namespace {

// HTTPS client used from main's thread while the service runs in its own. send() builds one
// request and run() drives a number of them through a local event loop, timing them from the first
// start to the last reply. One QNetworkAccessManager serves all runs, so connections and TLS
// sessions opened by one run can be reused by the next.
class Client
{
public:
    // Paths are appended to a base that already ends in a slash, so callers give them without a
    // leading one.
    Client(quint16 port, const QString &caFile)
        : m_base(QStringLiteral("https://127.0.0.1:%1/").arg(port))
        , m_tls(QSslConfiguration::defaultConfiguration())
    {
        // The CA goes into this client's copy of the default TLS configuration. Without it the
        // peer check would reject the service's certificate, which is signed by a CA made for this
        // run.
        m_tls.addCaCertificates(QSslCertificate::fromPath(caFile));
    }

    QNetworkReply *send(const QString &path, const QByteArray &body = QByteArray(),
                        const QString &token = QString())
    {
        QNetworkRequest request(QUrl(m_base + path));
        request.setSslConfiguration(m_tls);
        request.setRawHeader("token", token.toUtf8());
        // The test is for null, not for empty: leaving the body out gives a GET, while passing ""
        // makes a non-null empty QByteArray and so a POST without content. The login and ranking
        // calls below rely on that difference.
        if (body.isNull())
            return m_manager.get(request);
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArray("application/json;charset=UTF-8"));
        return m_manager.post(request, body);
    }

    // Runs count requests with at most inFlight at once; returns the elapsed ms
    // and counts the replies that were not a success envelope.
    double run(int count, int inFlight, const std::function<QNetworkReply *()> &make, int *failures)
    {
        // count must be at least 1: the loop is left when the last reply finishes, so with nothing
        // sent exec() would not return.
        QEventLoop loop;
        int started = 0;
        int finished = 0;
        *failures = 0;
        QElapsedTimer timer;
        timer.start();
        // The function captures itself and the counters by reference, so that a finished reply can
        // start the next request. That holds because run() stays in exec() until the last reply is
        // in, and because &loop as context object ends the connections together with the loop.
        std::function<void()> next = [&] {
            QNetworkReply *reply = make();
            ++started;
            QObject::connect(reply, &QNetworkReply::finished, &loop, [&, reply] {
                // A transport error or a body that is not JSON gives an empty object here, whose
                // missing "success" reads as false, so such replies are counted as failures too.
                const QJsonObject envelope = QJsonDocument::fromJson(reply->readAll()).object();
                if (!envelope.value(QStringLiteral("success")).toBool())
                    ++*failures;
                reply->deleteLater();
                // With count 8 and inFlight 6, six requests start up front, the first two replies
                // start the seventh and eighth, the next five start nothing, and the eighth ends
                // the loop.
                if (++finished == count)
                    loop.quit();
                else if (started < count)
                    next();
            });
        };
        for (int i = 0; i < qMin(inFlight, count); ++i)
            next();
        // Replies finish through this thread's event loop, so none is handled before exec() runs
        // and the quit() of a very fast run cannot be lost.
        loop.exec();
        return timer.nsecsElapsed() / 1e6;
    }

private:
    QNetworkAccessManager m_manager;
    QString m_base;
    QSslConfiguration m_tls;
};

} // namespace

// Starts the service on a second thread, then measures it phase by phase from this one. The order
// matters: baseline is the divisor of the token login and upload ratios, and the later uploads go
// into the book that the largest upload creates.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Declared before the thread and the service's files, so it is destroyed after them: the
    // folder with the certificates and the database goes away once the service has been deleted at
    // the end of main.
    QTemporaryDir dir;
    ServiceCertificates certificates(dir.path());
    QString error;
    if (!certificates.ensure(2, &error)) {
        bench::out() << "bench_service: " << error << Qt::endl;
        return 1;
    }
    QThread thread;
    thread.start();
    // Made without a parent, since moveToThread() does not move an object that has one. From here
    // on the service is touched through invokeMethod, which runs the calls on its own thread.
    auto *service = new PennoraService;
    service->moveToThread(&thread);
    PennoraService::Options options;
    options.certFile = certificates.certFile();
    options.keyFile = certificates.keyFile();
    options.testHooks = true;
    options.dataDir = dir.filePath(QStringLiteral("data")); // a real file, as ./run.sh keeps it
    bool started = false;
    quint16 port = 0;
    QJsonObject user;
    // The blocking connection makes main wait until the lambda has returned, so the service thread
    // can write error, started, port and user, which are locals of main, without a lock. Used from
    // the service's own thread the same call would deadlock.
    QMetaObject::invokeMethod(
        service,
        [&] {
            started = service->start(options, &error);
            port = service->ports().api;
            user = service->control(QStringLiteral("user"),
                                    {{QStringLiteral("email"), QStringLiteral("bench@pennora.cn")},
                                     {QStringLiteral("password"), QStringLiteral("secret1")},
                                     {QStringLiteral("login"), true}});
        },
        Qt::BlockingQueuedConnection);
    if (!started) {
        bench::out() << "bench_service: " << error << Qt::endl;
        return 1;
    }
    // Set before the first timed request, so that info messages of this log category do not add
    // the cost of writing them to the figures.
    QLoggingCategory::setFilterRules(QStringLiteral("pennora.service.info=false"));
    const QString token =
        user.value(QStringLiteral("data")).toObject().value(QStringLiteral("token")).toString();
    Client client(port, certificates.caFile());
    int failures = 0;
    const auto appMsg = [&] {
        return client.send(QStringLiteral("push/appMsg/getAppMsg?name=window_version"));
    };

    // QNetworkAccessManager opens up to six connections to one host over HTTP/1.1, so six in
    // flight warms them all, and more would only queue in the client. The failure count of this
    // run is dropped, as run() resets it at its start.
    client.run(200, 6, appMsg, &failures); // warm-up: connections and TLS sessions
    bench::out() << "pennora-service over HTTPS (verification on), state in a SQLite file"
                 << Qt::endl;
    const double one = client.run(2000, 1, appMsg, &failures);
    // The runs return milliseconds for the whole batch: 2,000 requests in 500 ms print as 2000 /
    // 500 * 1000 = 4,000 requests/s.
    bench::out() << QStringLiteral(
                        "  small JSON request, one at a time   %1 requests/s  (%2 failures)")
                        .arg(2000 / one * 1000, 8, 'f', 0)
                        .arg(failures)
                 << Qt::endl;
    const double six = client.run(4000, 6, appMsg, &failures);
    bench::out() << QStringLiteral(
                        "  small JSON request, six in flight   %1 requests/s  (%2 failures)")
                        .arg(4000 / six * 1000, 8, 'f', 0)
                        .arg(failures)
                 << Qt::endl;

    // Kept apart from failures and not printed: an answer to an unknown path is not expected to be
    // a success, so this count would only mislead.
    int unknownFailures = 0;
    // Sent as an empty POST like the token login below, with the same count and one at a time, so
    // the two totals can be divided directly.
    const double baseline = client.run(
        1000, 1, [&] { return client.send(QStringLiteral("acl/login/none"), ""); },
        &unknownFailures);
    const double tokens = client.run(
        1000, 1, [&] { return client.send(QStringLiteral("acl/login/token"), "", token); },
        &failures);
    bench::out() << QStringLiteral("  1,000 sequential token logins       %1 ms  (%2 failures)")
                        .arg(tokens, 8, 'f', 1)
                        .arg(failures)
                 << Qt::endl;
    bench::out()
        << QStringLiteral(
               "  1,000 requests to an unknown path   %1 ms  (baseline; token logins take %2 x)")
               .arg(baseline, 8, 'f', 1)
               .arg(tokens / baseline, 0, 'f', 2)
        << Qt::endl;
    // The login request carries the MD5 of the password as uppercase hex, whereas the control call
    // that made the user was given the password itself.
    const QByteArray login =
        QJsonDocument(QJsonObject{{QStringLiteral("email"), QStringLiteral("bench@pennora.cn")},
                                  {QStringLiteral("password"),
                                   QString::fromLatin1(
                                       QCryptographicHash::hash("secret1", QCryptographicHash::Md5)
                                           .toHex()
                                           .toUpper())}})
            .toJson(QJsonDocument::Compact);
    const double passwords = client.run(
        50, 1, [&] { return client.send(QStringLiteral("acl/login/email"), login); }, &failures);
    bench::out() << QStringLiteral(
                        "  password login (PBKDF2, 60,000 rounds) %1 ms each  (%2 failures)")
                        .arg(passwords / 50, 6, 'f', 1)
                        .arg(failures)
                 << Qt::endl;

    // Rankings: 2,000 users with 10 records each today.
    const int rankedUsers = 2000;
    // The users and records are made by direct calls on the service's thread, not over HTTP, and
    // outside the timed runs. The block returns when they are all in, so the ranking requests find
    // the full data.
    QMetaObject::invokeMethod(
        service,
        [&] {
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            for (int u = 0; u < rankedUsers; ++u) {
                const QJsonObject made =
                    service->control(QStringLiteral("user"),
                                     {{QStringLiteral("email"), QStringLiteral("r%1@b.cn").arg(u)},
                                      {QStringLiteral("name"), QStringLiteral("写手%1").arg(u)}});
                const qint64 id = made.value(QStringLiteral("data"))
                                      .toObject()
                                      .value(QStringLiteral("user"))
                                      .toObject()
                                      .value(QStringLiteral("id"))
                                      .toInteger();
                QJsonArray list;
                // The counts vary so that users get different totals: record 0 of user 100 has
                // 700, that of user 130 has 910 % 900 = 10. Users 900 apart get equal lists, so
                // the rankings also meet ties.
                for (int r = 0; r < 10; ++r) {
                    list.append(QJsonObject{{QStringLiteral("id"), r},
                                            {QStringLiteral("count"), (u * 7 + r * 13) % 900},
                                            {QStringLiteral("createAt"), now - 1000 * (r + 1)},
                                            {QStringLiteral("useTime"), 60000},
                                            {QStringLiteral("isBlackHome"), false}});
                }
                service->control(
                    QStringLiteral("day-records"),
                    {{QStringLiteral("userId"), id}, {QStringLiteral("addList"), list}});
                // The list given to the asking user is that of user 0: counts 0, 13, up to 117,
                // together 585. Users 900 and 1800 have the same total.
                if (u == 0) {
                    // The asking user ranks too, so its own place is counted.
                    const QJsonValue self = user.value(QStringLiteral("data"))
                                                .toObject()
                                                .value(QStringLiteral("user"))
                                                .toObject()
                                                .value(QStringLiteral("id"));
                    service->control(
                        QStringLiteral("day-records"),
                        {{QStringLiteral("userId"), self}, {QStringLiteral("addList"), list}});
                }
            }
        },
        Qt::BlockingQueuedConnection);
    // Measured again after the users were added, so the rankings are compared with a small request
    // answered by a service holding the same data.
    const double base = client.run(1000, 1, appMsg, &failures);
    bench::out() << QStringLiteral(
                        "  rankings of %1 users (10 records each today), 1,000 requests each:")
                        .arg(rankedUsers)
                 << Qt::endl;
    for (const char *path : {"user/action/dayCountRank", "user/action/allCountRank",
                             "user/action/exprRank", "user/action/userDayCountRank"}) {
        const QString route = QString::fromLatin1(path);
        const auto rank = [&] { return client.send(route, "", token); };
        const double sequential = client.run(1000, 1, rank, &failures);
        // Copied because the next run() sets failures back to 0; the line printed adds both runs.
        const int sequentialFailures = failures;
        const double parallel = client.run(1000, 6, rank, &failures);
        bench::out() << QStringLiteral(
                            "    %1 %2 requests/s one at a time (%3 x the small request's time),"
                            " %4 requests/s six in flight  (%5 failures)")
                            .arg(route, -30)
                            .arg(1000 / sequential * 1000, 7, 'f', 0)
                            .arg(sequential / base, 0, 'f', 2)
                            .arg(1000 / parallel * 1000, 7, 'f', 0)
                            .arg(sequentialFailures + failures)
                     << Qt::endl;
    }

    // The largest book upload taken: one volume and new chapter records up to the bound.
    QJsonArray chapters;
    // The volume is a record as well, so one is taken off: with a bound of 10 this would make 9
    // chapters and 1 volume.
    for (int i = 0; i < CloudQuota::MAX_RECORDS - 1; ++i)
        chapters.append(QJsonObject{{QStringLiteral("chapId"), 0},
                                    {QStringLiteral("chapName"), QStringLiteral("第%1章").arg(i)}});
    const QJsonObject volume{{QStringLiteral("subId"), 0},
                             {QStringLiteral("subName"), QStringLiteral("正文")},
                             {QStringLiteral("uploadChaps"), chapters}};
    // Serialized before the run, so building the JSON is not part of the time measured.
    const QByteArray largest =
        QJsonDocument(QJsonObject{{QStringLiteral("bookId"), 0},
                                  {QStringLiteral("bookName"), QStringLiteral("长书")},
                                  {QStringLiteral("uploadSubs"), QJsonArray{volume}}})
            .toJson(QJsonDocument::Compact);
    QJsonObject stored;
    // Wraps client.send() to keep the "data" of the latest upload's answer in stored, where later
    // uploads read the ids. Each upload replaces it, so an upload that fails leaves the following
    // ones without a usable book id.
    const auto send = [&](const QByteArray &body) {
        QNetworkReply *reply = client.send(QStringLiteral("cloud/action/uploadMsg"), body, token);
        QObject::connect(reply, &QNetworkReply::finished, [&stored, reply] {
            // peek() leaves the body in the reply for the readAll() in run(). This slot is
            // connected first and so runs first; reading the data here would make run() count a
            // failure. Both parses fall inside the measured time.
            stored = QJsonDocument::fromJson(reply->peek(reply->bytesAvailable()))
                         .object()
                         .value(QStringLiteral("data"))
                         .toObject();
        });
        return reply;
    };
    // A single request, so its time over baseline tells how many thousand plain requests fit in
    // it: 600 ms against a baseline of 300 ms prints 2.00, the time of 2,000 of them.
    const double upload = client.run(
        1, 1, [&] { return send(largest); }, &failures);
    bench::out() << QStringLiteral(
                        "  book upload of %1 records (new chapters) %2 ms  (%3 x the 1,000-request"
                        " baseline; %4 failures)")
                        .arg(CloudQuota::MAX_RECORDS)
                        .arg(upload, 8, 'f', 0)
                        .arg(upload / baseline, 0, 'f', 2)
                        .arg(failures)
                 << Qt::endl;

    // The most placements one upload takes, each new chapter put first in that volume:
    // every placement moves the whole volume.
    QJsonArray placed;
    // One less than the bound, because the volume carries an "order" too and takes one of the
    // placements.
    for (int i = 0; i < CloudQuota::MAX_PLACED_RECORDS - 1; ++i)
        placed.append(QJsonObject{{QStringLiteral("chapId"), 0},
                                  {QStringLiteral("chapName"), QStringLiteral("新%1").arg(i)},
                                  {QStringLiteral("order"), 0}});
    const QJsonValue storedVolume = stored.value(QStringLiteral("uploadSubs")).toArray().at(0);
    // Taken now, before the placing upload overwrites stored: the chain below is built from the
    // chapters of the first upload, without those placed in between.
    const QJsonArray storedChapters = storedVolume[QStringLiteral("uploadChaps")].toArray();
    const QByteArray placing =
        QJsonDocument(
            QJsonObject{{QStringLiteral("bookId"), stored.value(QStringLiteral("bookId"))},
                        {QStringLiteral("bookName"), QStringLiteral("长书")},
                        {QStringLiteral("uploadSubs"),
                         QJsonArray{QJsonObject{
                             {QStringLiteral("subId"), storedVolume[QStringLiteral("subId")]},
                             {QStringLiteral("subName"), QStringLiteral("正文")},
                             {QStringLiteral("order"), 0},
                             {QStringLiteral("uploadChaps"), placed}}}}})
            .toJson(QJsonDocument::Compact);
    const double placingTime = client.run(
        1, 1, [&] { return send(placing); }, &failures);
    bench::out() << QStringLiteral("  partial upload placing %1 new chapters first in that volume"
                                   " %2 ms  (%3 x the baseline; %4 failures)")
                        .arg(placed.size())
                        .arg(placingTime, 8, 'f', 0)
                        .arg(placingTime / baseline, 0, 'f', 2)
                        .arg(failures)
                 << Qt::endl;

    // Every stored chapter sent again after the one before it, last first: one chain of
    // "after" through the whole volume.
    QJsonArray chained;
    // Stored ids 11, 12, 13 are sent as 13 after 12, 12 after 11, and 11 after 0, so each entry
    // names a chapter that comes later in the list. The index has to be signed: it reaches -1 to
    // end the loop, and starts there when nothing was stored.
    for (qsizetype i = storedChapters.size() - 1; i >= 0; --i) {
        const QJsonValue chapter = storedChapters.at(i);
        chained.append(QJsonObject{
            {QStringLiteral("chapId"), chapter[QStringLiteral("chapId")]},
            {QStringLiteral("chapName"), chapter[QStringLiteral("chapName")]},
            {QStringLiteral("after"),
             i > 0 ? storedChapters.at(i - 1)[QStringLiteral("chapId")] : QJsonValue(0)}});
    }
    const QByteArray chaining =
        QJsonDocument(
            QJsonObject{{QStringLiteral("bookId"), stored.value(QStringLiteral("bookId"))},
                        {QStringLiteral("bookName"), QStringLiteral("长书")},
                        {QStringLiteral("keepPlaces"), true},
                        {QStringLiteral("uploadSubs"),
                         QJsonArray{QJsonObject{
                             {QStringLiteral("subId"), storedVolume[QStringLiteral("subId")]},
                             {QStringLiteral("subName"), QStringLiteral("正文")},
                             {QStringLiteral("uploadChaps"), chained}}}}})
            .toJson(QJsonDocument::Compact);
    // Here neither the volume nor its chapters carry an "order"; the places come from "after"
    // alone, unlike in the placing upload above.
    const double chainingTime = client.run(
        1, 1, [&] { return send(chaining); }, &failures);
    bench::out() << QStringLiteral("  upload sending %1 chapters each after the one before it"
                                   " %2 ms  (%3 x the baseline; %4 failures)")
                        .arg(chained.size())
                        .arg(chainingTime, 8, 'f', 0)
                        .arg(chainingTime / baseline, 0, 'f', 2)
                        .arg(failures)
                 << Qt::endl;

    // New chapters sent with their keys into a new volume of that book, then the same upload
    // again, as after a lost answer: each key finds the record the first upload made.
    for (const int count : {2000, 20000}) {
        // The keys contain the count, as in "bench2000-1" and "bench20000-1", so the second round
        // does not meet the keys of the first and its first upload is again one of new chapters.
        QJsonArray keyed;
        for (int i = 0; i < count; ++i)
            keyed.append(QJsonObject{
                {QStringLiteral("chapId"), 0},
                {QStringLiteral("chapName"), QStringLiteral("键%1").arg(i)},
                {QStringLiteral("position"), i + 1},
                {QStringLiteral("localKey"), QStringLiteral("bench%1-%2").arg(count).arg(i + 1)}});
        const QByteArray keyedBook =
            QJsonDocument(
                QJsonObject{{QStringLiteral("bookId"), stored.value(QStringLiteral("bookId"))},
                            {QStringLiteral("bookName"), QStringLiteral("长书")},
                            {QStringLiteral("keepPlaces"), true},
                            {QStringLiteral("uploadSubs"),
                             QJsonArray{QJsonObject{
                                 {QStringLiteral("subId"), 0},
                                 {QStringLiteral("subName"), QStringLiteral("键卷%1").arg(count)},
                                 {QStringLiteral("localKey"), QStringLiteral("bench%1").arg(count)},
                                 {QStringLiteral("uploadChaps"), keyed}}}}})
                .toJson(QJsonDocument::Compact);
        const double made = client.run(
            1, 1, [&] { return send(keyedBook); }, &failures);
        const int madeFailures = failures;
        // The body is byte for byte the one just sent, with "chapId" still 0, so the "localKey"
        // values are what ties these chapters to the stored ones.
        const double again = client.run(
            1, 1, [&] { return send(keyedBook); }, &failures);
        bench::out() << QStringLiteral("  partial upload of %1 new chapters with keys %2 ms,"
                                       " the same again (every key found) %3 ms  (%4 failures)")
                            .arg(count, 6)
                            .arg(made, 8, 'f', 0)
                            .arg(again, 8, 'f', 0)
                            .arg(madeFailures + failures)
                     << Qt::endl;
    }

    // Deleted on its own thread, as a QObject living in a thread with a running event loop should
    // be. This must come before quit(): without that event loop the blocking call would wait
    // forever.
    QMetaObject::invokeMethod(
        service, [service] { delete service; }, Qt::BlockingQueuedConnection);
    thread.quit();
    // A QThread destroyed while still running aborts the program, so main waits for its end before
    // the locals go out of scope.
    thread.wait();
    return 0;
}
