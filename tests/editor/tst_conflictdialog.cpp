// The conflict dialog over a real book file and the real local service: which
// version each choice keeps, what the dialog ends with, and that no cloud text
// is written or lost when it was not received or cannot be read.
#include "book/bookmanager.h"
#include "book/booktypes.h"
#include "book/synccontext.h"
#include "core/busevent.h"
#include "core/constants.h"
#include "core/eventbus.h"
#include "editor/chapteredit.h"
#include "editor/conflictdealdialog.h"
#include "editor/diffedit.h"
#include "editor/textcomparewidget.h"
#include "net/cloudutil.h"
#include "tests/editor/screenshot.h"
#include "tests/net/cloudchapters.h"
#include "tests/net/netwait.h"
#include "tests/support/servicefixture.h"
#include "tests/support/testworld.h"
#include "ui/framework/toastdialog.h"

#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

using namespace CloudChapters;

namespace {
// The two texts differ, so finding either one in the chapter or among its versions tells which
// side was kept.
const QString kLocal = QStringLiteral("本地写的正文，后来又改过。");
const QString kCloud = QStringLiteral("云端的正文，在另一台电脑上改的。");

// Collects the payload of each chapterTextChanged event, which the tests compare with the address
// of the chapter object. Subscribing in the constructor and unsubscribing in the destructor keeps
// the bus from calling a dead spy, even when a failed check leaves the test early.
class TextChangedSpy : public QObject
{
    Q_OBJECT
public:
    TextChangedSpy() { EventBus::subscribe(this, {BusEvent::chapterTextChanged}); }
    ~TextChangedSpy() override { EventBus::unsubscribe(this); }
    QList<void *> payloads;
public slots:
    void onEventBus(int, void *payload) { payloads << payload; }
};

// Goes through all widgets of the application, since a toast need not be a child of the dialog.
QStringList toastTexts()
{
    QStringList texts;
    for (QWidget *w : QApplication::allWidgets()) {
        if (auto *toast = qobject_cast<ToastDialog *>(w))
            texts << toast->text();
    }
    return texts;
}
} // namespace

class TestConflictDialog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void emptyListShowsNothingToChoose();
    void showsCloudLeftLocalRight();
    void pressingTheShownRowKeepsTheComparison();
    void endsRejectedWhenOneIsLeftForLater();
    void endsAcceptedWhenAllAreApplied();
    void applyCloudKeepsTheLocalTextAsVersion();
    void applyLocalSetsOnlyTheCloudTime();
    void applyLocalOverAnOlderLocalTextWinsTheNextUpload();
    void fetchesAnAbsentCloudText();
    void failedFetchCannotBeApplied();
    void undecodableCloudTextIsRefused();
    void laterKeepsTheCloudTextAsVersion();
    void laterAfterAFailedFetchFetchesAgain();
    void closingKeepsEveryUnsettledCloudText();
    void forcedPullInTheEditorOpensTheDialog();

private:
    // cloudSecs places the cloud's change relative to the local one, which is at m_t0 + 120 s. The
    // default of -60 gives m_t0 + 60, a cloud text older than the local one; 60 gives m_t0 + 180,
    // a later one. Without withText the record comes without its text, and the dialog has to fetch
    // it.
    ConflictItem item(const QString &name, const QString &local, const QString &cloud,
                      int cloudSecs = -60, bool withText = true);
    void open(const QList<ConflictItem> &items);
    // Needs an open dialog, as do left(), right() and leftTitle().
    QLabel *label(const char *name) const { return m_dialog->findChild<QLabel *>(name); }
    DiffEdit *left() const { return m_dialog->compareWidget()->leftEdit(); }
    DiffEdit *right() const { return m_dialog->compareWidget()->rightEdit(); }
    QString leftTitle() const { return label("leftTitleLabel")->text(); }
    // The chapter as a second book object over the file reads it.
    QSharedPointer<OneChapter> stored(const ConflictItem &item)
    {
        // The reopened book is kept in a member so that it lives as long as the chapter taken from
        // it is used. Each call replaces that book, so a test that asks again gets what the file
        // holds by then. Gives null when the file cannot be reopened.
        m_reopened = BookFixture::reopen(m_book);
        return m_reopened ? m_reopened->getChapterById(item.chapter->id().toLongLong()) : nullptr;
    }

    ServiceFixture m_service;
    QSharedPointer<OneBook> m_book;
    // The book of the latest stored() call.
    QSharedPointer<OneBook> m_reopened;
    QScopedPointer<QWidget> m_host;
    // A QPointer, because the dialog can also be deleted by its parent or by a test; the pointer
    // then turns null and cleanup() has nothing left to delete.
    QPointer<ConflictDealDialog> m_dialog;
    // The time of the last sync for the chapters item() makes; their other times are counted from
    // it.
    QDateTime m_t0;
    // Raised before use, so the first chapter gets 501. It is not reset between tests, so no two
    // chapters of a run share a cloud id.
    qint64 m_nextYunId = 500;
};

