/*
 * Drives a real shelf widget through its import, export and backup commands and judges the outcome
 * by its toasts, the files on disk and direct SQL reads. Before every test row the book folder is
 * emptied; a test then makes its books, opens the shelf, stores the next file choice in m_answer
 * and calls the command. The replaced file chooser returns that answer and logs what it was asked
 * in m_asked. TXT work runs on after the command returns, so tests wait in the event loop for the
 * closing toast, while PNB import and backup are checked right after the call. One test starts
 * this same program as a child process and kills it in mid import; the backup tests use threads
 * with database connections of their own as rivals for the file.
 */
#include "book/bookfileimport.h"
#include "book/createbookfromtxtthread.h"
#include "book/onechapter.h"
#include "book/onesubsection.h"
#include "core/settingutil.h"
#include "editpage/cataloguewidget.h"
#include "tests/book/bookfixture.h"
#include "tests/mainwindow/shelffixture.h"
#include "tests/support/testworld.h"

#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringEncoder>
#include <QtTest>

#include <atomic>
#include <thread>

#include <csignal>
#include <cstdio>

using namespace ShelfFixture;

namespace {

// Names the import a child process runs and where its file is: "txt:<path>" or "pnb:<path>".
constexpr char kChildImport[] = "PN_CHILD_IMPORT";

// A book file outside the book folder, of the given chapters each with a text of its own
// long enough to fill pages of the file; null string on failure.
QString bookFileOutside(const QString &name, int chapters)
{
    auto book = makeBook(name);
    if (!book)
        return QString();
    // The list must hold at least two volumes, as at() does not accept an index beyond the end.
    const auto volume = book->getSubsections(false).at(1);
    for (int i = 1; i <= chapters; ++i) {
        // The index passed is that of the last chapter at the moment, so chapters are appended in
        // number order: with three in the volume it is 2.
        const auto chapter = volume->insertChapterToNext(int(volume->getChapters(false).size()) - 1,
                                                         QStringLiteral("第%1章").arg(i), 0,
                                                         QString(), QDateTime(), QDateTime());
        // Seven or eight characters repeated 300 times give 2100 or 2400 per chapter. The chapter
        // number inside the text makes each start unique, which zeroTextPages needs to find it in
        // the file.
        if (!chapter || !chapter->setText(QStringLiteral("第%1章的正文。").arg(i).repeated(300)))
            return QString();
    }
    // The path has to be read while the book object still exists; the book is then closed and
    // released so that the move does not happen under this open handle.
    const QString path = book->getFile().fileName();
    book->close();
    book.reset();
    const QString outside = TestWorld::instance()->path(name + QStringLiteral(".pnb"));
    // QFile::rename does not overwrite, so a file left by an earlier test would make the move
    // fail.
    QFile::remove(outside);
    return QFile::rename(path, outside) ? outside : QString();
}

// Zeroes the pages of the file that hold the start of the texts of the named chapters, as
// a failing disk leaves them; the number of pages zeroed.
int zeroTextPages(const QString &path, const QStringList &chapters)
{
    // The texts are located by content: the first 48 bytes of each stored blob are read through
    // SQL, then searched for in the raw file. The blobs travel as hex because the query helper
    // hands back strings.
    QList<QByteArray> starts;
    for (const QString &name : chapters) {
        const QStringList blob = BookFixture::column(
            path,
            QStringLiteral("select hex(substr(t.text, 1, 48)) from PnText t join PnChapter c "
                           "on c.textId = t.id where c.name = ?"),
            {name});
        // A name that matches no chapter, or more than one, is passed over, so the result can be
        // lower than the number of names given.
        if (blob.size() == 1)
            starts << QByteArray::fromHex(blob.first().toLatin1());
    }
    const int pageSize = int(BookFixture::scalar(path, QStringLiteral("pragma page_size")));
    // Comes after the last SQL read and before the raw edit, so that no connection with cached
    // pages stays on the file while its bytes change.
    DBUtil::removeDatabase(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return 0;
    QByteArray bytes = file.readAll();
    QSet<qsizetype> pages;
    for (const QByteArray &start : std::as_const(starts)) {
        // A start that is not found gives -1, and offset 0 belongs to the SQLite header, so
        // neither marks a page.
        const qsizetype at = bytes.indexOf(start);
        // With pages of 4096 bytes, a start at offset 10000 gives page 2, which is bytes 8192 to
        // 12287. Two texts that start on the same page give one entry in the set.
        if (at > 0)
            pages.insert(at / pageSize);
    }
    // The replacement is as long as what it replaces, so the file size and the offsets of the
    // other pages stay the same.
    for (const qsizetype page : std::as_const(pages))
        bytes.replace(page * pageSize, pageSize, QByteArray(pageSize, '\0'));
    // Reading the file left the position at its end. Going back to 0 overwrites in place, and the
    // equal length makes truncation unnecessary.
    file.seek(0);
    file.write(bytes);
    file.close();
    return int(pages.size());
}

// Every file in the folder, by name.
QStringList filesIn(const QString &folder)
{
    // Hidden files are listed too, so a leftover whose name starts with a dot also counts.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

// Import, export and backup from the shelf's menu, on real files.
class TestShelfTransfer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void exportFolder_data();
    void exportFolder();
    void exportMessage_data();
    void exportMessage();
    void backupName();
    void importBookFile_data();
    void importBookFile();
    void importTxt();
    void importTxtTellsWhatItDecided_data();
    void importTxtTellsWhatItDecided();
    void childImportsUntilHeld();
    void importEndedEarlyLeavesNoBook_data();
    void importEndedEarlyLeavesNoBook();
    void importedTxtCardShowsItsCount_data();
    void importedTxtCardShowsItsCount();
    void exportTxtMarksTheBookBusy();
    void failedExportIsNotAnnouncedAsDone_data();
    void failedExportIsNotAnnouncedAsDone();
    void backupsWhileAWriterCommits();
    void backupOntoAnExistingFileFails();
    void backupWaitsForALockedFile_data();
    void backupWaitsForALockedFile();

private:
    QString m_answer; // what the file chooser answers
    // One entry per chooser call, in the form caption|proposed name|filter, so a test can check
    // both the wording and how often the shelf asked.
    QStringList m_asked;
    std::unique_ptr<BookListWidget> open();
    std::unique_ptr<BookListWidget> shelfWithImportedTxt(const QString &fileName,
                                                         const QString &text);
};

void TestShelfTransfer::initTestCase()
{
    signIn();
    SettingUtil::setCloseAutoCloud(true);
}

// Qt Test calls this before each data row as well as before each plain test, which is why tests
// may expect exactly one book after one import. m_answer is not reset here: a test sets it before
// its command.
void TestShelfTransfer::init()
{
    wipeBooks();
    m_asked.clear();
}

std::unique_ptr<BookListWidget> TestShelfTransfer::open()
{
    auto shelf = openShelf();
    // The chooser reads m_answer when it is asked, not when it is installed, so a test can change
    // the answer between commands on the same shelf. It captures this object, which therefore has
    // to outlive the shelf's use of it.
    if (shelf)
        shelf->setFileChooser([this](BookListWidget::FileAsk, const QString &caption,
                                     const QString &proposed, const QString &filter) {
            m_asked << caption + QLatin1Char('|') + proposed + QLatin1Char('|') + filter;
            return m_answer;
        });
    return shelf;
}

// The shelf after it imported a TXT file of the text, chosen in its file chooser: the
// import has ended once it says so. Null when it did not.
std::unique_ptr<BookListWidget> TestShelfTransfer::shelfWithImportedTxt(const QString &fileName,
                                                                        const QString &text)
{
    const QString txt = TestWorld::instance()->path(fileName);
    QFile file(txt);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(text.toUtf8()) != text.toUtf8().size())
        return nullptr;
    // Closing flushes the text to disk before the shelf is told to read it.
    file.close();
    auto shelf = open();
    if (!shelf)
        return nullptr;
    m_answer = txt;
    shelf->importTxtFile();
    // The list is searched for this exact toast. An import that adds lines about its decisions has
    // a longer toast, so it would run into the 20 second limit and give null; such files are
    // handled in importTxtTellsWhatItDecided.
    if (!QTest::qWaitFor(
            [&] { return toastTexts(shelf.get()).contains(QStringLiteral("导入TXT完成！")); },
            20000))
        return nullptr;
    return shelf;
}

void TestShelfTransfer::exportFolder_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("folder");
    QTest::newRow("plain") << QStringLiteral("雪夜") << QStringLiteral("/out/雪夜");
    // The slash is dropped, not replaced, so the book's name cannot add a level to the folder
    // path.
    QTest::newRow("slash") << QStringLiteral("雪/夜") << QStringLiteral("/out/雪夜");
    // Taken literally, this name would lead to the parent of the chosen folder, and the single dot
    // to the chosen folder itself. Both get the fallback name.
    QTest::newRow("dots") << QStringLiteral("..") << QStringLiteral("/out/未知书名");
    QTest::newRow("dot") << QStringLiteral(".") << QStringLiteral("/out/未知书名");
    QTest::newRow("empty") << QString() << QStringLiteral("/out/未知书名");
    QTest::newRow("only illegal") << QStringLiteral("/:*") << QStringLiteral("/out/未知书名");
    // Without its slash the name is four dots, and that falls back as well: a name of nothing but
    // dots is not used, however many there are.
    QTest::newRow("dots and slashes") << QStringLiteral("../..") << QStringLiteral("/out/未知书名");
    QTest::newRow("dots inside") << QStringLiteral("a..b") << QStringLiteral("/out/a..b");
}

