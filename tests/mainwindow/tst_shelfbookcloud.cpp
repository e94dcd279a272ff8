// A book on the shelf and its cloud book, against the real local service, through the
// shelf's own commands: 删除书籍 with 删除云端数据, the shelf's 云端同步 and 恢复本书 in
// 书籍回收站. One cloud book, one book of the shelf; a deletion the author asked for stands
// until the cloud confirms it; a book uploaded again never sends a chapter empty.

#include "book/onechapter.h"
#include "book/onesubsection.h"
#include "core/settingutil.h"
#include "mainwindow/bookrecycledialog.h"
#include "mainwindow/pendingbookdeletions.h"
#include "net/cloudmanager.h"
#include "net/cloudutil.h"
#include "net/httpclient.h"
#include "tests/mainwindow/shelfcloudsteps.h"
#include "tests/net/netwait.h"
#include "tests/support/cloudstate.h"
#include "tests/support/cloudtext.h"
#include "tests/support/servicefixture.h"
#include "tests/support/testworld.h"

#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

using namespace ShelfFixture;

namespace {

const QString kDeletePath = QStringLiteral("cloud/action/deleteUserBooks");

// How the service answers one request.
enum class Answer
{
    Done,    // as it ought to
    Refused, // a 503
    None,    // never: the client gives up
    Down,    // nothing listens where the client sends it
};

bool waitForSync(const QSharedPointer<OneBook> &book, bool pull, bool upload, bool full = false)
{
    bool done = false;
    CloudManager::syncCloudBook(book, pull, upload, full,
                                [&](QSharedPointer<OneBook>, QList<ConflictItem>) { done = true; });
    return QTest::qWaitFor([&] { return done; }, 30000);
}

QSharedPointer<OneChapter> chapterIn(const QSharedPointer<OneBook> &book, const QString &name)
{
    for (const auto &volume : book->getSubsections(false)) {
        for (const auto &chapter : volume->getChapters(false)) {
            if (chapter->name() == name)
                return chapter;
        }
    }
    return {};
}

QStringList cloudChapterNames(ServiceFixture &service, qint64 userId, qint64 bookId)
{
    QStringList names;
    for (const CloudState::Volume &volume : CloudState::volumes(service, userId, bookId)) {
        for (const CloudState::Chapter &chapter : volume.chapters)
            names << chapter.name;
    }
    return names;
}

} // namespace

class TestShelfBookCloud : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void deleteSyncRestore_data();
    void deleteSyncRestore();
    void restoreBesideAShelfBookOnTheCloudBook();
    void uploadedAgainSendsNoChapterEmpty_data();
    void uploadedAgainSendsNoChapterEmpty();
    void unreadableTextNeverGoesUpEmpty_data();
    void unreadableTextNeverGoesUpEmpty();
    void bookDeletedOnTheOtherComputer_data();
    void bookDeletedOnTheOtherComputer();
    void waitingDeletionsOutliveTheirList_data();
    void waitingDeletionsOutliveTheirList();
    void importWhileItsDeletionWaits();

private:
    // Sets the service's answer to its next request to path.
    bool answerNext(const QString &path, Answer answer);
    // A book of two chapters with texts, uploaded, on the shelf.
    QSharedPointer<OneBook> uploadedBook(const QString &name);

    ServiceFixture m_service;
    qint64 m_userId = 0;
    QString m_apiHost;
};

void TestShelfBookCloud::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    CloudUtil::init(qApp);
    const QJsonObject user =
        m_service.createUser({{QStringLiteral("email"), QStringLiteral("bin@pennora.test")},
                              {QStringLiteral("password"), QStringLiteral("secret1")},
                              {QStringLiteral("login"), true}});
    m_userId = user.value(QStringLiteral("id")).toInteger();
    CloudUtil::saveLogin(user.value(QStringLiteral("token")).toString(),
                         QJsonObject{{QStringLiteral("id"), m_userId}});
    SettingUtil::setValue(QStringLiteral("Cloud"), QStringLiteral("pacingMs"), 0);
    SettingUtil::setCloseAutoCloud(true);
    m_apiHost = m_service.apiHost();
}

