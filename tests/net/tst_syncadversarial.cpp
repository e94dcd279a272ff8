// Sequences of devices, failures and timing that try to make the sync lose, duplicate or
// misplace a chapter: two book files of one user and the real local service.

#include "book/bookmanager.h"
#include "book/booksyncstate.h"
#include "book/booktypes.h"
#include "book/onebook.h"
#include "book/onechapter.h"
#include "book/onesubsection.h"
#include "book/synccontext.h"
#include "core/settingutil.h"
#include "net/cloudmanager.h"
#include "net/cloudutil.h"
#include "net/uploadchap.h"
#include "tests/net/cloudchapters.h"
#include "tests/net/netwait.h"
#include "tests/support/servicefixture.h"
#include "tests/support/testworld.h"

#include <QMutex>
#include <QPixmap>

using namespace CloudChapters;

namespace {

using Book = QSharedPointer<OneBook>;
using Chapter = QSharedPointer<OneChapter>;

const QString kUploadText = QStringLiteral("cloud/action/uploadUserChap");

struct Run
{
    QMutex mutex;
    bool finished = false;
    QList<ConflictItem> conflicts;

    bool isFinished()
    {
        QMutexLocker lock(&mutex);
        return finished;
    }
};

QList<Chapter> liveChapters(const Book &book)
{
    QList<Chapter> all;
    for (const auto &volume : book->getSubsections(false))
        all += volume->getChapters(false);
    if (const auto outline = book->getOutline())
        all += outline->getChapters(false);
    return all;
}

Chapter chapterNamed(const Book &book, const QString &name)
{
    for (const auto &chapter : liveChapters(book)) {
        if (chapter->name() == name)
            return chapter;
    }
    return Chapter();
}

int countNamed(const Book &book, const QString &name)
{
    int n = 0;
    for (const auto &chapter : liveChapters(book))
        n += chapter->name() == name ? 1 : 0;
    return n;
}

// Volume names, each with its chapter names, in the order the catalogue shows them.
QStringList layout(const Book &book)
{
    QStringList out;
    for (const auto &volume : book->getSubsections(true)) {
        QStringList names;
        for (const auto &chapter : volume->getChapters(true))
            names << chapter->name();
        out << volume->name() + QLatin1Char(':') + names.join(QLatin1Char(','));
    }
    return out;
}

} // namespace

class TestSyncAdversarial : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void editorSaveWhileTheRunFetchesTheCloudText();
    void editorSaveWhileTheChapterPullFetchesTheText();
    void runWithUploadLeavesConflictsToTheAuthor();
    void twoRunsOfOneBookAtOnce();
    void twoFirstUploadsOfOneBookAtOnce();
    void insertedItemsKeepTheirPlaceOnTheOtherDevice();
    void failedTextUploadThenPullStillWaits();
    void chapterEmptiedOnOneDeviceIsEmptiedOnTheOther();
    void capacityAbortThenPullOnTheOtherDevice();

private:
    Book newBook(const QString &name);
    Book copyOf(const Book &a);
    std::shared_ptr<Run> start(const Book &book, bool pull, bool upload, bool full = false);
    std::shared_ptr<Run> sync(const Book &book, bool pull, bool upload, bool full = false);
    QString message(const Book &book) { return book->getSyncState().snapshot().message; }
    int requestCount(const QString &path);
    int cloudBooksNamed(const QString &name);
    bool twoDevices(Book &a, Book &b, const QString &text);

    ServiceFixture m_service;
    qint64 m_userId = 0;
    QList<Book> m_books;
};

void TestSyncAdversarial::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    CloudUtil::init(qApp);
    const QJsonObject user =
        m_service.createUser({{QStringLiteral("email"), QStringLiteral("adv@pennora.test")},
                              {QStringLiteral("password"), QStringLiteral("secret1")},
                              {QStringLiteral("login"), true}});
    m_userId = user.value(QStringLiteral("id")).toInteger();
    QVERIFY(m_userId > 0);
    CloudUtil::saveLogin(user.value(QStringLiteral("token")).toString(),
                         QJsonObject{{QStringLiteral("id"), m_userId}});
    SettingUtil::setValue(QStringLiteral("Cloud"), QStringLiteral("pacingMs"), 0);
    CloudManager::setRecycleCheck([](const Book &, int, int) { return true; });
}

