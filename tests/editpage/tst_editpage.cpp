/*
 * Puts an edit page in a window over a freshly made book, acts on it as a user, the event bus or a
 * settings change would, and checks the widgets, the toasts and the text stored in the book file.
 * init() gives each test its own book, a fake cloud and a clock that moves by hand; cleanup() lets
 * the worker threads end before it takes them away. Saves, exports and uploads finish on other
 * threads, so a test acts, waits for the result to reach the main thread, and then compares.
 * Toasts, settings, the lock and the writing records belong to the process, not to a page, so what
 * one test leaves there can reach the next.
 */
#include "tests/editpage/editpagefixture.h"

#include "book/booksyncstate.h"
#include "book/chapterdocxmaker.h"
#include "core/busevent.h"
#include "core/settingutil.h"
#include "db/quickinput.h"
#include "db/writerecord.h"
#include "db/writerecordmanager.h"
#include "editor/findandreplacewidget.h"
#include "editor/findreplaceedit.h"
#include "editpage/cataloguewidget.h"
#include "editpage/editpageform.h"
#include "editpage/morefunctionswidget.h"
#include "editpage/tabbarmodel.h"
#include "lock/lockutil.h"
#include "tests/editor/screenshot.h"
#include "tests/editpage/searchfixture.h"
#include "tests/support/versionraise.h"
#include "ui/framework/basedialog.h"
#include "ui/framework/toastdialog.h"
#include "widgets/autominwidthlayout.h"
#include "widgets/customtabbar.h"
#include "widgets/rotatebutton.h"
#include "widgets/svgtoolbutton.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDropEvent>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSemaphore>
#include <QShortcut>
#include <QSpinBox>
#include <QSqlDatabase>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

using namespace EditorFixture;
using namespace EditPageFixture;

namespace {

// Texts of the toasts now up, in whatever order Qt lists its widgets, so whole lists are compared
// only where at most one toast is expected. A toast that is closing still exists as a widget until
// it is deleted, and is left out here.
QStringList toastTexts()
{
    QStringList texts;
    // This looks through the widgets of the whole program, so with two hosts open the toasts of
    // both are counted together.
    for (QWidget *widget : QApplication::allWidgets())
        if (auto *toast = qobject_cast<ToastDialog *>(widget); toast && !toast->isClosing())
            texts << toast->text();
    return texts;
}

// For failure toasts: the fixed heading comes first and the reason after it depends on the system,
// so only the start can be compared.
bool hasToastStarting(const QString &prefix)
{
    // The list is kept in a variable because both iterators must come from the same list; two
    // calls of toastTexts() would give iterators into two temporaries.
    const QStringList texts = toastTexts();
    return std::any_of(texts.cbegin(), texts.cend(),
                       [&prefix](const QString &t) { return t.startsWith(prefix); });
}

// Marks every toast for deletion, the closing ones too. Without a running event loop
// processEvents() does not carry out deferred deletes, so a test that needs an empty screen
// follows this with QTRY_VERIFY(toastTexts().isEmpty()), whose waiting does.
void closeToasts()
{
    for (QWidget *widget : QApplication::allWidgets())
        if (auto *toast = qobject_cast<ToastDialog *>(widget))
            toast->deleteLater();
    QCoreApplication::processEvents();
}

// The page's export dialogs answer `folder`, and "one.docx" in it.
void exportTo(Host &host, const QString &folder)
{
    // Both answers are filled in because a chapter export asks for a file and a volume export for
    // a folder. The folder is captured by value: the callbacks are called after this function has
    // returned.
    EditPage::Dialogs dialogs;
    dialogs.saveFile = [folder](QWidget *, const QString &, const QString &, const QString &) {
        return folder + QStringLiteral("/one.docx");
    };
    dialogs.directory = [folder](QWidget *, const QString &) { return folder; };
    host.page->setDialogs(dialogs);
}

// What BusEvent::openChapter carries. The bus is handed the address of a record on the test's
// stack, and the tests look at the result right after post() without waiting, so the page has to
// act on the record during that call.
struct OpenChapterRecord
{
    QSharedPointer<OneChapter> chapter;
};

} // namespace

// The edit page hosted in a plain window: chapters opened from the catalogue
// and from the bus, editor pages by volume kind, the tool bar following the
// focused editor, the style and left panels, statistics and uploads, quick
// input, typing sounds, and closing without losing text.
class TestEditPage : public QObject
{
    Q_OBJECT

    QSharedPointer<OneBook> m_book;
    // Shared with EditPageCloud. The test reads the requests recorded in it and calls its stored
    // callbacks to play the cloud's answer at a moment it chooses.
    std::shared_ptr<FakeCloud> m_cloud;
    // The time the page believes it is. The clock given to EditPage reads this field on each call,
    // so adding to it moves the page's time at once, but the page notices only when something
    // makes it look, such as a real timer tick.
    QDateTime m_now;

    // Looks the name up in the current m_book on each call. After a test reopens the book this
    // gives the chapter of the new book object, while a pointer taken earlier still belongs to the
    // old one.
    QSharedPointer<OneChapter> chapter(const QString &name) { return chapterNamed(m_book, name); }
    // The export tests run once for "第1章" and once for its volume "第1卷".
    static void chapterOrVolumeRows()
    {
        // A test using these rows must fetch the column as QFETCH(bool, volume): name and type
        // both have to match.
        QTest::addColumn<bool>("volume");
        QTest::newRow("chapter") << false;
        QTest::newRow("volume") << true;
    }
    // Starts the export and returns; the result comes later as a toast. A null chapter with a
    // volume asks for the volume. Index 1 of the fixture book's volumes is 第1卷, the name the
    // expected toasts carry.
    void exportChapterOrVolume(Host &host, bool volume)
    {
        if (volume)
            host.page->outPutDocx({}, m_book->getSubsections(false).at(1));
        else
            host.page->outPutDocx(chapter("第1章"));
    }
    // Gives the editor the keyboard and tells whether it got it. The window is activated first
    // because a widget in an inactive window does not report hasFocus(); activation comes from the
    // window system, hence the wait of up to two seconds. The editor must not be null.
    static bool focus(ChapterEdit *editor)
    {
        editor->window()->activateWindow();
        editor->setFocus(Qt::OtherFocusReason);
        return QTest::qWaitFor([editor] { return editor->hasFocus(); }, 2000);
    }
    // The editor of the selected tab in the given tab area, or null when there is no such area:
    // value() returns null for an index past the end, where at() would assert.
    static ChapterEdit *editorOf(EditPage *page, int pageIndex)
    {
        return page->getEditWidgets().value(pageIndex)
                   ? page->getEditWidgets().at(pageIndex)->currentEdit()
                   : nullptr;
    }
    // Opens the chapter in the page's first tab area and gives its editor the keyboard;
    // null when either fails.
    ChapterEdit *openFocused(EditPage *page, const QString &name)
    {
        // Meant for ordinary chapters, which go to area 0. An outline opened beside them goes to
        // the second area, and area 0 would then still show a different chapter.
        page->openChapter(chapter(name));
        ChapterEdit *editor = editorOf(page, 0);
        return editor && focus(editor) ? editor : nullptr;
    }

private Q_SLOTS:
    // Runs once before all tests.
    void initTestCase()
    {
        // The DOCX template the exports read, beside the program.
        const QString target = ChapterDocxMaker::templatePath();
        // QFile::copy neither creates folders nor overwrites a file, so the folder is made first
        // and a template already in place is kept and counts as success.
        QVERIFY(QDir().mkpath(QFileInfo(target).path()));
        QVERIFY(QFile::exists(target) || QFile::copy(QStringLiteral(PN_DOCX_TEMPLATE), target));
    }
    // Runs before every test and every data row, so rows do not see each other's chapters, cloud
    // requests or clock.
    void init()
    {
        m_book = CatalogueFixture::makeBook();
        QVERIFY(m_book);
        m_cloud = std::make_shared<FakeCloud>();
        EditPageCloud::setInstance(m_cloud);
        m_now = QDateTime(QDate(2026, 3, 1), QTime(9, 0));
        EditPage::setClock([this] { return m_now; });
        // Earlier tests' records are out of the way.
        WriteRecordManager *records = WriteRecordManager::instance();
        // Marks what is still waiting as uploaded. Otherwise dayCountUpload, which expects exactly
        // one record in its first request, would also find the words counted by other tests.
        records->uploadFinish(records->todayNotUploadRecord(0));
    }
    // Runs after a failed test too, so a test may leave at any check. The order matters: workers
    // are waited for while the book and the cloud still exist, then the events they posted to the
    // main thread are delivered, and only then are the shared instances reset.
    void cleanup()
    {
        closeToasts();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        // An empty function replaces the one that reads m_now through this object.
        EditPage::setClock({});
        LockUtil::resetForTests();
        EditPageCloud::setInstance(nullptr);
        m_cloud.reset();
        m_book.clear();
    }