void TestShelfBookCloud::init()
{
    wipeBooks(m_userId);
}

void TestShelfBookCloud::cleanup()
{
    SettingUtil::setValue(QStringLiteral("Cloud"), QStringLiteral("apiHost"), m_apiHost);
    HttpClient::setTransferTimeout(HttpClient::DefaultTransferTimeoutMs);
    QVERIFY(waitForCloudWorkTold());
}

bool TestShelfBookCloud::answerNext(const QString &path, Answer answer)
{
    switch (answer) {
    case Answer::Done:
        return true;
    case Answer::Refused:
        return m_service
            .control(QStringLiteral("reply-once"),
                     {{QStringLiteral("path"), path},
                      {QStringLiteral("status"), 503},
                      {QStringLiteral("body"), QStringLiteral("unavailable")}})
            .value(QStringLiteral("success"))
            .toBool();
    case Answer::None:
        HttpClient::setTransferTimeout(1000);
        return m_service.control(QStringLiteral("stall-once"), {{QStringLiteral("path"), path}})
            .value(QStringLiteral("success"))
            .toBool();
    case Answer::Down:
        // A port nobody listens on: the request is refused before it is sent.
        SettingUtil::setValue(QStringLiteral("Cloud"), QStringLiteral("apiHost"),
                              QStringLiteral("127.0.0.1:1"));
        return true;
    }
    return false;
}

QSharedPointer<OneBook> TestShelfBookCloud::uploadedBook(const QString &name)
{
    auto book = makeBook(name, QString(), m_userId);
    if (!book)
        return {};
    const auto volume = book->getSubsections(false).at(1);
    const auto first = volume->getChapters(false).first();
    first->setName(QStringLiteral("序章"));
    first->setText(QStringLiteral("序章的文字"));
    const auto second = volume->insertChapterToNext(0, QStringLiteral("第一章"), 0, QString(),
                                                    QDateTime(), QDateTime());
    if (!second || !second->setText(QStringLiteral("第一章的文字")))
        return {};
    if (!waitForSync(book, false, true) || !book->getSyncState().snapshot().message.isEmpty() ||
        book->getYunId() < 1)
        return {};
    return book;
}

void TestShelfBookCloud::deleteSyncRestore_data()
{
    QTest::addColumn<Answer>("deletion");     // the answer to 删除书籍's cloud deletion
    QTest::addColumn<Answer>("resend");       // the answer to 云端同步's (when it sends one)
    QTest::addColumn<bool>("restoreFirst");   // 恢复本书 before 云端同步
    QTest::addColumn<bool>("cloudBookLives"); // at the end

    QTest::newRow("done") << Answer::Done << Answer::Done << false << false;
    QTest::newRow("refused, sent again by 云端同步")
        << Answer::Refused << Answer::Done << false << false;
    QTest::newRow("no answer, sent again by 云端同步")
        << Answer::None << Answer::Done << false << false;
    QTest::newRow("service down, sent again by 云端同步")
        << Answer::Down << Answer::Done << false << false;
    QTest::newRow("refused, refused again by 云端同步")
        << Answer::Refused << Answer::Refused << false << true;
    QTest::newRow("service down, still down at 云端同步")
        << Answer::Down << Answer::Down << false << true;
    QTest::newRow("refused, restored before 云端同步")
        << Answer::Refused << Answer::Done << true << true;
    QTest::newRow("done, restored before 云端同步")
        << Answer::Done << Answer::Done << true << false;
}

