// The edit page's cloud button against the real local service: the state it shows follows
// the current chapter after uploads started elsewhere, after conflict decisions and after
// pulls; with two book files of one account, as two computers share a book.
#include "tests/editpage/editpagefixture.h"

#include "book/bookmanager.h"
#include "book/booksyncstate.h"
#include "book/booktypes.h"
#include "book/chapterdocxmaker.h"
#include "core/busevent.h"
#include "core/eventbus.h"
#include "core/settingutil.h"
#include "editor/conflictdealdialog.h"
#include "editor/typingpause.h"
#include "editpage/cataloguewidget.h"
#include "editpage/chapterlistmodel.h"
#include "editpage/editpageform.h"
#include "editpage/recyclelistmodel.h"
#include "net/cloudjobs.h"
#include "net/cloudmanager.h"
#include "net/cloudutil.h"
#include "net/httpclient.h"
#include "net/user.h"
#include "tests/editor/screenshot.h"
#include "tests/net/servicerequests.h"
#include "tests/support/cloudstate.h"
#include "tests/support/cloudtext.h"
#include "tests/support/servicefixture.h"
#include "tests/support/testworld.h"
#include "ui/framework/toastdialog.h"
#include "widgets/svgtoolbutton.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QNetworkReply>
#include <QPixmap>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QSemaphore>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThreadPool>
#include <QTimer>
#include <QWindow>

using namespace EditorFixture;
using namespace EditPageFixture;

namespace {

// The edit page's clock stands still while the idle upload is on: the upload after a pause
// comes when the test moves the clock, never on its own.
struct StillClock
{
    QDateTime now = QDateTime::currentDateTime();
    StillClock()
    {
        EditPage::setClock([this] { return now; });
        SettingUtil::setIdleCloud(true);
    }
    ~StillClock()
    {
        EditPage::setClock({});
        SettingUtil::setIdleCloud(false);
    }
    Q_DISABLE_COPY_MOVE(StillClock)
};

// The texts of the notices shown in the widget's window that are not closing.
QStringList toastTexts(QWidget *widget)
{
    QStringList texts;
    for (ToastDialog *toast : widget->window()->findChildren<ToastDialog *>())
        if (!toast->isClosing())
            texts << toast->text();
    return texts;
}

// Types the keys through the window, as the window system sends them to whatever holds
// the keyboard.
void typeIntoWindow(QWindow *window, const QString &keys)
{
    for (const QChar key : keys)
        QTest::keyClick(window, key.toLatin1());
}

// The book's page in its window with one chapter open in a tab and its editor focused, as
// the author works in it.
class ChapterPage : public WritingPage
{
public:
    ChapterPage(const QSharedPointer<OneBook> &book, const QString &name)
        : WritingPage(book)
        , chapter(chapterNamed(book, name))
    {}
    bool open()
    {
        if (!chapter || !Host::open())
            return false;
        editor = openChapter(chapter);
        return editor;
    }
    SvgToolButton *cloudButton() const { return page->form()->cloudDownload; }

    const QSharedPointer<OneChapter> chapter;
    ChapterEdit *editor = nullptr;
};

// The chapter row's cloud-state icon in the catalogue's chapter list: as the window last
// painted it (shown) and as the row draws now (drawn).
class RowIcon
{
public:
    RowIcon(QListView *view, const QModelIndex &row)
        : m_view(view)
    {
        const QRect rect = view->visualRect(row);
        // Where the row's delegate puts the icon: 10 pixels in, centred, 16 wide.
        m_area =
            QRect(view->viewport()->mapTo(
                      view->window(), QPoint(rect.left() + 10, rect.top() + rect.height() / 2 - 8)),
                  QSize(16, 16));
    }
    QImage shown() const
    {
        QWidget *window = m_view->window();
        return window->screen()
            ->grabWindow(window->winId(), m_area.x(), m_area.y(), m_area.width(), m_area.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }
    QImage drawn() const
    {
        return m_view->window()->grab(m_area).toImage().convertToFormat(QImage::Format_RGB32);
    }
    bool current() const { return shown() == drawn(); }

private:
    QListView *m_view;
    QRect m_area;
};

// Counts the ends of the book's sync runs as the book's pages hear them: each sync-state
// event that finds no run going. Subscribed after the page, it hears each event after it.
class RunEnds : public QObject
{
    Q_OBJECT
public:
    explicit RunEnds(const QSharedPointer<OneBook> &book)
        : m_book(book)
    {
        EventBus::subscribe(this, {BusEvent::bookSyncStateChanged});
    }
    ~RunEnds() override { EventBus::unsubscribe(this); }
    int count = 0;
public Q_SLOTS:
    void onEventBus(int, void *msg)
    {
        if (msg == m_book.data() && !m_book->getSyncState().snapshot().running)
            ++count;
    }

private:
    const QSharedPointer<OneBook> m_book;
};

} // namespace

class TestEditPageCloud : public QObject
{
    Q_OBJECT

    ServiceFixture m_service;
    qint64 m_userId = 0;
    QSharedPointer<OneBook> m_book;
    QSharedPointer<OneBook> m_here; // this computer's copy in the two-computer tests

