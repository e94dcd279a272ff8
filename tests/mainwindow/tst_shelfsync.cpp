// The shelf's "云端同步" against the real local service: cloud books come down, books that
// never went up go up, and the waiting mark of the run never blocks an upload.

#include "book/booksyncstate.h"
#include "book/onechapter.h"
#include "book/onesubsection.h"
#include "core/busevent.h"
#include "core/eventbus.h"
#include "core/pathutil.h"
#include "core/settingutil.h"
#include "core/skinmanager.h"
#include "core/utils.h"
#include "mainwindow/latewritewidget.h"
#include "net/cloudmanager.h"
#include "net/cloudutil.h"
#include "net/uploadchap.h"
#include "tests/editor/editorfixture.h"
#include "tests/editor/screenshot.h"
#include "tests/mainwindow/shelffixture.h"
#include "tests/net/netwait.h"
#include "tests/support/cloudtext.h"
#include "tests/support/darkskin.h"
#include "tests/support/lookprobe.h"
#include "tests/support/servicefixture.h"
#include "tests/support/testworld.h"
#include "tests/support/versionraise.h"

#include <QAbstractButton>
#include <QLabel>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

namespace {

bool waitForSync(const QSharedPointer<OneBook> &book, bool pull, bool upload, bool full = false)
{
    bool done = false;
    CloudManager::syncCloudBook(book, pull, upload, full,
                                [&](QSharedPointer<OneBook>, QList<ConflictItem>) { done = true; });
    return QTest::qWaitFor([&] { return done; }, 30000);
}

// The edit page's upload of its open chapters.
bool waitForPartialUpload(const QSharedPointer<OneBook> &book,
                          const QList<QSharedPointer<OneChapter>> &chapters)
{
    bool done = false;
    CloudManager::uploadCloudBook(book, chapters, [&](QSharedPointer<OneBook>) { done = true; });
    return QTest::qWaitFor([&] { return done; }, 30000);
}

QSharedPointer<OneChapter> chapterIn(const QSharedPointer<OneBook> &book, const QString &name)
{
    for (const auto &chapter : book->getSubsections(false).at(1)->getChapters(false)) {
        if (chapter->name() == name)
            return chapter;
    }
    return {};
}

// Computer B pulls A's uploaded book whole; then A deletes chapter `x`, its cloud copy too,
// syncs and leaves this machine. B's copy stays, closed, for the shelf to open.
void deleteOnComputerA(QSharedPointer<OneBook> a, const QString &x, qint64 userId)
{
    auto b = BookManager::creteOneBook(a->getBookName(), userId, QPixmap(), QString(), true,
                                       a->getYunId(), QString(), QString(), QString());
    QVERIFY2(b, "no copy on computer B");
    const bool pulled = waitForSync(b, true, false, true);
    const QString pullMessage = b->getSyncState().snapshot().message;
    const bool copied = !chapterIn(b, x).isNull();
    BookManager::closeBook(b);
    QVERIFY2(pulled && pullMessage.isEmpty() && copied, qPrintable(pullMessage));

    const auto gone = chapterIn(a, x);
    QVERIFY2(gone, "no chapter to delete on computer A");
    const auto volume = gone->getSubsection().toStrongRef();
    UploadChap record;
    record.setChapId(gone->yunId().toLongLong());
    record.setSubId(volume->yunId().toLongLong());
    bool deleted = false, ok = false;
    CloudUtil::deleteUserChaps({record}, [&](bool success, const QString &) {
        ok = success;
        deleted = true;
    });
    QVERIFY2(QTest::qWaitFor([&] { return deleted; }, 30000) && ok, "the cloud delete failed");
    QVERIFY2(gone->deleteThisChapter(), qPrintable(gone->lastError()));
    volume->removeLoadedChapter(gone);
    QVERIFY2(waitForSync(a, true, true), "A's sync did not end");
    QVERIFY2(a->getSyncState().snapshot().message.isEmpty(),
             qPrintable(a->getSyncState().snapshot().message));
    const QString path = a->getFile().fileName();
    BookManager::closeBook(a);
    QVERIFY2(QFile::remove(path), qPrintable(path));
}

QStringList toastsWith(QWidget *shelf, const QString &part)
{
    return ShelfFixture::toastTexts(shelf).filter(part);
}

} // namespace

