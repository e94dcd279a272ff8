#include "book/booksyncstate.h"
#include "book/booktypes.h"
#include "core/busevent.h"
#include "core/eventbus.h"
#include "core/settingutil.h"
#include "editpage/cataloguecloud.h"
#include "editpage/cataloguewidget.h"
#include "editpage/chapterlistmodel.h"
#include "editpage/outlinelistmodel.h"
#include "editpage/recyclelistmodel.h"
#include "tests/editor/screenshot.h"
#include "tests/editpage/cataloguefixture.h"
#include "tests/support/lockedfile.h"
#include "tests/support/shownplain.h"
#include "tests/support/testworld.h"
#include "ui/framework/emptydialog.h"
#include "ui/framework/loadingdialog.h"
#include "ui/framework/toastdialog.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QThread>
#include <QThreadPool>
#include <QToolButton>
#include <QtTest>

#include <memory>
#include <thread>

using namespace CatalogueFixture;

Q_DECLARE_METATYPE(DeletionTexts::Failure)

namespace {

QStringList toastTexts(QWidget *root)
{
    QStringList texts;
    for (ToastDialog *toast : root->window()->findChildren<ToastDialog *>())
        texts << toast->text();
    return texts;
}

QStringList visibleEntries(QMenu *menu)
{
    QStringList texts;
    for (QAction *action : menu->actions()) {
        if (action->isVisible() && !action->isSeparator())
            texts << action->text();
    }
    return texts;
}

QListView *view(CatalogueWidget &catalogue, const char *name)
{
    return catalogue.findChild<QListView *>(QString::fromLatin1(name));
}

void select(QListView *list, int row)
{
    list->clearSelection();
    if (row >= 0) {
        list->setCurrentIndex(list->model()->index(row, 0));
        list->selectionModel()->select(list->model()->index(row, 0), QItemSelectionModel::Select);
    }
}

// Records each event 9 with the deletion state of its chapter at delivery.
class BusProbe : public QObject
{
    Q_OBJECT
public:
    explicit BusProbe(const QList<int> &events) { EventBus::subscribe(this, events); }
    ~BusProbe() override { EventBus::unsubscribe(this); }
    QList<int> ids;
    QList<qint64> deletedAtDelivery;
public Q_SLOTS:
    void onEventBus(int event, void *msg)
    {
        ids << event;
        if (event == BusEvent::chapterDeleted) {
            auto *object = static_cast<QObject *>(msg);
            deletedAtDelivery << object->property("isDelete").toLongLong();
        }
    }
};

// Records the cloud calls; a pull's done is held until the test releases it.
class FakeCloud : public CatalogueCloud
{
public:
    struct Sync
    {
        bool pull, upload, full;
    };
    QList<Sync> syncs;
    SyncDone heldDone;
    QSharedPointer<OneBook> heldBook;
    bool holdDone = false;
    std::function<void()> onHold; // runs when a done is held
    QList<ConflictItem> conflictsToFind;
    QList<QJsonObject> deletedSubs;
    QList<QJsonObject> deletedChaps;
    int conflictDialogs = 0;
    bool replyOk = true;
    QString replyMessage = QStringLiteral("网络错误");

    void syncCloudBook(QSharedPointer<OneBook> book, bool pull, bool upload, bool full,
                       SyncDone done) override
    {
        syncs.append({pull, upload, full});
        if (!done)
            return;
        if (holdDone) {
            heldDone = done;
            heldBook = book;
            if (onHold)
                onHold();
        } else {
            QTimer::singleShot(0, [done, book, found = conflictsToFind] { done(book, found); });
        }
    }
    void deleteUserSubs(const QList<UploadSub> &volumes, Reply reply) override
    {
        for (const UploadSub &volume : volumes)
            deletedSubs.append(volume.getJson());
        reply(replyOk, replyMessage, {});
    }
    void deleteUserChaps(const QList<UploadChap> &chapters, Reply reply) override
    {
        for (const UploadChap &chapter : chapters)
            deletedChaps.append(chapter.getJson());
        reply(replyOk, replyMessage, {});
    }
    void dealConflicts(const QList<ConflictItem> &, QWidget *) override
    {
        ++conflictDialogs;
        conflictThreads << QThread::currentThread();
    }
    QList<QThread *> conflictThreads;
    // A deletion asks for the texts that never came here. The fake answers at once, as the
    // cloud would: each text asked for and stored in turn up to the chapter named failAt,
    // which fails with failure. While holdFetch is set it answers the first text and keeps
    // the rest of the fetch in heldFetch, to go on with later. As the fetch does, it looks
    // at the stop before each text: once set, nothing more is asked or stored, and done
    // never runs. It records what it was asked for, the stop it was given, each text
    // asked for and each done run.
    QList<QStringList> fetched;
    QString failAt;
    DeletionTexts::Failure failure = DeletionTexts::Failure::Offline;
    bool holdFetch = false;
    std::function<void()> heldFetch;
    DeletionTexts::Stop fetchStop;
    QStringList textsAsked;
    int fetchesDone = 0;
    void fetchTextsBeforeDeletion(QSharedPointer<OneBook>,
                                  const QList<QSharedPointer<OneChapter>> &chapters,
                                  DeletionTexts::Stop stop, DeletionTexts::Done done) override
    {
        QStringList names;
        for (const auto &chapter : chapters)
            names << chapter->name();
        fetched << names;
        fetchStop = stop;
        // Answers the chapters from the given one on.
        const auto answer = [this, chapters, stop, done](qsizetype from) {
            for (qsizetype i = from; i < chapters.size(); ++i) {
                if (stop->load())
                    return;
                const QSharedPointer<OneChapter> &chapter = chapters.at(i);
                textsAsked << chapter->name();
                if (chapter->name() == failAt) {
                    ++fetchesDone;
                    done({failure, chapter});
                    return;
                }
                QVERIFY(chapter->setText(chapter->name() + QStringLiteral("的云端文字")));
            }
            if (stop->load())
                return;
            ++fetchesDone;
            done({});
        };
        if (holdFetch) {
            if (!stop->load() && !chapters.isEmpty()) {
                textsAsked << chapters.first()->name();
                QVERIFY(chapters.first()->setText(chapters.first()->name() +
                                                  QStringLiteral("的云端文字")));
            }
            heldFetch = [answer] { answer(1); };
            return;
        }
        answer(0);
    }
};

} // namespace

class TestCatalogueWidget : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void failedLoadIsReported();
    void firstLoad_data();
    void firstLoad();
    void chapterMenu_data();
    void chapterMenu();
    void outlineMenu();
    void reverseOrder();
    void newChapter_data();
    void newChapter();
    void newOutlineAndVolume();
    void deleteChapter_data();
    void deleteChapter();
    void deleteOutline();
    void deleteVolumeFetchesTheTextsNeverHere_data();
    void deleteVolumeFetchesTheTextsNeverHere();
    void deleteOutlineFetchesItsText_data();
    void deleteOutlineFetchesItsText();
    void closedCatalogueEndsItsDeletionFetch();
    void recycle();
    void recyclePurgeAndDeletedVolume();
    void purgeThatCannotReadTheLink_data();
    void purgeThatCannotReadTheLink();
    void recycleShowsTheCheckedRead();
    void toastsShowNamesAsWritten();
    void cloudRefusals();
    void syncProgress();
    void destroyedDuringPull();
    void conflictsAfterPull();
    void nameBeingTyped_data();
    void nameBeingTyped();

private:
    // A shown catalogue whose lists have loaded.
    std::unique_ptr<CatalogueWidget> open(const QSharedPointer<OneBook> &book);
    QStringList m_confirmTexts;
    bool m_confirmAnswer = true;
    std::shared_ptr<FakeCloud> m_cloud;
};

void TestCatalogueWidget::init()
{
    SettingUtil::setValue(QStringLiteral("CatalogueWidget"), QStringLiteral("reverse"), false);
    m_confirmTexts.clear();
    m_confirmAnswer = true;
    m_cloud = std::make_shared<FakeCloud>();
    CatalogueCloud::setInstance(m_cloud);
}

void TestCatalogueWidget::cleanup()
{
    CatalogueCloud::setInstance(nullptr);
    m_cloud.reset();
}

