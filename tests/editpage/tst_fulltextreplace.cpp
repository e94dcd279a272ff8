// Replacing in every found chapter, checked in the book file: the new texts
// and names, one history version per chapter holding the replaced text, event
// 37 per written chapter, and chapters that cannot be read or written left as
// they were.
#include "db/dbutil.h"
#include "editpage/fulltextreplacejob.h"
#include "tests/editpage/editpagefixture.h"
#include "tests/editpage/searchfixture.h"
#include "tests/support/testworld.h"
#include "ui/framework/basedialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThreadPool>
#include <QTimer>
#include <QtTest>

using namespace SearchFixture;

namespace {

// The newest stored version of the chapter (not its current text), decrypted.
QString newestVersion(const QSharedPointer<OneBook> &book, const QSharedPointer<OneChapter> &c)
{
    QSqlQuery q = BookFixture::exec(
        BookFixture::pathOf(book),
        QStringLiteral("select text from PnText where chapId = ? and id != ? order by id desc"),
        {c->id(), c->textId()});
    return q.next() ? OneChapter::decryptText(q.value(0).toByteArray()) : QStringLiteral("<none>");
}

QString storedText(const QSharedPointer<OneBook> &book, const QSharedPointer<OneChapter> &c)
{
    return OneChapter::decryptText(storedBlob(book, c));
}

QString storedName(const QSharedPointer<OneBook> &book, const QSharedPointer<OneChapter> &c)
{
    return BookFixture::column(BookFixture::pathOf(book),
                               QStringLiteral("select name from PnChapter where id = ?"), {c->id()})
        .value(0);
}

QList<FullTextSearchJob::Entry> entriesOf(const QList<QSharedPointer<OneChapter>> &chapters)
{
    QList<FullTextSearchJob::Entry> entries;
    for (const auto &chapter : chapters)
        entries.append({chapter, chapter->name()});
    return entries;
}

const QList<Chapter> kChapters = {
    {QStringLiteral("c1"), QStringLiteral("雪山。雪地")},
    {QStringLiteral("雪夜"), QStringLiteral("下雪了")},
    {QStringLiteral("雪名"), QStringLiteral("无")},
    {QStringLiteral("other"), QStringLiteral("没有")},
};

} // namespace

class TestFullTextReplace : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void replaceAllThroughDialog_data();
    void replaceAllThroughDialog();
    void emptySearchTextRefused();
    void unreadableChapterLeftAlone();
    void batches_data();
    void batches();
    void failingChapterRollsBackAlone();
    void saveWhileWaitingIsReplacedIn();
    void replaceRightAfterTyping_data();
    void replaceRightAfterTyping();
};

void TestFullTextReplace::cleanup()
{
    QVERIFY(FullTextSearchJob::pool()->waitForDone(10000));
    QVERIFY(QThreadPool::globalInstance()->waitForDone(10000));
    EditPageCloud::setInstance(nullptr);
}

void TestFullTextReplace::replaceAllThroughDialog_data()
{
    QTest::addColumn<bool>("searchTitle");
    QTest::addColumn<QStringList>("names");   // c1, c2, c3, c4 afterwards
    QTest::addColumn<QStringList>("texts");   // the same
    QTest::addColumn<QList<int>>("versions"); // new version rows per chapter
    QTest::addColumn<QString>("label");       // the search after replacing
    QTest::newRow("with titles: name-only hits get a version too")
        << true << QStringList{"c1", "大雪夜", "大雪名", "other"}
        << QStringList{"大雪山。大雪地", "下大雪了", "无", "没有"} << QList<int>{1, 1, 1, 0}
        << "共在 3 个章节中，找到 3 处";
    QTest::newRow("without titles: names stay")
        << false << QStringList{"c1", "雪夜", "雪名", "other"}
        << QStringList{"大雪山。大雪地", "下大雪了", "无", "没有"} << QList<int>{1, 1, 0, 0}
        << "共在 2 个章节中，找到 3 处";
}

