#pragma once

// What the benchmark programs share: timing a piece of work over several runs,
// the figures of a list of times, printing them in aligned rows, and a few
// set-up steps (an SQL statement, waiting for the event loop).

#include <QSqlDatabase>
#include <QString>
#include <QTextStream>
#include <QVariantList>

#include <functional>
#include <utility>
#include <vector>

namespace bench {

// Standard output, where every figure goes.
QTextStream &out();

// The figures of a list of times, in the list's unit.
struct Figures
{
    double median = 0;
    double p95 = 0;
    double best = 0;      // the fastest run: what the work costs when nothing else runs
    double cpuMedian = 0; // this thread's processor time (measure only), steadier on a busy machine
};

// Empty lists give 0.
double median(std::vector<double> values);
double percentile(std::vector<double> values, double p);
double maximum(const std::vector<double> &values);
Figures figures(const std::vector<double> &values);

// This thread's processor time in milliseconds.
double threadCpuMs();

// The milliseconds of each of `runs` calls of work.
std::vector<double> timeRuns(int runs, const std::function<void(int run)> &work);
std::vector<double> timeRuns(int runs, const std::function<void()> &work);
// The figures of `runs` calls of work in milliseconds, with the processor time.
Figures measure(int runs, const std::function<void(int run)> &work);
Figures measure(int runs, const std::function<void()> &work);
// The figures of two works timed in turn, a b a b …, `runs` calls of each: a machine
// whose speed drifts slows both alike, so their ratio holds.
std::pair<Figures, Figures> measureInTurn(int runs, const std::function<void(int run)> &a,
                                          const std::function<void(int run)> &b);
// The median milliseconds of `runs` calls of work.
double medianMs(int runs, const std::function<void()> &work);

// A row starts with its label padded to this many characters (default 56).
void setLabelWidth(int width);
// "label  median 1.234 ms   p95 2.345 ms"
void report(const QString &what, const Figures &f, const QString &unit = QStringLiteral("ms"));
// The same with the fastest run and the processor time.
void reportWithCpu(const QString &what, const Figures &f);
// "label  1.23 ms"
void reportValue(const QString &what, double value, const QString &unit = QStringLiteral("ms"),
                 int decimals = 2);
// "label  1.23", a ratio of two figures of the same run.
void reportRatio(const QString &what, double value);

// The program's first argument, a count of at least 10; fallback without one.
int countArgument(int argc, char *argv[], int fallback);

// Runs one statement with its values bound in order. A failure ends the
// program: a benchmark cannot go on without its data.
void exec(const QSqlDatabase &db, const QString &sql, const QVariantList &values = {});

// Spins the event loop until done() holds or ms have passed (a busy loop, so
// that a figure taken right after it is not late by a wait); whether it held.
bool waitFor(const std::function<bool()> &done, int ms);

} // namespace bench
