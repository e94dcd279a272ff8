// Two computers, one cloud book, and an upload whose answer never reaches the computer that
// sent it: the service stores it, but answers only after the computer gave up waiting. The
// records it sent as new (chapters, volumes, a chapter moved into a new volume) are made once
// in the cloud however often they go up again: by A's next sync, whose pull knows them for
// A's own, or by the same upload again, whose records the service knows by their keys. A, B
// and the cloud then hold each of them once, with its text. So is a book new to the cloud
// whose first upload goes again: one cloud book, which B's shelf lists once.

#include "book/bookbackup.h"
#include "book/bookmanager.h"
#include "book/onebook.h"
#include "book/onechapter.h"
#include "book/onesubsection.h"
#include "net/cloudbook.h"
#include "net/cloudutil.h"
#include "net/httpclient.h"
#include "tests/net/structurefixture.h"
#include "tests/support/booklayout.h"
#include "tests/support/testworld.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace StepOf;

Q_DECLARE_METATYPE(Step)

namespace {

const QString kStart = QStringLiteral("第1卷[甲1 甲2] 第2卷[乙1]");
const QString kUploadMsg = QStringLiteral("cloud/action/uploadMsg");

} // namespace

class TestCloudLostReply : public StructureFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void sentAgainMakesNoSecondRecord_data();
    void sentAgainMakesNoSecondRecord();
    void newBookSentAgainIsOneCloudBook_data();
    void newBookSentAgainIsOneCloudBook();
    // The other computer deleted the record with its cloud copy before the upload whose
    // answer was lost.
    void deletedMeanwhileHeldOnce_data();
    void deletedMeanwhileHeldOnce();
    // A's book file brought back from a copy made before a chapter was written and sent:
    // the next chapter made in it is a record of its own.
    void restoredFileMakesItsOwnRecord_data();
    void restoredFileMakesItsOwnRecord();
    // What the lost upload stored is this computer's own: its deletion takes it.
    void movedAfterLostAnswer_data();
    void movedAfterLostAnswer();
    void ownRecordDeletedAfterLostAnswer_data();
    void ownRecordDeletedAfterLostAnswer();
    void ownTextDeletedAfterLostAnswer();

private:
    // Runs the step with the service's answer to its upload held back until the computer
    // has given up on it; true when the upload failed here and the cloud holds `stored`.
    bool loseAnswer(const Step &step, const Book &a, const Book &b, const QString &stored);
    // Two computers in step run before, then the lost step (the cloud then holds stored), then
    // after; false with why told where a step failed.
    bool lostOnTheWay(const Steps &before, const Step &lost, const QString &stored,
                      const Steps &after, Book *a, Book *b, QString *why);
    // The ids of the user's live cloud books of that name, as the service keeps them.
    QList<qint64> cloudBooksNamed(const QString &name);
    // Closes the book and puts the copy in place of its file; the book opened again.
    Book restored(Book book, const QString &copy);
};

void TestCloudLostReply::initTestCase()
{
    QVERIFY(logIn(QStringLiteral("lostreply@pennora.test")));
}

void TestCloudLostReply::cleanup()
{
    closeBooks();
}

bool TestCloudLostReply::loseAnswer(const Step &step, const Book &a, const Book &b,
                                    const QString &stored)
{
    const int timeout = HttpClient::transferTimeout();
    HttpClient::setTransferTimeout(1500);
    const QJsonObject held =
        m_service.control(QStringLiteral("reply-once"), {{QStringLiteral("path"), kUploadMsg},
                                                         {QStringLiteral("delayMs"), 3000}});
    QString why;
    const bool sent = run(step, a, b, &why);
    HttpClient::setTransferTimeout(timeout);
    if (!held.value(QStringLiteral("success")).toBool() || sent) {
        qWarning() << "the answer was not lost:" << held;
        return false;
    }
    // Stored all the same, once the service gets to it.
    if (!QTest::qWaitFor([&] { return cloudLayout(a) == stored; }, 30000)) {
        qWarning() << "the cloud holds" << cloudLayout(a) << "not" << stored;
        return false;
    }
    return true;
}

