/*
 * Runs the chapter editor's typing aids in a real window and checks text, caret, undo and toasts.
 * A test first sets the settings it depends on, then stores a starting text with openChapter(),
 * and then builds the Window on m_chapter. Input comes as committed text, as an input method sends
 * it, or as key clicks. The word list is written to the database once, before the first test,
 * while cleanup() drops the book and puts the process-wide settings back after each test or data
 * row.
 */
#include "tests/editor/editorfixture.h"

#include "book/onechapter.h"
#include "book/onesubsection.h"
#include "core/busevent.h"
#include "core/eventbus.h"
#include "core/pathutil.h"
#include "core/settingutil.h"
#include "db/sensitivewordmanager.h"
#include "ui/framework/toastdialog.h"

#include <QLabel>
#include <QSqlQuery>

using namespace EditorFixture;

// Records the chapters the editor asks the page to open.
class OpenChapterProbe : public QObject
{
    Q_OBJECT
public:
    // Ids in order of arrival; keeping a list rather than the last id makes a second, unwanted
    // open request show up.
    QList<qint64> opened;
public Q_SLOTS:
    void onEventBus(int event, void *msg)
    {
        // The message is an untyped pointer whose real type depends on the event, so the event has
        // to be checked before the cast to a shared chapter pointer.
        if (event == BusEvent::openChapter)
            opened.append((*static_cast<QSharedPointer<OneChapter> *>(msg))->id().toLongLong());
    }
};

// The typing aids inside a real editor: paired punctuation on commits, Enter,
// read-only keys, sensitive words from a real ssw.db and the split offer.
class TestChapterEditAids : public QObject
{
    Q_OBJECT

    QSharedPointer<OneBook> m_book;
    QSharedPointer<OneChapter> m_chapter;

    // Toasts that are already closing are skipped, so a message on its way out does not count as
    // shown. The parent matters: the sensitive-word messages are looked up on the editor, the
    // split offer on the window.
    static QStringList toastTexts(QWidget *parent)
    {
        QStringList texts;
        for (ToastDialog *toast : ToastDialog::toastsOf(parent)) {
            if (!toast->isClosing())
                texts << toast->text();
        }
        return texts;
    }

    // Makes a new book and stores the text in its first chapter. It has to run before the Window
    // is built, and before any setting on m_book, because it replaces both members.
    void openChapter(const QString &text)
    {
        m_book = BookFixture::newBook();
        m_chapter = firstChapter(m_book);
        QVERIFY(m_chapter->setText(text));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The list is read once per process: seed it before anything asks.
        const QString path = PathUtil::sswDbDir() + QStringLiteral("ssw.db");
        QDir().mkpath(PathUtil::sswDbDir());
        {
            // Built and destroyed just for its effect on the file: the inserts below create no
            // tables themselves and need Groups and Words to be there.
            SensitiveWordManager maker(path);
        }
        QSqlQuery query(DBUtil::getDatabase(path));
        // One group, marked as used, holds three words: a single character, a pair, and a pair of
        // characters outside the basic plane. Those last two take two UTF-16 units each, so a
        // split by units instead of characters would cut one in half.
        QVERIFY(query.exec("insert into Groups(id,name,user,used) values(1,'g',0,1)"));
        QVERIFY(query.exec(QStringLiteral("insert into Words(groupId,word) values(1,'枪'),"
                                          "(1,'坏人'),(1,'\U00020000\U00020001')")));
    }

    void cleanup()
    {
        // Jobs still running in the pool must end before the chapter and book are let go.
        QThreadPool::globalInstance()->waitForDone();
        m_chapter.clear();
        m_book.clear();
        // These settings outlive a test, so a row that turned one off would otherwise change the
        // results of the next.
        SettingUtil::setAutoDialogComplete(true);
        SettingUtil::setFirstIndent(true);
        SettingUtil::setTypesetMoreLine(true);
    }

