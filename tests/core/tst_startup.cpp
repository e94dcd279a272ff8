/*
 * Tests program start and end from outside, by running a probe program as a child process and
 * reading the lines it prints. A test starts the probe in some mode, waits for a line that shows
 * how far it has come, then acts on it and checks its exit. The children share one environment,
 * and with it one instance key, which is what lets a second copy meet the first. Lines are
 * consumed as they are read, so a test must wait for them in the order they are printed.
 */
#include "app/singleinstance.h"
#include "tests/support/testworld.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <csignal>
#include <unistd.h>

class TestStartup : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void secondCopyIsRefused();
    void killedCopyDoesNotBlock();
    void logOutRestartsTwiceThenEnds();
    void sessionEndClosesTheProgram_data();
    void sessionEndClosesTheProgram();
    void keyBelongsToTheUser();
    void timeZoneFileWhenUnset_data();
    void timeZoneFileWhenUnset();

private:
    QProcess *start(const QString &mode);
    bool waitForLine(QProcess *process, const QByteArray &prefix, QByteArray *line = nullptr);
    // Given to each child at its start; changing it leaves the test's own environment alone.
    QProcessEnvironment m_env;
    // Owns the started processes until cleanup deletes them, so tests hold plain pointers and may
    // return early.
    QList<QProcess *> m_processes;
};

void TestStartup::initTestCase()
{
    m_env = QProcessEnvironment::systemEnvironment();
    // A key of its own: never meets a real copy or a parallel test run.
    m_env.insert(QStringLiteral("PENNORA_INSTANCE_KEY"),
                 QStringLiteral("pennora-test-%1-%2").arg(::getpid()).arg(quintptr(this)));
    // Lets the probe create its windows on a machine without a display.
    m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
}

void TestStartup::cleanup()
{
    // Runs after each test and data row, failed ones included, so a copy left running can't hold
    // the key against the next test.
    for (QProcess *p : std::as_const(m_processes)) {
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished(5000);
        }
        delete p;
    }
    m_processes.clear();
}

QProcess *TestStartup::start(const QString &mode)
{
    auto *p = new QProcess;
    m_processes.append(p);
    p->setProcessEnvironment(m_env);
    // The probe's error output goes straight to the test's own, which keeps standard output free
    // for the lines waitForLine reads.
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start(QStringLiteral(PN_STARTUP_PROBE), {mode});
    return p;
}

bool TestStartup::waitForLine(QProcess *process, const QByteArray &prefix, QByteArray *line)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 20000) {
        // Lines that don't match are dropped, so a later call can't find anything printed before
        // the line returned here.
        while (process->canReadLine()) {
            const QByteArray read = process->readLine().trimmed();
            if (read.startsWith(prefix)) {
                if (line)
                    *line = read;
                return true;
            }
        }
        // An ended process may still have lines buffered, so waiting is given up only when it has
        // stopped and none are left.
        if (process->state() == QProcess::NotRunning && !process->canReadLine())
            return false;
        // Waits in short slices so that the time limit and the process state are checked again
        // even if nothing is printed.
        process->waitForReadyRead(200);
    }
    return false;
}

void TestStartup::secondCopyIsRefused()
{
    QProcess *first = start(QStringLiteral("hold"));
    // The first copy must have reached its session before the second starts, or either of them
    // could win the key.
    QVERIFY(waitForLine(first, "session|0"));
    QProcess *second = start(QStringLiteral("hold"));
    QByteArray line;
    QVERIFY(waitForLine(second, "refused", &line));
    QCOMPARE(QString::fromUtf8(line), QStringLiteral("refused|Pennora|程序已存在请勿多次启动！"));
    // Qt's own texts are Chinese already for this first notice, file dialogs alike.
    QVERIFY(waitForLine(second, "qt texts", &line));
    QCOMPARE(QString::fromUtf8(line), QStringLiteral("qt texts|确定|文件夹"));
    QVERIFY(second->waitForFinished(10000));
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);
    // Refusing the second copy must not disturb the first.
    QCOMPARE(first->state(), QProcess::Running);
}

void TestStartup::killedCopyDoesNotBlock()
{
    QProcess *first = start(QStringLiteral("hold"));
    QVERIFY(waitForLine(first, "session|0"));
    first->kill(); // no chance to release its segment
    QVERIFY(first->waitForFinished(5000));
    QProcess *next = start(QStringLiteral("hold"));
    QVERIFY(waitForLine(next, "session|0"));
}