std::unique_ptr<CatalogueWidget> TestCatalogueWidget::open(const QSharedPointer<OneBook> &book)
{
    auto catalogue = std::make_unique<CatalogueWidget>(nullptr, book);
    catalogue->setConfirm([this](const QString &title, const QString &text, const QPoint &) {
        m_confirmTexts << title + QLatin1Char('|') + text;
        return m_confirmAnswer;
    });
    QSignalSpy loaded(catalogue.get(), &CatalogueWidget::listsLoaded);
    catalogue->resize(260, 600);
    catalogue->show();
    if (!loaded.wait(5000))
        return nullptr;
    return catalogue;
}

// A book file another program holds locked: the lists are not shown as empty,
// the failure is said, and the next show loads them.
void TestCatalogueWidget::failedLoadIsReported()
{
    const auto created = makeBook();
    const QString path = BookFixture::pathOf(created);
    const auto book = BookFixture::reopen(created);
    QVERIFY(book);
    const QString lockName = QStringLiteral("catalogue-lock");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), lockName);
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QVERIFY(QSqlQuery(db).exec(QStringLiteral("BEGIN EXCLUSIVE")));
    }
    // The header's reads on this thread give up quickly; the pool's load waits its full time.
    BookFixture::exec(path, QStringLiteral("PRAGMA busy_timeout = 150"));
    auto catalogue = std::make_unique<CatalogueWidget>(nullptr, book);
    QSignalSpy loaded(catalogue.get(), &CatalogueWidget::listsLoaded);
    catalogue->show();
    QTRY_VERIFY_WITH_TIMEOUT(
        !toastTexts(catalogue.get()).filter(QStringLiteral("加载目录失败")).isEmpty(), 60000);
    QCOMPARE(loaded.count(), 0);
    QVERIFY(!catalogue->chapterModel());
    {
        QSqlDatabase db = QSqlDatabase::database(lockName);
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        db.close();
    }
    QSqlDatabase::removeDatabase(lockName);
    catalogue->hide();
    catalogue->show();
    QVERIFY(loaded.wait(20000));
    QVERIFY(catalogue->chapterModel());
    QCOMPARE(shape(book), shape(created));
}

void TestCatalogueWidget::firstLoad_data()
{
    QTest::addColumn<int>("selectType");
    QTest::addColumn<bool>("remembered");
    QTest::addColumn<QString>("opened");
    QTest::addColumn<int>("page");
    QTest::newRow("chapter") << int(SelectType::Chapter) << true << "序章"
                             << int(CatalogueWidget::ChapterPage);
    QTest::newRow("outline") << int(SelectType::Outline) << true << "主线"
                             << int(CatalogueWidget::OutlinePage);
    QTest::newRow("nothing remembered")
        << int(SelectType::Chapter) << false << "" << int(CatalogueWidget::ChapterPage);
    QTest::newRow("unknown type") << 5 << true << "" << int(CatalogueWidget::ChapterPage);
}

void TestCatalogueWidget::firstLoad()
{
    QFETCH(int, selectType);
    QFETCH(bool, remembered);
    QFETCH(QString, opened);
    QFETCH(int, page);
    const auto book = makeBook();
    QVERIFY(book->setSelectType(selectType));
    if (!remembered)
        QVERIFY(book->setSelectChap(0));
    auto catalogue = std::make_unique<CatalogueWidget>(nullptr, book);
    QSignalSpy openSpy(catalogue.get(), &CatalogueWidget::onOpenChapter);
    QSignalSpy loaded(catalogue.get(), &CatalogueWidget::listsLoaded);
    catalogue->show();
    QVERIFY(loaded.wait(5000));
    QCOMPARE(catalogue->currentPage(), page);
    QCOMPARE(catalogue->findChild<QStackedWidget *>("catalogueStackedWidget")->currentIndex(),
             page);
    QCOMPARE(openSpy.count(), opened.isEmpty() ? 0 : 1);
    if (!opened.isEmpty())
        QCOMPARE(openSpy.first().first().value<QSharedPointer<OneChapter>>()->name(), opened);
    if (selectType == SelectType::Chapter && remembered)
        QVERIFY(catalogue->chapterModel()->isGroupExpend(1));
    QCOMPARE(catalogue->findChild<QLabel *>("bookName")->text(), QStringLiteral("测试书"));
    QCOMPARE(catalogue->findChild<QLabel *>("bookMsg")->text(), QStringLiteral("0字"));
    QVERIFY(!catalogue->findChild<QLabel *>("bookYunId")->isVisible());

    // Showing again refreshes the header without rebuilding the lists.
    ChapterListModel *model = catalogue->chapterModel();
    QVERIFY(book->setBookName(QStringLiteral("改名"), true));
    QVERIFY(book->setYunId(42));
    catalogue->hide();
    catalogue->show();
    QCOMPARE(catalogue->findChild<QLabel *>("bookName")->text(), QStringLiteral("改名"));
    QCOMPARE(catalogue->findChild<QLabel *>("bookYunId")->text(), QStringLiteral("ID 42"));
    QVERIFY(catalogue->findChild<QLabel *>("bookYunId")->isVisible());
    QTRY_VERIFY(!catalogue->findChild<LoadingDialog *>() ||
                !catalogue->findChild<LoadingDialog *>()->isVisible());
    QCOMPARE(catalogue->chapterModel(), model);
    QCOMPARE(openSpy.count(), opened.isEmpty() ? 0 : 1);
}

void TestCatalogueWidget::chapterMenu_data()
{
    QTest::addColumn<QString>("row"); // the name shown by the selected row; empty: none
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<bool>("content");
    QTest::newRow("empty space") << "" << QStringList{"新建章节", "新建分卷"} << false;
    QTest::newRow("related header")
        << "作品相关" << QStringList{"展开", "复制", "导出DOCX", "分卷详情", "新建章节", "新建分卷"}
        << false;
    QTest::newRow("ordinary header")
        << "第1卷" << QStringList{"收缩",     "删除",     "重命名",   "复制",
                                  "导出DOCX", "分卷详情", "新建章节", "新建分卷"}
        << false;
    QTest::newRow("chapter") << "第2章" << QStringList{"打开",     "删除",     "重命名",
                                                       "复制",     "章节历史", "导出DOCX",
                                                       "章节详情", "新建章节", "新建分卷"}
                             << true;
}

void TestCatalogueWidget::chapterMenu()
{
    QFETCH(QString, row);
    QFETCH(QStringList, entries);
    QFETCH(bool, content);
    auto catalogue = open(makeBook());
    QVERIFY(catalogue);
    QListView *list = view(*catalogue, "chapterListView");
    // A header first, then the row: every entry is set afresh per request.
    select(list, 0);
    catalogue->prepareChapterMenu();
    select(list, row.isEmpty() ? -1 : rowNamed(*catalogue->chapterModel(), row));
    QMenu *menu = catalogue->prepareChapterMenu();
    QCOMPARE(visibleEntries(menu), entries);
    QMenu *copy = menu->actions().at(3)->menu();
    QVERIFY(copy);
    QCOMPARE(copy->actions().at(0)->isVisible(), content);

    // Dispatch of "复制" → "标题" through the menu seam.
    if (!row.isEmpty()) {
        catalogue->setMenuRunner([copy](QMenu *, const QPoint &) { return copy->actions().at(1); });
        QMetaObject::invokeMethod(catalogue.get(), "onChapterItemMenu", Q_ARG(QPoint, QPoint()));
        QCOMPARE(QApplication::clipboard()->text(), row);
    }
}

void TestCatalogueWidget::outlineMenu()
{
    auto catalogue = open(makeBook());
    QVERIFY(catalogue);
    QListView *list = view(*catalogue, "outlineListView");
    select(list, -1);
    QCOMPARE(visibleEntries(catalogue->prepareOutlineMenu()), QStringList{"新建大纲"});
    select(list, 0);
    QCOMPARE(visibleEntries(catalogue->prepareOutlineMenu()),
             (QStringList{"打开", "删除", "重命名", "复制", "章节历史", "章节详情", "新建大纲"}));
    QSignalSpy openSpy(catalogue.get(), &CatalogueWidget::onOpenChapter);
    QMenu *menu = catalogue->prepareOutlineMenu();
    catalogue->setMenuRunner([menu](QMenu *, const QPoint &) { return menu->actions().at(0); });
    QMetaObject::invokeMethod(catalogue.get(), "onOutlineItemMenu", Q_ARG(QPoint, QPoint()));
    QCOMPARE(openSpy.count(), 1);
    QCOMPARE(openSpy.first().first().value<QSharedPointer<OneChapter>>(),
             catalogue->outlineModel()->chapterAt(0));
}

