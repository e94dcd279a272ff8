// Figures of the highlighting framework on a 60,000-character chapter: the
// sensitive-word search word by word against the automaton (500 and 5,000
// words), a full re-highlight with each, the find field's setSearchText with
// 0 and 5,000 sensitive words, the tip pass with its forced layout, and the
// relayout cost of sparse against dense runs. Prints medians and 95th
// percentiles in milliseconds. Last, the longest single GUI-thread block of a
// re-highlight, of typing into the find field and of a dense find in a shown
// editor, against one synchronous pass over the whole document in this run.
#include "bench/editor/guiblocks.h"
#include "tests/editor/perwordsearch.h"

#include "core/pathutil.h"
#include "db/dbutil.h"
#include "db/sensitivewordmanager.h"
#include "editor/customhighlighter.h"
#include "editor/findreplaceedit.h"
#include "editor/findtexthighlightfinder.h"
#include "editor/highlightkind.h"
#include "editor/sensitivefinder.h"
#include "editor/wordautomaton.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextBlock>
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
    ms.reserve(size_t(runs));
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        work();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    Figures f;
    f.median = ms[ms.size() / 2];
    f.p95 = ms[std::min(ms.size() - 1, size_t(double(ms.size()) * 0.95))];
    return f;
}

void report(const QString &what, const Figures &f)
{
    out << what.leftJustified(58) << " median " << QString::number(f.median, 'f', 3) << " ms   p95 "
        << QString::number(f.p95, 'f', 3) << " ms\n";
    out.flush();
}

// Characters of plain prose; the words are drawn from the same ones so
// that some of them occur.
const QString kChars =
    QStringLiteral("的一是了我不人在他有这个上们来到时大地为子中你说生国年着就那和要"
                   "她出也得里后自以会家可下而过天去能对小多然于心学么之都好看起发当"
                   "没成只如事把还用第样道想作种开美总从无情己面最女但现前些所同日手");

