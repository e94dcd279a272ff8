// A book file left in the middle of a write. A writer in a child process changes every
// chapter in one transaction; the shelf then lists the book and opens it. Killed with
// SIGKILL, the writer leaves a hot journal that a read-only look may not roll back; still
// running, it holds the book and nothing of its write may be undone.
#include "book/bookbackup.h"
#include "book/onechapter.h"
#include "book/onesubsection.h"
#include "core/busevent.h"
#include "core/eventbus.h"
#include "core/settingutil.h"
#include "db/dbutil.h"
#include "tests/mainwindow/shelffixture.h"
#include "tests/support/testworld.h"

#include <QGuiApplication>
#include <QMutex>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <utility>

using namespace ShelfFixture;

namespace {

constexpr int kChapters = 40;
const QString kBookName = QStringLiteral("半写之书");

QString originalText(int n)
{
    return QStringLiteral("第%1章原文。").arg(n) + QString(1500, QChar(u'文'));
}

QString rewrittenText(int n)
{
    return QStringLiteral("第%1章改写。").arg(n) + QString(1500, QChar(u'改'));
}

// chapter name -> text, in reading order; a chapter that cannot be read says so.
QMap<QString, QString> chapterTexts(const QSharedPointer<OneBook> &book)
{
    QMap<QString, QString> texts;
    const auto volumes = book->getSubsections(false);
    for (const auto &volume : volumes) {
        for (const auto &chapter : volume->getChapters(false)) {
            const QString text = chapter->getText();
            texts.insert(chapter->name(),
                         text.isNull()
                             ? QStringLiteral("<unreadable: %1>").arg(chapter->lastError())
                             : text);
        }
    }
    return texts;
}

QMap<QString, QString> expectedTexts(QString (*text)(int))
{
    QMap<QString, QString> texts;
    for (int n = 1; n <= kChapters; ++n)
        texts.insert(QStringLiteral("章%1").arg(n), text(n));
    return texts;
}

// SQLite's own check of the file, on a connection of its own.
QString integrity(const QString &path)
{
    QString result;
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(db);
            result = query.exec(QStringLiteral("PRAGMA integrity_check")) && query.next()
                         ? query.value(0).toString()
                         : query.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    return result;
}

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// ---------------------------------------------------------------- the writer (child process)

// Rewrites every chapter, or only the first two, in one transaction on the program's own
// connection, says WRITTEN, and then commits when a line comes on stdin. With a cache of a
// few pages the changed pages spill into the book file before the commit.
int writerChild(const QString &path, bool spill, int chapters)
{
    QSharedPointer<OneBook> book = BookManager::openOneBook(QFile(path));
    if (!book)
        return 2;
    QSqlQuery(DBUtil::getDatabase(path))
        .exec(spill ? QStringLiteral("PRAGMA cache_size = 4")
                    : QStringLiteral("PRAGMA cache_size = -16384"));
    if (!DBUtil::beginTransaction(path))
        return 3;
    int n = 0;
    for (const auto &chapter : book->getSubsections(false).at(1)->getChapters(false)) {
        if (++n > chapters)
            break;
        if (!chapter->setText(rewrittenText(n)))
            return 4;
    }
    std::printf("WRITTEN\n");
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
    if (!DBUtil::commitTransaction(path))
        return 5;
    std::printf("COMMITTED\n");
    std::fflush(stdout);
    return 0;
}

// The lines the journal's play-back logs, from any thread.
QMutex g_logMutex;
QStringList g_rollBacks;
QtMessageHandler g_previousHandler = nullptr;

void recordRollBacks(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.startsWith(QLatin1String("HotJournal::rollBack"))) {
        QMutexLocker lock(&g_logMutex);
        g_rollBacks << message;
    }
    g_previousHandler(type, context, message);
}

QStringList takeRollBacks()
{
    QMutexLocker lock(&g_logMutex);
    return std::exchange(g_rollBacks, QStringList());
}

bool waitForLine(QProcess &process, const QByteArray &line)
{
    while (!process.canReadLine()) {
        if (!process.waitForReadyRead(60000))
            return false;
    }
    return process.readLine().trimmed() == line;
}

} // namespace