void TestSyncAdversarial::init()
{
    m_service.clearRequests();
}

void TestSyncAdversarial::cleanup()
{
    for (Book &book : m_books)
        BookManager::closeBook(book);
    m_books.clear();
}

Book TestSyncAdversarial::newBook(const QString &name)
{
    Book book = BookManager::creteOneBook(name, m_userId, QPixmap(), QString(), false, 0, QString(),
                                          QString(), QString());
    m_books.append(book);
    return book;
}

Book TestSyncAdversarial::copyOf(const Book &a)
{
    Book book = BookManager::creteOneBook(a->getBookName(), m_userId, QPixmap(), QString(), true,
                                          a->getYunId(), QString(), QString(), QString());
    m_books.append(book);
    return book;
}

std::shared_ptr<Run> TestSyncAdversarial::start(const Book &book, bool pull, bool upload, bool full)
{
    const auto run = std::make_shared<Run>();
    CloudManager::syncCloudBook(book, pull, upload, full,
                                [run](Book, QList<ConflictItem> conflicts) {
                                    QMutexLocker lock(&run->mutex);
                                    run->conflicts = conflicts;
                                    run->finished = true;
                                });
    return run;
}

std::shared_ptr<Run> TestSyncAdversarial::sync(const Book &book, bool pull, bool upload, bool full)
{
    const auto run = start(book, pull, upload, full);
    waitFor([&] { return run->isFinished(); }, 60000);
    return run;
}

int TestSyncAdversarial::requestCount(const QString &path)
{
    int n = 0;
    for (const QJsonValue &entry : m_service.requests())
        n += entry.toObject().value(QStringLiteral("path")).toString() == path ? 1 : 0;
    return n;
}

int TestSyncAdversarial::cloudBooksNamed(const QString &name)
{
    const QJsonObject state =
        m_service.control(QStringLiteral("cloud-state"), {{QStringLiteral("userId"), m_userId}});
    int n = 0;
    for (const QJsonValue &book :
         state.value(QStringLiteral("data")).toObject().value(QStringLiteral("books")).toArray()) {
        const QJsonObject b = book.toObject();
        n += b.value(QStringLiteral("bookName")).toString() == name &&
                     !b.value(QStringLiteral("deleted")).toBool()
                 ? 1
                 : 0;
    }
    return n;
}

bool TestSyncAdversarial::twoDevices(Book &a, Book &b, const QString &text)
{
    a = newBook(QStringLiteral("对抗同步"));
    if (!chapterNamed(a, QStringLiteral("序章"))->setText(text))
        return false;
    if (!sync(a, false, true)->isFinished() || !message(a).isEmpty() || a->getYunId() < 1) {
        qWarning() << "upload of A failed:" << message(a);
        return false;
    }
    b = copyOf(a);
    if (!sync(b, true, false, true)->isFinished() || !message(b).isEmpty()) {
        qWarning() << "pull of B failed:" << message(b);
        return false;
    }
    m_service.clearRequests();
    return chapterNamed(b, QStringLiteral("序章")) != nullptr;
}

// ---------------------------------------------------------------- saves during a pull

void TestSyncAdversarial::editorSaveWhileTheRunFetchesTheCloudText()
{
    Book a, b;
    QVERIFY(twoDevices(a, b, QStringLiteral("原文")));
    const Chapter onA = chapterNamed(a, QStringLiteral("序章"));
    const Chapter onB = chapterNamed(b, QStringLiteral("序章"));
    QVERIFY(
        onA->setText(QStringLiteral("A改"), QVariant(), QDateTime::currentDateTime().addSecs(5)));
    QVERIFY(sync(a, false, true)->isFinished());
    QCOMPARE(message(a), QString());

    // B decides to take A's text; while it is on its way, B's editor saves.
    m_service.control(QStringLiteral("reply-once"), {{QStringLiteral("path"), getUserChapText},
                                                     {QStringLiteral("delayMs"), 800}});
    const auto run = start(b, true, false);
    QVERIFY(waitFor([&] { return requestCount(getUserChapText) > 0; }, 10000));
    QVERIFY(onB->setText(QStringLiteral("B在拉取时写的字")));
    QVERIFY(waitFor([&] { return run->isFinished(); }, 30000));

    QCOMPARE(onB->getText(), QStringLiteral("B在拉取时写的字"));
    QCOMPARE(run->conflicts.size(), 1);
    QCOMPARE(run->conflicts.first().chapter, onB);
    QVERIFY(onB->getCloudStatus() & CloudStatus::NeedUpload);
}