void TestStartup::logOutRestartsTwiceThenEnds()
{
    QProcess *p = start(QStringLiteral("restart"));
    QByteArray line;
    QVERIFY(waitForLine(p, "session|0", &line));
    QVERIFY(waitForLine(p, "main window|1"));
    // Each new session finds nothing of the last one alive: only its own
    // fresh login window exists.
    QVERIFY(waitForLine(p, "session|1", &line));
    QCOMPARE(line, QByteArray("session|1|old alive 0|windows 1"));
    QVERIFY(waitForLine(p, "main window|1"));
    QVERIFY(waitForLine(p, "session|2", &line));
    QCOMPARE(line, QByteArray("session|2|old alive 0|windows 1"));
    // The probe has to end by itself after the third session; nothing here stops it.
    QVERIFY(p->waitForFinished(10000));
    QCOMPARE(p->exitStatus(), QProcess::NormalExit);
    QCOMPARE(p->exitCode(), 0);
}

void TestStartup::sessionEndClosesTheProgram_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QByteArray>("ready");
    QTest::addColumn<int>("signal");
    QTest::newRow("term") << QStringLiteral("hold") << QByteArray("session|0") << int(SIGTERM);
    QTest::newRow("hang-up") << QStringLiteral("hold") << QByteArray("session|0") << int(SIGHUP);
    QTest::newRow("interrupt") << QStringLiteral("hold") << QByteArray("session|0") << int(SIGINT);
    // The writing lock refuses a window close, never the end of the session.
    QTest::newRow("term while locked")
        << QStringLiteral("lock") << QByteArray("locked|1") << int(SIGTERM);
}

void TestStartup::sessionEndClosesTheProgram()
{
    QFETCH(QString, mode);
    QFETCH(QByteArray, ready);
    QFETCH(int, signal);
    QProcess *p = start(mode);
    // A signal sent before the program is ready could meet the default action and kill it.
    QVERIFY(waitForLine(p, ready));
    QCOMPARE(::kill(pid_t(p->processId()), signal), 0);
    QVERIFY(p->waitForFinished(10000));
    // A process that dies from an unhandled signal is reported as CrashExit, so this shows the
    // signal led to an orderly end.
    QCOMPARE(p->exitStatus(), QProcess::NormalExit);
    QCOMPARE(p->exitCode(), 0);
}

void TestStartup::keyBelongsToTheUser()
{
    const QString key = SingleInstance::userKey();
    // The space is part of the check: for user 1000 the key must end in " 1000", so a longer
    // number such as 51000 doesn't pass.
    QVERIFY(key.endsWith(QLatin1Char(' ') + QString::number(::getuid())));
}

void TestStartup::timeZoneFileWhenUnset_data()
{
    QTest::addColumn<bool>("set");
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("expected");
    QTest::newRow("unset") << false << QString() << QStringLiteral(":/etc/localtime");
    QTest::newRow("user's zone") << true << QStringLiteral("Asia/Shanghai")
                                 << QStringLiteral("Asia/Shanghai");
    // Set but empty differs from unset: the empty value must be left as it is, not replaced by the
    // file.
    QTest::newRow("set empty") << true << QString() << QString();
}

void TestStartup::timeZoneFileWhenUnset()
{
    QFETCH(bool, set);
    QFETCH(QString, given);
    QFETCH(QString, expected);
    const QProcessEnvironment saved = m_env;
    if (set)
        m_env.insert(QStringLiteral("TZ"), given);
    else
        m_env.remove(QStringLiteral("TZ"));
    QProcess *p = start(QStringLiteral("tz"));
    // The child already has its environment, so the shared one is restored before any check can
    // leave the test and carry TZ into the next row.
    m_env = saved;
    QByteArray line;
    QVERIFY(waitForLine(p, "tz|", &line));
    const QList<QByteArray> parts = line.split('|');
    // The line has the form tz|value|flag|offset, with the offset from UTC in seconds.
    QCOMPARE(parts.size(), 4);
    QCOMPARE(QString::fromLocal8Bit(parts.at(1)), expected);
    QCOMPARE(parts.at(2), QByteArray("1"));
    if (!set) {
        // Still the system's zone: the same offset as without TZ.
        qunsetenv("TZ");
        // A fixed date keeps daylight saving from changing the expected offset with the day of the
        // run.
        const QDateTime noon(QDate(2026, 7, 1), QTime(12, 0));
        QCOMPARE(parts.at(3).toInt(), noon.offsetFromUtc());
    } else if (expected == QStringLiteral("Asia/Shanghai") &&
               QFile::exists(QStringLiteral("/usr/share/zoneinfo/Asia/Shanghai"))) {
        // Checked only where the zone file is installed; UTC+8 is 28800 seconds.
        QCOMPARE(parts.at(3).toInt(), 8 * 3600);
    }
    QVERIFY(p->waitForFinished(10000));
}

PN_TEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