void TestFullTextReplace::replaceAllThroughDialog()
{
    QFETCH(bool, searchTitle);
    QFETCH(QStringList, names);
    QFETCH(QStringList, texts);
    QFETCH(QList<int>, versions);
    QFETCH(QString, label);

    const auto book = makeBook(kChapters);
    QVERIFY(book);
    QList<QSharedPointer<OneChapter>> chapters;
    QList<qint64> rowsBefore;
    for (const Chapter &c : kChapters) {
        chapters << chapterNamed(book, c.name);
        rowsBefore << textRows(book, chapters.last());
    }

    BusProbe probe(BusEvent::chapterTextChanged);
    BookFullTextSearchDialog dialog(book, QStringLiteral("雪"), nullptr);
    dialog.findChild<QCheckBox *>(QStringLiteral("searchTitle"))->setChecked(searchTitle);
    dialog.show();
    QVERIFY(waitIdle(&dialog));
    // The replacement holds the searched text.
    const QString asked = replaceAllChapters(&dialog, QStringLiteral("大雪"));
    // Filled in one pass: the texts themselves are not read as placeholders.
    QCOMPARE(asked,
             QStringLiteral("您是否确定将书籍【检索书】所有章节中的\n\n雪\n\n全部替换为\n\n大雪"));
    QVERIFY(dialog.isReplacing());
    QVERIFY(waitIdle(&dialog));

    for (int i = 0; i < chapters.size(); ++i) {
        QCOMPARE(storedName(book, chapters.at(i)), names.at(i));
        QCOMPARE(chapters.at(i)->name(), names.at(i));
        QCOMPARE(storedText(book, chapters.at(i)), texts.at(i));
        QCOMPARE(textRows(book, chapters.at(i)) - rowsBefore.at(i), qint64(versions.at(i)));
        // The replaced text survives as the newest version.
        if (versions.at(i))
            QCOMPARE(newestVersion(book, chapters.at(i)), kChapters.at(i).text);
    }
    // Once per written chapter, in list order.
    QList<OneChapter *> written;
    for (int i = 0; i < chapters.size(); ++i) {
        if (versions.at(i))
            written << chapters.at(i).data();
    }
    QCOMPARE(probe.textChanged, written);
    // A new search ran and finds the text inside the replacements.
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("resultLabel"))->text(), label);
}

void TestFullTextReplace::emptySearchTextRefused()
{
    const auto book = makeBook(kChapters);
    QVERIFY(book);
    const auto c1 = chapterNamed(book, QStringLiteral("c1"));
    const qint64 rows = textRows(book, c1);

    // The job changes nothing for an empty text.
    const FullTextReplaceJob::Outcome outcome =
        FullTextReplaceJob::run(entriesOf({c1}), QString(), QStringLiteral("x"), true);
    QVERIFY(outcome.written.isEmpty());
    QCOMPARE(storedText(book, c1), QStringLiteral("雪山。雪地"));
    QCOMPARE(textRows(book, c1), rows);

    // Nor does the dialog ask or start one.
    BookFullTextSearchDialog dialog(book, nullptr);
    dialog.show();
    QVERIFY(waitIdle(&dialog));
    QVERIFY(replaceAllChapters(&dialog, QStringLiteral("x")).isNull());
    QVERIFY(!dialog.isReplacing());
    QCOMPARE(textRows(book, c1), rows);
}

void TestFullTextReplace::unreadableChapterLeftAlone()
{
    const auto book = makeBook(kChapters);
    QVERIFY(book);
    const auto c1 = chapterNamed(book, QStringLiteral("c1"));
    const auto c2 = chapterNamed(book, QStringLiteral("雪夜"));
    spoilText(book, c2);
    const QByteArray blob = storedBlob(book, c2);
    const qint64 rows = textRows(book, c2);

    const FullTextReplaceJob::Outcome outcome = FullTextReplaceJob::run(
        entriesOf({c1, c2}), QStringLiteral("雪"), QStringLiteral("大雪"), true);
    QCOMPARE(outcome.written, QList<QSharedPointer<OneChapter>>{c1});
    QCOMPARE(outcome.failures.size(), 1);
    QVERIFY(outcome.failures.first().startsWith(QStringLiteral("【雪夜】")));
    // Neither its text nor its name is touched, and no version is made.
    QCOMPARE(storedBlob(book, c2), blob);
    QCOMPARE(textRows(book, c2), rows);
    QCOMPARE(storedName(book, c2), QStringLiteral("雪夜"));
    QCOMPARE(storedText(book, c1), QStringLiteral("大雪山。大雪地"));
}