void TestShelfTransfer::exportFolder()
{
    QFETCH(QString, name);
    QFETCH(QString, folder);
    QCOMPARE(BookListWidget::exportFolder(QStringLiteral("/out"), name), folder);
}

void TestShelfTransfer::exportMessage_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    // These two rows pin the limit from both sides: 200 characters pass unchanged, while 201 are
    // cut to the first 200 with three dots after them.
    QTest::newRow("200 whole") << QString(200, u'错') << QString(200, u'错');
    QTest::newRow("201 cut") << QString(201, u'错') << QString(200, u'错') + QStringLiteral("...");
    QTest::newRow("lines") << QStringLiteral("a\nb") << QStringLiteral("a<br/>b");
    // The line break row shows that the result is markup, so angle brackets in the message have to
    // be escaped or they would be taken as tags.
    QTest::newRow("markup escaped") << QStringLiteral("<b>x") << QStringLiteral("&lt;b&gt;x");
}

void TestShelfTransfer::exportMessage()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(BookListWidget::shortenExportMessage(message), shown);
}

void TestShelfTransfer::backupName()
{
    // Month and day are padded to two digits, so 5 March becomes 0305. The name is proposed
    // without a file extension.
    QCOMPARE(BookListWidget::backupProposedName(QStringLiteral("雪夜"), QDate(2024, 3, 5)),
             QStringLiteral("雪夜20240305"));
}

