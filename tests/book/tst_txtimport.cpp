/*
 * Runs text-file imports end to end and compares the resulting books with hand-written volume and
 * chapter rows. Each test writes an input file, passes its path to runImport(), which starts the
 * worker thread and gathers its signals into an Outcome, and then checks that Outcome. Successful
 * imports are flattened by contents() so that a whole book can be compared as plain strings.
 * Refused imports must yield no book at all, including when the books folder has no space left.
 */
#include "book/bookmanager.h"
#include "book/createbookfromtxtthread.h"
#include "book/onebook.h"
#include "book/onechapter.h"
#include "book/onesubsection.h"
#include "tests/support/testworld.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStringEncoder>
#include <QTest>

namespace {

// The defaults describe a run that reported nothing. If the wait times out, ok stays false and
// message stays empty, so neither the success tests nor the message checks in the failure tests
// can pass by accident.
struct Outcome
{
    QSharedPointer<OneBook> book;
    bool ok = false;
    QString message;
    bool created = false;
    QList<float> progress;
};

// "volume / chapter" and the chapter's text, for every volume from the import's default
// volume on (the volumes every new book starts with come first).
QList<QStringList> contents(const QSharedPointer<OneBook> &book)
{
    QList<QStringList> rows;
    bool started = false;
    for (const auto &v : book->getSubsections()) {
        // Once set, the flag stays set, so later volumes are kept whatever their names. A book
        // without the default volume gives an empty list.
        started = started || v->name() == QStringLiteral("默认卷");
        if (!started) {
            continue;
        }
        for (const auto &c : v->getChapters()) {
            rows << QStringList({v->name(), c->name(), c->getText()});
        }
    }
    return rows;
}

// Returns an empty path if the file can't be opened or the write comes up short. The QFile
// destructor closes the file on return, so the importer can open it by path.
QString writeFile(const QString &name, const QByteArray &bytes)
{
    const QString path = TestWorld::instance()->path(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
        return QString();
    }
    return path;
}

} // namespace

class TestTxtImport : public QObject
{
    Q_OBJECT

private slots:
    void importsEveryLine();
    void gb18030File();
    void emptyFile();
    // Qt Test pairs this with failures() by name and runs that slot once for each row added here.
    void failures_data();
    void failures();
    void fullDiskSaysSo();

private:
    Outcome runImport(const QString &path);
    // A member rather than a local, because the thread is given its address; importsEveryLine()
    // also checks that the book ends up in this group.
    QString m_group = QStringLiteral("导入分组");
};

Outcome TestTxtImport::runImport(const QString &path)
{
    Outcome out;
    auto *thread = CreateBookFromTxtThread::create(path, 7, &m_group);
    bool finished = false;
    // With this as the context object, signals emitted on the worker thread are queued to the
    // test's thread. The lambdas can then write to locals without a lock, but only while
    // qWaitFor() below is running the event loop.
    connect(thread, &CreateBookFromTxtThread::onCreatedBook, this,
            [&](QSharedPointer<OneBook> book) { out.created = !book.isNull(); });
    connect(thread, &CreateBookFromTxtThread::onProgress, this,
            [&](QSharedPointer<OneBook>, float p, QString) { out.progress << p; });
    connect(thread, &CreateBookFromTxtThread::onFinish, this,
            [&](QSharedPointer<OneBook> book, bool ok, QString message) {
                out.book = book;
                out.ok = ok;
                out.message = message;
                finished = true;
            });
    // Taken before start(), since the thread deletes itself and the raw pointer can't be tested
    // afterwards. The QPointer turns null when that happens.
    QPointer<CreateBookFromTxtThread> guard(thread);
    thread->start();
    if (!QTest::qWaitFor([&]() { return finished; }, 60000)) {
        qWarning("the import did not finish");
    }
    // It frees itself once run() has returned.
    if (!QTest::qWaitFor([&]() { return guard.isNull(); }, 5000)) {
        qWarning("the import thread was not freed");
    }
    return out;
}

