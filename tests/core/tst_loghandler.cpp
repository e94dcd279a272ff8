/*
 * Checks that warnings and graver messages end up in one text file per day, while debug and info
 * messages leave nothing on disk. Some tests install the handler, log through Qt's own functions
 * and read the file back with lines(); others call formatLine or write with a fixed time to get
 * exact results. The message handler and the log folder are shared by the whole process, so init
 * removes the folder before each test and cleanup takes the handler out after it.
 */
#include "core/loghandler.h"
#include "core/pathutil.h"
#include "tests/support/testworld.h"

#include <QDir>
#include <QRegularExpression>
#include <QThread>
#include <QtTest>

// The daily log file: exact line format, levels, folder creation and lines
// from several threads at once.
class TestLogHandler : public QObject
{
    Q_OBJECT

    static QStringList lines(const QString &path)
    {
        // A file that cannot be opened gives an empty list. One without a final line feed, an
        // empty file included, gives a marker line, so a cut-off write shows up in the
        // comparisons.
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QByteArray all = f.readAll();
        if (!all.endsWith('\n'))
            return {QStringLiteral("<file does not end with a line feed>")};
        // The final line feed leaves an empty last part: "a\nb\n" splits into a, b and an empty
        // string, which is dropped.
        QStringList out = QString::fromUtf8(all).split(QLatin1Char('\n'));
        out.removeLast();
        return out;
    }

    static QString todaysLog() { return LogHandler::logFilePath(QDate::currentDate()); }

private Q_SLOTS:
    void init() { QDir(LogHandler::logDir()).removeRecursively(); }
    // A null handler brings back Qt's default one. Doing it here also covers a test that left
    // early on a failed check.
    void cleanup() { qInstallMessageHandler(nullptr); }

