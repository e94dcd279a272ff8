// The competition channel's round trip against the local pennora-service over
// TLS: from the service sending a frame to PkWebSocketClient having parsed it
// into a PkNotice, median and 95th percentile over 1,000 frames, against a
// bare QWebSocket on the same channel measured in the same run.
// Usage: bench_channel [frames]   (default 1000)

#include "bench/net/benchlogin.h"
#include "net/cloudconfig.h"
#include "net/cloudutil.h"
#include "net/pkwebsocketclient.h"
#include "tests/support/servicefixture.h"
#include "tests/support/testworld.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTextStream>
#include <QTimer>
#include <QWebSocket>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

struct Figures
{
    double median = 0;
    double p95 = 0;
    int lost = 0;
};

// Sends `frames` frames one at a time; each round trip ends when arrived()
// reports the frame's number. Times are in microseconds.
Figures measure(ServiceFixture &service, qint64 userId, int frames,
                std::function<void(std::function<void(int)>)> listen)
{
    std::vector<double> times;
    times.reserve(frames);
    int lost = 0;
    int expected = -1;
    QEventLoop loop;
    listen([&](int number) {
        if (number == expected)
            loop.quit();
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    for (int i = 0; i < frames; ++i) {
        expected = i;
        const QJsonObject frame{{QStringLiteral("type"), 206},
                                {QStringLiteral("msg"), QString::number(i)},
                                {QStringLiteral("fromUserId"), 1},
                                {QStringLiteral("time"), 0}};
        clock.start();
        service.control(QStringLiteral("push-frame"),
                        {{QStringLiteral("channel"), QStringLiteral("pk")},
                         {QStringLiteral("userId"), userId},
                         {QStringLiteral("frame"), frame}});
        guard.start(5000);
        loop.exec();
        if (!guard.isActive()) {
            ++lost;
            continue;
        }
        guard.stop();
        times.push_back(clock.nsecsElapsed() / 1000.0);
    }
    Figures figures;
    figures.lost = lost;
    const bench::Figures timed = bench::figures(times);
    figures.median = timed.median;
    figures.p95 = timed.p95;
    return figures;
}

void report(const QString &what, const Figures &figures, double baseline = 0)
{
    bench::out() << QStringLiteral("  %1 median %2 us  p95 %3 us")
                        .arg(what, -34)
                        .arg(figures.median, 8, 'f', 0)
                        .arg(figures.p95, 8, 'f', 0);
    if (baseline > 0)
        bench::out()
            << QStringLiteral("  ratio to bare %1").arg(figures.median / baseline, 0, 'f', 2);
    if (figures.lost)
        bench::out() << QStringLiteral("  (%1 lost)").arg(figures.lost);
    bench::out() << Qt::endl;
}

} // namespace

int main(int argc, char *argv[])
{
    TestWorld world; // private settings and program folder: never the user's own
    QApplication app(argc, argv);
    const int frames = bench::countArgument(argc, argv, 1000);

    ServiceFixture service;
    const auto user = startAndLogIn(service, QStringLiteral("secret1"));
    if (!user)
        return 1;
    const qint64 userId = user->id();

    bench::out()
        << QStringLiteral("Competition channel round trip, %1 frames, wss on loopback").arg(frames)
        << Qt::endl;

    // Baseline: a bare socket that only reads the frame's number.
    Figures bare;
    {
        QWebSocket socket;
        socket.setSslConfiguration(CloudConfig::sslConfiguration());
        socket.open(QUrl(CloudConfig::pkChannelUrl() + QLatin1Char('/') + user->token));
        if (!bench::waitFor([&] { return socket.isValid(); }, 10000)) {
            bench::out() << "bare socket did not connect" << Qt::endl;
            return 1;
        }
        bare = measure(service, userId, frames, [&](std::function<void(int)> arrived) {
            QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket,
                             [arrived](const QString &text) {
                                 const int at = text.indexOf(QLatin1String("\"msg\":\""));
                                 arrived(text.mid(at + 7).section(QLatin1Char('"'), 0, 0).toInt());
                             });
        });
        socket.close();
        bench::waitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, 3000);
    }
    report(QStringLiteral("bare QWebSocket"), bare);

    // The client connects from its constructor; the signal comes from the event loop.
    PkWebSocketClient client;
    bool open = false;
    QObject::connect(&client, &PkWebSocketClient::pkRoomConnected, [&] { open = true; });
    if (!bench::waitFor([&] { return open; }, 10000)) {
        bench::out() << "client did not connect" << Qt::endl;
        return 1;
    }
    const Figures parsed = measure(service, userId, frames, [&](std::function<void(int)> arrived) {
        QObject::connect(&client, &PkWebSocketClient::onNoticeReceive, &client,
                         [arrived](const PkNotice &notice) { arrived(notice.getMsg().toInt()); });
    });
    report(QStringLiteral("PkWebSocketClient to PkNotice"), parsed, bare.median);
    client.doDisconnect();
    return 0;
}
