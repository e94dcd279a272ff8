// Two devices, one service: the order of volumes and chapters holds through the edit page's
// uploads of chosen chapters (each with its index among the live ones), through whole-book
// uploads and through the pulls of both devices. The cloud, the other device after its pull
// and the author's own book after its pull all list what the author has.

#include "book/booktypes.h"
#include "book/onebook.h"
#include "book/onechapter.h"
#include "book/onesubsection.h"
#include "net/cloudutil.h"
#include "net/uploadchap.h"
#include "tests/net/netwait.h"
#include "tests/net/syncfixture.h"
#include "tests/support/booklayout.h"
#include "tests/support/testworld.h"

namespace {

// One thing an author does on one device.
struct Step
{
    enum Kind
    {
        NewChapter,    // name into volume at index (-1: after the last)
        Mend,          // name's text
        Rename,        // name to `to`
        Move,          // name into volume at index (-1: after the last)
        DeleteChapter, // name, here and in the cloud, as the catalogue does
        NewVolume,     // name at index among the ordinary volumes (-1: after the last)
        Sync,          // pull, then upload the whole book
        Pull,
        Upload, // the whole book, without a pull (the catalogue's upload)
    };
    Kind kind = Sync;
    char device = 'A';
    QString name;
    QString volume;
    int at = -1;
    QString to;
};
using Steps = QList<Step>;

Step newChapter(const char *name, const char *volume = "第1卷", int at = -1, char device = 'A')
{
    return {Step::NewChapter, device, QString::fromUtf8(name), QString::fromUtf8(volume), at, {}};
}
Step mend(const char *name, char device = 'A')
{
    return {Step::Mend, device, QString::fromUtf8(name), {}, -1, {}};
}
Step renameChapter(const char *name, const char *to, char device = 'A')
{
    return {Step::Rename, device, QString::fromUtf8(name), {}, -1, QString::fromUtf8(to)};
}
Step move(const char *name, const char *volume, int at, char device = 'A')
{
    return {Step::Move, device, QString::fromUtf8(name), QString::fromUtf8(volume), at, {}};
}
Step deleteChapter(const char *name)
{
    return {Step::DeleteChapter, 'A', QString::fromUtf8(name), {}, -1, {}};
}
Step newVolume(const char *name, int at = -1, char device = 'A')
{
    return {Step::NewVolume, device, QString::fromUtf8(name), {}, at, {}};
}
Step syncOn(char device)
{
    return {Step::Sync, device, {}, {}, -1, {}};
}
Step pullOn(char device)
{
    return {Step::Pull, device, {}, {}, -1, {}};
}
Step uploadOn(char device)
{
    return {Step::Upload, device, {}, {}, -1, {}};
}

QSharedPointer<OneSubsection> volumeNamed(const Book &book, const QString &name)
{
    for (const auto &volume : book->getSubsections(false)) {
        if (volume->name() == name)
            return volume;
    }
    return {};
}

} // namespace

Q_DECLARE_METATYPE(Steps)

class TestCloudOrder : public SyncFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void orderHoldsOnBothDevicesAndInTheCloud_data();
    void orderHoldsOnBothDevicesAndInTheCloud();

private:
    QString cloudLayout(const Book &book) { return BookLayout::cloud(m_service, m_userId, book); }
    // Does the step on its device; an edit goes up as the edit page sends it when `editor`.
    bool run(const Step &step, const Book &a, const Book &b, bool editor);
};

void TestCloudOrder::initTestCase()
{
    QVERIFY(logIn(QStringLiteral("order@pennora.test")));
}

void TestCloudOrder::cleanup()
{
    closeBooks();
}