void TestShelfTransfer::importBookFile_data()
{
    QTest::addColumn<QString>(
        "source"); // own, own-linked, foreign, duplicate, duplicate-new, garbage, empty
    QTest::addColumn<bool>("imported");
    QTest::addColumn<qint64>("yunId"); // of the imported book
    QTest::addColumn<QString>("toast");
    QTest::newRow("own book") << "own" << true << qint64(0)
                              << QStringLiteral("导入PNB书籍文件完成");
    QTest::newRow("own uploaded book")
        << "own-linked" << true << qint64(501) << QStringLiteral("导入PNB书籍文件完成");
    // The source carries cloud id 502 but belongs to another user, so the imported book is
    // expected with id 0.
    QTest::newRow("other account's book")
        << "foreign" << true << qint64(0) << QStringLiteral("导入PNB书籍文件完成");
    // The source and a book already on the shelf both carry cloud id 503; the expected 0 means
    // that the newcomer gives up the link.
    QTest::newRow("copy of a shelf book")
        << "duplicate" << true << qint64(0) << QStringLiteral("导入PNB书籍文件完成");
    QTest::newRow("copy of a shelf book never uploaded")
        << "duplicate-new" << true << qint64(0) << QStringLiteral("导入PNB书籍文件完成");
    QTest::newRow("garbage") << "garbage" << false << qint64(0)
                             << QStringLiteral("导入失败，错误的文件");
    QTest::newRow("empty file") << "empty" << false << qint64(0)
                                << QStringLiteral("导入失败，错误的文件");
    // A backup whose disk lost the pages of some texts: refused with what is damaged and
    // which chapters; nothing of it comes in, and the chosen file stays.
    QTest::newRow("text pages zeroed")
        << "zeroed" << false << qint64(0) << QStringLiteral("导入失败，书籍文件已损坏");
    // The toast is compared as a prefix, so this row accepts whatever reason follows the comma.
    QTest::newRow("truncated") << "truncated" << false << qint64(0) << QStringLiteral("导入失败，");
}

void TestShelfTransfer::importBookFile()
{
    QFETCH(QString, source);
    QFETCH(bool, imported);
    QFETCH(qint64, yunId);
    QFETCH(QString, toast);
    const QString outside = TestWorld::instance()->path(QStringLiteral("import-src.pnb"));
    QFile::remove(outside);
    // The key the book file has for the cloud.
    QString key;
    // Makes a book in the book folder, moves its file outside and notes its cloud key on the way,
    // while the book is still open. The key stays empty for the damaged and non-book sources,
    // whose rows return before it is used.
    const auto bookFileAt = [&](qint64 owner, qint64 cloudId) {
        auto book = makeBook(QStringLiteral("来源"), QStringLiteral("旧组"), owner, cloudId);
        key = book->cloudKey(true);
        const QString path = book->getFile().fileName();
        book->close();
        book.reset();
        return QFile::rename(path, outside);
    };
    if (source == QLatin1String("own"))
        QVERIFY(bookFileAt(kUser, 0));
    else if (source == QLatin1String("own-linked"))
        QVERIFY(bookFileAt(kUser, 501));
    else if (source == QLatin1String("foreign"))
        QVERIFY(bookFileAt(kUser + 1, 502));
    else if (source == QLatin1String("duplicate")) {
        QVERIFY(makeBook(QStringLiteral("书架上的"), QString(), kUser, 503));
        QVERIFY(bookFileAt(kUser, 503));
    } else if (source == QLatin1String("duplicate-new")) {
        // The source has to be made first, because that call fills in the key which is then
        // written into the book on the shelf.
        QVERIFY(bookFileAt(kUser, 0));
        // The same book file copied: the same key.
        const auto onShelf = makeBook(QStringLiteral("书架上的"), QString(), kUser, 0);
        QVERIFY(onShelf && onShelf->setBookMsg(QStringLiteral("cloudBookKey"), key));
        onShelf->close();
    } else if (source == QLatin1String("zeroed") || source == QLatin1String("truncated")) {
        const QString made = bookFileOutside(QStringLiteral("import-src"), 60);
        // Both paths are built from the same base name, so the file made here is the one the shelf
        // is given later.
        QCOMPARE(made, outside);
        if (source == QLatin1String("zeroed")) {
            // Three chapters are hit, but two of their texts may start on the same page, hence at
            // least 2 and not exactly 3.
            QVERIFY(zeroTextPages(outside, {QStringLiteral("第7章"), QStringLiteral("第23章"),
                                            QStringLiteral("第41章")}) >= 2);
        } else {
            QFile file(outside);
            QVERIFY(file.resize(file.size() / 2));
        }
    } else {
        QFile file(outside);
        // Opening for writing is enough to create the file; for the empty source nothing is
        // written and it stays at zero bytes.
        QVERIFY(file.open(QIODevice::WriteOnly));
        if (source == QLatin1String("garbage"))
            file.write(QByteArray(4096, 'x'));
    }
    // With no group selected the import is expected to yield a book without a group, although the
    // source was made in 旧组.
    SettingUtil::setValue(QStringLiteral("BookListView"), QStringLiteral("selectBookGroup"),
                          QString());
    auto shelf = open();
    QVERIFY(shelf);
    // Taken after the shelf has opened, so anything opening does to the folder is not mistaken for
    // an effect of the import.
    const QStringList before = BookManager::getBookFiles(kUser);
    m_answer = outside;
    QSignalSpy loaded(shelf.get(), &BookListWidget::booksLoaded);
    // The toasts and the folder are checked straight after this call, with no event loop in
    // between, so the import must have finished or been refused by the time it returns.
    shelf->importBookFile();
    QCOMPARE(m_asked, QStringList{QStringLiteral("导入PNB书籍文件||Pennora书籍文件(*.pnb)")});
    const QStringList toasts = toastTexts(shelf.get());
    QVERIFY2(std::any_of(toasts.cbegin(), toasts.cend(),
                         [&](const QString &t) { return t.startsWith(toast); }),
             qPrintable(toasts.join(u'|')));
    const QStringList after = BookManager::getBookFiles(kUser);
    QCOMPARE(after.size(), before.size() + (imported ? 1 : 0));
    QVERIFY(QFileInfo::exists(outside)); // the chosen file is never changed
    if (!imported) {
        // Nothing was left behind: no copy under any name.
        QCOMPARE(filesIn(QFileInfo(BookManager::newBookPath(kUser)).absolutePath()).size(),
                 before.size());
        if (source == QLatin1String("zeroed")) {
            // The author learns which chapters were lost, by name.
            const QString told = toasts.join(u'|');
            QVERIFY2(told.contains(QStringLiteral("章正文无法读取")) &&
                         told.contains(QStringLiteral("【第7章】")),
                     qPrintable(told));
        }
        return;
    }
    // wait() counts only signals that arrive after it starts, so the shelf has to reload from the
    // event loop, after the import call has returned.
    QVERIFY(loaded.wait(10000));
    QString newPath;
    // The name of the new file is not known in advance; it is the one path missing from the
    // earlier list.
    for (const QString &path : after) {
        if (!before.contains(path))
            newPath = path;
    }
    const auto book = BookManager::openOneBook(QFile(newPath));
    QVERIFY(book);
    QCOMPARE(book->getUserId(), kUser);
    QCOMPARE(book->getBookGroup(), QString());
    QCOMPARE(book->getYunId(), yunId);
    // A copy of a book the shelf holds, or of another account's, is a book of its own from
    // now on: its first upload makes a cloud copy of its own.
    const bool ownCopy = source == QLatin1String("own") || source == QLatin1String("own-linked");
    QVERIFY(!key.isEmpty());
    // A user's own book that is not on the shelf keeps its key, so it stays tied to its cloud
    // copy. For the foreign and the two duplicate sources the key must be empty.
    QCOMPARE(book->cloudKey(false), ownCopy ? key : QString());
    // The plain own book is left out because it comes in as it is; the other sources that end with
    // id 0 are those whose link had to be cut.
    if (yunId == 0 && source != QLatin1String("own")) {
        // The link is gone from the volumes and chapters too, not only the book.
        QCOMPARE(BookFixture::scalar(newPath, QStringLiteral("select count(*) from PnSub where "
                                                             "yunId is not null")),
                 qint64(0));
    }
    QVERIFY(shelfBook(shelf.get(), QStringLiteral("来源")));
}

