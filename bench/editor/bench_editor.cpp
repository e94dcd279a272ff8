// Figures of the chapter editor: the save pass of a 60,000-character chapter
// split by step against one bare OneChapter::setText of the same text, its
// GUI-thread share, and keystroke, Enter and input-method-commit latency with
// the sensitive-word list loaded. Medians and 95th percentiles in milliseconds.
#include "book/bookmanager.h"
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
#include <QPixmap>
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

QTextStream out(stdout);

struct Figures
{
    double median = 0;
    double p95 = 0;
};

Figures figures(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    Figures f;
    if (ms.empty())
        return f;
    f.median = ms[ms.size() / 2];
    f.p95 = ms[std::min(ms.size() - 1, size_t(ms.size() * 0.95))];
    return f;
}

Figures measure(int runs, const std::function<void(int)> &work)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        work(i);
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    return figures(ms);
}

void report(const QString &what, const Figures &f)
{
    out << what.leftJustified(52) << " median " << QString::number(f.median, 'f', 3) << " ms   p95 "
        << QString::number(f.p95, 'f', 3) << " ms\n";
    out.flush();
}

// Chinese prose in paragraphs of about a hundred characters.
QString sampleText(int length)
{
    const QString piece = QString::fromUtf8(
        "　　他说：“今天的风很大，我们明天再走。”她没有回答，只是看着窗外的山，山上的雪还没有化，"
        "远处传来几声狗叫，天色一点点暗了下来，灯火在村口亮起。OK。\n");
    QString text;
    while (text.size() < length)
        text += piece;
    text.truncate(length);
    return text;
}

void seedSensitiveWords(int n)
{
    const QString path = PathUtil::sswDbDir() + QStringLiteral("ssw.db");
    QDir().mkpath(PathUtil::sswDbDir());
    {
        SensitiveWordManager maker(path);
    }
    QRandomGenerator random(16);
    DBUtil::transaction(path, [&] {
        QSqlQuery query(DBUtil::getDatabase(path));
        query.exec(QStringLiteral("insert into Groups(id,name,user,used) values(1,'g',0,1)"));
        query.prepare(QStringLiteral("insert or ignore into Words(groupId,word) values(1,?)"));
        for (int i = 0; i < n; ++i) {
            QString word;
            const int length = 2 + int(random.bounded(3));
            for (int c = 0; c < length; ++c)
                word += QChar(0x4E00 + int(random.bounded(0x5000)));
            query.addBindValue(word);
            query.exec();
        }
    });
}

QSharedPointer<OneChapter> newChapter(const QSharedPointer<OneBook> &book)
{
    return book->getSubsections(false).at(1)->getChapters(false).first();
}

void benchSavePass()
{
    auto book = BookManager::creteOneBook(QStringLiteral("基准"), 1, QPixmap(), QString(), false, 0,
                                          QString(), QString(), QString());
    const auto chapter = newChapter(book);
    const QString base = sampleText(59990);
    const int runs = 40;

    const Figures bare = measure(runs, [&](int i) {
        chapter->setText(base + QString::number(i).rightJustified(10, QLatin1Char('0')));
    });
    report(QStringLiteral("bare OneChapter::setText, 60000 chars"), bare);

    ChapterSaveChain chain;
    std::vector<double> steps[ChapterSaveResult::StepCount];
    std::vector<double> totals;
    for (int i = 0; i < runs; ++i) {
        ChapterSaveSnapshot s;
        s.chapter = chapter;
        s.text = base + QString::number(1000 + i).rightJustified(10, QLatin1Char('0'));
        s.caret = int(s.text.size());
        s.typed = true;
        s.inputAdded = 1;
        s.chapterName = chapter->name();
        s.volumeName = chapter->getSubsection().toStrongRef()->name();
        QElapsedTimer t;
        t.start();
        const ChapterSaveResult r = ChapterSavePass::run(s, chain);
        totals.push_back(t.nsecsElapsed() / 1e6);
        for (int step = 0; step < ChapterSaveResult::StepCount; ++step)
            steps[step].push_back(r.stepNs[step] / 1e6);
    }
    static const char *const names[] = {"count", "setText (inside the transaction)",
                                        "bookkeeping and the commit", "history", "backup file"};
    for (int step = 0; step < ChapterSaveResult::StepCount; ++step)
        report(QStringLiteral("  pass step: %1").arg(QString::fromUtf8(names[step])),
               figures(steps[step]));
    const Figures pass = figures(totals);
    report(QStringLiteral("whole save pass (worker)"), pass);
    out << "  pass / bare setText (median): " << QString::number(pass.median / bare.median, 'f', 2)
        << "x\n";

    // The same bookkeeping without the pass's transaction: one commit per write.
    const auto volume = chapter->getSubsection().toStrongRef();
    report(QStringLiteral("  bookkeeping, each write its own commit"), measure(runs, [&](int i) {
               chapter->setSelection(i);
               book->setSelectType(0);
               book->setSelectSub(volume->id().toLongLong());
               book->setSelectChap(chapter->id().toLongLong());
               book->setUpdatedAt(QDateTime::currentDateTime());
               book->setProgress(chapter->name() + QString::number(i));
           }));
    out << "  commits per pass: 1 for text and bookkeeping (up to 7 with one per write), "
           "+1 when a history version is due\n";
}