bool TestCloudOrder::run(const Step &step, const Book &a, const Book &b, bool editor)
{
    const Book book = step.device == 'A' ? a : b;
    Chapter touched;
    switch (step.kind) {
    case Step::NewChapter: {
        const auto volume = volumeNamed(book, step.volume);
        if (!volume)
            return false;
        const qsizetype count = volume->getChapters(false).size();
        touched = volume->insertChapterToNext(step.at < 0 ? count - 1 : step.at - 1, step.name, 0,
                                              QString(), QDateTime(), QDateTime());
        if (!touched || !touched->setText(step.name + QStringLiteral("的正文")))
            return false;
        break;
    }
    case Step::Mend:
        touched = chapterNamed(book, step.name);
        if (!touched || !touched->setText(touched->getText() + QStringLiteral("又改了一句。")))
            return false;
        break;
    case Step::Rename:
        touched = chapterNamed(book, step.name);
        if (!touched)
            return false;
        touched->setName(step.to);
        break;
    case Step::Move: {
        touched = chapterNamed(book, step.name);
        const auto target = volumeNamed(book, step.volume);
        const auto from = touched ? touched->getSubsection().toStrongRef() : nullptr;
        if (!target || !from)
            return false;
        const int index = int(from->getChapters(false).indexOf(touched));
        const int size = int(target->getChapters(false).size());
        const bool moved = from == target
                               ? from->moveChapter(index, step.at < 0       ? size
                                                          : step.at > index ? step.at + 1
                                                                            : step.at)
                               : from->moveChapter(index, target, step.at < 0 ? size : step.at);
        if (!moved)
            return false;
        break;
    }
    case Step::DeleteChapter: {
        const Chapter chapter = chapterNamed(book, step.name);
        const auto volume = chapter ? chapter->getSubsection().toStrongRef() : nullptr;
        if (!volume)
            return false;
        UploadChap record;
        record.setChapId(chapter->yunId().toLongLong());
        record.setSubId(volume->yunId().toLongLong());
        if (!chapter->deleteThisChapter())
            return false;
        volume->removeLoadedChapter(chapter);
        bool done = false;
        bool ok = false;
        CloudUtil::deleteUserChaps({record}, [&](bool success, const QString &) {
            ok = success;
            done = true;
        });
        return waitFor([&done] { return done; }, 30000) && ok;
    }
    case Step::NewVolume: {
        // The related material comes first in the book's list of volumes.
        const qsizetype count = book->getSubsections(false).size();
        return bool(book->insertSubsectionToNext(step.at < 0 ? count - 1 : step.at, step.name, 0,
                                                 QDateTime()));
    }
    case Step::Sync:
    case Step::Pull:
    case Step::Upload: {
        const SyncOutcome outcome = sync(book, step.kind != Step::Upload, step.kind != Step::Pull);
        if (!outcome.message.isEmpty())
            qWarning() << "sync on" << step.device << outcome.message;
        return outcome.finished && outcome.message.isEmpty() && outcome.conflicts.isEmpty();
    }
    }
    if (!editor)
        return true;
    // The edit page sends the chapters of its editors that wait for upload.
    return partialUpload(book, {touched}) && message(book).isEmpty() &&
           !(touched->getCloudStatus() & CloudStatus::NeedUpload);
}