// 删除书籍 with 删除云端数据, then 云端同步, then 恢复本书 (or the restore first): at no time
// do two books of the shelf stand on one cloud book, a deletion not confirmed is sent again
// until it is, and 恢复本书 calls a waiting deletion off.
void TestShelfBookCloud::deleteSyncRestore()
{
    QFETCH(Answer, deletion);
    QFETCH(Answer, resend);
    QFETCH(bool, restoreFirst);
    QFETCH(bool, cloudBookLives);
    // The books of the rows before stay in the cloud: each row's book has a name of its own.
    const QString name = QStringLiteral("雨夜") + QString::fromUtf8(QTest::currentDataTag());
    const qint64 cloudId = [&] {
        const auto book = uploadedBook(name);
        return book ? book->getYunId() : qint64(0);
    }();
    QVERIFY(cloudId > 0);
    auto shelf = openShelf();
    QVERIFY(shelf);

    QVERIFY(answerNext(kDeletePath, deletion));
    QVERIFY(recycleThroughShelf(shelf.get(), name));
    SettingUtil::setValue(QStringLiteral("Cloud"), QStringLiteral("apiHost"), m_apiHost);
    HttpClient::setTransferTimeout(HttpClient::DefaultTransferTimeoutMs);
    QVERIFY(waitForCloudWorkTold());
    QCOMPARE(shelfBooksNamed(shelf.get(), name), 0);
    const bool confirmed = deletion == Answer::Done;
    QCOMPARE(cloudBookLive(m_service, m_userId, cloudId), !confirmed);

    if (restoreFirst)
        QVERIFY(restoreThroughShelf(shelf.get(), name));
    if (resend == Answer::Down)
        QVERIFY(answerNext(kDeletePath, resend));
    else if (!confirmed && !restoreFirst)
        QVERIFY(answerNext(kDeletePath, resend));
    QVERIFY(pressCloudSync(shelf.get()));
    SettingUtil::setValue(QStringLiteral("Cloud"), QStringLiteral("apiHost"), m_apiHost);
    // The cloud book the recycle bin holds never becomes a second book of the shelf.
    QCOMPARE(shelfBooksNamed(shelf.get(), name), restoreFirst ? 1 : 0);

    if (!restoreFirst)
        QVERIFY(restoreThroughShelf(shelf.get(), name));
    // Restored, nothing waits to be deleted any more: the author called it off.
    QVERIFY(pressCloudSync(shelf.get()));
    QCOMPARE(shelfBooksNamed(shelf.get(), name), 1);
    QCOMPARE(cloudBookLive(m_service, m_userId, cloudId), cloudBookLives);
    // One cloud book, one shelf book.
    QSet<qint64> ids;
    for (const auto &book : shelf->booksSnapshot()) {
        const qint64 id = book->getYunId();
        QVERIFY2(id <= 0 || !ids.contains(id), "two books of the shelf on one cloud book");
        ids.insert(id);
    }
    // A restored book on a live cloud book is that cloud book's again.
    if (cloudBookLives)
        QCOMPARE(shelfBook(shelf.get(), name)->getYunId(), cloudId);
}

// A book of the shelf on the cloud book (another copy brought here meanwhile): the restored
// one comes back unlinked, as an imported copy does.
void TestShelfBookCloud::restoreBesideAShelfBookOnTheCloudBook()
{
    const QString name = QStringLiteral("晴天");
    auto book = uploadedBook(name);
    QVERIFY(book);
    const qint64 cloudId = book->getYunId();
    book.reset();
    auto shelf = openShelf();
    QVERIFY(shelf);
    {
        DialogAnswerer answers;
        answers.answers << DialogAnswerer::Answer{true, QString()}
                        << DialogAnswerer::Answer{false, QString()}; // the cloud copy stays
        QVERIFY(selectBook(shelf.get(), name));
        shelf->recycleBook();
        QTRY_COMPARE(answers.seen.size(), 2);
    }
    QVERIFY(pressCloudSync(shelf.get()));
    QCOMPARE(shelfBooksNamed(shelf.get(), name), 0);
    QVERIFY(cloudBookLive(m_service, m_userId, cloudId));
    // The other copy, on the same cloud book.
    QVERIFY(makeBook(QStringLiteral("晴天副本"), QString(), m_userId, cloudId));
    QVERIFY(reload(shelf.get()));

    QVERIFY(restoreThroughShelf(shelf.get(), name));
    QCOMPARE(shelfBooksNamed(shelf.get(), name), 1);
    QCOMPARE(shelfBook(shelf.get(), name)->getYunId(), qint64(0));
    QCOMPARE(shelfBook(shelf.get(), QStringLiteral("晴天副本"))->getYunId(), cloudId);
    QVERIFY(cloudBookLive(m_service, m_userId, cloudId));
}