void TestShelfTransfer::importTxt()
{
    const auto shelf =
        shelfWithImportedTxt(QStringLiteral("story.txt"),
                             QStringLiteral("第一章 开始\n正文一。\n第二章 继续\n正文二。\n"));
    QVERIFY(shelf);
    QCOMPARE(m_asked, QStringList{QStringLiteral("选择文本文件||文本文件(*.txt)")});
    const auto books = shelf->booksSnapshot();
    QCOMPARE(books.size(), 1);
    // The end of the import has to clear the run state along with showing the toast, or
    // checkBookIdle would go on refusing commands on the new book.
    const auto snapshot = books.first()->getSyncState().snapshot();
    QVERIFY(!snapshot.running);
    QVERIFY(snapshot.text.isEmpty());
    QVERIFY(shelf->checkBookIdle(books.first()));
    QCOMPARE(shelf->getModel()->rowCount(), 1);
}

void TestShelfTransfer::importTxtTellsWhatItDecided_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("told"); // the finish toast, whole

    const QString plain = QStringLiteral("第一章 开始\n正文一。\n第二章 继续\n正文二。\n");
    QTest::newRow("nothing decided") << plain.toUtf8() << QStringLiteral("导入TXT完成！");

    // Three bytes no encoding reads, in three of four chapters long enough that they are
    // no sign of a file in another encoding.
    const QByteArray body = (QString(300, QChar(0x5B57)) + QLatin1Char('\n')).toUtf8();
    QByteArray bad;
    // The bytes 0xFF and 0xFE cannot occur anywhere in valid UTF-8. They go into chapters one,
    // three and four; chapter two stays intact, so the toast must not name it.
    bad += QStringLiteral("第一章 开始\n正文").toUtf8() + '\xff' +
           QStringLiteral("一。\n").toUtf8() + body;
    bad += QStringLiteral("第二章 继续\n正文二。\n").toUtf8() + body;
    bad += QStringLiteral("第三章 转折\n").toUtf8() + '\xfe' +
           QStringLiteral("正文三。\n").toUtf8() + body;
    bad += QStringLiteral("第四章 结束\n正文四").toUtf8() + '\xff' +
           QStringLiteral("。\n").toUtf8() + body;
    QTest::newRow("undecodable bytes")
        << bad
        << QStringLiteral("导入TXT完成！\n3个字节无法按UTF-8识别，已替换为“\uFFFD”，在3章中："
                          "【第一章 开始】【第三章 转折】【第四章 结束】");

    // A GB18030 file with a chapter longer than a chapter holds.
    QString longText = QStringLiteral("第一章 短\n短的正文。\n第二章 长\n");
    // 700 lines of 99 characters make 69300, or 70000 with the line breaks. That is above the
    // limit of 60000 and below twice that, so one continuation chapter is enough.
    for (int i = 0; i < 700; ++i)
        longText += QString(99, QChar(0x6587)) + QLatin1Char('\n');
    QStringEncoder gb("GB18030");
    // encode() returns a lazy object, and the conversion to QByteArray is what produces the bytes.
    QTest::newRow("GB18030 with an over-long chapter")
        << QByteArray(gb.encode(longText))
        << QStringLiteral("导入TXT完成！\n文件按GB18030编码读取\n1个超过60000字的章节已分成多章"
                          "（标题后加“（续1）”等）保存：【第二章 长】");
}

