/*
 * Drives the chapter editor over real book files and checks what reaches the database and when. An
 * edit marks the editor Changed; after SaveDelayMs a save pass runs through its ChapterSaveLane on
 * a pool thread, showing Saving and then Saved, or Changed again if it fails. Tests watch the
 * signals, read the file with SQL, and use a second connection to lock it or add triggers. init()
 * gives each test a new book, and cleanup() waits for the pool before letting it go. Tests that
 * destroy the editor keep its lane, so they can wait for the last pass.
 */
#include "tests/editor/editorfixture.h"

#include "book/onechapter.h"
#include "book/onesubsection.h"
#include "core/settingutil.h"
#include "db/pntext.h"
#include "net/cloudmanager.h"
#include "net/httpclient.h"
#include "tests/support/savedtext.h"
#include "ui/framework/toastdialog.h"

#include <QClipboard>
#include <QDirIterator>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>

using namespace EditorFixture;

// Loading and saving of the chapter editor on real book files: what is stored,
// when, and that no keystroke is lost whatever the timing.
class TestChapterEditSave : public QObject
{
    Q_OBJECT

    QSharedPointer<OneBook> m_book;
    QSharedPointer<OneChapter> m_chapter;
    // The id and the file path are kept as plain values, for SQL that goes straight to the file
    // and not through the book's objects.
    qint64 m_id = 0;
    QString m_path;

    // A second connection to the book file, as another program would hold it.
    QSqlDatabase other()
    {
        // The name is fixed, so repeated calls within a test reach the same connection. That is
        // what lets one otherExec() begin a transaction and a later one commit it.
        const QString name = QStringLiteral("other-connection");
        QSqlDatabase db = QSqlDatabase::contains(name)
                              ? QSqlDatabase::database(name)
                              : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        // A new connection has no file yet. The name has to be set while the connection is closed,
        // as it takes effect on opening.
        if (db.databaseName() != m_path) {
            db.close();
            db.setDatabaseName(m_path);
        }
        if (!db.isOpen())
            db.open();
        return db;
    }
    // Runs one statement on the second connection. The database's own message is logged, since the
    // caller's QVERIFY would show just a false.
    bool otherExec(const QString &sql)
    {
        QSqlQuery query(other());
        if (!query.exec(sql)) {
            qWarning() << sql << query.lastError().text();
            return false;
        }
        return true;
    }

    // Counts files at any depth below the documents folder without looking at their names, so a
    // caller learns about new backups by comparing two counts.
    int backupFiles() const
    {
        const QString documents =
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        int n = 0;
        QDirIterator it(documents, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            ++n;
        }
        return n;
    }

private Q_SLOTS:
    void init()
    {
        m_book = BookFixture::newBook();
        QVERIFY(m_book);
        m_chapter = firstChapter(m_book);
        // Stored through the chapter before an editor exists. The two indented paragraphs make 13
        // characters, and several tests below build on this text.
        QVERIFY(m_chapter->setText(QStringLiteral("　　第一段。\n　　第二段。")));
        m_id = m_chapter->id().toLongLong();
        m_path = BookFixture::pathOf(m_book);
    }
    void cleanup()
    {
        // A pass still running in the pool uses the book, so it must end before the members are
        // cleared.
        QThreadPool::globalInstance()->waitForDone();
        if (QSqlDatabase::contains(QStringLiteral("other-connection"))) {
            // The handle used for closing is a temporary that is gone at the end of the statement;
            // removeDatabase() wants no handle left in use.
            QSqlDatabase::database(QStringLiteral("other-connection")).close();
            QSqlDatabase::removeDatabase(QStringLiteral("other-connection"));
        }
        m_chapter.clear();
        m_book.clear();
    }