void benchEditor()
{
    auto book = BookManager::creteOneBook(QStringLiteral("键入"), 1, QPixmap(), QString(), false, 0,
                                          QString(), QString(), QString());
    const auto chapter = newChapter(book);
    chapter->setText(sampleText(60000));
    SettingUtil::setFocusMode(true);
    SettingUtil::setTextLine(true);
    SettingUtil::setCheckSensitive(true);

    QWidget window;
    window.resize(900, 700);
    auto *layout = new QVBoxLayout(&window);
    auto *editor = new ChapterEdit(chapter, &window);
    layout->addWidget(editor);
    window.show();
    QCoreApplication::processEvents();
    QTextCursor cursor = editor->textCursor();
    cursor.setPosition(30000);
    editor->setTextCursor(cursor);
    editor->ensureCursorVisible();
    QCoreApplication::processEvents();

    // GUI share of a pass: the snapshot and start, then the completion.
    std::vector<double> start, finish;
    for (int i = 0; i < 20; ++i) {
        editor->insertPlainText(QStringLiteral("字"));
        QElapsedTimer t;
        t.start();
        editor->saveText();
        start.push_back(t.nsecsElapsed() / 1e6);
        editor->saveLane()->waitIdle();
        QThreadPool::globalInstance()->waitForDone();
        t.restart();
        QCoreApplication::processEvents();
        finish.push_back(t.nsecsElapsed() / 1e6);
    }
    report(QStringLiteral("GUI share: snapshot and start of a pass"), figures(start));
    report(QStringLiteral("GUI share: completion (with its repaint)"), figures(finish));

    auto typeAndPaint = [&](const std::function<void()> &type) {
        type();
        editor->viewport()->repaint();
    };
    report(QStringLiteral("keystroke (a) to painted, 60000 chars"), measure(200, [&](int) {
               typeAndPaint([&] {
                   QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier,
                                   QStringLiteral("a"));
                   QCoreApplication::sendEvent(editor, &press);
               });
           }));
    report(QStringLiteral("input-method commit to painted"), measure(200, [&](int) {
               typeAndPaint([&] {
                   QInputMethodEvent commit;
                   commit.setCommitString(QStringLiteral("字"));
                   QCoreApplication::sendEvent(editor, &commit);
               });
           }));
    report(QStringLiteral("Enter to painted (relayout and re-highlight)"), measure(100, [&](int) {
               typeAndPaint([&] {
                   QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier,
                                   QStringLiteral("\r"));
                   QCoreApplication::sendEvent(editor, &press);
               });
           }));
    report(QStringLiteral("dealSensitive over 60000 chars"),
           measure(5, [&](int) { editor->dealSensitive(); }));
    editor->saveText();
    QCoreApplication::processEvents();
    editor->saveLane()->waitIdle();
    QThreadPool::globalInstance()->waitForDone();
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir world;
    qputenv("PENNORA_APP_DIR", world.path().toUtf8());
    // Settings and backup files stay inside the temporary world.
    qputenv("HOME", world.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", world.path().toUtf8());
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, world.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, world.path());
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    seedSensitiveWords(5000);
    out << "sensitive words: " << SensitiveWordManager::instance()->getAllWords().size() << "\n";
    // "editor" or "save" runs one half only.
    const QStringList args = app.arguments();
    if (!args.contains(QStringLiteral("editor")))
        benchSavePass();
    if (!args.contains(QStringLiteral("save")))
        benchEditor();
    return 0;
}