class TestShelfJournal : public QObject
{
    Q_OBJECT
public:
    enum class Writer
    {
        Killed,
        HoldingUnspilled,
        HoldingSpilled,
        ColdJournalLeft,
        Damaged
    };
    Q_ENUM(Writer)

private slots:
    void initTestCase();
    void init();
    void bookLeftMidWrite_data();
    void bookLeftMidWrite();
    void exportRollsBackFirst();

private:
    QString makeWholeBook();
    bool startWriter(QProcess &writer, const QString &path, bool spill, int chapters);
};

void TestShelfJournal::initTestCase()
{
    // After the test library's own handler, which it passes every message on to.
    g_previousHandler = qInstallMessageHandler(recordRollBacks);
    signIn();
    SettingUtil::setCloseAutoCloud(true);
}

void TestShelfJournal::init()
{
    wipeBooks();
    takeRollBacks();
}

QString TestShelfJournal::makeWholeBook()
{
    QSharedPointer<OneBook> book = makeBook(kBookName);
    if (!book)
        return QString();
    const QString path = book->getFile().fileName();
    const auto volume = book->getSubsections(false).at(1);
    QSharedPointer<OneChapter> chapter = volume->getChapters(false).first();
    chapter->setName(QStringLiteral("章1"));
    for (int n = 2; n <= kChapters; ++n)
        volume->insertChapterToNext(volume->getChapters(false).size() - 1,
                                    QStringLiteral("章%1").arg(n), 0, QString(), QDateTime(),
                                    QDateTime());
    int n = 0;
    for (const auto &c : volume->getChapters(false))
        c->setText(originalText(++n));
    book->close();
    DBUtil::removeDatabase(path);
    return path;
}

bool TestShelfJournal::startWriter(QProcess &writer, const QString &path, bool spill, int chapters)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    writer.setProcessEnvironment(env);
    writer.setProgram(QCoreApplication::applicationFilePath());
    writer.setArguments({QStringLiteral("--write"), path,
                         spill ? QStringLiteral("spill") : QStringLiteral("hold"),
                         QString::number(chapters)});
    writer.setProcessChannelMode(QProcess::SeparateChannels);
    writer.start();
    return writer.waitForStarted() && waitForLine(writer, "WRITTEN");
}

void TestShelfJournal::bookLeftMidWrite_data()
{
    QTest::addColumn<Writer>("writer");
    QTest::addColumn<QString>("listed"); // the listing's reason; empty when listed whole
    QTest::addColumn<bool>("rewritten"); // the book as the writer commits it, else as before

    QTest::newRow("writer killed inside a spilled write: rolled back, whole")
        << Writer::Killed << QString() << false;
    QTest::newRow("writer still running, nothing spilled: the committed book, write kept")
        << Writer::HoldingUnspilled << QString() << true;
    QTest::newRow("writer still running, spilled: reported busy, write kept")
        << Writer::HoldingSpilled << QStringLiteral("书籍文件无法读取（文件正被其他程序使用）")
        << true;
    QTest::newRow("journal left that is not hot: nothing changes")
        << Writer::ColdJournalLeft << QString() << false;
    QTest::newRow("damaged file: reported as before")
        << Writer::Damaged << QStringLiteral("书籍文件无法读取（文件已损坏）") << false;
}