    void openWritesNothing()
    {
        const qint64 rows = textRows(m_book, m_id);
        // Both times are joined into one string, so a single comparison shows whether either of
        // them moved.
        const QString stamp =
            BookFixture::column(
                m_path, "select textUpdatedAt||'/'||updatedAt from PnChapter where id=?", {m_id})
                .value(0);
        const int backups = backupFiles();
        Window window(m_chapter);
        // Connected before open(), so a status sent while the text is being loaded would be
        // counted too.
        QSignalSpy status(window.editor, &ChapterEdit::onSaveAvailable);
        QVERIFY(window.open());
        QCOMPARE(window.editor->toPlainText(), QStringLiteral("　　第一段。\n　　第二段。"));
        // Twice the save delay leaves time for a save that was wrongly scheduled on opening to
        // start and show itself.
        QTest::qWait(2 * ChapterEdit::SaveDelayMs);
        QCOMPARE(status.count(), 0);
        QCOMPARE(window.editor->getSaveStatus(), int(SaveStatus::Saved));
        QCOMPARE(textRows(m_book, m_id), rows);
        QCOMPARE(
            BookFixture::column(
                m_path, "select textUpdatedAt||'/'||updatedAt from PnChapter where id=?", {m_id})
                .value(0),
            stamp);
        QCOMPARE(backupFiles(), backups);
    }

    void ideographCommitIsSaved()
    {
        Window window(m_chapter);
        QVERIFY(window.open());
        QSignalSpy status(window.editor, &ChapterEdit::onSaveAvailable);
        QSignalSpy delta(window.editor, &ChapterEdit::onTextCountAdd);
        window.editor->moveCursor(QTextCursor::End);
        commit(window.editor, QStringLiteral("字"));
        // The change is marked at once, within the commit, and not when the save delay has passed.
        QCOMPARE(window.editor->getSaveStatus(), int(SaveStatus::Changed));
        QVERIFY(settle(window.editor));
        // Exactly three signals mean one pass, with no repeated or skipped state.
        QCOMPARE(status.count(), 3);
        QCOMPARE(status.at(0).at(0).toInt(), int(SaveStatus::Changed));
        QCOMPARE(status.at(1).at(0).toInt(), int(SaveStatus::Saving));
        QCOMPARE(status.at(2).at(0).toInt(), int(SaveStatus::Saved));
        // One pass reports one word delta, here 1 for the single ideograph.
        QCOMPARE(delta.count(), 1);
        QCOMPARE(delta.at(0).at(0).toLongLong(), 1);
        QCOMPARE(storedText(m_book, m_id), window.editor->toPlainText());
        QVERIFY(window.editor->toPlainText().endsWith(QStringLiteral("字")));
        QVERIFY(backupFiles() >= 1);
    }

    // The writer is held up by another connection's write lock while the author
    // goes on typing: the last text is stored, and never an older one after it.
    void typingWhileTheFileIsLocked()
    {
        QVERIFY(otherExec("create table TextLog(seq integer primary key autoincrement, "
                          "count integer)"));
        // Logs the word count of each update of a text row, with seq giving the order. The stored
        // end result alone would not show an older text written in between.
        QVERIFY(otherExec("create trigger logText after update on PnText begin "
                          "insert into TextLog(count) values(new.count); end"));
        Window window(m_chapter);
        QVERIFY(window.open());
        window.editor->moveCursor(QTextCursor::End);

        // Takes SQLite's write lock at once, without writing anything. The editor's pass can start
        // but cannot store until the commit below.
        QVERIFY(otherExec("begin immediate"));
        commit(window.editor, QStringLiteral("甲"));
        // Waits for the delay to run out and the pass to start; from then on it is held up by the
        // lock.
        QTRY_COMPARE(window.editor->getSaveStatus(), int(SaveStatus::Saving));
        commit(window.editor, QStringLiteral("乙"));
        // Typing during a pass must turn Saving back into Changed, or the new character would seem
        // to be covered by the pass already under way.
        QCOMPARE(window.editor->getSaveStatus(), int(SaveStatus::Changed));
        QTest::qWait(ChapterEdit::SaveDelayMs + 200); // the timer fires while the pass waits
        commit(window.editor, QStringLiteral("丙"));
        // Lets the held pass go on, with newer typing already waiting behind it.
        QVERIFY(otherExec("commit"));

        QVERIFY(settle(window.editor));
        QCOMPARE(storedText(m_book, m_id), window.editor->toPlainText());
        QVERIFY(window.editor->toPlainText().endsWith(QStringLiteral("甲乙丙")));
        // The typing only adds characters, so the logged counts may not fall. With n words at
        // first, a pass holding all three new characters logs n + 3; an n + 1 after it would be
        // the older text stored last.
        const QStringList counts =
            BookFixture::column(m_path, "select count from TextLog order by seq");
        QVERIFY(!counts.isEmpty());
        for (int i = 1; i < counts.size(); ++i)
            QVERIFY2(counts.at(i).toInt() >= counts.at(i - 1).toInt(),
                     qPrintable(counts.join(',')));
    }