using namespace ShelfFixture;

class TestShelfSync : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void syncRightAfterTypingKeepsTheOpenChapter();
    void manualSyncBringsCloudBooksDownAndNewBooksUp();
    void newerVersionBookStaysOutOfTheCloud();
    void pulledBookCardShowsItsRealTime_data();
    void pulledBookCardShowsItsRealTime();
    void notesAreToldOnceAndHoldNoUpload();
    void notesReadInEverySkin_data();
    void notesReadInEverySkin();
    void fullPullOntoAFullDisk_data();
    void fullPullOntoAFullDisk();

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

// Computer A deletes chapter X, its cloud copy too. On B, X is open; the author types into
// it and presses the shelf's 云端同步 at once, before the editor's own save. The pull decides
// on that typing: X stays with it, the author is told once, and the same press sends it up.
void TestShelfSync::syncRightAfterTypingKeepsTheOpenChapter()
{
    const QString name = QStringLiteral("刚打字之书");
    const QString x = QStringLiteral("在打字的章");
    QSharedPointer<OneBook> b;
    qint64 cloudId = 0;
    {
        auto a = makeBook(name, QString(), m_userId);
        const auto volume = a->getSubsections(false).at(1);
        volume->getChapters(false).first()->setName(x);
        QVERIFY(chapterIn(a, x)->setText(QStringLiteral("甲的文字")));
        QVERIFY(waitForSync(a, false, true));
        QCOMPARE(a->getSyncState().snapshot().message, QString());
        cloudId = a->getYunId();
        deleteOnComputerA(a, x, m_userId);
        if (QTest::currentTestFailed())
            return;
    }

    auto shelf = openShelf();
    QVERIFY(shelf);
    b = shelfBook(shelf.get(), name);
    QVERIFY(b);
    const auto typed = chapterIn(b, x);
    QVERIFY(typed);
    auto window = std::make_unique<EditorFixture::Window>(typed);
    QVERIFY(window->open());
    window->editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(window->editor, "typed");
    QCOMPARE(window->editor->getSaveStatus(), int(SaveStatus::Changed));
    clearToasts(shelf.get());
    auto *press = shelf->findChild<QPushButton *>(QStringLiteral("cloudSync"));
    QVERIFY(press && press->isEnabled());
    press->click();
    QTRY_VERIFY_WITH_TIMEOUT(press->isEnabled(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!b->getSyncState().snapshot().running, 30000);

    QCOMPARE(typed->isDelete().toInt(), 0);
    QCOMPARE(typed->getText(), QStringLiteral("甲的文字typed"));
    QCOMPARE(b->getSyncState().snapshot().message, QString());
    QTRY_COMPARE(toastsWith(shelf.get(), QStringLiteral("已保留")).size(), 1);
    QCOMPARE(cloudChapterText(m_service, m_userId, cloudId, x), QStringLiteral("甲的文字typed"));
    QVERIFY(EditorFixture::settle(window->editor));
    window.reset();
    QVERIFY(waitForCloudWorkTold());
    // B leaves this machine too: the next tests start from their own books.
    const QString path = b->getFile().fileName();
    shelf.reset();
    BookManager::closeBook(b);
    QVERIFY(QFile::remove(path));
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
    QVERIFY(waitForCloudWorkTold());
}

// Computer A's book goes up, and computer B's first pull makes it here: B's 最近创作 card
// shows when A last changed it, and a book that never had a time (it went up with 0) shows
// as unknown there, never as a change of 1970.
void TestShelfSync::pulledBookCardShowsItsRealTime_data()
{
    QTest::addColumn<qint64>("daysAgo"); // -1: the book never had a time
    QTest::addColumn<QString>("shown");
    QTest::newRow("time known") << qint64(3) << QStringLiteral("3天前");
    QTest::newRow("time never set") << qint64(-1) << QStringLiteral("暂无");
}

void TestShelfSync::pulledBookCardShowsItsRealTime()
{
    QFETCH(qint64, daysAgo);
    QFETCH(QString, shown);
    wipeBooks(m_userId);
    const auto a = makeBook(QStringLiteral("时间之书"), QString(), m_userId);
    QVERIFY(a);
    const QDateTime changed = QDateTime::currentDateTime().addDays(-daysAgo);
    if (daysAgo >= 0)
        QVERIFY(a->setUpdatedAt(changed));
    QVERIFY(!a->getUpdatedAt().isValid() || daysAgo >= 0);
    QVERIFY(waitForSync(a, false, true));
    QCOMPARE(a->getSyncState().snapshot().message, QString());
    QVERIFY(a->getYunId() > 0);

    auto b = BookManager::creteOneBook(a->getBookName(), m_userId, QPixmap(), QString(), true,
                                       a->getYunId(), QString(), QString(), QString());
    QVERIFY(b);
    const auto closeB = qScopeGuard([&b] { BookManager::closeBook(b); });
    QVERIFY(waitForSync(b, true, false));
    QCOMPARE(b->getSyncState().snapshot().message, QString());
    QCOMPARE(b->getBookName(), QStringLiteral("时间之书"));
    if (daysAgo >= 0)
        QVERIFY2(qAbs(b->getUpdatedAt().msecsTo(changed)) < 1000,
                 qPrintable(b->getUpdatedAt().toString(Qt::ISODateWithMs)));
    else
        QVERIFY2(!b->getUpdatedAt().isValid(), qPrintable(b->getUpdatedAt().toString()));

    LateWriteWidget card;
    card.resize(330, 180);
    card.show();
    EventBus::post(BusEvent::latestBookChanged, &b);
    QCOMPARE(card.findChild<QLabel *>(QStringLiteral("lateTime"))->text(), shown);
    // An earlier pull left the date of 1970 in the file: unknown as well.
    if (daysAgo < 0) {
        QVERIFY(b->setUpdatedAt(QDateTime::fromMSecsSinceEpoch(0)));
        EventBus::post(BusEvent::latestBookChanged, &b);
        QCOMPARE(card.findChild<QLabel *>(QStringLiteral("lateTime"))->text(), shown);
    }
    QVERIFY(waitForCloudWorkTold());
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
    QVERIFY(raiseBookVersions(path));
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
    QVERIFY(waitForCloudWorkTold());
    QCOMPARE(toldWhy(), 1);
}

// Computer A deletes a chapter, the cloud copy too; B's pull moves it to the recycle bin.
// That is a note for the author, told once under the pull's own title: the pull worked,
// the book shows no error, and the next upload of B's open chapter sends its text.
// A failure is told once as well, however late the run's events arrive.
void TestShelfSync::notesAreToldOnceAndHoldNoUpload()
{
    const QString name = QStringLiteral("两台电脑之书");
    const QString x = QStringLiteral("被删的章");
    const QString y = QStringLiteral("在写的章");
    QSharedPointer<OneBook> b;
    {
        auto a = makeBook(name, QString(), m_userId);
        const auto volume = a->getSubsections(false).at(1);
        volume->getChapters(false).first()->setName(x);
        const auto second = volume->insertChapterToNext(int(volume->getChapters(false).size()), y,
                                                        0, QString(), QDateTime(), QDateTime());
        QVERIFY(second);
        QVERIFY(chapterIn(a, x)->setText(QStringLiteral("甲的文字")));
        QVERIFY(second->setText(QStringLiteral("乙的文字")));
        QVERIFY(waitForSync(a, false, true));
        QCOMPARE(a->getSyncState().snapshot().message, QString());

        deleteOnComputerA(a, x, m_userId);
        if (QTest::currentTestFailed())
            return;
    }

    auto shelf = openShelf();
    QVERIFY(shelf);
    b = shelfBook(shelf.get(), name);
    QVERIFY(b);
    clearToasts(shelf.get());
    shelf->pullCloudBook(b);
    QVERIFY(!chapterIn(b, x));
    QTRY_COMPARE(toastsWith(shelf.get(), QStringLiteral("已移入回收站")).size(), 1);
    QVERIFY(waitForCloudWorkTold());
    const QStringList told = toastsWith(shelf.get(), QStringLiteral("已移入回收站"));
    QCOMPARE(told.size(), 1);
    QVERIFY2(told.first().contains(QStringLiteral("拉取云端完成")), qPrintable(told.first()));
    QVERIFY2(!told.first().contains(QStringLiteral("失败")), qPrintable(told.first()));
    const BookSyncState::Snapshot pulled = b->getSyncState().snapshot();
    QCOMPARE(pulled.message, QString());
    QVERIFY(pulled.notes.contains(QStringLiteral("【%1】").arg(x)));
    QTRY_VERIFY(b->getCloudStatus(false) != int(CloudStatus::Error));

    // B edits Y; its editor's upload sends it, and its run carries no old note.
    clearToasts(shelf.get());
    const auto edited = chapterIn(b, y);
    QVERIFY(edited->setText(QStringLiteral("乙改过的文字")));
    QVERIFY(waitForPartialUpload(b, {edited}));
    const BookSyncState::Snapshot up = b->getSyncState().snapshot();
    QCOMPARE(up.message, QString());
    QCOMPARE(up.notes, QString());
    QCOMPARE(edited->getCloudStatus(), int(CloudStatus::Synced));
    QCOMPARE(cloudChapterText(m_service, m_userId, b->getYunId(), y),
             QStringLiteral("乙改过的文字"));
    QVERIFY(waitForCloudWorkTold());
    QCOMPARE(toastsWith(shelf.get(), QStringLiteral("失败")), QStringList());

    // Y changed in the cloud too (as the cloud's record of it is no longer what B last
    // saw): the upload leaves it and says so, once, even when one of the run's progress
    // events reaches the shelf after the run's end.
    edited->setYunMd5(QStringLiteral("0"));
    edited->setYunTextUpdatedAt(edited->yunTextUpdatedAt().addSecs(-60));
    QVERIFY(edited->setText(QStringLiteral("乙又改")));
    QVERIFY(waitForPartialUpload(b, {edited}));
    QVERIFY(b->getSyncState().snapshot().message.contains(QStringLiteral("请拉取后处理冲突")));
    QTRY_COMPARE(toastsWith(shelf.get(), QStringLiteral("云端内容已在其他设备修改")).size(), 1);
    EventBus::post(BusEvent::bookSyncStateChanged, b.data());
    QVERIFY(waitForCloudWorkTold());
    QCOMPARE(toastsWith(shelf.get(), QStringLiteral("云端内容已在其他设备修改")).size(), 1);
    QTRY_COMPARE(b->getCloudStatus(false), int(CloudStatus::Error));
    QVERIFY(waitForCloudWorkTold());
}

void TestShelfSync::notesReadInEverySkin_data()
{
    DarkSkin::addSkinRows();
}

// The notes of a good run are information: under the run's title and "完成", not as a
// failure, and readable on either skin.
void TestShelfSync::notesReadInEverySkin()
{
    QFETCH(int, skin);
    QVERIFY(DarkSkin::install());
    const DarkSkin::Current current(skin);
    QVERIFY(current.ok());
    const QString name = QStringLiteral("笔记之书");
    auto book = makeBook(name, QString(), m_userId);
    const QString path = book->getFile().fileName();
    // The shelf counts a book again on the pool after its run: the book goes once that ended,
    // and a run that never ends fails the test (the book is left to it).
    const auto removeBook = qScopeGuard([&] {
        QVERIFY2(waitForCloudWorkTold(), "the shelf's cloud work did not end");
        BookManager::closeBook(book);
        QFile::remove(path);
    });
    // The shelf in a window that carries the skin's main style, as the main window does.
    QWidget window;
    window.resize(700, 500);
    Utils::loadQss(&window, QStringLiteral("main.qss"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto shelf = openShelf(&window);
    QVERIFY(shelf);
    book = shelfBook(shelf.get(), name);
    QVERIFY(book);
    clearToasts(shelf.get());
    CloudManager::beginSync(book, QStringLiteral("拉取云端"), QStringLiteral("正在获取"));
    book->getSyncState().appendNotes(
        QStringLiteral("● 章节【旧的一章】、【<b>另一章</b>】已在云端删除，已移入回收站\n"));
    CloudManager::setSyncProgress(book, false, 0, QString(), QString());
    QTRY_COMPARE(toastsWith(shelf.get(), QStringLiteral("已移入回收站")).size(), 1);
    const QString told = toastsWith(shelf.get(), QStringLiteral("已移入回收站")).first();
    QVERIFY2(told.contains(QStringLiteral("书籍《笔记之书》拉取云端完成")), qPrintable(told));
    QVERIFY2(told.contains(QStringLiteral("&lt;b&gt;另一章&lt;/b&gt;")), qPrintable(told));
    QVERIFY(!told.contains(QStringLiteral("失败")));
    QVERIFY(book->getCloudStatus(false) != int(CloudStatus::Error));

    // The notice is read once it has faded in and come to its place.
    ToastDialog *toast = nullptr;
    for (ToastDialog *shown : shelf->window()->findChildren<ToastDialog *>())
        if (shown->text() == told)
            toast = shown;
    QVERIFY(toast);
    QTRY_VERIFY(!toast->graphicsEffect() && toast->pos() == toast->targetPos());
    saveShot(&window, QStringLiteral("shelf-notes-%1").arg(QLatin1String(QTest::currentDataTag())));
    auto *text = toast->findChild<QLabel *>(QStringLiteral("text"));
    QVERIFY(text);
    const LookProbe::Reading read = LookProbe::reading(text);
    QVERIFY2(read.contrast >= LookProbe::ReadableContrast, qPrintable(read.toString()));
    clearToasts(shelf.get());
}

void TestShelfSync::fullPullOntoAFullDisk_data()
{
    DarkSkin::addSkinRows();
}

// A full pull onto a disk that is full (a small tmpfs as the user's book folder): hundreds
// of chapter texts cannot be written. They are told as one line, with their count, why and
// the first few names; the notice, which stays until closed, keeps to its corner of the
// window, and closes by its close button (built-in skin) and by Esc (dark skin).
void TestShelfSync::fullPullOntoAFullDisk()
{
    QFETCH(int, skin);
    QVERIFY(DarkSkin::install());
    const DarkSkin::Current current(skin);
    QVERIFY(current.ok());
    // A user of its own: the shelf's fetch brings no book of the other tests into the folder.
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    const QJsonObject user = m_service.createUser(
        {{QStringLiteral("email"), QStringLiteral("full-%1@pennora.test").arg(tag)},
         {QStringLiteral("password"), QStringLiteral("secret1")},
         {QStringLiteral("login"), true}});
    const qint64 userId = user.value(QStringLiteral("id")).toInteger();
    QVERIFY(userId > 0);
    const QString beforeToken = CloudUtil::getToken();
    CloudUtil::saveLogin(user.value(QStringLiteral("token")).toString(),
                         QJsonObject{{QStringLiteral("id"), userId}});
    const auto signBack = qScopeGuard([&] {
        CloudUtil::saveLogin(beforeToken, QJsonObject{{QStringLiteral("id"), m_userId}});
    });

    // Computer A uploads 200 chapters of text that does not compress.
    const QString name = QStringLiteral("满盘之书");
    constexpr int kChapters = 200;
    qint64 cloudId = 0;
    {
        auto a = makeBook(name, QString(), userId);
        QVERIFY(a);
        const auto volume = a->getSubsections(false).at(1);
        QRandomGenerator random(7);
        for (int i = 1; i <= kChapters; ++i) {
            const int n = int(volume->getChapters(false).size());
            const auto chapter = volume->insertChapterToNext(
                n - 1, QStringLiteral("满%1").arg(i), 0, QString(), QDateTime(), QDateTime());
            QVERIFY(chapter);
            QString text;
            for (int c = 0; c < 1500; ++c)
                text += QChar(char16_t(0x4e00 + random.bounded(0x5000)));
            QVERIFY(chapter->setText(text));
        }
        bool done = false;
        CloudManager::syncCloudBook(
            a, false, true, false,
            [&](QSharedPointer<OneBook>, QList<ConflictItem>) { done = true; });
        QVERIFY(QTest::qWaitFor([&] { return done; }, 180000));
        QCOMPARE(a->getSyncState().snapshot().message, QString());
        cloudId = a->getYunId();
        QVERIFY(cloudId > 0);
        const QString path = a->getFile().fileName();
        BookManager::closeBook(a);
        QVERIFY(QFile::remove(path));
    }

    // This computer's book folder: 8 MB, mounted for this test.
    const QString folder = wipeBooks(userId);
    if (QProcess::execute(QStringLiteral("mount"),
                          {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                           QStringLiteral("size=8m"), QStringLiteral("tmpfs"), folder}) != 0)
        QSKIP("mounting a small tmpfs is not permitted here: the full-disk pull is not checked");
    // The shelf goes before its window.
    QWidget window;
    QSharedPointer<OneBook> book;
    std::unique_ptr<BookListWidget> shelf;
    const auto unmount = qScopeGuard([&] {
        shelf.reset();
        if (book) {
            QVERIFY2(waitForCloudWorkTold(), "the shelf's cloud work did not end");
            BookManager::closeBook(book);
        }
        QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), folder});
    });
    // The catalogue comes while there is room; then the disk fills up but for 64 KB.
    {
        auto b = BookManager::creteOneBook(name, userId, QPixmap(), QString(), true, cloudId,
                                           QString(), QString(), QString());
        QVERIFY(b);
        QVERIFY(waitForSync(b, true, false, false));
        QCOMPARE(b->getSyncState().snapshot().message, QString());
        BookManager::closeBook(b);
    }
    {
        QFile filler(folder + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(64 * 1024, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        filler.close();
        QVERIFY(filler.resize(qMax<qint64>(filler.size() - 64 * 1024, 0)));
    }

    window.resize(1000, 700);
    Utils::loadQss(&window, QStringLiteral("main.qss"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    shelf = openShelf(&window);
    QVERIFY(shelf);
    book = shelfBook(shelf.get(), name);
    QVERIFY(book);
    clearToasts(shelf.get());
    bool done = false;
    CloudManager::syncCloudBook(book, true, false, true,
                                [&](QSharedPointer<OneBook>, QList<ConflictItem>) { done = true; });
    QVERIFY(QTest::qWaitFor([&] { return done; }, 180000));

    // One line for the chapters that could not be written, saying why.
    const QString message = book->getSyncState().snapshot().message;
    static const QRegularExpression told(
        QStringLiteral("^● 拉取(\\d+)个章节失败，写入章节失败（磁盘空间已满）："
                       "【满\\d+】【满\\d+】【满\\d+】等$"),
        QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = told.match(message);
    QVERIFY2(match.hasMatch(), qPrintable(message.left(2000)));
    QVERIFY2(match.captured(1).toInt() >= kChapters / 2, qPrintable(message.left(2000)));
    QVERIFY2(message.count(u'\n') <= 5, qPrintable(message.left(2000)));

    ToastDialog *toast = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (ToastDialog *shown : window.findChildren<ToastDialog *>())
                if (shown->text().contains(QStringLiteral("写入章节失败（磁盘空间已满）")))
                    toast = shown;
            return toast != nullptr;
        }(),
        10000);
    const QPointer<ToastDialog> notice(toast);
    QTRY_VERIFY(!notice->graphicsEffect() && notice->pos() == notice->targetPos());
    saveShot(&window, QStringLiteral("shelf-full-disk-%1").arg(tag));
    // In its corner: inside the window, at most two thirds wide and a third high.
    QVERIFY2(window.rect().contains(notice->geometry()), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                        .arg(notice->x())
                                                                        .arg(notice->y())
                                                                        .arg(notice->width())
                                                                        .arg(notice->height())));
    QVERIFY(notice->width() <= window.width() * 2 / 3);
    QVERIFY(notice->height() <= window.height() / 3);
    if (skin == 0) {
        QTest::mouseMove(notice, QPoint(notice->width() / 2, notice->height() / 2));
        auto *close = notice->findChild<QAbstractButton *>(QStringLiteral("closeButton"));
        QVERIFY(close);
        QTRY_VERIFY(close->isVisible());
        QVERIFY(window.rect().contains(QRect(close->mapTo(&window, QPoint()), close->size())));
        QTest::mouseClick(close, Qt::LeftButton);
    } else {
        auto *text = notice->findChild<QLabel *>(QStringLiteral("text"));
        QVERIFY(text);
        QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    }
    QTRY_VERIFY(notice.isNull());
}

PN_TEST_MAIN(TestShelfSync)
#include "tst_shelfsync.moc"