void TestFullTextReplace::batches_data()
{
    QTest::addColumn<int>("batch");
    QTest::addColumn<int>("commits");
    QTest::newRow("one chapter a commit") << 1 << 5;
    QTest::newRow("two at a time") << 2 << 3;
    QTest::newRow("all at once") << 100 << 1;
}

void TestFullTextReplace::batches()
{
    QFETCH(int, batch);
    QFETCH(int, commits);
    // Five chapters holding the text, a chapter without it after each of the first two.
    QList<Chapter> all;
    for (int i = 1; i <= 5; ++i) {
        all.append({QStringLiteral("章%1").arg(i), QStringLiteral("Aa aA %1").arg(i)});
        if (i <= 2)
            all.append({QStringLiteral("无%1").arg(i), QStringLiteral("aa %1").arg(i)});
    }
    const auto book = makeBook(all);
    QVERIFY(book);
    QList<QSharedPointer<OneChapter>> listed;
    QList<QSharedPointer<OneChapter>> chapters;
    QList<QSharedPointer<OneChapter>> without;
    for (const Chapter &c : all) {
        listed << chapterNamed(book, c.name);
        (c.text.contains(u'A') ? chapters : without) << listed.last();
    }
    // A chapter listed twice is written once. The chapters without the text are neither
    // written nor counted in a transaction's chapters.
    const FullTextReplaceJob::Outcome outcome =
        FullTextReplaceJob::run(entriesOf(listed + chapters.mid(0, 1)), QStringLiteral("A"),
                                QStringLiteral("B"), false, batch);
    QCOMPARE(outcome.commits, commits);
    QCOMPARE(outcome.written, chapters);
    QVERIFY(outcome.failures.isEmpty());
    for (int i = 0; i < chapters.size(); ++i) {
        // Case-sensitive: "a" stays.
        QCOMPARE(storedText(book, chapters.at(i)), QStringLiteral("Ba aB %1").arg(i + 1));
        QCOMPARE(textRows(book, chapters.at(i)), qint64(2));
    }
    for (int i = 0; i < without.size(); ++i) {
        QCOMPARE(storedText(book, without.at(i)), QStringLiteral("aa %1").arg(i + 1));
        QCOMPARE(textRows(book, without.at(i)), qint64(1));
    }
}