void TestShelfBookCloud::uploadedAgainSendsNoChapterEmpty_data()
{
    QTest::addColumn<bool>("unreadable"); // 第一章's text here cannot be read either
    QTest::newRow("a chapter whose text never came") << false;
    QTest::newRow("and a chapter that cannot be read") << true;
}

// Computer B holds a copy of the book whose 序章 text never came to it. A deletes the cloud
// book through its shelf; B's 云端同步 uploads its copy again. Every chapter that goes has
// its text; 序章 (and a chapter whose text cannot be read) is left out and named.
void TestShelfBookCloud::uploadedAgainSendsNoChapterEmpty()
{
    QFETCH(bool, unreadable);
    const QString name = QStringLiteral("秋风") + QString::fromUtf8(QTest::currentDataTag());
    auto a = uploadedBook(name);
    QVERIFY(a);
    const qint64 cloudId = a->getYunId();
    const QString aPath = a->getFile().fileName();
    a.reset();
    // A chapter empty in the cloud is one whose (empty) text came to B with its record.
    QSet<QString> emptyInCloud;
    for (const CloudState::Volume &volume : CloudState::volumes(m_service, m_userId, cloudId)) {
        for (const CloudState::Chapter &chapter : volume.chapters) {
            if (chapter.text().isEmpty())
                emptyInCloud.insert(chapter.name);
        }
    }

    // B: the book pulled without its texts, then 第二章 written there.
    const QString bStore =
        QDir(QDir::tempPath())
            .filePath(QStringLiteral("pn-b-%1.book").arg(QCoreApplication::applicationPid()));
    QFile::remove(bStore);
    {
        auto b = BookManager::creteOneBook(name, m_userId, QPixmap(), QString(), true, cloudId,
                                           QString(), QString(), QString());
        QVERIFY(b);
        QVERIFY(waitForSync(b, true, false));
        QCOMPARE(b->getSyncState().snapshot().message, QString());
        QVERIFY(chapterIn(b, QStringLiteral("序章"))->isTextOnlyInCloud());
        QVERIFY(chapterIn(b, QStringLiteral("第一章"))->isTextOnlyInCloud());
        const auto volume = chapterIn(b, QStringLiteral("第一章"))->getSubsection().toStrongRef();
        const auto written = volume->insertChapterToNext(int(volume->getChapters(false).size()) - 1,
                                                         QStringLiteral("第二章"), 0, QString(),
                                                         QDateTime(), QDateTime());
        QVERIFY(written && written->setText(QStringLiteral("乙写的第二章")));
        const auto third = volume->insertChapterToNext(int(volume->getChapters(false).size()) - 1,
                                                       QStringLiteral("第三章"), 0, QString(),
                                                       QDateTime(), QDateTime());
        QVERIFY(third && third->setText(QStringLiteral("乙写的第三章")));
        if (unreadable) {
            // Its stored text damaged: it cannot be decrypted any more.
            QVERIFY(b->getMaster()
                        ->execSql(QStringLiteral("update PnText set text = x'00112233445566778899"
                                                 "aabbccddeeff' where chapId = %1")
                                      .arg(third->id().toLongLong()))
                        .isActive());
        }
        const QString bPath = b->getFile().fileName();
        BookManager::closeBook(b);
        QVERIFY(QFile::rename(bPath, bStore));
    }

    // A deletes the cloud book through its shelf.
    {
        auto shelf = openShelf();
        QVERIFY(shelf);
        QVERIFY(recycleThroughShelf(shelf.get(), name));
        QVERIFY(!cloudBookLive(m_service, m_userId, cloudId));
        QVERIFY(QFile::remove(aPath + QStringLiteral(".del")));
    }
    // B's shelf: its 云端同步 finds the cloud book gone and uploads its copy again.
    QVERIFY(QFile::rename(bStore, aPath));
    auto shelf = openShelf();
    QVERIFY(shelf);
    clearToasts(shelf.get());
    QVERIFY(pressCloudSync(shelf.get()));
    const auto b = shelfBook(shelf.get(), name);
    QVERIFY(b);
    const qint64 again = b->getYunId();
    QVERIFY(again > 0 && again != cloudId);

    QStringList names;
    for (const CloudState::Volume &volume : CloudState::volumes(m_service, m_userId, again)) {
        for (const CloudState::Chapter &chapter : volume.chapters) {
            if (emptyInCloud.contains(chapter.name) && chapter.text().isEmpty())
                continue;
            names << chapter.name;
            QVERIFY2(!chapter.text().isEmpty(), qPrintable(chapter.name + " went up empty"));
        }
    }
    QStringList expected{QStringLiteral("第二章")};
    if (!unreadable)
        expected << QStringLiteral("第三章");
    QCOMPARE(names, expected);
    QCOMPARE(cloudChapterText(m_service, m_userId, again, QStringLiteral("第二章")),
             QStringLiteral("乙写的第二章"));
    // The chapters left out are named.
    const QString told = toastTexts(shelf.get()).join(QLatin1Char('\n'));
    QVERIFY2(told.contains(QStringLiteral("序章")) && told.contains(QStringLiteral("第一章")),
             qPrintable(told));
    QVERIFY2(!unreadable || told.contains(QStringLiteral("第三章")), qPrintable(told));
    // Still here, as they were.
    QVERIFY(chapterIn(b, QStringLiteral("序章")));
}

