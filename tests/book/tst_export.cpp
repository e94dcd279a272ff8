/*
 * Tests the TXT, DOCX and EPUB exports of a book by running the real jobs and reading back the
 * files they leave. initTestCase builds one book that all tests share; a test starts a job on the
 * thread pool, waitFor runs the event loop until the job's result has arrived in a Result, and
 * only then are files and messages checked. Tests that add volumes delete them again at their end,
 * because an EPUB export covers the whole book. exportEndedEarly also starts this program a second
 * time, as a child that is killed in the middle of writing. The file relies on POSIX calls for
 * permissions and signals.
 */
#include "book/atomicfilepath.h"
#include "book/bookexport.h"
#include "book/bookmanager.h"
#include "book/chapterdocxmaker.h"
#include "book/onebook.h"
#include "book/onechapter.h"
#include "book/onesubsection.h"
#include "book/synccontext.h"
#include "core/encryptutil.h"
#include "db/dbutil.h"
#include "net/cloudmanager.h"
#include "net/httpclient.h"
#include "tests/book/filesizelimit.h"
#include "tests/book/ziparchive.h"
#include "tests/support/testworld.h"

#include <QDeadlineTimer>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QSqlQuery>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <csignal>
#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// What one job reported. The callbacks hold a reference to it, so it must stay alive until the job
// has finished, and each job needs one of its own.
struct Result
{
    bool finished = false;
    bool ok = false;
    QString errors;
    QList<float> progress;
    QStringList texts;
};

// Lists files with paths relative to dir, sorted so that lists compare directly. Hidden files are
// included, so a temporary file left behind shows up as an extra entry.
QStringList filesBelow(const QString &dir)
{
    QStringList files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        files << QDir(dir).relativeFilePath(it.next());
    }
    files.sort();
    return files;
}

// The target a child process starts writing and is held at: the child of exportEndedEarly.
constexpr char kChildTarget[] = "PN_CHILD_EXPORT";
// The settings the child's program keeps: those of the program that starts next.
constexpr char kChildSettings[] = "PN_CHILD_SETTINGS";

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // The marker keeps a file that cannot be opened apart from an empty one in comparisons.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

class TestExport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void txtFile();
    void txtFileFailures_data();
    void txtFileFailures();
    void txtChaptersStayInsideTheFolder();
    void docxChapters();
    void docxFile();
    void epubBook();
    void archivesAreDatedAndSharedLikeTheOtherExports_data();
    void archivesAreDatedAndSharedLikeTheOtherExports();
    void cloudOnlyChapter_data();
    void cloudOnlyChapter();
    void receiverGone();
    void unreadableChapterFailsTheJob_data();
    void unreadableChapterFailsTheJob();
    void vanishedFolderFailsTheJob_data();
    void vanishedFolderFailsTheJob();
    void safeFileNames_data();
    void safeFileNames();
    void childWritesUntilKilled();
    void exportEndedEarly_data();
    void exportEndedEarly();

private:
    ExportCallbacks callbacks(Result &r);
    void waitFor(Result &r);
    QSharedPointer<OneSubsection> addVolume(const QString &name);
    QSharedPointer<OneChapter> addChapter(const QSharedPointer<OneSubsection> &volume,
                                          const QString &name, const QString &text);

    // Shared by all tests and stored in the test world's database, so changes made by one test are
    // seen by the next unless undone.
    QSharedPointer<OneBook> m_book;
    // Two chapters with text. Together with m_second it is what the book holds between tests.
    QSharedPointer<OneSubsection> m_first;
    // One chapter with an empty text, in a volume whose name needs escaping in XML and cleaning in
    // file names.
    QSharedPointer<OneSubsection> m_second;
    // Folder for all exported files; tests use different names below it so that their results do
    // not mix.
    QString m_out;
};

