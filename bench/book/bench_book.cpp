// Figures of the book model: counting, saving a long chapter, opening big books.
// Prints medians and 95th percentiles in milliseconds.
#include "book/wordcounter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>
#include <algorithm>
#include <functional>
#include <vector>

namespace {

QTextStream out(stdout);

struct Figures
{
    double median = 0;
    double p95 = 0;
};

Figures measure(int runs, const std::function<void()> &work)
{
    std::vector<double> ms;
    ms.reserve(runs);
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        work();
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    Figures f;
    f.median = ms[ms.size() / 2];
    f.p95 = ms[std::min(ms.size() - 1, size_t(ms.size() * 0.95))];
    return f;
}

void report(const QString &what, const Figures &f)
{
    out << what.leftJustified(48) << " median " << QString::number(f.median, 'f', 3) << " ms   p95 "
        << QString::number(f.p95, 'f', 3) << " ms\n";
    out.flush();
}

// A chapter-like text: Chinese prose with punctuation, some ASCII words and blanks.
QString sampleText(int length)
{
    const QString piece =
        QString::fromUtf8("　　他说：“今天的风很大，我们明天再走。”OK, fine… 😀\n");
    QString text;
    text.reserve(length + piece.size());
    while (text.size() < length)
        text += piece;
    text.truncate(length);
    return text;
}

void benchCounting()
{
    const QString text = sampleText(60000);
    volatile int sink = 0;
    for (int mode = 0; mode <= 4; ++mode)
        report(QString("count 60000 chars, mode %1").arg(mode),
               measure(200, [&] { sink = sink + WordCounter::count(text, mode); }));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    benchCounting();
    return 0;
}