void TestShelfBookCloud::unreadableTextNeverGoesUpEmpty_data()
{
    QTest::addColumn<QString>("road");
    QTest::addColumn<bool>("known"); // the cloud has the chapter already
    for (const char *road : {"edit page upload", "whole upload", "上传至云端", "云端同步"}) {
        QTest::addRow("%s, new chapter", road) << QString::fromUtf8(road) << false;
        QTest::addRow("%s, chapter the cloud has", road) << QString::fromUtf8(road) << true;
    }
}

// A chapter whose text here cannot be read goes up on no road as an empty text: new to the
// cloud, it is left out and named; one the cloud has keeps its cloud text.
void TestShelfBookCloud::unreadableTextNeverGoesUpEmpty()
{
    QFETCH(QString, road);
    QFETCH(bool, known);
    const QString name = QStringLiteral("坏页之书") + QString::fromUtf8(QTest::currentDataTag());
    auto book = uploadedBook(name);
    QVERIFY(book);
    const qint64 cloudId = book->getYunId();
    QSharedPointer<OneChapter> chapter = chapterIn(book, QStringLiteral("第一章"));
    if (!known) {
        const auto volume = chapter->getSubsection().toStrongRef();
        chapter = volume->insertChapterToNext(int(volume->getChapters(false).size()) - 1,
                                              QStringLiteral("新章"), 0, QString(), QDateTime(),
                                              QDateTime());
        QVERIFY(chapter);
    }
    QVERIFY(chapter->setText(QStringLiteral("这一页后来坏了")));
    const qint64 chapterId = chapter->id().toLongLong();
    const QString chapterName = chapter->name();
    const QString path = book->getFile().fileName();
    BookManager::closeBook(book);
    {
        // The page of its text damaged: it cannot be decrypted any more.
        auto damaged = BookManager::openOneBook(QFile(path));
        QVERIFY(damaged);
        QVERIFY(damaged->getMaster()
                    ->execSql(QStringLiteral("update PnText set text = x'00112233445566778899aabb"
                                             "ccddeeff' where chapId = %1")
                                  .arg(chapterId))
                    .isActive());
        BookManager::closeBook(damaged);
    }

    auto shelf = openShelf();
    QVERIFY(shelf);
    book = shelfBook(shelf.get(), name);
    QVERIFY(book);
    chapter = book->getChapterById(chapterId);
    QVERIFY(chapter && chapter->getText().isNull());
    clearToasts(shelf.get());
    if (road == QLatin1String("edit page upload")) {
        bool done = false;
        CloudManager::uploadCloudBook(book, {chapter},
                                      [&](QSharedPointer<OneBook>) { done = true; });
        QVERIFY(QTest::qWaitFor([&] { return done; }, 30000));
    } else if (road == QLatin1String("whole upload")) {
        QVERIFY(waitForSync(book, false, true));
    } else if (road == QLatin1String("上传至云端")) {
        QVERIFY(selectBook(shelf.get(), name));
        shelf->uploadSelectedBook();
    } else {
        QVERIFY(pressCloudSync(shelf.get()));
    }
    QVERIFY(waitForCloudWorkTold());

    // Never an empty text in the cloud.
    const QString cloudText = cloudChapterText(m_service, m_userId, cloudId, chapterName);
    if (known)
        QCOMPARE(cloudText, QStringLiteral("第一章的文字"));
    else
        QVERIFY2(!cloudChapterNames(m_service, m_userId, cloudId).contains(chapterName),
                 "the chapter went up without its text");
    // And the author is told which chapter stayed behind.
    const BookSyncState::Snapshot state = book->getSyncState().snapshot();
    QVERIFY2((state.message + state.notes).contains(chapterName),
             qPrintable(state.message + state.notes));
}