ExportCallbacks TestExport::callbacks(Result &r)
{
    ExportCallbacks cb;
    // Called on the pool thread: only this job writes these lists while it runs.
    cb.onProgress = [&r](float p, const QString &text) {
        r.progress << p;
        r.texts << text;
    };
    cb.onFinish = [&r](bool ok, const QString &errors) {
        r.ok = ok;
        r.errors = errors;
        // Set last, because waitFor ends as soon as it sees this flag and the other fields are
        // read right after.
        r.finished = true;
    };
    return cb;
}

void TestExport::waitFor(Result &r)
{
    // qWaitFor processes events while it waits. A plain blocking wait would keep a finish call
    // queued to this thread from ever being delivered.
    QVERIFY(QTest::qWaitFor([&r]() { return r.finished; }, 60000));
}

QSharedPointer<OneSubsection> TestExport::addVolume(const QString &name)
{
    auto &volumes = m_book->getSubsections();
    // Inserts after the last volume, so volumes keep the order in which they were added. The index
    // is -1 while the book has none.
    return m_book->insertSubsectionToNext(volumes.size() - 1, name, 0, QDateTime());
}

QSharedPointer<OneChapter> TestExport::addChapter(const QSharedPointer<OneSubsection> &volume,
                                                  const QString &name, const QString &text)
{
    auto chapter = volume->insertChapterToNext(volume->getChapters().size() - 1, name, 0, QString(),
                                               QDateTime(), QDateTime());
    // A null text means no text is stored at all, as cloudOnlyChapter needs; an empty but non-null
    // "" is stored as an empty text.
    if (chapter && !text.isNull()) {
        chapter->setText(text);
    }
    return chapter;
}

void TestExport::initTestCase()
{
    const QString templ = ChapterDocxMaker::templatePath();
    // QFile::copy neither creates folders nor replaces an existing file, so the folder must exist
    // and the template must not be there yet.
    QVERIFY(QDir().mkpath(QFileInfo(templ).path()));
    QVERIFY(QFile::copy(PN_DOCX_TEMPLATE, templ));
    m_book = BookManager::creteOneBook("导出之书", 7, QPixmap(), QString(), false, 0,
                                       "简介 & <说明>", QString(), QString());
    QVERIFY(m_book);
    QImage cover(200, 100, QImage::Format_RGB32);
    cover.fill(Qt::darkRed);
    QVERIFY(m_book->setBookImage(cover, false));
    m_first = addVolume("第一卷 开端");
    m_second = addVolume("第二卷 <发展> & 高潮");
    QVERIFY(m_first && m_second);
    QVERIFY(addChapter(m_first, "第一章", "\u3000\u3000甲\n乙"));
    QVERIFY(addChapter(m_first, "第二章 & <二>", "丙"));
    QVERIFY(addChapter(m_second, "第三章", ""));
    m_out = TestWorld::instance()->path("out");
    QVERIFY(QDir().mkpath(m_out));
}

void TestExport::txtFile()
{
    Result r;
    const QString path = m_out + "/book.txt";
    BookExport::exportTxtFile(this, {m_first, m_second}, path, callbacks(r));
    waitFor(r);
    QVERIFY2(r.ok, qPrintable(r.errors));
    QCOMPARE(r.errors, QString());
    // Volume name, chapter name and text are each followed by an empty line. The empty third
    // chapter therefore ends in four line feeds: two after its name and two after its empty text.
    QCOMPARE(QString::fromUtf8(readAll(path)),
             QString("第一卷 开端\n\n第一章\n\n\u3000\u3000甲\n乙\n\n第二章 & <二>\n\n丙\n\n"
                     "第二卷 <发展> & 高潮\n\n第三章\n\n\n\n"));
    // Progress starts again for every volume and never reaches the end.
    QCOMPARE(r.progress, QList<float>({0.f, 0.5f, 0.f}));
    QCOMPARE(r.texts.first(), QString("【第一卷 开端】第一章"));
}

void TestExport::txtFileFailures_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<qint64>("sizeLimit"); // 0: none
    // Only the start of the message is given, since the second row goes on with the system's own
    // error text.
    QTest::addColumn<QString>("errors");
    QTest::newRow("missing folder") << "missing/book.txt" << qint64(0) << "打开文件失败\n";
    QTest::newRow("full disk") << "full.txt" << qint64(16) << "写入文件失败: ";
}

