// Figures of the service client against the local pennora-service over TLS:
// requests per second of a small JSON request through HttpClient (one and
// eight in flight), against a bare QNetworkAccessManager request of the same
// URL measured in the same run, and the time of 1,000 sequential token logins.
// Usage: bench_httpclient [requests]   (default 2000)

#include "bench/net/benchlogin.h"
#include "net/cloudconfig.h"
#include "net/cloudutil.h"
#include "net/httpclient.h"
#include "tests/support/servicefixture.h"
#include "tests/support/testworld.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTextStream>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

// Runs `total` requests with at most `inFlight` outstanding; start(done) sends
// one and calls done() when it is answered. Returns the seconds taken.
double drive(int total, int inFlight, const std::function<void(std::function<void()>)> &start)
{
    int sent = 0;
    int answered = 0;
    QEventLoop loop;
    std::function<void()> next;
    next = [&]() {
        ++answered;
        if (answered == total)
            loop.quit();
        else if (sent < total)
            ++sent, start(next);
    };
    QElapsedTimer timer;
    timer.start();
    for (; sent < std::min(inFlight, total);)
        ++sent, start(next);
    loop.exec();
    return timer.nsecsElapsed() / 1e9;
}

void reportRate(const QString &what, int requests, double seconds, double baseline = 0)
{
    const double rate = requests / seconds;
    bench::out() << QStringLiteral("  %1 %2 req/s  (%3 ms each)")
                        .arg(what, -52)
                        .arg(rate, 9, 'f', 0)
                        .arg(seconds * 1000 / requests, 6, 'f', 2);
    if (baseline > 0)
        bench::out() << QStringLiteral("  ratio to bare %1").arg(rate / baseline, 0, 'f', 2);
    bench::out() << Qt::endl;
}

} // namespace

int main(int argc, char *argv[])
{
    TestWorld world; // private settings and program folder: never the user's own
    QApplication app(argc, argv);
    const int requests = bench::countArgument(argc, argv, 2000);

    ServiceFixture service;
    const auto user = startAndLogIn(service, QStringLiteral("bench"));
    if (!user)
        return 1;

    const QString path = QStringLiteral("push/appMsg/getAppMsg?name=window_version");
    const QString url = CloudConfig::baseUrl() + path;
    bool allOk = true;
    const auto viaCloudUtil = [&](std::function<void()> done) {
        CloudUtil::get(path, HttpParams(),
                       [done, &allOk](const QJsonValue &, bool ok, const QString &) {
                           allOk = allOk && ok;
                           done();
                       });
    };
    QNetworkAccessManager bare;
    const QSslConfiguration tls = CloudConfig::sslConfiguration();
    const auto viaBareManager = [&](std::function<void()> done) {
        QNetworkRequest request{QUrl(url)};
        request.setSslConfiguration(tls);
        QNetworkReply *reply = bare.get(request);
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply, done, &allOk]() {
            allOk = allOk && reply->error() == QNetworkReply::NoError;
            reply->deleteLater();
            done();
        });
    };

    bench::out() << "Service client against the local pennora-service (TLS, verification on), "
                 << requests << " requests per figure" << Qt::endl;
    drive(50, 8, viaCloudUtil); // warm up connections and sessions
    drive(50, 8, viaBareManager);

    for (int inFlight : {1, 8}) {
        const double bareSeconds = drive(requests, inFlight, viaBareManager);
        const double clientSeconds = drive(requests, inFlight, viaCloudUtil);
        const double bareRate = requests / bareSeconds;
        reportRate(QStringLiteral("bare QNetworkAccessManager GET, %1 in flight").arg(inFlight),
                   requests, bareSeconds);
        reportRate(QStringLiteral("CloudUtil::get small JSON, %1 in flight").arg(inFlight),
                   requests, clientSeconds, bareRate);
    }

    std::vector<double> each;
    each.reserve(1000);
    QElapsedTimer one;
    const double tokenSeconds = drive(1000, 1, [&](std::function<void()> done) {
        one.start();
        CloudUtil::loginToken([done, &each, &one, &allOk](bool ok, const QString &) {
            each.push_back(one.nsecsElapsed() / 1e6);
            allOk = allOk && ok;
            done();
        });
    });
    const bench::Figures tokenFigures = bench::figures(each);
    bench::out() << QStringLiteral("  %1 %2 s  (median %3 ms, p95 %4 ms)")
                        .arg(QStringLiteral("1,000 sequential loginToken requests"), -52)
                        .arg(tokenSeconds, 9, 'f', 2)
                        .arg(tokenFigures.median, 0, 'f', 2)
                        .arg(tokenFigures.p95, 0, 'f', 2)
                 << Qt::endl;
    // What each token login stores locally (two settings writes), without the network.
    QElapsedTimer store;
    store.start();
    for (int i = 0; i < 200; ++i)
        CloudUtil::saveLogin(user->token, user->record);
    bench::out() << QStringLiteral("  %1 %2 ms each")
                        .arg(QStringLiteral("CloudUtil::saveLogin alone (200 calls)"), -52)
                        .arg(store.nsecsElapsed() / 1e6 / 200, 9, 'f', 2)
                 << Qt::endl;
    if (!allOk)
        bench::out() << "  (some requests failed: figures are not meaningful)" << Qt::endl;
    return allOk ? 0 : 1;
}