void TestShelfBookCloud::bookDeletedOnTheOtherComputer_data()
{
    QTest::addColumn<Answer>("deletion"); // the first answer to A's deletion
    QTest::addColumn<bool>("manual");     // B's run: 云端同步, or the shelf's own fetch
    QTest::newRow("deleted, then B's 云端同步") << Answer::Done << true;
    QTest::newRow("refused, sent again by A's 云端同步, then B's 云端同步")
        << Answer::Refused << true;
    QTest::newRow("deleted, then B's own fetch") << Answer::Done << false;
}

// A deletes the book with 删除云端数据; B holds a copy it pulled and never opened (the texts
// still in the cloud). B's run sends nothing up: its copy follows the deletion into B's
// 书籍回收站, and B is told. After A's 恢复本书 the book is once on A, once on B and once in
// the cloud, every chapter with its text.
void TestShelfBookCloud::bookDeletedOnTheOtherComputer()
{
    QFETCH(Answer, deletion);
    QFETCH(bool, manual);
    const QString name = QStringLiteral("远书") + QString::fromUtf8(QTest::currentDataTag());
    enum
    {
        A,
        B
    };
    TwoComputers computers(m_userId);
    const auto guard = qScopeGuard([&] { computers.switchTo(A); });

    qint64 cloudId = 0;
    {
        auto a = uploadedBook(name);
        QVERIFY(a);
        cloudId = a->getYunId();
        BookManager::closeBook(a);
    }
    const QStringList chapterNames = cloudChapterNames(m_service, m_userId, cloudId);
    QVERIFY(chapterNames.contains(QStringLiteral("序章")));
    QVERIFY(computers.switchTo(B));
    {
        auto b = BookManager::creteOneBook(name, m_userId, QPixmap(), QString(), true, cloudId,
                                           QString(), QString(), QString());
        QVERIFY(b);
        QVERIFY(waitForSync(b, true, false));
        QCOMPARE(b->getSyncState().snapshot().message, QString());
        QVERIFY(chapterIn(b, QStringLiteral("序章"))->isTextOnlyInCloud());
        BookManager::closeBook(b);
    }

    // A: 删除书籍 with 删除云端数据, confirmed at once or by the next 云端同步.
    QVERIFY(computers.switchTo(A));
    {
        auto shelf = openShelf();
        QVERIFY(shelf);
        QVERIFY(answerNext(kDeletePath, deletion));
        QVERIFY(recycleThroughShelf(shelf.get(), name));
        QVERIFY(waitForCloudWorkTold());
        if (deletion != Answer::Done)
            QVERIFY(pressCloudSync(shelf.get()));
        QVERIFY(!cloudBookLive(m_service, m_userId, cloudId));
    }

    // B: the cloud book is gone and B's copy unchanged since B heard of it.
    QVERIFY(computers.switchTo(B));
    {
        auto shelf = openShelf();
        QVERIFY(shelf);
        clearToasts(shelf.get());
        if (manual) {
            QVERIFY(pressCloudSync(shelf.get()));
        } else {
            auto *press = shelf->findChild<QPushButton *>(QStringLiteral("cloudSync"));
            shelf->loadCloudBooks(false);
            QVERIFY(QTest::qWaitFor([press] { return press->isEnabled(); }, 60000));
            QVERIFY(waitForCloudWorkTold());
            QVERIFY(reload(shelf.get()));
        }
        QCOMPARE(liveCloudBooksNamed(m_service, m_userId, name), QList<qint64>());
        QCOMPARE(shelfBooksNamed(shelf.get(), name), 0);
        QCOMPARE(recycledBookNames(m_userId), QStringList{name});
        const QString told = toastTexts(shelf.get()).join(QLatin1Char('\n'));
        QVERIFY2(told.contains(name) && told.contains(QStringLiteral("书籍回收站")),
                 qPrintable(told));
    }

    // A: 恢复本书, then 云端同步: the book goes up as a cloud book of its own, whole.
    QVERIFY(computers.switchTo(A));
    qint64 again = 0;
    {
        auto shelf = openShelf();
        QVERIFY(shelf);
        QVERIFY(restoreThroughShelf(shelf.get(), name));
        QVERIFY(pressCloudSync(shelf.get()));
        QCOMPARE(shelfBooksNamed(shelf.get(), name), 1);
        const QList<qint64> live = liveCloudBooksNamed(m_service, m_userId, name);
        QCOMPARE(live.size(), 1);
        again = live.first();
        QCOMPARE(shelfBook(shelf.get(), name)->getYunId(), again);
        QCOMPARE(cloudChapterNames(m_service, m_userId, again), chapterNames);
        QCOMPARE(cloudChapterText(m_service, m_userId, again, QStringLiteral("序章")),
                 QStringLiteral("序章的文字"));
        QCOMPARE(cloudChapterText(m_service, m_userId, again, QStringLiteral("第一章")),
                 QStringLiteral("第一章的文字"));
    }
    // B takes that book; and neither computer sends anything more of it.
    for (const int computer : {B, A}) {
        QVERIFY(computers.switchTo(computer));
        auto shelf = openShelf();
        QVERIFY(shelf);
        QVERIFY(pressCloudSync(shelf.get()));
        QCOMPARE(shelfBooksNamed(shelf.get(), name), 1);
        QCOMPARE(shelfBook(shelf.get(), name)->getYunId(), again);
    }
    QCOMPARE(liveCloudBooksNamed(m_service, m_userId, name), QList<qint64>{again});
    QCOMPARE(cloudChapterText(m_service, m_userId, again, QStringLiteral("序章")),
             QStringLiteral("序章的文字"));
}

