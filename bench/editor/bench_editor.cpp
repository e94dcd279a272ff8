// Figures of the chapter editor: the save pass of a 60,000-character chapter
// split by step against one bare OneChapter::setText of the same text, its
// GUI-thread share, and keystroke, Enter and input-method-commit latency with
// the sensitive-word list loaded (words drawn from the chapter's characters,
// so that they are marked all over it). Medians and 95th percentiles in
// milliseconds; for typing and the find bar also the longest single
// GUI-thread block, highlighting work queued by the keystroke included.
#include "bench/editor/guiblocks.h"
#include "bench/support/benchbook.h"
#include "bench/support/benchsupport.h"
#include "book/onebook.h"
#include "book/onechapter.h"
#include "book/onesubsection.h"
#include "core/pathutil.h"
#include "core/settingutil.h"
#include "db/dbutil.h"
#include "db/sensitivewordmanager.h"
#include "editor/chapteredit.h"
#include "editor/chaptersavelane.h"
#include "editor/chaptersavepass.h"
#include "editor/savestatus.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QSettings>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThreadPool>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

// Chinese prose in paragraphs of about a hundred characters.
QString sampleText(int length)
{
    // Full-width quotes, an indent and a short Latin word make the text mixed, and the newline at
    // the end makes each repetition a paragraph of its own.
    const QString piece = QString::fromUtf8(
        "　　他说：“今天的风很大，我们明天再走。”她没有回答，只是看着窗外的山，山上的雪还没有化，"
        "远处传来几声狗叫，天色一点点暗了下来，灯火在村口亮起。OK。\n");
    QString text;
    while (text.size() < length)
        text += piece;
    // The loop overshoots by up to one piece; cutting back gives exactly the length asked for,
    // possibly in the middle of a sentence.
    text.truncate(length);
    return text;
}

// Words of two to four characters of the sample text, most of which occur in it.
void seedSensitiveWords(int n)
{
    const QString chars =
        QString::fromUtf8("他说今天的风很大我们明天再走她没有回答只是看着窗外的山上"
                          "雪还化远处传来几声狗叫色一点暗了下灯火在村口亮起");
    const QString path = PathUtil::sswDbDir() + QStringLiteral("ssw.db");
    QDir().mkpath(PathUtil::sswDbDir());
    {
        // The raw inserts below need the Groups and Words tables, and nothing else here creates
        // them; the scope ends this manager before the writing starts.
        SensitiveWordManager maker(path);
    }
    // A fixed seed draws the same words on every run, so figures of different runs can be
    // compared.
    QRandomGenerator random(16);
    DBUtil::transaction(path, [&] {
        QSqlQuery query(DBUtil::getDatabase(path));
        query.exec(QStringLiteral("insert into Groups(id,name,user,used) values(1,'g',0,1)"));
        // Random draws can repeat; a word the table refuses is skipped without an error, so fewer
        // than n may be stored.
        query.prepare(QStringLiteral("insert or ignore into Words(groupId,word) values(1,?)"));
        for (int i = 0; i < n; ++i) {
            QString word;
            // bounded(3) gives 0 to 2, hence lengths of 2 to 4.
            const int length = 2 + int(random.bounded(3));
            for (int c = 0; c < length; ++c)
                word += chars.at(int(random.bounded(int(chars.size()))));
            query.addBindValue(word);
            query.exec();
        }
    });
}

// Expects a new book to have at least two subsections, the second with a chapter in it; an empty
// list would fail here.
QSharedPointer<OneChapter> newChapter(const QSharedPointer<OneBook> &book)
{
    return book->getSubsections(false).at(1)->getChapters(false).first();
}