void TestExport::txtFileFailures()
{
    QFETCH(QString, path);
    QFETCH(qint64, sizeLimit);
    QFETCH(QString, errors);
    const QString target = m_out + "/" + path;
    Result r;
    {
        // The limit is optional and is held in this block until waitFor returns, so it covers the
        // whole job, which writes on another thread.
        std::unique_ptr<FileSizeLimit> limit;
        if (sizeLimit > 0) {
            limit.reset(new FileSizeLimit(rlim_t(sizeLimit)));
        }
        BookExport::exportTxtFile(this, {m_first, m_second}, target, callbacks(r));
        waitFor(r);
    }
    QVERIFY(!r.ok);
    QVERIFY2(r.errors.startsWith(errors), qPrintable(r.errors));
    QVERIFY(r.errors.endsWith('\n'));
    if (sizeLimit == 0) {
        QVERIFY(!QFileInfo::exists(target));
    }
}

void TestExport::txtChaptersStayInsideTheFolder()
{
    // Names that would climb out of the folder if used as path parts.
    auto dots = addVolume("..");
    auto slash = addVolume("../../逃出");
    QVERIFY(dots && slash);
    QVERIFY(addChapter(dots, "同名", "一"));
    QVERIFY(addChapter(dots, "同名", "二"));
    QVERIFY(addChapter(slash, "..", "三"));
    const QString folder = m_out + "/chapters/book";
    Result r;
    BookExport::exportTxtChapters(this, {m_first, dots, slash}, folder, callbacks(r));
    waitFor(r);
    QVERIFY2(r.ok, qPrintable(r.errors));
    // ".." becomes "_..", and "../../逃出" loses its slashes and becomes "....逃出". The second
    // chapter of the same name gets " (2)" instead of overwriting the first. Listing starts one
    // level above the export folder, so a stray file there would show too.
    QCOMPARE(filesBelow(m_out + "/chapters"),
             QStringList({"book/....逃出/_...txt", "book/_../同名 (2).txt", "book/_../同名.txt",
                          "book/第一卷 开端/第一章.txt", "book/第一卷 开端/第二章 & 二.txt"}));
    QCOMPARE(readAll(folder + "/_../同名.txt"), QByteArray("一"));
    QCOMPARE(readAll(folder + "/_../同名 (2).txt"), QByteArray("二"));
    QCOMPARE(readAll(folder + "/第一卷 开端/第一章.txt"), QString("\u3000\u3000甲\n乙").toUtf8());
    // Removes the extra volumes and reloads the list, since addVolume works out its position from
    // that list and epubBook exports the whole book.
    QVERIFY(dots->deleteThisSubsection() && slash->deleteThisSubsection());
    m_book->loadSubsections();
}

void TestExport::docxChapters()
{
    const QString folder = m_out + "/docx";
    Result r;
    BookExport::exportDocxChapters(this, {m_first, m_second}, folder, callbacks(r));
    waitFor(r);
    QVERIFY2(r.ok, qPrintable(r.errors));
    // The empty third chapter still gets its file, and the export creates the folders, which the
    // test does not.
    QCOMPARE(filesBelow(folder),
             QStringList({"第一卷 开端/第一章.docx", "第一卷 开端/第二章 & 二.docx",
                          "第二卷 发展 & 高潮/第三章.docx"}));
    const auto entries = readZip(folder + "/第一卷 开端/第二章 & 二.docx");
    const ZipEntry *doc = findEntry(entries, "word/document.xml");
    QVERIFY(doc);
    QCOMPARE(xmlError(doc->data), QString());
    // File names drop the angle brackets, while the document keeps the chapter's full name with
    // XML escaping.
    QVERIFY(doc->data.contains("第二章 &amp; &lt;二&gt;"));
}