void TestShelfJournal::bookLeftMidWrite()
{
    QFETCH(Writer, writer);
    QFETCH(QString, listed);
    QFETCH(bool, rewritten);

    const QString path = makeWholeBook();
    QVERIFY(!path.isEmpty());
    const QString journal = path + QStringLiteral("-journal");
    const QByteArray whole = bytesOf(path);

    QProcess child;
    QByteArray journalBefore;
    switch (writer) {
    case Writer::Killed:
        QVERIFY(startWriter(child, path, true, kChapters));
        // The write reached the book file: without the journal the file is torn.
        QVERIFY(bytesOf(path) != whole);
        ::kill(pid_t(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QVERIFY(QFileInfo(journal).size() > 0);
        break;
    case Writer::HoldingUnspilled:
        QVERIFY(startWriter(child, path, false, 2));
        QCOMPARE(bytesOf(path), whole);
        QVERIFY(QFileInfo(journal).size() > 0);
        break;
    case Writer::HoldingSpilled:
        QVERIFY(startWriter(child, path, true, kChapters));
        QVERIFY(bytesOf(path) != whole);
        break;
    case Writer::ColdJournalLeft: {
        // A journal whose header was zeroed (a commit in PERSIST mode leaves one): not hot.
        QFile file(journal);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(QByteArray(4096, '\0')) == 4096);
        file.close();
        journalBefore = bytesOf(journal);
        break;
    }
    case Writer::Damaged: {
        QFile file(path);
        QVERIFY(file.resize(4096 + 100));
        break;
    }
    }
    const QByteArray fileBefore = bytesOf(path);

    // The listing, on the shelf's worker.
    BusProbe opens({BusEvent::openBook});
    auto shelf = openShelf();
    QVERIFY(shelf);
    QCOMPARE(shelf->getModel()->rowCount(), 1);
    const QSharedPointer<OneBook> book = shelf->getGroups().first()->books.first();
    QCOMPARE(book->unreadableReason(), listed);
    // Played back once when it was hot, never otherwise.
    QCOMPARE(takeRollBacks().size(), writer == Writer::Killed ? 1 : 0);

    if (writer == Writer::HoldingUnspilled || writer == Writer::HoldingSpilled) {
        // Nothing of the running write was undone: it commits as it was written.
        child.write("commit\n");
        QVERIFY(waitForLine(child, "COMMITTED"));
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitCode(), 0);
    }
    if (writer == Writer::ColdJournalLeft) {
        // Only read: the journal and the book file are as they were.
        QCOMPARE(bytesOf(journal), journalBefore);
        QCOMPARE(bytesOf(path), fileBefore);
    }
    if (writer == Writer::Damaged) {
        QCOMPARE(bytesOf(path), fileBefore);
        return;
    }
    if (!listed.isEmpty())
        QVERIFY(reload(shelf.get()));
    const QSharedPointer<OneBook> again = shelf->getGroups().first()->books.first();
    QCOMPARE(again->unreadableReason(), QString());
    QCOMPARE(again->getBookName(), kBookName);

    // Opening it from the shelf, then every chapter's text.
    QVERIFY(selectBook(shelf.get(), kBookName));
    shelf->openSelectedBook();
    QCOMPARE(opens.events.size(), 1);
    QString error;
    QVERIFY2(BookManager::prepareBook(*again, &error), qPrintable(error));
    QMap<QString, QString> expected = expectedTexts(&originalText);
    if (rewritten) {
        const QMap<QString, QString> changed = expectedTexts(&rewrittenText);
        const int count = writer == Writer::HoldingUnspilled ? 2 : kChapters;
        for (int n = 1; n <= count; ++n)
            expected[QStringLiteral("章%1").arg(n)] = changed[QStringLiteral("章%1").arg(n)];
    }
    QCOMPARE(chapterTexts(again), expected);
    QCOMPARE(integrity(path), QStringLiteral("ok"));
    // The journal was played back and is gone; a cold one may stay.
    if (writer != Writer::ColdJournalLeft)
        QVERIFY(!QFileInfo::exists(journal));
}

void TestShelfJournal::exportRollsBackFirst()
{
    // The export reads the book on a connection of its own: it meets the journal too.
    const QString path = makeWholeBook();
    QVERIFY(!path.isEmpty());
    QProcess child;
    QVERIFY(startWriter(child, path, true, kChapters));
    ::kill(pid_t(child.processId()), SIGKILL);
    QVERIFY(child.waitForFinished(30000));
    const QString target = QFileInfo(path).dir().filePath(QStringLiteral("导出.pnb"));
    QString error;
    QVERIFY2(BookBackup::backup(path, target, &error), qPrintable(error));
    QCOMPARE(takeRollBacks().size(), 1);
    const QSharedPointer<OneBook> copy = BookManager::openOneBook(QFile(target));
    QVERIFY(copy);
    QCOMPARE(chapterTexts(copy), expectedTexts(&originalText));
}

int main(int argc, char *argv[])
{
    TestWorld world;
    if (argc >= 5 && qstrcmp(argv[1], "--write") == 0) {
        QGuiApplication app(argc, argv);
        return writerChild(QString::fromLocal8Bit(argv[2]), qstrcmp(argv[3], "spill") == 0,
                           QByteArray(argv[4]).toInt());
    }
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestShelfJournal test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_shelfjournal.moc"