QString chapterText(QRandomGenerator &random, int paragraphs)
{
    QStringList lines;
    for (int p = 0; p < paragraphs; ++p) {
        QString line;
        for (int i = 0; i < 100; ++i)
            line += kChars.at(random.bounded(int(kChars.size())));
        lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

QStringList wordList(QRandomGenerator &random, int count)
{
    QStringList words;
    while (words.size() < count) {
        QString word;
        const int length = 2 + int(random.bounded(3));
        for (int i = 0; i < length; ++i)
            word += kChars.at(random.bounded(int(kChars.size())));
        if (!words.contains(word))
            words << word;
    }
    return words;
}

using Search = std::function<QList<HighlightRange>(const QString &)>;

// A sensitive-look finder over a given search (the program's reads ssw.db).
class BenchFinder : public HighlightFinder
{
public:
    explicit BenchFinder(const Search &search)
        : HighlightFinder(HighlightKind::sensitive(), QColor(255, 0, 0, 80), 0)
        , m_search(search)
    {
        m_result.name = name();
    }
    HighlightResult &result() override { return m_result; }
    HighlightResult &find(const QString &text, const QTextBlock &block) override
    {
        storeBlock(m_result, block.blockNumber(), m_search(text));
        return m_result;
    }

private:
    Search m_search;
    HighlightResult m_result;
};

void reportBlocks(const QString &what, const std::vector<guiblocks::Block> &before,
                  const std::vector<guiblocks::Block> &after)
{
    std::vector<double> beforeLongest, afterLongest, afterSettled;
    for (const guiblocks::Block &b : before)
        beforeLongest.push_back(b.longest);
    for (const guiblocks::Block &b : after) {
        afterLongest.push_back(b.longest);
        afterSettled.push_back(b.settled);
    }
    const double was = guiblocks::median(beforeLongest);
    const double now = guiblocks::median(afterLongest);
    out << what.leftJustified(44) << " one pass " << QString::number(was, 'f', 1).rightJustified(6)
        << " ms | sliced: longest block median " << QString::number(now, 'f', 1).rightJustified(5)
        << " ms, max "
        << QString::number(guiblocks::maximum(afterLongest), 'f', 1).rightJustified(5) << " ms, "
        << QString::number(now > 0 ? was / now : 0, 'f', 1) << "x shorter; all applied after "
        << QString::number(guiblocks::median(afterSettled), 'f', 0) << " ms\n";
    out.flush();
}

void seedSensitiveWords(const QStringList &words)
{
    const QString path = PathUtil::sswDbDir() + QStringLiteral("ssw.db");
    QDir().mkpath(PathUtil::sswDbDir());
    {
        SensitiveWordManager maker(path);
    }
    QSqlDatabase db = DBUtil::getDatabase(path);
    db.transaction();
    QSqlQuery query(db);
    query.exec(QStringLiteral("insert into Groups(id,name,user,used) values(1,'bench',0,1)"));
    query.prepare(QStringLiteral("insert into Words(groupId,word) values(1,?)"));
    for (const QString &word : words) {
        query.addBindValue(word);
        query.exec();
    }
    db.commit();
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir world;
    qputenv("PENNORA_APP_DIR", world.path().toUtf8());
    GuiBlockApplication app(argc, argv);
    QRandomGenerator random(14);

    const QString text = chapterText(random, 600);
    QStringList blocks = text.split(QLatin1Char('\n'));
    out << "chapter: " << text.size() << " characters, " << blocks.size() << " paragraphs\n";

    // 1. The search alone, every paragraph, per-word against the automaton.
    QHash<int, QStringList> lists;
    for (int count : {500, 5000}) {
        const QStringList words = wordList(random, count);
        lists.insert(count, words);
        QElapsedTimer build;
        build.start();
        const auto automaton = WordAutomaton::shared(words);
        out << "automaton build, " << count
            << " words: " << QString::number(double(build.nsecsElapsed()) / 1e6, 'f', 2) << " ms\n";
        int mismatches = 0;
        int runs = 0;
        for (const QString &block : std::as_const(blocks)) {
            const auto expected = perWordSearch(words, block);
            runs += int(expected.size());
            if (SensitiveFinder::findRanges(words, block) != expected)
                ++mismatches;
        }
        out << "  runs found: " << runs << ", paragraphs differing from per-word: " << mismatches
            << "\n";
        const Figures naive = measure(5, [&]() {
            for (const QString &block : std::as_const(blocks))
                perWordSearch(words, block);
        });
        const Figures fast = measure(20, [&]() {
            for (const QString &block : std::as_const(blocks))
                SensitiveFinder::findRanges(words, block);
        });
        report(QStringLiteral("search 60,000 chars, %1 words, per-word").arg(count), naive);
        report(QStringLiteral("search 60,000 chars, %1 words, automaton").arg(count), fast);
        out << "  automaton speed-up: " << QString::number(naive.median / fast.median, 'f', 1)
            << "x\n";
    }

    // 2. A full re-highlight of the chapter with each finder (relayout included).
    {
        QTextDocument document(text);
        document.setTextWidth(700);
        document.size();
        CustomHighlighter highlighter(&document);
        const Figures none = measure(10, [&]() { highlighter.rehighlight(); });
        report(QStringLiteral("re-highlight, no finders"), none);
        for (int count : {500, 5000}) {
            const QStringList words = lists.value(count);
            BenchFinder naive([&words](const QString &text) { return perWordSearch(words, text); });
            highlighter.addFinder(&naive);
            report(QStringLiteral("re-highlight, %1 words, per-word").arg(count),
                   measure(5, [&]() { highlighter.rehighlight(); }));
            highlighter.removeFinder(&naive);
            BenchFinder fast(
                [&words](const QString &text) { return SensitiveFinder::findRanges(words, text); });
            highlighter.addFinder(&fast);
            report(QStringLiteral("re-highlight, %1 words, automaton").arg(count),
                   measure(10, [&]() { highlighter.rehighlight(); }));
            highlighter.removeFinder(&fast);
        }
        // One run at the start of every paragraph.
        BenchFinder dense([](const QString &) {
            HighlightRange range;
            range.length = 1;
            range.background = Qt::yellow;
            return QList<HighlightRange>{range};
        });
        highlighter.addFinder(&dense);
        report(QStringLiteral("re-highlight, a run in every paragraph"),
               measure(10, [&]() { highlighter.rehighlight(); }));
        highlighter.removeFinder(&dense);
    }

    // 3. The find field's setSearchText, with and without 5,000 sensitive words.
    seedSensitiveWords(lists.value(5000));
    for (bool withSensitive : {false, true}) {
        QWidget window;
        window.resize(800, 700);
        auto *edit = new FindReplaceEdit(&window);
        edit->resize(800, 700);
        edit->setPlainText(text);
        window.show();
        QCoreApplication::processEvents();
        SensitiveFinder sensitive(HighlightKind::sensitive(), QColor(255, 0, 0, 80), 0);
        if (withSensitive)
            edit->addFinders({&sensitive});
        // Two-character searches match a few times in the chapter; one
        // character matches in nearly every paragraph (every block relaid out).
        const QStringList sparse = {QStringLiteral("的一"), QStringLiteral("我不"),
                                    QStringLiteral("天去"), QStringLiteral("情己")};
        const QStringList dense = {QStringLiteral("的"), QStringLiteral("天")};
        int i = 0;
        const int words = withSensitive ? 5000 : 0;
        report(QStringLiteral("setSearchText, %1 sensitive words, sparse").arg(words),
               measure(12, [&]() { edit->setSearchText(sparse.at(i++ % sparse.size())); }));
        report(QStringLiteral("setSearchText, %1 sensitive words, dense").arg(words),
               measure(8, [&]() { edit->setSearchText(dense.at(i++ % dense.size())); }));
        if (withSensitive)
            edit->removeFinders({&sensitive});
    }

    // 4. The tip pass: a fresh text (lazy layout) and a laid-out one.
    {
        FindReplaceEdit edit;
        edit.resize(800, 700);
        edit.show();
        QCoreApplication::processEvents();
        edit.getFinder()->setSearchText(QStringLiteral("的"));
        int tips = 0;
        const Figures cold = measure(8, [&]() {
            edit.setPlainText(text); // not timed apart: layout is what the pass forces
            tips = int(edit.getHighlighter()->buildTips().size());
        });
        report(QStringLiteral("setPlainText + buildTips (forced layout)"), cold);
        const Figures plain = measure(8, [&]() { edit.setPlainText(text); });
        report(QStringLiteral("setPlainText alone"), plain);
        const Figures warm =
            measure(20, [&]() { tips = int(edit.getHighlighter()->buildTips().size()); });
        report(QStringLiteral("buildTips, laid out (%1 tips)").arg(tips), warm);
    }

    // 5. The longest GUI-thread block per operation in a shown 800x700 find
    // editor with 5,000 sensitive words. "One pass" does the same work as a
    // single synchronous pass over the whole document (what the highlighter
    // did before slicing); "sliced" is the editor's own path, drained until
    // every format is applied and the tips are out.
    {
        out << "\nlongest GUI-thread block, 60,000 chars, 5,000 sensitive words (medians):\n";
        QWidget window;
        window.resize(800, 700);
        auto *edit = new FindReplaceEdit(&window);
        edit->resize(800, 700);
        edit->setPlainText(text);
        window.show();
        QCoreApplication::processEvents();
        CustomHighlighter *highlighter = edit->getHighlighter();
        SensitiveFinder sensitive(HighlightKind::sensitive(), QColor(255, 0, 0, 80), 0);
        guiblocks::measureBlock(highlighter, [&]() { edit->addFinders({&sensitive}); });
        const auto onePass = [highlighter]() { highlighter->QSyntaxHighlighter::rehighlight(); };
        constexpr int runs = 7;
        using Blocks = std::vector<guiblocks::Block>;

        // Marks unchanged (an Enter, a resize, a finder added again).
        Blocks before, after;
        for (int i = 0; i < runs; ++i) {
            before.push_back(guiblocks::measureBlock(highlighter, onePass));
            after.push_back(guiblocks::measureBlock(highlighter, [&]() { edit->rehighlight(); }));
        }
        reportBlocks(QStringLiteral("re-highlight, marks unchanged"), before, after);

        // A run at the start of every paragraph whose colour changes each
        // time: every block is laid out again.
        bool flip = false;
        BenchFinder every([&flip](const QString &) {
            HighlightRange range;
            range.length = 1;
            range.background = flip ? Qt::yellow : Qt::cyan;
            return QList<HighlightRange>{range};
        });
        edit->addFinders({&every});
        guiblocks::measureBlock(highlighter, []() {});
        before.clear();
        after.clear();
        for (int i = 0; i < runs; ++i) {
            before.push_back(guiblocks::measureBlock(highlighter, [&]() {
                flip = !flip;
                onePass();
            }));
            after.push_back(guiblocks::measureBlock(highlighter, [&]() {
                flip = !flip;
                edit->rehighlight();
            }));
        }
        reportBlocks(QStringLiteral("re-highlight, every paragraph changed"), before, after);
        edit->removeFinders({&every});
        guiblocks::measureBlock(highlighter, []() {});

        // Typing a word into the find field and deleting it again.
        const QStringList typed = {
            QStringLiteral("天"), QStringLiteral("天去"), QStringLiteral("天"), QString(),
            QStringLiteral("的"), QStringLiteral("的一"), QStringLiteral("的"), QString()};
        const auto oldSearch = [&](const QString &search) {
            edit->getFinder()->setSearchText(search);
            onePass();
            edit->searchText(false, false);
        };
        before.clear();
        after.clear();
        for (int round = 0; round < 2; ++round) {
            for (const QString &search : typed)
                before.push_back(
                    guiblocks::measureBlock(highlighter, [&]() { oldSearch(search); }));
            for (const QString &search : typed)
                after.push_back(
                    guiblocks::measureBlock(highlighter, [&]() { edit->setSearchText(search); }));
        }
        reportBlocks(QStringLiteral("typing into the find field"), before, after);
        std::vector<double> keys;
        for (const guiblocks::Block &b : after)
            keys.push_back(b.longest);
        out << "  find field keystrokes: p95 longest block "
            << QString::number(guiblocks::percentile(keys, 0.95), 'f', 1) << " ms\n";

        // A dense find (a match in nearly every paragraph) from no search.
        before.clear();
        after.clear();
        for (int i = 0; i < runs; ++i) {
            oldSearch(QString());
            before.push_back(
                guiblocks::measureBlock(highlighter, [&]() { oldSearch(QStringLiteral("天")); }));
            guiblocks::measureBlock(highlighter, [&]() { edit->setSearchText(QString()); });
            after.push_back(guiblocks::measureBlock(
                highlighter, [&]() { edit->setSearchText(QStringLiteral("天")); }));
        }
        reportBlocks(QStringLiteral("dense find (one character)"), before, after);
        edit->removeFinders({&sensitive});
        guiblocks::measureBlock(highlighter, []() {});
    }
    return 0;
}