void TestShelfBookCloud::waitingDeletionsOutliveTheirList_data()
{
    QTest::addColumn<QByteArray>("content"); // of the list of waiting deletions
    QTest::newRow("damaged") << QByteArray("[{\"bookId\":1x2,\"name\":\"\xe4\"}]");
    QTest::newRow("cut off") << QByteArray("[{\"bookId\":9,\"na");
    QTest::newRow("empty") << QByteArray();
}

// The list of waiting book deletions cannot be read: the author is told, no waiting deletion
// is lost with it (彻底删除 keeps the one it would drop), and one asked for meanwhile is kept.
void TestShelfBookCloud::waitingDeletionsOutliveTheirList()
{
    QFETCH(QByteArray, content);
    const QString tag = QString::fromUtf8(QTest::currentDataTag());
    const QString first = QStringLiteral("旧信") + tag;
    const QString second = QStringLiteral("新信") + tag;
    qint64 firstId = 0;
    qint64 secondId = 0;
    for (const QString &name : {first, second}) {
        auto book = uploadedBook(name);
        QVERIFY(book);
        (name == first ? firstId : secondId) = book->getYunId();
        BookManager::closeBook(book);
    }
    auto shelf = openShelf();
    QVERIFY(shelf);
    // The first deletion refused: it waits in the list, which is then damaged.
    QVERIFY(answerNext(kDeletePath, Answer::Refused));
    QVERIFY(recycleThroughShelf(shelf.get(), first));
    const QString list = PendingBookDeletions::filePath(m_userId);
    {
        QFile file(list);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(content), content.size());
    }
    // 彻底删除 would leave the deletion nowhere: refused, with the reason.
    QStringList told;
    QVERIFY(pressInRecycleBin(shelf.get(), first, 1, &told));
    QCOMPARE(recycledBookNames(m_userId), QStringList{first});
    QVERIFY2(!told.filter(list).isEmpty(), qPrintable(told.join(u'|')));
    // A deletion asked for meanwhile (refused too) is kept although the list cannot be written.
    clearToasts(shelf.get());
    QVERIFY(answerNext(kDeletePath, Answer::Refused));
    QVERIFY(recycleThroughShelf(shelf.get(), second));
    QVERIFY2(!toastTexts(shelf.get()).filter(list).isEmpty(),
             qPrintable(toastTexts(shelf.get()).join(u'|')));

    // 云端同步 tells the author at once and sends both.
    clearToasts(shelf.get());
    QVERIFY(pressCloudSync(shelf.get()));
    QVERIFY2(!toastTexts(shelf.get()).filter(list).isEmpty(),
             qPrintable(toastTexts(shelf.get()).join(u'|')));
    QVERIFY(!cloudBookLive(m_service, m_userId, firstId));
    QVERIFY(!cloudBookLive(m_service, m_userId, secondId));
    QCOMPARE(shelfBooksNamed(shelf.get(), first), 0);
    QCOMPARE(shelfBooksNamed(shelf.get(), second), 0);
    // Confirmed, nothing waits: 彻底删除 goes through, and nothing comes back.
    QVERIFY(pressInRecycleBin(shelf.get(), first, 1));
    QVERIFY(pressInRecycleBin(shelf.get(), second, 1));
    QCOMPARE(recycledBookNames(m_userId), QStringList());
    QVERIFY(pressCloudSync(shelf.get()));
    QCOMPARE(shelfBooksNamed(shelf.get(), first), 0);
    QCOMPARE(shelfBooksNamed(shelf.get(), second), 0);
    // The damaged list stays as it was, for the author to look at.
    QFile file(list);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), content);
}

