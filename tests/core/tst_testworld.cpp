#include "tests/support/testworld.h"

#include <QApplication>
#include <QSettings>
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
    void resourcesCompiledIn() { QVERIFY(QFile::exists(QStringLiteral(":/res/svg/ic_empty.svg"))); }
};

PN_TEST_MAIN(TestTestWorld)
#include "tst_testworld.moc"