void TestConflictDialog::initTestCase()
{
    // Done once for all tests. The service has to run before the user can be created, and the
    // login is saved from the service's own reply, so later requests carry a token it knows.
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    CloudUtil::init(qApp);
    const QJsonObject user =
        m_service.createUser({{QStringLiteral("email"), QStringLiteral("conflict@pennora.test")},
                              {QStringLiteral("password"), QStringLiteral("pw")},
                              {QStringLiteral("login"), true}});
    CloudUtil::saveLogin(user.value(QStringLiteral("token")).toString(), user);
    // One day back, so even a cloud change at m_t0 + 180 s lies in the past, and a text stamped
    // with the present time is later than it. Whole seconds are used, so no milliseconds can get
    // lost on the way to the file and back.
    m_t0 = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 86400);
}

void TestConflictDialog::init()
{
    // A new book for each test. Its name appears in the list and header texts compared below.
    m_book = BookManager::creteOneBook(QStringLiteral("冲突之书"), 7, QPixmap(), QString(), false,
                                       9, QString(), QString(), QString());
    QVERIFY(m_book);
    m_host.reset(new QWidget);
    m_host->resize(400, 300);
    m_host->show();
    // Drops what earlier tests sent, so lastRequest() finds a request of the current test.
    m_service.clearRequests();
}

void TestConflictDialog::cleanup()
{
    // Goes before the host, its parent. Deleting null does nothing, so a test that opened no
    // dialog passes through here too.
    delete m_dialog.data();
    m_host.reset();
    m_reopened.reset();
    m_book.reset();
}

// A chapter last synced at t0 and changed locally after it, and its cloud record.
ConflictItem TestConflictDialog::item(const QString &name, const QString &local,
                                      const QString &cloud, int cloudSecs, bool withText)
{
    const qint64 yunId = ++m_nextYunId;
    ConflictItem item;
    // Changed at m_t0 + 120 s, after the sync at m_t0, and the cloud record changed as well: that
    // is what makes it a conflict.
    item.chapter = cloudChapter(m_book, name, yunId, local, m_t0.addSecs(120), m_t0);
    item.cloudChap = cloudRecord(yunId, cloud, m_t0.addSecs(cloudSecs + 120), withText);
    return item;
}

void TestConflictDialog::open(const QList<ConflictItem> &items)
{
    // A test may open a second dialog. The pointer then moves to the new one, and an earlier
    // dialog that still exists is left to m_host.
    m_dialog = new ConflictDealDialog(items, m_host.data());
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.data()));
}

void TestConflictDialog::emptyListShowsNothingToChoose()
{
    // Without a row, the labels show placeholders and the buttons are disabled.
    open({});
    QCOMPARE(label("chapterNameLabel")->text(), QStringLiteral("------"));
    QCOMPARE(label("chapterDateLabel")->text(), QStringLiteral("------"));
    QVERIFY(!m_dialog->findChild<QWidget *>("buttonWidget")->isEnabled());
    QVERIFY(!m_dialog->applyCloudButton()->isEnabled());
    QCOMPARE(m_dialog->listView()->model()->rowCount(), 0);
    QCOMPARE(leftTitle(), QStringLiteral("云端版本(暂无)"));
    QCOMPARE(label("rightTitleLabel")->text(), QStringLiteral("本地版本(暂无)"));
    // Pressing the buttons' slot without a row does nothing.
    m_dialog->dealConflict(ConflictChoice::ApplyCloud);
    QVERIFY(m_dialog->isVisible());
}