void TestCatalogueWidget::reverseOrder()
{
    const auto book = makeBook();
    auto catalogue = open(book);
    QVERIFY(catalogue);
    auto *sort = catalogue->findChild<QToolButton *>("sort");
    QCOMPARE(sort->toolTip(), QStringLiteral("倒序"));
    sort->click();
    QVERIFY(catalogue->isReverseOrder());
    QVERIFY(catalogue->chapterModel()->isReverse());
    QVERIFY(catalogue->outlineModel()->isReverse());
    QCOMPARE(sort->toolTip(), QStringLiteral("取消倒序"));
    QCOMPARE(SettingUtil::value("CatalogueWidget", "reverse", false).toBool(), true);

    // The first chapter shown under 第1卷 is its last one.
    QSignalSpy openSpy(catalogue.get(), &CatalogueWidget::onOpenChapter);
    const int header = rowNamed(*catalogue->chapterModel(), "第1卷");
    catalogue->onChapterItemDoubleClicked(catalogue->chapterModel()->index(header + 1));
    QCOMPARE(openSpy.count(), 1);
    QCOMPARE(openSpy.first().first().value<QSharedPointer<OneChapter>>()->name(),
             QStringLiteral("第4章"));
    // A header opens nothing but toggles on a click.
    catalogue->onChapterItemDoubleClicked(catalogue->chapterModel()->index(header));
    QCOMPARE(openSpy.count(), 1);
    catalogue->onItemClicked(catalogue->chapterModel()->index(header));
    QVERIFY(!catalogue->chapterModel()->isGroupExpend(1));

    sort->click();
    QCOMPARE(SettingUtil::value("CatalogueWidget", "reverse", true).toBool(), false);
    QCOMPARE(sort->toolTip(), QStringLiteral("倒序"));

    // A new catalogue starts in the stored order.
    SettingUtil::setValue("CatalogueWidget", "reverse", true);
    auto second = open(book);
    QVERIFY(second->isReverseOrder());
    QVERIFY(second->chapterModel()->isReverse());
}

void TestCatalogueWidget::newChapter_data()
{
    QTest::addColumn<QString>("selected"); // name of the selected row; empty: none
    QTest::addColumn<QString>("volume");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("commit");
    QTest::newRow("chapter of the first volume") << "第2章"
                                                 << "第1卷"
                                                 << "第5章" << true;
    QTest::newRow("related volume") << "r2"
                                    << "作品相关"
                                    << "新建章节" << true;
    QTest::newRow("nothing selected") << ""
                                      << "第2卷"
                                      << "第1章" << true;
    QTest::newRow("header selected, escape") << "第1卷"
                                             << "第1卷"
                                             << "第5章" << false;
}

void TestCatalogueWidget::newChapter()
{
    QFETCH(QString, selected);
    QFETCH(QString, volume);
    QFETCH(QString, name);
    QFETCH(bool, commit);
    const auto book = makeBook();
    auto catalogue = open(book);
    QVERIFY(catalogue);
    ChapterListModel *model = catalogue->chapterModel();
    for (int v = 0; v < model->subsectionCount(); ++v)
        model->setGroupExpend(v, true);
    QListView *list = view(*catalogue, "chapterListView");
    select(list, selected.isEmpty() ? -1 : rowNamed(*model, selected));
    QSignalSpy openSpy(catalogue.get(), &CatalogueWidget::onOpenChapter);

    catalogue->findChild<QPushButton *>("newChapter")->click();
    const QString last = shape(book).filter(volume + QLatin1Char(':')).first().section(',', -1);
    QVERIFY2(last.endsWith(name), qPrintable(last));
    auto *editor = list->viewport()->findChild<QLineEdit *>();
    QVERIFY(editor);
    QTRY_COMPARE(editor->text(), name);
    if (commit) {
        editor->setText(QStringLiteral("开端"));
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE(openSpy.count(), 1);
        QCOMPARE(openSpy.first().first().value<QSharedPointer<OneChapter>>()->name(),
                 QStringLiteral("开端"));
    } else {
        QTest::keyClick(editor, Qt::Key_Escape);
        QTest::qWait(20);
        QCOMPARE(openSpy.count(), 0);
    }
    QCOMPARE(shape(BookFixture::reopen(book)), shape(book));
}

void TestCatalogueWidget::newOutlineAndVolume()
{
    const auto book = makeBook();
    SettingUtil::setValue("CatalogueWidget", "reverse", true);
    auto catalogue = open(book);
    QVERIFY(catalogue);
    catalogue->findChild<QPushButton *>("outlines")->click();
    QCOMPARE(catalogue->currentPage(), int(CatalogueWidget::OutlinePage));
    catalogue->findChild<QPushButton *>("newChapter")->click();
    QCOMPARE(catalogue->outlineModel()->chapterAt(0)->name(), QStringLiteral("新建大纲"));
    QVERIFY(view(*catalogue, "outlineListView")->viewport()->findChild<QLineEdit *>());

    // "新建分卷" from the outline brings the chapters to the front first.
    catalogue->findChild<QPushButton *>("newSubsection")->click();
    QCOMPARE(catalogue->currentPage(), int(CatalogueWidget::ChapterPage));
    QCOMPARE(shape(book).last(), QStringLiteral("第3卷:"));

    // "新建章节" on the recycle page makes a chapter, in front of the chapters.
    catalogue->findChild<QPushButton *>("recycles")->click();
    QTRY_COMPARE(catalogue->currentPage(), int(CatalogueWidget::RecyclePage));
    QSignalSpy recycled(catalogue.get(), &CatalogueWidget::recycleLoaded);
    QVERIFY(recycled.wait(5000) || recycled.count() > 0);
    const int outlineEntries = int(book->getOutline()->getChapters(false).size());
    view(*catalogue, "chapterListView")->clearSelection();
    catalogue->findChild<QPushButton *>("newChapter")->click();
    QCOMPARE(catalogue->currentPage(), int(CatalogueWidget::ChapterPage));
    QCOMPARE(int(book->getOutline()->getChapters(false).size()), outlineEntries);
    QCOMPARE(shape(book).last(), QStringLiteral("第3卷:第1章"));
}

void TestCatalogueWidget::deleteChapter_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<qint64>("yunId");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("cloudLine");
    QTest::newRow("chapter never uploaded") << "第2章" << qint64(0) << "删除章节" << false;
    QTest::newRow("uploaded chapter") << "第2章" << qint64(77) << "删除章节" << true;
    QTest::newRow("uploaded volume") << "第1卷" << qint64(88) << "删除分卷" << true;
    QTest::newRow("chapter of the related volume") << "r1" << qint64(0) << "删除章节" << false;
}

void TestCatalogueWidget::deleteChapter()
{
    QFETCH(QString, row);
    QFETCH(qint64, yunId);
    QFETCH(QString, title);
    QFETCH(bool, cloudLine);
    const auto book = makeBook();
    QVERIFY(book->setYunId(5));
    const auto first = book->getSubsections(false).at(1);
    first->setYunId(66);
    auto catalogue = open(book);
    QVERIFY(catalogue);
    ChapterListModel *model = catalogue->chapterModel();
    for (int v = 0; v < model->subsectionCount(); ++v)
        model->setGroupExpend(v, true);
    const QVariant item = model->index(rowNamed(*model, row)).data(Qt::UserRole);
    const auto chapter = item.value<QSharedPointer<OneChapter>>();
    const auto volume = item.value<QSharedPointer<OneSubsection>>();
    if (chapter)
        chapter->setYunId(yunId);
    else
        volume->setYunId(yunId);

    BusProbe probe({BusEvent::chapterDeleted});
    QListView *list = view(*catalogue, "chapterListView");
    select(list, rowNamed(*model, row));
    QMenu *menu = catalogue->prepareChapterMenu();
    catalogue->setMenuRunner([menu](QMenu *, const QPoint &) { return menu->actions().at(1); });
    QMetaObject::invokeMethod(catalogue.get(), "onChapterItemMenu", Q_ARG(QPoint, QPoint(5, 5)));

    QCOMPARE(m_confirmTexts.size(), 1);
    const QString kind = chapter ? QStringLiteral("章节") : QStringLiteral("分卷");
    QCOMPARE(
        m_confirmTexts.first(),
        title +
            QStringLiteral("|您是否确认删除%1【%2】？%3\n删除后将会在本地回收站暂存到1个月。")
                .arg(kind, row, cloudLine ? QStringLiteral("并同时删除云端数据？") : QString()));
    // Event 9 reached the editor while the item was still live.
    QCOMPARE(probe.deletedAtDelivery, QList<qint64>{0});
    QCOMPARE(rowNamed(*model, row), -1);
    QVERIFY(list->selectionModel()->selectedIndexes().isEmpty());
    const QString path = BookFixture::pathOf(book);
    const QString table = chapter ? QStringLiteral("PnChapter") : QStringLiteral("PnSub");
    QCOMPARE(BookFixture::scalar(
                 path, QStringLiteral("select isDelete from %1 where name=?").arg(table), {row}),
             qint64(1));
    if (!cloudLine) {
        QVERIFY(m_cloud->deletedChaps.isEmpty() && m_cloud->deletedSubs.isEmpty());
    } else if (chapter) {
        QCOMPARE(m_cloud->deletedChaps.size(), 1);
        QCOMPARE(m_cloud->deletedChaps.first().value("subId").toInteger(), 66);
        QCOMPARE(m_cloud->deletedChaps.first().value("chapId").toInteger(), yunId);
    } else {
        QCOMPARE(m_cloud->deletedSubs.size(), 1);
        QCOMPARE(m_cloud->deletedSubs.first().value("subId").toInteger(), yunId);
    }
}

