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

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

using namespace ShelfFixture;

class TestShelfSync : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void manualSyncBringsCloudBooksDownAndNewBooksUp();
    void newerVersionBookStaysOutOfTheCloud();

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

// A book written by a newer version of the program, beside a book with changes: "上传到云端"
// asks the service nothing and tells the author why, once; closing uploads the other book,
// leaves this one out and asks nothing about it.
void TestShelfSync::newerVersionBookStaysOutOfTheCloud()
{
    wipeBooks(m_userId);
    QString path;
    {
        auto made = makeBook(QStringLiteral("新版之书"), QString(), m_userId);
        path = made->getFile().fileName();
        QVERIFY(made->getSubsections(false).at(1)->getChapters(false).first()->setText(
            QStringLiteral("新版本写的")));
        BookManager::closeBook(made);
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "newer");
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec("update DB_META set value = value + 1 where name like '%_VERSION'"));
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase("newer");
    const auto other = makeBook(QStringLiteral("本版之书"), QString(), m_userId);
    QVERIFY(other->getSubsections(false).at(1)->getChapters(false).first()->setText(
        QStringLiteral("待上传")));

    auto shelf = openShelf();
    QVERIFY(shelf);
    const auto newer = shelfBook(shelf.get(), QStringLiteral("新版之书"));
    const auto changed = shelfBook(shelf.get(), QStringLiteral("本版之书"));
    QVERIFY(newer && changed);
    SettingUtil::setCloseAutoCloud(false);
    const auto restore = qScopeGuard([] { SettingUtil::setCloseAutoCloud(true); });
    m_service.clearRequests();

    const QString reason = BookManager::newerVersionText();
    const auto toldWhy = [&] {
        int told = 0;
        for (const QString &text : toastTexts(shelf.get()))
            told += text.contains(reason) ? 1 : 0;
        return told;
    };
    for (int press = 0; press < 2; ++press) {
        QVERIFY(selectBook(shelf.get(), QStringLiteral("新版之书")));
        shelf->uploadSelectedBook();
        QTRY_VERIFY_WITH_TIMEOUT(!newer->getSyncState().snapshot().running, 20000);
    }
    QTRY_COMPARE_WITH_TIMEOUT(toldWhy(), 1, 10000);
    QCOMPARE(newer->getSyncState().snapshot().message, reason);
    QCOMPARE(m_service.requests().size(), 0);

    // Closing: the other book goes up, nothing is asked.
    DialogAnswerer answerer;
    answerer.answers << DialogAnswerer::Answer{false, QString()};
    QVERIFY(shelf->requireClose());
    QCOMPARE(answerer.seen, QStringList());
    QVERIFY(changed->getYunId() > 0);
    QVERIFY(newer->getYunId() <= 0);
    int uploads = 0;
    for (const QJsonValue &entry : m_service.requests())
        uploads += entry.toObject().value(QStringLiteral("path")).toString() ==
                   QStringLiteral("cloud/action/uploadMsg");
    QCOMPARE(uploads, 1);
    QTest::qWait(100);
    QCOMPARE(toldWhy(), 1);
}

PN_TEST_MAIN(TestShelfSync)
#include "tst_shelfsync.moc"