void TestConflictDialog::showsCloudLeftLocalRight()
{
    const ConflictItem first = item(QStringLiteral("第一章"), kLocal, kCloud);
    const ConflictItem second =
        item(QStringLiteral("第二章"), QStringLiteral("乙本地"), QStringLiteral("乙云端"));
    open({first, second});
    QCOMPARE(m_dialog->windowTitle(), QStringLiteral("冲突处理"));
    const auto volume = first.chapter->getSubsection().toStrongRef();
    QCOMPARE(m_dialog->listView()->model()->index(0, 0).data().toString(),
             QStringLiteral("《冲突之书》【%1】第一章").arg(volume->name()));
    // The header splits what the list row shows in one string: book and volume here, the chapter
    // name in the label below.
    QCOMPARE(label("chapterNameLabel")->text(),
             QStringLiteral("《冲突之书》【%1】").arg(volume->name()));
    QCOMPARE(label("chapterDateLabel")->text(), QStringLiteral("第一章"));
    QTRY_COMPARE(left()->toPlainText(), kCloud);
    QCOMPARE(right()->toPlainText(), kLocal);
    QCOMPARE(leftTitle(), QStringLiteral("云端版本(%1)")
                              .arg(first.cloudChap.getTextUpdatedAt().toString(DATE_TIME_FORMAT)));
    QCOMPARE(label("rightTitleLabel")->text(),
             QStringLiteral("本地版本(%1)").arg(m_t0.addSecs(120).toString(DATE_TIME_FORMAT)));
    QVERIFY(m_dialog->applyCloudButton()->isEnabled());
    // A cloud text of another user's device is shown as text, never as markup.
    QCOMPARE(label("chapterNameLabel")->textFormat(), Qt::PlainText);

    // Pressing the second row must change the header and both texts; the header follows at once,
    // the comparison a little later.
    const QRect rect = m_dialog->listView()->visualRect(m_dialog->listView()->model()->index(1, 0));
    QTest::mouseClick(m_dialog->listView()->viewport(), Qt::LeftButton, {}, rect.center());
    QCOMPARE(label("chapterDateLabel")->text(), QStringLiteral("第二章"));
    QTRY_COMPARE(left()->toPlainText(), QStringLiteral("乙云端"));
    QTest::qWait(200);
    saveShot(m_dialog.data(), QStringLiteral("conflictdealdialog"));
}

void TestConflictDialog::pressingTheShownRowKeepsTheComparison()
{
    const ConflictItem first =
        item(QStringLiteral("一"), QStringLiteral("一本地"), QStringLiteral("一云端"));
    const ConflictItem second =
        item(QStringLiteral("二"), QStringLiteral("二本地"), QStringLiteral("二云端"));
    open({first, second});
    QTRY_COMPARE(right()->toPlainText(), QStringLiteral("一本地"));
    // Serves as a marker: the right side shows this text only once the dialog has read the chapter
    // again.
    QVERIFY(first.chapter->setText(QStringLiteral("一本地又改了")));
    const auto press = [this](int row) {
        const QRect rect =
            m_dialog->listView()->visualRect(m_dialog->listView()->model()->index(row, 0));
        QTest::mouseClick(m_dialog->listView()->viewport(), Qt::LeftButton, {}, rect.center());
    };
    // Row 0 is the one shown, so nothing may be read and the old text stays. Going to row 1 and
    // back does load it again, and then the new text appears.
    press(0);
    QTest::qWait(150);
    QCOMPARE(right()->toPlainText(), QStringLiteral("一本地"));
    press(1);
    QTRY_COMPARE(right()->toPlainText(), QStringLiteral("二本地"));
    press(0);
    QTRY_COMPARE(right()->toPlainText(), QStringLiteral("一本地又改了"));
}