void TestCloudOrder::orderHoldsOnBothDevicesAndInTheCloud_data()
{
    QTest::addColumn<bool>("editor"); // each edit uploaded as the edit page does right after it
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<QString>("expected");

    QTest::newRow("chapters: written on, earlier ones mended")
        << true << Steps{newChapter("第一章"), mend("序章"),         newChapter("第二章"),
                         mend("第一章"),       newChapter("第三章"), mend("序章"),
                         newChapter("第四章"), mend("第二章"),       newChapter("第五章")}
        << QStringLiteral("第1卷[序章 第一章 第二章 第三章 第四章 第五章]");
    QTest::newRow("chapters: first, between two, renamed, deleted")
        << true
        << Steps{newChapter("第一章"),
                 newChapter("楔子", "第1卷", 0),
                 newChapter("插曲", "第1卷", 2),
                 renameChapter("第一章", "开端"),
                 deleteChapter("序章"),
                 newChapter("尾声"),
                 mend("楔子"),
                 newChapter("过渡", "第1卷", 1),
                 mend("开端")}
        << QStringLiteral("第1卷[楔子 过渡 插曲 开端 尾声]");
    QTest::newRow("chapters: moved within and between volumes")
        << true << Steps{newChapter("第一章"),       newChapter("第二章"),
                         newChapter("第三章"),       newVolume("第2卷"),
                         newChapter("甲", "第2卷"),  newChapter("乙", "第2卷"),
                         move("第三章", "第1卷", 0), move("乙", "第1卷", 2),
                         move("序章", "第2卷", -1),  mend("第一章"),
                         move("第二章", "第1卷", 1)}
        << QStringLiteral("第1卷[第三章 第二章 乙 第一章] 第2卷[甲 序章]");
    QTest::newRow("volumes: written on, earlier chapters mended")
        << true << Steps{newVolume("第二卷"), newChapter("二卷一章", "第二卷"), mend("序章"),
                         newVolume("第三卷"), newChapter("三卷一章", "第三卷"), mend("二卷一章"),
                         newVolume("第四卷"), newChapter("四卷一章", "第四卷"), mend("序章"),
                         mend("三卷一章")}
        << QStringLiteral("第1卷[序章] 第二卷[二卷一章] 第三卷[三卷一章] 第四卷[四卷一章]");
    QTest::newRow("volumes: first and between")
        << true << Steps{newVolume("前卷", 0), newChapter("前章", "前卷"),
                         newVolume("中卷", 1), newChapter("中章", "中卷"),
                         mend("序章"),         mend("前章")}
        << QStringLiteral("前卷[前章] 中卷[中章] 第1卷[序章]");
    QTest::newRow("both devices: edits, whole-book uploads and pulls")
        << true
        << Steps{newChapter("第一章"),
                 pullOn('B'),
                 newChapter("第二章", "第1卷", -1, 'B'),
                 newChapter("插曲", "第1卷", 1),
                 syncOn('A'),
                 mend("序章", 'B'),
                 pullOn('B'),
                 newVolume("第2卷", -1, 'B'),
                 newChapter("乙", "第2卷", -1, 'B'),
                 mend("第一章", 'B'),
                 newChapter("第三章"),
                 syncOn('B'),
                 pullOn('A'),
                 newChapter("序幕", "第1卷", 0),
                 mend("插曲")}
        << QStringLiteral("第1卷[序幕 序章 插曲 第一章 第二章 第三章] 第2卷[乙]");
    // One pull brings a new chapter put first, a chapter moved in from another volume, and
    // a new chapter after it.
    const Steps movedIn{newChapter("第一章"),
                        newChapter("第二章"),
                        newChapter("第四章"),
                        newVolume("第2卷"),
                        newChapter("移入章", "第2卷"),
                        syncOn('A'),
                        pullOn('B'),
                        newChapter("楔子", "第1卷", 0),
                        move("移入章", "第1卷", 2),
                        newChapter("第三章", "第1卷", 4),
                        syncOn('A')};
    const QString movedInLayout =
        QStringLiteral("第1卷[楔子 序章 移入章 第一章 第三章 第二章 第四章] 第2卷[]");
    // The other computer's pull and whole uploads: what did not change there takes the
    // cloud's place, whatever else waits in its volume; what moved there stays after the
    // chapter before it there.
    const Steps threeInStep{newChapter("第一章"), newChapter("第二章"), newChapter("第三章"),
                            syncOn('A'), pullOn('B')};
    QTest::newRow("pull: a volume with a text waiting takes the cloud's order")
        << false
        << threeInStep +
               Steps{mend("第一章", 'B'), move("第三章", "第1卷", 0), syncOn('A'), syncOn('B')}
        << QStringLiteral("第1卷[第三章 序章 第一章 第二章]");
    QTest::newRow("pull: a chapter moved here stays after the one before it here")
        << false
        << threeInStep + Steps{move("第三章", "第1卷", 0), syncOn('A'),
                               move("第一章", "第1卷", -1, 'B'), syncOn('B')}
        << QStringLiteral("第1卷[第三章 第一章 序章 第二章]");
    QTest::newRow("whole upload without a pull: the other's move and new chapter stay")
        << false
        << threeInStep + Steps{move("第三章", "第1卷", 0),
                               newChapter("插曲", "第1卷", 2),
                               syncOn('A'),
                               renameChapter("第二章", "开端", 'B'),
                               uploadOn('B'),
                               pullOn('B')}
        << QStringLiteral("第1卷[第三章 序章 插曲 第一章 开端]");
    QTest::newRow("whole upload without a pull: the other's rename stays")
        << false
        << threeInStep + Steps{renameChapter("第二章", "开端"),
                               move("第一章", "第1卷", -1),
                               syncOn('A'),
                               mend("第一章", 'B'),
                               uploadOn('B'),
                               pullOn('B')}
        << QStringLiteral("第1卷[序章 开端 第三章 第一章]");
    QTest::newRow("one pull: moved in and new first, whole-book upload")
        << false << movedIn << movedInLayout;
    QTest::newRow("one pull: moved in and new first, edit page's uploads")
        << true << movedIn << movedInLayout;
}

// Each step on its device, then: the cloud lists what the author has; the other device's
// pull and the author's own pull both end with that.
void TestCloudOrder::orderHoldsOnBothDevicesAndInTheCloud()
{
    QFETCH(bool, editor);
    QFETCH(Steps, steps);
    QFETCH(QString, expected);

    const Book a = newBook(QStringLiteral("章节顺序"));
    a->getSubsections(false).at(1)->setName(QStringLiteral("第1卷"));
    QVERIFY(chapterNamed(a, QStringLiteral("序章"))->setText(QStringLiteral("序章的正文")));
    QCOMPARE(sync(a, false, true).message, QString());
    const Book b = copyOf(a);
    QCOMPARE(sync(b, true, false).message, QString());
    QCOMPARE(BookLayout::of(b), BookLayout::of(a));

    for (qsizetype i = 0; i < steps.size(); ++i)
        QVERIFY2(run(steps.at(i), a, b, editor), qPrintable(QStringLiteral("step %1").arg(i)));
    const Book author = steps.last().device == 'A' ? a : b;
    const Book other = author == a ? b : a;
    QCOMPARE(BookLayout::of(author), expected);
    QCOMPARE(cloudLayout(a), expected);

    QCOMPARE(sync(other, true, false).message, QString());
    QCOMPARE(BookLayout::of(other), expected);
    QCOMPARE(sync(author, true, false).message, QString());
    QCOMPARE(BookLayout::of(author), expected);
    QCOMPARE(cloudLayout(a), expected);
}

PN_TEST_MAIN(TestCloudOrder)
#include "tst_cloudorder.moc"