// The finish toast tells what the import decided on its own, in the author's words, and
// the book holds what it says.
void TestShelfTransfer::importTxtTellsWhatItDecided()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, told);
    const QString txt = TestWorld::instance()->path(QStringLiteral("decided.txt"));
    QFile file(txt);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
    file.close();
    auto shelf = open();
    QVERIFY(shelf);
    m_answer = txt;
    shelf->importTxtFile();
    // Waits for the shared beginning of the finish toasts, so a toast with the wrong wording fails
    // at the comparison below, with both texts shown, and not as a bare timeout.
    QVERIFY(QTest::qWaitFor(
        [&] {
            const QStringList toasts = toastTexts(shelf.get());
            return std::any_of(toasts.cbegin(), toasts.cend(), [](const QString &t) {
                return t.startsWith(QStringLiteral("导入TXT"));
            });
        },
        20000));
    // Comparing the whole list also proves that the import made no second toast.
    QCOMPARE(toastTexts(shelf.get()), QStringList{told});
    const auto books = shelf->booksSnapshot();
    QCOMPARE(books.size(), 1);
    if (told.contains(QStringLiteral("（续1）")))
        QCOMPARE(BookFixture::scalar(books.first()->getFile().fileName(),
                                     QStringLiteral("select count(*) from PnChapter where name "
                                                    "= '第二章 长（续1）'")),
                 qint64(1));
}

// Run as the child of importEndedEarlyLeavesNoBook: starts the import named in its
// environment from the shelf and is held, then killed, part way. Skipped in a normal run.
void TestShelfTransfer::childImportsUntilHeld()
{
    const QString job = QString::fromUtf8(qgetenv(kChildImport));
    if (job.isEmpty())
        QSKIP("runs only as the child of importEndedEarlyLeavesNoBook");
    // Prints the child's two folders for the parent and then never returns, which freezes the
    // import at the point where the hook was called. The flush is needed because output to a pipe
    // is buffered, and a killed process would lose it.
    const auto held = [](const QString &) {
        const QString folder = QFileInfo(BookManager::newBookPath(kUser)).absolutePath();
        std::printf("HELD %s\n",
                    qPrintable(TestWorld::instance()->appDir() + QLatin1Char('|') + folder));
        std::fflush(stdout);
        for (;;)
            QThread::sleep(60);
    };
    // Both hooks are set before the import starts, whichever kind was asked for; the wrapper is
    // there because this hook passes an int and the other a string.
    CreateBookFromTxtThread::setStepHook([held](int) { held(QString()); });
    BookFileImport::setBeforePlaceHook(held);
    auto shelf = open();
    QVERIFY(shelf);
    // Both prefixes, txt: and pnb:, are four characters long, so the rest is the path.
    m_answer = job.mid(4);
    if (job.startsWith(QLatin1String("txt:")))
        shelf->importTxtFile();
    else
        shelf->importBookFile();
    // Keeps the event loop running for an import held on another thread. The 120 seconds exceed
    // the 60 that the parent listens, so the child does not give up first.
    QTest::qWait(120000);
    QFAIL("the import was never held");
}

void TestShelfTransfer::importEndedEarlyLeavesNoBook_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("TXT import") << QStringLiteral("txt");
    QTest::newRow("PNB import") << QStringLiteral("pnb");
}

// An import ended by kill -9 part way, in a child process of its own: the book folder it
// leaves, brought into this program's, gives no book on the shelf, and what the import
// left is gone once the shelf has loaded.
void TestShelfTransfer::importEndedEarlyLeavesNoBook()
{
    QFETCH(QString, kind);
    QString source;
    if (kind == QLatin1String("txt")) {
        QString text;
        // arg() fills both places marked %1, so heading and text carry the same number. The file
        // reaches the disk when the QFile goes out of scope, before the child starts.
        for (int i = 1; i <= 1500; ++i)
            text += QStringLiteral("第%1章 长篇\n正文%1。\n").arg(i);
        source = TestWorld::instance()->path(QStringLiteral("killed.txt"));
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    } else {
        source = bookFileOutside(QStringLiteral("killed"), 20);
        QVERIFY(!source.isEmpty());
    }
    // Done after the source is ready, because bookFileOutside makes its book in this folder first.
    // From here on the folder is empty, and what the child leaves can be told apart.
    const QString folder = wipeBooks();

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildImport), kind + QLatin1Char(':') + source);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    // Qt Test takes a function name as an argument, so the child runs that one test, with the
    // usual initTestCase and init around it.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("childImportsUntilHeld")});
    QVERIFY(child.waitForStarted());
    QString heldLine;
    QDeadlineTimer deadline(60000);
    // Ends when the line has come, after 60 seconds, or when the child stops by itself. Each round
    // waits at most one second, so an early exit is noticed soon.
    while (heldLine.isEmpty() && !deadline.hasExpired() && child.state() == QProcess::Running) {
        child.waitForReadyRead(1000);
        // Reads whole lines only, so half a line stays buffered until the rest arrives. Qt Test's
        // own output on the same channel does not match the prefix and is dropped.
        while (child.canReadLine()) {
            const QString line = QString::fromUtf8(child.readLine()).trimmed();
            if (line.startsWith(QLatin1String("HELD ")))
                heldLine = line.mid(5);
        }
    }
    QVERIFY2(!heldLine.isEmpty(), child.readAllStandardOutput().constData());
    ::kill(pid_t(child.processId()), SIGKILL);
    // SIGKILL cannot be caught, so the child gets no chance to clean up. Waiting for its end
    // ensures that nothing still writes to the folder while it is listed and copied.
    QVERIFY(child.waitForFinished(10000));
    // The first field ends at the first bar and the second takes all the rest, matching the order
    // in which the child printed them.
    const QString childApp = heldLine.section(QLatin1Char('|'), 0, 0);
    const QString childBooks = heldLine.section(QLatin1Char('|'), 1);
    const QStringList left = filesIn(childBooks);
    // Without a leftover the checks below would pass without proving anything.
    QVERIFY2(!left.isEmpty(), "the import had written nothing yet");
    for (const QString &name : left)
        QVERIFY(
            QFile::copy(childBooks + QLatin1Char('/') + name, folder + QLatin1Char('/') + name));
    // The killed child could not remove its own folder, so it is done here once the files have
    // been copied.
    QDir(childApp).removeRecursively();

    // The shelf is opened after the leftovers are in place, since its loading is what must skip
    // them and delete them.
    auto shelf = open();
    QVERIFY(shelf);
    QVERIFY2(shelf->booksSnapshot().isEmpty(), qPrintable(left.join(u' ')));
    QCOMPARE(shelf->getModel()->rowCount(), 0);
    QCOMPARE(filesIn(folder), QStringList());
}