void TestSyncAdversarial::editorSaveWhileTheChapterPullFetchesTheText()
{
    Book a, b;
    QVERIFY(twoDevices(a, b, QStringLiteral("原文")));
    const Chapter onB = chapterNamed(b, QStringLiteral("序章"));
    // The cloud text is newer and its record comes without the text, which is fetched.
    const QDateTime cloudTime = onB->textUpdatedAt().addSecs(60);
    replyOnce(m_service, getUserChap,
              cloudRecord(onB->yunId().toLongLong(), QStringLiteral("云端新文"), cloudTime, false)
                  .getJson());
    replyOnce(m_service, getUserChapText, encoded(QStringLiteral("云端新文")), 800);

    QScopedPointer<SyncContext> context(new SyncContext(nullptr, onB->getBook()));
    bool done = false;
    QStringList errors;
    QList<ConflictItem> conflicts;
    CloudManager::pullChapter(context.data(), onB, false,
                              [&](QPointer<SyncContext> ctx) {
                                  errors = ctx->errors;
                                  conflicts = ctx->conflicts;
                                  done = true;
                              },
                              {});
    QVERIFY(waitFor([&] { return requestCount(getUserChapText) > 0; }, 10000));
    QVERIFY(onB->setText(QStringLiteral("B在拉取时写的字")));
    QVERIFY(waitFor([&] { return done; }, 30000));

    QCOMPARE(onB->getText(), QStringLiteral("B在拉取时写的字"));
    QVERIFY2(!errors.isEmpty() || !conflicts.isEmpty(), "the overwrite was not reported");
}

void TestSyncAdversarial::runWithUploadLeavesConflictsToTheAuthor()
{
    Book a, b;
    QVERIFY(twoDevices(a, b, QStringLiteral("原文")));
    const QDateTime now = QDateTime::currentDateTime();
    QVERIFY(chapterNamed(a, QStringLiteral("序章"))
                ->setText(QStringLiteral("A改"), QVariant(), now.addSecs(5)));
    QVERIFY(sync(a, false, true)->isFinished());
    QCOMPARE(message(a), QString());
    const Chapter onB = chapterNamed(b, QStringLiteral("序章"));
    QVERIFY(onB->setText(QStringLiteral("B改"), QVariant(), now.addSecs(10)));

    // One run that pulls and then uploads: the conflict it found is the author's to settle.
    m_service.clearRequests();
    const auto run = sync(b, true, true);
    QCOMPARE(run->conflicts.size(), 1);
    QCOMPARE(onB->getText(), QStringLiteral("B改"));
    QCOMPARE(requestCount(kUploadText), 0);
    const Book c = copyOf(a);
    QVERIFY(sync(c, true, false, true)->isFinished());
    QCOMPARE(chapterNamed(c, QStringLiteral("序章"))->getText(), QStringLiteral("A改"));
}

// ---------------------------------------------------------------- runs side by side

void TestSyncAdversarial::twoRunsOfOneBookAtOnce()
{
    Book a, b;
    QVERIFY(twoDevices(a, b, QStringLiteral("原文")));
    const auto volumeA = chapterNamed(a, QStringLiteral("序章"))->getSubsection().toStrongRef();
    const Chapter added = volumeA->insertChapterToNext(0, QStringLiteral("新章"), 0, QString(),
                                                       QDateTime(), QDateTime());
    QVERIFY(added && added->setText(QStringLiteral("新章正文")));
    QVERIFY(sync(a, false, true)->isFinished());
    QCOMPARE(message(a), QString());

    // The shelf's sync and the catalogue's pull of the same book.
    const auto first = start(b, true, false, true);
    const auto second = start(b, true, false, true);
    QVERIFY(waitFor([&] { return first->isFinished() && second->isFinished(); }, 30000));
    QCOMPARE(countNamed(b, QStringLiteral("新章")), 1);
    QCOMPARE(liveChapters(b).size(), liveChapters(a).size());
    QCOMPARE(chapterNamed(b, QStringLiteral("新章"))->getText(), QStringLiteral("新章正文"));
}