    void formatLine_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("line");
        const QString text = QStringLiteral("DBUtil::open: 无法打开 book.db");
        // The time below has single-digit parts and 45 milliseconds, so these rows also pin the
        // zero padding: 07:08:09.045.
        QTest::newRow("warning") << int(QtWarningMsg)
                                 << "WARN [2024-03-05 07:08:09.045]-[thread-4242] " + text + "\n";
        QTest::newRow("critical") << int(QtCriticalMsg)
                                  << "ERROR [2024-03-05 07:08:09.045]-[thread-4242] " + text + "\n";
        QTest::newRow("fatal") << int(QtFatalMsg)
                               << "FATAL [2024-03-05 07:08:09.045]-[thread-4242] " + text + "\n";
        // An empty result means that the level is not logged.
        QTest::newRow("debug") << int(QtDebugMsg) << QString();
        QTest::newRow("info") << int(QtInfoMsg) << QString();
    }
    void formatLine()
    {
        QFETCH(int, type);
        QFETCH(QString, line);
        const QDateTime time(QDate(2024, 3, 5), QTime(7, 8, 9, 45));
        QCOMPARE(LogHandler::formatLine(QtMsgType(type), time, 4242,
                                        QStringLiteral("DBUtil::open: 无法打开 book.db")),
                 line);
    }

    void debugAndInfoLeaveNoTrace()
    {
        LogHandler::install();
        qDebug("debug line");
        qInfo("info line");
        // The folder itself must be absent: it may be created only once there is a line to write.
        QVERIFY(!QFileInfo::exists(LogHandler::logDir()));
    }

    void warningWritesExactLine()
    {
        QCOMPARE(LogHandler::logDir(), TestWorld::instance()->appDir() + "/cache/logs");
        LogHandler::install();
        // Taken before logging, as the reference for both the file name and the time stamp.
        const QDateTime before = QDateTime::currentDateTime();
        // The line feed inside the message is kept and the prefix is written once, so two messages
        // give three lines.
        qWarning("Widget::paint: 第一行\nsecond line of the same message");
        qCritical("BaseDao::insert: failed");
        // Taken out before reading, so that nothing logged later joins the lines being counted.
        qInstallMessageHandler(nullptr);
        QVERIFY(QFileInfo(LogHandler::logDir()).isDir());
        QCOMPARE(QFileInfo(todaysLog()).fileName(),
                 "error-" + before.date().toString("yyyyMMdd") + ".log");
        const QStringList got = lines(todaysLog());
        QCOMPARE(got.size(), 3);
        static const QRegularExpression re(
            R"(^WARN \[(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})\]-\[thread-(\d+)\] Widget::paint: 第一行$)");
        const auto m = re.match(got[0]);
        QVERIFY2(m.hasMatch(), qPrintable(got[0]));
        QCOMPARE(m.captured(2).toLongLong(), LogHandler::currentThreadId());
        const QDateTime stamp = QDateTime::fromString(m.captured(1), "yyyy-MM-dd HH:mm:ss.zzz");
        QVERIFY(qAbs(stamp.msecsTo(before)) < 5000);
        QCOMPARE(got[1], QStringLiteral("second line of the same message"));
        QVERIFY(got[2].startsWith("ERROR ["));
        QVERIFY(got[2].endsWith("] BaseDao::insert: failed"));
    }

    void eachDayItsOwnFile()
    {
        // The two times are 2 ms apart across midnight. The file follows from the time passed in,
        // not from the clock.
        const QDateTime late(QDate(2024, 3, 5), QTime(23, 59, 59, 999));
        const QDateTime early(QDate(2024, 3, 6), QTime(0, 0, 0, 1));
        LogHandler::write(QtWarningMsg, late, "before midnight");
        LogHandler::write(QtWarningMsg, early, "after midnight");
        const QStringList first = lines(LogHandler::logDir() + "/error-20240305.log");
        const QStringList second = lines(LogHandler::logDir() + "/error-20240306.log");
        QCOMPARE(first.size(), 1);
        QVERIFY(first[0].endsWith("before midnight"));
        QCOMPARE(second.size(), 1);
        QVERIFY(second[0].endsWith("after midnight"));
    }

    void threadsWriteWholeLines()
    {
        LogHandler::install();
        constexpr int kThreads = 6;
        constexpr int kLines = 200;
        QList<QThread *> threads;
        QSet<qint64> ids;
        QMutex idsLock;
        for (int t = 0; t < kThreads; ++t) {
            // The inner braces release the lock before the loop starts. Holding it longer would
            // make the threads log one after another and the test would prove nothing.
            threads << QThread::create([t, &ids, &idsLock] {
                {
                    QMutexLocker l(&idsLock);
                    ids.insert(LogHandler::currentThreadId());
                }
                // The 300 trailing characters make each line long, so that pieces of two lines
                // mixed together would fail the pattern below.
                for (int i = 0; i < kLines; ++i)
                    qWarning("Worker::run: thread %d line %d %s", t, i,
                             QByteArray(300, 'x').constData());
            });
        }
        for (QThread *t : std::as_const(threads))
            t->start();
        // All writers must be done before the handler is removed, or their last lines would miss
        // the file.
        for (QThread *t : std::as_const(threads)) {
            QVERIFY(t->wait(30000));
            delete t;
        }
        qInstallMessageHandler(nullptr);
        const QStringList got = lines(todaysLog());
        QCOMPARE(got.size(), kThreads * kLines);
        static const QRegularExpression re(
            R"(^WARN \[[^\]]+\]-\[thread-(\d+)\] Worker::run: thread (\d) line (\d+) x{300}$)");
        QSet<QString> seen;
        for (const QString &line : got) {
            const auto m = re.match(line);
            QVERIFY2(m.hasMatch(), qPrintable(line.left(120)));
            QVERIFY(ids.contains(m.captured(1).toLongLong()));
            seen.insert(m.captured(2) + "/" + m.captured(3));
        }
        // The line count alone would accept one lost line and one written twice. Distinct pairs
        // such as "3/17" must also number 6 * 200 = 1200.
        QCOMPARE(seen.size(), kThreads * kLines);
    }

    void unwritableFolderLosesLineQuietly()
    {
        // cache/logs taken by a plain file: the line is lost, nothing breaks.
        QDir().mkpath(PathUtil::cacheDir());
        QFile blocker(LogHandler::logDir());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        LogHandler::install();
        qWarning("Nowhere::toGo: lost");
        qInstallMessageHandler(nullptr);
        // The handler must leave the blocking file as it is, not replace it with a folder.
        QVERIFY(QFileInfo(LogHandler::logDir()).isFile());
        // Removed by hand, since init clears a folder and this is a plain file.
        QFile::remove(LogHandler::logDir());
    }
};

PN_TEST_GUILESS_MAIN(TestLogHandler)
#include "tst_loghandler.moc"