    void pairingOnCommit_data()
    {
        QTest::addColumn<QString>("commitText");
        QTest::addColumn<bool>("selectAll");
        QTest::addColumn<bool>("pairing");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("caret");
        // Positions count from 0: with 甲乙 in front, the pair fills 2 and 3, so caret 3 is between
        // the marks. The colon row has one more character before the pair, hence 4.
        QTest::newRow("opening quote") << "“" << false << true << "甲乙“”" << 3;
        QTest::newRow("closing quote") << "”" << false << true << "甲乙“”" << 3;
        QTest::newRow("colon") << "：" << false << true << "甲乙：“”" << 4;
        // The selected text is kept and wrapped; the caret ends at 3, after 乙 and before the
        // closing mark.
        QTest::newRow("around a selection") << "《" << true << true << "《甲乙》" << 3;
        // A commit of two characters is inserted as it stands, with the caret at its end.
        QTest::newRow("two characters") << "……" << false << true << "甲乙……" << 4;
        QTest::newRow("pairing off") << "“" << false << false << "甲乙“" << 3;
    }
    void pairingOnCommit()
    {
        QFETCH(QString, commitText);
        QFETCH(bool, selectAll);
        QFETCH(bool, pairing);
        QFETCH(QString, text);
        QFETCH(int, caret);
        // Set before the editor exists, so the value holds whether it is read at construction or
        // on the commit.
        SettingUtil::setAutoDialogComplete(pairing);
        openChapter(QStringLiteral("甲乙"));
        Window window(m_chapter);
        QVERIFY(window.open());
        ChapterEdit *editor = window.editor;
        if (selectAll)
            editor->selectAll();
        else
            editor->moveCursor(QTextCursor::End);
        commit(editor, commitText);
        QCOMPARE(editor->toPlainText(), text);
        QCOMPARE(editor->textCursor().position(), caret);
        editor->undo(); // one undo removes the whole insertion
        QCOMPARE(editor->toPlainText(), QStringLiteral("甲乙"));
        QVERIFY(settle(editor));
    }

    void enter_data()
    {
        QTest::addColumn<QString>("paragraph");
        QTest::addColumn<int>("caret");
        QTest::addColumn<bool>("moreLine");
        QTest::addColumn<bool>("indent");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("caretAfter");
        // The paragraph has five characters, so caret 4 is just before the closing mark. Enter
        // moves to 5 and adds no line.
        QTest::newRow("inside a quote steps out")
            << "“他说话”" << 4 << true << true << "“他说话”" << 5;
        // From the end at 5, two line feeds and two wide spaces are added: 5 + 2 + 2 = 9. The
        // first flag gives the blank line, the second the indent.
        QTest::newRow("after the quote: both flags")
            << "“他说话”" << 5 << true << true << "“他说话”\n\n　　" << 9;
        QTest::newRow("no flags") << "他说话" << 3 << false << false << "他说话\n" << 4;
        // The caret at 1 stands before the opening mark and jumps over the whole quoted part,
        // marks at 1 and 3, to 4. The text stays as it was, even with both flags off.
        QTest::newRow("before an opening mark")
            << "甲“乙”丙" << 1 << false << false << "甲“乙”丙" << 4;
    }
    void enter()
    {
        QFETCH(QString, paragraph);
        QFETCH(int, caret);
        QFETCH(bool, moreLine);
        QFETCH(bool, indent);
        QFETCH(QString, text);
        QFETCH(int, caretAfter);
        SettingUtil::setTypesetMoreLine(moreLine);
        SettingUtil::setFirstIndent(indent);
        openChapter(paragraph);
        Window window(m_chapter);
        QVERIFY(window.open());
        ChapterEdit *editor = window.editor;
        // textCursor() returns a copy, so the new position takes effect only once it is handed
        // back to the editor.
        QTextCursor cursor = editor->textCursor();
        cursor.setPosition(caret);
        editor->setTextCursor(cursor);
        QTest::keyClick(editor, Qt::Key_Return);
        QCOMPARE(editor->toPlainText(), text);
        QCOMPARE(editor->textCursor().position(), caretAfter);
        QVERIFY(settle(editor));
    }