void TestSyncAdversarial::twoFirstUploadsOfOneBookAtOnce()
{
    const Book a = newBook(QStringLiteral("一书两传"));
    QVERIFY(chapterNamed(a, QStringLiteral("序章"))->setText(QStringLiteral("正文")));
    const auto first = start(a, false, true);
    const auto second = start(a, false, true);
    QVERIFY(waitFor([&] { return first->isFinished() && second->isFinished(); }, 30000));
    QCOMPARE(message(a), QString());
    QCOMPARE(cloudBooksNamed(QStringLiteral("一书两传")), 1);
    // Every chapter points into the one cloud copy the book is bound to.
    const Book b = copyOf(a);
    QVERIFY(sync(b, true, false, true)->isFinished());
    QCOMPARE(message(b), QString());
    QCOMPARE(liveChapters(b).size(), liveChapters(a).size());
    QCOMPARE(chapterNamed(b, QStringLiteral("序章"))->getText(), QStringLiteral("正文"));
}

// ---------------------------------------------------------------- structure

void TestSyncAdversarial::insertedItemsKeepTheirPlaceOnTheOtherDevice()
{
    Book a, b;
    QVERIFY(twoDevices(a, b, QStringLiteral("原文")));
    const auto firstA = chapterNamed(a, QStringLiteral("序章"))->getSubsection().toStrongRef();
    QVERIFY(firstA->insertChapterToNext(0, QStringLiteral("末章"), 0, QString(), QDateTime(),
                                        QDateTime()));
    QVERIFY(a->insertSubsectionToNext(a->getSubsections(false).size() - 1, QStringLiteral("末卷"),
                                      0, QDateTime()));
    QVERIFY(sync(a, false, true)->isFinished());
    QCOMPARE(message(a), QString());
    QVERIFY(sync(b, true, false)->isFinished());
    QCOMPARE(layout(b), layout(a));

    // Now a chapter and a volume go between existing ones.
    QVERIFY(firstA->insertChapterToNext(0, QStringLiteral("插入章"), 0, QString(), QDateTime(),
                                        QDateTime()));
    QVERIFY(a->insertSubsectionToNext(a->getSubsections(false).indexOf(firstA),
                                      QStringLiteral("插入卷"), 0, QDateTime()));
    QVERIFY(sync(a, false, true)->isFinished());
    QCOMPARE(message(a), QString());
    const QStringList expected = layout(a);
    QVERIFY2(expected.join(QLatin1Char('|')).contains(QStringLiteral("序章,插入章,末章")),
             qPrintable(expected.join(QLatin1Char('|'))));

    QVERIFY(sync(b, true, false)->isFinished());
    QCOMPARE(message(b), QString());
    QCOMPARE(layout(b), expected);
    // and again: a second pull changes nothing
    QVERIFY(sync(b, true, false)->isFinished());
    QCOMPARE(layout(b), expected);

    // The last volume moves to the front and the first one is renamed.
    const qint64 last = a->getSubsections(false).size() - 1;
    QVERIFY(a->moveSubsection(last, 1));
    firstA->setName(QStringLiteral("第一卷改名"), true);
    QVERIFY(sync(a, false, true)->isFinished());
    QCOMPARE(message(a), QString());
    QVERIFY(sync(b, true, false)->isFinished());
    QCOMPARE(message(b), QString());
    QCOMPARE(layout(b), layout(a));
    QVERIFY2(layout(a).at(1).startsWith(QStringLiteral("末卷")),
             qPrintable(layout(a).join(QLatin1Char('|'))));
}

// ---------------------------------------------------------------- failures between devices