// The bare setText runs first on the same chapter, because its median is the divisor for the ratio
// printed after the save passes.
void benchSavePass()
{
    auto book = bench::newBook();
    const auto chapter = newChapter(book);
    // Ten characters short of 60,000: each run appends a number padded to ten digits, such as
    // 0000000007, so the length stays fixed while the text differs from run to run.
    const QString base = sampleText(59990);
    const int runs = 40;

    const bench::Figures bare = bench::measure(runs, [&](int i) {
        chapter->setText(base + QString::number(i).rightJustified(10, QLatin1Char('0')));
    });
    bench::report(QStringLiteral("bare OneChapter::setText, 60000 chars"), bare);

    // One chain for all passes, so whatever a pass records in it is there for the next, as in a
    // row of saves of one chapter.
    ChapterSaveChain chain;
    std::vector<double> steps[ChapterSaveResult::StepCount];
    std::vector<double> totals;
    for (int i = 0; i < runs; ++i) {
        // Filled before the timer starts, so the figure covers the pass alone and not the
        // gathering of its input.
        ChapterSaveSnapshot s;
        s.chapter = chapter;
        // Starting at 1000 keeps these texts apart from those of the bare runs, which end in 0 to
        // 39; even the first pass saves a changed text.
        s.text = base + QString::number(1000 + i).rightJustified(10, QLatin1Char('0'));
        s.caret = int(s.text.size());
        s.typed = true;
        s.inputAdded = 1;
        s.chapterName = chapter->name();
        s.volumeName = chapter->getSubsection().toStrongRef()->name();
        QElapsedTimer t;
        t.start();
        // Called directly on this thread, so no queueing or thread switch enters the time.
        const ChapterSaveResult r = ChapterSavePass::run(s, chain);
        totals.push_back(t.nsecsElapsed() / 1e6);
        for (int step = 0; step < ChapterSaveResult::StepCount; ++step)
            steps[step].push_back(r.stepNs[step] / 1e6);
    }
    // Indexed by step number: order and count have to follow the steps of ChapterSaveResult, or
    // figures get the wrong label or the loop reads past the end.
    static const char *const names[] = {"count", "setText (inside the transaction)",
                                        "bookkeeping and the commit", "history", "backup file"};
    for (int step = 0; step < ChapterSaveResult::StepCount; ++step)
        bench::report(QStringLiteral("  pass step: %1").arg(QString::fromUtf8(names[step])),
                      bench::figures(steps[step]));
    const bench::Figures pass = bench::figures(totals);
    bench::report(QStringLiteral("whole save pass (worker)"), pass);
    // A median of 30 ms for the pass against 20 ms for the bare call would print 1.50x.
    bench::out() << "  pass / bare setText (median): "
                 << QString::number(pass.median / bare.median, 'f', 2) << "x\n";

    // The same bookkeeping without the pass's transaction: one commit per write.
    const auto volume = chapter->getSubsection().toStrongRef();
    // Six setters called with no transaction around them. Selection, time and progress get new
    // values on each run, while type, volume and chapter are set to the same ones again.
    bench::report(QStringLiteral("  bookkeeping, each write its own commit"),
                  bench::measure(runs, [&](int i) {
                      chapter->setSelection(i);
                      book->setSelectType(0);
                      book->setSelectSub(volume->id().toLongLong());
                      book->setSelectChap(chapter->id().toLongLong());
                      book->setUpdatedAt(QDateTime::currentDateTime());
                      book->setProgress(chapter->name() + QString::number(i));
                  }));
    // Fixed text, not counted at run time: the seven are setText and the six setters above. It has
    // to be changed by hand when the pass writes more or less.
    bench::out() << "  commits per pass: 1 for text and bookkeeping (up to 7 with one per write), "
                    "+1 when a history version is due\n";
}