void TestCloudLostReply::sentAgainMakesNoSecondRecord_data()
{
    QTest::addColumn<Steps>("before");
    QTest::addColumn<Step>("lost");   // the upload whose answer is lost
    QTest::addColumn<Steps>("after"); // then, before both sync in turn
    QTest::addColumn<QString>("expected");

    const QString withNew = QStringLiteral("第1卷[甲1 新章 甲2] 第2卷[乙1]");
    const Steps madeNew{newChapter('A', "新章", "第1卷", "甲1")};
    const Steps nextSync{shelfSync('A'), pull('B'), shelfSync('A')};
    QTest::newRow("book upload, new chapter; A's next sync")
        << madeNew << upload('A') << nextSync << withNew;
    QTest::newRow("editor upload, new chapter; A's next sync")
        << madeNew << editor('A', {"新章"}) << nextSync << withNew;
    QTest::newRow("book upload, new chapter; the same upload again")
        << madeNew << upload('A') << Steps{upload('A'), pull('B')} << withNew;
    QTest::newRow("editor upload, new chapter; the same upload again")
        << madeNew << editor('A', {"新章"}) << Steps{editor('A', {"新章"}), pull('B')} << withNew;

    const QString inNewVolume = QStringLiteral("第1卷[甲1 甲2] 新卷[新章] 第2卷[乙1]");
    const Steps madeInNew{newVolume('A', "新卷", "第1卷"), newChapter('A', "新章", "新卷")};
    QTest::newRow("book upload, new chapter in a new volume; A's next sync")
        << madeInNew << upload('A') << nextSync << inNewVolume;
    QTest::newRow("editor upload, new chapter in a new volume; A's next sync")
        << madeInNew << editor('A', {"新章"}) << nextSync << inNewVolume;
    QTest::newRow("editor upload, new chapter in a new volume; the same upload again")
        << madeInNew << editor('A', {"新章"}) << Steps{editor('A', {"新章"}), pull('B')}
        << inNewVolume;

    const QString movedIn = QStringLiteral("第1卷[甲1] 新卷[甲2] 第2卷[乙1]");
    const Steps moved{newVolume('A', "新卷", "第1卷"), move('A', "甲2", "新卷", QString())};
    QTest::newRow("book upload, chapter moved into a new volume; A's next sync")
        << moved << upload('A') << nextSync << movedIn;
    QTest::newRow("book upload, chapter moved into a new volume; the same upload again")
        << moved << upload('A') << Steps{upload('A'), pull('B')} << movedIn;
    QTest::newRow("editor upload, chapter moved into a new volume; A's next sync")
        << moved << editor('A', {"甲2"}) << nextSync << movedIn;
}

void TestCloudLostReply::sentAgainMakesNoSecondRecord()
{
    QFETCH(Steps, before);
    QFETCH(Step, lost);
    QFETCH(Steps, after);
    QFETCH(QString, expected);

    Book a;
    Book b;
    QString why;
    QVERIFY2(lostOnTheWay(before, lost, expected, after, &a, &b, &why), qPrintable(why));
    const auto failed = [&](const QString &what) {
        return QStringLiteral("%1\n%2 → %3\n%4%5")
            .arg(numbered(before), lost.toString(), numbered(after), what, layouts(a, b));
    };
    for (const Step &check : {holds('A', expected), holds('B', expected), cloudHolds(expected)})
        QVERIFY2(run(check, a, b, &why), qPrintable(failed(why)));

    // And it stays so.
    QVERIFY2(syncInTurn(a, b, &why), qPrintable(failed(why)));
    const QString differs = notEverywhere(expected, a, b);
    QVERIFY2(differs.isEmpty(), qPrintable(failed(differs)));
}

// A new chapter whose upload's answer was lost, dragged before the next sync: the pull that
// finds it by its key leaves it where the author put it, and the upload places it there.
void TestCloudLostReply::movedAfterLostAnswer_data()
{
    QTest::addColumn<Step>("lost");
    QTest::addColumn<Step>("drag");
    QTest::addColumn<QString>("expected");
    const QString intoOther = QStringLiteral("第1卷[甲1 甲2] 第2卷[新章 乙1]");
    const QString within = QStringLiteral("第1卷[甲1 甲2 新章] 第2卷[乙1]");
    QTest::newRow("book upload, dragged into another volume")
        << upload('A') << move('A', "新章", "第2卷", QString()) << intoOther;
    QTest::newRow("editor upload, dragged into another volume")
        << editor('A', {"新章"}) << move('A', "新章", "第2卷", QString()) << intoOther;
    QTest::newRow("book upload, dragged within its volume")
        << upload('A') << move('A', "新章", "第1卷", "甲2") << within;
}