// A PNB copy of a book whose cloud deletion waits, imported: it comes in as a book of its
// own, the waiting deletion still goes, and the copy reaches the cloud whole.
void TestShelfBookCloud::importWhileItsDeletionWaits()
{
    const QString name = QStringLiteral("副本之书");
    const QString copy =
        QDir(QDir::tempPath())
            .filePath(QStringLiteral("pn-copy-%1.pnb").arg(QCoreApplication::applicationPid()));
    QFile::remove(copy);
    const auto removeCopy = qScopeGuard([&] { QFile::remove(copy); });
    qint64 cloudId = 0;
    {
        auto book = uploadedBook(name);
        QVERIFY(book);
        cloudId = book->getYunId();
        const QString path = book->getFile().fileName();
        BookManager::closeBook(book);
        QVERIFY(QFile::copy(path, copy));
    }
    auto shelf = openShelf();
    QVERIFY(shelf);
    QVERIFY(answerNext(kDeletePath, Answer::Refused));
    QVERIFY(recycleThroughShelf(shelf.get(), name));
    QVERIFY(cloudBookLive(m_service, m_userId, cloudId));

    shelf->setFileChooser([&](BookListWidget::FileAsk, const QString &, const QString &,
                              const QString &) { return copy; });
    shelf->importBookFile();
    QVERIFY(reload(shelf.get()));
    QCOMPARE(shelfBooksNamed(shelf.get(), name), 1);
    QCOMPARE(shelfBook(shelf.get(), name)->getYunId(), qint64(0));

    QVERIFY(pressCloudSync(shelf.get()));
    QVERIFY(!cloudBookLive(m_service, m_userId, cloudId));
    QCOMPARE(shelfBooksNamed(shelf.get(), name), 1);
    const QList<qint64> live = liveCloudBooksNamed(m_service, m_userId, name);
    QCOMPARE(live.size(), 1);
    QCOMPARE(shelfBook(shelf.get(), name)->getYunId(), live.first());
    QCOMPARE(cloudChapterText(m_service, m_userId, live.first(), QStringLiteral("序章")),
             QStringLiteral("序章的文字"));
}

PN_TEST_MAIN(TestShelfBookCloud)
#include "tst_shelfbookcloud.moc"