void TestExport::docxFile()
{
    const auto chapter = m_first->getChapters().first();
    Result r;
    const QString file = m_out + "/one.docx";
    // With 1 as the fourth argument the chapters go into the one file named; with 0, as below, the
    // path is a folder and each chapter gets a file inside its volume's folder.
    BookExport::exportDocxFile(this, {chapter}, file, 1, callbacks(r));
    waitFor(r);
    QVERIFY2(r.ok, qPrintable(r.errors));
    QVERIFY(findEntry(readZip(file), "word/document.xml"));

    Result r2;
    BookExport::exportDocxFile(this, {chapter}, m_out + "/perchapter", 0, callbacks(r2));
    waitFor(r2);
    QVERIFY(r2.ok);
    QCOMPARE(filesBelow(m_out + "/perchapter"), QStringList({"第一卷 开端/第一章.docx"}));

    Result r3;
    {
        // Too small for any DOCX, so the write must fail. The message names the volume and the
        // chapter.
        FileSizeLimit limit(64);
        BookExport::exportDocxFile(this, {chapter}, m_out + "/full.docx", 1, callbacks(r3));
        waitFor(r3);
    }
    QVERIFY(!r3.ok);
    QCOMPARE(r3.errors, QString("【第一卷 开端】第一章: 写入docx文件失败\n"));
}

void TestExport::epubBook()
{
    const QString path = m_out + "/book.epub";
    Result r;
    BookExport::exportEpub(this, m_book, path, callbacks(r));
    waitFor(r);
    QVERIFY2(r.ok, qPrintable(r.errors));
    bool ok = false;
    const auto entries = readZip(path, &ok);
    QVERIFY(ok);
    QCOMPARE(entries.first().name, QString("mimetype"));
    QVERIFY(findEntry(entries, "images/cover.png"));
    QStringList titles;
    QXmlStreamReader ncx(findEntry(entries, "toc.ncx")->data);
    while (!ncx.atEnd()) {
        // The text elements hold the labels of the navigation, which is enough to tell which
        // volumes and chapters were exported.
        if (ncx.readNext() == QXmlStreamReader::StartElement &&
            ncx.name() == QLatin1String("text")) {
            titles << ncx.readElementText();
        }
    }
    // The book's volumes and their chapters; the outline is never exported.
    QVERIFY(titles.contains("第二卷 <发展> & 高潮"));
    QVERIFY(titles.contains("第二章 & <二>"));
    for (const auto &e : entries) {
        if (!e.name.endsWith(".png") && e.name != QLatin1String("mimetype")) {
            QVERIFY2(xmlError(e.data).isEmpty(), qPrintable(e.name));
        }
    }
    const auto outline = m_book->getOutline();
    if (outline) {
        for (const auto &c : outline->getChapters()) {
            QVERIFY(!titles.contains(c->name()));
        }
    }

    Result missing;
    BookExport::exportEpub(this, m_book, m_out + "/nowhere/book.epub", callbacks(missing));
    waitFor(missing);
    QVERIFY(!missing.ok);
    // The message is the one EpubMaker gives when it cannot create its file, with a line feed
    // added by the export.
    QCOMPARE(missing.errors, QString("创建文件失败\n"));
}

void TestExport::archivesAreDatedAndSharedLikeTheOtherExports_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<int>("existingMode"); // of a file the export replaces; -1: none
    QTest::newRow("EPUB, new file") << "epub" << -1;
    QTest::newRow("EPUB over a file") << "epub" << 0640;
    QTest::newRow("DOCX, new file") << "docx" << -1;
    QTest::newRow("DOCX over a file") << "docx" << 0640;
}

