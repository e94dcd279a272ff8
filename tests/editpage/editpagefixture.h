#pragma once

// Shared by the edit-page tests: a real book file, an EditPage hosted in a
// plain test window, a bus probe, and a cloud form that records its calls and
// answers as the test says.

#include "tests/editor/editorfixture.h"
#include "tests/editpage/cataloguefixture.h"

#include "core/eventbus.h"
#include "editpage/cataloguewidget.h"
#include "editpage/editpage.h"
#include "editpage/editpagecloud.h"
#include "editpage/editwidget.h"
#include "editpage/tabbarmodel.h"

#include <QJsonArray>
#include <QMenu>
#include <QVBoxLayout>

namespace EditPageFixture {

// Records every event of the subscribed ids in order.
class BusProbe : public QObject
{
    Q_OBJECT
public:
    explicit BusProbe(const QList<int> &events) { EventBus::subscribe(this, events); }
    ~BusProbe() override { EventBus::unsubscribe(this); }
    QList<int> ids;
    QList<void *> payloads;
    int count(int id) const { return int(ids.count(id)); }
public Q_SLOTS:
    void onEventBus(int event, void *msg)
    {
        ids << event;
        payloads << msg;
    }
};

// Records the calls; replies when the test says so (or at once when autoReply).
class FakeCloud : public EditPageCloud
{
public:
    QList<QList<QSharedPointer<OneChapter>>> uploads;
    std::function<void()> uploadDone;
    QList<QJsonArray> dayCounts;
    Reply dayCountReply;
    QList<QPair<bool, int>> unlocks;
    Reply unlockReply;

    void uploadCloudBook(QSharedPointer<OneBook>, const QList<QSharedPointer<OneChapter>> &chapters,
                         std::function<void()> done) override
    {
        uploads << chapters;
        uploadDone = std::move(done);
    }
    void addDayCount(const QJsonArray &records, Reply reply) override
    {
        dayCounts << records;
        dayCountReply = std::move(reply);
    }
    void cancelWordLock(bool isTime, int count, Reply reply) override
    {
        unlocks << qMakePair(isTime, count);
        unlockReply = std::move(reply);
    }
};

// A plain window (no main window) hosting the page of a book.
class Host : public QWidget
{
public:
    explicit Host(const QSharedPointer<OneBook> &book)
    {
        resize(1100, 640);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        page = new EditPage(book, this);
        layout->addWidget(page);
    }
    // Shows the window and waits for the catalogue's first load; the chapter it
    // reopens (the book's remembered one) is closed again, so tests start with
    // no tab.
    bool open()
    {
        QSignalSpy loaded(page->catalogueWidget(), &CatalogueWidget::listsLoaded);
        show();
        if (!QTest::qWaitForWindowExposed(this))
            return false;
        if (!page->catalogueWidget()->chapterModel() && !loaded.wait(20000))
            return false;
        for (EditWidget *editor : page->getEditWidgets())
            while (editor->model()->rowCount() > 0)
                editor->requestCloseTab(0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return page->getEditWidgets().isEmpty();
    }
    EditPage *page = nullptr;
};

// Picks the entry of a tab menu (or of its move submenu) with that text.
inline EditWidget::MenuRunner chooseInTabMenu(const QString &text)
{
    return [text](QMenu *menu, const QPoint &) -> QAction * {
        for (QAction *action : menu->actions()) {
            if (action->text() == text)
                return action;
            if (action->menu())
                for (QAction *entry : action->menu()->actions())
                    if (entry->text() == text)
                        return entry;
        }
        return nullptr;
    };
}

// The author chooses 只读 in the menu of the chapter's tab in the pane: the tab is marked, or
// unmarked when it was. True when the tab is marked afterwards; false when it is not, or the
// chapter has no tab there.
inline bool toggleTabReadOnly(EditWidget *pane, const QSharedPointer<OneChapter> &chapter)
{
    const int index = pane->indexOfChapter(chapter);
    if (index < 0)
        return false;
    pane->setMenuRunner(chooseInTabMenu(QStringLiteral("只读")));
    pane->showTabMenu(index);
    return pane->model()->getTabList().at(index).onlyRead;
}

// Gives the editor the keyboard as the author's click does; false when it never got it.
inline bool focusEditor(ChapterEdit *editor)
{
    editor->window()->activateWindow();
    editor->setFocus(Qt::OtherFocusReason);
    return QTest::qWaitFor([editor] { return editor->hasFocus(); }, 2000);
}

// The book's page in its window as the author works in it against the service. Leaving
// hides the page, which sends the day's count of what was typed; the page goes once the
// service has answered, and an answer that never came fails the test that left it.
class WritingPage : public Host
{
public:
    using Host::Host;
    ~WritingPage() override
    {
        hide();
        QVERIFY2(QTest::qWaitFor([this] { return !page->isDayCountUploading(); }, 30000),
                 "the day's count sent on leaving the page was never answered");
    }
    // Opens the chapter in a tab and gives its editor the keyboard; null when it did not.
    ChapterEdit *openChapter(const QSharedPointer<OneChapter> &chapter)
    {
        if (!chapter)
            return nullptr;
        page->openChapter(chapter);
        for (EditWidget *pane : page->getEditWidgets()) {
            const int row = pane->indexOfChapter(chapter);
            if (row < 0)
                continue;
            auto *editor = qobject_cast<ChapterEdit *>(pane->model()->getTabList().at(row).widget);
            return editor && focusEditor(editor) ? editor : nullptr;
        }
        return nullptr;
    }
};

// The page's upload of its changed chapters, as after a pause in typing, to its end; false
// when it failed or never ended.
inline bool uploadPage(EditPage *page)
{
    const QSharedPointer<OneBook> book = page->getBook();
    page->autoUpload(true);
    return QTest::qWaitFor(
               [page, book] {
                   return !page->isSyncing() && !book->getSyncState().snapshot().running;
               },
               30000) &&
           book->getSyncState().snapshot().message.isEmpty();
}

inline QSharedPointer<OneChapter> chapterNamed(const QSharedPointer<OneBook> &book,
                                               const QString &name)
{
    QList<QSharedPointer<OneSubsection>> volumes = book->getSubsections(false);
    volumes << book->getOutline();
    for (const auto &volume : std::as_const(volumes))
        for (const auto &chapter : volume->getChapters(false))
            if (chapter->name() == name)
                return chapter;
    return {};
}

// Adds an outline entry to the book and answers it.
inline QSharedPointer<OneChapter> addOutline(const QSharedPointer<OneBook> &book,
                                             const QString &name)
{
    return CatalogueFixture::append(book->getOutline(), name);
}

} // namespace EditPageFixture