void TestCloudLostReply::movedAfterLostAnswer()
{
    QFETCH(Step, lost);
    QFETCH(Step, drag);
    QFETCH(QString, expected);

    Book a;
    Book b;
    QString why;
    QVERIFY2(lostOnTheWay({newChapter('A', "新章", "第1卷", "甲1")}, lost,
                          QStringLiteral("第1卷[甲1 新章 甲2] 第2卷[乙1]"), {drag}, &a, &b, &why),
             qPrintable(why));
    QVERIFY2(syncInTurn(a, b, &why), qPrintable(why + layouts(a, b)));
    for (const Step &check : {holds('A', expected), holds('B', expected), cloudHolds(expected)})
        QVERIFY2(run(check, a, b, &why), qPrintable(why + layouts(a, b)));
}

void TestCloudLostReply::ownRecordDeletedAfterLostAnswer_data()
{
    QTest::addColumn<Steps>("before");
    QTest::addColumn<Step>("lost");      // the upload whose answer is lost
    QTest::addColumn<QString>("stored"); // what the cloud holds once the service got to it
    QTest::addColumn<Step>("deletion");  // then, on the same computer
    QTest::addColumn<QString>("expected");

    const QString renamed = QStringLiteral("第1卷[甲一 甲2] 第2卷[乙1]");
    const QString chapterGone = QStringLiteral("第1卷[甲2] 第2卷[乙1]");
    QTest::newRow("renamed, book upload lost, 删除")
        << Steps{rename('A', "甲1", "甲一")} << upload('A') << renamed << remove('A', "甲一")
        << chapterGone;
    QTest::newRow("renamed, editor upload lost, 删除")
        << Steps{rename('A', "甲1", "甲一")} << editor('A', {"甲一"}) << renamed
        << remove('A', "甲一") << chapterGone;
    QTest::newRow("moved, book upload lost, 删除")
        << Steps{move('A', "甲1", "第2卷", "乙1")} << upload('A')
        << QStringLiteral("第1卷[甲2] 第2卷[乙1 甲1]") << remove('A', "甲1") << chapterGone;
    QTest::newRow("volume renamed, book upload lost, 删除分卷")
        << Steps{renameVolume('A', "第2卷", "第二卷")} << upload('A')
        << QStringLiteral("第1卷[甲1 甲2] 第二卷[乙1]") << removeVolume('A', "第二卷")
        << QStringLiteral("第1卷[甲1 甲2]");
    QTest::newRow("its chapter renamed, book upload lost, 删除分卷")
        << Steps{rename('A', "乙1", "乙一")} << upload('A')
        << QStringLiteral("第1卷[甲1 甲2] 第2卷[乙一]") << removeVolume('A', "第2卷")
        << QStringLiteral("第1卷[甲1 甲2]");
    // Made here, its link never heard: the cloud record the upload made is this computer's.
    QTest::newRow("new chapter, book upload lost, 删除")
        << Steps{newChapter('A', "新章", "第1卷", "甲1")} << upload('A')
        << QStringLiteral("第1卷[甲1 新章 甲2] 第2卷[乙1]") << remove('A', "新章") << kStart;
    QTest::newRow("new chapter, editor upload lost, 删除")
        << Steps{newChapter('A', "新章", "第1卷", "甲1")} << editor('A', {"新章"})
        << QStringLiteral("第1卷[甲1 新章 甲2] 第2卷[乙1]") << remove('A', "新章") << kStart;
    QTest::newRow("new chapter in an old volume, book upload lost, 删除分卷")
        << Steps{newChapter('A', "新章", "第2卷")} << upload('A')
        << QStringLiteral("第1卷[甲1 甲2] 第2卷[乙1 新章]") << removeVolume('A', "第2卷")
        << QStringLiteral("第1卷[甲1 甲2]");
}

void TestCloudLostReply::ownRecordDeletedAfterLostAnswer()
{
    QFETCH(Steps, before);
    QFETCH(Step, lost);
    QFETCH(QString, stored);
    QFETCH(Step, deletion);
    QFETCH(QString, expected);

    Book a;
    Book b;
    QString why;
    QVERIFY2(lostOnTheWay(before, lost, stored, {deletion}, &a, &b, &why), qPrintable(why));
    QVERIFY2(syncInTurn(a, b, &why), qPrintable(why + layouts(a, b)));
    const QString differs = notEverywhere(expected, a, b);
    QVERIFY2(differs.isEmpty(), qPrintable(differs));
}