// Archives carry the time of the export on every entry and get the permissions a TXT
// export gets (a new file: read-write for all less the umask; a replaced one keeps its).
void TestExport::archivesAreDatedAndSharedLikeTheOtherExports()
{
    QFETCH(QString, suffix);
    QFETCH(int, existingMode);
    // The row's name is part of the path, so each row starts in a fresh folder and "new file"
    // really means new.
    const QString dir = m_out + "/dated-" + QTest::currentDataTag();
    QVERIFY(QDir().mkpath(dir));
    const QString txt = dir + "/book.txt";
    const QString path = dir + "/book." + suffix;
    if (existingMode >= 0) {
        // Gives both targets the same mode beforehand; 0640 lets the owner read and write, the
        // group read, and others nothing.
        for (const QString &p : {txt, path}) {
            QFile old(p);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.close();
            QVERIFY(::chmod(QFile::encodeName(p).constData(), mode_t(existingMode)) == 0);
        }
    }
    Result plain;
    // The TXT export serves as the yardstick for the permissions, so the test need not know the
    // umask.
    BookExport::exportTxtFile(this, {m_first}, txt, callbacks(plain));
    waitFor(plain);
    QVERIFY2(plain.ok, qPrintable(plain.errors));

    // DOS times count in steps of two seconds.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-2);
    Result r;
    if (suffix == QLatin1String("epub"))
        BookExport::exportEpub(this, m_book, path, callbacks(r));
    else
        BookExport::exportDocxFile(this, {m_first->getChapters().first()}, path, 1, callbacks(r));
    waitFor(r);
    QVERIFY2(r.ok, qPrintable(r.errors));
    const QDateTime after = QDateTime::currentDateTime().addSecs(2);

    bool ok = false;
    const auto entries = readZip(path, &ok);
    QVERIFY(ok);
    for (const auto &e : entries) {
        QVERIFY2(e.modified >= before && e.modified <= after,
                 qPrintable(e.name + ": " + e.modified.toString(Qt::ISODate)));
    }
    QCOMPARE(QFileInfo(path).permissions(), QFileInfo(txt).permissions());
    if (existingMode >= 0) {
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        // Comparing the two exports alone would pass if both lost the old mode, so the mode itself
        // is checked as well. The mask strips the file type: 0100640 becomes 0640.
        QCOMPARE(int(st.st_mode & 0777), existingMode);
    }
    if (suffix == QLatin1String("epub")) {
        // The guide names the cover in the book's language, in UTF-8 as the file says.
        const QByteArray opf = findEntry(entries, "content.opf")->data;
        QVERIFY2(opf.contains(QStringLiteral("title=\"封面\"").toUtf8()), opf.constData());
    }
    // Just the two results: a temporary file left beside them would fail here.
    QCOMPARE(filesBelow(dir), QStringList({"book." + suffix, "book.txt"}));
}

void TestExport::cloudOnlyChapter_data()
{
    QTest::addColumn<bool>("fake");
    QTest::newRow("no cloud yet") << false;
    QTest::newRow("fake cloud storing a text") << true;
}

void TestExport::cloudOnlyChapter()
{
    QFETCH(bool, fake);
    auto volume = addVolume("云端卷");
    auto chapter = addChapter(volume, "云端章", QString());
    QVERIFY(chapter);
    // A cloud id together with a missing text time is what makes the chapter count as having its
    // text only in the cloud; the check below makes sure the setup worked.
    chapter->setYunId(99);
    chapter->setTextUpdatedAt(QDateTime()); // its text never came down
    QVERIFY(chapter->isTextOnlyInCloud());
    QThread *jobThread = nullptr;
    if (fake) {
        // Stores the cloud's text and reports back through the context's thread, as the
        // sync engine does.
        BookExport::setChapterPuller(
            [&jobThread](QPointer<SyncContext> context, QSharedPointer<OneChapter> c, bool,
                         std::function<void(QPointer<SyncContext>)> done, std::function<void()>) {
                jobThread = QThread::currentThread();
                if (!c->setText("云端的正文", QVariant(), QDateTime::currentDateTime())) {
                    context->errors << c->lastError();
                }
                // The queued call runs done in the thread the context lives in, so that thread has
                // to process events while the job waits.
                QMetaObject::invokeMethod(
                    context.data(), [context, done]() { done(context); }, Qt::QueuedConnection);
            });
    }
    const QString path = m_out + "/cloud.txt";
    Result r;
    BookExport::exportTxtFile(this, {volume}, path, callbacks(r));
    waitFor(r);
    // The puller is shared by all exports and holds a reference to the local jobThread, so it must
    // be taken out before this function returns.
    BookExport::setChapterPuller(nullptr);
    QVERIFY(r.texts.contains("【拉取云端】【云端卷】云端章"));
    if (fake) {
        QVERIFY2(r.ok, qPrintable(r.errors));
        // The pull belongs to the job and must not run on the test's own thread.
        QVERIFY(jobThread && jobThread != thread());
        QCOMPARE(QString::fromUtf8(readAll(path)), QString("云端卷\n\n云端章\n\n云端的正文\n\n"));
    } else {
        QVERIFY(!r.ok);
        // No service client here: the pull fails as against an unreachable service.
        QCOMPARE(r.errors, "【云端卷】云端章: " + HttpClient::unreachableMessage() + "\n");
        // Written all the same, with the empty local text.
        QCOMPARE(QString::fromUtf8(readAll(path)), QString("云端卷\n\n云端章\n\n\n\n"));
    }
    QVERIFY(volume->deleteThisSubsection());
    m_book->loadSubsections();
}