    void reloadAloneStoresNothing()
    {
        Window window(m_chapter);
        QVERIFY(window.open());
        // Done before the trigger exists, so this write is not logged and the log shows the
        // editor's own updates alone.
        QVERIFY(m_chapter->setText(QStringLiteral("　　别处替换的文字。")));
        QVERIFY(otherExec("create table TextLog(seq integer primary key autoincrement, "
                          "count integer)"));
        QVERIFY(otherExec("create trigger logText after update on PnText begin "
                          "insert into TextLog(count) values(new.count); end"));
        // Replaced text is not the author's typing, so no word delta may be reported for it.
        QSignalSpy delta(window.editor, &ChapterEdit::onTextCountAdd);
        window.editor->reloadText();
        QCOMPARE(window.editor->toPlainText(), QStringLiteral("　　别处替换的文字。"));
        QTest::qWait(50);
        QVERIFY(settle(window.editor));
        QCOMPARE(delta.count(), 0);
        QCOMPARE(BookFixture::scalar(m_path, "select count(*) from TextLog"), 0);
    }

    // Another part of the program replaced the text (event 37): the editor shows
    // it without marking itself changed, also when it held unsaved typing, and
    // starts no save pass.
    void reloadNeverMarksChanged_data()
    {
        QTest::addColumn<bool>("typedBefore");
        QTest::newRow("saved editor") << false;
        QTest::newRow("unsaved typing") << true;
    }
    void reloadNeverMarksChanged()
    {
        QFETCH(bool, typedBefore);
        Window window(m_chapter);
        QVERIFY(window.open());
        if (typedBefore) {
            window.editor->moveCursor(QTextCursor::End);
            commit(window.editor, QStringLiteral("甲"));
            QCOMPARE(window.editor->getSaveStatus(), int(SaveStatus::Changed));
        }
        // Changes the stored text behind the editor's back; the editor learns of it with
        // reloadText() below.
        QVERIFY(m_chapter->setText(QStringLiteral("　　排版后的文字。")));
        // Counted after the replacement, so a difference later on can come from the reload alone.
        const qint64 rows = textRows(m_book, m_id);
        // Connected after the typing, so its Changed signal is not in the count. What remains is
        // the one step from Changed to Saved, or nothing if the editor was already saved.
        QSignalSpy status(window.editor, &ChapterEdit::onSaveAvailable);
        QSignalSpy delta(window.editor, &ChapterEdit::onTextCountAdd);
        window.editor->reloadText();
        QCOMPARE(window.editor->toPlainText(), QStringLiteral("　　排版后的文字。"));
        QCOMPARE(window.editor->getSaveStatus(), int(SaveStatus::Saved));
        QTest::qWait(2 * ChapterEdit::SaveDelayMs);
        QCOMPARE(status.count(), typedBefore ? 1 : 0);
        QCOMPARE(window.editor->getSaveStatus(), int(SaveStatus::Saved));
        QCOMPARE(delta.count(), 0);
        // Unsaved typing is kept as one history version, never stored over the new text.
        QCOMPARE(textRows(m_book, m_id), rows + (typedBefore ? 1 : 0));
        QCOMPARE(storedText(m_book, m_id), QStringLiteral("　　排版后的文字。"));
    }