void TestCloudLostReply::ownTextDeletedAfterLostAnswer()
{
    Book a;
    Book b;
    QVERIFY(twoComputers(kStart, true, &a, &b));
    QString why;
    QVERIFY2(run(mend('A', "甲1"), a, b, &why), qPrintable(why));
    // The text goes up; the service stores it after the computer gave up on the answer.
    const QString textPath = QStringLiteral("cloud/action/uploadUserChap");
    const int timeout = HttpClient::transferTimeout();
    HttpClient::setTransferTimeout(1500);
    const QJsonObject held =
        m_service.control(QStringLiteral("reply-once"),
                          {{QStringLiteral("path"), textPath}, {QStringLiteral("delayMs"), 3000}});
    QVERIFY2(held.value(QStringLiteral("success")).toBool(), "the service took no override");
    const bool sent = run(editor('A', {"甲1"}), a, b, &why);
    HttpClient::setTransferTimeout(timeout);
    QVERIFY2(!sent, "the answer was not lost");
    const auto cloudText = [&] {
        for (const CloudChapter &chapter : cloudChapters(a)) {
            if (chapter.name == QStringLiteral("甲1"))
                return chapter.text;
        }
        return QString();
    };
    QVERIFY2(
        QTest::qWaitFor([&] { return cloudText() == m_texts.value(QStringLiteral("甲1")); }, 30000),
        "the service did not store the text");

    QVERIFY2(run(remove('A', "甲1"), a, b, &why), qPrintable(why));
    QVERIFY2(syncInTurn(a, b, &why), qPrintable(why + layouts(a, b)));
    const QString differs = notEverywhere(QStringLiteral("第1卷[甲2] 第2卷[乙1]"), a, b);
    QVERIFY2(differs.isEmpty(), qPrintable(differs));
}

bool TestCloudLostReply::lostOnTheWay(const Steps &before, const Step &lost, const QString &stored,
                                      const Steps &after, Book *a, Book *b, QString *why)
{
    if (!twoComputers(kStart, true, a, b)) {
        *why = QStringLiteral("the two computers did not start");
        return false;
    }
    for (const Step &step : before) {
        if (!run(step, *a, *b, why)) {
            *why = step.toString() + QStringLiteral(": ") + *why;
            return false;
        }
    }
    if (!loseAnswer(lost, *a, *b, stored)) {
        *why = lost.toString() + QStringLiteral(": the answer was not lost");
        return false;
    }
    for (const Step &step : after) {
        if (!run(step, *a, *b, why)) {
            *why = QStringLiteral("%1\n%2 → %3\n%4: %5%6")
                       .arg(numbered(before), lost.toString(), numbered(after), step.toString(),
                            *why, layouts(*a, *b));
            return false;
        }
    }
    return true;
}

QList<qint64> TestCloudLostReply::cloudBooksNamed(const QString &name)
{
    QList<qint64> ids;
    for (const QJsonValue &book : cloudBooks()) {
        if (!book[QStringLiteral("deleted")].toBool() &&
            book[QStringLiteral("bookName")].toString() == name)
            ids << book[QStringLiteral("bookId")].toInteger();
    }
    return ids;
}

void TestCloudLostReply::newBookSentAgainIsOneCloudBook_data()
{
    QTest::addColumn<Step>("lost");  // the book's first upload, whose answer is lost
    QTest::addColumn<Step>("again"); // then, sent again

    const Step editorUpload = editor('A', {QStringLiteral("序章"), QStringLiteral("乙1")});
    QTest::newRow("book upload; the same upload again") << upload('A') << upload('A');
    QTest::newRow("editor upload; the same upload again") << editorUpload << editorUpload;
    QTest::newRow("editor upload; then the book upload") << editorUpload << upload('A');
}