// Takes three chapters through the dialog: the first is applied and leaves the list, the second is
// left for later, the third is applied. After each choice the next one comes up by itself. One
// chapter left for later is enough to end with Rejected, although the last choice was an apply.
void TestConflictDialog::endsRejectedWhenOneIsLeftForLater()
{
    open({item(QStringLiteral("一"), QStringLiteral("一本地"), QStringLiteral("一云端")),
          item(QStringLiteral("二"), QStringLiteral("二本地"), QStringLiteral("二云端")),
          item(QStringLiteral("三"), QStringLiteral("三本地"), QStringLiteral("三云端"))});
    QSignalSpy finished(m_dialog.data(), &QDialog::finished);
    QTest::mouseClick(m_dialog->applyCloudButton(), Qt::LeftButton);
    // An applied chapter leaves the list at once, which brings the second one up.
    QCOMPARE(m_dialog->items().size(), 2);
    QCOMPARE(label("chapterDateLabel")->text(), QStringLiteral("二"));
    QTest::mouseClick(m_dialog->laterButton(), Qt::LeftButton);
    QCOMPARE(label("chapterDateLabel")->text(), QStringLiteral("三"));
    QVERIFY(finished.isEmpty());
    QTest::mouseClick(m_dialog->applyCloudButton(), Qt::LeftButton);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().first().toInt(), int(QDialog::Rejected));
    QVERIFY(!m_dialog->isVisible());
}

// Keeping the local text settles a conflict just as taking the cloud text does, so one of each
// ends with Accepted.
void TestConflictDialog::endsAcceptedWhenAllAreApplied()
{
    open({item(QStringLiteral("一"), QStringLiteral("一本地"), QStringLiteral("一云端")),
          item(QStringLiteral("二"), QStringLiteral("二本地"), QStringLiteral("二云端"))});
    QSignalSpy finished(m_dialog.data(), &QDialog::finished);
    QTest::mouseClick(m_dialog->applyLocalButton(), Qt::LeftButton);
    QTest::mouseClick(m_dialog->applyCloudButton(), Qt::LeftButton);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().first().toInt(), int(QDialog::Accepted));
}

void TestConflictDialog::applyCloudKeepsTheLocalTextAsVersion()
{
    const ConflictItem conflict = item(QStringLiteral("第一章"), kLocal, kCloud);
    // Counted before the choice, as the chapter may have versions already; the test then expects
    // exactly one more.
    const qint64 versions = versionCount(conflict.chapter);
    TextChangedSpy spy;
    open({conflict});
    QTest::mouseClick(m_dialog->applyCloudButton(), Qt::LeftButton);
    // Exactly one event, and its payload is the very chapter object given to the dialog, by which
    // an open editor can tell that its own text was replaced.
    QCOMPARE(spy.payloads, QList<void *>{conflict.chapter.data()});

    // Read from the file again. Text, both times, md5, length and selection all have to come from
    // the same cloud record; the replaced local text must be found among the versions.
    const auto c = stored(conflict);
    QCOMPARE(c->getText(), kCloud);
    QCOMPARE(c->textUpdatedAt(), conflict.cloudChap.getTextUpdatedAt());
    QCOMPARE(c->yunTextUpdatedAt(), conflict.cloudChap.getTextUpdatedAt());
    QCOMPARE(c->getMd5(), conflict.cloudChap.getMd5());
    QCOMPARE(c->count().toLongLong(), conflict.cloudChap.getChapLength());
    QCOMPARE(c->selection().toInt(), conflict.cloudChap.getSelection());
    QCOMPARE(versionCount(c), versions + 1);
    QVERIFY(hasVersion(c, kLocal));
}