    // Another part rewrites the chapter while the author's typing waits for
    // its save: the typing survives as a history version of the chapter.
    void typingWithinTheSaveDelaySurvivesARewrite()
    {
        Window window(m_chapter);
        QVERIFY(window.open());
        window.editor->moveCursor(QTextCursor::End);
        commit(window.editor, QStringLiteral("刚打的字"));
        // Kept now, because the reload replaces the editor's text and this exact string must turn
        // up among the versions.
        const QString typed = window.editor->toPlainText();
        QCOMPARE(window.editor->getSaveStatus(), int(SaveStatus::Changed));
        QVERIFY(m_chapter->setText(QStringLiteral("　　云端拉下的文字。")));
        // Runs while the typed text has not been saved yet, so the reload itself has to keep it.
        window.editor->reloadText();
        QCOMPARE(window.editor->toPlainText(), QStringLiteral("　　云端拉下的文字。"));
        QTest::qWait(2 * ChapterEdit::SaveDelayMs);
        QVERIFY(settle(window.editor));
        QCOMPARE(storedText(m_book, m_id), QStringLiteral("　　云端拉下的文字。"));
        QStringList versions;
        // A freshly opened book reads the versions from the file, so a version that exists just in
        // the first book's memory would not pass.
        const QSharedPointer<OneBook> other = BookFixture::reopen(m_book);
        QVERIFY(other);
        for (const auto &row : other->getChapterById(m_id)->getHistoryTexts())
            versions << OneChapter::decryptText(row->text());
        QVERIFY2(versions.contains(typed), qPrintable(versions.join(u'|')));
    }

    // The reload must not leave the editor deaf to the next change: a character typed straight
    // after it is stored, and on top of the new text, not the old one.
    void typingRightAfterAReloadIsStored()
    {
        Window window(m_chapter);
        QVERIFY(window.open());
        QVERIFY(m_chapter->setText(QStringLiteral("　　别处替换的文字。")));
        window.editor->reloadText();
        window.editor->moveCursor(QTextCursor::End);
        commit(window.editor, QStringLiteral("续"));
        QVERIFY(settle(window.editor));
        QCOMPARE(storedText(m_book, m_id), QStringLiteral("　　别处替换的文字。续"));
    }

    void closingRightAfterTypingStores_data()
    {
        QTest::addColumn<bool>("duringAPass");
        QTest::newRow("no pass yet") << false;
        QTest::newRow("while a pass runs") << true;
    }
    void closingRightAfterTypingStores()
    {
        QFETCH(bool, duringAPass);
        // Declared outside the block, because it must outlive the window and editor to be waited
        // on afterwards.
        QSharedPointer<ChapterSaveLane> lane;
        {
            Window window(m_chapter);
            QVERIFY(window.open());
            lane = window.editor->saveLane();
            window.editor->moveCursor(QTextCursor::End);
            // In this row the lock keeps the first pass, with 甲, in Saving while 末 is typed and
            // the editor is destroyed. The last text then has to wait its turn behind a pass that
            // is not finished.
            if (duringAPass) {
                QVERIFY(otherExec("begin immediate"));
                commit(window.editor, QStringLiteral("甲"));
                QTRY_COMPARE(window.editor->getSaveStatus(), int(SaveStatus::Saving));
            }
            commit(window.editor, QStringLiteral("末"));
            window.editor->close();
            // By now the editor's own timer can no longer help; the text has to be with the lane
            // already.
            delete window.editor; // the page goes away at once
        }
        if (duringAPass)
            QVERIFY(otherExec("commit"));
        // Must follow the commit above: with the lock still held, the lane could not finish its
        // pass.
        lane->waitIdle();
        QThreadPool::globalInstance()->waitForDone();
        // The row with a running pass expects both characters, so neither the held text nor the
        // later one may be lost.
        QVERIFY(storedText(m_book, m_id)
                    .endsWith(duringAPass ? QStringLiteral("甲末") : QStringLiteral("末")));
    }