void TestCatalogueWidget::deleteOutline()
{
    const auto book = makeBook();
    auto catalogue = open(book);
    QVERIFY(catalogue);
    catalogue->findChild<QPushButton *>("outlines")->click();
    const auto entry = catalogue->outlineModel()->chapterAt(1);
    entry->setYunId(99);
    const QString name = entry->name();
    m_cloud->replyOk = false;
    QListView *list = view(*catalogue, "outlineListView");
    select(list, 1);
    QMenu *menu = catalogue->prepareOutlineMenu();
    catalogue->setMenuRunner([menu](QMenu *, const QPoint &) { return menu->actions().at(1); });

    // Declined: nothing happens.
    m_confirmAnswer = false;
    QMetaObject::invokeMethod(catalogue.get(), "onOutlineItemMenu", Q_ARG(QPoint, QPoint()));
    QCOMPARE(catalogue->outlineModel()->chapterAt(1), entry);
    m_confirmAnswer = true;
    select(list, 1);
    QMetaObject::invokeMethod(catalogue.get(), "onOutlineItemMenu", Q_ARG(QPoint, QPoint()));
    QCOMPARE(m_confirmTexts.last(),
             QStringLiteral("删除大纲|您是否确认删除大纲【%"
                            "1】？并同时删除云端数据？\n删除后将会在本地回收站暂存到1个月。")
                 .arg(name));
    QVERIFY(catalogue->outlineModel()->rowOf(entry) < 0);
    QCOMPARE(m_cloud->deletedChaps.size(), 1);
    QCOMPARE(m_cloud->deletedChaps.first().value("subId").toInteger(), -2);
    QCOMPARE(m_cloud->deletedChaps.first().value("chapId").toInteger(), 99);
    QVERIFY(toastTexts(catalogue.get())
                .contains(QStringLiteral("删除【%1】的云端数据失败，网络错误").arg(name)));
    // The failed cloud delete stays marked in the recycle bin for the next pull to send.
    QCOMPARE(BookFixture::scalar(BookFixture::pathOf(book),
                                 QStringLiteral("select yunId from PnChapter where id = ? and "
                                                "isDelete = 1"),
                                 {entry->id()}),
             qint64(99));
}

namespace {

// 第1卷 of the catalogue book with 第5章-第24章 more, all uploaded; the even-numbered chapters
// never had their text here. Answers those, in the volume's order.
QList<QSharedPointer<OneChapter>> volumeOfTextsInTheCloud(const QSharedPointer<OneBook> &book)
{
    const auto volume = book->getSubsections(false).at(1);
    volume->setYunId(66);
    for (int i = 5; i <= 24; ++i)
        append(volume, QStringLiteral("第%1章").arg(i));
    QList<QSharedPointer<OneChapter>> cloudOnly;
    qint64 yunId = 100;
    for (const auto &chapter : volume->getChapters(false)) {
        chapter->setYunId(++yunId);
        const QString name = chapter->name();
        const int number = name.mid(1, name.size() - 2).toInt();
        if (number > 0 && number % 2 == 0) {
            chapter->setTextUpdatedAt(QDateTime()); // its text never came down
            cloudOnly << chapter;
        } else if (!chapter->setText(name + QStringLiteral("的本地文字")))
            return {};
    }
    for (const auto &chapter : cloudOnly)
        if (!chapter->isTextOnlyInCloud())
            return {};
    return cloudOnly;
}

// The catalogue's 删除 of the named row of its chapter list, the author confirming.
void deleteRow(CatalogueWidget &catalogue, const QString &name)
{
    ChapterListModel *model = catalogue.chapterModel();
    for (int v = 0; v < model->subsectionCount(); ++v)
        model->setGroupExpend(v, true);
    select(view(catalogue, "chapterListView"), rowNamed(*model, name));
    QMenu *menu = catalogue.prepareChapterMenu();
    catalogue.setMenuRunner([menu](QMenu *, const QPoint &) { return menu->actions().at(1); });
    QMetaObject::invokeMethod(&catalogue, "onChapterItemMenu", Q_ARG(QPoint, QPoint(5, 5)));
}

} // namespace

// A volume of many chapters whose texts never came here: the deletion asks for exactly
// those, and goes ahead once they are here, the recycle bin holding them; a text that cannot
// be had half-way refuses the whole deletion and says what helps.
void TestCatalogueWidget::deleteVolumeFetchesTheTextsNeverHere_data()
{
    QTest::addColumn<QString>("failAt");
    QTest::addColumn<DeletionTexts::Failure>("failure");
    QTest::addColumn<QString>("refused");
    const QString notFetched =
        QStringLiteral("删除分卷【第1卷】失败，未能从云端下载章节【第12章】的内容，");
    QTest::newRow("every text comes") << QString() << DeletionTexts::Failure::None << QString();
    QTest::newRow("offline half-way") << QStringLiteral("第12章") << DeletionTexts::Failure::Offline
                                      << notFetched + QStringLiteral("请检查网络连接后重试");
    QTest::newRow("signed out half-way")
        << QStringLiteral("第12章") << DeletionTexts::Failure::SignedOut
        << notFetched + QStringLiteral("请登录后重试");
    QTest::newRow("kept text gone half-way")
        << QStringLiteral("第12章") << DeletionTexts::Failure::Gone
        << QStringLiteral(
               "删除分卷【第1卷】失败，云端已没有章节【第12章】的内容，请先拉取云端数据");
    QTest::newRow("service refuses half-way")
        << QStringLiteral("第12章") << DeletionTexts::Failure::Refused
        << notFetched + QStringLiteral("请稍后重试");
}

void TestCatalogueWidget::deleteVolumeFetchesTheTextsNeverHere()
{
    QFETCH(QString, failAt);
    QFETCH(DeletionTexts::Failure, failure);
    QFETCH(QString, refused);
    const auto book = makeBook();
    QVERIFY(book->setYunId(5));
    const QList<QSharedPointer<OneChapter>> cloudOnly = volumeOfTextsInTheCloud(book);
    QCOMPARE(cloudOnly.size(), 12);
    QCOMPARE(cloudOnly.at(5)->name(), QStringLiteral("第12章"));
    const auto volume = book->getSubsections(false).at(1);
    auto catalogue = open(book);
    QVERIFY(catalogue);
    m_cloud->failAt = failAt;
    m_cloud->failure = failure;

    deleteRow(*catalogue, QStringLiteral("第1卷"));
    QCOMPARE(m_cloud->fetched, QList<QStringList>{names(cloudOnly)});
    QVERIFY(catalogue->findChildren<LoadingDialog *>().isEmpty() ||
            !catalogue->findChild<LoadingDialog *>()->isVisible());
    const QString path = BookFixture::pathOf(book);
    if (!failAt.isEmpty()) {
        QVERIFY2(toastTexts(catalogue.get()).contains(refused),
                 qPrintable(toastTexts(catalogue.get()).join('|')));
        QCOMPARE(rowNamed(*catalogue->chapterModel(), QStringLiteral("第1卷")) >= 0, true);
        QCOMPARE(BookFixture::scalar(path, QStringLiteral("select count(*) from PnChapter where "
                                                          "isDelete = 1")),
                 qint64(0));
        QCOMPARE(volume->isDelete().toInt(), 0);
        QVERIFY(m_cloud->deletedSubs.isEmpty() && m_cloud->deletedChaps.isEmpty());
        return;
    }
    QCOMPARE(rowNamed(*catalogue->chapterModel(), QStringLiteral("第1卷")), -1);
    QCOMPARE(m_cloud->deletedSubs.size(), 1);
    QCOMPARE(m_cloud->deletedSubs.first().value("subId").toInteger(), 66);
    // The recycle bin holds every chapter, those fetched with the cloud's text.
    QCOMPARE(BookFixture::scalar(path, QStringLiteral("select count(*) from PnChapter where "
                                                      "isDelete = 1")),
             qint64(25));
    for (const auto &chapter : cloudOnly)
        QCOMPARE(chapter->getText(), chapter->name() + QStringLiteral("的云端文字"));
}