void TestFullTextReplace::failingChapterRollsBackAlone()
{
    const auto book = makeBook(kChapters);
    QVERIFY(book);
    const QString path = BookFixture::pathOf(book);
    QList<QSharedPointer<OneChapter>> chapters;
    QList<qint64> rowsBefore;
    for (const Chapter &c : kChapters.mid(0, 3)) {
        chapters << chapterNamed(book, c.name);
        rowsBefore << textRows(book, chapters.last());
    }
    const auto failing = chapters.at(1);
    const QString md5 = failing->md5();
    // The file refuses the new text of one chapter, after its version and name went in.
    BookFixture::exec(path, QStringLiteral("create trigger refuse before update of text on PnText "
                                           "when new.id = %1 begin select raise(abort, "
                                           "'refused'); end")
                                .arg(failing->textId().toLongLong()));

    const FullTextReplaceJob::Outcome outcome = FullTextReplaceJob::run(
        entriesOf(chapters), QStringLiteral("雪"), QStringLiteral("大雪"), true, 100);
    BookFixture::exec(path, QStringLiteral("drop trigger refuse"));

    QCOMPARE(outcome.written, (QList<QSharedPointer<OneChapter>>{chapters.at(0), chapters.at(2)}));
    QCOMPARE(outcome.failures.size(), 1);
    QVERIFY(outcome.failures.first().startsWith(QStringLiteral("【雪夜】")));
    // The others are written once: one version each, none left from the rolled-back batch.
    QCOMPARE(textRows(book, chapters.at(0)) - rowsBefore.at(0), qint64(1));
    QCOMPARE(textRows(book, chapters.at(2)) - rowsBefore.at(2), qint64(1));
    QCOMPARE(storedName(book, chapters.at(2)), QStringLiteral("大雪名"));
    // The failing one is as it was, in the file and in memory.
    QCOMPARE(textRows(book, failing), rowsBefore.at(1));
    QCOMPARE(storedText(book, failing), QStringLiteral("下雪了"));
    QCOMPARE(storedName(book, failing), QStringLiteral("雪夜"));
    QCOMPARE(failing->name(), QStringLiteral("雪夜"));
    QCOMPARE(failing->md5(), md5);
    QCOMPARE(failing->getText(), QStringLiteral("下雪了"));
}

void TestFullTextReplace::saveWhileWaitingIsReplacedIn()
{
    // An editor saves a chapter after the job read it and before the job's write gets the
    // file: the job must replace in what the editor saved, not write over it.
    const auto book = makeBook(kChapters);
    QVERIFY(book);
    const QString path = BookFixture::pathOf(book);
    const auto c1 = chapterNamed(book, QStringLiteral("c1"));
    const QString saved = QStringLiteral("雪山。雪地。编辑器刚存的一句雪话");
    const OneChapter::Sealed sealed = OneChapter::seal(saved);

    const QString name = QStringLiteral("holder");
    {
        // Another writer holds the file while the job starts.
        QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        holder.setDatabaseName(path);
        QVERIFY(holder.open());
        QSqlQuery q(holder);
        QVERIFY(q.exec(QStringLiteral("BEGIN IMMEDIATE")));
        FullTextReplaceJob::Outcome outcome;
        QThreadPool pool;
        pool.start([&] {
            outcome = FullTextReplaceJob::run(entriesOf({c1}), QStringLiteral("雪"),
                                              QStringLiteral("大雪"), false);
        });
        // The job has read the chapter once it asks for the write lock, which
        // this connection holds until the editor's save below is committed.
        QVERIFY(QTest::qWaitFor([&] { return DBUtil::beginsWaiting(path) > 0; }, 60000));
        QVERIFY(q.prepare(QStringLiteral("update PnText set text=?, md5=? where id=?")));
        q.addBindValue(sealed.blob);
        q.addBindValue(sealed.md5);
        q.addBindValue(c1->textId());
        QVERIFY(q.exec());
        QVERIFY(q.exec(QStringLiteral("COMMIT")));
        QVERIFY(pool.waitForDone(20000));
        QCOMPARE(outcome.written, QList<QSharedPointer<OneChapter>>{c1});
        holder.close();
    }
    QSqlDatabase::removeDatabase(name);
    QCOMPARE(storedText(book, c1),
             QString(saved).replace(QStringLiteral("雪"), QStringLiteral("大雪")));
    // What the editor saved is kept as the version before the replacement.
    QCOMPARE(newestVersion(book, c1), saved);
}

void TestFullTextReplace::replaceRightAfterTyping_data()
{
    QTest::addColumn<QString>("before"); // the open chapter's stored text
    QTest::newRow("a chapter without the word") << "开头。";
    QTest::newRow("a chapter that holds it already") << "开头qin。";
}

