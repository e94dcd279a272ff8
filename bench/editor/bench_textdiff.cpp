// Figures of the text comparison: differences of two 60,000-character
// chapters at several amounts of revision, and of two unrelated texts.
// Prints medians and 95th percentiles in milliseconds, the length of the
// edit script and how many runs ran into the one-second deadline.
#include "bench/support/benchsupport.h"
#include "editor/textdiff.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int kChapterLength = 60000;

// Chinese prose with Zipf-like character frequencies, full-width punctuation
// and a paragraph break about every hundred characters.
QString chapterText(QRandomGenerator &random, int length)
{
    // Order matters here: the draw below favours low indexes, so characters near the front come up
    // most.
    static const QString common =
        QString::fromUtf8("的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可"
                          "主发年动同工也能下过"
                          "子说产种面而方后多定行学法所民得经十三之进着等部度家电力里如水化高自二理"
                          "起小物现实加量都两体"
                          "制机当使点从业本去把性好应开它合还因由其些然前外天政四日那社义事平形相全"
                          "表间样与关各重新线内");
    // Repeated marks act as weights: of the ten, three are commas and two are full stops.
    static const QString marks = QString::fromUtf8("，，，。。！？“”：");
    QString text;
    text.reserve(length);
    int sincePara = 0;
    while (text.size() < length) {
        // No break comes before 41 characters; after that each step has a chance of 1 in 100,
        // which makes a paragraph about 140 characters on average. The pieces of up to 10
        // characters that revise() asks for therefore never hold one.
        if (sincePara > 40 && random.bounded(100) == 0) {
            text += QStringLiteral("\n\u3000\u3000");
            sincePara = 0;
            continue;
        }
        if (random.bounded(12) == 0) {
            text += marks[random.bounded(int(marks.size()))];
        } else {
            // Zipf-like: small indexes far more often.
            const double u = random.generateDouble();
            // Cubing pulls the draw towards zero: u = 0.5 gives 0.125, so half of the draws fall
            // in the first eighth of the list. The min keeps the index inside the list should the
            // product round up to its size.
            const int index =
                std::min(int(common.size()) - 1, int(std::pow(u, 3.0) * common.size()));
            text += common[index];
        }
        ++sincePara;
    }
    // A break adds three units at once, so the loop can overshoot by two.
    text.truncate(length);
    return text;
}

// `edits` scattered edits of 1-10 characters (replace, insert or delete).
QString revise(QRandomGenerator &random, QString text, int edits)
{
    QString piece;
    for (int e = 0; e < edits; ++e) {
        const int length = int(random.bounded(1, 11));
        // Uses the current size, as inserts and removals change it. The run ends before the last
        // character, so replace and remove stay within the text, provided it is longer than 10
        // characters.
        const int at = int(random.bounded(int(text.size()) - length));
        // Drawn even when the edit turns out to be a removal, so moving it into the cases would
        // change the random sequence and every later text.
        piece = chapterText(random, length);
        switch (random.bounded(3)) {
        case 0:
            text.replace(at, length, piece);
            break;
        case 1:
            text.insert(at, piece);
            break;
        default:
            text.remove(at, length);
            break;
        }
    }
    return text;
}

// The times and overDeadline cover all runs of a case, while pieces and editedUnits describe the
// script of the last run.
struct Row
{
    double median = 0;
    double p95 = 0;
    int pieces = 0;
    int editedUnits = 0;
    int overDeadline = 0;
};

Row measure(const QString &a, const QString &b, bool checklines, int runs)
{
    std::vector<double> ms;
    Row row;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        // The deadline is in seconds, while the check below compares milliseconds; change the two
        // together. The clock is read before the script is verified, so that work is not timed.
        const QList<TextDiff::Diff> diffs = TextDiff::diffMain(a, b, checklines, 1.0);
        const double elapsed = timer.nsecsElapsed() / 1e6;
        ms.push_back(elapsed);
        if (elapsed >= 1000.0)
            ++row.overDeadline;
        // The script must rebuild both texts exactly. A mismatch is only printed; its time still
        // enters the figures.
        if (TextDiff::text1(diffs) != a || TextDiff::text2(diffs) != b) {
            bench::out() << "  INVALID SCRIPT\n";
            bench::out().flush();
        }
        row.pieces = TextDiff::editCount(diffs);
        // Starts again in each run, otherwise the units would add up over the runs.
        row.editedUnits = 0;
        for (const TextDiff::Diff &d : diffs) {
            // Deleted and inserted text both count: five characters exchanged for five others make
            // 10 units.
            if (d.operation != TextDiff::Equal)
                row.editedUnits += int(d.text.size());
        }
    }
    const bench::Figures figures = bench::figures(ms);
    row.median = figures.median;
    row.p95 = figures.p95;
    return row;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The fixed seed gives the same texts on each start, so figures of different builds can be
    // compared.
    QRandomGenerator random(20261214);
    const QString base = chapterText(random, kChapterLength);

    struct Case
    {
        QString name;
        QString revised;
        int runs;
    };
    // The braces evaluate their entries in order and all draw from one generator, so a case added
    // in front changes the texts of those after it.
    const QList<Case> cases = {
        {QStringLiteral("1 edit"), revise(random, base, 1), 21},
        {QStringLiteral("100 edits"), revise(random, base, 100), 21},
        {QStringLiteral("5,000 edits"), revise(random, base, 5000), 7},
        {QStringLiteral("unrelated text"), chapterText(random, kChapterLength), 5},
    };

    bench::out()
        << "Text difference of two " << kChapterLength
        << "-character chapters (deadline 1 s; pieces = edits in the script, units = edited "
           "UTF-16 units)\n";
    // These column widths are repeated in the rows below and have to match them.
    bench::out() << QStringLiteral("case").leftJustified(16)
                 << QStringLiteral("lines").leftJustified(7)
                 << QStringLiteral("median ms").rightJustified(11)
                 << QStringLiteral("p95 ms").rightJustified(11)
                 << QStringLiteral("pieces").rightJustified(9)
                 << QStringLiteral("units").rightJustified(9)
                 << QStringLiteral("over 1 s").rightJustified(10) << "\n";
    for (const Case &c : cases) {
        for (const bool checklines : {true, false}) {
            const Row row = measure(base, c.revised, checklines, c.runs);
            bench::out()
                << c.name.leftJustified(16)
                << (checklines ? QStringLiteral("on") : QStringLiteral("off")).leftJustified(7)
                << QString::number(row.median, 'f', 2).rightJustified(11)
                << QString::number(row.p95, 'f', 2).rightJustified(11)
                << QString::number(row.pieces).rightJustified(9)
                << QString::number(row.editedUnits).rightJustified(9)
                << QStringLiteral("%1/%2").arg(row.overDeadline).arg(c.runs).rightJustified(10)
                << "\n";
            // Shows each row as soon as it is measured instead of holding it until the slow cases
            // end.
            bench::out().flush();
        }
    }
    return 0;
}