void TestTxtImport::importsEveryLine()
{
    // 3 + 47 = 50 characters. Used below with one more appended, it makes a 51-character line that
    // starts like a chapter heading but must stay in the body of the third chapter.
    const QString fifty = "第九章" + QString(47, QChar(0x6587));
    const QString longLine = QString(999, QChar(0x5b57));
    // Covers text before any heading, a volume heading repeated unchanged, one repeated with a
    // suffix, an indented chapter heading and an overlong one. The unchanged repeat must add
    // nothing, while the suffixed one must become a chapter in the same volume with its full line
    // kept as text.
    QStringList lines = {"书名：测试",
                         "  前言一行",
                         "第一卷 风起",
                         "卷首语：这一卷讲开端",
                         "第一章 初见",
                         "\u3000\u3000正文第一段",
                         "",
                         "第一卷 风起",
                         "第二章 再见",
                         "再见的正文",
                         "第一卷 风起·下",
                         "下半卷的引子",
                         "    第三章   缩进标题",
                         "缩进章正文",
                         fifty + "长",
                         "长标题是正文",
                         "第四章 很长"};
    for (int i = 0; i < 61; ++i) {
        lines << longLine;
    }
    lines << "第二卷 云涌"
          << "第五章 终"
          << "完";
    const QString text = lines.join("\r\n");
    // The byte-order mark must not leak into the text: the first expected row starts directly with
    // the first line.
    const QString path = writeFile("小说.txt", "\xEF\xBB\xBF" + text.toUtf8());

    const Outcome out = runImport(path);
    QVERIFY2(out.ok, qPrintable(out.message));
    QVERIFY(out.created);
    QVERIFY(out.message.startsWith("完成\n"));
    QVERIFY(out.message.contains("另存为以分卷命名的章节"));
    QVERIFY(out.message.contains("分成多章"));
    QCOMPARE(out.book->getBookName(), QString("小说"));
    QCOMPARE(out.book->getBookGroup(), m_group);
    // Throttled, but still moving forward, and never past the end.
    QVERIFY(out.progress.size() >= 5 && out.progress.size() <= 1100);
    QVERIFY(std::is_sorted(out.progress.begin(), out.progress.end()));
    QVERIFY(out.progress.last() < 1.f);

    QString longBody;
    for (int i = 0; i < 61; ++i) {
        longBody += longLine + "\r\n";
    }
    // Each long line takes 999 + 2 = 1001 characters, so the 61 lines make 61061. The first part
    // ends after 59 lines, at 59059, because a 60th would reach 60060; the other two lines go to
    // the continuation. The final line had no line end in the input and gains a single "\n".
    const QList<QStringList> expected = {
        {"默认卷", "默认章节", "书名：测试\r\n  前言一行\r\n"},
        {"第一卷 风起", "第一卷 风起", "卷首语：这一卷讲开端\r\n"},
        {"第一卷 风起", "第一章 初见", "\u3000\u3000正文第一段\r\n\r\n"},
        {"第一卷 风起", "第二章 再见", "再见的正文\r\n"},
        {"第一卷 风起", "第一卷 风起", "第一卷 风起·下\r\n下半卷的引子\r\n"},
        {"第一卷 风起", "第三章 缩进标题", "缩进章正文\r\n" + fifty + "长\r\n长标题是正文\r\n"},
        // Cut at the last line end that fits.
        {"第一卷 风起", "第四章 很长", longBody.left(59 * 1001)},
        {"第一卷 风起", "第四章 很长（续1）", longBody.mid(59 * 1001)},
        {"第二卷 云涌", "第五章 终", "完\n"},
    };
    const auto got = contents(out.book);
    QCOMPARE(got.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        QCOMPARE(got[i], expected[i]);
    }

    // The same book comes back from the file.
    QFile file(out.book->getFile().fileName());
    auto reopened = BookManager::openOneBook(file);
    QVERIFY(reopened);
    QCOMPARE(contents(reopened), got);
}