// Everything happens on one editor in sequence, so the text grows slightly from one measurement to
// the next and each begins with the state the last one left.
void benchEditor()
{
    auto book = bench::newBook(QStringLiteral("键入"));
    const auto chapter = newChapter(book);
    chapter->setText(sampleText(60000));
    // Set before the editor is built, so that it starts with these options on and the typing
    // figures include their work.
    SettingUtil::setFocusMode(true);
    SettingUtil::setTextLine(true);
    SettingUtil::setCheckSensitive(true);

    QWidget window;
    window.resize(900, 700);
    auto *layout = new QVBoxLayout(&window);
    auto *editor = new ChapterEdit(chapter, &window);
    layout->addWidget(editor);
    window.show();
    // Showing only queues work; running the events here keeps the first layout and paint out of
    // the figures.
    QCoreApplication::processEvents();
    QTextCursor cursor = editor->textCursor();
    // The middle of the text, so edits have as much text after them as before.
    cursor.setPosition(30000);
    editor->setTextCursor(cursor);
    editor->ensureCursorVisible();
    QCoreApplication::processEvents();

    // GUI share of a pass: the snapshot and start, then the completion.
    std::vector<double> start, finish;
    for (int i = 0; i < 20; ++i) {
        // One new character per round, so that every save has a change to store.
        editor->insertPlainText(QStringLiteral("字"));
        QElapsedTimer t;
        t.start();
        editor->saveText();
        start.push_back(t.nsecsElapsed() / 1e6);
        // The worker's time belongs to neither figure: the wait lets the pass end, and the restart
        // below drops it. The completion stays queued for this thread until processEvents runs it,
        // which is what finish measures.
        editor->saveLane()->waitIdle();
        QThreadPool::globalInstance()->waitForDone();
        t.restart();
        QCoreApplication::processEvents();
        finish.push_back(t.nsecsElapsed() / 1e6);
    }
    bench::report(QStringLiteral("GUI share: snapshot and start of a pass"), bench::figures(start));
    bench::report(QStringLiteral("GUI share: completion (with its repaint)"),
                  bench::figures(finish));

    // Each keystroke: delivered and painted (the figure as the author sees
    // it), then the events it queued (highlighting slices, due timers) run;
    // the longest single GUI-thread block of all that is the second figure.
    CustomHighlighter *highlighter = editor->getHighlighter();
    // Gathers the longest blocks of all three kinds of key, 200 + 200 + 100 values, for the joint
    // percentile and maximum at the end of the typing part.
    std::vector<double> allKeys;
    auto typing = [&](const QString &what, int runs, const std::function<void()> &type) {
        std::vector<double> painted, longest;
        for (int i = 0; i < runs; ++i) {
            // The call's own time and the longest block come from the same keystroke: call covers
            // the edit and its repaint, longest also the work the edit left in the queue.
            const guiblocks::Block b = guiblocks::measureBlock(
                highlighter,
                [&] {
                    type();
                    // repaint() paints at once, where update() would only queue it; without it the
                    // time would end before the character is visible.
                    editor->viewport()->repaint();
                },
                false);
            painted.push_back(b.call);
            longest.push_back(b.longest);
        }
        bench::report(what, bench::figures(painted));
        bench::report(QStringLiteral("  longest GUI-thread block"), bench::figures(longest));
        allKeys.insert(allKeys.end(), longest.begin(), longest.end());
    };
    // An empty step lets work left over from the saves run now, so that it is not charged to the
    // first keystroke.
    guiblocks::measureBlock(highlighter, [] {});
    typing(QStringLiteral("keystroke (a) to painted, 60000 chars"), 200, [&] {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        // sendEvent delivers within the call, so waiting in the event queue is not part of the
        // time.
        QCoreApplication::sendEvent(editor, &press);
    });
    typing(QStringLiteral("input-method commit to painted"), 200, [&] {
        QInputMethodEvent commit;
        // A commit with no composition before it: the character arrives in one event, as when a
        // candidate is chosen.
        commit.setCommitString(QStringLiteral("字"));
        QCoreApplication::sendEvent(editor, &commit);
    });
    typing(QStringLiteral("Enter to painted (relayout and re-highlight)"), 100, [&] {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QCoreApplication::sendEvent(editor, &press);
    });
    bench::out() << "typing p95 (letters, commits and Enter; longest block per key): "
                 << QString::number(bench::percentile(allKeys, 0.95), 'f', 2) << " ms, max "
                 << QString::number(bench::maximum(allKeys), 'f', 2) << " ms\n";

    // The find bar on this editor: typing a word and deleting it, and a
    // dense search (a match in every paragraph) from none.
    std::vector<double> findKeys, findSettled, dense, denseSettled;
    // Grows to three characters and shrinks again. The empty string at the end clears the search,
    // so the next round starts without marks; three rounds give 18 values.
    const QStringList typed = {QStringLiteral("山"),     QStringLiteral("山上"),
                               QStringLiteral("山上的"), QStringLiteral("山上"),
                               QStringLiteral("山"),     QString()};
    for (int round = 0; round < 3; ++round) {
        for (const QString &search : typed) {
            const guiblocks::Block b =
                guiblocks::measureBlock(highlighter, [&] { editor->setSearchText(search); });
            findKeys.push_back(b.longest);
            findSettled.push_back(b.settled);
        }
    }
    for (int i = 0; i < 7; ++i) {
        // Clears the marks of the previous round without recording the time; otherwise the same
        // word would be set again and there might be nothing to do.
        guiblocks::measureBlock(highlighter, [&] { editor->setSearchText(QString()); });
        // The character occurs three times in each full paragraph of the sample text, so marks are
        // needed all over the chapter.
        const guiblocks::Block b = guiblocks::measureBlock(
            highlighter, [&] { editor->setSearchText(QStringLiteral("的")); });
        dense.push_back(b.longest);
        denseSettled.push_back(b.settled);
    }
    // Takes the search marks away, so that the sensitive-word figure below does not include them.
    guiblocks::measureBlock(highlighter, [&] { editor->setSearchText(QString()); });
    bench::report(QStringLiteral("find bar typing: longest GUI-thread block"),
                  bench::figures(findKeys));
    bench::report(QStringLiteral("  until every mark is applied"), bench::figures(findSettled));
    bench::report(QStringLiteral("dense find: longest GUI-thread block"), bench::figures(dense));
    bench::report(QStringLiteral("  until every mark is applied"), bench::figures(denseSettled));
    // Covers the recorded steps of both searches; the clearing steps between the dense ones are
    // not in either list.
    bench::out() << "  longest block of all find-bar steps: "
                 << QString::number(std::max(bench::maximum(findKeys), bench::maximum(dense)), 'f',
                                    1)
                 << " ms\n";

    bench::report(QStringLiteral("dealSensitive over 60000 chars"),
                  bench::measure(5, [&](int) { editor->dealSensitive(); }));
    // Stores what the typing left, then waits for the lane and the pool: window, chapter and book
    // are destroyed on return, and no worker may still be using them.
    editor->saveText();
    QCoreApplication::processEvents();
    editor->saveLane()->waitIdle();
    QThreadPool::globalInstance()->waitForDone();
}

} // namespace

int main(int argc, char *argv[])
{
    // Declared first and so destroyed last: the folder outlasts the application object that works
    // in it.
    QTemporaryDir world;
    // The environment and the settings paths have to be in place before the application and the
    // first settings object exist; QSettings::setPath does not affect objects already created.
    qputenv("PENNORA_APP_DIR", world.path().toUtf8());
    // Settings and backup files stay inside the temporary world.
    qputenv("HOME", world.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", world.path().toUtf8());
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, world.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, world.path());
    GuiBlockApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    // Has to come before the first use of instance() below, so that the shared manager finds the
    // words in the file when it loads them.
    seedSensitiveWords(5000);
    // Printed because the number loaded can be below the 5,000 draws when words repeat.
    bench::out() << "sensitive words: " << SensitiveWordManager::instance()->getAllWords().size()
                 << "\n";
    // "editor" or "save" runs one half only.
    const QStringList args = app.arguments();
    // Each half is skipped when the other one's name is given, so no argument runs both, and
    // giving both names runs neither.
    if (!args.contains(QStringLiteral("editor")))
        benchSavePass();
    if (!args.contains(QStringLiteral("save")))
        benchEditor();
    return 0;
}