void TestShelfTransfer::importedTxtCardShowsItsCount_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("lastChapter");
    QTest::newRow("chapters") << QStringLiteral(
                                     "第一章 开始\n正文一。\n第二章 继续\n正文二，多几个字。\n")
                              << QStringLiteral("第二章 继续");
    // Text without any heading still needs a chapter to live in, so the card names the default
    // one.
    QTest::newRow("no heading") << QStringLiteral("只有一段正文，没有标题。\n")
                                << QStringLiteral("默认章节");
    // Long enough that the card is first read while the import is still writing.
    QString longBook;
    for (int i = 1; i <= 400; ++i)
        longBook += QStringLiteral("第%1章 长篇\n").arg(i) + QString(300, QChar(0x5B57)) +
                    QLatin1Char('\n');
    QTest::newRow("long book") << longBook << QStringLiteral("第400章 长篇");
    // A volume heading at the end holds no chapter: the last chapter is the one before.
    QTest::newRow("volume at the end")
        << QStringLiteral("第一章 开始\n正文一。\n第二卷 下卷\n") << QStringLiteral("第一章 开始");
}

// Once the import has ended, the new book's card shows what was imported: the count of
// its chapters and the chapter written last, not the empty book it began as.
void TestShelfTransfer::importedTxtCardShowsItsCount()
{
    QFETCH(QString, text);
    QFETCH(QString, lastChapter);
    const auto shelf = shelfWithImportedTxt(QStringLiteral("counted.txt"), text);
    QVERIFY(shelf);
    QCOMPARE(shelf->getModel()->rowCount(), 1);
    const auto book =
        shelf->getModel()->index(0, 0).data(Qt::UserRole).value<QSharedPointer<OneBook>>();
    QVERIFY(book);
    // Computed straight from the chapter rows, leaving out deleted ones and those of volume 1, so
    // the card is measured against the file and not against its own arithmetic.
    const qint64 stored = BookFixture::scalar(
        book->getFile().fileName(),
        QStringLiteral("select sum(count) from PnChapter where isDelete = 0 and subId != 1"));
    // Guards against a comparison of zero with zero, which an unfilled card would pass.
    QVERIFY(stored > 0);
    const OneBook::ShelfCard card = book->shelfCard();
    QCOMPARE(card.wordCount, stored);
    QCOMPARE(card.progress, lastChapter);
    // The file says so too: the next start of the program shows the same card.
    QCOMPARE(BookFixture::column(book->getFile().fileName(),
                                 QStringLiteral("select value from PnBookMsg where name = ?"),
                                 {QStringLiteral("progress")}),
             QStringList{lastChapter});
}

void TestShelfTransfer::exportTxtMarksTheBookBusy()
{
    auto made = makeBook(QStringLiteral("雪夜"));
    QVERIFY(made->getSubsections(false).at(1)->getChapters(false).first()->setText(
        QStringLiteral("正文")));
    // Releases the test's own book object before the shelf opens the same file.
    made.reset();
    auto shelf = open();
    QVERIFY(shelf);
    const auto book = shelfBook(shelf.get(), QStringLiteral("雪夜"));
    QVERIFY(selectBook(shelf.get(), QStringLiteral("雪夜")));
    m_answer = TestWorld::instance()->path(QStringLiteral("雪夜.txt"));
    // Removes any earlier output, so the text read at the end must come from this run.
    QFile::remove(m_answer);
    shelf->exportTxt(true);
    QCOMPARE(m_asked, QStringList{QStringLiteral("导出到单个TXT|雪夜|文本文件(*.txt)")});
    // Busy from the start: a second command on the book is refused with the run's title.
    QVERIFY(book->getSyncState().snapshot().running);
    QVERIFY(!shelf->checkBookIdle(book));
    QVERIFY(toastTexts(shelf.get()).contains(QStringLiteral("书籍《雪夜》正在导出TXT，请稍后")));
    QVERIFY(QTest::qWaitFor(
        [&] {
            return toastTexts(shelf.get())
                .contains(QStringLiteral("导出书籍《雪夜》为单个TXT完成"));
        },
        20000));
    // When the finish toast is up, the run must already be over and its message cleared.
    const auto state = book->getSyncState().snapshot();
    QVERIFY(!state.running);
    QVERIFY(state.message.isEmpty());
    QFile out(m_answer);
    QVERIFY(out.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromUtf8(out.readAll()).contains(QStringLiteral("正文")));
}

