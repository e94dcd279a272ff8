/*
 * Times pieces of work and prints the results as text rows. The timing functions collect one
 * wall-clock value per call in milliseconds, figures reduces such a list to median, p95 and
 * fastest run, and the measure functions add the processor time, which figures leaves at 0. The
 * report functions share one output stream and one label width, so setLabelWidth affects only the
 * rows printed after it.
 */
#include "bench/support/benchsupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <ctime>

namespace bench {

namespace {
int labelWidth = 56;

QString label(const QString &what)
{
    // leftJustified pads but does not cut, so a label longer than the width pushes its figures to
    // the right.
    return what.leftJustified(labelWidth);
}

QString number(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}
} // namespace

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // With an even count this takes the upper of the two middle values, not their mean: 1, 2, 3, 4
    // gives index 2, so 3.
    return values[values.size() / 2];
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // A truncated rank without interpolation: 10 values at 0.95 give index 9, the largest. The min
    // keeps p = 1 from indexing one past the end.
    return values[std::min(values.size() - 1, size_t(double(values.size()) * p))];
}

double maximum(const std::vector<double> &values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

Figures figures(const std::vector<double> &values)
{
    Figures f;
    if (values.empty())
        return f;
    f.median = median(values);
    f.p95 = percentile(values, 0.95);
    f.best = *std::min_element(values.begin(), values.end());
    return f;
}

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

std::vector<double> timeRuns(int runs, const std::function<void(int)> &work)
{
    std::vector<double> ms;
    // A negative count would turn into a huge size_t in reserve; taken as 0, it runs nothing and
    // returns an empty list.
    ms.reserve(size_t(std::max(runs, 0)));
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work(i);
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return ms;
}

std::vector<double> timeRuns(int runs, const std::function<void()> &work)
{
    // The lambda takes an int, which selects the overload above; the run number is dropped.
    return timeRuns(runs, [&work](int) { work(); });
}

Figures measure(int runs, const std::function<void(int)> &work)
{
    std::vector<double> cpu;
    cpu.reserve(size_t(std::max(runs, 0)));
    // The processor clock is read inside the timed call, so the wall times include its two
    // readings.
    const std::vector<double> ms = timeRuns(runs, [&](int i) {
        const double start = threadCpuMs();
        work(i);
        cpu.push_back(threadCpuMs() - start);
    });
    Figures f = figures(ms);
    f.cpuMedian = median(cpu);
    return f;
}

Figures measure(int runs, const std::function<void()> &work)
{
    return measure(runs, [&work](int) { work(); });
}

std::pair<Figures, Figures> measureInTurn(int runs, const std::function<void(int)> &a,
                                          const std::function<void(int)> &b)
{
    std::vector<double> ms[2];
    std::vector<double> cpu[2];
    for (int i = 0; i < runs; ++i) {
        int which = 0;
        for (const auto *work : {&a, &b}) {
            QElapsedTimer timer;
            timer.start();
            const double start = threadCpuMs();
            (*work)(i);
            cpu[which].push_back(threadCpuMs() - start);
            // The index moves on only here, once both lists have their value for this work.
            ms[which++].push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    }
    std::pair<Figures, Figures> result{figures(ms[0]), figures(ms[1])};
    result.first.cpuMedian = median(cpu[0]);
    result.second.cpuMedian = median(cpu[1]);
    return result;
}

double medianMs(int runs, const std::function<void()> &work)
{
    return median(timeRuns(runs, work));
}

void setLabelWidth(int width)
{
    labelWidth = width;
}

void report(const QString &what, const Figures &f, const QString &unit)
{
    out() << label(what) << " median " << number(f.median, 3) << ' ' << unit << "   p95 "
          << number(f.p95, 3) << ' ' << unit << '\n';
    out().flush();
}

void reportWithCpu(const QString &what, const Figures &f)
{
    out() << label(what) << " median " << number(f.median, 3) << " ms   p95 " << number(f.p95, 3)
          << " ms   best " << number(f.best, 3) << " ms   cpu " << number(f.cpuMedian, 3)
          << " ms\n";
    out().flush();
}

void reportValue(const QString &what, double value, const QString &unit, int decimals)
{
    out() << label(what) << ' ' << number(value, decimals) << ' ' << unit << '\n';
    out().flush();
}

void reportRatio(const QString &what, double value)
{
    out() << label(what) << ' ' << number(value, 2) << '\n';
    out().flush();
}

int countArgument(int argc, char *argv[], int fallback)
{
    // Text that is not a number converts to 0 and so ends up as 10, not as fallback.
    return argc > 1 ? std::max(10, QByteArray(argv[1]).toInt()) : fallback;
}

void exec(const QSqlDatabase &db, const QString &sql, const QVariantList &values)
{
    QSqlQuery q(db);
    q.prepare(sql);
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec())
        qFatal("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
}

bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    // Asked again, since the last batch of events may have met the condition just as the time ran
    // out. done is called many times, so it must bear repeated calls.
    return done();
}

} // namespace bench