// A book new to the cloud whose first upload the service stores but answers too late: sent
// again, it is the cloud book made then, not a second one, and the other computer's shelf
// lists it once.
void TestCloudLostReply::newBookSentAgainIsOneCloudBook()
{
    QFETCH(Step, lost);
    QFETCH(Step, again);

    static int books = 0;
    const QString name = QStringLiteral("新书%1").arg(++books);
    m_texts.clear();
    const Book a = newBook(name);
    const Book none;
    const QString first = BookLayout::volumes(a).value(0).section(u'[', 0, 0);
    QString why;
    for (const Step &step :
         {renameVolume('A', first, "第1卷"), mend('A', "序章"), newChapter('A', "甲2", "第1卷"),
          newVolume('A', "第2卷"), newChapter('A', "乙1", "第2卷")})
        QVERIFY2(run(step, a, none, &why),
                 qPrintable(step.toString() + QStringLiteral(": ") + why));
    const QString expected = QStringLiteral("第1卷[序章 甲2] 第2卷[乙1]");
    QCOMPARE(BookLayout::of(a), expected);

    const int timeout = HttpClient::transferTimeout();
    HttpClient::setTransferTimeout(1500);
    const QJsonObject held =
        m_service.control(QStringLiteral("reply-once"), {{QStringLiteral("path"), kUploadMsg},
                                                         {QStringLiteral("delayMs"), 3000}});
    const bool sent = run(lost, a, none, &why);
    HttpClient::setTransferTimeout(timeout);
    QVERIFY(held.value(QStringLiteral("success")).toBool());
    QVERIFY2(!sent, "the answer was not lost");
    QCOMPARE(a->getYunId(), 0);
    // Stored all the same, once the service gets to it.
    QVERIFY(QTest::qWaitFor([&] { return cloudBooksNamed(name).size() == 1; }, 30000));
    const qint64 made = cloudBooksNamed(name).value(0);

    QVERIFY2(run(again, a, none, &why), qPrintable(again.toString() + QStringLiteral(": ") + why));
    QCOMPARE(cloudBooksNamed(name), QList<qint64>{made});
    QCOMPARE(a->getYunId(), made);
    QVERIFY2(run(shelfSync('A'), a, none, &why), qPrintable(why));

    // The list the other computer's shelf shows.
    QList<CloudBook> listed;
    bool done = false;
    CloudUtil::getAllUserBooks([&](const QList<CloudBook> &list, bool, const QString &) {
        listed = list;
        done = true;
    });
    QVERIFY(QTest::qWaitFor([&] { return done; }, 30000));
    QStringList names;
    for (const CloudBook &book : std::as_const(listed))
        names << book.getBookName();
    QCOMPARE(names.count(name), 1);

    const Book b = copyOf(a);
    const SyncOutcome down = sync(b, true, false, true);
    QVERIFY2(down.finished && down.message.isEmpty(), qPrintable(down.message));
    const QString differs = notEverywhere(expected, a, b);
    QVERIFY2(differs.isEmpty(), qPrintable(differs + layouts(a, b)));
}

void TestCloudLostReply::deletedMeanwhileHeldOnce_data()
{
    QTest::addColumn<Steps>("before");
    QTest::addColumn<Step>("lost");
    QTest::addColumn<QString>("stored"); // what the cloud holds once the lost upload is stored
    QTest::addColumn<Steps>("after");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("recycled"); // the chapter that goes to A's recycle bin

    const Steps nextSync{shelfSync('A'), pull('B'), shelfSync('A')};
    // A's change outlives B's deletion: the cloud makes the chapter again, once.
    const Steps mended{mend('A', "乙1"), remove('B', "乙1")};
    QTest::newRow("book upload, chapter mended here, deleted there")
        << mended << upload('A') << kStart << nextSync << kStart << QString();
    QTest::newRow("editor upload, chapter mended here, deleted there")
        << mended << editor('A', {"乙1"}) << kStart << nextSync << kStart << QString();
    const Steps volumeGone{mend('A', "乙1"), removeVolume('B', "第2卷")};
    QTest::newRow("book upload, chapter mended here, its volume deleted there")
        << volumeGone << upload('A') << kStart << nextSync << kStart << QString();

    // A new chapter A did not change after sending it stays deleted.
    const QString withNew = QStringLiteral("第1卷[甲1 新章 甲2] 第2卷[乙1]");
    const Steps madeNew{newChapter('A', "新章", "第1卷", "甲1")};
    const Steps deletedThere{pull('B'), remove('B', "新章"), shelfSync('A'), pull('B'),
                             shelfSync('A')};
    QTest::newRow("book upload, new chapter, deleted there")
        << madeNew << upload('A') << withNew << deletedThere << kStart << QStringLiteral("新章");
    QTest::newRow("editor upload, new chapter, deleted there")
        << madeNew << editor('A', {"新章"}) << withNew << deletedThere << kStart
        << QStringLiteral("新章");
    // So does a new volume with its new chapter, deleted there as a whole.
    const Steps madeVolume{newVolume('A', "新卷"), newChapter('A', "新章", "新卷", kEnd)};
    const Steps volumeDeletedThere{pull('B'), removeVolume('B', "新卷"), shelfSync('A'), pull('B'),
                                   shelfSync('A')};
    QTest::newRow("book upload, new volume, deleted there")
        << madeVolume << upload('A') << QStringLiteral("第1卷[甲1 甲2] 第2卷[乙1] 新卷[新章]")
        << volumeDeletedThere << kStart << QStringLiteral("新章");
}