    void setUpState()
    {
        // Made before the host, so that it also hears anything posted while the page is being
        // built.
        BusProbe probe({BusEvent::editStyleChanged, BusEvent::editBehaviorChanged});
        Host host(m_book);
        EditPage::Ui *ui = host.page->form();
        // The host is not opened here, and in a window that is not shown isVisible() is false for
        // every widget. isHidden() tells whether the widget itself was hidden, which is what these
        // checks need.
        QVERIFY(!ui->toolWidget->isEnabled());
        QVERIFY(ui->cloudDownload->isHidden());
        QVERIFY(ui->save->isHidden());
        QVERIFY(ui->lockFrame->isHidden());
        QVERIFY(ui->fontFrame->isHidden());
        QVERIFY(ui->catalogue->isChecked());
        QCOMPARE(ui->editLeftStack->currentWidget(), host.page->catalogueWidget());
        QCOMPARE(host.page->catalogueWidget()->objectName(), QStringLiteral("catalogueWidget"));
        QCOMPARE(ui->wordCount->text(), QStringLiteral("0"));
        QCOMPARE(ui->useTime->text(), QStringLiteral("● 用时 00:00:00"));
        QCOMPARE(ui->freeTime->text(), QStringLiteral("● 闲置 00:00:00"));
        // Text and number of each action together. copies() triggers the actions by position, so
        // position 0 has to stay the title and position 1 the title with the text.
        QStringList copy;
        for (QAction *action : host.page->copyMenu()->actions())
            copy << action->text() + QLatin1Char('=') + action->data().toString();
        QCOMPARE(copy, (QStringList{"复制标题=0", "复制标题和内容=1"}));
        QCOMPARE(host.page->syncMenu()->title(), QStringLiteral("同步"));
        QCOMPARE(probe.ids.size(), 0); // setting the controls up announces nothing
    }

    // Two ways in, one result: the catalogue's signal and the bus event both add a tab to the same
    // area, and the newest chapter stands first.
    void opensFromCatalogueAndBus()
    {
        Host host(m_book);
        QVERIFY(host.open());
        EditPage *page = host.page;
        Q_EMIT page->catalogueWidget()->onOpenChapter(chapter("第1章"));
        QCOMPARE(page->getEditWidgets().size(), 1);
        QVERIFY(page->form()->toolWidget->isEnabled());
        QVERIFY(page->form()->save->isVisible());
        OpenChapterRecord record{chapter("第2章")};
        EventBus::post(BusEvent::openChapter, &record);
        QCOMPARE(page->getEditWidgets().first()->getChapters(),
                 (QList<QSharedPointer<OneChapter>>{chapter("第2章"), chapter("第1章")}));
        // A chapter of another book opens nothing here.
        const auto other = CatalogueFixture::makeBook();
        // Both books come from the same fixture and hold chapters of the same names, so the page
        // has to tell them apart by book, not by chapter name.
        OpenChapterRecord foreign{chapterNamed(other, QStringLiteral("第3章"))};
        EventBus::post(BusEvent::openChapter, &foreign);
        QCOMPARE(page->getEditWidgets().first()->getChapters().size(), 2);
    }

    // Ordinary chapters and outlines get an area each: 第1章 and 第2章 share area 0, 大纲一 and 大纲二 share
    // area 1. The second half checks what happens once the user has moved tabs across that
    // division.
    void pagesByVolumeKind()
    {
        const auto o1 = addOutline(m_book, QStringLiteral("大纲一"));
        const auto o2 = addOutline(m_book, QStringLiteral("大纲二"));
        Host host(m_book);
        QVERIFY(host.open());
        EditPage *page = host.page;
        page->openChapter(chapter("第1章"));
        page->openChapter(o1);
        QCOMPARE(page->getEditWidgets().size(), 2);
        page->openChapter(chapter("第2章"));
        page->openChapter(o2);
        QCOMPARE(page->getEditWidgets().at(0)->getChapters().size(), 2);
        QCOMPARE(page->getEditWidgets().at(1)->getChapters(),
                 (QList<QSharedPointer<OneChapter>>{o2, o1}));
        // A chapter already open in the second page is selected there, whatever its kind.
        EditWidget *first = page->getEditWidgets().at(0);
        // Answers the tab menu in place of a popup, which would wait for a user. It looks one
        // level down, in the submenus, for the entry that names the second area.
        first->setMenuRunner([](QMenu *menu, const QPoint &) {
            for (QAction *action : menu->actions())
                if (action->menu())
                    for (QAction *entry : action->menu()->actions())
                        if (entry->text() == QStringLiteral("页面2"))
                            return entry;
            // The cast keeps the lambda's return type the same in both returns; a bare nullptr
            // would be deduced as another type. Returning null means that no entry was chosen.
            return static_cast<QAction *>(nullptr);
        });
        first->showTabMenu(first->indexOfChapter(chapter("第2章")));
        QCOMPARE(first->indexOfChapter(chapter("第2章")), -1);
        QCOMPARE(page->getEditWidgets().at(1)->indexOfChapter(chapter("第2章")), 0);
        // Brings 大纲一 to the front, so that opening 第2章 has to switch tabs in the second area
        // instead of finding it already selected.
        page->getEditWidgets().at(1)->openChapter(o1);
        page->openChapter(chapter("第2章"));
        QCOMPARE(page->getEditWidgets().at(1)->indexOfChapter(chapter("第2章")), 0);
        // No second tab was made for 第2章: the second area holds 大纲二, 大纲一 and 第2章, the first only
        // 第1章.
        QCOMPARE(page->getEditWidgets().at(1)->model()->rowCount(), 3);
        QCOMPARE(first->model()->rowCount(), 1);
        // Two pages of the ordinary kind plus related material: the first page.
        EditPage *fresh = nullptr;
        // A second page on the same book, with tab areas of its own; the first one stays open
        // beside it.
        Host second(m_book);
        QVERIFY(second.open());
        fresh = second.page;
        fresh->openChapter(chapter("第3章"));
        fresh->openChapter(chapter("第4章"));
        EditWidget *left = fresh->getEditWidgets().first();
        left->setMenuRunner([](QMenu *menu, const QPoint &) {
            for (QAction *action : menu->actions())
                if (action->menu())
                    return action->menu()->actions().first(); // "新页面"
            return static_cast<QAction *>(nullptr);
        });
        // Index 0 is 第4章, the chapter opened last. Moving it to a new page leaves 第3章 in the first
        // area, so both areas are now of the ordinary kind.
        left->showTabMenu(0);
        QCOMPARE(fresh->getEditWidgets().size(), 2);
        QCOMPARE(fresh->getEditWidgets().at(1)->getVolumeType(), 0);
        fresh->openChapter(chapter("r1"));
        // Related material finds no area of its own kind and goes to the first area, not to the
        // one made last.
        QCOMPARE(fresh->getEditWidgets().at(0)->indexOfChapter(chapter("r1")), 0);
    }

    // An area goes away with its last tab, and without any area the page has no current chapter
    // and its tools are off. Opening a chapter afterwards has to build an area again and switch
    // the tools back on.
    void lastPageClosedDisablesTheToolBar()
    {
        Host host(m_book);
        QVERIFY(host.open());
        EditPage *page = host.page;
        QVERIFY(openFocused(page, "第1章"));
        QCOMPARE(page->getCurrentChapter(), chapter("第1章"));
        page->getEditWidgets().first()->requestCloseTab(0);
        // The close is only requested: the tab and its area go later, so the test waits before it
        // looks at the tool bar.
        QTRY_VERIFY(page->getEditWidgets().isEmpty());
        QVERIFY(!page->form()->toolWidget->isEnabled());
        QVERIFY(!page->form()->fontFrame->isEnabled());
        QVERIFY(page->form()->cloudDownload->isHidden());
        QVERIFY(page->form()->save->isHidden());
        QVERIFY(page->getCurrentChapter().isNull());
        page->openChapter(chapter("第2章"));
        QVERIFY(page->form()->toolWidget->isEnabled());
        QVERIFY(page->form()->save->isVisible());
    }

    // The tool bar follows only the editor that last had the focus; an editor
    // of another book or a closed editor never drives it.
    void toolBarFollowsTheFocusedEditor()
    {
        const auto o1 = addOutline(m_book, QStringLiteral("大纲一"));
        Host host(m_book);
        QVERIFY(host.open());
        EditPage *page = host.page;
        page->openChapter(chapter("第1章"));
        page->openChapter(o1);
        ChapterEdit *a = editorOf(page, 0);
        ChapterEdit *b = editorOf(page, 1);
        // Two different editors are needed; with one editor in both variables every check below
        // would hold without proving anything.
        QVERIFY(a && b && a != b);
        QVERIFY(focus(a));
        QCOMPARE(page->getCurrentChapter(), chapter("第1章"));
        SvgToolButton *save = page->form()->save;
        QCOMPARE(save->text(), QStringLiteral("已保存"));
        b->moveCursor(QTextCursor::End);
        commit(b, QStringLiteral("乙"));
        QCOMPARE(b->getSaveStatus(), int(SaveStatus::Changed));
        // The outline's editor has unsaved text, but the bar is still bound to 第1章, which has
        // none, so the button must not move.
        QCOMPARE(save->text(), QStringLiteral("已保存"));
        QVERIFY(!save->isEnabled());
        // Taking the focus rebinds the bar, and the button must then show the state the editor
        // already had, not wait for its next change.
        QVERIFY(focus(b));
        QCOMPARE(page->getCurrentChapter(), o1);
        QCOMPARE(save->text(), QStringLiteral("未保存"));
        QVERIFY(save->isEnabled());
        QVERIFY(save->isShowRedPoint());
        QVERIFY(settle(b));
        QCOMPARE(save->text(), QStringLiteral("已保存"));
        QVERIFY(!save->isShowRedPoint());
        // Typing in a no longer bound editor leaves the save button alone.
        a->moveCursor(QTextCursor::End);
        commit(a, QStringLiteral("甲"));
        QCOMPARE(save->text(), QStringLiteral("已保存"));
        QVERIFY(settle(a));

        // An editor of another book's page does not rebind this page.
        const auto other = CatalogueFixture::makeBook();
        Host otherHost(other);
        QVERIFY(otherHost.open());
        otherHost.page->openChapter(chapterNamed(other, QStringLiteral("第1章")));
        // Focus moves to an editor in another window. The first page keeps 大纲一 as its current
        // chapter although none of its editors has the keyboard now.
        QVERIFY(focus(editorOf(otherHost.page, 0)));
        QCOMPARE(page->getCurrentChapter(), o1);

        // The bound editor closed: its buttons do nothing, and nothing crashes.
        const QPointer<ChapterEdit> gone(b);
        // The pointer turns null when the editor is destroyed, not merely hidden, so the clicks
        // below happen when the bound editor no longer exists. The other editor's text stays the
        // same: the buttons do not fall back on whichever editor is left.
        page->getEditWidgets().at(1)->requestCloseTab(0);
        QTRY_VERIFY(!gone);
        const QString before = a->toPlainText();
        QTest::mouseClick(page->form()->typeset, Qt::LeftButton);
        page->form()->save->click();
        page->form()->undo->click();
        QCOMPARE(a->toPlainText(), before);
    }