// The cloud's change at m_t0 + 60 s is older than the local one at m_t0 + 120 s. Moving just the
// cloud time from m_t0 to m_t0 + 60 leaves the local text the later one, so it needs an upload.
void TestConflictDialog::applyLocalSetsOnlyTheCloudTime()
{
    const ConflictItem conflict = item(QStringLiteral("第一章"), kLocal, kCloud);
    const QString md5 = conflict.chapter->getMd5();
    const qint64 versions = versionCount(conflict.chapter);
    TextChangedSpy spy;
    open({conflict});
    QTest::mouseClick(m_dialog->applyLocalButton(), Qt::LeftButton);
    // The text did not change, so nothing may tell an open editor to load it again.
    QVERIFY(spy.payloads.isEmpty());

    const auto c = stored(conflict);
    QCOMPARE(c->getText(), kLocal);
    QCOMPARE(c->getMd5(), md5);
    QCOMPARE(c->textUpdatedAt(), m_t0.addSecs(120));
    QCOMPARE(c->yunTextUpdatedAt(), conflict.cloudChap.getTextUpdatedAt());
    QCOMPARE(versionCount(c), versions);
    QVERIFY(c->getCloudStatus() & CloudStatus::NeedUpload);
}

// Both changed, the cloud's later: keeping the local text must not turn into a pull.
void TestConflictDialog::applyLocalOverAnOlderLocalTextWinsTheNextUpload()
{
    // The cloud's change is at m_t0 + 180 s, the local one at m_t0 + 120 s. Setting the cloud time
    // alone would leave the local text older than it, so the local time has to move past m_t0 +
    // 180 as well.
    const ConflictItem conflict = item(QStringLiteral("第一章"), kLocal, kCloud, 60);
    open({conflict});
    QTest::mouseClick(m_dialog->applyLocalButton(), Qt::LeftButton);
    const auto c = stored(conflict);
    QCOMPARE(c->getText(), kLocal);
    QCOMPARE(c->yunTextUpdatedAt(), conflict.cloudChap.getTextUpdatedAt());
    QVERIFY(c->textUpdatedAt() > conflict.cloudChap.getTextUpdatedAt());
    // The status is a set of flags, so the upload flag being set does not rule out the pull flag;
    // both are checked.
    QVERIFY(c->getCloudStatus() & CloudStatus::NeedUpload);
    QVERIFY(!(c->getCloudStatus() & CloudStatus::NeedPull));
}

void TestConflictDialog::fetchesAnAbsentCloudText()
{
    const ConflictItem conflict = item(QStringLiteral("第一章"), kLocal, kCloud, -60, false);
    // Queued before open(), because showing the chapter starts the fetch.
    replyOnce(m_service, getUserChapText, encoded(kCloud), 200);
    open({conflict});
    QCOMPARE(leftTitle(), QStringLiteral("云端版本(获取中...)"));
    QTRY_COMPARE(left()->toPlainText(), kCloud);
    const QJsonObject request = lastRequest(m_service, getUserChapText);
    // The text must be asked for by the chapter's cloud id, not by its id in the book file.
    QVERIFY(request.value(QStringLiteral("body"))
                .toString()
                .contains(QStringLiteral("chapId=%1").arg(conflict.chapter->yunId().toLongLong())));
    QVERIFY(m_dialog->applyCloudButton()->isEnabled());
    QTest::mouseClick(m_dialog->applyCloudButton(), Qt::LeftButton);
    QCOMPARE(stored(conflict)->getText(), kCloud);
}