void TestShelfTransfer::failedExportIsNotAnnouncedAsDone_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("failure"); // the shelf's failure toast starts with it
    QTest::addColumn<QString>("done");    // what the catalogue would announce
    QTest::newRow("one TXT") << "txt"
                             << "<h3>导出TXT异常</h3>"
                             << "导出TXT完成";
    QTest::newRow("TXT per chapter") << "txts"
                                     << "<h3>导出TXT异常</h3>"
                                     << "导出TXT完成";
    QTest::newRow("DOCX") << "docx"
                          << "<h3>导出DOCX异常</h3>"
                          << "导出DOCX文档完成";
    QTest::newRow("EPUB") << "epub"
                          << "<h3>导出EPUB异常</h3>"
                          << "导出EPUB电子书完成";
}

// A failed export says only that it failed, also where the book is open in the editor:
// its catalogue announces the end of every run of the book.
void TestShelfTransfer::failedExportIsNotAnnouncedAsDone()
{
    QFETCH(QString, kind);
    QFETCH(QString, failure);
    QFETCH(QString, done);
    // The book object is dropped at once; what the test needs is the file in the folder, for the
    // shelf to load.
    makeBook(QStringLiteral("雪夜")).reset();
    auto shelf = open();
    QVERIFY(shelf);
    const auto book = shelfBook(shelf.get(), QStringLiteral("雪夜"));
    QVERIFY(selectBook(shelf.get(), QStringLiteral("雪夜")));
    // The catalogue gets the same book object as the shelf, so it follows the same run state, as
    // an open editor would.
    CatalogueWidget catalogue(nullptr, book);
    QSignalSpy loaded(&catalogue, &CatalogueWidget::listsLoaded);
    catalogue.show();
    // The export must not start until the catalogue has loaded, or its silence could simply mean
    // that it was not listening yet.
    QVERIFY(loaded.wait(20000));

    // A file where the target's folder would be.
    const QString blocked = TestWorld::instance()->path(QStringLiteral("blocked"));
    // A plain file in the place of a folder makes the export fail whatever rights the user has,
    // which removed write permission would not do for root.
    QFile blocker(blocked);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // One TXT and EPUB ask for a file, so their target lies below the blocked path; TXT per
    // chapter and DOCX are given the blocked path itself as their folder.
    if (kind == QLatin1String("txt")) {
        m_answer = blocked + QStringLiteral("/雪夜.txt");
        shelf->exportTxt(true);
    } else if (kind == QLatin1String("txts")) {
        m_answer = blocked;
        shelf->exportTxt(false);
    } else if (kind == QLatin1String("docx")) {
        m_answer = blocked;
        shelf->exportDocx();
    } else {
        m_answer = blocked + QStringLiteral("/雪夜.epub");
        shelf->exportEpub();
    }
    const auto failed = [&] {
        const QStringList texts = toastTexts(shelf.get());
        return std::any_of(texts.cbegin(), texts.cend(),
                           [&](const QString &t) { return t.startsWith(failure); });
    };
    QVERIFY2(QTest::qWaitFor(failed, 20000), qPrintable(toastTexts(shelf.get()).join('|')));
    QVERIFY(!book->getSyncState().snapshot().running);
    // The end of the run reached the catalogue before the shelf's toast was made.
    QVERIFY2(!toastTexts(&catalogue).contains(done), qPrintable(toastTexts(&catalogue).join('|')));
    QVERIFY(!toastTexts(shelf.get()).contains(done));
}