// The outline's deletion takes the same road: an entry whose text never came here is
// fetched first, and a failure leaves it with the reason.
void TestCatalogueWidget::deleteOutlineFetchesItsText_data()
{
    QTest::addColumn<DeletionTexts::Failure>("failure");
    QTest::addColumn<QString>("refused");
    QTest::newRow("text comes") << DeletionTexts::Failure::None << QString();
    QTest::newRow("kept text gone")
        << DeletionTexts::Failure::Gone
        << QStringLiteral("删除大纲【远景】失败，云端已没有章节【远景】的内容，请先拉取云端数据");
}

void TestCatalogueWidget::deleteOutlineFetchesItsText()
{
    QFETCH(DeletionTexts::Failure, failure);
    QFETCH(QString, refused);
    const auto book = makeBook();
    QVERIFY(book->setYunId(5));
    const auto entry = append(book->getOutline(), QStringLiteral("远景"));
    QVERIFY(entry);
    entry->setYunId(99);
    entry->setTextUpdatedAt(QDateTime()); // its text never came down
    QVERIFY(entry->isTextOnlyInCloud());
    auto catalogue = open(book);
    QVERIFY(catalogue);
    catalogue->findChild<QPushButton *>("outlines")->click();
    const int row = catalogue->outlineModel()->rowOf(entry);
    QVERIFY(row >= 0);
    if (failure != DeletionTexts::Failure::None)
        m_cloud->failAt = entry->name();
    m_cloud->failure = failure;
    select(view(*catalogue, "outlineListView"), row);
    QMenu *menu = catalogue->prepareOutlineMenu();
    catalogue->setMenuRunner([menu](QMenu *, const QPoint &) { return menu->actions().at(1); });
    QMetaObject::invokeMethod(catalogue.get(), "onOutlineItemMenu", Q_ARG(QPoint, QPoint()));

    QCOMPARE(m_cloud->fetched, QList<QStringList>{{QStringLiteral("远景")}});
    if (!refused.isEmpty()) {
        QVERIFY2(toastTexts(catalogue.get()).contains(refused),
                 qPrintable(toastTexts(catalogue.get()).join('|')));
        QCOMPARE(catalogue->outlineModel()->rowOf(entry), row);
        QCOMPARE(entry->isDelete().toInt(), 0);
        QVERIFY(m_cloud->deletedChaps.isEmpty());
        return;
    }
    QVERIFY(catalogue->outlineModel()->rowOf(entry) < 0);
    QCOMPARE(entry->isDelete().toInt(), 1);
    QCOMPARE(entry->getText(), QStringLiteral("远景的云端文字"));
    QCOMPARE(m_cloud->deletedChaps.size(), 1);
    QCOMPARE(m_cloud->deletedChaps.first().value("chapId").toInteger(), 99);
}

// The book's page closes while a volume's deletion waits for its texts: the fetch is told
// to end, and an answer that still comes deletes nothing.
void TestCatalogueWidget::closedCatalogueEndsItsDeletionFetch()
{
    const auto book = makeBook();
    QVERIFY(book->setYunId(5));
    const QList<QSharedPointer<OneChapter>> cloudOnly = volumeOfTextsInTheCloud(book);
    QVERIFY(!cloudOnly.isEmpty());
    auto catalogue = open(book);
    QVERIFY(catalogue);
    m_cloud->holdFetch = true;
    deleteRow(*catalogue, QStringLiteral("第1卷"));
    QCOMPARE(m_cloud->fetched.size(), 1);
    QVERIFY(m_cloud->fetchStop && !m_cloud->fetchStop->load());
    QVERIFY(m_cloud->heldFetch);
    // The first text is here, the others are on their way.
    QCOMPARE(m_cloud->textsAsked, QStringList{cloudOnly.first()->name()});
    QVERIFY(!cloudOnly.first()->isTextOnlyInCloud());

    catalogue.reset();
    // The service goes on with the fetch: closed with its page, it asks for no more texts,
    // stores none and never reports its end.
    m_cloud->heldFetch();
    QCoreApplication::processEvents();
    QCOMPARE(m_cloud->textsAsked, QStringList{cloudOnly.first()->name()});
    for (const auto &chapter : cloudOnly.mid(1))
        QVERIFY2(chapter->isTextOnlyInCloud(), qPrintable(chapter->name()));
    QCOMPARE(m_cloud->fetchesDone, 0);
    QVERIFY(m_cloud->fetchStop->load());
    const QString path = BookFixture::pathOf(book);
    for (const QString &table : {QStringLiteral("PnChapter"), QStringLiteral("PnSub")})
        QCOMPARE(BookFixture::scalar(
                     path, QStringLiteral("select count(*) from %1 where isDelete = 1").arg(table)),
                 qint64(0));
    QCOMPARE(book->getSubsections(false).at(1)->isDelete().toInt(), 0);
    QVERIFY(m_cloud->deletedSubs.isEmpty());
}

void TestCatalogueWidget::recycle()
{
    const auto book = makeBook();
    auto catalogue = open(book);
    QVERIFY(catalogue);
    auto *recycles = catalogue->findChild<QPushButton *>("recycles");
    QSignalSpy loaded(catalogue.get(), &CatalogueWidget::recycleLoaded);

    // Empty at first.
    recycles->click();
    QVERIFY(loaded.wait(5000));
    QPointer<EmptyDialog> empty = catalogue->findChild<EmptyDialog *>();
    QVERIFY(empty && empty->isVisible());

    ChapterListModel *model = catalogue->chapterModel();
    QVERIFY(model->removeItem(1, 2)); // 第2章
    const auto outline = book->getOutline();
    const QString plot = outline->getChapters(false).first()->name();
    QVERIFY(catalogue->outlineModel()->removeItem(0));
    recycles->click();
    QVERIFY(loaded.wait(5000));
    QTRY_VERIFY(!empty || !empty->isVisible());
    RecycleListModel *bin = catalogue->recycleModel();
    QCOMPARE(bin->rowCount(), 2);
    // The outline's header comes first.
    QCOMPARE(bin->subsectionAt(0), outline);

    // Restore the only deleted chapter of 第1卷: it is back last, and the header leaves the bin.
    const int header = rowNamed(*bin, "第1卷");
    bin->setGroupExpend(bin->rowPosition(header).x(), true);
    QListView *list = view(*catalogue, "recycleListView");
    select(list, header + 1);
    catalogue->setMenuRunner([](QMenu *menu, const QPoint &) { return menu->actions().at(0); });
    QMetaObject::invokeMethod(catalogue.get(), "onRecycleItemMenu", Q_ARG(QPoint, QPoint()));
    QCOMPARE(shape(book).at(1), QStringLiteral("第1卷:序章,第1章,第3章,第4章,第2章"));
    QCOMPARE(shape(BookFixture::reopen(book)).at(1), shape(book).at(1));
    QCOMPARE(bin->rowCount(), 1);
    QVERIFY(rowNamed(*model, "第2章") >= 0 || !model->isGroupExpend(1));

    // Restoring the outline's header brings its entry back to the outline, never to the chapters.
    select(list, 0);
    QMetaObject::invokeMethod(catalogue.get(), "onRecycleItemMenu", Q_ARG(QPoint, QPoint()));
    QCOMPARE(bin->rowCount(), 0);
    QCOMPARE(names(outline->getChapters(false)).last(), plot);
    QCOMPARE(shape(book).size(), 3);
    QVERIFY(catalogue->outlineModel()->rowOf(outline->getChapters(false).last()) >= 0);
}