    // The editor closed and deleted right after typing while everything else lets go of
    // its chapter and book: its last pass still stores the text, and the book, let go
    // after it, closes its file on this thread and on the pool thread that saved it, even
    // while the pool keeps that thread alive (a busy program's pool never ends it).
    void closingWithItsBookLetGoStores_data()
    {
        QTest::addColumn<bool>("closeBook");
        QTest::addColumn<PoolThreads>("poolThreads");
        QTest::newRow("last reference dropped") << false << PoolThreads::Ended;
        QTest::newRow("closed by the book manager") << true << PoolThreads::Ended;
        QTest::newRow("last reference dropped, pool threads kept") << false << PoolThreads::Kept;
        QTest::newRow("closed by the book manager, pool threads kept") << true << PoolThreads::Kept;
    }
    void closingWithItsBookLetGoStores()
    {
        QFETCH(bool, closeBook);
        QFETCH(PoolThreads, poolThreads);
        QThreadPool *pool = QThreadPool::globalInstance();
        const int expiry = pool->expiryTimeout();
        // An expiry of -1 means that idle pool threads are never ended, so a connection opened on
        // such a thread is not closed merely because the thread goes away.
        if (poolThreads == PoolThreads::Kept)
            pool->setExpiryTimeout(-1);
        // Restores the pool's setting on every way out, including the early return of a failed
        // QVERIFY, since later tests share the pool.
        auto restoreExpiry = qScopeGuard([&] { pool->setExpiryTimeout(expiry); });
        const QString first = QStringLiteral("第一句写完了。");
        const QString second = QStringLiteral("第二句刚打完。");
        // The pass and the release race: a few rounds make a lost text show.
        for (int round = 0; round < 5; ++round) {
            // A book of its own for each round: m_book holds a reference to the usual one, and
            // here the last outside reference must really be dropped.
            QSharedPointer<OneBook> book =
                BookManager::creteOneBook(QStringLiteral("合上%1").arg(round), 7, QPixmap(),
                                          QString(), false, 0, QString(), QString(), QString());
            QVERIFY(book);
            // Path and id are copied out now, because no book or chapter object is left when the
            // file is checked.
            const QString path = BookFixture::pathOf(book);
            QSharedPointer<OneChapter> chapter = book->getSelectedChapter();
            QVERIFY(chapter);
            const qint64 id = chapter->id().toLongLong();
            QSharedPointer<ChapterSaveLane> lane;
            {
                Window window(chapter);
                QVERIFY(window.open());
                lane = window.editor->saveLane();
                window.editor->moveCursor(QTextCursor::End);
                commit(window.editor, first);
                // The first sentence must be stored before the second is typed, so that the second
                // needs a pass of its own.
                QVERIFY(QTest::qWaitFor(
                    [&] { return window.editor->getSaveStatus() == SaveStatus::Saved; }, 20000));
                commit(window.editor, second);
                // Nothing is awaited between the second commit and these steps; the last pass runs
                // while editor, chapter and book are being let go.
                window.editor->close();
                delete window.editor;
                chapter.clear();
                if (closeBook)
                    BookManager::closeBook(book);
                book.clear();
            }
            // Reads the result through the lane, path and id alone, after the block has released
            // the window and the book.
            const SavedText saved = savedText(*lane, path, id, poolThreads);
            // A name left in this list is a connection to the file that was not closed; the
            // message prints which.
            QVERIFY2(saved.openConnections.isEmpty(), qPrintable(saved.openConnections.join(u',')));
            QVERIFY(saved.found);
            // Both sentences are asked for: a lost last pass would leave a text ending with the
            // first one.
            QVERIFY2(saved.text.endsWith(first + second),
                     qPrintable(QStringLiteral("round %1: %2").arg(round).arg(saved.text)));
        }
    }