    // A whole-book run as the catalogue or the shelf starts it; false when it failed.
    bool syncBook(bool pull, bool upload)
    {
        bool done = false;
        CloudManager::syncCloudBook(
            m_book, pull, upload, false,
            [&done](QSharedPointer<OneBook>, QList<ConflictItem>) { done = true; });
        return QTest::qWaitFor([&done] { return done; }, 30000) &&
               m_book->getSyncState().snapshot().message.isEmpty();
    }
    // A whole-book run of any book; the book's message after it ("<timeout>" when it hung).
    static QString runSync(const QSharedPointer<OneBook> &book, bool pull, bool upload, bool full)
    {
        bool done = false;
        CloudManager::syncCloudBook(
            book, pull, upload, full,
            [&done](QSharedPointer<OneBook>, QList<ConflictItem>) { done = true; });
        if (!QTest::qWaitFor([&done] { return done; }, 30000))
            return QStringLiteral("<timeout>");
        return book->getSyncState().snapshot().message;
    }
    // The other computer: the test book, uploaded, with a text in each of its chapters.
    QSharedPointer<OneBook> otherComputer()
    {
        for (const QString &name : {QStringLiteral("第1章"), QStringLiteral("第2章")})
            if (!chapterNamed(m_book, name)->setText(name + QStringLiteral("的云端文字")))
                return {};
        if (!runSync(m_book, false, true, false).isEmpty() || m_book->getYunId() < 1)
            return {};
        return m_book;
    }
    // This computer's copy of the other's cloud book, as the shelf makes it, pulled once
    // (full: with the texts; otherwise the texts stay in the cloud until opened).
    QSharedPointer<OneBook> thisComputer(const QSharedPointer<OneBook> &other, bool full)
    {
        m_here = BookManager::creteOneBook(other->getBookName(), CloudUtil::getUserId(), QPixmap(),
                                           QString(), true, other->getYunId(), QString(), QString(),
                                           QString());
        if (!m_here || !runSync(m_here, true, false, full).isEmpty())
            return {};
        return m_here;
    }
    // The other computer's catalogue deletes the chapters: the recycle bin, then the cloud.
    static bool deleteOnOther(const QList<QSharedPointer<OneChapter>> &chapters)
    {
        QList<UploadChap> records;
        for (const auto &chapter : chapters) {
            const auto volume = chapter->getSubsection().toStrongRef();
            UploadChap record;
            record.setChapId(chapter->yunId().toLongLong());
            record.setSubId(volume->yunId().toLongLong());
            records << record;
            if (!chapter->deleteThisChapter())
                return false;
            volume->removeLoadedChapter(chapter);
        }
        bool done = false, ok = false;
        CloudUtil::deleteUserChaps(records, [&](bool success, const QString &) {
            ok = success;
            done = true;
        });
        return QTest::qWaitFor([&done] { return done; }, 30000) && ok;
    }
    // The catalogue's "拉取云端数据" button; returns once the pull has ended.
    static bool pullFromCatalogue(EditPage *page)
    {
        auto *button =
            page->catalogueWidget()->findChild<QAbstractButton *>(QStringLiteral("downloadBook"));
        if (!button || !QTest::qWaitFor([button] { return button->isEnabled(); }, 5000))
            return false;
        button->click();
        const QSharedPointer<OneBook> book = page->getBook();
        return QTest::qWaitFor([book] { return !book->getSyncState().snapshot().running; }, 30000);
    }
    // Double-clicks the chapter's row in the catalogue's chapter list.
    static bool doubleClickInCatalogue(EditPage *page, const QString &name)
    {
        auto *view =
            page->catalogueWidget()->findChild<QListView *>(QStringLiteral("chapterListView"));
        ChapterListModel *model = page->catalogueWidget()->chapterModel();
        if (!view || !model)
            return false;
        // Every volume opened, as the author unfolds the one holding the chapter.
        const int volumes = int(page->getBook()->getSubsections(false).size());
        for (int volume = 0; volume < volumes; ++volume)
            model->setGroupExpend(volume, true);
        const int row = CatalogueFixture::rowNamed(*model, name);
        if (row < 0)
            return false;
        const QModelIndex index = model->index(row, 0);
        view->scrollTo(index);
        const QPoint centre = view->visualRect(index).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centre);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, centre);
        return true;
    }
    // The catalogue's 删除 of the chapter's row, the author confirming; false when the row
    // or the entry is missing.
    static bool deleteInCatalogue(EditPage *page, const QString &name)
    {
        CatalogueWidget *catalogue = page->catalogueWidget();
        auto *view = catalogue->findChild<QListView *>(QStringLiteral("chapterListView"));
        ChapterListModel *model = catalogue->chapterModel();
        if (!view || !model)
            return false;
        const int volumes = int(page->getBook()->getSubsections(false).size());
        for (int volume = 0; volume < volumes; ++volume)
            model->setGroupExpend(volume, true);
        const int row = CatalogueFixture::rowNamed(*model, name);
        if (row < 0)
            return false;
        view->clearSelection();
        view->setCurrentIndex(model->index(row, 0));
        view->selectionModel()->select(model->index(row, 0), QItemSelectionModel::Select);
        catalogue->setConfirm(
            [](const QString &, const QString &, const QPoint &) { return true; });
        bool found = false;
        catalogue->setMenuRunner([&found](QMenu *menu, const QPoint &) -> QAction * {
            for (QAction *action : menu->actions())
                if (action->text() == QStringLiteral("删除") && action->isVisible()) {
                    found = true;
                    return action;
                }
            return nullptr;
        });
        QMetaObject::invokeMethod(catalogue, "onChapterItemMenu", Q_ARG(QPoint, QPoint(5, 5)));
        return found;
    }
    // The chapter of that name in the book's recycle bin, as the recycle list reads it.
    static QSharedPointer<OneChapter> recycledNamed(const QSharedPointer<OneBook> &book,
                                                    const QString &name)
    {
        for (const auto &volume : book->getHasDeletedChaptersSubs())
            for (const auto &chapter : volume->getDeletedChapters(true))
                if (chapter->name() == name)
                    return chapter;
        return {};
    }
    // Opens the catalogue's recycle bin; the row of that name there, -1 when it is missing.
    static int recycleRow(EditPage *page, const QString &name)
    {
        CatalogueWidget *catalogue = page->catalogueWidget();
        auto *recycles = catalogue->findChild<QAbstractButton *>(QStringLiteral("recycles"));
        if (!recycles)
            return -1;
        QSignalSpy loaded(catalogue, &CatalogueWidget::recycleLoaded);
        recycles->click();
        if (!loaded.wait(10000) || !catalogue->recycleModel())
            return -1;
        // Every volume unfolded, as the author opens the one holding the chapter.
        RecycleListModel *bin = catalogue->recycleModel();
        for (int volume = 0; volume < int(bin->getSubsections().size()); ++volume)
            bin->setGroupExpend(volume, true);
        return CatalogueFixture::rowNamed(*bin, name);
    }
    // The recycle bin's 恢复 of the chapter's row; false when the row is missing.
    static bool restoreInCatalogue(EditPage *page, const QString &name)
    {
        const int row = recycleRow(page, name);
        if (row < 0)
            return false;
        CatalogueWidget *catalogue = page->catalogueWidget();
        auto *view = catalogue->findChild<QListView *>(QStringLiteral("recycleListView"));
        const QModelIndex index = catalogue->recycleModel()->index(row, 0);
        view->clearSelection();
        view->setCurrentIndex(index);
        view->selectionModel()->select(index, QItemSelectionModel::Select);
        bool found = false;
        catalogue->setMenuRunner([&found](QMenu *menu, const QPoint &) -> QAction * {
            for (QAction *action : menu->actions())
                if (action->text() == QStringLiteral("恢复")) {
                    found = true;
                    return action;
                }
            return nullptr;
        });
        QMetaObject::invokeMethod(catalogue, "onRecycleItemMenu", Q_ARG(QPoint, QPoint()));
        return found;
    }
    // The texts of the live chapters of that name in the book's cloud copy.
    QStringList cloudTextsOf(const QSharedPointer<OneBook> &copy, const QString &name)
    {
        QStringList texts;
        for (const CloudState::Volume &volume :
             CloudState::volumes(m_service, CloudUtil::getUserId(), copy->getYunId())) {
            if (volume.deleted)
                continue;
            for (const CloudState::Chapter &chapter : volume.chapters)
                if (chapter.name == name)
                    texts << chapter.text();
        }
        return texts;
    }
    // The service's next answer to a chapter text request: the body given, as it is (an
    // ordinary answer when null).
    bool replyOnce(const QString &body)
    {
        QJsonObject fields{
            {QStringLiteral("path"), QStringLiteral("cloud/action/getUserChapText")}};
        if (!body.isNull())
            fields.insert(QStringLiteral("body"), body);
        return m_service.control(QStringLiteral("reply-once"), fields)
            .value(QStringLiteral("success"))
            .toBool();
    }
    // The service's next answer to a chapter's pull (its text fetched when it is opened)
    // comes after delayMs: an ordinary one, or with fails a 503.
    bool holdChapterPull(int delayMs, bool fails = false)
    {
        QJsonObject fields{{QStringLiteral("path"), QStringLiteral("cloud/action/getUserChap")},
                           {QStringLiteral("delayMs"), delayMs}};
        if (fails) {
            fields.insert(QStringLiteral("status"), 503);
            fields.insert(QStringLiteral("body"), QStringLiteral("unavailable"));
        }
        return m_service.control(QStringLiteral("reply-once"), fields)
            .value(QStringLiteral("success"))
            .toBool();
    }
    // The service holds its next chapter text request unanswered until the client gives up.
    bool stallOnce()
    {
        return m_service
            .control(QStringLiteral("stall-once"),
                     {{QStringLiteral("path"), QStringLiteral("cloud/action/getUserChapText")}})
            .value(QStringLiteral("success"))
            .toBool();
    }
    // Uses up the answers set for text requests that never came: asks for the chapter's text,
    // each held request given up after a moment, until one is answered as usual.
    static bool drainTextAnswers(qint64 chapId)
    {
        const int transferTimeout = HttpClient::transferTimeout();
        const auto restore =
            qScopeGuard([transferTimeout] { HttpClient::setTransferTimeout(transferTimeout); });
        HttpClient::setTransferTimeout(500);
        for (int attempt = 0; attempt < 10; ++attempt) {
            bool done = false, ok = false;
            CloudUtil::getUserChapText(chapId, [&](const QString &, bool success, const QString &) {
                ok = success;
                done = true;
            });
            if (!QTest::qWaitFor([&done] { return done; }, 30000))
                return false;
            if (ok)
                return true;
        }
        return false;
    }
    // No cloud job runs, the deletions' text fetches included.
    static bool waitForCloudIdle()
    {
        return QTest::qWaitFor([] { return CloudJobs::pool()->activeThreadCount() == 0; }, 30000);
    }
    // The other computer's 第2卷 with the chapters 乙1-乙<count>, each with a text of its own,
    // and this computer's copy of the book, which never fetched them.
    QSharedPointer<OneBook> volumeWithTextsElsewhere(int count)
    {
        const QSharedPointer<OneSubsection> volume = m_book->getSubsections(false).last();
        for (int i = 1; i <= count; ++i) {
            const auto chapter = CatalogueFixture::append(volume, QStringLiteral("乙%1").arg(i));
            if (!chapter || !chapter->setText(chapter->name() + QStringLiteral("的云端文字")))
                return {};
        }
        const QSharedPointer<OneBook> other = otherComputer();
        if (!other)
            return {};
        const QSharedPointer<OneBook> here = thisComputer(other, false);
        if (!here)
            return {};
        for (const auto &chapter : here->getSubsections(false).last()->getChapters(false))
            if (!chapter->isTextOnlyInCloud())
                return {};
        return here;
    }
    // 第2卷 and its chapters, live here and in the cloud, as before a deletion.
    bool volumeStillWhole(const QSharedPointer<OneBook> &here, int count)
    {
        const QSharedPointer<OneSubsection> volume = here->getSubsections(false).last();
        if (volume->name() != QStringLiteral("第2卷") || volume->isDelete().toInt() != 0 ||
            volume->getChapters(false).size() != count)
            return false;
        for (const auto &chapter : volume->getChapters(false))
            if (chapter->isDelete().toInt() != 0)
                return false;
        for (const CloudState::Volume &cloud :
             CloudState::volumes(m_service, CloudUtil::getUserId(), here->getYunId()))
            if (cloud.name == volume->name())
                return !cloud.deleted && cloud.chapters.size() == count;
        return false;
    }

    // The chapter of the current tab of the page's editor pages, first page first.
    static QSharedPointer<OneChapter> currentTabChapter(EditPage *page)
    {
        for (EditWidget *pane : page->getEditWidgets())
            if (ChapterEdit *editor = pane->currentEdit())
                return editor->getOneChapter();
        return {};
    }
    static bool isOpen(EditPage *page, const QSharedPointer<OneChapter> &chapter)
    {
        for (EditWidget *pane : page->getEditWidgets())
            if (pane->indexOfChapter(chapter) >= 0)
                return true;
        return false;
    }
    // Another program's triggers on the book file make every write of a chapter text fail
    // (on), or are taken away again (off).
    static bool refuseTexts(const QSharedPointer<OneBook> &book, bool on)
    {
        const QString name = QStringLiteral("refusing-program");
        bool ok = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(book->getFile().fileName());
            ok = db.open();
            const QStringList statements =
                on ? QStringList{QStringLiteral("create trigger refuseNew before insert on PnText "
                                                "begin select raise(abort,'拒绝写入'); end"),
                                 QStringLiteral("create trigger refuseChange before update on "
                                                "PnText begin select raise(abort,'拒绝写入'); end")}
                   : QStringList{QStringLiteral("drop trigger if exists refuseNew"),
                                 QStringLiteral("drop trigger if exists refuseChange")};
            QSqlQuery query(db);
            for (const QString &statement : statements)
                ok = ok && query.exec(statement);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        return ok;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
        CloudUtil::init(qApp);
        const QJsonObject user =
            m_service.createUser({{QStringLiteral("email"), QStringLiteral("page@pennora.test")},
                                  {QStringLiteral("password"), QStringLiteral("pw")},
                                  {QStringLiteral("login"), true}});
        CloudUtil::saveLogin(user.value(QStringLiteral("token")).toString(), user);
        m_userId = user.value(QStringLiteral("id")).toInteger();
        SettingUtil::setValue(QStringLiteral("Cloud"), QStringLiteral("pacingMs"), 0);
        // No upload of the page's own while the test drives the book.
        SettingUtil::setIdleCloud(false);
        // The author agrees when a pull moves more than half of a book to the recycle bin.
        CloudManager::setRecycleCheck(
            [](const QSharedPointer<OneBook> &, int, int) { return true; });
    }
    void init()
    {
        m_book = CatalogueFixture::makeBook();
        QVERIFY(m_book);
    }
    void cleanup()
    {
        if (m_here)
            BookManager::closeBook(m_here);
        m_here.clear();
        m_book.clear();
    }

    void buttonFollowsUploadsAndDecisions()
    {
        ChapterPage host(m_book, QStringLiteral("第1章"));
        QVERIFY(host.open());
        const QSharedPointer<OneChapter> chapter = host.chapter;
        SvgToolButton *button = host.cloudButton();
        QCOMPARE(button->text(), QStringLiteral("待上传"));

        // The whole book goes up from elsewhere (the catalogue's or the shelf's upload).
        QVERIFY(syncBook(false, true));
        QCOMPARE(chapter->getCloudStatus(), int(CloudStatus::Synced));
        QTRY_COMPARE(button->text(), QStringLiteral("已同步"));

        // A pull saw a newer cloud text; the author keeps the local one in the dialog.
        const QDateTime cloudTime = chapter->textUpdatedAt().addSecs(60);
        chapter->setYunTextUpdatedAt(cloudTime);
        UploadChap cloud;
        cloud.setChapId(chapter->yunId().toLongLong());
        cloud.setChapName(chapter->name());
        cloud.setTextUpdatedAt(cloudTime);
        cloud.setUpdatedAt(cloudTime);
        cloud.setText(QStringLiteral(""));
        const QPointer<ConflictDealDialog> dialog =
            new ConflictDealDialog({ConflictItem{chapter, cloud}}, &host);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.data()));
        dialog->dealConflict(ConflictChoice::ApplyLocal);
        QVERIFY(chapter->getCloudStatus() & CloudStatus::NeedUpload);
        QTRY_COMPARE(button->text(), QStringLiteral("待上传"));
        delete dialog.data();

        // The next upload, again from elsewhere, settles it.
        QVERIFY(syncBook(true, true));
        QTRY_COMPARE(button->text(), QStringLiteral("已同步"));
    }

    // An export tells its own outcome. The next upload of the open chapter (the tool bar's
    // sync) is a run of its own: its text goes up and the catalogue says it is done.
    void exportLeavesTheNextUploadItsNotice()
    {
        QVERIFY(syncBook(false, true));
        ChapterPage host(m_book, QStringLiteral("第1章"));
        QVERIFY(host.open());
        EditPage *page = host.page;
        const QSharedPointer<OneChapter> chapter = host.chapter;
        ChapterEdit *editor = host.editor;

        const QString docxTemplate = ChapterDocxMaker::templatePath();
        QVERIFY(QDir().mkpath(QFileInfo(docxTemplate).path()));
        QVERIFY(QFile::exists(docxTemplate) ||
                QFile::copy(QStringLiteral(PN_DOCX_TEMPLATE), docxTemplate));
        const QString target = TestWorld::instance()->path(QStringLiteral("export.docx"));
        QFile::remove(target);
        EditPage::Dialogs dialogs;
        dialogs.saveFile = [target](QWidget *, const QString &, const QString &, const QString &) {
            return target;
        };
        page->setDialogs(dialogs);
        page->outPutDocx(chapter);
        QTRY_VERIFY2_WITH_TIMEOUT(toastTexts(&host).contains(QStringLiteral("已导出章节【第1章】")),
                                  qPrintable(toastTexts(&host).join(QLatin1Char('|'))), 30000);
        QVERIFY(!m_book->getSyncState().snapshot().running);
        QVERIFY(QFile::exists(target));

        editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor, "after export");
        QTRY_COMPARE(editor->getSaveStatus(), int(SaveStatus::Saved));
        QVERIFY(chapter->getCloudStatus() & CloudStatus::NeedUpload);
        host.cloudButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(chapter->getCloudStatus(), int(CloudStatus::Synced), 30000);
        QTRY_VERIFY(toastTexts(&host).contains(QStringLiteral("上传当前章节完成")));
        QCOMPARE(m_book->getSyncState().snapshot().message, QString());
        QTRY_VERIFY(!page->isSyncing());
        QFile::remove(target);
    }

    // The tool bar's sync sends what the idle upload would. When its run leaves the chapter
    // waiting (here: changed in the cloud too), the idle upload pending from the typing
    // does not run it again: one press, one run, one notice.
    void onePressIsOneUpload()
    {
        QVERIFY(syncBook(false, true));
        StillClock clock;
        QDateTime &now = clock.now;
        ChapterPage host(m_book, QStringLiteral("第1章"));
        QVERIFY(host.open());
        EditPage *page = host.page;
        const QSharedPointer<OneChapter> chapter = host.chapter;
        ChapterEdit *editor = host.editor;
        // The cloud's text is another than the one this computer last synced.
        chapter->setYunMd5(QStringLiteral("0"));
        chapter->setYunTextUpdatedAt(chapter->yunTextUpdatedAt().addSecs(-60));
        editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor, "typed");
        QTRY_COMPARE(editor->getSaveStatus(), int(SaveStatus::Saved));
        // The typing armed the idle upload; on the test's still clock it never comes due alone.
        QVERIFY(page->statistics().idleUploadCounter() >= 0);

        m_service.clearRequests();
        host.cloudButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(
            m_book->getSyncState().snapshot().message.contains(QStringLiteral("请拉取后处理冲突")),
            30000);
        QTRY_VERIFY(!page->isSyncing());
        // The author pauses far beyond the idle time. The page's next one-second tick books
        // the pause as idle time; a pending idle upload would be due and start in that tick.
        const qint64 idleBefore = page->statistics().idleTime();
        now = now.addSecs(30);
        QTRY_VERIFY(page->statistics().idleTime() >= idleBefore + 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!page->isSyncing(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!m_book->getSyncState().snapshot().running, 30000);
        int uploads = 0;
        for (const QJsonValue &entry : m_service.requests())
            uploads +=
                entry[QStringLiteral("path")].toString() == QLatin1String("cloud/action/uploadMsg")
                    ? 1
                    : 0;
        QCOMPARE(uploads, 1);
    }

    // The catalogue's row of the open chapter is drawn again whenever its cloud state
    // changes outside a run (a choice in the conflict dialog, a rename), and the tool bar
    // shows the same state. Taking the cloud's text settles a chapter typed in since its
    // last upload.
    void catalogueRowAndToolBarFollowTheChapter_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("typed"); // in the chapter before the change
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("应用本地") << QStringLiteral("local") << false << QStringLiteral("已同步")
                                  << QStringLiteral("待上传");
        QTest::newRow("应用云端") << QStringLiteral("cloud") << true << QStringLiteral("待上传")
                                  << QStringLiteral("已同步");
        QTest::newRow("rename") << QStringLiteral("rename") << false << QStringLiteral("已同步")
                                << QStringLiteral("待上传");
    }
    void catalogueRowAndToolBarFollowTheChapter()
    {
        QFETCH(QString, change);
        QFETCH(bool, typed);
        QFETCH(QString, before);
        QFETCH(QString, after);
        QVERIFY(syncBook(false, true));
        ChapterPage host(m_book, QStringLiteral("第1章"));
        QVERIFY(host.open());
        EditPage *page = host.page;
        const QSharedPointer<OneChapter> chapter = host.chapter;
        SvgToolButton *button = host.cloudButton();
        QTRY_COMPARE(button->text(), QStringLiteral("已同步"));
        if (typed) {
            host.editor->moveCursor(QTextCursor::End);
            QTest::keyClicks(host.editor, "typed");
            QTRY_COMPARE(host.editor->getSaveStatus(), int(SaveStatus::Saved));
        }
        QTRY_COMPARE(button->text(), before);
        auto *view =
            page->catalogueWidget()->findChild<QListView *>(QStringLiteral("chapterListView"));
        ChapterListModel *model = page->catalogueWidget()->chapterModel();
        QVERIFY(view && model);
        for (int volume = 0; volume < int(m_book->getSubsections(false).size()); ++volume)
            model->setGroupExpend(volume, true);
        const QModelIndex row =
            model->index(CatalogueFixture::rowNamed(*model, chapter->name()), 0);
        QVERIFY(row.isValid());
        view->scrollTo(row);
        const RowIcon icon(view, row);
        QTRY_VERIFY(icon.current());
        const QImage iconBefore = icon.shown();

        if (change == QLatin1String("rename")) {
            view->edit(row);
            auto *line = view->viewport()->findChild<QLineEdit *>();
            QVERIFY(line);
            line->setText(QStringLiteral("改名的章"));
            QTest::keyClick(line, Qt::Key_Return);
            QTRY_VERIFY(!view->viewport()->findChild<QLineEdit *>());
            QCOMPARE(chapter->name(), QStringLiteral("改名的章"));
        } else {
            // A pull found the cloud text changed too; the author decides in the dialog.
            const QDateTime cloudTime = chapter->textUpdatedAt().addSecs(60);
            UploadChap cloud;
            cloud.setChapId(chapter->yunId().toLongLong());
            cloud.setChapName(chapter->name());
            cloud.setTextUpdatedAt(cloudTime);
            cloud.setUpdatedAt(chapter->updatedAt());
            QString refusal;
            const QString text = QStringLiteral("云端的文字");
            cloud.setText(CloudManager::encodeChapterText(text.toUtf8(), &refusal));
            cloud.setChapLength(int(text.size()));
            cloud.setMd5(QStringLiteral("CLOUD"));
            const QPointer<ConflictDealDialog> dialog =
                new ConflictDealDialog({ConflictItem{chapter, cloud}}, &host);
            dialog->show();
            QVERIFY(QTest::qWaitForWindowExposed(dialog.data()));
            dialog->dealConflict(change == QLatin1String("local") ? ConflictChoice::ApplyLocal
                                                                  : ConflictChoice::ApplyCloud);
            delete dialog.data();
        }
        QCOMPARE(EditPageCloud::cloudStatusText(chapter->getCloudStatus()), after);
        // The row shows the icon of the state now, drawn again without being asked.
        QTRY_VERIFY(icon.current());
        QVERIFY(icon.shown() != iconBefore);
        QTRY_COMPARE(button->text(), after);
    }

    // A chapter whose text is only in the cloud is pulled when it opens: the tool bar then
    // shows the state the pull left, not the one before it.
    void chapterOpenedFromTheCloudShowsItsStateAfterThePull()
    {
        const QSharedPointer<OneBook> other = otherComputer();
        QVERIFY(other);
        const QSharedPointer<OneBook> here = thisComputer(other, false);
        QVERIFY(here);
        const QSharedPointer<OneChapter> chapter = chapterNamed(here, QStringLiteral("第1章"));
        QVERIFY(chapter->isTextOnlyInCloud());

        Host host(here);
        QVERIFY(host.open());
        EditPage *page = host.page;
        host.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&host));
        QVERIFY(doubleClickInCatalogue(page, QStringLiteral("第1章")));
        QTRY_COMPARE(page->getCurrentChapter(), chapter);
        QTRY_COMPARE(chapter->getText(), QStringLiteral("第1章的云端文字"));
        QCOMPARE(chapter->getCloudStatus(), int(CloudStatus::Synced));
        QTRY_COMPARE(page->form()->cloudDownload->text(), QStringLiteral("已同步"));
        saveShot(&host, QStringLiteral("syncui-opened-from-cloud"));
    }

    // A chapter whose text is only in the cloud, opened and typed into at once through the
    // window while its text is fetched; the reply comes before the editor's save would have
    // run, after it, or never. Nothing typed before the text came replaces it: the editor
    // takes no keys until then and says why. The cloud's text is in the editor, in the book
    // file and, after the page's upload, still in the cloud. A text that cannot come is said
    // so and nothing is stored; the tool bar's sync then brings it.
    void chapterOpenedBeforeItsTextCameKeepsTheCloudText_data()
    {
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<bool>("fails");
        QTest::newRow("reply before the editor's save") << 150 << false;
        QTest::newRow("reply after the editor's save") << 1500 << false;
        QTest::newRow("the text cannot come") << 150 << true;
    }
    void chapterOpenedBeforeItsTextCameKeepsTheCloudText()
    {
        QFETCH(int, delayMs);
        QFETCH(bool, fails);
        const QString cloudText = QStringLiteral("第1章的云端文字");
        const QSharedPointer<OneBook> other = otherComputer();
        QVERIFY(other);
        const QSharedPointer<OneBook> here = thisComputer(other, false);
        QVERIFY(here);
        ChapterPage host(here, QStringLiteral("第1章"));
        const QSharedPointer<OneChapter> chapter = host.chapter;
        QVERIFY(chapter && chapter->isTextOnlyInCloud());
        QVERIFY(holdChapterPull(delayMs, fails));
        QVERIFY(host.open());
        EditPage *page = host.page;
        QPointer<ChapterEdit> editor = host.editor;
        QWindow *window = host.windowHandle();
        QVERIFY(window);

        // The author types at once, as the window system sends the keys.
        bool typedBeforeText = false;
        bool typed = false;
        QTimer::singleShot(0, window, [&] {
            typedBeforeText = chapter->isTextOnlyInCloud();
            typeIntoWindow(window, QStringLiteral("xyz"));
            typed = true;
        });
        QTRY_VERIFY(typed);
        QVERIFY2(typedBeforeText, "the text came before the keys");
        const auto told = [&host](const QString &what) {
            return toastTexts(&host).join(u'|').contains(what);
        };
        QTRY_VERIFY_WITH_TIMEOUT(
            told(QStringLiteral("拉取云端数据")) || told(QStringLiteral("本地内容已最新")), 30000);
        QVERIFY(editor);
        QVERIFY(settle(editor));

        if (fails) {
            QVERIFY2(told(QStringLiteral("拉取云端数据失败")),
                     qPrintable(toastTexts(&host).join('|')));
            QVERIFY(chapter->isTextOnlyInCloud());
            QCOMPARE(editor->toPlainText(), QString());
            QVERIFY(editor->isReadOnly());
            QVERIFY(editor->placeholderText().contains(QStringLiteral("未能从云端获取")));
            saveShot(&host, QStringLiteral("syncui-cloud-text-cannot-come"));
            // Typed on: nothing goes in or is stored.
            typeIntoWindow(window, QStringLiteral("uvw"));
            QVERIFY(settle(editor));
            QCOMPARE(editor->toPlainText(), QString());
            QVERIFY(chapter->isTextOnlyInCloud());
            // The tool bar's sync pulls it again; this time the text comes.
            auto *press = page->findChild<QAbstractButton *>(QStringLiteral("cloudDownload"));
            QVERIFY(press);
            QTRY_VERIFY(press->isVisible() && press->isEnabled());
            QTest::mouseClick(press, Qt::LeftButton, {}, QPoint(8, press->height() / 2));
            QTRY_VERIFY_WITH_TIMEOUT(!chapter->isTextOnlyInCloud(), 30000);
            QVERIFY(settle(editor));
        } else {
            QVERIFY2(told(QStringLiteral("拉取云端数据完成")),
                     qPrintable(toastTexts(&host).join('|')));
        }
        QTRY_COMPARE(editor->toPlainText(), cloudText);
        QVERIFY(!editor->isReadOnly());
        QCOMPARE(chapter->getText(), cloudText);
        QVERIFY(!(chapter->getCloudStatus() & CloudStatus::NeedUpload));
        QVERIFY(uploadPage(page));
        QCOMPARE(cloudChapterText(m_service, m_userId, here->getYunId(), QStringLiteral("第1章")),
                 cloudText);
    }

    // A chapter opened before its text came, its tab marked 只读 (and unmarked again) from the
    // tab menu while its text is fetched, typed into at once through the window and through
    // an input method. Nothing goes in before the text comes; once it came, the editor is
    // read-only exactly while its tab says 只读, and then takes and stores nothing.
    void tabMarkedReadOnlyBeforeTheTextCameStaysReadOnly_data()
    {
        QTest::addColumn<int>("marks"); // times 只读 is chosen in the tab menu meanwhile
        QTest::newRow("marked 只读") << 1;
        QTest::newRow("marked and unmarked") << 2;
    }
    void tabMarkedReadOnlyBeforeTheTextCameStaysReadOnly()
    {
        QFETCH(int, marks);
        const QString cloudText = QStringLiteral("第1章的云端文字");
        const QSharedPointer<OneBook> other = otherComputer();
        QVERIFY(other);
        const QSharedPointer<OneBook> here = thisComputer(other, false);
        QVERIFY(here);
        ChapterPage host(here, QStringLiteral("第1章"));
        const QSharedPointer<OneChapter> chapter = host.chapter;
        QVERIFY(chapter && chapter->isTextOnlyInCloud());
        QVERIFY(holdChapterPull(2000));
        QVERIFY(host.open());
        QPointer<ChapterEdit> editor = host.editor;
        EditWidget *pane = host.page->getEditWidgets().first();
        pane->setMenuRunner(chooseInTabMenu(QStringLiteral("只读")));
        QWindow *window = host.windowHandle();
        QVERIFY(window);

        bool beforeText = false;
        QString shown = QStringLiteral("<not typed>");
        QTimer::singleShot(0, window, [&] {
            beforeText = chapter->isTextOnlyInCloud();
            for (int mark = 0; mark < marks; ++mark)
                pane->showTabMenu(pane->indexOfChapter(chapter));
            typeIntoWindow(window, QStringLiteral("xyz"));
            commit(editor, QStringLiteral("字"));
            shown = editor->toPlainText();
        });
        QTRY_VERIFY(shown != QStringLiteral("<not typed>"));
        QVERIFY2(beforeText, "the text came before the tab menu and the keys");
        QCOMPARE(shown, QString());
        QTRY_VERIFY_WITH_TIMEOUT(!chapter->isTextOnlyInCloud(), 30000);
        QVERIFY(editor);
        QTRY_COMPARE(editor->toPlainText(), cloudText);
        QVERIFY(settle(editor));

        const bool marked = marks % 2 == 1;
        QCOMPARE(pane->model()->getTabList().at(pane->indexOfChapter(chapter)).onlyRead, marked);
        QCOMPARE(editor->isReadOnly(), marked);
        const int at = editor->textCursor().position();
        typeIntoWindow(window, QStringLiteral("abc"));
        QString expected = cloudText;
        if (!marked)
            expected.insert(at, QStringLiteral("abc"));
        QCOMPARE(editor->toPlainText(), expected);
        QVERIFY(settle(editor));
        QCOMPARE(chapter->getText(), expected);
    }

    // A pull into an open tab, writable or marked 只读, by each road that brings the text:
    // the chapter's own pull when it is opened before its text came, the tool bar's pull,
    // the catalogue's pull. The chapter's versions record something: no empty text (the
    // chapter had none here), no text twice; the text the pull replaced is kept once.
    void pullIntoAnOpenTabKeepsOnlyVersionsThatRecordSomething_data()
    {
        QTest::addColumn<QString>("road"); // opened, toolbar, catalogue
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QStringList>("versions"); // newest first
        const QStringList replaced{QStringLiteral("第1章的云端文字")};
        QTest::newRow("opened before its text came") << "opened" << false << QStringList();
        QTest::newRow("opened before its text came, 只读") << "opened" << true << QStringList();
        QTest::newRow("tool bar's pull") << "toolbar" << false << replaced;
        QTest::newRow("tool bar's pull, 只读") << "toolbar" << true << replaced;
        QTest::newRow("catalogue's pull") << "catalogue" << false << replaced;
        QTest::newRow("catalogue's pull, 只读") << "catalogue" << true << replaced;
    }
    void pullIntoAnOpenTabKeepsOnlyVersionsThatRecordSomething()
    {
        QFETCH(QString, road);
        QFETCH(bool, readOnly);
        QFETCH(QStringList, versions);
        const bool opened = road == QLatin1String("opened");
        const QSharedPointer<OneBook> other = otherComputer();
        QVERIFY(other);
        const QSharedPointer<OneBook> here = thisComputer(other, !opened);
        QVERIFY(here);
        ChapterPage host(here, QStringLiteral("第1章"));
        const QSharedPointer<OneChapter> chapter = host.chapter;
        QVERIFY(chapter);
        QCOMPARE(chapter->isTextOnlyInCloud(), opened);
        if (!opened) {
            // What the test arranges starts from no versions at all.
            BookFixture::exec(here->getFile().fileName(),
                              QStringLiteral("delete from PnText where chapId = ? and id != ?"),
                              {chapter->id(), chapter->textId()});
        }
        if (opened)
            QVERIFY(holdChapterPull(1500));
        QVERIFY(host.open());
        QPointer<ChapterEdit> editor = host.editor;
        EditWidget *pane = host.page->getEditWidgets().first();
        if (readOnly) {
            pane->setMenuRunner(chooseInTabMenu(QStringLiteral("只读")));
            pane->showTabMenu(pane->indexOfChapter(chapter));
            QVERIFY(pane->model()->getTabList().at(pane->indexOfChapter(chapter)).onlyRead);
        }
        QString expected = QStringLiteral("第1章的云端文字");
        if (opened) {
            QTRY_VERIFY_WITH_TIMEOUT(!chapter->isTextOnlyInCloud(), 30000);
        } else {
            QVERIFY(settle(editor));
            expected = QStringLiteral("第1章的新文字");
            QVERIFY(chapterNamed(other, QStringLiteral("第1章"))
                        ->setText(expected, QVariant(), QDateTime::currentDateTime().addSecs(5)));
            QCOMPARE(runSync(other, false, true, false), QString());
            if (road == QLatin1String("toolbar")) {
                SvgToolButton *press = host.cloudButton();
                QTRY_VERIFY(press->isVisible() && press->isEnabled());
                QTest::mouseClick(press, Qt::LeftButton, {}, QPoint(8, press->height() / 2));
            } else {
                QVERIFY(pullFromCatalogue(host.page));
            }
        }
        QVERIFY(editor);
        QTRY_COMPARE_WITH_TIMEOUT(chapter->getText(), expected, 30000);
        QTRY_COMPARE(editor->toPlainText(), expected);
        QVERIFY(settle(editor));
        QCOMPARE(editor->isReadOnly(), readOnly);
        QStringList kept;
        for (const auto &version : chapter->getHistoryTexts())
            kept << OneChapter::decryptText(version->text());
        QCOMPARE(kept, versions);
    }

    // The other computer left the chapter's caret inside its text. Opened here before its
    // text came, the chapter's caret goes there when the text comes, and the author's next
    // keys land there, not at the top.
    void chapterOpenedBeforeItsTextCameTakesItsCaret()
    {
        const QString name = QStringLiteral("第1章");
        const int caret = int(name.size());
        chapterNamed(m_book, name)->setSelection(caret);
        const QSharedPointer<OneBook> other = otherComputer();
        QVERIFY(other);
        const QSharedPointer<OneBook> here = thisComputer(other, false);
        QVERIFY(here);
        ChapterPage host(here, name);
        const QSharedPointer<OneChapter> chapter = host.chapter;
        QVERIFY(chapter && chapter->isTextOnlyInCloud());
        QVERIFY(holdChapterPull(300));
        QVERIFY(host.open());
        ChapterEdit *editor = host.editor;
        QTRY_VERIFY_WITH_TIMEOUT(!chapter->isTextOnlyInCloud(), 30000);
        QTRY_COMPARE(editor->toPlainText(), name + QStringLiteral("的云端文字"));
        QCOMPARE(chapter->selection().toInt(), caret);
        QCOMPARE(editor->textCursor().position(), caret);
        typeIntoWindow(host.windowHandle(), QStringLiteral("abc"));
        const QString typed = name + QStringLiteral("abc的云端文字");
        QCOMPARE(editor->toPlainText(), typed);
        QVERIFY(settle(editor));
        QCOMPARE(chapter->getText(), typed);
    }

    // The other computer deletes the chapter open here; this computer's pull moves it to the
    // recycle bin. Its tab closes, and the tool bar shows the chapter of the tab now current
    // (or nothing without one), never the removed chapter's state.
    void pullRemovingTheOpenChapterLeavesTheToolBarTrue_data()
    {
        QTest::addColumn<QString>("beside"); // where another chapter stays open
        QTest::newRow("its tab was the only one") << QString();
        QTest::newRow("another tab of its editor page stays") << QStringLiteral("tab");
        QTest::newRow("another editor page stays") << QStringLiteral("page");
    }
    void pullRemovingTheOpenChapterLeavesTheToolBarTrue()
    {
        QFETCH(QString, beside);
        const QSharedPointer<OneBook> other = otherComputer();
        QVERIFY(other);
        const QSharedPointer<OneBook> here = thisComputer(other, true);
        QVERIFY(here);
        const QSharedPointer<OneChapter> removed = chapterNamed(here, QStringLiteral("第1章"));
        // An outline entry opens in an editor page of its own.
        const QSharedPointer<OneChapter> staying =
            beside == QLatin1String("page") ? here->getOutline()->getChapters(false).first()
                                            : chapterNamed(here, QStringLiteral("第2章"));
        QVERIFY(staying);

        Host host(here);
        QVERIFY(host.open());
        EditPage *page = host.page;
        if (!beside.isEmpty())
            page->openChapter(staying);
        page->openChapter(removed);
        QCOMPARE(page->getEditWidgets().size(), beside == QLatin1String("page") ? 2 : 1);
        QVERIFY(focusEditor(page->getEditWidgets().last()->currentEdit()));
        QCOMPARE(page->getCurrentChapter(), removed);
        SvgToolButton *button = page->form()->cloudDownload;
        QCOMPARE(button->text(), QStringLiteral("已同步"));

        QVERIFY(deleteOnOther({chapterNamed(other, QStringLiteral("第1章"))}));
        QVERIFY(pullFromCatalogue(page));
        QTRY_COMPARE(removed->isDelete().toInt(), 1);
        QTRY_VERIFY(!isOpen(page, removed));
        // The tool bar follows the tab now current.
        QTRY_COMPARE(page->getCurrentChapter(), currentTabChapter(page));
        if (beside.isEmpty()) {
            QVERIFY(!button->isVisibleTo(page));
        } else {
            QCOMPARE(page->getCurrentChapter(), staying);
            QVERIFY(button->isVisibleTo(page));
            QCOMPARE(button->text(), EditPageCloud::cloudStatusText(staying->getCloudStatus()));
            QCOMPARE(button->text(), QStringLiteral("已同步"));
        }
        saveShot(&host,
                 QStringLiteral("syncui-removed-%1").arg(beside.isEmpty() ? "alone" : beside));
    }

    // The other computer deleted the open chapter with its cloud copy. The author types into
    // it and pulls at once, before the editor's own save: the pull decides on that typing.
    // The chapter stays, open, with its text, the pull says it kept it, and the next upload
    // brings it to the other computer.
    void pullRightAfterTypingKeepsTheChapter()
    {
        const QSharedPointer<OneBook> other = otherComputer();
        QVERIFY(other);
        const QSharedPointer<OneBook> here = thisComputer(other, true);
        QVERIFY(here);
        ChapterPage host(here, QStringLiteral("第1章"));
        QVERIFY(host.open());
        EditPage *page = host.page;
        const QSharedPointer<OneChapter> chapter = host.chapter;
        ChapterEdit *editor = host.editor;
        QVERIFY(deleteOnOther({chapterNamed(other, QStringLiteral("第1章"))}));

        editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor, "typed");
        QCOMPARE(editor->getSaveStatus(), int(SaveStatus::Changed));
        QVERIFY(pullFromCatalogue(page));
        QCOMPARE(here->getSyncState().snapshot().message, QString());
        QCOMPARE(here->getSyncState().snapshot().notes,
                 QStringLiteral("● 章节【第1章】已在云端删除，本地有未上传的修改，已保留\n"));
        QCOMPARE(chapter->isDelete().toInt(), 0);
        QCOMPARE(chapter->getText(), QStringLiteral("第1章的云端文字typed"));
        QVERIFY(isOpen(page, chapter));
        QVERIFY(!toastTexts(&host).contains(QStringLiteral("章节内容未保存，请保存后再关闭")));

        QCOMPARE(runSync(here, false, true, false), QString());
        QCOMPARE(runSync(other, true, false, true), QString());
        const QSharedPointer<OneChapter> back = chapterNamed(other, QStringLiteral("第1章"));
        QVERIFY(back);
        QCOMPARE(back->getText(), QStringLiteral("第1章的云端文字typed"));
    }

    // The author types into a chapter and deletes it in the catalogue at once: the tab
    // closes without asking for a save first, once the typing is in the recycled chapter.
    void catalogueDeletionRightAfterTypingClosesTheTab()
    {
        ChapterPage host(m_book, QStringLiteral("第1章"));
        QVERIFY(host.open());
        EditPage *page = host.page;
        const QSharedPointer<OneChapter> chapter = host.chapter;
        ChapterEdit *editor = host.editor;
        // An empty chapter opens with its first indent.
        const QString before = editor->toPlainText();

        // What the chapter holds at the moment its tab goes, not some time after.
        QString storedAtClose;
        bool closed = false;
        for (EditWidget *pane : page->getEditWidgets())
            QObject::connect(pane->model(), &QAbstractItemModel::rowsAboutToBeRemoved, pane, [&] {
                if (closed)
                    return;
                closed = true;
                storedAtClose = chapter->getText();
            });

        editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor, "typed");
        QCOMPARE(editor->getSaveStatus(), int(SaveStatus::Changed));
        QVERIFY(deleteInCatalogue(page, QStringLiteral("第1章")));
        QCOMPARE(chapter->isDelete().toInt(), 1);
        QTRY_VERIFY(!isOpen(page, chapter));
        // Closed only once stored.
        QVERIFY(closed);
        QCOMPARE(storedAtClose, before + QStringLiteral("typed"));
        QCOMPARE(chapter->getText(), before + QStringLiteral("typed"));
        QCOMPARE(chapter->isDelete().toInt(), 1);
        QVERIFY(!toastTexts(&host).contains(QStringLiteral("章节内容未保存，请保存后再关闭")));
        QVERIFY(page->getEditWidgets().isEmpty());
    }

    // The same deletion while the book file refuses the chapter's text: the tab stays with
    // the typing, the author is told the save failed and finds the text on the clipboard.
    void recycledChapterWhoseSaveFailsKeepsItsTab()
    {
        ChapterPage host(m_book, QStringLiteral("第1章"));
        QVERIFY(host.open());
        EditPage *page = host.page;
        const QSharedPointer<OneChapter> chapter = host.chapter;
        // The tab may go with its editor: every read asks first whether it is still there.
        const QPointer<ChapterEdit> editor = host.editor;
        const QString stored = chapter->getText();
        QVERIFY(!stored.isNull());
        QVERIFY(refuseTexts(m_book, true));
        const auto allow = qScopeGuard([this] { QVERIFY(refuseTexts(m_book, false)); });
        QGuiApplication::clipboard()->clear();

        editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor, "typed");
        const QString typed = editor->toPlainText();
        QVERIFY(deleteInCatalogue(page, QStringLiteral("第1章")));
        QCOMPARE(chapter->isDelete().toInt(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(
            editor && toastTexts(editor).join(u'|').contains(QStringLiteral("保存章节内容失败，")),
            10000);
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), typed);
        QVERIFY(editor);
        QVERIFY(toastTexts(editor).join(u'|').contains(QStringLiteral("已将章节内容复制到剪贴板")));
        QVERIFY(isOpen(page, chapter));
        QCOMPARE(editor->toPlainText(), typed);
        QCOMPARE(editor->getSaveStatus(), int(SaveStatus::Changed));
        QCOMPARE(chapter->getText(), stored);
        QVERIFY(!toastTexts(&host).contains(QStringLiteral("章节内容未保存，请保存后再关闭")));
    }

    // The author types and presses the tool bar's sync at once, before the editor's own
    // save: the press sends that text, and what it says is true.
    void toolBarSyncRightAfterTypingSendsTheTyping()
    {
        QVERIFY(syncBook(false, true));
        ChapterPage host(m_book, QStringLiteral("第1章"));
        QVERIFY(host.open());
        const QSharedPointer<OneChapter> chapter = host.chapter;
        ChapterEdit *editor = host.editor;
        QTRY_COMPARE(host.cloudButton()->text(), QStringLiteral("已同步"));
        // An empty chapter opens with its first indent.
        const QString before = editor->toPlainText();

        editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor, "typed");
        QCOMPARE(editor->getSaveStatus(), int(SaveStatus::Changed));
        host.cloudButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(toastTexts(&host).contains(QStringLiteral("上传当前章节完成")),
                                 30000);
        QVERIFY(!toastTexts(&host).contains(QStringLiteral("当前章节与云端内容一致")));
        QCOMPARE(chapter->getText(), before + QStringLiteral("typed"));
        QCOMPARE(chapter->getCloudStatus(), int(CloudStatus::Synced));
        QCOMPARE(m_book->getSyncState().snapshot().message, QString());
        // The cloud holds it: another computer's full pull brings it.
        const QSharedPointer<OneBook> here = thisComputer(m_book, true);
        QVERIFY(here);
        QCOMPARE(chapterNamed(here, QStringLiteral("第1章"))->getText(),
                 before + QStringLiteral("typed"));
    }

    // This computer never fetched 第2章's text (a pull of the catalogue only); the other
    // computer deletes the chapter. The pull here takes the deleted chapter's text from the
    // cloud before it goes to the recycle bin: the bin shows it with its count and text,
    // and the restored chapter goes up with its text, as a new cloud chapter that the
    // other computer's pull brings back.
    void chapterWhoseTextNeverCameHereComesBackWithItsText()
    {
        const QString name = QStringLiteral("第2章");
        const QString text = name + QStringLiteral("的云端文字");
        const QSharedPointer<OneBook> other = otherComputer();
        QVERIFY(other);
        const qint64 words = chapterNamed(other, name)->count().toLongLong();
        QVERIFY(words > 0);
        const QSharedPointer<OneBook> here = thisComputer(other, false);
        QVERIFY(here);
        const QSharedPointer<OneChapter> never = chapterNamed(here, name);
        QVERIFY(never && never->isTextOnlyInCloud());

        QVERIFY(deleteOnOther({chapterNamed(other, name)}));
        QCOMPARE(runSync(other, true, true, false), QString());

        Host host(here);
        QVERIFY(host.open());
        EditPage *page = host.page;
        QVERIFY(pullFromCatalogue(page));
        QCOMPARE(here->getSyncState().snapshot().message, QString());
        QTRY_COMPARE(never->isDelete().toInt(), 1);
        QVERIFY(recycleRow(page, name) >= 0);
        const QSharedPointer<OneChapter> recycled = recycledNamed(here, name);
        QVERIFY(recycled);
        QCOMPARE(recycled->count().toLongLong(), words);
        QCOMPARE(recycled->getText(), text);

        QVERIFY(restoreInCatalogue(page, name));
        QVERIFY2(toastTexts(&host).filter(QStringLiteral("失败")).isEmpty(),
                 qPrintable(toastTexts(&host).join('|')));
        const QSharedPointer<OneChapter> restored = chapterNamed(here, name);
        QVERIFY(restored);
        QCOMPARE(restored->getText(), text);
        QCOMPARE(restored->count().toLongLong(), words);

        // The catalogue's 上传到云端 (no pull), then the other's pull.
        QCOMPARE(runSync(here, false, true, false), QString());
        QCOMPARE(cloudTextsOf(other, name), QStringList{text});
        QCOMPARE(runSync(other, true, false, true), QString());
        QVERIFY(chapterNamed(other, name));
        QCOMPARE(chapterNamed(other, name)->getText(), text);
        QCOMPARE(runSync(here, true, true, false), QString());
        QCOMPARE(chapterNamed(here, name)->getText(), text);
        QCOMPARE(cloudTextsOf(other, name), QStringList{text});
    }

    // The same, but the deleted chapter's cloud text cannot be had: its request fails, or
    // what comes does not decode. The chapter goes to the recycle bin with the count its
    // cloud record gave and no text; restoring it is refused with the reason, so no empty
    // 第2章 goes up: the other computer's recycle bin still holds the text.
    void chapterWhoseCloudTextCannotBeFetchedIsNotRestoredEmpty_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("request fails") << QStringLiteral("request");
        QTest::newRow("text damaged") << QStringLiteral("damaged");
    }
    void chapterWhoseCloudTextCannotBeFetchedIsNotRestoredEmpty()
    {
        QFETCH(QString, failure);
        const QString name = QStringLiteral("第2章");
        const QSharedPointer<OneBook> other = otherComputer();
        QVERIFY(other);
        const qint64 words = chapterNamed(other, name)->count().toLongLong();
        QVERIFY(words > 0);
        const QSharedPointer<OneBook> here = thisComputer(other, false);
        QVERIFY(here);
        const QSharedPointer<OneChapter> never = chapterNamed(here, name);
        QVERIFY(never && never->isTextOnlyInCloud());
        QCOMPARE(never->count().toLongLong(), words);
        const qint64 cloudId = never->yunId().toLongLong();

        QVERIFY(deleteOnOther({chapterNamed(other, name)}));
        QCOMPARE(runSync(other, true, true, false), QString());

        Host host(here);
        QVERIFY(host.open());
        EditPage *page = host.page;
        if (failure == QLatin1String("request")) {
            QVERIFY(m_service
                        .control(QStringLiteral("reply-once"),
                                 {{QStringLiteral("path"),
                                   QStringLiteral("cloud/action/getUserChapText")},
                                  {QStringLiteral("status"), 503},
                                  {QStringLiteral("body"), QStringLiteral("unavailable")}})
                        .value(QStringLiteral("success"))
                        .toBool());
        } else {
            QVERIFY(m_service
                        .control(QStringLiteral("corrupt-text"),
                                 {{QStringLiteral("chapId"), cloudId},
                                  {QStringLiteral("mode"), QStringLiteral("corrupt")}})
                        .value(QStringLiteral("success"))
                        .toBool());
        }
        QVERIFY(pullFromCatalogue(page));
        QCOMPARE(here->getSyncState().snapshot().message, QString());
        QTRY_COMPARE(never->isDelete().toInt(), 1);
        QVERIFY(recycleRow(page, name) >= 0);
        const QSharedPointer<OneChapter> recycled = recycledNamed(here, name);
        QVERIFY(recycled);
        QCOMPARE(recycled->count().toLongLong(), words);
        QVERIFY(!recycled->textUpdatedAt().isValid());

        QVERIFY(restoreInCatalogue(page, name));
        const QString refused =
            QStringLiteral("恢复章节【第2章】失败，该章节的内容从未下载到本机，云端副本已删除");
        QVERIFY2(toastTexts(&host).contains(refused), qPrintable(toastTexts(&host).join('|')));
        QCOMPARE(chapterNamed(here, name), QSharedPointer<OneChapter>());
        QVERIFY(recycleRow(page, name) >= 0);
        QCOMPARE(recycledNamed(here, name)->isDelete().toInt(), 1);

        // The catalogue's 上传到云端 (no pull), then a whole sync, then the other's pull.
        QCOMPARE(runSync(here, false, true, false), QString());
        QCOMPARE(runSync(here, true, true, false), QString());
        QCOMPARE(runSync(other, true, false, true), QString());
        QCOMPARE(cloudTextsOf(other, name), QStringList());
        QCOMPARE(chapterNamed(other, name), QSharedPointer<OneChapter>());
        QCOMPARE(chapterNamed(here, name), QSharedPointer<OneChapter>());
        const QSharedPointer<OneChapter> kept = recycledNamed(other, name);
        QVERIFY(kept);
        QCOMPARE(kept->getText(), name + QStringLiteral("的云端文字"));
    }

    // This computer renames a chapter whose text it never fetched; the other computer deletes
    // it. Neither the upload without a pull nor the sync after the pull sends it as a new,
    // empty cloud chapter: the rename alone cannot outlive the deletion, and the chapter
    // goes to the recycle bin here.
    void renamedChapterWhoseTextNeverCameHereIsNotSentEmpty()
    {
        const QString renamed = QStringLiteral("第2章改");
        const QSharedPointer<OneBook> other = otherComputer();
        QVERIFY(other);
        const QSharedPointer<OneBook> here = thisComputer(other, false);
        QVERIFY(here);
        const QSharedPointer<OneChapter> never = chapterNamed(here, QStringLiteral("第2章"));
        QVERIFY(never && never->isTextOnlyInCloud());
        never->setName(renamed);
        QVERIFY(never->getCloudStatus() & CloudStatus::NeedUpload);
        QVERIFY(deleteOnOther({chapterNamed(other, QStringLiteral("第2章"))}));
        QCOMPARE(runSync(other, true, true, false), QString());

        QCOMPARE(runSync(here, false, true, false), QString());
        QCOMPARE(cloudTextsOf(other, renamed), QStringList());
        QCOMPARE(runSync(here, true, true, false), QString());
        QCOMPARE(never->isDelete().toInt(), 1);
        QVERIFY(!here->getSyncState().snapshot().notes.contains(QStringLiteral("已保留")));
        QCOMPARE(cloudTextsOf(other, renamed), QStringList());
        QCOMPARE(runSync(other, true, false, true), QString());
        QCOMPARE(chapterNamed(other, renamed), QSharedPointer<OneChapter>());
    }

    // This computer deletes a chapter whose text it never fetched while the service fails
    // the cloud delete: the cloud copy lives on, and the restored chapter is the cloud's,
    // with its count and the text fetched before the deletion; nothing empty goes up.
    void restoredChapterWhoseCloudDeleteFailedKeepsTheCloudText()
    {
        const QString name = QStringLiteral("第2章");
        const QString text = name + QStringLiteral("的云端文字");
        const QSharedPointer<OneBook> other = otherComputer();
        QVERIFY(other);
        const qint64 words = chapterNamed(other, name)->count().toLongLong();
        const QSharedPointer<OneBook> here = thisComputer(other, false);
        QVERIFY(here);
        const QSharedPointer<OneChapter> never = chapterNamed(here, name);
        QVERIFY(never && never->isTextOnlyInCloud());
        const qint64 cloudId = never->yunId().toLongLong();

        ChapterPage host(here, QStringLiteral("第1章"));
        QVERIFY(host.open());
        EditPage *page = host.page;
        m_service.control(QStringLiteral("reply-once"),
                          {{QStringLiteral("path"), QStringLiteral("cloud/action/deleteUserChaps")},
                           {QStringLiteral("status"), 503},
                           {QStringLiteral("body"), QStringLiteral("unavailable")}});
        QVERIFY(deleteInCatalogue(page, name));
        QTRY_VERIFY_WITH_TIMEOUT(
            !toastTexts(&host).filter(QStringLiteral("的云端数据失败")).isEmpty(), 30000);
        QCOMPARE(never->isDelete().toInt(), 1);
        QCOMPARE(never->yunId().toLongLong(), cloudId);
        QCOMPARE(cloudTextsOf(other, name), QStringList{text});

        QVERIFY(recycleRow(page, name) >= 0);
        QCOMPARE(recycledNamed(here, name)->count().toLongLong(), words);
        QVERIFY(restoreInCatalogue(page, name));
        const QSharedPointer<OneChapter> restored = chapterNamed(here, name);
        QVERIFY(restored);
        QCOMPARE(restored->getText(), text);
        QCOMPARE(restored->count().toLongLong(), words);

        // Sent before it was opened: the cloud text stays.
        QCOMPARE(runSync(here, false, true, false), QString());
        QCOMPARE(cloudTextsOf(other, name), QStringList{text});
        page->openChapter(restored);
        QTRY_COMPARE_WITH_TIMEOUT(restored->getText(), text, 30000);
        QCOMPARE(runSync(here, true, true, false), QString());
        QCOMPARE(runSync(other, true, false, true), QString());
        QCOMPARE(cloudTextsOf(other, name), QStringList{text});
        QCOMPARE(chapterNamed(other, name)->getText(), text);
    }

    // This computer's catalogue deletes 第2章 or its volume 第1卷 with the cloud copy, the
    // service refusing or doing it; the author restores the chapter or the whole volume from
    // the recycle bin, or deletes it there for good. After the syncs the cloud and both
    // computers hold it once, or, deleted for good, nowhere: the answer went to the row,
    // the restore took back what the cloud kept, and the purge asked the cloud once more.
    void cataloguesDeletionAnswerGoesToTheRow_data()
    {
        QTest::addColumn<QString>("deleted"); // a chapter row or a volume header
        QTest::addColumn<QString>("back");    // the recycle row restored, none: 彻底删除
        QTest::addColumn<bool>("refused");
        const QString chapter = QStringLiteral("第2章");
        const QString volume = QStringLiteral("第1卷");
        QTest::newRow("chapter refused, restored") << chapter << chapter << true;
        QTest::newRow("chapter deleted, restored") << chapter << chapter << false;
        QTest::newRow("chapter refused, purged") << chapter << QString() << true;
        QTest::newRow("volume refused, restored whole") << volume << volume << true;
        QTest::newRow("volume refused, its chapter restored") << volume << chapter << true;
        QTest::newRow("volume deleted, restored whole") << volume << volume << false;
        QTest::newRow("volume refused, purged") << volume << QString() << true;
    }

    void cataloguesDeletionAnswerGoesToTheRow()
    {
        QFETCH(QString, deleted);
        QFETCH(QString, back);
        QFETCH(bool, refused);
        const bool volume = deleted == QStringLiteral("第1卷");
        const QSharedPointer<OneBook> other = otherComputer();
        QVERIFY(other);
        const QSharedPointer<OneBook> here = thisComputer(other, true);
        QVERIFY(here);
        ChapterPage host(here, QStringLiteral("r1"));
        QVERIFY(host.open());
        EditPage *page = host.page;
        const QString path = volume ? QStringLiteral("cloud/action/deleteUserSubs")
                                    : QStringLiteral("cloud/action/deleteUserChaps");
        if (refused)
            m_service.control(QStringLiteral("reply-once"),
                              {{QStringLiteral("path"), path},
                               {QStringLiteral("status"), 503},
                               {QStringLiteral("body"), QStringLiteral("unavailable")}});
        QVERIFY(deleteInCatalogue(page, deleted));
        if (refused)
            QTRY_VERIFY_WITH_TIMEOUT(
                !toastTexts(&host).filter(QStringLiteral("的云端数据失败")).isEmpty(), 30000);
        else
            QTRY_VERIFY_WITH_TIMEOUT(cloudTextsOf(other, QStringLiteral("第2章")).isEmpty(), 30000);

        if (back.isEmpty()) {
            // 彻底删除 of the chapter's row, or of the volume's header (its chapters).
            const int row = recycleRow(page, deleted);
            QVERIFY(row >= 0);
            CatalogueWidget *catalogue = page->catalogueWidget();
            auto *view = catalogue->findChild<QListView *>(QStringLiteral("recycleListView"));
            const QModelIndex index = catalogue->recycleModel()->index(row, 0);
            view->clearSelection();
            view->setCurrentIndex(index);
            view->selectionModel()->select(index, QItemSelectionModel::Select);
            catalogue->setMenuRunner([](QMenu *menu, const QPoint &) -> QAction * {
                for (QAction *action : menu->actions())
                    if (action->text() == QStringLiteral("彻底删除"))
                        return action;
                return nullptr;
            });
            QMetaObject::invokeMethod(catalogue, "onRecycleItemMenu", Q_ARG(QPoint, QPoint()));
            QTRY_VERIFY_WITH_TIMEOUT(cloudTextsOf(other, QStringLiteral("第2章")).isEmpty(), 30000);
        } else {
            QVERIFY(restoreInCatalogue(page, back));
        }

        QCOMPARE(runSync(here, true, true, false), QString());
        QCOMPARE(runSync(other, true, false, false), QString());
        QCOMPARE(runSync(here, true, false, false), QString());
        const int copies = back.isEmpty() ? 0 : 1;
        QCOMPARE(cloudTextsOf(other, QStringLiteral("第2章")).size(), copies);
        const auto live = [](const QSharedPointer<OneBook> &book, const QString &name) {
            int n = 0;
            for (const auto &v : book->getSubsections(false)) {
                n += v->name() == name ? 1 : 0;
                for (const auto &c : v->getChapters(false))
                    n += c->name() == name ? 1 : 0;
            }
            return n;
        };
        for (const auto &book : {here, other}) {
            QCOMPARE(live(book, QStringLiteral("第2章")), copies);
            QCOMPARE(live(book, QStringLiteral("第1卷")), volume && back.isEmpty() ? 0 : 1);
        }
        int cloudVolumes = 0;
        for (const CloudState::Volume &v :
             CloudState::volumes(m_service, CloudUtil::getUserId(), other->getYunId()))
            cloudVolumes += !v.deleted && v.name == QStringLiteral("第1卷") ? 1 : 0;
        QCOMPARE(cloudVolumes, volume && back.isEmpty() ? 0 : 1);
    }

    // This computer never fetched 第2章's text and deletes the chapter in its catalogue, with
    // its cloud copy: the text comes from the cloud first, so the recycle bin holds it and
    // the restore brings the chapter back with its text, to go up as a new cloud chapter.
    // Where the text cannot be had, the deletion says so, with what helps, and the chapter
    // stays, here and in the cloud.
    void deletingAChapterWhoseTextNeverCameHereFetchesItFirst_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("refused");
        const QString notFetched =
            QStringLiteral("删除章节【第2章】失败，未能从云端下载章节【第2章】的内容，");
        QTest::newRow("text fetched") << QString() << QString();
        QTest::newRow("request fails")
            << QStringLiteral("request") << notFetched + QStringLiteral("请稍后重试");
        QTest::newRow("text damaged")
            << QStringLiteral("damaged") << notFetched + QStringLiteral("请稍后重试");
        // The cloud's kept text has gone (the service answers as for a chapter it lacks).
        QTest::newRow("text gone")
            << QStringLiteral("gone")
            << QStringLiteral("删除章节【第2章】失败，云端已没有章节【第2章】"
                              "的内容，请先拉取云端数据");
        QTest::newRow("no answer")
            << QStringLiteral("offline") << notFetched + QStringLiteral("请检查网络连接后重试");
        QTest::newRow("login expired")
            << QStringLiteral("expired") << notFetched + QStringLiteral("请登录后重试");
    }
    void deletingAChapterWhoseTextNeverCameHereFetchesItFirst()
    {
        QFETCH(QString, failure);
        QFETCH(QString, refused);
        const int transferTimeout = HttpClient::transferTimeout();
        const QString token = CloudUtil::getToken();
        const QJsonObject user = CloudUtil::getUserMsg().getJson();
        const auto restore = qScopeGuard([&] {
            HttpClient::setTransferTimeout(transferTimeout);
            CloudUtil::saveLogin(token, user);
        });
        const QString name = QStringLiteral("第2章");
        const QString text = name + QStringLiteral("的云端文字");
        const QSharedPointer<OneBook> other = otherComputer();
        QVERIFY(other);
        const qint64 words = chapterNamed(other, name)->count().toLongLong();
        QVERIFY(words > 0);
        const QSharedPointer<OneBook> here = thisComputer(other, false);
        QVERIFY(here);
        const QSharedPointer<OneChapter> never = chapterNamed(here, name);
        QVERIFY(never && never->isTextOnlyInCloud());

        Host host(here);
        QVERIFY(host.open());
        EditPage *page = host.page;
        if (failure == QLatin1String("request")) {
            QVERIFY(m_service
                        .control(QStringLiteral("reply-once"),
                                 {{QStringLiteral("path"),
                                   QStringLiteral("cloud/action/getUserChapText")},
                                  {QStringLiteral("status"), 503},
                                  {QStringLiteral("body"), QStringLiteral("unavailable")}})
                        .value(QStringLiteral("success"))
                        .toBool());
        } else if (failure == QLatin1String("damaged")) {
            QVERIFY(m_service
                        .control(QStringLiteral("corrupt-text"),
                                 {{QStringLiteral("chapId"), never->yunId().toLongLong()},
                                  {QStringLiteral("mode"), QStringLiteral("corrupt")}})
                        .value(QStringLiteral("success"))
                        .toBool());
        } else if (failure == QLatin1String("gone")) {
            QVERIFY(replyOnce(QStringLiteral("{\"success\":false,\"data\":null,"
                                             "\"message\":\"章节不存在\",\"code\":404}")));
        } else if (failure == QLatin1String("offline")) {
            // The service never answers; the client gives up.
            QVERIFY(m_service
                        .control(QStringLiteral("stall-once"),
                                 {{QStringLiteral("path"),
                                   QStringLiteral("cloud/action/getUserChapText")}})
                        .value(QStringLiteral("success"))
                        .toBool());
            HttpClient::setTransferTimeout(1000);
        } else if (failure == QLatin1String("expired")) {
            CloudUtil::saveLogin(QStringLiteral("expired-session"), user);
        }
        QVERIFY(deleteInCatalogue(page, name));

        if (!failure.isEmpty()) {
            QTRY_VERIFY2_WITH_TIMEOUT(toastTexts(&host).contains(refused),
                                      qPrintable(toastTexts(&host).join('|')), 30000);
            QCOMPARE(never->isDelete().toInt(), 0);
            QCOMPARE(chapterNamed(here, name), never);
            QVERIFY(never->isTextOnlyInCloud());
            QCOMPARE(recycledNamed(here, name), QSharedPointer<OneChapter>());
            if (failure == QLatin1String("request")) {
                QCOMPARE(cloudTextsOf(other, name), QStringList{text});
                QCOMPARE(runSync(other, true, false, true), QString());
                QCOMPARE(chapterNamed(other, name)->getText(), text);
            }
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(never->isDelete().toInt(), 1, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(cloudTextsOf(other, name), QStringList(), 30000);
        const QSharedPointer<OneChapter> recycled = recycledNamed(here, name);
        QVERIFY(recycled);
        QCOMPARE(recycled->getText(), text);
        QCOMPARE(recycled->count().toLongLong(), words);

        QVERIFY(restoreInCatalogue(page, name));
        QVERIFY2(toastTexts(&host).filter(QStringLiteral("失败")).isEmpty(),
                 qPrintable(toastTexts(&host).join('|')));
        const QSharedPointer<OneChapter> restored = chapterNamed(here, name);
        QVERIFY(restored);
        QCOMPARE(restored->getText(), text);

        // The catalogue's 上传到云端 (no pull), then the other's pull.
        QCOMPARE(runSync(here, false, true, false), QString());
        QCOMPARE(cloudTextsOf(other, name), QStringList{text});
        QCOMPARE(runSync(other, true, false, true), QString());
        QVERIFY(chapterNamed(other, name));
        QCOMPARE(chapterNamed(other, name)->getText(), text);
    }

    // This computer never fetched the texts of 第2卷's chapters and deletes the volume. The
    // first text comes; of those asked for side by side after it, one the cloud no longer
    // has and the others held by the service: the deletion is refused at that one, without
    // waiting for the answers on their way or asking for the rest, and says what helps.
    void deletingAVolumeStopsAtTheFirstTextThatCannotBeHad()
    {
        const int count = 8;
        const QSharedPointer<OneBook> here = volumeWithTextsElsewhere(count);
        QVERIFY(here);
        Host host(here);
        QVERIFY(host.open());
        QTRY_COMPARE_WITH_TIMEOUT(repliesOpen(), 0, 30000);
        const int transferTimeout = HttpClient::transferTimeout();
        const auto restore =
            qScopeGuard([transferTimeout] { HttpClient::setTransferTimeout(transferTimeout); });
        HttpClient::setTransferTimeout(25000);
        QVERIFY(replyOnce(QString()));
        QVERIFY(replyOnce(QStringLiteral("{\"success\":false,\"data\":null,"
                                         "\"message\":\"章节不存在\",\"code\":404}")));
        for (int i = 0; i < 3; ++i)
            QVERIFY(stallOnce());
        m_service.clearRequests();

        QVERIFY(deleteInCatalogue(host.page, QStringLiteral("第2卷")));
        const QRegularExpression refused(QStringLiteral(
            "^删除分卷【第2卷】失败，云端已没有章节【乙\\d】的内容，请先拉取云端数据$"));
        QTRY_VERIFY2_WITH_TIMEOUT(!toastTexts(&host).filter(refused).isEmpty(),
                                  qPrintable(toastTexts(&host).join('|')), 30000);
        QVERIFY2(repliesOpen() > 0, "the refusal waited for the held requests");
        const int asked = textRequests(m_service);
        QVERIFY2(asked < count, qPrintable(QString::number(asked)));
        QVERIFY(volumeStillWhole(here, count));
        QCOMPARE(recycledNamed(here, QStringLiteral("乙1")), QSharedPointer<OneChapter>());

        // The held requests end with the client's time-out; nothing more is asked for.
        QTRY_COMPARE_WITH_TIMEOUT(repliesOpen(), 0, 60000);
        QVERIFY(waitForCloudIdle());
        QCOMPARE(textRequests(m_service), asked);
        QVERIFY(volumeStillWhole(here, count));
        QVERIFY(drainTextAnswers(
            here->getSubsections(false).last()->getChapters(false).first()->yunId().toLongLong()));
    }

    // The volume's deletion waits for texts the service holds back, and the author closes the
    // book's page: the fetch ends with it, asks for nothing more, lets the book's next cloud
    // job run at once and deletes nothing.
    void aDeletionWaitingForTextsEndsWithTheBooksPage()
    {
        const int count = 8;
        const QSharedPointer<OneBook> here = volumeWithTextsElsewhere(count);
        QVERIFY(here);
        auto host = std::make_unique<Host>(here);
        QVERIFY(host->open());
        QTRY_COMPARE_WITH_TIMEOUT(repliesOpen(), 0, 30000);
        const int transferTimeout = HttpClient::transferTimeout();
        const auto restore =
            qScopeGuard([transferTimeout] { HttpClient::setTransferTimeout(transferTimeout); });
        HttpClient::setTransferTimeout(25000);
        QVERIFY(replyOnce(QString()));
        for (int i = 0; i < count - 1; ++i)
            QVERIFY(stallOnce());
        m_service.clearRequests();

        QVERIFY(deleteInCatalogue(host->page, QStringLiteral("第2卷")));
        // The first text came, and more than one of the others are asked for side by side.
        QTRY_VERIFY_WITH_TIMEOUT(textRequests(m_service) >= 3, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(
            !here->getSubsections(false).last()->getChapters(false).first()->isTextOnlyInCloud(),
            30000);
        host.reset();
        const int asked = textRequests(m_service);

        // The book's next job runs while the requests are still held.
        QCOMPARE(runSync(here, true, false, false), QString());
        QVERIFY2(repliesOpen() > 0, "the pull waited for the held requests");
        QTRY_COMPARE_WITH_TIMEOUT(repliesOpen(), 0, 60000);
        QVERIFY(waitForCloudIdle());
        QCOMPARE(textRequests(m_service), asked);
        QVERIFY2(asked < count, qPrintable(QString::number(asked)));
        QVERIFY(volumeStillWhole(here, count));
        QVERIFY(drainTextAnswers(
            here->getSubsections(false).last()->getChapters(false).first()->yunId().toLongLong()));
    }

    // The author types on, one key every 15 ms, and presses the tool bar's sync or the
    // catalogue's "拉取云端数据" in the middle of it: at moments within the save delay of the
    // burst, while its save runs and after it. Or the tool bar's sync is pressed on the stored
    // chapter just before the first key: it pulls the chapter, which the other computer has
    // changed meanwhile, and the keys come while the pull's reply is on its way (the service
    // answers late); the cloud's text never replaces them. The keys come through the window
    // as the window system sends them, to whatever holds the keyboard, and go on until the
    // press's run has ended. Every key is in the editor, then in the book file, then in the
    // cloud, in order (the other computer's change stays there, as a conflict to settle).
    void typingGoesOnThroughThePress_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("moment"); // ms after the burst's first key; -1: once it saves;
                                         // -2: before the first key
        for (const QString &button :
             {QStringLiteral("cloudDownload"), QStringLiteral("downloadBook")}) {
            for (const int moment : {0, 150, 300, 390, -1, 600})
                QTest::addRow("%s at %s", qPrintable(button),
                              moment < 0 ? "its save"
                                         : qPrintable(QStringLiteral("%1 ms").arg(moment)))
                    << button << moment;
        }
        QTest::newRow("cloudDownload before the keys, its chapter pull in flight")
            << QStringLiteral("cloudDownload") << -2;
    }
    void typingGoesOnThroughThePress()
    {
        QFETCH(QString, button);
        QFETCH(int, moment);
        QVERIFY(syncBook(false, true));
        const QString otherText = QStringLiteral("另一台电脑写的第1章。");
        if (moment == -2) {
            // The other computer changes the chapter first: the pull finds the cloud newer.
            const QSharedPointer<OneBook> other = thisComputer(m_book, true);
            QVERIFY(other);
            QVERIFY(chapterNamed(other, QStringLiteral("第1章"))->setText(otherText));
            QCOMPARE(runSync(other, false, true, false), QString());
        }
        ChapterPage host(m_book, QStringLiteral("第1章"));
        QVERIFY(host.open());
        EditPage *page = host.page;
        ChapterEdit *editor = host.editor;
        auto *press = page->findChild<QAbstractButton *>(button);
        QVERIFY(press);
        QTRY_VERIFY(press->isVisible() && press->isEnabled());
        QCOMPARE(editor->getSaveStatus(), int(SaveStatus::Saved));
        editor->moveCursor(QTextCursor::End);
        const QString before = editor->toPlainText();
        QWindow *window = host.windowHandle();
        QVERIFY(window);

        QString keys;
        for (int piece = 1; piece <= 400; ++piece)
            keys += QStringLiteral("k%1.").arg(piece, 3, 10, QLatin1Char('0'));
        // The notice the catalogue shows when the press's run has ended.
        // (The chapter pull of a chapter the other computer changed tells that both sides
        // changed, or that the text here is newer when the editor's save of the keys came
        // before the reply.)
        const QStringList ended = moment == -2
                                      ? QStringList{QStringLiteral("本地与云端内容均有修改"),
                                                    QStringLiteral("本地内容已最新")}
                                  : button == QLatin1String("cloudDownload")
                                      ? QStringList{QStringLiteral("上传当前章节完成")}
                                      : QStringList{QStringLiteral("拉取云端完成")};
        qsizetype sent = 0;
        qsizetype sentAtEnd = -1;
        bool pressed = false;
        QElapsedTimer sinceFirstKey;
        QTimer typist;
        const auto pressNow = [&] {
            if (pressed)
                return;
            pressed = true;
            // From the event loop, as the window system's click comes: the typing goes on
            // while the press runs.
            QTimer::singleShot(0, press, [press] {
                QTest::mouseClick(press, Qt::LeftButton, {}, QPoint(8, press->height() / 2));
            });
        };
        if (moment == -1)
            QObject::connect(editor, &ChapterEdit::onSaveAvailable, &typist, [&](int status) {
                if (status == SaveStatus::Saving)
                    pressNow();
            });
        const QString chapterPull = QStringLiteral("cloud/action/getUserChap");
        if (moment == -2) {
            m_service.clearRequests();
            QVERIFY(holdChapterPull(300));
        }
        typist.setInterval(15);
        QObject::connect(&typist, &QTimer::timeout, [&] {
            if (moment == -2 && !pressed) {
                // Nothing typed yet: the press finds the chapter stored and pulls it.
                pressNow();
                return;
            }
            if (sent == 0)
                sinceFirstKey.start();
            // Through the window, to whatever holds the keyboard.
            QTest::keyClick(window, keys.at(sent).toLatin1());
            ++sent;
            if (moment >= 0 && sinceFirstKey.elapsed() >= moment)
                pressNow();
            if (pressed && sentAtEnd < 0 &&
                std::any_of(ended.cbegin(), ended.cend(), [&](const QString &end) {
                    return toastTexts(&host).join(u'|').contains(end);
                }))
                sentAtEnd = sent;
            // Twenty keys more after the run, then the author stops.
            if ((sentAtEnd >= 0 && sent >= sentAtEnd + 20) || sent == keys.size())
                typist.stop();
        });
        typist.start();
        QTRY_VERIFY_WITH_TIMEOUT(!typist.isActive(), 60000);
        QVERIFY2(sentAtEnd >= 0, "the press's run never ended while the author typed");
        const QString typed = before + keys.left(sent);
        if (moment == -2) {
            bool pulled = false;
            for (const QJsonValue &entry : m_service.requests())
                pulled = pulled || entry[QStringLiteral("path")].toString() == chapterPull;
            QVERIFY2(pulled, "the press did not pull the chapter");
        }

        QVERIFY(settle(editor));
        QCOMPARE(editor->toPlainText(), typed);
        QCOMPARE(host.chapter->getText(), typed);
        if (moment == -2) {
            // Changed on both computers: the upload leaves the other's text in the cloud and
            // says so; the typing waits here for the author to settle it.
            QVERIFY(!uploadPage(page));
            QVERIFY2(m_book->getSyncState().snapshot().message.contains(QStringLiteral("未上传")),
                     qPrintable(m_book->getSyncState().snapshot().message));
            QCOMPARE(
                cloudChapterText(m_service, m_userId, m_book->getYunId(), QStringLiteral("第1章")),
                otherText);
            QVERIFY(host.chapter->getCloudStatus() & CloudStatus::NeedUpload);
            return;
        }
        QVERIFY(uploadPage(page));
        QCOMPARE(cloudChapterText(m_service, m_userId, m_book->getYunId(), QStringLiteral("第1章")),
                 typed);
    }

    // The other computer changed or deleted the open chapter; the author types on, one key
    // every 15 ms through the window, while a pull decides and acts on it: pressed within the
    // typing (the chapter changed here as well: a conflict), or pressed and typed into at
    // once while its reply is on its way (the service answers a moment late). Every key stays
    // in that chapter, where the author typed it: in the editor, then in the book file. The
    // cloud's text never replaces what the author sees, the caret stays at the typing, a
    // deleted chapter is kept with its tab, and the conflict window opens only once the
    // typing has paused. A deleted chapter is also typed into only once the pull has judged
    // it: the pull then fetches the text of another deleted chapter that never came here,
    // answered late, before it moves the judged ones to the recycle bin; or a moment after
    // the pull's reply, when it has nothing to fetch first: the keys were on their way.
    void keysTypedWhileAPullActsStayInTheirChapter_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("cloud");   // what the other computer did: "text", "deleted"
        QTest::addColumn<int>("pressAtKey");  // 0: pressed before the first key
        QTest::addColumn<QString>("delayed"); // the request answered late
        QTest::addColumn<bool>("conflict");   // the conflict window opens afterwards
        // The first key goes once the delayed request was asked: after the pull's decision.
        QTest::addColumn<bool>("typeAfterAsk");
        // The first key goes this long after the delayed request was answered (-1: no wait).
        QTest::addColumn<int>("typeAfterReplyMs");
        const QString book = QStringLiteral("cloud/action/getUserBook");
        QTest::newRow("book pull pressed within the typing: conflict")
            << QStringLiteral("downloadBook") << QStringLiteral("text") << 10 << QString() << true
            << false << -1;
        QTest::newRow("book pull, typed into at once: the cloud text arrives")
            << QStringLiteral("downloadBook") << QStringLiteral("text") << 0
            << QStringLiteral("cloud/action/getUserChapText") << true << false << -1;
        QTest::newRow("chapter pull, typed into at once: the cloud text arrives")
            << QStringLiteral("cloudDownload") << QStringLiteral("text") << 0
            << QStringLiteral("cloud/action/getUserChap") << false << false << -1;
        QTest::newRow("book pull, typed into at once: the cloud deleted it")
            << QStringLiteral("downloadBook") << QStringLiteral("deleted") << 0 << book << false
            << false << -1;
        QTest::newRow("book pull, typed into just after its reply: the cloud deleted it")
            << QStringLiteral("downloadBook") << QStringLiteral("deleted") << 0 << book << false
            << false << 300;
        QTest::newRow("book pull, typed into once it judged the chapter: the cloud deleted it")
            << QStringLiteral("downloadBook") << QStringLiteral("deleted") << 0
            << QStringLiteral("cloud/action/getUserChapText") << false << true << -1;
    }
    void keysTypedWhileAPullActsStayInTheirChapter()
    {
        QFETCH(QString, button);
        QFETCH(QString, cloud);
        QFETCH(int, pressAtKey);
        QFETCH(QString, delayed);
        QFETCH(bool, conflict);
        QFETCH(bool, typeAfterAsk);
        QFETCH(int, typeAfterReplyMs);
        const QSharedPointer<OneBook> other = otherComputer();
        QVERIFY(other);
        // Typed into after the decision: the texts stay in the cloud, but for the open one's.
        const QSharedPointer<OneBook> here = thisComputer(other, !typeAfterAsk);
        QVERIFY(here);
        ChapterPage host(here, QStringLiteral("第1章"));
        QVERIFY(host.open());
        EditPage *page = host.page;
        const QSharedPointer<OneChapter> chapter = host.chapter;
        // The tab must stay; should it go, the test says so instead of touching it.
        const QPointer<ChapterEdit> editor = host.editor;
        const QSharedPointer<OneChapter> onOther = chapterNamed(other, QStringLiteral("第1章"));
        const QSharedPointer<OneChapter> unfetched = chapterNamed(here, QStringLiteral("第2章"));
        if (typeAfterAsk) {
            // The open chapter pulled its text as it opened; the other one's stays away.
            QTRY_VERIFY(!chapter->isTextOnlyInCloud());
            QTRY_COMPARE(editor->toPlainText(), QStringLiteral("第1章的云端文字"));
            QVERIFY(unfetched && unfetched->isTextOnlyInCloud());
        }
        if (cloud == QLatin1String("deleted")) {
            QVERIFY(deleteOnOther(typeAfterAsk
                                      ? QList{onOther, chapterNamed(other, unfetched->name())}
                                      : QList{onOther}));
        } else {
            QVERIFY(onOther->setText(QStringLiteral("另一台电脑写的新句子。第1章的云端文字")));
            QCOMPARE(runSync(other, false, true, false), QString());
        }
        auto *press = page->findChild<QAbstractButton *>(button);
        QVERIFY(press);
        QTRY_VERIFY(press->isVisible() && press->isEnabled());
        QCOMPARE(editor->getSaveStatus(), int(SaveStatus::Saved));
        editor->moveCursor(QTextCursor::End);
        const QString before = editor->toPlainText();
        QWindow *window = host.windowHandle();
        QVERIFY(window);
        // Long enough after the decision for many keys, even on a loaded machine.
        const int delayMs = typeAfterAsk ? 2000 : 150;
        if (!delayed.isEmpty())
            m_service.control(QStringLiteral("reply-once"), {{QStringLiteral("path"), delayed},
                                                             {QStringLiteral("delayMs"), delayMs}});
        m_service.clearRequests();
        const bool waitForAsk = typeAfterAsk || typeAfterReplyMs >= 0;
        bool asked = !waitForAsk;
        QElapsedTimer sinceAsked;

        QString keys;
        for (int piece = 1; piece <= 300; ++piece)
            keys += QStringLiteral("k%1.").arg(piece, 3, 10, QLatin1Char('0'));
        const auto conflictShown = [] {
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (qobject_cast<ConflictDealDialog *>(widget) && widget->isVisible())
                    return true;
            return false;
        };
        // The press's run has ended once the catalogue or the editor told its outcome.
        const auto ended = [&host] {
            const QString told = toastTexts(&host).join(u'|');
            return told.contains(QStringLiteral("拉取云端")) ||
                   told.contains(QStringLiteral("强制拉取"));
        };
        qsizetype sent = 0;
        qsizetype sentAtEnd = -1;
        bool pressed = false;
        bool conflictWhileTyping = false;
        QTimer typist;
        typist.setInterval(15);
        QObject::connect(&typist, &QTimer::timeout, [&] {
            if (!pressed && sent == pressAtKey) {
                pressed = true;
                // From the event loop, as the window system's click comes between two keys:
                // the typing goes on while the press runs.
                QTimer::singleShot(0, press, [press] {
                    QTest::mouseClick(press, Qt::LeftButton, {}, QPoint(8, press->height() / 2));
                });
                return;
            }
            if (!asked) {
                for (const QJsonValue &entry : m_service.requests())
                    asked = asked || entry[QStringLiteral("path")].toString() == delayed;
                if (!asked)
                    return;
                sinceAsked.start();
            }
            if (typeAfterReplyMs >= 0 && sent == 0 &&
                sinceAsked.elapsed() < delayMs + typeAfterReplyMs)
                return;
            conflictWhileTyping = conflictWhileTyping || conflictShown();
            // Through the window, to whatever holds the keyboard.
            QTest::keyClick(window, keys.at(sent).toLatin1());
            ++sent;
            if (pressed && sentAtEnd < 0 && ended())
                sentAtEnd = sent;
            // Forty keys more after the run, then the author stops.
            if ((sentAtEnd >= 0 && sent >= sentAtEnd + 40) || sent == keys.size())
                typist.stop();
        });
        // The conflict window waits in its own loop, under the press: the author leaves it
        // for later once the typing is over.
        int conflictsSeen = 0;
        QTimer author;
        author.setInterval(20);
        QObject::connect(&author, &QTimer::timeout, [&] {
            if (typist.isActive())
                return;
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (!qobject_cast<ConflictDealDialog *>(widget) || !widget->isVisible())
                    continue;
                if (auto *later =
                        widget->findChild<QAbstractButton *>(QStringLiteral("cancelButton"))) {
                    ++conflictsSeen;
                    later->click();
                }
            }
        });
        author.start();
        typist.start();
        QTRY_VERIFY_WITH_TIMEOUT(!typist.isActive(), 60000);
        if (conflict)
            QTRY_VERIFY_WITH_TIMEOUT(conflictsSeen > 0 && !conflictShown(), 10000);
        else
            QTest::qWait(TypingPause::QuietMs + 200);
        author.stop();
        QVERIFY2(sentAtEnd >= 0, "the press's run never ended while the author typed");
        QVERIFY2(!conflictWhileTyping, "the conflict window opened within the typing");
        QCOMPARE(conflictsSeen, conflict ? 1 : 0);
        const QString typed = before + keys.left(sent);
        QVERIFY2(editor && isOpen(page, chapter), "the typed chapter's tab closed");
        QVERIFY(settle(editor));
        QCOMPARE(editor->toPlainText(), typed);
        QCOMPARE(editor->textCursor().position(), typed.size());
        QCOMPARE(chapter->getText(), typed);
        QCOMPARE(chapter->isDelete().toInt(), 0);
        QVERIFY(chapter->getCloudStatus() & CloudStatus::NeedUpload);
        for (const QString &name : {QStringLiteral("第2章"), QStringLiteral("序章")})
            if (const auto beside = chapterNamed(here, name))
                QVERIFY(!beside->getText().contains(QStringLiteral("k0")));
        if (cloud == QLatin1String("deleted")) {
            QTRY_VERIFY(!here->getSyncState().snapshot().running);
            QCOMPARE(here->getSyncState().snapshot().notes,
                     QStringLiteral("● 章节【第1章】已在云端删除，本地有未上传的修改，已保留\n") +
                         (typeAfterAsk
                              ? QStringLiteral("● 章节【第2章】已在云端删除，已移入回收站\n")
                              : QString()));
            if (typeAfterAsk)
                QTRY_COMPARE(unfetched->isDelete().toInt(), 1);
        }
    }

    // The press needs the chapter's save, which runs on the pool; a pool job that waits for
    // the window (as an export's cloud pull does) holds the pool's only thread. The window
    // goes on: the job is answered, the save runs after it and the press's upload ends.
    void toolBarSyncGoesOnWhilePoolWorkWaitsForTheWindow()
    {
        QVERIFY(syncBook(false, true));
        ChapterPage host(m_book, QStringLiteral("第1章"));
        QVERIFY(host.open());
        ChapterEdit *editor = host.editor;
        const QString before = editor->toPlainText();
        editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor, "typed");
        QCOMPARE(editor->getSaveStatus(), int(SaveStatus::Changed));

        QThreadPool *pool = QThreadPool::globalInstance();
        const int threads = pool->maxThreadCount();
        pool->setMaxThreadCount(1);
        // The job's state outlives this function should the job outlive it.
        struct Job
        {
            QSemaphore started;
            QSemaphore answer;
            QAtomicInt answered;
            QAtomicInt ended;
        };
        const auto job = std::make_shared<Job>();
        const auto restore = qScopeGuard([pool, threads, job] {
            const bool ended =
                QTest::qWaitFor([job] { return job->ended.loadAcquire() == 1; }, 30000);
            pool->setMaxThreadCount(threads);
            QVERIFY2(ended, "the pool job never ended");
        });
        pool->start([job] {
            job->started.release();
            QMetaObject::invokeMethod(
                qApp, [job] { job->answer.release(); }, Qt::QueuedConnection);
            // Given up after a while, so that a window that never answers fails the test
            // instead of hanging it.
            job->answered.storeRelease(job->answer.tryAcquire(1, 15000) ? 1 : 0);
            job->ended.storeRelease(1);
        });
        job->started.acquire();
        host.cloudButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(job->ended.loadAcquire() == 1, 30000);
        QVERIFY2(job->answered.loadAcquire() == 1, "the window did not answer the pool job");
        QTRY_VERIFY_WITH_TIMEOUT(toastTexts(&host).contains(QStringLiteral("上传当前章节完成")),
                                 30000);
        QCOMPARE(host.chapter->getText(), before + QStringLiteral("typed"));
        QCOMPARE(host.chapter->getCloudStatus(), int(CloudStatus::Synced));
        QCOMPARE(cloudChapterText(m_service, m_userId, m_book->getYunId(), QStringLiteral("第1章")),
                 before + QStringLiteral("typed"));
    }

    // This computer's edit reached the cloud; then the other computer deleted that chapter
    // and one more. The pull moves both to the recycle bin and says so once, naming both.
    void pullNamesTheChaptersItMovedToTheRecycleBin()
    {
        const QSharedPointer<OneBook> other = otherComputer();
        QVERIFY(other);
        const QSharedPointer<OneBook> here = thisComputer(other, true);
        QVERIFY(here);
        ChapterPage host(here, QStringLiteral("第1章"));
        QVERIFY(host.open());
        EditPage *page = host.page;
        const QSharedPointer<OneChapter> edited = host.chapter;
        ChapterEdit *editor = host.editor;
        editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor, "local edit");
        QTRY_COMPARE(editor->getSaveStatus(), int(SaveStatus::Saved));
        QVERIFY(edited->getText().contains(QStringLiteral("local edit")));
        // Sent with the tool bar's cloud button.
        host.cloudButton()->click();
        QTRY_COMPARE(edited->getCloudStatus(), int(CloudStatus::Synced));

        QVERIFY(runSync(other, true, false, true).isEmpty());
        QVERIFY(chapterNamed(other, QStringLiteral("第1章"))
                    ->getText()
                    .contains(QStringLiteral("local edit")));
        QVERIFY(deleteOnOther({chapterNamed(other, QStringLiteral("第1章")),
                               chapterNamed(other, QStringLiteral("第2章"))}));

        QVERIFY(pullFromCatalogue(page));
        QTRY_COMPARE(edited->isDelete().toInt(), 1);
        QCOMPARE(chapterNamed(here, QStringLiteral("第2章")), QSharedPointer<OneChapter>());
        // The edit is in the recycle bin, and the run's notes say where it went; the pull
        // itself succeeded.
        QVERIFY(edited->getText().contains(QStringLiteral("local edit")));
        QCOMPARE(here->getSyncState().snapshot().message, QString());
        const QString message = here->getSyncState().snapshot().notes;
        QCOMPARE(message.count(QStringLiteral("已移入回收站")), 1);
        QVERIFY2(message.contains(QStringLiteral("第1章")), qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("第2章")), qPrintable(message));
    }

    // The author names a row in place in the catalogue while a sync run of the book ends, or
    // the lists are told to show a chapter: 新建章节, 新建分卷, 重命名 of the open chapter and
    // of another, 大纲's 新建章节. Half the name is typed, the run ends (the page's own upload
    // after a pause in the typing, the catalogue's pull, the tool bar's sync) or the
    // open-chapter event comes for a chapter not open, the rest is typed and Enter ends it;
    // every key goes to what has the keyboard. The whole name is saved, and the open chapter
    // took none of the keys.
    void aNameTypedInTheCatalogueKeepsEveryKey_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<QString>("ending"); // what ends or refreshes meanwhile; none: nothing
        for (const char *road :
             {"新建章节", "新建分卷", "重命名 the open chapter", "重命名 another", "大纲 新建章节"})
            for (const char *ending : {"none", "the page's own upload", "拉取云端数据",
                                       "the tool bar's 同步", "the open-chapter event"})
                QTest::addRow("%s, %s", road, ending)
                    << QString::fromUtf8(road) << QString::fromUtf8(ending);
    }
    void aNameTypedInTheCatalogueKeepsEveryKey()
    {
        QFETCH(QString, road);
        QFETCH(QString, ending);
        QVERIFY(syncBook(false, true));
        StillClock clock;
        QDateTime &now = clock.now;
        ChapterPage host(m_book, QStringLiteral("第1章"));
        QVERIFY(host.open());
        EditPage *page = host.page;
        CatalogueWidget *catalogue = page->catalogueWidget();
        ChapterEdit *editor = host.editor;
        // The author has just written in the chapter: it waits for its upload.
        editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor, "written");
        QVERIFY(settle(editor));
        const QString text = host.chapter->getText();
        QVERIFY(text.endsWith(QStringLiteral("written")));
        QVERIFY(page->statistics().idleUploadCounter() >= 0);

        auto *list = catalogue->findChild<QListView *>(QStringLiteral("chapterListView"));
        ChapterListModel *model = catalogue->chapterModel();
        for (int volume = 0; volume < model->subsectionCount(); ++volume)
            model->setGroupExpend(volume, true);
        const auto click = [catalogue](const char *name) {
            auto *button = catalogue->findChild<QAbstractButton *>(QString::fromLatin1(name));
            QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        };
        QSharedPointer<OneChapter> renamed;
        if (road == QStringLiteral("新建章节")) {
            click("newChapter");
        } else if (road == QStringLiteral("新建分卷")) {
            click("newSubsection");
        } else if (road == QStringLiteral("大纲 新建章节")) {
            click("outlines");
            click("newChapter");
        } else {
            renamed = road.endsWith(QLatin1String("another"))
                          ? chapterNamed(m_book, QStringLiteral("第2章"))
                          : host.chapter;
            const QModelIndex row =
                model->index(CatalogueFixture::rowNamed(*model, renamed->name()));
            list->scrollTo(row);
            // The row chosen, then 重命名 in its menu.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(row).center());
            QVERIFY(list->selectionModel()->isSelected(row));
            catalogue->setMenuRunner([](QMenu *menu, const QPoint &) -> QAction * {
                for (QAction *action : menu->actions())
                    if (action->text() == QStringLiteral("重命名"))
                        return action;
                return nullptr;
            });
            catalogue->onChapterItemMenu(list->visualRect(row).center());
        }
        QTRY_VERIFY(qobject_cast<QLineEdit *>(QApplication::focusWidget()));
        // Keys to what has the keyboard, as the window system sends them.
        const auto type = [](const QString &keys) {
            for (const QChar key : keys) {
                if (QWidget *target = QApplication::focusWidget())
                    QTest::keyClick(target, key.toLatin1());
            }
        };
        type(QStringLiteral("name"));

        RunEnds ends(m_book);
        if (ending == QStringLiteral("the page's own upload")) {
            // The pause in the chapter's typing grows past the idle time: the page's next tick
            // sends the chapter.
            now = now.addSecs(30);
            QTRY_VERIFY_WITH_TIMEOUT(ends.count > 0, 30000);
        } else if (ending == QStringLiteral("拉取云端数据")) {
            QVERIFY(pullFromCatalogue(page));
            QTRY_VERIFY_WITH_TIMEOUT(ends.count > 0, 30000);
        } else if (ending == QStringLiteral("the tool bar's 同步")) {
            QAbstractButton *sync = host.cloudButton();
            QTest::mouseClick(sync, Qt::LeftButton, {}, QPoint(8, sync->height() / 2));
            QTRY_VERIFY_WITH_TIMEOUT(ends.count > 0, 30000);
        } else if (ending == QLatin1String("the open-chapter event")) {
            // A chapter not open yet: the lists are told to show it, and its tab opens.
            QSharedPointer<OneChapter> open = chapterNamed(m_book, QStringLiteral("第3章"));
            EventBus::post(BusEvent::openChapter, &open);
            QTRY_VERIFY(page->getEditWidgets().first()->indexOfChapter(open) >= 0);
        }
        QTRY_VERIFY(!page->isSyncing());
        type(QStringLiteral("kept"));
        QWidget *ended = QApplication::focusWidget();
        QVERIFY(ended);
        QTest::keyClick(ended, Qt::Key_Return);

        // Enter ends the editor from the event loop. Nothing of the name went into the open
        // chapter, on screen or stored, and the whole name is saved.
        QTRY_VERIFY(!catalogue->isNaming());
        QVERIFY(settle(editor));
        QCOMPARE(editor->toPlainText(), text);
        QCOMPARE(host.chapter->getText(), text);
        const QString name = QStringLiteral("namekept");
        if (road == QStringLiteral("新建分卷")) {
            QTRY_COMPARE(m_book->getSubsections(false).last()->name(), name);
        } else if (road == QStringLiteral("大纲 新建章节")) {
            QTRY_VERIFY(chapterNamed(m_book, name));
            QCOMPARE(chapterNamed(m_book, name)->getSubsection().toStrongRef(),
                     m_book->getOutline());
        } else if (renamed) {
            QTRY_COMPARE(renamed->name(), name);
        } else {
            QTRY_VERIFY(chapterNamed(m_book, name));
        }
    }

    // A name is typed in place (新建章节, 新建分卷, 重命名 of a chapter, 大纲's 新建章节) while
    // chapters are open in tabs; half of it is typed, then something shows, switches to or
    // closes a tab: 新建章节 or 新建分卷 pressed again, the open-chapter event (the search's
    // 打开本章) for a chapter not open, for another open tab, or with no tab open yet, a pull
    // recycling a tab left of the current one, the current one or the last one, or the author
    // double-clicks a row. The rest is typed and Enter ends the name. Only the author's
    // double-click gives a chapter the keyboard; everything else leaves every key to the name.
    void aTabTheProgramShowsLeavesTheNameEveryKey_data()
    {
        QTest::addColumn<QString>("naming");
        QTest::addColumn<QString>("road");
        for (const char *naming : {"新建章节", "新建分卷", "重命名", "大纲"})
            for (const char *road :
                 {"nothing", "新建章节 again", "新建分卷", "the open-chapter event, not open",
                  "the open-chapter event, another open tab", "the open-chapter event, no tab yet",
                  "a pull recycles a tab left of the current", "a pull recycles the current tab",
                  "a pull recycles the last tab", "a double-click on a row"})
                QTest::addRow("%s, %s", naming, road)
                    << QString::fromUtf8(naming) << QString::fromUtf8(road);
    }
    void aTabTheProgramShowsLeavesTheNameEveryKey()
    {
        QFETCH(QString, naming);
        QFETCH(QString, road);
        const bool pull = road.startsWith(QLatin1String("a pull"));
        const bool second =
            road == QStringLiteral("新建章节 again") || road == QStringLiteral("新建分卷");
        const bool doubleClick = road == QLatin1String("a double-click on a row");
        const bool outline = naming == QStringLiteral("大纲");
        // A new chapter or outline entry opens in a tab once its first name is saved.
        const bool opensOnceNamed = naming == QStringLiteral("新建章节") || outline;

        // Two computers on one book: the other one deletes the chapter the pull recycles here.
        const QSharedPointer<OneBook> other = otherComputer();
        QVERIFY(other);
        const QSharedPointer<OneBook> here = thisComputer(other, true);
        QVERIFY(here);
        QVERIFY(addOutline(here, QStringLiteral("大纲甲")));
        const auto named = [&here](const char *name) {
            return chapterNamed(here, QString::fromUtf8(name));
        };
        // Every text of the book as it stands before the name.
        QList<QSharedPointer<OneSubsection>> volumes = here->getSubsections(false);
        volumes << here->getOutline();
        QList<QSharedPointer<OneChapter>> chapters;
        for (const auto &volume : std::as_const(volumes))
            chapters << volume->getChapters(false);
        QHash<OneChapter *, QString> texts;
        for (const auto &chapter : std::as_const(chapters))
            texts.insert(chapter.data(), chapter->getText());

        WritingPage host(here);
        QVERIFY(host.open());
        EditPage *page = host.page;
        CatalogueWidget *catalogue = page->catalogueWidget();
        // Tabs 第3章, 第2章, 第1章 (each opens in front); the current one is where the road
        // needs it.
        if (road != QLatin1String("the open-chapter event, no tab yet")) {
            for (const char *name : {"第1章", "第2章", "第3章"})
                QVERIFY(host.openChapter(named(name)));
            QVERIFY(host.openChapter(
                named(road.endsWith(QLatin1String("the last tab")) ? "第1章" : "第2章")));
        }
        const auto tabOf = [page](const QSharedPointer<OneChapter> &chapter) {
            for (EditWidget *pane : page->getEditWidgets())
                if (pane->indexOfChapter(chapter) >= 0)
                    return true;
            return false;
        };

        auto *list = catalogue->findChild<QListView *>(QStringLiteral("chapterListView"));
        auto *outlineList = catalogue->findChild<QListView *>(QStringLiteral("outlineListView"));
        ChapterListModel *model = catalogue->chapterModel();
        for (int volume = 0; volume < model->subsectionCount(); ++volume)
            model->setGroupExpend(volume, true);
        const auto click = [catalogue](const char *name) {
            auto *button = catalogue->findChild<QAbstractButton *>(QString::fromLatin1(name));
            QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        };
        const auto nameEditor = [] {
            return qobject_cast<QLineEdit *>(QApplication::focusWidget());
        };
        const int volumesBefore = int(here->getSubsections(false).size());
        if (naming == QStringLiteral("新建章节")) {
            click("newChapter");
        } else if (naming == QStringLiteral("新建分卷")) {
            click("newSubsection");
        } else if (outline) {
            click("outlines");
            click("newChapter");
        } else {
            const QModelIndex row =
                model->index(CatalogueFixture::rowNamed(*model, QStringLiteral("第4章")));
            list->scrollTo(row);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(row).center());
            catalogue->setMenuRunner([](QMenu *menu, const QPoint &) -> QAction * {
                for (QAction *action : menu->actions())
                    if (action->text() == QStringLiteral("重命名"))
                        return action;
                return nullptr;
            });
            catalogue->onChapterItemMenu(list->visualRect(row).center());
        }
        QTRY_VERIFY(nameEditor());
        const QPointer<QLineEdit> firstEditor = nameEditor();
        // The entry the first name goes to.
        const QVariant first = firstEditor->property("namedItem");
        QVERIFY(first.isValid());
        // From here on no chapter's editor may take the keyboard, but the one double-clicked.
        QStringList focused;
        const QMetaObject::Connection watch =
            connect(qApp, &QApplication::focusChanged, this, [&focused](QWidget *, QWidget *now) {
                if (auto *editor = qobject_cast<ChapterEdit *>(now))
                    focused << editor->getOneChapter()->name();
            });
        const auto unwatch = qScopeGuard([watch] { disconnect(watch); });
        const auto type = [](const QString &keys) {
            for (const QChar key : keys)
                if (QWidget *target = QApplication::focusWidget())
                    QTest::keyClick(target, key.toLatin1());
        };
        type(QStringLiteral("ab"));

        if (second) {
            // The press gives the button the keyboard, which ends the first name; the click
            // opens the next one. The first entry's tab then opens from the event loop, before
            // the author's next key.
            click(road == QStringLiteral("新建分卷") ? "newSubsection" : "newChapter");
            if (opensOnceNamed)
                QTRY_VERIFY(tabOf(first.value<QSharedPointer<OneChapter>>()));
        } else if (road.startsWith(QLatin1String("the open-chapter event"))) {
            QSharedPointer<OneChapter> open =
                named(road.endsWith(QLatin1String("another open tab")) ? "第1章" : "序章");
            EventBus::post(BusEvent::openChapter, &open);
            QTRY_VERIFY(tabOf(open));
        } else if (pull) {
            const char *gone = road.endsWith(QLatin1String("left of the current")) ? "第3章"
                               : road.endsWith(QLatin1String("the current tab"))   ? "第2章"
                                                                                   : "第1章";
            QVERIFY(tabOf(named(gone)));
            const QSharedPointer<OneChapter> recycled = named(gone);
            QVERIFY(deleteOnOther({chapterNamed(other, QString::fromUtf8(gone))}));
            QVERIFY(pullFromCatalogue(page));
            QTRY_VERIFY(!tabOf(recycled));
            // The name editor stays on its entry's row, whatever went above it.
            QListView *view = outline ? outlineList : list;
            int at = -1;
            const auto entry = [](const QVariant &item) -> const void * {
                if (const auto chapter = item.value<QSharedPointer<OneChapter>>())
                    return chapter.data();
                return item.value<QSharedPointer<OneSubsection>>().data();
            };
            for (int row = 0; row < view->model()->rowCount() && at < 0; ++row)
                if (entry(view->model()->index(row, 0).data(Qt::UserRole)) == entry(first))
                    at = row;
            QVERIFY(at >= 0);
            QVERIFY(firstEditor);
            QVERIFY(view->visualRect(view->model()->index(at, 0))
                        .contains(firstEditor->geometry().center()));
        } else if (doubleClick) {
            // A run of the book ends while the name is typed (the catalogue's pull here, the
            // page's own upload after a pause in a chapter's typing as often): the lists wait
            // for the name to end before they catch up.
            QVERIFY(pullFromCatalogue(page));
            QVERIFY(firstEditor && nameEditor() == firstEditor);
            // As the window delivers it to a widget: press and release, the second press
            // folded into the double-click, then its release. The first press ends the name,
            // and all that follows from it (the entry's tab opening, the lists catching up)
            // is done before the second press comes.
            QListView *view = outline ? outlineList : list;
            QAbstractItemModel *rows = view->model();
            const QModelIndex row =
                rows->index(CatalogueFixture::rowNamed(*rows, outline ? QStringLiteral("大纲甲")
                                                                      : QStringLiteral("序章")),
                            0);
            view->scrollTo(row);
            const QPoint centre = view->visualRect(row).center();
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centre);
            QTRY_VERIFY(!catalogue->isNaming());
            if (opensOnceNamed)
                QTRY_VERIFY(tabOf(first.value<QSharedPointer<OneChapter>>()));
            QCoreApplication::processEvents();
            QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, centre);
            QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, centre);
        }
        QCoreApplication::processEvents();
        const QSharedPointer<OneChapter> clicked = outline ? named("大纲甲") : named("序章");
        if (doubleClick) {
            // The name ended as typed; the chapter clicked is open with the keyboard in it.
            QTRY_VERIFY(!catalogue->isNaming());
            QTRY_VERIFY(tabOf(clicked));
            auto *editor = qobject_cast<ChapterEdit *>(QApplication::focusWidget());
            QVERIFY(editor);
            QCOMPARE(editor->getOneChapter(), clicked);
            QCOMPARE(focused.last(), clicked->name());
            // Its text may still be on its way from the cloud.
            QTRY_VERIFY(editor->takesText());
            QString typed = editor->toPlainText();
            typed.insert(editor->textCursor().position(), QStringLiteral("cd"));
            type(QStringLiteral("cd"));
            QCOMPARE(editor->toPlainText(), typed);
            QVERIFY(settle(editor));
            texts.insert(clicked.data(), typed);
        } else {
            QVERIFY(nameEditor());
            if (second)
                QVERIFY(nameEditor() != firstEditor);
            else
                QCOMPARE(nameEditor(), firstEditor.data());
            type(QStringLiteral("cd"));
            // Enter ends the name: a new entry named then opens with the keyboard.
            disconnect(watch);
            QVERIFY2(focused.isEmpty(), qPrintable(focused.join(QLatin1Char(','))));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            QTRY_VERIFY(!catalogue->isNaming());
        }
        disconnect(watch);

        // Every name as typed.
        const QString whole = second || doubleClick ? QStringLiteral("ab") : QStringLiteral("abcd");
        if (const auto volume = first.value<QSharedPointer<OneSubsection>>())
            QTRY_COMPARE(volume->name(), whole);
        else
            QTRY_COMPARE(first.value<QSharedPointer<OneChapter>>()->name(), whole);
        if (road == QStringLiteral("新建分卷")) {
            QTRY_COMPARE(here->getSubsections(false).last()->name(), QStringLiteral("cd"));
            QCOMPARE(int(here->getSubsections(false).size()),
                     volumesBefore + (naming == QStringLiteral("新建分卷") ? 2 : 1));
        } else if (road == QStringLiteral("新建章节 again")) {
            QTRY_VERIFY(chapterNamed(here, QStringLiteral("cd")));
        }
        // The first entry's tab opened once its name was saved, the keyboard left where it was.
        if (second && opensOnceNamed)
            QTRY_VERIFY(tabOf(first.value<QSharedPointer<OneChapter>>()));

        // No key in any chapter's text, on screen or stored (the double-clicked one has what
        // was typed into it after the click).
        for (EditWidget *pane : page->getEditWidgets())
            for (ChapterEdit *editor : pane->editors())
                QVERIFY(settle(editor));
        for (const auto &chapter : std::as_const(chapters))
            QVERIFY2(chapter->getText() == texts.value(chapter.data()),
                     qPrintable(chapter->name()));
        // An empty chapter shows the indent of its first line, stored once written after.
        for (EditWidget *pane : page->getEditWidgets())
            for (ChapterEdit *editor : pane->editors()) {
                const QString stored = editor->getOneChapter()->getText();
                const QString shown = editor->toPlainText();
                QVERIFY2(shown == stored || (stored.isEmpty() && shown.trimmed().isEmpty()),
                         qPrintable(editor->getOneChapter()->name() + QLatin1Char(':') + shown));
            }
    }
};

PN_TEST_MAIN(TestEditPageCloud)
#include "tst_editpagecloud.moc"