// The author types a word at the end of the open chapter and replaces it in every chapter at
// once: Shift+Left over the word, Ctrl+Shift+F, 替换全部章节, all through the window before
// the editor's save has run. The search finds the word in that chapter too, and the replaced
// text is in the book and in the editor.
void TestFullTextReplace::replaceRightAfterTyping()
{
    QFETCH(QString, before);
    const QString word = QStringLiteral("qin");
    const QString replacement = QStringLiteral("秦");
    EditPageCloud::setInstance(std::make_shared<EditPageFixture::FakeCloud>());
    QList<Chapter> chapters;
    for (int i = 1; i <= 5; ++i)
        chapters.append({QStringLiteral("章%1").arg(i), QStringLiteral("第%1章有qin。").arg(i)});
    chapters.append({QStringLiteral("正写的章"), before});
    const auto book = makeBook(chapters);
    QVERIFY(book);
    const auto typedInto = chapterNamed(book, QStringLiteral("正写的章"));

    EditPageFixture::Host host(book);
    QVERIFY(host.open());
    host.page->openChapter(typedInto);
    QVERIFY(!host.page->getEditWidgets().isEmpty());
    ChapterEdit *editor = host.page->getEditWidgets().first()->currentEdit();
    QVERIFY(editor);
    QTRY_COMPARE(editor->toPlainText(), before);
    QVERIFY(EditPageFixture::focusEditor(editor));
    editor->moveCursor(QTextCursor::End);
    QWindow *window = host.windowHandle();
    QVERIFY(window);

    for (const QChar key : word)
        QTest::keyClick(window, key.toLatin1());
    for (int i = 0; i < word.size(); ++i)
        QTest::keyClick(window, Qt::Key_Left, Qt::ShiftModifier);
    const QString typed = editor->toPlainText();
    QCOMPARE(typed, before + word);

    const auto label = [](QDialog *dialog) {
        return dialog->findChild<QLabel *>(QStringLiteral("resultLabel"))->text();
    };
    QString found;
    QString left;
    // The dialog runs modally from the shortcut: the author works in it from here. Looked
    // for from a timer, since the key may reach the page only once the event loop runs.
    QTimer author;
    author.setInterval(20);
    connect(&author, &QTimer::timeout, this, [&] {
        auto *dialog = qobject_cast<BookFullTextSearchDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        author.stop();
        if (waitIdle(dialog, 60000)) {
            found = label(dialog);
            dialog->findChild<QPushButton *>(QStringLiteral("openReplaceButton"))->click();
            dialog->findChild<QLineEdit *>(QStringLiteral("replaceEdit"))->setText(replacement);
            // The confirmation runs modally in its turn: the author answers 确定.
            QTimer answer;
            answer.setInterval(20);
            connect(&answer, &QTimer::timeout, this, [&answer] {
                for (QWidget *widget : QApplication::allWidgets()) {
                    auto *confirm = qobject_cast<BaseDialog *>(widget);
                    if (confirm && confirm->isVisible()) {
                        answer.stop();
                        confirm->accept();
                        return;
                    }
                }
            });
            answer.start();
            dialog->findChild<QPushButton *>(QStringLiteral("replaceAllChapterButton"))->click();
            if (waitIdle(dialog, 60000))
                left = label(dialog);
        }
        dialog->reject();
    });
    author.start();
    QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);

    QCOMPARE(found, QStringLiteral("共在 6 个章节中，找到 %1 处").arg(typed.count(word) + 5));
    // Nothing is left to replace.
    QCOMPARE(left, QStringLiteral("未找到包含指定文本的章节"));
    QVERIFY(EditorFixture::settle(editor));
    const QString expected = QString(typed).replace(word, replacement);
    QCOMPARE(editor->toPlainText(), expected);
    QCOMPARE(storedText(book, typedInto), expected);
    QCOMPARE(typedInto->getText(), expected);
    for (int i = 1; i <= 5; ++i)
        QCOMPARE(storedText(book, chapterNamed(book, QStringLiteral("章%1").arg(i))),
                 QStringLiteral("第%1章有秦。").arg(i));
}

// Real editors keep their backup files under the test's own home.
PN_EDITOR_TEST_MAIN(TestFullTextReplace)
#include "tst_fulltextreplace.moc"