void TestExport::receiverGone()
{
    auto *receiver = new QObject;
    bool called = false;
    ExportCallbacks cb;
    // onProgress is left unset on purpose: an export has to cope with a missing callback.
    cb.onFinish = [&called](bool, const QString &) { called = true; };
    const QString path = m_out + "/gone.txt";
    BookExport::exportTxtFile(receiver, {m_first}, path, cb);
    // No events are processed between the start and this point, so a finish call cannot have been
    // delivered before the receiver is gone.
    delete receiver;
    QVERIFY(QThreadPool::globalInstance()->waitForDone(60000));
    QCoreApplication::sendPostedEvents(); // a call queued by the ended job would run here
    QVERIFY(!called);
    // Losing the receiver only drops the report; the export itself still runs to its end.
    QVERIFY(readAll(path).startsWith("第一卷 开端"));
}

void TestExport::unreadableChapterFailsTheJob_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("txt file") << "txt";
    QTest::newRow("txt chapters") << "txtChapters";
    QTest::newRow("docx chapters") << "docxChapters";
    QTest::newRow("epub") << "epub";
}

// A chapter whose text cannot be decrypted fails the job, naming the chapter; it is never
// exported as an empty chapter, and a single-file export writes no file at all.
void TestExport::unreadableChapterFailsTheJob()
{
    QFETCH(QString, kind);
    auto volume = addVolume("坏卷");
    auto good = addChapter(volume, "好章", "好的正文");
    auto bad = addChapter(volume, "坏章", "原来的正文");
    QVERIFY(good && bad);
    // Changes the stored text straight in the database, past the chapter object, as damaged data
    // would appear.
    QSqlQuery q(DBUtil::getDatabase(m_book->getMaster()->path));
    q.prepare("update PnText set text = ? where id = ?");
    q.addBindValue(EncryptUtil::encryptAES(QByteArray(32, 'z'), QByteArray("别的钥匙")));
    q.addBindValue(bad->textId());
    QVERIFY(q.exec());

    // For the two chapter exports this path is a folder, whatever its ending.
    const QString target = m_out + "/unreadable-" + kind + (kind == "epub" ? ".epub" : ".txt");
    Result r;
    if (kind == "txt")
        BookExport::exportTxtFile(this, {volume}, target, callbacks(r));
    else if (kind == "txtChapters")
        BookExport::exportTxtChapters(this, {volume}, target, callbacks(r));
    else if (kind == "docxChapters")
        BookExport::exportDocxChapters(this, {volume}, target, callbacks(r));
    else
        BookExport::exportEpub(this, m_book, target, callbacks(r));
    waitFor(r);
    QVERIFY(!r.ok);
    QVERIFY2(r.errors.startsWith("【坏卷】坏章: 章节正文无法读取: "), qPrintable(r.errors));
    if (kind == "txt" || kind == "epub") {
        QVERIFY(!QFileInfo::exists(target));
        // No temporary file left beside it either.
        QCOMPARE(filesBelow(m_out).filter(QFileInfo(target).fileName()), QStringList());
    } else {
        const QString suffix = kind == "txtChapters" ? ".txt" : ".docx";
        // Exports into a folder keep the chapters that worked and leave out only the unreadable
        // one, though the job as a whole fails.
        QCOMPARE(filesBelow(target), QStringList({"坏卷/好章" + suffix}));
    }
    // Needed for later tests too: the unreadable chapter would fail every further EPUB export of
    // this book.
    QVERIFY(volume->deleteThisSubsection());
    m_book->loadSubsections();
}