void TestCloudLostReply::deletedMeanwhileHeldOnce()
{
    QFETCH(Steps, before);
    QFETCH(Step, lost);
    QFETCH(QString, stored);
    QFETCH(Steps, after);
    QFETCH(QString, expected);
    QFETCH(QString, recycled);

    Book a;
    Book b;
    QString why;
    QVERIFY2(lostOnTheWay(before, lost, stored, after, &a, &b, &why), qPrintable(why));
    const auto failed = [&](const QString &what) {
        return QStringLiteral("%1\n%2 → %3\n%4%5")
            .arg(numbered(before), lost.toString(), numbered(after), what, layouts(a, b));
    };
    QVERIFY2(syncInTurn(a, b, &why), qPrintable(failed(why)));
    const QString differs = notEverywhere(expected, a, b);
    QVERIFY2(differs.isEmpty(), qPrintable(failed(differs)));
    if (!recycled.isEmpty()) {
        bool inBin = false;
        for (const auto &volume : a->getHasDeletedChaptersSubs()) {
            for (const auto &chapter : volume->getDeletedChapters(true))
                inBin = inBin || chapter->name() == recycled;
        }
        QVERIFY2(inBin,
                 qPrintable(failed(recycled + QStringLiteral(" is not in A's recycle bin"))));
    }
}

Book TestCloudLostReply::restored(Book book, const QString &copy)
{
    const QString path = book->getFile().fileName();
    m_books.removeAll(book);
    BookManager::closeBook(book);
    if (!QFile::remove(path) || !QFile::copy(copy, path))
        return {};
    Book opened = BookManager::openOneBook(QFile(path));
    if (opened)
        m_books.append(opened);
    return opened;
}

void TestCloudLostReply::restoredFileMakesItsOwnRecord_data()
{
    QTest::addColumn<bool>("editor"); // sent by the edit page, else by the shelf's sync
    QTest::addColumn<QString>("expected");

    // The edit page places a new chapter after the one before it here; so does the pull.
    QTest::newRow("editor upload") << true << QStringLiteral("第1卷[甲1 甲2] 第2卷[乙1 新写 后写]");
    QTest::newRow("book sync") << false << QStringLiteral("第1卷[甲1 甲2] 第2卷[乙1 新写 后写]");
}

void TestCloudLostReply::restoredFileMakesItsOwnRecord()
{
    QFETCH(bool, editor);
    QFETCH(QString, expected);

    Book a;
    Book b;
    QVERIFY(twoComputers(kStart, true, &a, &b));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString copy = dir.filePath(QStringLiteral("copy.pnb"));
    QString why;
    QVERIFY2(BookBackup::backup(a->getFile().fileName(), copy, &why), qPrintable(why));

    const auto send = [&](const QString &name) {
        return editor ? StepOf::editor('A', {name}) : shelfSync('A');
    };
    const Steps written{newChapter('A', "后写", "第2卷"), send(QStringLiteral("后写")), pull('B')};
    for (const Step &step : written)
        QVERIFY2(run(step, a, b, &why), qPrintable(step.toString() + QStringLiteral(": ") + why));
    a = restored(a, copy);
    QVERIFY(a);
    QCOMPARE(BookLayout::of(a), kStart);
    const Steps rewritten{newChapter('A', "新写", "第2卷"), send(QStringLiteral("新写"))};
    const auto failed = [&](const QString &what) {
        return what + QLatin1Char('\n') + layouts(a, b);
    };
    for (const Step &step : rewritten)
        QVERIFY2(run(step, a, b, &why),
                 qPrintable(failed(step.toString() + QStringLiteral(": ") + why)));
    QVERIFY2(syncInTurn(a, b, &why), qPrintable(failed(why)));
    const QString differs = notEverywhere(expected, a, b);
    QVERIFY2(differs.isEmpty(), qPrintable(failed(differs)));
}

PN_TEST_MAIN(TestCloudLostReply)
#include "tst_cloudlostreply.moc"
