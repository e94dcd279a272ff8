// The shelf's "云端同步" against the real local service: cloud books come down, books that
// never went up go up, and the waiting mark of the run never blocks an upload.

#include "book/booksyncstate.h"
#include "book/onechapter.h"
#include "book/onesubsection.h"
#include "core/settingutil.h"
#include "net/cloudmanager.h"
#include "tests/mainwindow/shelffixture.h"
#include "tests/support/servicefixture.h"
#include "tests/support/testworld.h"

#include <QtTest>

using namespace ShelfFixture;

class TestShelfSync : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void manualSyncBringsCloudBooksDownAndNewBooksUp();

private:
    ServiceFixture m_service;
    qint64 m_userId = 0;
};

void TestShelfSync::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    CloudUtil::init(qApp);
    const QJsonObject user =
        m_service.createUser({{QStringLiteral("email"), QStringLiteral("shelf@pennora.test")},
                              {QStringLiteral("password"), QStringLiteral("secret1")},
                              {QStringLiteral("login"), true}});
    m_userId = user.value(QStringLiteral("id")).toInteger();
    CloudUtil::saveLogin(user.value(QStringLiteral("token")).toString(),
                         QJsonObject{{QStringLiteral("id"), m_userId}});
    SettingUtil::setValue(QStringLiteral("Cloud"), QStringLiteral("pacingMs"), 0);
    SettingUtil::setCloseAutoCloud(true);
    wipeBooks(m_userId);
}

void TestShelfSync::manualSyncBringsCloudBooksDownAndNewBooksUp()
{
    // Another device's book: uploaded, then its file is gone from this one.
    qint64 cloudId = 0;
    {
        auto other = makeBook(QStringLiteral("云端之书"), QStringLiteral("云组"), m_userId);
        QVERIFY(other->getSubsections(false).at(1)->getChapters(false).first()->setText(
            QStringLiteral("另一台设备写的")));
        bool done = false;
        CloudManager::syncCloudBook(
            other, false, true, false,
            [&](QSharedPointer<OneBook>, QList<ConflictItem>) { done = true; });
        QVERIFY(QTest::qWaitFor([&] { return done; }, 20000));
        QCOMPARE(other->getSyncState().snapshot().message, QString());
        cloudId = other->getYunId();
        QVERIFY(cloudId > 0);
        const QString path = other->getFile().fileName();
        BookManager::closeBook(other);
        QVERIFY(QFile::remove(path));
    }
    const auto fresh = makeBook(QStringLiteral("新书"), QString(), m_userId);
    QVERIFY(fresh->getSubsections(false).at(1)->getChapters(false).first()->setText(
        QStringLiteral("本机的新书")));

    auto shelf = openShelf();
    QVERIFY(shelf);
    auto *button = shelf->findChild<QPushButton *>(QStringLiteral("cloudSync"));
    shelf->loadCloudBooks(true);
    QVERIFY(QTest::qWaitFor([&] { return button->isEnabled(); }, 30000));

    const auto pulled = shelfBook(shelf.get(), QStringLiteral("云端之书"));
    QVERIFY(pulled);
    QCOMPARE(pulled->getYunId(), cloudId);
    QCOMPARE(pulled->getBookGroup(), QStringLiteral("云组"));
    const auto volumes = pulled->getSubsections(false);
    QVERIFY(!volumes.isEmpty());
    QCOMPARE(pulled->getSyncState().snapshot().message, QString());

    // The never-uploaded book went up in the same run.
    const auto up = shelfBook(shelf.get(), QStringLiteral("新书"));
    QVERIFY(up);
    const BookSyncState::Snapshot state = up->getSyncState().snapshot();
    QVERIFY(!state.running);
    QCOMPARE(state.message, QString());
    QVERIFY(up->getYunId() > 0);
    QVERIFY(!up->isNeedUpload());
}

PN_TEST_MAIN(TestShelfSync)
#include "tst_shelfsync.moc"
