#include "tests/support/testworld.h"

#include <QApplication>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// The test world itself: each process gets a private program folder and
// settings store, and resources are compiled into the program library.
class TestTestWorld : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void privateFolders()
    {
        QVERIFY(TestWorld::instance());
        QCOMPARE(qEnvironmentVariable("PENNORA_APP_DIR"), TestWorld::instance()->appDir());
        QSettings s(QStringLiteral("Pennora"), QStringLiteral("DesktopApplication"));
        s.setValue(QStringLiteral("probe"), 1);
        s.sync();
        QVERIFY(s.fileName().startsWith(TestWorld::instance()->appDir()));
    }
    // Every folder a test or its children write in lies inside the world, which goes at the end.
    void ownFolders_data()
    {
        QTest::addColumn<QString>("variable");
        QTest::newRow("home") << QStringLiteral("HOME");
        QTest::newRow("configuration") << QStringLiteral("XDG_CONFIG_HOME");
        QTest::newRow("temporary") << QStringLiteral("TMPDIR");
    }
    void ownFolders()
    {
        QFETCH(QString, variable);
        const QString world = TestWorld::instance()->appDir() + QLatin1Char('/');
        const QString own = qEnvironmentVariable(variable.toLatin1().constData());
        QVERIFY2(own.startsWith(world), qPrintable(own));
        QVERIFY(QFileInfo(own).isDir());
        // What a child sees: the environment it inherits.
        QProcess child;
        child.start(QStringLiteral("/bin/sh"),
                    {QStringLiteral("-c"), QStringLiteral("printf %s \"$%1\"").arg(variable)});
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(QString::fromLocal8Bit(child.readAllStandardOutput()), own);
    }
    void temporaryFilesInside()
    {
        const QString world = TestWorld::instance()->appDir() + QLatin1Char('/');
        QVERIFY2(QDir::tempPath().startsWith(world), qPrintable(QDir::tempPath()));
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY2(dir.path().startsWith(world), qPrintable(dir.path()));
    }
    void resourcesCompiledIn() { QVERIFY(QFile::exists(QStringLiteral(":/res/svg/ic_empty.svg"))); }
};

PN_TEST_MAIN(TestTestWorld)
#include "tst_testworld.moc"