void TestCatalogueWidget::recyclePurgeAndDeletedVolume()
{
    const auto book = makeBook();
    auto catalogue = open(book);
    QVERIFY(catalogue);
    ChapterListModel *model = catalogue->chapterModel();
    const qint64 firstId = book->getSubsections(false).at(1)->id().toLongLong();
    QVERIFY(model->removeItem(1, -1)); // 第1卷 and its five chapters
    QVERIFY(model->removeItem(0, 0));  // r1
    auto *recycles = catalogue->findChild<QPushButton *>("recycles");
    QSignalSpy loaded(catalogue.get(), &CatalogueWidget::recycleLoaded);
    recycles->click();
    QVERIFY(loaded.wait(5000));
    RecycleListModel *bin = catalogue->recycleModel();
    QListView *list = view(*catalogue, "recycleListView");
    catalogue->setMenuRunner([](QMenu *menu, const QPoint &) { return menu->actions().at(0); });

    // Restoring one chapter of the deleted volume brings the volume back as the last one.
    const int volumeHeader = rowNamed(*bin, "第1卷");
    bin->setGroupExpend(bin->rowPosition(volumeHeader).x(), true);
    select(list, rowNamed(*bin, "第3章"));
    QMetaObject::invokeMethod(catalogue.get(), "onRecycleItemMenu", Q_ARG(QPoint, QPoint()));
    QCOMPARE(shape(book), (QStringList{"作品相关:r2,r3", "第2卷:", "第1卷:第3章"}));
    QCOMPARE(shape(BookFixture::reopen(book)), shape(book));

    // Purging the header removes its deleted chapters only; the volume row stays.
    catalogue->setMenuRunner([](QMenu *menu, const QPoint &) { return menu->actions().at(1); });
    select(list, rowNamed(*bin, "第1卷"));
    QMetaObject::invokeMethod(catalogue.get(), "onRecycleItemMenu", Q_ARG(QPoint, QPoint()));
    const QString path = BookFixture::pathOf(book);
    QCOMPARE(BookFixture::scalar(path, "select count(*) from PnChapter where subId=?", {firstId}),
             qint64(1));
    QCOMPARE(BookFixture::scalar(path, "select count(*) from PnSub where id=?", {firstId}),
             qint64(1));
    QCOMPARE(rowNamed(*bin, "第1卷"), -1);
    QVERIFY(rowNamed(*bin, "作品相关") >= 0);
    QCOMPARE(shape(book), (QStringList{"作品相关:r2,r3", "第2卷:", "第1卷:第3章"}));
}

// 彻底删除 of a row whose cloud deletion waits reads the row's link from the file first. A
// read that fails purges nothing, asks the cloud nothing and says so; the row stays in the
// recycle bin with its text and its link, and purges once the file reads again. The file is
// locked by another program (every read and write fails), or only the link's columns cannot
// be read (the purge's own writes would go through).
void TestCatalogueWidget::purgeThatCannotReadTheLink_data()
{
    QTest::addColumn<bool>("header"); // the volume's header, else one chapter of it
    QTest::addColumn<bool>("locked"); // else a link column renamed away meanwhile
    QTest::newRow("chapter, file locked") << false << true;
    QTest::newRow("volume header, file locked") << true << true;
    QTest::newRow("chapter, link unreadable") << false << false;
    QTest::newRow("volume header, link unreadable") << true << false;
}

void TestCatalogueWidget::purgeThatCannotReadTheLink()
{
    QFETCH(bool, header);
    QFETCH(bool, locked);
    const auto created = makeBook();
    const QString path = BookFixture::pathOf(created);
    const qint64 volumeId = created->getSubsections(false).at(1)->id().toLongLong();
    // 第1卷 and its chapters are cloud records; the book opens again with them linked.
    BookFixture::exec(path, QStringLiteral("update PnSub set yunId = id + 500 where id = ?"),
                      {volumeId});
    BookFixture::exec(path,
                      QStringLiteral("update PnChapter set yunId = id + 900, yunMd5 = md5 "
                                     "where subId = ?"),
                      {volumeId});
    const auto book = BookFixture::reopen(created);
    QVERIFY(book);
    auto catalogue = open(book);
    QVERIFY(catalogue);
    const QString purged = header ? QStringLiteral("第1卷")
                                  : book->getSubsections(false).at(1)->getChapters().at(0)->name();
    // Deleted with their cloud copies unconfirmed: the rows keep their links in the bin.
    QVERIFY(catalogue->chapterModel()->removeItem(1, header ? -1 : 0));
    auto *recycles = catalogue->findChild<QPushButton *>("recycles");
    QSignalSpy loaded(catalogue.get(), &CatalogueWidget::recycleLoaded);
    recycles->click();
    QVERIFY(loaded.wait(5000));
    RecycleListModel *bin = catalogue->recycleModel();
    QListView *list = view(*catalogue, "recycleListView");
    bin->setGroupExpend(bin->rowPosition(rowNamed(*bin, "第1卷")).x(), true);
    catalogue->setMenuRunner([](QMenu *menu, const QPoint &) { return menu->actions().at(1); });
    const QString linked = QStringLiteral(
        "select count(*) from PnChapter where subId = ? and isDelete = 1 and yunId > 0");
    const qint64 before = BookFixture::scalar(path, linked, {volumeId});
    QVERIFY(before >= 1);

    // The link read of the volume's header, or of the chapter.
    const QString table = header ? QStringLiteral("PnSub") : QStringLiteral("PnChapter");
    const QString column =
        header ? QStringLiteral("yunUpdatedAt") : QStringLiteral("yunTextUpdatedAt");
    {
        std::unique_ptr<LockedFile> lock;
        if (locked) {
            lock = std::make_unique<LockedFile>(path);
            QVERIFY(lock->isLocked());
        } else {
            BookFixture::exec(
                path,
                QStringLiteral("alter table %1 rename column %2 to unread").arg(table, column));
        }
        QVERIFY(rowNamed(*bin, purged) >= 0);
        select(list, rowNamed(*bin, purged));
        QMetaObject::invokeMethod(catalogue.get(), "onRecycleItemMenu", Q_ARG(QPoint, QPoint()));
        const QStringList told = toastTexts(catalogue.get()).filter(QStringLiteral("失败"));
        QVERIFY2(told.size() == 1 && told.first().contains(purged),
                 qPrintable(toastTexts(catalogue.get()).join(u'|')));
    }
    if (!locked)
        BookFixture::exec(
            path, QStringLiteral("alter table %1 rename column unread to %2").arg(table, column));
    QVERIFY(m_cloud->deletedChaps.isEmpty() && m_cloud->deletedSubs.isEmpty());
    QCOMPARE(BookFixture::scalar(path, linked, {volumeId}), before);
    QVERIFY(rowNamed(*bin, purged) >= 0);

    // The file reads again: the purge goes, and asks the cloud.
    select(list, rowNamed(*bin, purged));
    QMetaObject::invokeMethod(catalogue.get(), "onRecycleItemMenu", Q_ARG(QPoint, QPoint()));
    QCOMPARE(rowNamed(*bin, purged), -1);
    QCOMPARE(m_cloud->deletedChaps.size() + m_cloud->deletedSubs.size(), 1);
    QCOMPARE(BookFixture::scalar(path, linked, {volumeId}), before - (header ? before : 1));
}

// The bin shows the volumes whose read was checked on the worker: a file locked
// by another program once that read is done is not taken for an empty bin.
void TestCatalogueWidget::recycleShowsTheCheckedRead()
{
    const auto book = makeBook();
    auto catalogue = open(book);
    QVERIFY(catalogue);
    QVERIFY(catalogue->chapterModel()->removeItem(1, 2)); // 第2章
    const QString path = BookFixture::pathOf(book);
    auto *recycles = catalogue->findChild<QPushButton *>("recycles");
    QSignalSpy loaded(catalogue.get(), &CatalogueWidget::recycleLoaded);
    recycles->click();
    // The worker's read is done; its result waits in this thread's queue.
    QThreadPool::globalInstance()->waitForDone();
    LockedFile lock(path);
    QVERIFY(lock.isLocked());
    const bool shown = loaded.wait(5000) || loaded.count() > 0;
    const RecycleListModel *bin = catalogue->recycleModel();
    const QPointer<EmptyDialog> empty = catalogue->findChild<EmptyDialog *>();
    const bool emptyShown = empty && empty->isVisible();
    lock.release();
    QVERIFY(shown);
    QVERIFY(!emptyShown);
    QVERIFY(bin);
    QVERIFY(rowNamed(*bin, "第1卷") >= 0);
}