    void shiftReturnIsALineBreak()
    {
        openChapter(QStringLiteral("甲乙"));
        Window window(m_chapter);
        QVERIFY(window.open());
        window.editor->moveCursor(QTextCursor::End);
        QTest::keyClick(window.editor, Qt::Key_Return, Qt::ShiftModifier);
        // toPlainText() turns a line separator into an ordinary line feed. The raw text keeps it,
        // which tells a break inside the paragraph from a new paragraph.
        QVERIFY(window.editor->document()->toRawText().contains(QChar::LineSeparator));
        QVERIFY(settle(window.editor));
    }

    void readOnlyIgnoresEveryKey()
    {
        openChapter(QStringLiteral("甲乙"));
        Window window(m_chapter);
        QVERIFY(window.open());
        // From the start, the Right key would have room to move to 1, so a position still at 0
        // proves that the key was ignored.
        window.editor->moveCursor(QTextCursor::Start);
        window.editor->setTabReadOnly(true);
        QTest::keyClick(window.editor, Qt::Key_Right);
        QTest::keyClick(window.editor, Qt::Key_A);
        QCOMPARE(window.editor->textCursor().position(), 0);
        QCOMPARE(window.editor->toPlainText(), QStringLiteral("甲乙"));
    }

    void dealSensitive()
    {
        openChapter(QStringLiteral("枪和坏人坏人\U00020000\U00020001"));
        Window window(m_chapter);
        QVERIFY(window.open());
        ChapterEdit *editor = window.editor;
        editor->dealSensitive(); // a one-character word at 0 must not hang
        // A dot goes after the first character of a longer word; the single-character word has no
        // inside and stays. It still counts: one 枪, two 坏人 and the wide pair make the 4 in the
        // toast.
        QCOMPARE(editor->toPlainText(), QStringLiteral("枪和坏.人坏.人\U00020000.\U00020001"));
        QVERIFY(toastTexts(editor).contains(QStringLiteral("已成功为您处理4个敏感词")));
        // One undo takes back the dots of the whole run, not just the last one.
        editor->undo();
        QCOMPARE(editor->toPlainText(), QStringLiteral("枪和坏人坏人\U00020000\U00020001"));
        QVERIFY(settle(editor));
    }

    void dealSensitiveOnACleanChapter()
    {
        openChapter(QStringLiteral("干净的文字"));
        Window window(m_chapter);
        QVERIFY(window.open());
        window.editor->dealSensitive();
        QCOMPARE(window.editor->toPlainText(), QStringLiteral("干净的文字"));
        QVERIFY(toastTexts(window.editor).contains(QStringLiteral("当前章节未检查到敏感词")));
        // With nothing found the document must not be touched, so no change is left waiting for a
        // save.
        QCOMPARE(window.editor->getSaveStatus(), int(SaveStatus::Saved));
    }

    void typesetText()
    {
        // Plain spaces at both ends and surplus blank lines are the input; the result has a
        // two-character indent and one blank line between paragraphs. It relies on the indent and
        // blank-line settings being on, as cleanup() leaves them.
        openChapter(QStringLiteral("  甲\n\n\n乙  "));
        Window window(m_chapter);
        QVERIFY(window.open());
        window.editor->typesetText();
        QCOMPARE(window.editor->toPlainText(), QStringLiteral("　　甲\n\n　　乙"));
        window.editor->undo();
        QCOMPARE(window.editor->toPlainText(), QStringLiteral("  甲\n\n\n乙  "));
        QVERIFY(settle(window.editor));
    }

