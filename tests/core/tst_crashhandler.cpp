/*
 * Starts copies of its own program that crash on purpose, then inspects what each one leaves
 * behind. main decides from the arguments whether the process is the test or a child. The test
 * gives the child its mode on the command line and its program folder through an environment
 * variable, waits for it to die, and then reads the dump, the day's error log and standard error.
 * Each row works in a folder named after itself, so exactly one dump, or none when blocked, can be
 * expected there.
 */
#include "core/loghandler.h"
#include "core/platform/crashhandler.h"
#include "core/startup.h"
#include "tests/support/testworld.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <csignal>
#include <cstring>
#include <sys/resource.h>

// Crashes happen in child processes of this test (the same program started
// with "--crash-child MODE"), each in its own program folder.
namespace {
int crashChild(int argc, char *argv[])
{
    const QByteArray mode = argv[2];
    const rlimit noCore{0, 0}; // the test wants our dump, not a core file
    setrlimit(RLIMIT_CORE, &noCore);
    QCoreApplication app(argc, argv);
    Startup::installHandlers();
    if (mode == "segv") {
        // Writing to address 16 raises SIGSEGV, and the rows expect that address in hex, as "10".
        // volatile keeps the compiler from dropping the store.
        volatile quintptr address = 16;
        *reinterpret_cast<volatile int *>(address) = 1;
    } else if (mode == "fatal") {
        // qFatal passes its text to the message handler before it aborts, so this child logs a
        // FATAL line of its own besides the crash message.
        qFatal("Child::run: cannot go on");
    } else if (mode == "abort") {
        std::abort();
    }
    // Reached for an unknown mode; the parent then sees a normal exit and fails.
    return 0;
}
} // namespace

class TestCrashHandler : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void crashLeavesDump_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("crashFolderBlocked");
        QTest::addColumn<QString>("signalName");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("logged");
        QTest::newRow("bad pointer") << "segv" << false << "SIGSEGV"
                                     << "10"
                                     << "";
        // The last column is literal text except for ".*" and "\d+", which stand for the time and
        // the thread number.
        QTest::newRow("fatal message") << "fatal" << false << "SIGABRT"
                                       << ""
                                       << "FATAL [.*]-[thread-\\d+] Child::run: cannot go on";
        QTest::newRow("abort") << "abort" << false << "SIGABRT"
                               << ""
                               << "";
        QTest::newRow("crash folder blocked") << "segv" << true << "SIGSEGV"
                                              << "10"
                                              << "";
    }
    void crashLeavesDump()
    {
        QFETCH(QString, mode);
        QFETCH(bool, crashFolderBlocked);
        QFETCH(QString, signalName);
        QFETCH(QString, address);
        QFETCH(QString, logged);

        const QString appDir = TestWorld::instance()->path(QTest::currentDataTag());
        QVERIFY(QDir().mkpath(appDir));
        if (crashFolderBlocked) {
            // A plain file takes the name "crash", so no folder can be made there and the dump has
            // nowhere to go.
            QFile blocker(appDir + "/crash");
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PENNORA_APP_DIR", appDir);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {"--crash-child", mode});
        QVERIFY(child.waitForFinished(30000));
        // The child has to die from the signal itself; a handler that ended with exit() would give
        // NormalExit here.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        const QString err = QString::fromUtf8(child.readAllStandardError());

        const QStringList dumps = QDir(appDir + "/crash").entryList(QDir::Files);
        QString dumpPath;
        if (crashFolderBlocked) {
            QVERIFY(dumps.isEmpty());
        } else {
            QCOMPARE(dumps.size(), 1);
            QVERIFY2(QRegularExpression("^\\d{14}\\.dmp$").match(dumps[0]).hasMatch(),
                     qPrintable(dumps[0]));
            const QDateTime named = QDateTime::fromString(dumps[0].left(14), "yyyyMMddHHmmss");
            QVERIFY(qAbs(named.secsTo(QDateTime::currentDateTime())) < 60);
            dumpPath = appDir + "/crash/" + dumps[0];
            QFile dump(dumpPath);
            QVERIFY(dump.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(dump.readAll());
            QVERIFY2(text.contains("(" + signalName + ")"), qPrintable(text));
            QVERIFY(text.contains("backtrace:\n"));
            QVERIFY(text.count('\n') > 8); // a backtrace of several frames
            if (!address.isEmpty())
                QVERIFY(text.contains("address: 0x" + address + "\n"));
        }

        // The crash message in the day's log, naming the dump only when written.
        QFile log(appDir + "/cache/logs/error-" + QDate::currentDate().toString("yyyyMMdd") +
                  ".log");
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString logText = QString::fromUtf8(log.readAll());
        // escape() makes the whole row literal, then the two replacements bring the wildcards
        // back: "\d+" was escaped to "\\d\+" and becomes "\d+" again.
        if (!logged.isEmpty())
            QVERIFY2(QRegularExpression(QRegularExpression::escape(logged)
                                            .replace("\\.\\*", ".*")
                                            .replace("\\\\d\\+", "\\d+"))
                         .match(logText)
                         .hasMatch(),
                     qPrintable(logText));
        // Captures the signal number and the fault address, both in hex, and then whatever follows
        // on the same line.
        static const QRegularExpression crashLine(
            "FATAL \\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\]-\\[thread-\\d+\\] "
            "<FONT size=4><div><b>非常抱歉，程序发生错误</b><br/></div><div>错误代码：([0-9a-f]+)"
            "</div><div>错误地址：([0-9a-f]+)</div></FONT>(.*)\n");
        const auto m = crashLine.match(logText);
        QVERIFY2(m.hasMatch(), qPrintable(logText));
        const int sig = signalName == "SIGSEGV" ? SIGSEGV : SIGABRT;
        // In hex SIGSEGV (11) reads "b" and SIGABRT (6) reads "6".
        QCOMPARE(m.captured(1), QString::number(sig, 16));
        if (!address.isEmpty())
            QCOMPARE(m.captured(2), address);
        if (crashFolderBlocked)
            QCOMPARE(m.captured(3), QString());
        else
            QCOMPARE(m.captured(3), "<p>已将错误信息储存至：<br/>" + dumpPath +
                                        "<br/>请将该文件发送给开发者以便于修复谢谢！</p>");
        QVERIFY(err.contains(m.captured(0)));
    }
};

int main(int argc, char *argv[])
{
    // The child must branch off before the objects below exist, because crashChild creates the
    // process's one QCoreApplication itself.
    if (argc > 2 && std::strcmp(argv[1], "--crash-child") == 0)
        return crashChild(argc, argv);
    TestWorld world;
    QCoreApplication app(argc, argv);
    TestCrashHandler tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_crashhandler.moc"