// Volume names and the service's messages reach the failure toasts as written,
// never as markup.
void TestCatalogueWidget::toastsShowNamesAsWritten()
{
    const auto book = makeBook();
    QVERIFY(book->setYunId(5));
    const QString name = QStringLiteral("<b>上卷</b>");
    const auto volume = book->getSubsections(false).at(1);
    volume->setName(name);
    volume->setYunId(66);
    auto catalogue = open(book);
    QVERIFY(catalogue);
    ChapterListModel *model = catalogue->chapterModel();
    QListView *list = view(*catalogue, "chapterListView");
    const QString path = BookFixture::pathOf(book);
    const auto shownToasts = [&] {
        QStringList texts;
        for (ToastDialog *toast : catalogue->window()->findChildren<ToastDialog *>())
            texts << ShownPlain::shown(toast);
        return texts;
    };
    const auto deleteVolume = [&] {
        select(list, rowNamed(*model, name));
        QMenu *menu = catalogue->prepareChapterMenu();
        catalogue->setMenuRunner([menu](QMenu *, const QPoint &) { return menu->actions().at(1); });
        QMetaObject::invokeMethod(catalogue.get(), "onChapterItemMenu",
                                  Q_ARG(QPoint, QPoint(5, 5)));
    };

    // The file refuses the deletion.
    BookFixture::exec(path, QStringLiteral("create trigger refuse before update of isDelete on "
                                           "PnSub begin select raise(abort, 'refused'); end"));
    deleteVolume();
    QVERIFY(rowNamed(*model, name) >= 0);
    QVERIFY2(shownToasts().contains(QStringLiteral("删除【%1】失败").arg(name)),
             qPrintable(shownToasts().join('|')));
    BookFixture::exec(path, QStringLiteral("drop trigger refuse"));

    // Deleted here, refused by the service with a message of its own.
    m_cloud->replyOk = false;
    m_cloud->replyMessage = QStringLiteral("<i>服务繁忙</i>");
    deleteVolume();
    QCOMPARE(rowNamed(*model, name), -1);
    QVERIFY2(shownToasts().contains(
                 QStringLiteral("删除分卷【%1】的云端数据失败，<i>服务繁忙</i>").arg(name)),
             qPrintable(shownToasts().join('|')));

    // Restoring it is refused by the file.
    auto *recycles = catalogue->findChild<QPushButton *>("recycles");
    QSignalSpy loaded(catalogue.get(), &CatalogueWidget::recycleLoaded);
    recycles->click();
    QVERIFY(loaded.wait(5000));
    BookFixture::exec(path, QStringLiteral("create trigger refuse before update of isDelete on "
                                           "PnSub begin select raise(abort, 'refused'); end"));
    RecycleListModel *bin = catalogue->recycleModel();
    select(view(*catalogue, "recycleListView"), rowNamed(*bin, name));
    catalogue->setMenuRunner([](QMenu *menu, const QPoint &) { return menu->actions().at(0); });
    QMetaObject::invokeMethod(catalogue.get(), "onRecycleItemMenu", Q_ARG(QPoint, QPoint()));
    BookFixture::exec(path, QStringLiteral("drop trigger refuse"));
    QVERIFY2(shownToasts().contains(QStringLiteral("恢复分卷【%1】失败").arg(name)),
             qPrintable(shownToasts().join('|')));
    QTest::qWait(400);
    saveShot(catalogue->window(), QStringLiteral("catalogue-markuptoasts"));
    // The list's tooltip names the volume as written too.
    QVERIFY(ShownPlain::shown(bin->index(rowNamed(*bin, name)).data(Qt::ToolTipRole).toString(),
                              Qt::AutoText)
                .startsWith(name));
}

void TestCatalogueWidget::cloudRefusals()
{
    const auto book = makeBook();
    auto catalogue = open(book);
    QVERIFY(catalogue);
    auto *download = catalogue->findChild<QToolButton *>("downloadBook");
    auto *upload = catalogue->findChild<QPushButton *>("uploadBook");

    download->click();
    QVERIFY(toastTexts(catalogue.get()).contains(QStringLiteral("当前书籍未上传云端")));
    QVERIFY(m_cloud->syncs.isEmpty());

    QVERIFY(book->setYunId(9));
    book->getSyncState().start(QStringLiteral("上传云端"));
    download->click();
    upload->click();
    QCOMPARE(
        toastTexts(catalogue.get()).count(QStringLiteral("书籍《测试书》正在上传云端，请稍后")), 2);
    QVERIFY(m_cloud->syncs.isEmpty());
    book->getSyncState().setRunning(false);

    m_confirmAnswer = false;
    catalogue->pullMenu()->actions().at(1)->trigger();
    QCOMPARE(m_confirmTexts.size(), 1);
    QVERIFY(m_confirmTexts.first().startsWith(QStringLiteral("全量拉取|")));
    QVERIFY(m_cloud->syncs.isEmpty());

    m_confirmAnswer = true;
    catalogue->pullMenu()->actions().at(1)->trigger();
    upload->click();
    QCOMPARE(m_cloud->syncs.size(), 2);
    QVERIFY(m_cloud->syncs.at(0).pull && m_cloud->syncs.at(0).full && !m_cloud->syncs.at(0).upload);
    QVERIFY(!m_cloud->syncs.at(1).pull && m_cloud->syncs.at(1).upload);
}

void TestCatalogueWidget::syncProgress()
{
    const auto book = makeBook();
    auto first = open(book);
    auto second = open(book);
    QVERIFY(first && second);
    BookSyncState &state = book->getSyncState();
    const auto post = [&](bool running, const QString &text, const QString &message) {
        state.setTitle(QStringLiteral("拉取云端"));
        state.setProgress(0.5f, text);
        state.setMessage(message);
        state.setRunning(running);
        EventBus::post(BusEvent::bookSyncStateChanged, book.data());
    };
    const auto loadingText = [&]() -> QString {
        for (QWidget *w :
             {static_cast<QWidget *>(first.get()), static_cast<QWidget *>(second.get())})
            for (LoadingDialog *d : w->findChildren<LoadingDialog *>())
                if (d->isVisible())
                    return d->text();
        return QStringLiteral("<none>");
    };
    const auto doneToasts = [&] {
        return toastTexts(first.get()).count(QStringLiteral("拉取云端完成")) +
               toastTexts(second.get()).count(QStringLiteral("拉取云端完成"));
    };

    post(true, QStringLiteral("拉取分卷"), QString());
    QCOMPARE(loadingText(), QStringLiteral("拉取分卷"));
    post(true, QStringLiteral("拉取章节 3/9"), QString());
    QCOMPARE(loadingText(), QStringLiteral("拉取章节 3/9"));
    // The lists show the book as the run left it; their rows keep their entries.
    QSignalSpy reset(first->chapterModel(), &QAbstractItemModel::layoutChanged);
    post(false, QString(), QString());
    QTRY_COMPARE(loadingText(), QStringLiteral("<none>"));
    QCOMPARE(doneToasts(), 1);
    QCOMPARE(reset.count(), 1);

    // A failed run closes the dialog and reloads, but claims nothing.
    for (ToastDialog *toast : first->findChildren<ToastDialog *>())
        delete toast;
    for (ToastDialog *toast : second->findChildren<ToastDialog *>())
        delete toast;
    post(true, QStringLiteral("拉取分卷"), QString());
    post(false, QString(), QStringLiteral("● 网络错误\n"));
    QTRY_COMPARE(loadingText(), QStringLiteral("<none>"));
    QCOMPARE(doneToasts(), 0);
    QCOMPARE(reset.count(), 2);
}

void TestCatalogueWidget::destroyedDuringPull()
{
    const auto book = makeBook();
    QVERIFY(book->setYunId(9));
    auto catalogue = open(book);
    QVERIFY(catalogue);
    m_cloud->holdDone = true;
    ConflictItem conflict;
    conflict.chapter = book->getSubsections(false).at(1)->getChapters(false).first();
    std::thread worker;
    QPointer<CatalogueWidget> watch(catalogue.get());
    // While the pull waits, the page closes; the engine finishes later on a worker thread.
    m_cloud->onHold = [&] {
        QTimer::singleShot(0, [&] {
            catalogue.reset();
            worker =
                std::thread([this, conflict] { m_cloud->heldDone(m_cloud->heldBook, {conflict}); });
        });
    };
    auto *download = catalogue->findChild<QToolButton *>("downloadBook");
    QTimer::singleShot(0, download, &QToolButton::click);
    QTRY_VERIFY(worker.joinable());
    worker.join();
    QTest::qWait(50);
    QVERIFY(!watch);
    QCOMPARE(m_cloud->syncs.size(), 1);
    QCOMPARE(m_cloud->conflictDialogs, 0);
}