void TestExport::vanishedFolderFailsTheJob_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("txt file") << "txt";
    QTest::newRow("epub") << "epub";
}

// The target folder is removed while the job writes: the job fails instead of reporting
// a file that was written into nowhere.
void TestExport::vanishedFolderFailsTheJob()
{
    QFETCH(QString, kind);
    const QString folder = m_out + "/vanishing-" + kind;
    QVERIFY(QDir().mkpath(folder));
    const QString target = folder + (kind == "txt" ? "/book.txt" : "/book.epub");
    Result r;
    ExportCallbacks cb = callbacks(r);
    // Copied before onProgress is replaced, so the wrapper can still fill the Result.
    const auto report = cb.onProgress;
    cb.onProgress = [report, folder](float p, const QString &text) {
        // Runs on the job's thread. On Linux an open file can still be written after its folder is
        // gone, so the writes alone need not reveal the loss.
        QDir(folder).removeRecursively(); // the job has its file open by now
        report(p, text);
    };
    if (kind == "txt")
        BookExport::exportTxtFile(this, {m_first, m_second}, target, cb);
    else
        BookExport::exportEpub(this, m_book, target, cb);
    waitFor(r);
    QVERIFY2(!r.ok, qPrintable(r.errors));
    QVERIFY2(r.errors.startsWith("写入文件失败: "), qPrintable(r.errors));
    QVERIFY(!QFileInfo::exists(folder));
}

void TestExport::safeFileNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("safe");
    // The NUL is appended as a QChar because a string literal would end at it.
    QTest::newRow("NUL") << QString("第一章") + QChar(0) + "上"
                         << "第一章上";
    QTest::newRow("control characters") << "a\tb\nc\u0007d\u007f"
                                        << "abcd";
    // When nothing is left after cleaning, "_" stands in, so the name is never empty.
    QTest::newRow("only controls") << QString("\u0001\u0002") << "_";
    QTest::newRow("long") << QString(100, u'长') << QString(60, u'长');
    const QString pair = QString::fromUtf8("𠀀");
    // U+20000 takes two QChars. The input has 59 + 2 + 1 = 62, and a cut at 60 would split the
    // pair, so the pair is kept whole: 61 remain and only the last character goes.
    QTest::newRow("pair at the cut")
        << QString(59, u'长') + pair + "尾" << QString(59, u'长') + pair;
}

void TestExport::safeFileNames()
{
    QFETCH(QString, name);
    QFETCH(QString, safe);
    QCOMPARE(BookExport::safeFileName(name), safe);
}

// Run as the child of exportEndedEarly: starts writing a file as the EPUB export does and
// is held there until killed. Skipped in a normal run.
void TestExport::childWritesUntilKilled()
{
    const QString target = qEnvironmentVariable(kChildTarget);
    if (target.isEmpty())
        QSKIP("runs only as the child of exportEndedEarly");
    // Done before the file is reserved, since setPath affects only QSettings objects created
    // afterwards.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       qEnvironmentVariable(kChildSettings));
    AtomicFilePath file(target);
    QVERIFY(file.reserve(nullptr));
    QFile part(file.tempPath());
    // Append opens the reserved file without emptying it.
    QVERIFY(part.open(QIODevice::WriteOnly | QIODevice::Append));
    part.write("PK\x03\x04 the start of an archive");
    part.close();
    // Tells the parent that the file is in place and where the child's own folder is. stdout is a
    // pipe here and thus buffered, so without the flush the line would not arrive while the child
    // sleeps.
    std::printf("HELD %s\n", qPrintable(TestWorld::instance()->appDir()));
    std::fflush(stdout);
    // Never returns, so file is not destroyed and cannot tidy up after itself; the part file is
    // still there when the kill comes.
    for (;;)
        QThread::sleep(60);
}