void TestShelfTransfer::backupsWhileAWriterCommits()
{
    auto made = makeBook(QStringLiteral("备份"));
    const QString path = made->getFile().fileName();
    made.reset();
    auto shelf = open();
    QVERIFY(shelf);
    QVERIFY(selectBook(shelf.get(), QStringLiteral("备份")));

    // A writer on its own connection commits one row with a large payload at a time.
    std::atomic<bool> stop{false};
    // The number of the last row whose insert and commit both succeeded. It is raised after the
    // commit, so the main thread never sees a number that is not yet in the file.
    std::atomic<int> committed{0};
    std::thread writer([&] {
        {
            // A Qt database connection may be used only in the thread that created it, so it is
            // opened here. The inner block ends the query and the handle before the connection is
            // removed.
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("writer"));
            db.setDatabaseName(path);
            if (db.open()) {
                QSqlQuery query(db);
                query.exec(
                    QStringLiteral("create table if not exists stress(n integer, pad blob)"));
                for (int n = 1; !stop; ++n) {
                    // Takes the write lock at the start of the transaction and not at the first
                    // insert.
                    query.exec(QStringLiteral("begin immediate"));
                    query.prepare(QStringLiteral("insert into stress values(?, ?)"));
                    query.addBindValue(n);
                    query.addBindValue(QByteArray(8 * 1024, char('a' + n % 26)));
                    const bool inserted = query.exec();
                    if (query.exec(QStringLiteral("commit")) && inserted)
                        committed = n;
                    else
                        query.exec(QStringLiteral("rollback"));
                    // The short pause leaves gaps between the write locks in which a backup can
                    // get at the file.
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("writer"));
    });
    // The loop below queries the stress table in each copy, so the table and a first row must be
    // there before the first backup.
    QVERIFY(QTest::qWaitFor([&] { return committed > 0; }, 5000));
    const QString dir = TestWorld::instance()->path(QStringLiteral("backups"));
    QDir().mkpath(dir);
    // Problems are collected and judged after the loop, because QVERIFY returns from the function
    // and a std::thread destroyed before it is joined ends the program.
    QStringList failures;
    for (int i = 0; i < 50; ++i) {
        // Read before the backup begins, so it is a lower bound: with 120 here, a copy holding 123
        // rows is fine and one holding 119 has lost committed data.
        const int before = committed;
        // Each round needs a new name, since a backup onto an existing file is refused.
        m_answer = dir + QStringLiteral("/b%1.pnb").arg(i);
        shelf->backupBookFile();
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check%1").arg(i));
        db.setDatabaseName(m_answer);
        if (!db.open()) {
            failures << QStringLiteral("%1: cannot open").arg(i);
        } else {
            QSqlQuery query(db);
            query.exec(QStringLiteral("pragma integrity_check"));
            const QString check = query.next() ? query.value(0).toString() : QString();
            query.exec(QStringLiteral("select count(*) from stress"));
            // The value -1 stands for a copy without the table, and it is below any value of
            // before, so such a copy is reported.
            const int rows = query.next() ? query.value(0).toInt() : -1;
            if (check != QLatin1String("ok") || rows < before)
                failures << QStringLiteral("%1: %2, %3 rows < %4")
                                .arg(i)
                                .arg(check)
                                .arg(rows)
                                .arg(before);
        }
        db.close();
        // Qt warns about a connection that is still in use when it is removed, so the last handle
        // to it is let go first.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("check%1").arg(i));
        if (!BookManager::openOneBook(QFile(m_answer)))
            failures << QStringLiteral("%1: not a book").arg(i);
    }
    // The writer sees the flag at its next turn, and it has to be joined before any check that may
    // leave the function.
    stop = true;
    writer.join();
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
    QCOMPARE(toastTexts(shelf.get()).count(QStringLiteral("已导出书籍文件")), 50);
}

void TestShelfTransfer::backupOntoAnExistingFileFails()
{
    QVERIFY(makeBook(QStringLiteral("备份")));
    auto shelf = open();
    QVERIFY(shelf);
    QVERIFY(selectBook(shelf.get(), QStringLiteral("备份")));
    m_answer = TestWorld::instance()->path(QStringLiteral("taken.pnb"));
    QFile taken(m_answer);
    QVERIFY(taken.open(QIODevice::WriteOnly));
    taken.write("keep me");
    taken.close();
    shelf->backupBookFile();
    QCOMPARE(m_asked.size(), 1);
    QVERIFY(m_asked.first().startsWith(QStringLiteral("导出PNB书籍文件|备份") +
                                       QDate::currentDate().toString(QStringLiteral("yyyyMMdd"))));
    bool failed = false;
    // The reason after the comma is left open; what counts is that the shelf reports a failure.
    for (const QString &text : toastTexts(shelf.get()))
        failed |= text.startsWith(QStringLiteral("导出书籍文件失败, "));
    QVERIFY(failed);
    // Reads the file again from disk: a refused backup must neither empty nor replace what was
    // there.
    QVERIFY(taken.open(QIODevice::ReadOnly));
    QCOMPARE(taken.readAll(), QByteArray("keep me"));
}

void TestShelfTransfer::backupWaitsForALockedFile_data()
{
    QTest::addColumn<bool>("released"); // the lock ends while the backup waits
    QTest::newRow("lock released") << true;
    QTest::newRow("lock kept") << false;
}

void TestShelfTransfer::backupWaitsForALockedFile()
{
    QFETCH(bool, released);
    auto made = makeBook(QStringLiteral("备份"));
    const QString path = made->getFile().fileName();
    made.reset();
    auto shelf = open();
    QVERIFY(shelf);
    QVERIFY(selectBook(shelf.get(), QStringLiteral("备份")));
    m_answer = TestWorld::instance()->path(QStringLiteral("locked.pnb"));
    QFile::remove(m_answer);

    // Another connection holds the file exclusively: released after a moment, or kept
    // until the backup has given up.
    std::atomic<bool> locked{false};
    std::atomic<bool> backupDone{false};
    std::thread holder([&] {
        {
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
            db.setDatabaseName(path);
            if (db.open()) {
                QSqlQuery query(db);
                // Records whether the lock was really obtained. The main thread waits for this, so
                // the backup cannot slip in before the file is locked.
                locked = query.exec(QStringLiteral("begin exclusive"));
                // In the released row the lock ends 300 milliseconds after it was taken, whatever
                // the backup does. In the other row it lasts until the backup call has returned,
                // so the backup cannot succeed.
                if (released)
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                else
                    while (!backupDone)
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                query.exec(QStringLiteral("rollback"));
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    });
    QVERIFY(QTest::qWaitFor([&] { return locked.load(); }, 5000));
    // Returns once the copy is made or given up. Its waiting has to be limited, because in the
    // kept row the lock does not end before this call does.
    shelf->backupBookFile();
    // Must be set before the join: in the kept row the holder waits for this flag, and joining
    // first would leave both threads waiting for each other.
    backupDone = true;
    holder.join();
    const QStringList toasts = toastTexts(shelf.get());
    if (released) {
        QVERIFY2(toasts.contains(QStringLiteral("已导出书籍文件")), qPrintable(toasts.join(u'|')));
        QVERIFY(BookManager::openOneBook(QFile(m_answer)));
    } else {
        // One failed backup gives a single toast, however long it waited for the lock.
        QCOMPARE(toasts.size(), 1);
        QVERIFY2(toasts.first().startsWith(QStringLiteral("导出书籍文件失败, ")),
                 qPrintable(toasts.first()));
        // Giving up must leave no empty or partial file at the chosen place.
        QVERIFY(!QFileInfo::exists(m_answer));
    }
}

// The moc include after this is needed because a class with Q_OBJECT is defined in a source file
// and not in a header.
PN_TEST_MAIN(TestShelfTransfer)
#include "tst_shelftransfer.moc"