void TestCatalogueWidget::conflictsAfterPull()
{
    const auto book = makeBook();
    QVERIFY(book->setYunId(9));
    auto catalogue = open(book);
    QVERIFY(catalogue);
    ConflictItem conflict;
    conflict.chapter = book->getSubsections(false).at(1)->getChapters(false).first();
    m_cloud->conflictsToFind = {conflict};
    catalogue->findChild<QToolButton *>("downloadBook")->click();
    QCOMPARE(m_cloud->conflictDialogs, 1);
    m_cloud->conflictsToFind.clear();
    catalogue->pullMenu()->actions().at(0)->trigger();
    QCOMPARE(m_cloud->conflictDialogs, 1);
    QCOMPARE(m_cloud->syncs.size(), 2);

    // An upload that met chapters changed on both sides offers them as a pull does. The
    // engine answers on a worker thread: the offer comes on the GUI thread, and none comes
    // once the catalogue has gone.
    m_cloud->holdDone = true;
    const auto answerFromWorker = [this, conflict] {
        std::thread worker([this, conflict] { m_cloud->heldDone(m_cloud->heldBook, {conflict}); });
        worker.join();
        QCoreApplication::sendPostedEvents();
    };
    catalogue->findChild<QPushButton *>("uploadBook")->click();
    QCOMPARE(m_cloud->syncs.size(), 3);
    QVERIFY(m_cloud->syncs.last().upload && !m_cloud->syncs.last().pull);
    answerFromWorker();
    QCOMPARE(m_cloud->conflictDialogs, 2);
    QCOMPARE(m_cloud->conflictThreads.last(), QThread::currentThread());
    catalogue->findChild<QPushButton *>("uploadBook")->click();
    QCOMPARE(m_cloud->syncs.size(), 4);
    catalogue.reset();
    answerFromWorker();
    QCOMPARE(m_cloud->conflictDialogs, 2);
}

void TestCatalogueWidget::nameBeingTyped_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<bool>("escape");  // the author ends the name with Esc, not Enter
    QTest::addColumn<QString>("name"); // the renamed chapter's name afterwards
    QTest::addColumn<int>("resets");   // of the chapter list, once the name has ended
    QTest::newRow("nothing") << "" << false << "abc" << 0;
    QTest::newRow("a sync run ends") << "run" << false << "abc" << 1;
    QTest::newRow("a sync run ends, Esc") << "run" << true << "第2章" << 1;
    // The lists alone: their reload waits for the name. Where the chapter's tab opens, over
    // the edit page, is tst_editpagecloud's table of tabs the program shows.
    QTest::newRow("the open-chapter event, the lists' reload") << "open" << false << "abc" << 1;
    QTest::newRow("the pull moved the chapter to the recycle bin")
        << "recycled" << false << "第2章" << 1;
    // The click (on a button that takes no keyboard) ends the name as a click elsewhere.
    QTest::newRow("倒序 clicked") << "sort" << false << "ab" << 1;
    QTest::newRow("新建章节 escaped before") << "new chapter" << false << "abc" << 0;
    // The conflict window takes the keyboard: it opens once the name has ended.
    QTest::newRow("a pull finding chapters changed on both sides")
        << "conflicts" << false << "abc" << 0;
}

// The author renames 第2章 in place, typing "ab", then "c" once something else happened, and
// ends the name: every key goes to what has the keyboard. The lists wait for the name, which
// keeps every key until the author ends it; then they reload, and the keyboard stays in the
// list. A name is saved only on the row it was typed on, and a chapter opens only when its
// first name was typed.
void TestCatalogueWidget::nameBeingTyped()
{
    QFETCH(QString, meanwhile);
    QFETCH(bool, escape);
    QFETCH(QString, name);
    QFETCH(int, resets);
    const auto book = makeBook();
    auto catalogue = open(book);
    QVERIFY(catalogue);
    catalogue->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(catalogue.get()));
    ChapterListModel *model = catalogue->chapterModel();
    for (int v = 0; v < model->subsectionCount(); ++v)
        model->setGroupExpend(v, true);
    QListView *list = view(*catalogue, "chapterListView");
    const auto volume = book->getSubsections(false).at(1);
    const auto chapter = volume->getChapters(false).at(2);
    QCOMPARE(chapter->name(), QStringLiteral("第2章"));
    QSignalSpy opened(catalogue.get(), &CatalogueWidget::onOpenChapter);
    const auto typeToFocus = [](const QString &keys) {
        for (const QChar key : keys)
            if (QWidget *target = QApplication::focusWidget())
                QTest::keyClick(target, key.toLatin1());
    };
    const auto naming = [] { return qobject_cast<QLineEdit *>(QApplication::focusWidget()); };

    if (meanwhile == QLatin1String("new chapter")) {
        auto *button = catalogue->findChild<QPushButton *>("newChapter");
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        QTRY_VERIFY(naming());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!catalogue->isNaming());
        QCoreApplication::sendPostedEvents();
    }
    select(list, rowNamed(*model, QStringLiteral("第2章")));
    catalogue->setMenuRunner([&catalogue](QMenu *, const QPoint &) {
        return catalogue->prepareChapterMenu()->actions().at(2); // 重命名
    });
    QMetaObject::invokeMethod(catalogue.get(), "onChapterItemMenu", Q_ARG(QPoint, QPoint()));
    QTRY_VERIFY(naming());
    // A reset would close the editor unsaved: the lists' reloads keep their rows instead,
    // the name editor's with them (reloads counts both).
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);
    QSignalSpy relaid(model, &QAbstractItemModel::layoutChanged);
    const auto reloads = [&reset, &relaid] { return int(reset.count() + relaid.count()); };
    typeToFocus(QStringLiteral("ab"));

    BookSyncState &state = book->getSyncState();
    const auto runEnds = [&] {
        state.setTitle(QStringLiteral("拉取云端"));
        state.setRunning(false);
        EventBus::post(BusEvent::bookSyncStateChanged, book.data());
    };
    if (meanwhile == QLatin1String("run")) {
        runEnds();
    } else if (meanwhile == QLatin1String("open")) {
        QSharedPointer<OneChapter> first = volume->getChapters(false).at(1);
        EventBus::post(BusEvent::openChapter, &first);
    } else if (meanwhile == QLatin1String("recycled")) {
        QVERIFY(chapter->deleteThisChapter());
        volume->removeLoadedChapter(chapter);
        runEnds();
    } else if (meanwhile == QLatin1String("conflicts")) {
        QVERIFY(book->setYunId(9));
        ConflictItem conflict;
        conflict.chapter = volume->getChapters(false).at(1);
        m_cloud->conflictsToFind = {conflict};
        auto *pull = catalogue->findChild<QToolButton *>("downloadBook");
        QTest::mouseClick(pull, Qt::LeftButton, {}, QPoint(8, pull->height() / 2));
        QCOMPARE(m_cloud->syncs.size(), 1);
        QCOMPARE(m_cloud->conflictDialogs, 0);
    } else if (meanwhile == QLatin1String("sort")) {
        auto *sort = catalogue->findChild<QToolButton *>("sort");
        QTest::mouseClick(sort, Qt::LeftButton, {}, sort->rect().center());
        QVERIFY(model->isReverse());
    }
    QCoreApplication::sendPostedEvents();
    // Rows gone under the name move its editor with its row, and nothing more.
    const int whileNaming = int(relaid.count());
    QCOMPARE(whileNaming, meanwhile == QLatin1String("recycled") ? 1 : 0);
    if (meanwhile != QLatin1String("sort")) {
        QCOMPARE(reset.count(), 0);
        QVERIFY(naming());
        typeToFocus(QStringLiteral("c"));
        QTest::keyClick(QApplication::focusWidget(), escape ? Qt::Key_Escape : Qt::Key_Return);
    }
    // Enter and Esc end the editor from the event loop.
    QTRY_VERIFY(!catalogue->isNaming());
    QTRY_COMPARE(reloads() - whileNaming, resets);
    QCOMPARE(chapter->name(), name);
    QCOMPARE(QApplication::focusWidget(), list);
    QCOMPARE(opened.count(), 0);
    QTRY_COMPARE(m_cloud->conflictDialogs, meanwhile == QLatin1String("conflicts") ? 1 : 0);
    QCOMPARE(shape(BookFixture::reopen(book)), shape(book));
    if (meanwhile == QLatin1String("recycled")) {
        QCOMPARE(rowNamed(*model, QStringLiteral("第2章")), -1);
        QVERIFY(
            toastTexts(catalogue.get()).contains(QStringLiteral("修改章节名称失败：已移入回收站")));
    }
}

PN_TEST_MAIN(TestCatalogueWidget)
#include "tst_cataloguewidget.moc"