void TestExport::exportEndedEarly_data()
{
    QTest::addColumn<bool>("killed");
    QTest::newRow("ended by a kill") << true;
    QTest::newRow("still writing") << false;
}

// An export ended early leaves nothing that looks like its file, and the next start
// removes what it left; a file another program is still writing stays.
void TestExport::exportEndedEarly()
{
    QFETCH(bool, killed);
    const QString folder = m_out + "/ended";
    // Both rows use the same folder, so anything from the row before is cleared first.
    QDir(folder).removeRecursively();
    QVERIFY(QDir().mkpath(folder));
    const QString target = folder + "/书.epub";
    // Reads the folder anew at each call, hidden files included, because the temporary file may be
    // hidden.
    const auto files = [&] { return QDir(folder).entryList(QDir::Files | QDir::Hidden); };
    QProcess child;
    std::unique_ptr<AtomicFilePath> writing;
    // A failing QVERIFY returns from the middle of the test; the guard then still stops the child,
    // which would otherwise sleep on.
    const auto stopChild = qScopeGuard([&] {
        if (child.state() != QProcess::NotRunning) {
            child.kill();
            child.waitForFinished(10000);
        }
    });
    if (killed) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildTarget), target);
        env.insert(QString::fromLatin1(kChildSettings),
                   TestWorld::instance()->path("user-settings"));
        child.setProcessEnvironment(env);
        // Starts this same program with one test function as its argument. The two variables are
        // what turn that function from a skip into the held writer.
        child.start(QCoreApplication::applicationFilePath(), {"childWritesUntilKilled"});
        QVERIFY(child.waitForStarted());
        QString childApp;
        QDeadlineTimer deadline(30000);
        // Ends on the wanted line, after 30 seconds or when the child stops. The child's test
        // framework prints to stdout as well, so lines are filtered; "HELD " has five characters,
        // hence mid(5).
        while (childApp.isEmpty() && !deadline.hasExpired() && child.state() == QProcess::Running) {
            child.waitForReadyRead(1000);
            while (child.canReadLine()) {
                const QString line = QString::fromUtf8(child.readLine()).trimmed();
                if (line.startsWith("HELD "))
                    childApp = line.mid(5);
            }
        }
        QVERIFY2(!childApp.isEmpty(), child.readAllStandardError().constData());
        ::kill(pid_t(child.processId()), SIGKILL);
        // The process must be gone before removeLeftovers runs, or its file could still count as
        // being written.
        QVERIFY(child.waitForFinished(10000));
        // A killed child cannot remove its own folder, so the parent does it.
        QDir(childApp).removeRecursively();
    } else {
        writing = std::make_unique<AtomicFilePath>(target);
        QVERIFY(writing->reserve(nullptr));
    }
    const QStringList left = files();
    QCOMPARE(left.size(), 1);
    // The unfinished file must not begin with the final name, so nobody takes it for the finished
    // book.
    QVERIFY2(!left.first().startsWith("书.epub"), qPrintable(left.first()));

    // The next start.
    AtomicFilePath::removeLeftovers();
    // The killed child's file goes, while the one reserved in this process stays because its
    // writer is still alive.
    QCOMPARE(files().size(), killed ? 0 : 1);
    if (!killed) {
        // The surviving reservation must still be usable: commit leaves just the final name, with
        // no temporary file beside it.
        QVERIFY(writing->commit(nullptr));
        QCOMPARE(files(), QStringList{"书.epub"});
    }
}

// initTestCase passes a QPixmap, which needs a GUI application object, unlike the QImage used for
// the EPUB writer's tests.
PN_TEST_MAIN(TestExport)
#include "tst_export.moc"
