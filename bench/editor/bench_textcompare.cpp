// Figures of the comparison widget: one update of both panes for a pair of
// 60,000-character chapters (one difference computed, both panes filled and
// highlighted), and a pane's re-highlight after a resize.
// Prints medians and 95th percentiles in milliseconds.
#include "bench/support/benchsupport.h"
#include "editor/diffedit.h"
#include "editor/textcomparewidget.h"
#include "editor/textdiff.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTextStream>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

// Each character is drawn with equal chance, and a line feed lands wherever the size ends in 99,
// so 60,000 characters hold 600 paragraphs of 99 characters. A piece shorter than 100 never
// contains a line feed.
QString chapterText(QRandomGenerator &random, int length)
{
    static const QString common =
        QString::fromUtf8("的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可"
                          "主发年动同工也能下过"
                          "子说产种面而方后多定行学法所民得经十三之进着等部度家电力里如水化高自二理"
                          "起小物现实加量都两体");
    QString text;
    text.reserve(length);
    while (text.size() < length) {
        if (text.size() % 100 == 99)
            text += QLatin1Char('\n');
        else
            text += common[random.bounded(int(common.size()))];
    }
    return text;
}

// Replaces runs of 1 to 10 characters by new ones of the same length, so the size stays that of
// the argument. The text must be longer than 10 characters. A replaced line feed joins two
// paragraphs.
QString revise(QRandomGenerator &random, QString text, int edits)
{
    for (int e = 0; e < edits; ++e) {
        const int length = int(random.bounded(1, 11));
        const int at = int(random.bounded(int(text.size()) - length));
        text.replace(at, length, chapterText(random, length));
    }
    return text;
}

} // namespace

int main(int argc, char *argv[])
{
    // Has to come before the QApplication, which picks its platform plugin while it is
    // constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QRandomGenerator random(15);
    const QString base = chapterText(random, 60000);

    bench::out() << "Comparison widget, 60,000-character pair (800 x 505, offscreen)\n";
    for (const int edits : {1, 100, 5000}) {
        // Each amount starts from the unrevised base, so the edits of one round do not pile up on
        // the next.
        const QString revised = revise(random, base, edits);
        TextCompareWidget widget;
        widget.resize(800, 505);
        widget.show();
        widget.setCompareText(QStringLiteral("旧"), base, QStringLiteral("新"), revised, 4);
        auto *diffButton = widget.findChild<QAbstractButton *>(QStringLiteral("diffButton"));
        // Toggling the comparison on recomputes at once: one difference, both panes.
        std::vector<double> update;
        for (int run = 0; run < 7; ++run) {
            // Setting a button that is already checked does nothing, so it is released first, and
            // events are drained to keep that work out of the timing. This untimed step is why the
            // seven runs are timed singly.
            diffButton->setChecked(false);
            QCoreApplication::processEvents();
            update.push_back(bench::timeRuns(1, [&] { diffButton->setChecked(true); }).front());
        }
        bench::report(QStringLiteral("update with %1 edits").arg(edits), bench::figures(update));
        bench::report(QStringLiteral("  of which the difference"),
                      bench::measure(7, [&] { TextDiff::diffMain(base, revised, true); }));
        // The last run left the comparison on, so these are the segments of the current pair.
        const int segments = int(widget.rightEdit()->getFinder()->segments().size());
        bench::report(QStringLiteral("  right pane re-highlight (%1 segments)").arg(segments),
                      bench::measure(7, [&] { widget.rightEdit()->rehighlight(); }));
    }
    return 0;
}