    void splitOffer()
    {
        // One character below the limit of 3000, so the first commit reaches it exactly and the
        // second passes it.
        openChapter(QString(2999, QChar(0x5B57)));
        QVERIFY(m_book->setAutoDivider(3000));
        OpenChapterProbe probe;
        EventBus::subscribe(&probe, {BusEvent::openChapter});
        Window window(m_chapter);
        QVERIFY(window.open());
        ChapterEdit *editor = window.editor;
        editor->moveCursor(QTextCursor::End);
        const QString offer = QStringLiteral("当前章节字数已经超过3000字");
        // Counts the open offers on the window at the moment of the call, so it can be asked again
        // after each commit.
        auto offers = [&] {
            int n = 0;
            for (const QString &text : toastTexts(&window))
                n += text.contains(offer);
            return n;
        };

        commit(editor, QStringLiteral("字")); // 3000: not over the limit
        QVERIFY(settle(editor));
        QCOMPARE(offers(), 0);
        commit(editor, QStringLiteral("字"));
        QVERIFY(settle(editor));
        QCOMPARE(offers(), 1);
        commit(editor, QStringLiteral("字"));
        QVERIFY(settle(editor));
        QCOMPARE(offers(), 1); // one offer per editor

        const auto volume = m_chapter->getSubsection().toStrongRef();
        // Asked before the link is activated, while no new chapter exists yet. The offer must show
        // this name, and the created chapter must carry it.
        const QString name = m_book->getNewChapterName(volume.data());
        ToastDialog *toast = nullptr;
        for (ToastDialog *t : ToastDialog::toastsOf(&window))
            toast = t->text().contains(offer) ? t : toast;
        QVERIFY(toast);
        QVERIFY(toast->text().contains(QStringLiteral("【%1】").arg(name)));
        QLabel *label = toast->findChild<QLabel *>(QStringLiteral("text"));
        QVERIFY(label);
        // Stands in for a click on the link in the toast; the string is the link's target and has
        // to match what the editor listens for.
        Q_EMIT label->linkActivated(QStringLiteral("createNewChapter"));

        const auto chapters = volume->getChapters(false);
        QCOMPARE(chapters.last()->name(), name);
        // Exactly one open request must arrive, for the new last chapter. The book must also
        // select it, and the reopened book shows that the selection reached the file.
        QCOMPARE(probe.opened, QList<qint64>{chapters.last()->id().toLongLong()});
        QCOMPARE(m_book->getSelectChap(), chapters.last()->id().toLongLong());
        QCOMPARE(BookFixture::reopen(m_book)->getSelectChap(), chapters.last()->id().toLongLong());
        // The probe lives on this function's stack, so it must leave the bus before it is
        // destroyed.
        EventBus::unsubscribe(&probe);
    }

    void splitOfferWhenTheChapterCannotBeMade()
    {
        // The text is over the limit from the start, but the offer is looked for after a commit,
        // once the editor has handled a change.
        openChapter(QString(3001, QChar(0x5B57)));
        QVERIFY(m_book->setAutoDivider(3000));
        // The trigger makes the database refuse new chapter rows, so creation fails at the insert
        // while the rest of the book still works.
        BookFixture::exec(BookFixture::pathOf(m_book),
                          "create trigger refuse before insert on PnChapter begin "
                          "select raise(abort,'no'); end");
        Window window(m_chapter);
        QVERIFY(window.open());
        window.editor->moveCursor(QTextCursor::End);
        commit(window.editor, QStringLiteral("字"));
        QVERIFY(settle(window.editor));
        const auto volume = m_chapter->getSubsection().toStrongRef();
        const QString name = m_book->getNewChapterName(volume.data());
        // Taken before the attempt: after the failure the volume's list must not hold a chapter
        // that the file does not have.
        const int before = volume->getChapters(false).size();
        ToastDialog *toast = nullptr;
        for (ToastDialog *t : ToastDialog::toastsOf(&window))
            toast = t->text().contains(QStringLiteral("分章提示")) ? t : toast;
        QVERIFY(toast);
        Q_EMIT toast->findChild<QLabel *>(QStringLiteral("text"))
            ->linkActivated(QStringLiteral("createNewChapter"));
        QVERIFY(toastTexts(&window).contains(QStringLiteral("自动创建新章节【%1】失败").arg(name)));
        QCOMPARE(volume->getChapters(false).size(), before);
    }
};

PN_EDITOR_TEST_MAIN(TestChapterEditAids)
#include "tst_chaptereditaids.moc"