void TestConflictDialog::failedFetchCannotBeApplied()
{
    // The first chapter comes without its text and its fetch is refused; the second one has its
    // text and needs no fetch.
    const ConflictItem conflict = item(QStringLiteral("第一章"), kLocal, kCloud, -60, false);
    const ConflictItem other = item(QStringLiteral("第二章"), kLocal, kCloud);
    refuseOnce(m_service, getUserChapText, QStringLiteral("服务繁忙"));
    open({conflict, other});
    // The reason given by the service stands where the cloud text would be, so that text must not
    // be taken for a chapter.
    QTRY_VERIFY(left()->toPlainText().contains(QStringLiteral("服务繁忙")));
    QCOMPARE(leftTitle(), QStringLiteral("云端版本(获取失败)"));
    // There is no cloud text to apply, but keeping the local one is still possible.
    QVERIFY(!m_dialog->applyCloudButton()->isEnabled());
    QVERIFY(m_dialog->applyLocalButton()->isEnabled());
    // Even asked directly, nothing is written and the chapter stays listed.
    m_dialog->dealConflict(ConflictChoice::ApplyCloud);
    QCOMPARE(m_dialog->items().size(), 2);
    QCOMPARE(stored(conflict)->getText(), kLocal);
    // The sync time stays at m_t0 too, so the conflict is not marked as settled.
    QCOMPARE(stored(conflict)->yunTextUpdatedAt(), m_t0);

    // The other chapter is unaffected.
    const QRect rect = m_dialog->listView()->visualRect(m_dialog->listView()->model()->index(1, 0));
    // The button follows the row shown, so it is enabled again for a chapter whose text is there.
    QTest::mouseClick(m_dialog->listView()->viewport(), Qt::LeftButton, {}, rect.center());
    QVERIFY(m_dialog->applyCloudButton()->isEnabled());
}

void TestConflictDialog::undecodableCloudTextIsRefused()
{
    ConflictItem conflict = item(QStringLiteral("第一章"), kLocal, kCloud);
    conflict.cloudChap.setText(QStringLiteral("bm90IGEgY2hhcHRlciB0ZXh0IGF0IGFsbA=="));
    ConflictItem emptied = item(QStringLiteral("第二章"), kLocal, kCloud);
    emptied.cloudChap.setText(QStringLiteral(""));
    open({conflict, emptied});
    // The first round tries the first chapter and ends by pressing row 1, which the second round
    // then tries. Both must show the error in place of the text, and a refused apply leaves the
    // list at two.
    for (int round = 0; round < 2; ++round) {
        QTRY_COMPARE(left()->toPlainText(), QStringLiteral("解密数据失败"));
        QTest::mouseClick(m_dialog->applyCloudButton(), Qt::LeftButton);
        QTRY_VERIFY(toastTexts().join('|').contains(QStringLiteral("解密数据失败")));
        QCOMPARE(m_dialog->items().size(), 2);
        const QRect rect =
            m_dialog->listView()->visualRect(m_dialog->listView()->model()->index(1, 0));
        QTest::mouseClick(m_dialog->listView()->viewport(), Qt::LeftButton, {}, rect.center());
    }
    QCOMPARE(stored(conflict)->getText(), kLocal);
    QCOMPARE(stored(emptied)->getText(), kLocal);
    QCOMPARE(stored(emptied)->yunTextUpdatedAt(), m_t0);
}

// Leaving a conflict for later changes neither the local text nor the sync time, so the next sync
// can find it again. The cloud text is kept as a version meanwhile.
void TestConflictDialog::laterKeepsTheCloudTextAsVersion()
{
    const ConflictItem conflict = item(QStringLiteral("第一章"), kLocal, kCloud);
    const qint64 versions = versionCount(conflict.chapter);
    open({conflict});
    QTest::mouseClick(m_dialog->laterButton(), Qt::LeftButton);
    const auto c = stored(conflict);
    QCOMPARE(c->getText(), kLocal);
    QCOMPARE(c->yunTextUpdatedAt(), m_t0);
    QCOMPARE(versionCount(c), versions + 1);
    QVERIFY(hasVersion(c, kCloud));

    // Left for later again (the next sync finds it again): no second copy.
    open({conflict});
    QTest::mouseClick(m_dialog->laterButton(), Qt::LeftButton);
    // Still one more than at the start: a text already among the versions is not added again.
    QCOMPARE(versionCount(stored(conflict)), versions + 1);
}