void TestTxtImport::gb18030File()
{
    const QString text = "第一章 风起\r\n他说：“走吧。”\r\n第二章 云涌\r\n完";
    QStringEncoder gb("GB18030");
    const QString path = writeFile("gb.txt", gb.encode(text));
    const Outcome out = runImport(path);
    QVERIFY(out.ok);
    QVERIFY(out.message.contains("GB18030"));
    const auto got = contents(out.book);
    QCOMPARE(got.size(), 3);
    // Without a volume heading, chapters go into the default volume.
    QCOMPARE(got[1], QStringList({"默认卷", "第一章 风起", "他说：“走吧。”\r\n"}));
    QCOMPARE(got[2], QStringList({"默认卷", "第二章 云涌", "完\n"}));
}

void TestTxtImport::emptyFile()
{
    const Outcome out = runImport(writeFile("空.txt", QByteArray()));
    QVERIFY(out.ok);
    QCOMPARE(out.message, QString("完成"));
    // Even an empty file produces one default chapter, whose text is just the added line end.
    QCOMPARE(contents(out.book), QList<QStringList>({{"默认卷", "默认章节", "\n"}}));
}

void TestTxtImport::failures_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing") << TestWorld::instance()->path("none.txt") << "文件不存在";
    QTest::newRow("a folder") << TestWorld::instance()->appDir() << "文件打开失败：";
    // Neither UTF-8, UTF-16 with a byte-order mark, nor GB18030: refused, not imported as
    // garbage reported as done.
    const QString novel = "第一章 开始\n　　他走了很远的路，终于到了。\n第二章 结束\n完。\n";
    QStringEncoder utf16(QStringConverter::Utf16LE); // no byte-order mark
    QTest::newRow("UTF-16 without a mark")
        << writeFile("utf16.txt", utf16.encode(novel)) << "创建失败：无法识别文件编码";
    // 7919 % 256 is 239, which is odd, so every run of 256 bytes holds each value exactly once: 0,
    // 239, 222 and so on. The 4096 bytes repeat that cycle 16 times, giving the same file on every
    // run.
    QByteArray binary;
    for (int i = 0; i < 4096; ++i)
        binary += char((i * 7919) % 256);
    QTest::newRow("binary") << writeFile("binary.txt", binary) << "创建失败：无法识别文件编码";
}

void TestTxtImport::failures()
{
    QFETCH(QString, path);
    QFETCH(QString, message);
    const Outcome out = runImport(path);
    QVERIFY(!out.ok);
    QVERIFY(out.book.isNull());
    QVERIFY(!out.created);
    // Only the start is compared, as a message may go on with details after the colon.
    QVERIFY2(out.message.startsWith(message), qPrintable(out.message));
}

// The books folder is full (a small tmpfs): the import is refused, saying why, and leaves
// nothing behind.
void TestTxtImport::fullDiskSaysSo()
{
    const QString txt = writeFile("满.txt", QByteArray("第一章 开始\n正文\n"));
    // Uses the same 7 that runImport() passes, so the folder mounted over is the one the import
    // writes to.
    const QString folder = QFileInfo(BookManager::newBookPath(7)).absolutePath();
    if (QProcess::execute(QStringLiteral("mount"),
                          {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                           QStringLiteral("size=64k"), QStringLiteral("tmpfs"), folder}) != 0)
        QSKIP("mounting a small tmpfs is not permitted here: the full disk is not checked");
    // Created only after the mount succeeded, and needed because a failing QVERIFY returns early.
    // Otherwise the full tmpfs would stay over the books folder.
    const auto unmount = qScopeGuard([&] {
        QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), folder});
    });
    {
        QFile filler(folder + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        // QFile buffers writes, so flush() is what makes a full disk show up. At 64k, no more than
        // 16 blocks of 4096 bytes can fit before the loop ends.
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    const Outcome out = runImport(txt);
    QVERIFY(!out.ok);
    QVERIFY(out.book.isNull());
    QVERIFY(!out.created);
    QCOMPARE(out.message, QStringLiteral("创建失败：书籍文件创建失败（磁盘空间已满）"));
    // The mount hides whatever the folder held before, so the filler must be the only entry.
    // Hidden files are listed too, to catch leftovers with a leading dot.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"filler"});
}

PN_TEST_MAIN(TestTxtImport)
#include "tst_txtimport.moc"