    // The expected text with a title is the title, one empty line, then the chapter's text: 第1章,
    // two line breaks, def.
    void copies_data()
    {
        QTest::addColumn<int>("action"); // -1 = the button itself
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("toast");
        QTest::newRow("title") << 0 << "第1章"
                               << "已复制章节标题";
        QTest::newRow("title and text") << 1 << "第1章\n\ndef"
                                        << "已复制章节标题和内容";
        QTest::newRow("text") << -1 << "def"
                              << "已复制章节内容";
    }
    void copies()
    {
        QFETCH(int, action);
        QFETCH(QString, clipboard);
        QFETCH(QString, toast);
        QVERIFY(chapter("第1章")->setText(QStringLiteral("def")));
        Host host(m_book);
        QVERIFY(host.open());
        QVERIFY(openFocused(host.page, "第1章"));
        // Emptied first, so that a copy that does nothing cannot pass on the text left by the row
        // before.
        QGuiApplication::clipboard()->clear();
        if (action < 0)
            host.page->form()->copyAll->click();
        else
            host.page->copyMenu()->actions().at(action)->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
        QVERIFY2(toastTexts().contains(toast), qPrintable(toastTexts().join('|')));
    }

    // Expected forms of an error message as shown in a toast: shortened, markup escaped, line
    // breaks turned into <br/>.
    void exportErrorText_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("short") << "a\nb"
                               << "a<br/>b";
        // The limit is 200 characters of the original message, with a line break counting as one.
        // Here 99 x, the break and 100 of the 150 y make 200, and three dots follow. Cutting after
        // the break had become the five characters of <br/> would leave fewer y.
        QTest::newRow("250 characters with breaks")
            << QString(QStringLiteral("x").repeated(99) + QLatin1Char('\n') +
                       QStringLiteral("y").repeated(150))
            << QString(QStringLiteral("x").repeated(99) + QStringLiteral("<br/>") +
                       QStringLiteral("y").repeated(100) + QStringLiteral("..."));
        // Toasts show rich text, so a name containing markup has to be escaped. The escaping must
        // come before the breaks are replaced, or the <br/> tags would be escaped with it.
        QTest::newRow("markup shown as text") << "<b>名</b>"
                                              << "&lt;b&gt;名&lt;/b&gt;";
    }
    void exportErrorText()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(EditPage::exportErrorText(message), shown);
    }

    // One page goes through the outcomes of an export in turn: refused, cancelled, chapter done,
    // volume done, failed. Toasts from earlier steps may still be up, so each step looks for its
    // own text instead of counting toasts.
    void exportsADocx()
    {
        QTemporaryDir dir;
        int asked = 0;
        // What the file dialog returns. The callback reads it by reference, so the test changes it
        // between exports; while it is empty the dialog counts as cancelled.
        QString answer;
        Host host(m_book);
        EditPage::Dialogs dialogs;
        dialogs.saveFile = [&](QWidget *, const QString &caption, const QString &name,
                               const QString &filter) {
            ++asked;
            // A failing QCOMPARE leaves its function with a plain return, which does not compile
            // in a lambda that returns a string. The inner lambda returns nothing and takes that
            // return; the outer one still hands back the answer.
            [&] {
                QCOMPARE(caption, QStringLiteral("导出DOCX"));
                QCOMPARE(name, QStringLiteral("第1章"));
                QCOMPARE(filter, QStringLiteral("WORD文档(*.docx)"));
            }();
            return answer;
        };
        dialogs.directory = [&](QWidget *, const QString &) { return dir.path(); };
        host.page->setDialogs(dialogs);
        QVERIFY(host.open());

        // Refused while the book syncs: no dialog, the busy toast.
        EditPageCloud::beginSync(m_book, QStringLiteral("上传云端"), QString());
        host.page->outPutDocx(chapter("第1章"));
        QCOMPARE(asked, 0);
        QVERIFY(toastTexts().contains(QStringLiteral("书籍《测试书》正在上传云端，请稍后")));
        EditPageCloud::setSyncProgress(m_book, false, 0, QString(), QString());

        // A cancelled dialog starts nothing.
        BusProbe probe({BusEvent::bookSyncStateChanged});
        host.page->outPutDocx(chapter("第1章"));
        QCOMPARE(asked, 1);
        QCOMPARE(probe.ids.size(), 0);

        answer = dir.filePath(QStringLiteral("one.docx"));
        host.page->outPutDocx(chapter("第1章"));
        QTRY_VERIFY2(toastTexts().contains(QStringLiteral("已导出章节【第1章】")),
                     qPrintable(toastTexts().join(QLatin1Char('|'))));
        QVERIFY(QFileInfo(answer).size() > 0);
        QVERIFY(!m_book->getSyncState().snapshot().running);

        host.page->outPutDocx({}, m_book->getSubsections(false).at(1));
        QTRY_VERIFY(toastTexts().contains(QStringLiteral("已导出分卷【第1卷】")));
        // For a volume the dialog gives a parent folder, and the export makes a folder in it named
        // after the book.
        QVERIFY(QDir(dir.filePath(QStringLiteral("测试书"))).exists());

        // The path leads through "missing", which becomes an ordinary file below, so the folders
        // for the target cannot be made and the export has to fail on its worker.
        answer = dir.filePath(QStringLiteral("missing/folder/two.docx"));
        QFile::remove(dir.filePath(QStringLiteral("missing")));
        QFile blocker(dir.filePath(QStringLiteral("missing")));
        QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder would be
        blocker.close();
        host.page->outPutDocx(chapter("第1章"));
        QTRY_VERIFY(hasToastStarting(QStringLiteral("<h3>导出章节【第1章】失败</h3>")));
        // A failed run must release the book as a finished one does, or later exports and uploads
        // of it would be refused as busy.
        QVERIFY(!m_book->getSyncState().snapshot().running);
    }

    // A book written by a newer version opens with the reason shown at once; its chapters
    // can be read and copied, not typed into.
    void newerVersionBookOpensReadOnly()
    {
        // The path is taken while the book is still open. The test then lets the book go before
        // its file is changed and opens it again, so that the raised version is met on opening.
        const QString path = m_book->getFile().fileName();
        m_book.clear();
        QVERIFY(raiseBookVersions(path));
        m_book = BookManager::openOneBook(QFile(path));
        QVERIFY(m_book && m_book->isReadOnly());
        Host host(m_book);
        QVERIFY(host.open());
        QTRY_VERIFY(toastTexts().contains(BookManager::newerVersionText()));
        host.page->openChapter(chapter("第1章"));
        ChapterEdit *editor = editorOf(host.page, 0);
        QVERIFY(editor);
        QTRY_VERIFY(editor->isVisible());
        QVERIFY(editor->isReadOnly());
    }

    // A failed export says only that it failed: the catalogue, which announces the end of
    // every run of the book, must not call it done.
    void failedExportIsNotAnnouncedAsDone_data() { chapterOrVolumeRows(); }
    // With the chapter row the target is blocked/one.docx, with the volume row the chosen folder
    // is itself the file "blocked"; neither can be written.
    void failedExportIsNotAnnouncedAsDone()
    {
        QFETCH(bool, volume);
        QTemporaryDir dir;
        // A file where the target's folder would be.
        const QString blocked = dir.filePath(QStringLiteral("blocked"));
        QFile blocker(blocked);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        Host host(m_book);
        exportTo(host, blocked);
        QVERIFY(host.open());
        // The catalogue must exist here: without it the toast checked for below could not appear
        // and its absence would prove nothing.
        QVERIFY(host.page->findChild<CatalogueWidget *>());
        // Removes toasts from opening the page, so that the count of one at the end covers this
        // export alone.
        closeToasts();
        QTRY_VERIFY(toastTexts().isEmpty());

        exportChapterOrVolume(host, volume);
        const QString failure = volume ? QStringLiteral("<h3>导出分卷【第1卷】失败</h3>")
                                       : QStringLiteral("<h3>导出章节【第1章】失败</h3>");
        QTRY_VERIFY(hasToastStarting(failure));
        QVERIFY(!m_book->getSyncState().snapshot().running);
        // The end of the run reached the catalogue before the failure toast was made.
        QVERIFY2(!toastTexts().contains(QStringLiteral("导出DOCX完成")),
                 qPrintable(toastTexts().join(QLatin1Char('|'))));
        QCOMPARE(toastTexts().size(), 1);
        closeToasts();
    }

    // A finished export is told once, by the page, with what was exported.
    void exportIsToldOnce_data() { chapterOrVolumeRows(); }
    // Same arrangement as the failing case, with a folder that can be written. Comparing the whole
    // toast list rather than searching it also catches a second notice from elsewhere.
    void exportIsToldOnce()
    {
        QFETCH(bool, volume);
        QTemporaryDir dir;
        Host host(m_book);
        exportTo(host, dir.path());
        QVERIFY(host.open());
        QVERIFY(host.page->findChild<CatalogueWidget *>());
        closeToasts();
        QTRY_VERIFY(toastTexts().isEmpty());

        exportChapterOrVolume(host, volume);
        const QString done =
            volume ? QStringLiteral("已导出分卷【第1卷】") : QStringLiteral("已导出章节【第1章】");
        QTRY_VERIFY(toastTexts().contains(done));
        saveShot(&host,
                 volume ? QStringLiteral("export-volume") : QStringLiteral("export-chapter"));
        // The catalogue hears the end of the run before the page's toast is made.
        QCOMPARE(toastTexts(), QStringList{done});
        closeToasts();
    }

    // The notice names the chapter or volume as it is named when the export ends: a
    // rename made while the export runs shows.
    void exportToastNamesTheCurrentName_data() { chapterOrVolumeRows(); }
    // The expected toast carries the new name, so a name copied when the export was requested
    // would fail here.
    void exportToastNamesTheCurrentName()
    {
        QFETCH(bool, volume);
        QTemporaryDir dir;
        Host host(m_book);
        exportTo(host, dir.path());
        QVERIFY(host.open());
        closeToasts();
        QTRY_VERIFY(toastTexts().isEmpty());

        // The pool's one thread waits at a gate, so the export starts only after the rename.
        QThreadPool *pool = QThreadPool::globalInstance();
        // The pool is shared by the whole process, so its thread count is kept and put back after
        // the gate opens.
        const int threads = pool->maxThreadCount();
        pool->setMaxThreadCount(1);
        QSemaphore gate;
        // Occupies the only thread. With more threads the export could end before setName() is
        // called, and the test would then depend on timing.
        pool->start([&gate] { gate.acquire(); });
        QString renamed;
        if (volume) {
            const QSharedPointer<OneSubsection> sub = m_book->getSubsections(false).at(1);
            host.page->outPutDocx({}, sub);
            sub->setName(QStringLiteral("改名卷"));
            renamed = QStringLiteral("已导出分卷【改名卷】");
        } else {
            const QSharedPointer<OneChapter> one = chapter("第1章");
            host.page->outPutDocx(one);
            one->setName(QStringLiteral("改名章"));
            renamed = QStringLiteral("已导出章节【改名章】");
        }
        gate.release();
        pool->setMaxThreadCount(threads);
        QTRY_VERIFY2(toastTexts().contains(renamed),
                     qPrintable(toastTexts().join(QLatin1Char('|'))));
        closeToasts();
    }

    // Every road into a chapter's editor against every cause that keeps it read-only, and a
    // writable control: read-only, the editor's text and its stored text stay as they were;
    // writable, the road changes the text and it is stored. The undo and redo rows find a
    // step to take, put in past the gate as a program would.
    void readOnlyEditorTakesNoText_data()
    {
        // Thirteen roads and six causes make 78 rows. A row is named like "paste / newer book",
        // and that name can be given on the command line to run it alone. Both strings are
        // compared literally in the test, so a renamed entry must be changed there too.
        QTest::addColumn<QString>("road");
        QTest::addColumn<QString>("cause");
        const QStringList roads{"keys", "input method", "paste",  "drop",   "quick input",
                                "撤销", "重做",         "Ctrl+Z", "Ctrl+Y", "context menu 撤销",
                                "替换", "全部替换",     "排版"};
        const QStringList causes{"writable",   "text coming", "unreadable", "unreadable on reload",
                                 "newer book", "tab 只读"};
        for (const QString &road : roads)
            for (const QString &cause : causes)
                QTest::newRow(qPrintable(road + QStringLiteral(" / ") + cause)) << road << cause;
    }
    // Sets up the cause, opens the chapter, prepares what the road needs, notes the shown and
    // stored text, takes the road, and compares. The cause must be in force before the road is
    // taken, and all saving must have ended before each of the two readings.
    void readOnlyEditorTakesNoText()
    {
        QFETCH(QString, road);
        QFETCH(QString, cause);
        const bool writable = cause == QStringLiteral("writable");
        const QString path = m_book->getFile().fileName();
        QVERIFY(chapter("第1章")->setText(QStringLiteral("原文甲乙")));
        QuickInput quick;
        quick.setKey(QStringLiteral("Ctrl+1"));
        quick.setValue(QStringLiteral("速"));
        // Put in before the cause is applied, and in every row: a book opened read-only would be
        // too late for it, and the quick input road needs a shortcut to fire.
        QVERIFY(m_book->insertQuickInput(&quick));
        // Overwrites the chapter's text directly in the database with bytes the program cannot
        // read as text. It goes past the book object, so an editor that is already open knows
        // nothing of it until it is told to reload.
        const auto spoil = [&] {
            BookFixture::exec(path,
                              "update PnText set text=x'00112233445566778899aabbccddeeff' "
                              "where id=(select textId from PnChapter where id=?)",
                              {chapter("第1章")->id()});
        };
        if (cause == QStringLiteral("text coming")) {
            // A chapter with a cloud id but no date for its text is one whose text exists only in
            // the cloud, as the check below confirms.
            chapter("第1章")->setYunId(5);
            chapter("第1章")->setTextUpdatedAt(QDateTime());
            QVERIFY(chapter("第1章")->isTextOnlyInCloud());
        } else if (cause == QStringLiteral("unreadable")) {
            spoil();
        } else if (cause == QStringLiteral("newer book")) {
            m_book.clear();
            QVERIFY(raiseBookVersions(path));
            m_book = BookManager::openOneBook(QFile(path));
            QVERIFY(m_book && m_book->isReadOnly());
        }
        // Looked up only now, because the newer book case has replaced m_book and a chapter taken
        // before would belong to the old object.
        const QSharedPointer<OneChapter> target = chapter("第1章");
        const qint64 id = target->id().toLongLong();

        Host host(m_book);
        QVERIFY(host.open());
        EditPage::Ui *ui = host.page->form();
        ChapterEdit *editor = openFocused(host.page, "第1章");
        QVERIFY(editor);
        // Opening starts a fetch that fails here. The message in the empty editor shows that the
        // attempt is over, so it cannot change the editor later in the test.
        if (cause == QStringLiteral("text coming"))
            QTRY_VERIFY(editor->placeholderText().contains(QStringLiteral("未能从云端获取")));
        if (cause == QStringLiteral("unreadable on reload")) {
            spoil();
            // Tells the open editor that its chapter's text has changed. It reads the spoiled text
            // again and has to turn read-only although it opened writable.
            EventBus::post(BusEvent::chapterTextChanged, target.data());
        } else if (cause == QStringLiteral("tab 只读")) {
            QVERIFY(
                toggleTabReadOnly(host.page->getEditWidgets().first(), editor->getOneChapter()));
        }
        QCOMPARE(editor->isReadOnly(), !writable);
        QVERIFY(focus(editor));

        // The editor has stored what it will store; nothing is running.
        const auto quiet = [editor] {
            editor->saveNow();
            const bool ended = QTest::qWaitFor(
                [editor] { return editor->getSaveStatus() != SaveStatus::Saving; }, 20000);
            editor->saveLane()->waitIdle();
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::processEvents();
            return ended;
        };
        const bool undoRoad = road == QStringLiteral("撤销") || road == QStringLiteral("Ctrl+Z") ||
                              road == QStringLiteral("context menu 撤销");
        const bool redoRoad = road == QStringLiteral("重做") || road == QStringLiteral("Ctrl+Y");
        if (undoRoad || redoRoad) {
            // A QTextCursor on the document is not held back by the editor's read-only state,
            // which stops only user input. The insertion leaves one step to undo; for the redo
            // roads that step is undone at once, which leaves one step to redo.
            QTextCursor(editor->document()).insertText(QStringLiteral("撤"));
            if (redoRoad)
                editor->document()->undo();
        }
        const bool replaceRoad =
            road == QStringLiteral("替换") || road == QStringLiteral("全部替换");
        if (replaceRoad) {
            // Something to replace, in an editor that holds no text too.
            if (!editor->toPlainText().contains(QStringLiteral("甲")))
                QTextCursor(editor->document()).insertText(QStringLiteral("甲"));
            // The find bar offers its buttons only where they can act.
            FindAndReplaceWidget *bar = host.page->getEditWidgets().first()->findBar();
            for (const char *name : {"replace", "replaceAll"})
                QCOMPARE(bar->findChild<QPushButton *>(QString::fromLatin1(name))->isEnabled(),
                         writable);
        }
        // The preparation may have changed the text, and a writable editor stores that too, so the
        // starting values are read after it has settled. Shown and stored text are kept apart
        // because they differ when the stored text cannot be read or the insertion was not saved.
        QVERIFY(quiet());
        const QString shown = editor->toPlainText();
        const QString stored = storedText(m_book, id);

        if (road == QStringLiteral("keys")) {
            QTest::keyClicks(editor, QStringLiteral("abc"));
        } else if (road == QStringLiteral("input method")) {
            commit(editor, QStringLiteral("字"));
        } else if (road == QStringLiteral("paste")) {
            // Tried both as a key and as a direct call, since a guard on the keys alone would let
            // the call through. In the writable row the text may go in twice, which does no harm:
            // that row asks only that the text has changed.
            QGuiApplication::clipboard()->setText(QStringLiteral("贴"));
            QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
            editor->paste();
        } else if (road == QStringLiteral("drop")) {
            // A drop is preceded by enter and move events as in a real drag, and all three go to
            // the viewport, the widget on which a scrolling editor receives drags.
            QMimeData mime;
            mime.setText(QStringLiteral("拖"));
            const QPoint at = editor->cursorRect().center();
            QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(editor->viewport(), &enter);
            QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(editor->viewport(), &move);
            QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(editor->viewport(), &drop);
        } else if (road == QStringLiteral("quick input")) {
            // The signal is sent directly, so this row tests what the shortcut does and does not
            // depend on the key reaching the window.
            const QList<QShortcut *> shortcuts = host.page->findChildren<QShortcut *>();
            QCOMPARE(shortcuts.size(), 1);
            Q_EMIT shortcuts.first()->activated();
        } else if (road == QStringLiteral("撤销")) {
            QTest::mouseClick(ui->undo, Qt::LeftButton);
        } else if (road == QStringLiteral("重做")) {
            QTest::mouseClick(ui->redo, Qt::LeftButton);
        } else if (road == QStringLiteral("Ctrl+Z")) {
            QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
        } else if (road == QStringLiteral("Ctrl+Y")) {
            QTest::keyClick(editor, Qt::Key_Y, Qt::ControlModifier);
        } else if (road == QStringLiteral("context menu 撤销")) {
            // The caller owns the menu made here, hence the unique_ptr. A disabled entry is passed
            // over as a user would have to, so in the read-only rows it may be that nothing is
            // triggered.
            const std::unique_ptr<QMenu> menu(editor->createStandardContextMenu());
            for (QAction *action : menu->actions())
                if (action->objectName() == QStringLiteral("edit-undo") && action->isEnabled())
                    action->trigger();
        } else if (replaceRoad) {
            // replaceText() reports whether it replaced anything, so its result must agree with
            // the gate as well as the text.
            editor->setSearchText(QStringLiteral("甲"));
            QCOMPARE(editor->replaceText(QStringLiteral("换"), road == QStringLiteral("全部替换")),
                     writable);
        } else if (road == QStringLiteral("排版")) {
            QTest::mouseClick(ui->typeset, Qt::LeftButton);
        }
        // A change let through by mistake would reach the file only with the next save, so saving
        // is forced once more before the stored text is read.
        QVERIFY(quiet());

        if (writable) {
            QVERIFY2(editor->toPlainText() != shown, qPrintable(editor->toPlainText()));
            QCOMPARE(storedText(m_book, id), editor->toPlainText());
        } else {
            QCOMPARE(editor->toPlainText(), shown);
            QCOMPARE(storedText(m_book, id), stored);
        }
    }

    // 撤销/重做 follow the bound editor's gate: off while its tab is 只读, back as its undo
    // and redo stand when unmarked, and so again when the tool bar comes back to it from
    // another tab.
    void undoButtonsFollowTheGate()
    {
        Host host(m_book);
        QVERIFY(host.open());
        EditPage::Ui *ui = host.page->form();
        ChapterEdit *first = openFocused(host.page, "第1章");
        QVERIFY(first);
        EditWidget *pane = host.page->getEditWidgets().first();
        const auto toggleReadOnly = [pane, this] { toggleTabReadOnly(pane, chapter("第1章")); };
        first->moveCursor(QTextCursor::End);
        commit(first, QStringLiteral("字"));
        QVERIFY(ui->undo->isEnabled());
        QVERIFY(!ui->redo->isEnabled());
        toggleReadOnly();
        QVERIFY(!ui->undo->isEnabled());
        toggleReadOnly();
        QVERIFY(ui->undo->isEnabled());
        QTest::mouseClick(ui->undo, Qt::LeftButton);
        QVERIFY(!ui->undo->isEnabled());
        QVERIFY(ui->redo->isEnabled());
        toggleReadOnly();
        QVERIFY(!ui->redo->isEnabled());

        // Another tab and back, still 只读: the bar asks the gate again.
        ChapterEdit *second = openFocused(host.page, "第2章");
        QVERIFY(second && second != first);
        // 第2章 has just been opened and has no history of its own, so both buttons are off for that
        // reason, not because of the mark on the first tab.
        QVERIFY(!ui->undo->isEnabled());
        QVERIFY(!ui->redo->isEnabled());
        // Back on the marked tab its redo step still exists. Taking the button's state from the
        // document's history alone would switch redo on here.
        pane->tabBar()->setCurrentIndex(pane->indexOfChapter(chapter("第1章")));
        QVERIFY(focus(first));
        QVERIFY(!ui->undo->isEnabled());
        QVERIFY(!ui->redo->isEnabled());
        toggleReadOnly();
        // The step has outlived the mark and the change of tabs; marking closes the gate but does
        // not clear the history.
        QVERIFY(ui->redo->isEnabled());
        QVERIFY(settle(first));
    }

    // 替换全部章节 with a chapter open in a tab. A tab marked 只读 keeps its chapter as it
    // is: the chapter is not replaced in, and the replace names it rather than saying all is
    // done; it says so only when the chapter holds nothing to replace. A writable tab's
    // chapter is replaced in and its editor shows it.
    void bookWideReplaceLeavesAReadOnlyTab_data()
    {
        // Each row gives the mark, the open chapter's text before and after, and the toast. 第2章
        // holds 甲 in every row, so there is always something to replace elsewhere in the book.
        QTest::addColumn<bool>("marked");
        QTest::addColumn<QString>("openText"); // the open chapter's text
        QTest::addColumn<QString>("expected"); // the open chapter's text afterwards
        QTest::addColumn<QString>("told");
        QTest::newRow("writable tab") << false << "甲在此"
                                      << "乙在此"
                                      << "全部替换完成";
        QTest::newRow("tab 只读") << true << "甲在此"
                                  << "甲在此"
                                  << "以下章节未能替换：\n【第1章】已设为只读，未替换";
        QTest::newRow("tab 只读, nothing in it to replace") << true << "别的字"
                                                            << "别的字"
                                                            << "全部替换完成";
    }
    // Runs the real search dialog beside the open page. Stored text and editor are both compared,
    // because the replace works on the book and the editor must follow it, or be left out along
    // with its chapter.
    void bookWideReplaceLeavesAReadOnlyTab()
    {
        QFETCH(bool, marked);
        QFETCH(QString, openText);
        QFETCH(QString, expected);
        QFETCH(QString, told);
        const QSharedPointer<OneChapter> open = chapter("第1章");
        const QSharedPointer<OneChapter> other = chapter("第2章");
        QVERIFY(open->setText(openText));
        QVERIFY(other->setText(QStringLiteral("甲也在")));
        Host host(m_book);
        QVERIFY(host.open());
        ChapterEdit *editor = openFocused(host.page, "第1章");
        QVERIFY(editor);
        if (marked) {
            QVERIFY(toggleTabReadOnly(host.page->getEditWidgets().first(), open));
            QVERIFY(editor->isReadOnly());
        }

        BookFullTextSearchDialog dialog(m_book, QStringLiteral("甲"), nullptr);
        dialog.show();
        QVERIFY(SearchFixture::waitIdle(&dialog));
        dialog.findChild<QPushButton *>(QStringLiteral("openReplaceButton"))->click();
        dialog.findChild<QLineEdit *>(QStringLiteral("replaceEdit"))->setText(QStringLiteral("乙"));
        // Queued before the click because the confirmation may run its own event loop inside it.
        // The timer then fires in that loop and accepts; code after the click would come too late.
        QTimer::singleShot(0, &dialog, [&dialog] {
            if (auto *confirm = dialog.findChild<BaseDialog *>())
                confirm->accept();
        });
        dialog.findChild<QPushButton *>(QStringLiteral("replaceAllChapterButton"))->click();
        QVERIFY(SearchFixture::waitIdle(&dialog));
        QVERIFY(settle(editor));

        QCOMPARE(storedText(m_book, open->id().toLongLong()), expected);
        QCOMPARE(editor->toPlainText(), expected);
        QCOMPARE(storedText(m_book, other->id().toLongLong()), QStringLiteral("乙也在"));
        QVERIFY2(toastTexts().contains(told), qPrintable(toastTexts().join(QLatin1Char('|'))));
        // The message that all is done must be there exactly when the row expects it. In the row
        // where the marked chapter was left out it must be missing, besides the other message
        // being present.
        QCOMPARE(toastTexts().contains(QStringLiteral("全部替换完成")),
                 told == QStringLiteral("全部替换完成"));
        // True for the middle row only. In the others 第1章 holds no 甲 any more, or never did, so
        // the dialog has no hit to show for it.
        if (marked && openText.contains(QStringLiteral("甲"))) {
            // Still found, the marked chapter is shown in the dialog: it takes no keys and no
            // replacement there either.
            auto *preview = dialog.findChild<FindReplaceEdit *>();
            QVERIFY(preview);
            QTRY_COMPARE(preview->toPlainText(), openText);
            QVERIFY(preview->isReadOnly());
            QTest::keyClicks(preview, QStringLiteral("abc"));
            dialog.findChild<QPushButton *>(QStringLiteral("replaceButton"))->click();
            dialog.findChild<QPushButton *>(QStringLiteral("replaceAllButton"))->click();
            QCOMPARE(preview->toPlainText(), openText);
            QCOMPARE(storedText(m_book, open->id().toLongLong()), openText);
        }
        dialog.close();
    }

    // Four entries give one shortcut: of two with the same key the first, 甲, wins, and an entry
    // without text or without a key gets none.
    void quickInput()
    {
        auto add = [this](const QString &key, const QString &value) {
            QuickInput row;
            row.setKey(key);
            row.setValue(value);
            QVERIFY(m_book->insertQuickInput(&row));
        };
        add(QStringLiteral("Ctrl+1"), QStringLiteral("甲"));
        add(QStringLiteral("Ctrl+1"), QStringLiteral("乙"));
        add(QStringLiteral("Ctrl+2"), QString());
        add(QString(), QStringLiteral("丙"));
        Host host(m_book);
        QVERIFY(host.open());
        QList<QShortcut *> shortcuts = host.page->findChildren<QShortcut *>();
        QCOMPARE(shortcuts.size(), 1);
        QCOMPARE(shortcuts.first()->key(), QKeySequence(QStringLiteral("Ctrl+1")));
        // With this context the shortcut fires only while the focus is in the page or one of its
        // children, so another page in the same window does not answer it.
        QCOMPARE(shortcuts.first()->context(), Qt::WidgetWithChildrenShortcut);

        ChapterEdit *editor = openFocused(host.page, "第1章");
        QVERIFY(editor);
        editor->moveCursor(QTextCursor::End);
        Q_EMIT shortcuts.first()->activated();
        QVERIFY(editor->toPlainText().endsWith(QStringLiteral("甲")));
        // Focus on the catalogue: nothing is typed.
        const QString before = editor->toPlainText();
        // Moves the focus to a part of the page that is not an editor. The shortcut's signal and a
        // direct call of the slot are both tried, because both must find that no editor has the
        // keyboard.
        host.page->catalogueWidget()->findChild<QListView *>()->setFocus();
        QTRY_VERIFY(!editor->hasFocus());
        Q_EMIT shortcuts.first()->activated();
        host.page->onQuickInput(QStringLiteral("丁"));
        QCOMPARE(editor->toPlainText(), before);

        // Event 39 for this book rebuilds; for another book it does not.
        add(QStringLiteral("Ctrl+3"), QStringLiteral("戊"));
        const auto other = CatalogueFixture::makeBook();
        EventBus::post(BusEvent::quickInputChanged, other.data());
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // Shortcuts already replaced may still be children of the page until their deferred
        // deletion, so only those with a key are counted. One means that the new Ctrl+3 entry was
        // not picked up by the other book's event.
        int live = 0;
        for (QShortcut *s : host.page->findChildren<QShortcut *>())
            live += s->key().isEmpty() ? 0 : 1;
        QCOMPARE(live, 1);
        EventBus::post(BusEvent::quickInputChanged, m_book.data());
        // Carries out the deferred deletion of the old shortcuts now, so that the plain count
        // below gives the new ones, Ctrl+1 and Ctrl+3.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(host.page->findChildren<QShortcut *>().size(), 2);
        QVERIFY(settle(editor));
    }

    // Each row names a control by object name, the settings key it writes, a new value and the one
    // event it may post. The value has to differ from the default, since a control set to the
    // value it already has sends no change signal.
    void stylePanel_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("event");
        QTest::newRow("font size") << "fontSize"
                                   << "fontSize" << QVariant(30) << int(BusEvent::editStyleChanged);
        QTest::newRow("bold") << "fontBold"
                              << "fontBold" << QVariant(true) << int(BusEvent::editStyleChanged);
        QTest::newRow("italic") << "fontItalic"
                                << "fontItalic" << QVariant(true)
                                << int(BusEvent::editStyleChanged);
        QTest::newRow("margin") << "fontMargin"
                                << "fontMargin" << QVariant(40) << int(BusEvent::editStyleChanged);
        QTest::newRow("bottom margin")
            << "fontBottomMargin"
            << "fontBottomMargin" << QVariant(300) << int(BusEvent::editStyleChanged);
        // The value is the index of the entry in the combo box, here 4 for 2.00倍, and it is the
        // index that is stored, not the factor.
        QTest::newRow("line height 2.00倍")
            << "fontLineHeight"
            << "fontLineHeight" << QVariant(4) << int(BusEvent::editStyleChanged);
        QTest::newRow("first indent")
            << "firstIndent"
            << "firstIndent" << QVariant(false) << int(BusEvent::editBehaviorChanged);
        QTest::newRow("text line")
            << "textLine"
            << "textLine" << QVariant(true) << int(BusEvent::editBehaviorChanged);
        QTest::newRow("blank lines")
            << "typesetMoreLine"
            << "typesetMoreLine" << QVariant(false) << int(BusEvent::editBehaviorChanged);
    }
    void stylePanel()
    {
        QFETCH(QString, control);
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(int, event);
        Host host(m_book);
        BusProbe probe({BusEvent::editStyleChanged, BusEvent::editBehaviorChanged});
        // Found by object name as a plain widget, then told apart by type below, so a new row
        // needs no further code if its control is a spin box, a combo box or a button.
        QWidget *widget = host.page->findChild<QWidget *>(control);
        QVERIFY(widget);
        if (auto *spin = qobject_cast<QSpinBox *>(widget))
            spin->setValue(value.toInt());
        else if (auto *combo = qobject_cast<QComboBox *>(widget))
            combo->setCurrentIndex(value.toInt());
        else if (auto *button = qobject_cast<QAbstractButton *>(widget))
            button->setChecked(value.toBool());
        // Compared as text, so that a setting read back with another type, such as "30" for 30,
        // still matches.
        QCOMPARE(SettingUtil::value(QStringLiteral("EditPage"), key, QVariant()).toString(),
                 value.toString());
        // Exactly one event: a change announced twice, or as both style and behaviour, would fail
        // here.
        QCOMPARE(probe.ids, QList<int>{event});
        if (event == BusEvent::editBehaviorChanged)
            QCOMPARE(probe.payloads.first(), nullptr);
        // Put the default back for the next row.
        SettingUtil::setValue(QStringLiteral("EditPage"), key, QVariant());
    }

    // Each accepted colour becomes the button's background, with a light or dark text colour
    // chosen to be readable on it. A cancelled dialog must change neither the button nor the
    // setting and announce nothing.
    void fontColour()
    {
        // An invalid colour, as it is at first, is what the dialog gives when cancelled. The
        // callback reads the variable by reference.
        QColor answer;
        Host host(m_book);
        EditPage::Dialogs dialogs;
        dialogs.color = [&](const QColor &, QWidget *) { return answer; };
        host.page->setDialogs(dialogs);
        BusProbe probe({BusEvent::editStyleChanged});
        const QString style = host.page->form()->fontColor->styleSheet();
        host.page->form()->fontColor->click(); // cancelled
        QCOMPARE(host.page->form()->fontColor->styleSheet(), style);
        QCOMPARE(probe.ids.size(), 0);
        answer = QColor(20, 20, 60);
        host.page->form()->fontColor->click();
        // 20, 20, 60 is #14143c, dark, so the text is light. 240, 240, 200 further down is light
        // and gets the dark text #313234.
        QCOMPARE(host.page->form()->fontColor->styleSheet(),
                 QStringLiteral("background-color:#14143c;color:#fcfdff"));
        QCOMPARE(QColor(SettingUtil::getFontColor()), answer);
        QCOMPARE(probe.ids, QList<int>{BusEvent::editStyleChanged});
        answer = QColor(240, 240, 200);
        host.page->form()->fontColor->click();
        QVERIFY(host.page->form()->fontColor->styleSheet().endsWith(QStringLiteral("#313234")));
        // The setting outlives the page, so it is cleared for the tests that follow.
        SettingUtil::setValue(QStringLiteral("EditPage"), QStringLiteral("fontColor"), QVariant());
    }

    // The rule behind the rows: clicking the button of the panel on show collapses the stack and
    // leaves both buttons off, and any other click shows the clicked panel with its button on. A
    // collapsed stack keeps its index, as in the last row, where it stays at 1.
    void leftPanel_data()
    {
        QTest::addColumn<int>("startPage"); // -1 = collapsed
        QTest::addColumn<int>("clicked");
        QTest::addColumn<bool>("stackVisible");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("catalogueChecked");
        QTest::addColumn<bool>("functionsChecked");
        QTest::newRow("catalogue again collapses") << 0 << 0 << false << 0 << false << false;
        QTest::newRow("functions switches") << 0 << 1 << true << 1 << false << true;
        QTest::newRow("collapsed, catalogue opens") << -1 << 0 << true << 0 << true << false;
        QTest::newRow("collapsed, functions opens") << -1 << 1 << true << 1 << false << true;
        QTest::newRow("functions again collapses") << 1 << 1 << false << 1 << false << false;
    }
    void leftPanel()
    {
        QFETCH(int, startPage);
        QFETCH(int, clicked);
        QFETCH(bool, stackVisible);
        QFETCH(int, index);
        QFETCH(bool, catalogueChecked);
        QFETCH(bool, functionsChecked);
        Host host(m_book);
        QVERIFY(host.open());
        EditPage::Ui *ui = host.page->form();
        // A page opens on the catalogue, so a start at 0 needs no step. The collapsed start is
        // reached through the catalogue's own hide signal.
        if (startPage == 1)
            QTest::mouseClick(ui->functions, Qt::LeftButton);
        else if (startPage == -1)
            Q_EMIT host.page->catalogueWidget()->onHideButton();
        QCOMPARE(ui->editLeftStack->isVisible(), startPage >= 0);
        // The cast gives both branches of the conditional one common type.
        QTest::mouseClick(clicked == 0 ? static_cast<QWidget *>(ui->catalogue) : ui->functions,
                          Qt::LeftButton);
        QCOMPARE(ui->editLeftStack->isVisible(), stackVisible);
        QCOMPARE(ui->editLeftStack->currentIndex(), index);
        QCOMPARE(ui->catalogue->isChecked(), catalogueChecked);
        QCOMPARE(ui->functions->isChecked(), functionsChecked);
    }

    // The hide signal of either panel has to collapse the stack and uncheck both buttons. If a
    // button stayed on, the next click on it would switch it off instead of opening its panel.
    void hideButtonsLeaveBothOff()
    {
        Host host(m_book);
        QVERIFY(host.open());
        EditPage::Ui *ui = host.page->form();
        QTest::mouseClick(ui->functions, Qt::LeftButton);
        Q_EMIT host.page->moreFunctionsWidget()->onHideButton();
        QVERIFY(!ui->editLeftStack->isVisible());
        QVERIFY(!ui->catalogue->isChecked() && !ui->functions->isChecked());
        QTest::mouseClick(ui->catalogue, Qt::LeftButton);
        Q_EMIT host.page->catalogueWidget()->onHideButton();
        QVERIFY(!ui->catalogue->isChecked() && !ui->functions->isChecked());
    }

    // Text typed right before the page closes (or is deleted) is in the book file.
    void closingRightAfterTypingKeepsTheText_data()
    {
        // Two ways for the editor to go: an explicit close() before the destructor, or the
        // destructor alone. Both must start the save that the timer had not reached yet.
        QTest::addColumn<bool>("closeFirst");
        QTest::newRow("page closed, then deleted") << true;
        QTest::newRow("page deleted at once") << false;
    }
    void closingRightAfterTypingKeepsTheText()
    {
        QFETCH(bool, closeFirst);
        const qint64 id = chapter("第1章")->id().toLongLong();
        // Held outside the block because the editor dies with the host, while the save it queued
        // may still be running. Without this the test would have nothing to wait on before it
        // reads the file.
        QSharedPointer<ChapterSaveLane> lane;
        {
            Host host(m_book);
            QVERIFY(host.open());
            ChapterEdit *editor = openFocused(host.page, "第1章");
            QVERIFY(editor);
            lane = editor->saveLane();
            editor->moveCursor(QTextCursor::End);
            commit(editor, QStringLiteral("最后一句"));
            if (closeFirst)
                host.page->close();
        }
        lane->waitIdle();
        QThreadPool::globalInstance()->waitForDone();
        QVERIFY(storedText(m_book, id).endsWith(QStringLiteral("最后一句")));
    }

    // With unsaved text requireClose() refuses, names the chapter and starts the save itself, so
    // asking again once that has ended succeeds. It does not block until the text is stored.
    void requireCloseStartsTheSave()
    {
        Host host(m_book);
        QVERIFY(host.open());
        host.page->openChapter(chapter("第1章"));
        ChapterEdit *editor = editorOf(host.page, 0);
        editor->moveCursor(QTextCursor::End);
        // Held up while the status is Changed, before the timer saves.
        QSignalSpy status(editor, &ChapterEdit::onSaveAvailable);
        commit(editor, QStringLiteral("字"));
        QCOMPARE(editor->getSaveStatus(), int(SaveStatus::Changed));
        // Asked at once after typing: if the editor's timer had saved first, there would be
        // nothing unsaved to refuse for.
        QVERIFY(!host.page->requireClose());
        QVERIFY(toastTexts().contains(QStringLiteral("章节【第1章】内容未保存，请保存后再关闭")));
        QCOMPARE(editor->getSaveStatus(), int(SaveStatus::Saving));
        QVERIFY(settle(editor));
        QVERIFY(host.page->requireClose());
    }

    void statisticsLabels()
    {
        Host host(m_book);
        QVERIFY(host.open());
        host.page->onWordDelta(10);
        m_now = m_now.addSecs(3);
        QTest::qWait(1100); // one real tick reads the test clock
        QCOMPARE(host.page->form()->wordCount->text(), QStringLiteral("10"));
        QCOMPARE(host.page->form()->useTime->text(), QStringLiteral("● 用时 00:00:03"));
        // Words per hour: 10 words in 3 seconds is 10 × 3600 / 3 = 12000.
        QCOMPARE(host.page->form()->wordSpeed->text(), QStringLiteral("12000"));
    }

    // Follows word counts through an accepted request, a failed one, a retry and an answer that
    // comes after the page is gone. Records must stay pending until a successful answer, or words
    // would be lost on a network error.
    void dayCountUpload()
    {
        // On the heap so that the page can be destroyed in the middle of the test, while a request
        // is open.
        auto host = std::make_unique<Host>(m_book);
        QVERIFY(host->open());
        EditPage *page = host->page;
        page->onWordDelta(5);
        m_now = m_now.addMSecs(300);
        page->uploadDayCount();
        QCOMPARE(m_cloud->dayCounts.size(), 1);
        const QJsonArray sent = m_cloud->dayCounts.first();
        QCOMPARE(sent.size(), 1);
        const QJsonObject record = sent.first().toObject();
        QStringList keys = record.keys();
        keys.sort();
        // The whole set of keys is compared, so a field added to or dropped from what is sent
        // shows here.
        QCOMPARE(keys,
                 (QStringList{"count", "createAt", "id", "isBlackHome", "upload", "useTime"}));
        QCOMPARE(record.value("count").toInt(), 5);
        // The clock moved by 300 ms, yet a full 1000 is sent.
        QCOMPARE(record.value("useTime").toInt(), 1000);
        QCOMPARE(record.value("upload").toInt(), 0);
        QVERIFY(page->isDayCountUploading());
        // The activity counter starts again once its words have gone into a record.
        QCOMPARE(page->statistics().inputActivity(), 0);

        // Busy: a second request waits for the answer.
        page->onWordDelta(2);
        page->uploadDayCount();
        QCOMPARE(m_cloud->dayCounts.size(), 1);
        m_cloud->dayCountReply(false, QStringLiteral("网络错误"));
        QVERIFY(!page->isDayCountUploading());
        QVERIFY(toastTexts().contains(QStringLiteral("上传码字字数失败，网络错误")));

        // The failed records go again, with the new one.
        page->uploadDayCount();
        QCOMPARE(m_cloud->dayCounts.size(), 2);
        // The record of 5 words whose upload failed and the one with the 2 words typed while it
        // was under way.
        QCOMPARE(m_cloud->dayCounts.last().size(), 2);
        m_cloud->dayCountReply(true, QString());
        QVERIFY(WriteRecordManager::instance()->todayNotUploadRecord(0).isEmpty());

        // The page goes before the answer: the records are still marked.
        page->onWordDelta(3);
        page->uploadDayCount();
        QCOMPARE(m_cloud->dayCounts.size(), 3);
        // The answer arrives with no page left. Marking the records as uploaded therefore cannot
        // depend on the page, or the same words would be sent again later.
        host.reset();
        m_cloud->dayCountReply(true, QString());
        QVERIFY(WriteRecordManager::instance()->todayNotUploadRecord(0).isEmpty());
    }

    // First the two cases in which nothing may be sent, idle upload switched off and a book
    // already syncing, then an upload by hand from the click to its end.
    void idleAndManualUpload()
    {
        Host host(m_book);
        QVERIFY(host.open());
        EditPage *page = host.page;
        QVERIFY(openFocused(page, "第1章"));
        SettingUtil::setIdleCloud(false);
        page->autoUpload(false);
        QCOMPARE(m_cloud->uploads.size(), 0);
        SettingUtil::setIdleCloud(true);
        EditPageCloud::beginSync(m_book, QStringLiteral("拉取云端"), QString());
        page->autoUpload(true);
        QCOMPARE(m_cloud->uploads.size(), 0);
        EditPageCloud::setSyncProgress(m_book, false, 0, QString(), QString());

        // A chapter that needs upload: the sync button uploads at once.
        QTest::mouseClick(page->form()->cloudDownload, Qt::LeftButton, {},
                          QPoint(10, page->form()->cloudDownload->height() / 2));
        QCOMPARE(m_cloud->uploads.size(), 1);
        // The request holds the current chapter alone, not the rest of the book.
        QCOMPARE(m_cloud->uploads.first(), QList<QSharedPointer<OneChapter>>{chapter("第1章")});
        QVERIFY(page->isSyncing());
        QCOMPARE(page->form()->cloudDownload->text(), QStringLiteral("同步中"));
        QVERIFY(!page->form()->cloudDownload->isEnabled());
        // The end arrives from a worker thread.
        std::function<void()> done = m_cloud->uploadDone;
        QThreadPool::globalInstance()->start([done] { done(); });
        // The callback runs on the worker, and the page may touch its widgets only on the main
        // thread, so the state changes a little later, when the test's waiting delivers it.
        QTRY_VERIFY(!page->isSyncing());
        QVERIFY(page->form()->cloudDownload->isEnabled());
        // The callback says only that the run has ended. Nothing marked the chapter as uploaded,
        // so the button shows it as still to be sent.
        QCOMPARE(page->form()->cloudDownload->text(), QStringLiteral("待上传"));
    }

    // There is no comparison at the end: the test passes if the late callback, called on a worker
    // after the page has been destroyed, does not touch the page.
    void uploadEndAfterThePageIsGone()
    {
        std::function<void()> done;
        {
            Host host(m_book);
            QVERIFY(host.open());
            host.page->openChapter(chapter("第1章"));
            host.page->autoUpload(true);
            QCOMPARE(m_cloud->uploads.size(), 1);
            done = m_cloud->uploadDone;
        }
        QThreadPool::globalInstance()->start([done] { done(); });
        QThreadPool::globalInstance()->waitForDone();
        // Anything the callback queued for the main thread runs here, where use of the deleted
        // page would show.
        QCoreApplication::processEvents();
    }

    // Both pages hear the event, but the second host is not opened. One toast, not two, shows that
    // a page which is not visible stays silent.
    void lockEndToastOnlyOnTheVisiblePage()
    {
        Host shown(m_book);
        QVERIFY(shown.open());
        Host hidden(CatalogueFixture::makeBook());
        EventBus::post(BusEvent::writingLockChanged, nullptr);
        QCOMPARE(toastTexts().count(QStringLiteral("码字锁定已解除")), 1);
        QVERIFY(shown.page->form()->lockFrame->isHidden());
    }

    // A words lock counts the typed words down and the page shows what is left;
    // its end hides the frame with one toast on the visible page.
    void wordsLockCountdown()
    {
        Host host(m_book);
        QVERIFY(host.open());
        EditPage::Ui *ui = host.page->form();
        // The first argument picks the kind of lock: false counts words, true counts minutes.
        LockUtil::startLock(false, 100);
        QVERIFY(ui->lockFrame->isVisible());
        QCOMPARE(ui->lockCount->text(), QStringLiteral("100 字"));
        host.page->onWordDelta(30);
        host.page->onWordDelta(-10); // deleting gives nothing back
        // 100 less 30 is 70; the −10 is ignored, as adding it back would give 80.
        QCOMPARE(LockUtil::getLockCount(), 70);
        QTRY_COMPARE(ui->lockCount->text(), QStringLiteral("70 字"));
        // The last 70 words bring the count to zero, which ends the lock during this call; the
        // checks below do not wait.
        host.page->onWordDelta(70);
        QVERIFY(!LockUtil::isLocked());
        QVERIFY(ui->lockFrame->isHidden());
        QCOMPARE(toastTexts().count(QStringLiteral("码字锁定已解除")), 1);
    }

    // The time left is taken from the page's clock, while a real timer decides when it is looked
    // at. Two minutes are 120000 ms, and after 1.5 seconds 118500 are left.
    void timeLockCountsDownWhileShown()
    {
        Host host(m_book);
        QVERIFY(host.open());
        LockUtil::startLock(true, 2);
        QCOMPARE(LockUtil::getLockCount(), 120000);
        QCOMPARE(host.page->form()->lockCount->text(), QStringLiteral("2 分钟"));
        m_now = m_now.addMSecs(1500);
        QTRY_COMPARE(LockUtil::getLockCount(), 118500);
        // While the page is hidden a minute passes on its clock and the real wait is long enough
        // for a tick, yet nothing is taken off: time counts only while the page is shown.
        host.hide();
        m_now = m_now.addMSecs(60000);
        QTest::qWait(1200);
        QCOMPARE(LockUtil::getLockCount(), 118500);
    }

    // playKeySound() does two things: it passes the repeat flag to the focused editor and, if
    // sounds are on, plays one for a key that is not repeating. Players are counted as children of
    // the page, so one that is not released shows in the count.
    void keySounds()
    {
        SettingUtil::setKeySoundEnable(false);
        Host host(m_book);
        QVERIFY(host.open());
        EditPage *page = host.page;
        ChapterEdit *editor = openFocused(page, "第1章");
        QVERIFY(editor);

        // Sounds off: the repeat flag still reaches the editor.
        page->playKeySound(true);
        QVERIFY(editor->keyRepeat());
        page->playKeySound(false);
        QVERIFY(!editor->keyRepeat());
        QCOMPARE(page->findChildren<QMediaPlayer *>().size(), 0);

        // Focus elsewhere: nothing at all.
        SettingUtil::setKeySoundEnable(true);
        SettingUtil::setKeySoundType(1);
        SettingUtil::setKeySoundPlayType(0);
        // The page takes up changed sound settings on this event, so it is posted after each group
        // of settings is written.
        EventBus::post(BusEvent::editBehaviorChanged);
        page->catalogueWidget()->findChild<QListView *>()->setFocus();
        QTRY_VERIFY(!editor->hasFocus());
        // Passing true makes the check mean something: the flag was false before, so it would
        // change if the call reached the editor without focus.
        page->playKeySound(true);
        QVERIFY(!editor->keyRepeat());
        QCOMPARE(page->findChildren<QMediaPlayer *>().size(), 0);

        QVERIFY(focus(editor));
        if (QMediaDevices::audioOutputs().isEmpty()) {
            // Nothing to play on: no player is made at all.
            page->playKeySound(false);
            QVERIFY(!editor->keyRepeat());
            QCOMPARE(page->findChildren<QMediaPlayer *>().size(), 0);
            SettingUtil::setKeySoundEnable(false);
            QSKIP("no audio device here: the players' life needs one");
        }

        // Reset mode: one player for every key; a held key plays nothing.
        page->playKeySound(true);
        QCOMPARE(page->findChildren<QMediaPlayer *>().size(), 0);
        // Two separate key presses share one player, which is started again from the beginning.
        page->playKeySound(false);
        page->playKeySound(false);
        QCOMPARE(page->findChildren<QMediaPlayer *>().size(), 1);
        QVERIFY(page->keySoundPlayer());
        // A settings change drops it.
        EventBus::post(BusEvent::editBehaviorChanged);
        // The page lets go of the player at once, but the object itself is deleted later, hence
        // the wait for the count.
        QVERIFY(!page->keySoundPlayer());
        QTRY_COMPARE(page->findChildren<QMediaPlayer *>().size(), 0);

        // Complete mode with a sound that cannot play: every pair is released.
        SettingUtil::setKeySoundType(0);
        SettingUtil::setKeySoundFile(QStringLiteral("/nonexistent/sound.wav"));
        SettingUtil::setKeySoundPlayType(1);
        EventBus::post(BusEvent::editBehaviorChanged);
        // In this mode each press gets its own player and output, and keySoundPlayer() stays null
        // as there is no shared one. Since the file does not exist no sound ever finishes, so the
        // release has to come from the failure; without it 20 pairs would pile up.
        for (int i = 0; i < 20; ++i)
            page->playKeySound(false);
        QVERIFY(!page->keySoundPlayer());
        QTRY_VERIFY_WITH_TIMEOUT(page->findChildren<QMediaPlayer *>().size() == 0, 10000);
        QTRY_VERIFY(page->findChildren<QAudioOutput *>().size() == 0);
        SettingUtil::setKeySoundEnable(false);
    }

    // Needs no audio device: runs wherever keySounds skips its sound part.
    void hiddenPageIgnoresKeys()
    {
        SettingUtil::setKeySoundEnable(true);
        Host host(m_book);
        QVERIFY(host.open());
        EditPage *page = host.page;
        ChapterEdit *editor = openFocused(page, "第1章");
        QVERIFY(editor);
        // Shows first that the flag does reach the editor while the page is visible, so that the
        // opposite result below comes from hiding alone.
        page->playKeySound(true);
        QVERIFY(editor->keyRepeat());

        host.hide();
        // The editor is still the page's focus: only the hidden page keeps the key from it.
        QCOMPARE(page->focusWidget(), editor);
        // Cleared by hand: a true afterwards can then come only from the call on the hidden page.
        editor->setKeyRepeat(false);
        page->playKeySound(true);
        QVERIFY(!editor->keyRepeat());
        // Not a repeat and with sounds on, so on a visible page this press would ask for a sound.
        page->playKeySound(false);
        QCOMPARE(page->findChildren<QMediaPlayer *>().size(), 0);
        SettingUtil::setKeySoundEnable(false);
    }

    // Screenshot with two editor pages, for a look by eye (PN_SCREENSHOT_DIR).
    void screenshot()
    {
        const auto o1 = addOutline(m_book, QStringLiteral("大纲一"));
        QVERIFY(
            chapter("第1章")->setText(QStringLiteral("　　第一段的文字。\n\n　　第二段的文字。")));
        Host host(m_book);
        QVERIFY(host.open());
        // 第1章 is opened after 第2章, so it is the tab on show in the first area; the outline opens
        // in a second area beside it.
        host.page->openChapter(chapter("第2章"));
        host.page->openChapter(chapter("第1章"));
        host.page->openChapter(o1);
        QVERIFY(focus(editorOf(host.page, 0)));
        host.page->onWordDelta(120);
        // Gives the window time to lay out and paint before the picture is taken. The test
        // compares nothing itself.
        QTest::qWait(200);
        saveShot(&host, QStringLiteral("editpage"));
    }
};

// The generated .moc file is included below because the Q_OBJECT class is defined in this .cpp and
// not in a header.
PN_EDITOR_TEST_MAIN(TestEditPage)
#include "tst_editpage.moc"