void TestConflictDialog::laterAfterAFailedFetchFetchesAgain()
{
    const ConflictItem conflict = item(QStringLiteral("第一章"), kLocal, kCloud, -60, false);
    refuseOnce(m_service, getUserChapText, QStringLiteral("服务繁忙"));
    open({conflict});
    QTRY_COMPARE(leftTitle(), QStringLiteral("云端版本(获取失败)"));
    // Queued before the click, because choosing later starts the second fetch.
    replyOnce(m_service, getUserChapText, encoded(kCloud));
    QTest::mouseClick(m_dialog->laterButton(), Qt::LeftButton);
    // The text arrives after the click has returned. Each try reopens the book, so the wait ends
    // once the version is in the file.
    QTRY_VERIFY(hasVersion(stored(conflict), kCloud));
    QCOMPARE(stored(conflict)->getText(), kLocal);
}

// Covers the three states a chapter can be in when the dialog closes: shown, listed but never
// looked at, and without its text. The first two have their text, so their versions are checked at
// once; the third has to be fetched.
void TestConflictDialog::closingKeepsEveryUnsettledCloudText()
{
    const ConflictItem shown =
        item(QStringLiteral("一"), QStringLiteral("一本地"), QStringLiteral("一云端"));
    const ConflictItem unseen =
        item(QStringLiteral("二"), QStringLiteral("二本地"), QStringLiteral("二云端"));
    const ConflictItem unfetched =
        item(QStringLiteral("三"), QStringLiteral("三本地"), QStringLiteral("三云端"), -60, false);
    open({shown, unseen, unfetched});
    QSignalSpy finished(m_dialog.data(), &QDialog::finished);
    // Queued before close(), because closing starts the fetch.
    replyOnce(m_service, getUserChapText, encoded(QStringLiteral("三云端")));
    m_dialog->close();
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().first().toInt(), int(QDialog::Rejected));
    QVERIFY(hasVersion(stored(shown), QStringLiteral("一云端")));
    QVERIFY(hasVersion(stored(unseen), QStringLiteral("二云端")));
    // The text never fetched is fetched now and kept when it comes, dialog or not.
    delete m_dialog.data();
    // The dialog is gone by now, so the fetch and the saving of its result must not depend on it.
    QTRY_VERIFY(hasVersion(stored(unfetched), QStringLiteral("三云端")));
    for (const ConflictItem &i : {shown, unseen, unfetched})
        QCOMPARE(stored(i)->getText(), i.chapter->getText());
}

void TestConflictDialog::forcedPullInTheEditorOpensTheDialog()
{
    // The dialog is opened by the editor here, so m_dialog stays null and the window on the stack
    // takes care of deleting it.
    const ConflictItem conflict = item(QStringLiteral("第一章"), kLocal, kCloud);
    QWidget window;
    window.resize(640, 480);
    auto *layout = new QVBoxLayout(&window);
    auto *editor = new ChapterEdit(conflict.chapter, &window);
    layout->addWidget(editor);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // The pull asks for the chapter's whole record, text included, so no separate text fetch is
    // needed.
    replyOnce(m_service, getUserChap, conflict.cloudChap.getJson());
    bool done = false;
    // The callback sets a local variable, so the test waits for it before going on. It tells that
    // the pull is over, not that the dialog is open.
    editor->pullCloudChapter(1, [&done] { done = true; });
    QVERIFY(waitFor([&done] { return done; }));
    // It takes the keyboard: it opens once no key has come for a moment.
    ConflictDealDialog *dialog = nullptr;
    // The assignment sits inside the condition because the lookup is repeated until the dialog
    // exists; the last result is then used below.
    QTRY_VERIFY((dialog = editor->findChild<ConflictDealDialog *>()));
    QTRY_VERIFY(dialog->isVisible());
    QCOMPARE(dialog->items().size(), 1);
    // The same chapter object as the editor's, not a second copy from the file, which is how the
    // applied text gets to the editor.
    QCOMPARE(dialog->items().first().chapter, conflict.chapter);

    // Applying the cloud text there reaches the open editor.
    QTest::mouseClick(dialog->applyCloudButton(), Qt::LeftButton);
    QTRY_VERIFY(!editor->findChild<ConflictDealDialog *>());
    QCOMPARE(conflict.chapter->getText(), kCloud);
}

PN_TEST_MAIN(TestConflictDialog)
#include "tst_conflictdialog.moc"