    void wordDelta_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<qint64>("delta");
        QTest::newRow("ideograph") << "commit 字" << qint64(1);
        // These two rows fix the border: an insertion of 15 characters counts as typing, one of 16
        // counts as 0.
        QTest::newRow("fifteen ideographs at once") << "commit 15" << qint64(15);
        QTest::newRow("sixteen ideographs at once") << "commit 16" << qint64(0);
        // The three keys fall into one pass and are summed. They remove 。, 段 and 二, so the
        // punctuation mark counts as one as well.
        QTest::newRow("three deleted by keys") << "backspace 3" << qint64(-3);
        // Text from a held key and text inserted without a key are saved but add nothing to the
        // author's count.
        QTest::newRow("key repeat") << "repeat 字" << qint64(0);
        QTest::newRow("quick input without key") << "insert 快捷" << qint64(0);
    }
    void wordDelta()
    {
        QFETCH(QString, action);
        QFETCH(qint64, delta);
        Window window(m_chapter);
        QVERIFY(window.open());
        ChapterEdit *editor = window.editor;
        editor->moveCursor(QTextCursor::End);
        QSignalSpy deltas(editor, &ChapterEdit::onTextCountAdd);
        // The first word of the action chooses the way of input, and what follows the first space
        // is its argument: "backspace 3" gives three key clicks.
        const QString what = action.section(' ', 0, 0);
        const QString arg = action.section(' ', 1);
        // Here 15 and 16 are lengths of a run to commit, not text to type, so they must be caught
        // before the general commit branch.
        if (what == "commit" && arg == "15")
            commit(editor, QString(15, QChar(0x5B57)));
        else if (what == "commit" && arg == "16")
            commit(editor, QString(16, QChar(0x5B57)));
        else if (what == "commit")
            commit(editor, arg);
        else if (what == "backspace")
            for (int i = 0; i < arg.toInt(); ++i)
                QTest::keyClick(editor, Qt::Key_Backspace);
        else if (what == "repeat") {
            editor->setKeyRepeat(true);
            commit(editor, arg);
        } else if (what == "insert")
            editor->insertPlainText(arg);
        QVERIFY(settle(editor));
        // The signal comes once per pass even when the delta is 0, so the rows with 0 check a
        // value that was really sent.
        QCOMPARE(deltas.count(), 1);
        QCOMPARE(deltas.at(0).at(0).toLongLong(), delta);
    }

    // Ten passes of ten ideographs gather 200 changes: one version, then the
    // count starts again.
    void historyVersionEvery200Changes()
    {
        Window window(m_chapter);
        QVERIFY(window.open());
        window.editor->moveCursor(QTextCursor::End);
        const qint64 rows = textRows(m_book, m_id);
        for (int pass = 1; pass <= 10; ++pass) {
            // Each pass types its own character, 0x4E00 plus the pass number, so the text of a
            // version tells which pass it came from.
            commit(window.editor, QString(10, QChar(0x4E00 + pass)));
            QVERIFY(settle(window.editor));
            // Waiting after each commit keeps the passes apart. Saving alone updates the current
            // row; the extra row appears in the tenth pass and not before.
            QCOMPARE(textRows(m_book, m_id), rows + (pass == 10 ? 1 : 0));
        }
        // The eleventh pass must add no row. Without a restarted count it would make a second
        // version.
        commit(window.editor, QString(10, QChar(0x4E00)));
        QVERIFY(settle(window.editor));
        QCOMPARE(textRows(m_book, m_id), rows + 1);
        // The version holds the text of the tenth pass.
        const auto history = m_chapter->getHistoryTexts();
        QCOMPARE(history.size(), int(rows)); // rows counted the current row
        // 0x4E0A is 0x4E00 + 10, the character of the tenth pass. The eleventh used 0x4E00, so a
        // version holding later text would end differently.
        QVERIFY(
            OneChapter::decryptText(history.first()->text()).endsWith(QString(10, QChar(0x4E0A))));
    }

    void lengthWarningOncePerToast()
    {
        Window window(m_chapter);
        QVERIFY(window.open());
        ChapterEdit *editor = window.editor;
        const QString warning =
            QStringLiteral("本章已超过5万字符，超过6万字符将无法保存，请新建章节！");
        // Counts open toasts with exactly this text. One that is closing no longer counts, which
        // lets the test see when a new warning is due.
        auto warnings = [&] {
            int n = 0;
            for (ToastDialog *toast : ToastDialog::toastsOf(editor))
                n += toast->text() == warning && !toast->isClosing();
            return n;
        };
        editor->moveCursor(QTextCursor::End);
        // Fills the chapter up to 50001 characters whatever it held before, the first length over
        // the limit.
        editor->insertPlainText(QString(50001 - editor->toPlainText().size(), QChar(0x6587)));
        QVERIFY(settle(editor));
        QCOMPARE(warnings(), 1);
        // At 50002 the text is still too long, but the warning is already on show and must not be
        // doubled.
        editor->insertPlainText(QStringLiteral("再"));
        QVERIFY(settle(editor));
        QCOMPARE(warnings(), 1);
        for (ToastDialog *toast : ToastDialog::toastsOf(editor))
            toast->closeToast();
        // Waits until the closed toast is out of the count; the next edit then has to bring up a
        // new warning.
        QTRY_COMPARE(warnings(), 0);
        editor->insertPlainText(QStringLiteral("又"));
        QVERIFY(settle(editor));
        QCOMPARE(warnings(), 1);
    }

    void over60000IsCutAndCountedAsStored()
    {
        Window window(m_chapter);
        QVERIFY(window.open());
        ChapterEdit *editor = window.editor;
        editor->selectAll();
        // 60001 characters, one too many. The cut drops the last letter, leaving 30000 ideographs
        // and 30000 letters.
        editor->insertPlainText(QString(30000, QChar(0x6587)) + QString(30001, QLatin1Char('a')));
        QVERIFY(settle(editor));
        const QString stored = storedText(m_book, m_id);
        QCOMPARE(stored.size(), 60000);
        // The editor keeps its full text; the cut applies to what is stored.
        QCOMPARE(stored, editor->toPlainText().left(60000));
        // The stored count has to be that of the shortened text, so count and text in the file
        // agree.
        QCOMPARE(storedCount(m_book, m_id), qint64(WordCounter::count(stored, 0)));
    }

    void failedSaveIsRescuedThroughTheClipboard()
    {
        Window window(m_chapter);
        QVERIFY(window.open());
        ChapterEdit *editor = window.editor;
        // Makes the database refuse every update of a text row, with 'x' as its message, which the
        // toast must pass on to the author.
        QVERIFY(otherExec("create trigger refuse before update on PnText begin "
                          "select raise(abort,'x'); end"));
        // Emptied first, so that a matching text later on can only have come from the rescue.
        QGuiApplication::clipboard()->clear();
        editor->moveCursor(QTextCursor::End);
        commit(editor, QStringLiteral("救"));
        // Changed alone is also the state just before a pass. With nothing pending in the lane as
        // well, the pass has run and failed.
        QTRY_VERIFY(editor->getSaveStatus() == SaveStatus::Changed &&
                    editor->saveLane()->pending() == 0);
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), editor->toPlainText());
        QString shown;
        for (ToastDialog *toast : ToastDialog::toastsOf(editor))
            shown += toast->text();
        // The toast is checked in three parts: the fixed opening, the database's reason, and the
        // note about the clipboard at the end.
        QVERIFY2(shown.startsWith(QStringLiteral("保存章节内容失败，")), qPrintable(shown));
        QVERIFY2(shown.contains(QLatin1Char('x')), qPrintable(shown));
        QVERIFY2(shown.endsWith(QStringLiteral("\n已将章节内容复制到剪贴板")), qPrintable(shown));
        QVERIFY(storedText(m_book, m_id) != editor->toPlainText());

        QVERIFY(otherExec("drop trigger refuse"));
        // The next edit starts a new pass. It stores the whole text, so the character refused
        // earlier is saved along with this one.
        commit(editor, QStringLiteral("回"));
        QVERIFY(settle(editor));
        QCOMPARE(storedText(m_book, m_id), editor->toPlainText());
    }

    void emptyChapterOpensIndentedAndWritesNothing()
    {
        // Turned off to show that the two wide spaces in an empty chapter do not depend on the
        // indent setting.
        SettingUtil::setFirstIndent(false);
        const auto volume = m_chapter->getSubsection().toStrongRef();
        const auto empty = volume->insertChapterToNext(0, QStringLiteral("空"), 0, QString(),
                                                       QDateTime(), QDateTime());
        QVERIFY(empty);
        const qint64 id = empty->id().toLongLong();
        const qint64 rows = textRows(m_book, id);
        Window window(empty);
        QSignalSpy status(window.editor, &ChapterEdit::onSaveAvailable);
        QVERIFY(window.open());
        // An empty chapter is not the same as one without a usable text: this flag is true for the
        // unreadable chapter in the next test.
        QVERIFY(!window.editor->holdsNoText());
        QCOMPARE(window.editor->toPlainText(), QStringLiteral("　　"));
        QTest::qWait(2 * ChapterEdit::SaveDelayMs);
        QCOMPARE(status.count(), 0);
        QCOMPARE(textRows(m_book, id), rows);
        // The indent is there for display and typing; the file must keep an empty text until the
        // author changes something.
        QCOMPARE(storedText(m_book, id), QString());
        // Put back by hand, because cleanup() of this class does not reset settings.
        SettingUtil::setFirstIndent(true);
    }

    // A text that cannot be decrypted is shown as an error, read-only, and never
    // replaced by what the editor shows.
    void unreadableChapterIsReadOnlyAndNeverSaved()
    {
        // The chapter row points to its current text row, and that id is used both to spoil the
        // text and to read it back.
        const qint64 textId =
            BookFixture::scalar(m_path, "select textId from PnChapter where id=?", {m_id});
        BookFixture::exec(m_path,
                          "update PnText set text=x'00112233445566778899aabbccddeeff' "
                          "where id=?",
                          {textId});
        QSharedPointer<ChapterSaveLane> lane;
        {
            Window window(m_chapter);
            QVERIFY(window.open());
            ChapterEdit *editor = window.editor;
            lane = editor->saveLane();
            QVERIFY(editor->holdsNoText());
            QVERIFY(editor->isReadOnly());
            QCOMPARE(editor->toPlainText(), QString());
            QVERIFY(!ToastDialog::toastsOf(editor).isEmpty());
            commit(editor, QStringLiteral("字"));
            // An input method's text is not taken either, as keys are not.
            QCOMPARE(editor->toPlainText(), QString());
            // Asks for a save directly and then by closing; neither may write, as the editor holds
            // nothing of the real text.
            editor->saveText();
            editor->close();
            QCOMPARE(editor->getSaveStatus(), int(SaveStatus::Saved));
        }
        // Waits for the lane and the pool, so that a pass started by mistake would have written
        // before the bytes are compared.
        lane->waitIdle();
        QThreadPool::globalInstance()->waitForDone();
        // Compared as hex, since the column holds raw bytes. SQLite's hex() gives capital letters,
        // unlike the literal used for writing.
        QCOMPARE(BookFixture::column(m_path, "select hex(text) from PnText where id=?", {textId})
                     .value(0),
                 QStringLiteral("00112233445566778899AABBCCDDEEFF"));
    }

    void reloadOfAnUnreadableTextKeepsTheDocument()
    {
        Window window(m_chapter);
        QVERIFY(window.open());
        const QString shown = window.editor->toPlainText();
        // Spoils the current text after the editor has loaded it, so opening works and the reload
        // is what fails.
        BookFixture::exec(m_path,
                          "update PnText set text=x'00112233445566778899aabbccddeeff' "
                          "where id=(select textId from PnChapter where id=?)",
                          {m_id});
        window.editor->reloadText();
        // The old text stays visible, but it no longer stands for what is in the file. Read-only
        // keeps it from being edited and saved over that.
        QVERIFY(window.editor->isReadOnly());
        QCOMPARE(window.editor->toPlainText(), shown);
        QTest::qWait(2 * ChapterEdit::SaveDelayMs);
        QCOMPARE(window.editor->getSaveStatus(), int(SaveStatus::Saved));
    }

    // A chapter whose text is only in the cloud is pulled on first show; the
    // failure (here: no service client) lists each error on its own line, escaped.
    void cloudOnlyChapterIsPulledOnFirstShow()
    {
        // A cloud id together with an empty text time makes the chapter count as stored only in
        // the cloud, which the next check confirms before the editor relies on it.
        m_chapter->setYunId(1);
        m_chapter->setTextUpdatedAt(QDateTime());
        QVERIFY(m_chapter->isTextOnlyInCloud());
        Window window(m_chapter);
        QVERIFY(window.open());
        QString shown;
        // The answer comes some time after opening, so the toasts are gathered anew on each try.
        // The assignment keeps the last result for the check of its ending.
        QTRY_VERIFY((shown =
                         [&] {
                             QString all;
                             for (ToastDialog *toast : ToastDialog::toastsOf(window.editor))
                                 all += toast->text();
                             return all;
                         }())
                        .contains(QStringLiteral("<h4>拉取云端数据失败</h4><br/>● ")));
        // The message must arrive escaped, because the toast's text is markup and a raw sign in
        // the error could change it.
        QVERIFY2(shown.endsWith(HttpClient::unreachableMessage().toHtmlEscaped() +
                                QStringLiteral("<br/>")),
                 qPrintable(shown));
    }

    void caretRestoredIsClampedAndVisible()
    {
        // Far beyond the 13 characters of the text, as a stored caret can be once a chapter has
        // become shorter. It must land at the end, position 13.
        m_chapter->setSelection(999999);
        Window window(m_chapter);
        QVERIFY(window.open());
        QCOMPARE(window.editor->textCursor().position(), window.editor->toPlainText().size());
    }
};

PN_EDITOR_TEST_MAIN(TestChapterEditSave)
#include "tst_chaptereditsave.moc"