void TestSyncAdversarial::failedTextUploadThenPullStillWaits()
{
    Book a, b;
    QVERIFY(twoDevices(a, b, QStringLiteral("原文")));
    const Chapter onA = chapterNamed(a, QStringLiteral("序章"));
    QVERIFY(onA->setText(QStringLiteral("A改")));
    refuseOnce(m_service, kUploadText, QStringLiteral("服务繁忙"));
    QVERIFY(sync(a, false, true)->isFinished());
    QVERIFY(!message(a).isEmpty());
    QVERIFY(onA->getCloudStatus() & CloudStatus::NeedUpload);

    // A pull on either device must not make the unsent text look synced or bring the old one.
    QVERIFY(sync(a, true, false)->isFinished());
    QCOMPARE(message(a), QString());
    QCOMPARE(onA->getText(), QStringLiteral("A改"));
    QVERIFY(onA->getCloudStatus() & CloudStatus::NeedUpload);
    QVERIFY(sync(b, true, false, true)->isFinished());
    QCOMPARE(chapterNamed(b, QStringLiteral("序章"))->getText(), QStringLiteral("原文"));

    m_service.clearRequests();
    const auto again = sync(a, true, true);
    QCOMPARE(message(a), QString());
    QVERIFY(again->conflicts.isEmpty());
    QCOMPARE(requestCount(kUploadText), 1);
    QVERIFY(sync(b, true, false, true)->isFinished());
    QCOMPARE(chapterNamed(b, QStringLiteral("序章"))->getText(), QStringLiteral("A改"));
}

void TestSyncAdversarial::chapterEmptiedOnOneDeviceIsEmptiedOnTheOther()
{
    Book a, b;
    QVERIFY(twoDevices(a, b, QStringLiteral("原文")));
    const QDateTime later = QDateTime::currentDateTime().addSecs(5);
    QVERIFY(
        chapterNamed(a, QStringLiteral("序章"))->setText(QStringLiteral(""), QVariant(), later));
    QVERIFY(sync(a, false, true)->isFinished());
    QCOMPARE(message(a), QString());
    QVERIFY(!(chapterNamed(a, QStringLiteral("序章"))->getCloudStatus() & CloudStatus::NeedUpload));

    const Chapter onB = chapterNamed(b, QStringLiteral("序章"));
    const auto pulled = sync(b, true, false, true);
    QCOMPARE(message(b), QString());
    QVERIFY(pulled->conflicts.isEmpty());
    QCOMPARE(onB->getText(), QStringLiteral(""));
    QVERIFY(hasVersion(onB, QStringLiteral("原文")));
}

void TestSyncAdversarial::capacityAbortThenPullOnTheOtherDevice()
{
    const Book a = newBook(QStringLiteral("容量中断"));
    const QStringList names{QStringLiteral("序章"), QStringLiteral("主线"), QStringLiteral("辅线")};
    for (const QString &name : names)
        QVERIFY(chapterNamed(a, name)->setText(name + QStringLiteral("的正文")));
    m_service.control(QStringLiteral("user"),
                      {{QStringLiteral("id"), m_userId}, {QStringLiteral("maxCapacity"), 1}});
    QVERIFY(sync(a, false, true)->isFinished());
    m_service.control(QStringLiteral("user"),
                      {{QStringLiteral("id"), m_userId}, {QStringLiteral("maxCapacity"), 0}});
    QVERIFY(a->getSyncState().snapshot().abort);

    // The other device sees records without texts: empty chapters, nothing to fail on.
    const Book b = copyOf(a);
    QVERIFY(sync(b, true, false, true)->isFinished());
    QCOMPARE(message(b), QString());

    // A, with room again, pulls and uploads: its texts are no conflict and all go up.
    m_service.clearRequests();
    const auto run = sync(a, true, true);
    QCOMPARE(message(a), QString());
    QVERIFY(run->conflicts.isEmpty());
    QCOMPARE(requestCount(kUploadText), 3);
    for (const QString &name : names)
        QCOMPARE(chapterNamed(a, name)->getText(), name + QStringLiteral("的正文"));

    // B gets them, and its empty copies are no conflict.
    const auto pulled = sync(b, true, false, true);
    QCOMPARE(message(b), QString());
    QVERIFY(pulled->conflicts.isEmpty());
    for (const QString &name : names)
        QCOMPARE(chapterNamed(b, name)->getText(), name + QStringLiteral("的正文"));
}

PN_TEST_MAIN(TestSyncAdversarial)
#include "tst_syncadversarial.moc"
