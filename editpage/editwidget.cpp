/*
 * Runs one page of chapter tabs, keeping in step the rows of the tab model, the bar that displays
 * them and the stack that holds their editors. Rows may be added before init() attaches the model
 * to the bar, so several methods can also work from the model and the stack alone. Once the bar is
 * live, a tab comes up through showTab(), which also passes on the keyboard and the find bar's
 * state. closeTab() only answers whether a row may go and leaves its removal to the asker. Bus
 * events reach onEventBus(), which picks the rows they concern by pointer.
 */
#include "editpage/editwidget.h"

#include "book/booktypes.h"
#include "book/onebook.h"
#include "book/onechapter.h"
#include "book/onesubsection.h"
#include "core/busevent.h"
#include "core/eventbus.h"
#include "core/utils.h"
#include "editor/chapteredit.h"
#include "editor/findandreplacewidget.h"
#include "editor/savestatus.h"
#include "editpage/booksearchopener.h"
#include "editpage/cataloguewidget.h"
#include "editpage/editpage.h"
#include "editpage/editpagelog.h"
#include "editpage/tabbarmodel.h"
#include "ui/framework/dialogutil.h"
#include "ui/framework/plaintoast.h"
#include "widgets/customtab.h"
#include "widgets/customtabbar.h"

#include <QAbstractItemView>
#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// The row carries the shared pointer itself, so an open tab keeps its chapter alive. A row without
// one yields null, which callers have to test.
QSharedPointer<OneChapter> chapterOf(const TabBarItem &item)
{
    return item.data.value<QSharedPointer<OneChapter>>();
}

// The chapter refers to its volume weakly, so the reference is promoted first. A null chapter and
// a volume that no longer exists both count as Normal.
int volumeTypeOf(const QSharedPointer<OneChapter> &chapter)
{
    if (!chapter)
        return SubType::Normal;
    const QSharedPointer<OneSubsection> volume = chapter->getSubsection().toStrongRef();
    return volume ? volume->subType().toInt() : int(SubType::Normal);
}

} // namespace

// Builds the widgets but does not give the model to the bar. Until init() does so, added tabs
// exist only as model rows and stack pages.
EditWidget::EditWidget(EditPage *page)
    : InitWidget(page)
    , m_page(page)
{
    setObjectName(QStringLiteral("EditWidget"));
    resize(691, 465);
    setMinimumWidth(300);

    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("vboxLayout"));
    layout->setSpacing(0);
    layout->setContentsMargins(6, 4, 6, 6);
    m_tabBar = new CustomTabBar(this);
    m_tabBar->setObjectName(QStringLiteral("tabBar"));
    m_tabBar->setFixedHeight(34);
    m_tabBar->setShowBaseLine(false);
    m_tabBar->setTabInterval(2);
    layout->addWidget(m_tabBar);
    m_findBar = new FindAndReplaceWidget(this);
    m_findBar->setObjectName(QStringLiteral("findAndReplaceWidget"));
    m_findBar->setMinimumHeight(58);
    m_findBar->setMaximumHeight(60);
    layout->addWidget(m_findBar);
    m_stack = new QStackedWidget(this);
    m_stack->setObjectName(QStringLiteral("editStackedWidget"));
    layout->addWidget(m_stack, 1);

    m_model = new TabBarModel(this);
    m_findBar->hide();
}

// init() registered this object with the bus, so it has to be taken off before it is gone, or an
// event could be delivered to a destroyed page.
EditWidget::~EditWidget()
{
    EventBus::unsubscribe(this);
}

void EditWidget::init()
{
    loadIcons();
    EventBus::subscribe(this, {BusEvent::skinChanged, BusEvent::chapterDeleted,
                               BusEvent::dealSensitive, BusEvent::chapterTextChanged,
                               BusEvent::chapterRenamed});
    // Tabs added before the first show appear now.
    m_tabBar->setModel(m_model);
    // The currentChanged connection is made only further down, so the tab that is current after
    // setModel() is taken up by this explicit call.
    const int current = m_tabBar->currentIndex();
    if (current >= 0 && current < m_model->rowCount())
        onTabChanged(current);

    connect(m_tabBar, &CustomTabBar::currentChanged, this, &EditWidget::onTabChanged);
    connect(m_tabBar, &CustomTabBar::tabClicked, this, [this](int index) { showTab(index, true); });
    // The lambda returns the verdict of closeTab(), and Qt passes a slot's return value back to
    // the emitter of the signal. Dropping the return would lose the answer.
    connect(m_tabBar, &CustomTabBar::tabCloseRequested, this,
            [this](int index) { return closeTab(index, false); });
    connect(m_tabBar, &CustomTabBar::tabMiddleClicked, this,
            [this](int index, QMouseEvent *) { requestCloseTab(index); });
    connect(m_tabBar, &CustomTabBar::tabRightClicked, this,
            [this](int index, QMouseEvent *) { showTabMenu(index); });

    m_tabMenu = new QMenu(this);
    m_closeAction = m_tabMenu->addAction(QStringLiteral("关闭"));
    m_readOnlyAction = m_tabMenu->addAction(QStringLiteral("只读"));
    m_readOnlyAction->setCheckable(true);
    m_moveMenu = m_tabMenu->addMenu(QStringLiteral("移动至"));
    m_newPageAction = m_moveMenu->addAction(QStringLiteral("新页面"));
    m_moveMenu->addSeparator();
    // A placeholder: prepareTabMenu() removes everything after the separator and adds one entry
    // for each page.
    m_moveMenu->addAction(QStringLiteral("页面1"));
    m_closeAllAction = m_tabMenu->addAction(QStringLiteral("关闭所有"));
}

// Runs at init() and again on each skin change, because the icons are drawn in the palette's text
// colour. Each row holds its own icon copies, so new pixmaps alone would leave the open tabs with
// the old colour.
void EditWidget::loadIcons()
{
    const QColor color = palette().color(QPalette::Text);
    m_chapterIcon = Utils::loadSvg(QStringLiteral(":/res/svg/ic_chapter.svg"), color, QSize(16, 16));
    m_outlineIcon = Utils::loadSvg(QStringLiteral(":/res/svg/ic_outline.svg"), color, QSize(16, 16));
    m_readOnlyIcon = Utils::loadSvg(QStringLiteral(":/res/svg/ic_lock.svg"), color, QSize(10, 10));
    for (TabBarItem &item : m_model->getTabList()) {
        item.icon = iconFor(chapterOf(item));
        item.readOnlyIcon = QIcon(m_readOnlyIcon);
    }
    m_tabBar->update();
}

QIcon EditWidget::iconFor(const QSharedPointer<OneChapter> &chapter) const
{
    return QIcon(volumeTypeOf(chapter) == SubType::Outline ? m_outlineIcon : m_chapterIcon);
}

void EditWidget::openChapter(const QSharedPointer<OneChapter> &chapter)
{
    if (!chapter)
        return;
    // Chapters are matched by pointer, so two tabs with the same name stay distinct.
    const int row = indexOfChapter(chapter);
    if (row >= 0) {
        // Shown again even when it is the current tab already: it takes up the keyboard
        // as any tab the program shows.
        if (m_tabBar->checkTabIndex(row))
            m_tabBar->setCurrentIndex(row, true);
        else
            showTab(row, false);
        return;
    }
    TabBarItem item;
    item.text = chapter->name();
    item.icon = iconFor(chapter);
    item.data = QVariant::fromValue(chapter);
    item.textAlignment = Qt::AlignVCenter;
    item.maxWidth = 200;
    item.minWidth = 60;
    item.readOnlyIcon = QIcon(m_readOnlyIcon);
    item.widget = new ChapterEdit(chapter, m_stack);
    addEditTab(item);
}

// Every editor of the page is wired to the one find bar, so a search signal from the bar reaches
// them all. Any link added here between editor, page and bar is also cut by disconnectEditor(),
// which works by object pair and not by signal.
void EditWidget::connectEditor(ChapterEdit *editor)
{
    connect(editor, &ChapterEdit::onTextCountAdd, this, &EditWidget::onTextCountAdd);
    connect(editor, &ChapterEdit::onFindAndReplaceAction, this, &EditWidget::toggleFindBar);
    connect(editor, &ChapterEdit::onFindText, m_findBar,
            [this](qlonglong count) { m_findBar->setFindCount(int(count)); });
    connect(m_findBar, &FindAndReplaceWidget::onHide, editor, &ChapterEdit::onFindAndReplaceHide);
    connect(m_findBar, &FindAndReplaceWidget::searchTextChanged, editor,
            &ChapterEdit::setSearchText);
    connect(m_findBar, &FindAndReplaceWidget::searchText, editor,
            [editor](bool up, bool includeCurrent) { editor->searchText(up, includeCurrent); });
    connect(m_findBar, &FindAndReplaceWidget::replace, editor,
            [editor](const QString &text, bool all) { editor->replaceText(text, all); });
    // The gate of the editor shown may open or shut (its tab's 只读, its text coming).
    connect(editor, &ChapterEdit::undoRedoChanged, this, [this, editor] {
        // Hidden editors emit this signal as well. Without the test, one of them could switch
        // replacing on or off for the editor on screen.
        if (m_stack->currentWidget() == editor)
            m_findBar->setReplaceEnabled(editor->takesText());
    });
}

// Cuts the links in both directions between the editor and this page, and between the editor and
// its find bar. The lambda connections go too, since each was made with one of these objects as
// its context. Links to another page are untouched, so this can run after that page has taken the
// editor over.
void EditWidget::disconnectEditor(ChapterEdit *editor)
{
    disconnect(editor, nullptr, this, nullptr);
    disconnect(this, nullptr, editor, nullptr);
    disconnect(editor, nullptr, m_findBar, nullptr);
    disconnect(m_findBar, nullptr, editor, nullptr);
}

void EditWidget::addEditTab(const TabBarItem &item)
{
    auto *editor = qobject_cast<ChapterEdit *>(item.widget);
    if (editor) {
        // Removes earlier links from the editor to this page, so that a word count, for example,
        // is not forwarded twice.
        disconnect(editor, nullptr, this, nullptr);
        connectEditor(editor);
        // Inserting reparents the editor to this stack, which is how one that comes from another
        // page changes owner. It happens before the row is inserted, so a tab change that follows
        // finds the editor already in place.
        m_stack->insertWidget(0, editor);
    }
    m_model->insertTab(0, item);
    // Before the first show the bar has no tabs; the stack follows the model, and the first
    // show takes the tab up.
    if (m_tabBar->checkTabIndex(0))
        m_tabBar->setCurrentIndex(0, true);
    else if (editor)
        m_stack->setCurrentWidget(editor);
}

int EditWidget::indexOfChapter(const QSharedPointer<OneChapter> &chapter) const
{
    const QList<TabBarItem> &items = m_model->getTabList();
    for (int row = 0; row < items.size(); ++row)
        if (chapterOf(items.at(row)) == chapter)
            return row;
    return -1;
}

// Goes by row 0, where new tabs are inserted, and not by the tab being shown.
int EditWidget::getVolumeType() const
{
    const QList<TabBarItem> &items = m_model->getTabList();
    return items.isEmpty() ? int(SubType::Normal) : volumeTypeOf(chapterOf(items.first()));
}

ChapterEdit *EditWidget::currentEdit() const
{
    const int row = m_tabBar->currentIndex();
    const QList<TabBarItem> &items = m_model->getTabList();
    if (row >= 0 && row < items.size())
        return qobject_cast<ChapterEdit *>(items.at(row).widget);
    // Before the first show the bar has no current tab: the stack's editor is it.
    if (!getIsInit())
        return qobject_cast<ChapterEdit *>(m_stack->currentWidget());
    return nullptr;
}

QList<QSharedPointer<OneChapter>> EditWidget::getChapters() const
{
    QList<QSharedPointer<OneChapter>> chapters;
    for (const TabBarItem &item : m_model->getTabList())
        if (const auto chapter = chapterOf(item))
            chapters << chapter;
    return chapters;
}

QList<ChapterEdit *> EditWidget::editors() const
{
    QList<ChapterEdit *> result;
    for (const TabBarItem &item : m_model->getTabList())
        if (auto *editor = qobject_cast<ChapterEdit *>(item.widget))
            result << editor;
    return result;
}

void EditWidget::applySettings()
{
    for (ChapterEdit *editor : editors())
        editor->applySettings();
}

void EditWidget::applyTypesetSettings()
{
    for (ChapterEdit *editor : editors())
        editor->applyTypesetSettings();
}

void EditWidget::recountWords()
{
    for (ChapterEdit *editor : editors())
        editor->recountWords();
}

// Deals with one chapter per attempt. With two changed chapters, the first call names one, starts
// its save and returns false; a later call, with that one saved, stops at the second. The base
// class is asked only when no editor is left in the Changed state.
bool EditWidget::requireClose()
{
    for (ChapterEdit *editor : editors()) {
        // Only Changed holds the page open here. closeTab() is stricter and refuses any state
        // other than Saved.
        if (editor->getSaveStatus() != SaveStatus::Changed)
            continue;
        const QSharedPointer<OneChapter> chapter = editor->getOneChapter();
        PlainToast::show(window(),
                         QStringLiteral("章节【%1】内容未保存，请保存后再关闭")
                             .arg(chapter ? chapter->name() : QString()),
                         ToastType::Error, ToastPos::TopCenter, 4000);
        editor->saveText();
        return false;
    }
    return InitWidget::requireClose();
}

// Prepares a row for removal but leaves it in the model; the caller removes it when the answer is
// true. An unforced close is refused while the editor is not Saved. A forced one skips that check
// and only cuts the editor's links with the find bar before taking it out of the stack.
bool EditWidget::closeTab(int index, bool force)
{
    if (index < 0 || index >= m_model->rowCount())
        return false;
    const TabBarItem &item = m_model->getTabList().at(index);
    auto *editor = qobject_cast<ChapterEdit *>(item.widget);
    // This and the next value are worked out while the row still exists. The queued step below
    // runs after its removal, when neither could be determined any more.
    const bool current = getIsInit() && index == m_tabBar->currentIndex();
    const bool bound = chapterOf(item) && chapterOf(item) == m_page->getCurrentChapter();
    if (force) {
        if (editor) {
            disconnect(editor, nullptr, m_findBar, nullptr);
            disconnect(m_findBar, nullptr, editor, nullptr);
        }
    } else if (editor) {
        if (editor->getSaveStatus() != SaveStatus::Saved) {
            DialogUtil::showToast(editor, QStringLiteral("章节内容未保存，请保存后再关闭"),
                                  ToastType::Error, ToastPos::TopCenter, 4000);
            return false;
        }
        editor->close();
        // Deletion waits for the event loop, because the pointer is used once more below to take
        // the editor out of the stack.
        editor->deleteLater();
    }
    // The closing row is still counted, so 1 means that no tab will remain and the whole page
    // goes.
    if (m_model->rowCount() == 1) {
        closeSoon();
    } else if (current) {
        // Closing the current tab leaves the bar's current index on the tab that takes its
        // place, unannounced: once the row is gone, that tab is taken up, and the page's
        // tool bar, bound to the closed chapter, follows it.
        QMetaObject::invokeMethod(
            this,
            [this, bound] {
                showTab(m_tabBar->currentIndex(), false);
                ChapterEdit *now = currentEdit();
                if (bound && now)
                    m_page->setCurrentEdit(now);
            },
            Qt::QueuedConnection);
    }
    if (editor)
        m_stack->removeWidget(editor);
    return true;
}

void EditWidget::requestCloseTab(int index)
{
    if (CustomTab *tab = m_tabBar->tabAt(index)) {
        m_tabBar->requestCloseTab(tab);
        return;
    }
    // Before the first show the bar holds no tabs: answer the model directly.
    if (closeTab(index, false))
        m_model->removeTabs(index, 1);
}

void EditWidget::closeRecycledTab(const QSharedPointer<OneChapter> &chapter)
{
    // Looked up on every call, since this method calls itself again after a store, and by then
    // rows may have shifted or the tab may be gone.
    const int row = indexOfChapter(chapter);
    if (row < 0)
        return;
    auto *editor = qobject_cast<ChapterEdit *>(m_model->getTabList().at(row).widget);
    // An editor whose text could not be read holds nothing to store.
    if (!editor || editor->getSaveStatus() == SaveStatus::Saved || editor->holdsNoText()) {
        requestCloseTab(row);
        return;
    }
    // The tab goes once its text is in the chapter, which the recycle bin keeps. A save
    // that fails leaves it open with its text, told and rescued as any failed save.
    const QPointer<EditWidget> self(this);
    // The callback may come after the page or the editor has been destroyed, and the guarded
    // pointers are null by then. The chapter is captured as a shared pointer and so stays alive
    // until the callback is released.
    const QPointer<ChapterEdit> waiting(editor);
    editor->storeNow([self, waiting, chapter](bool stored) {
        // Typed into meanwhile: that is stored too before the tab goes.
        if (self && waiting && stored)
            self->closeRecycledTab(chapter);
    });
}

// The flag lets a second request pass without closing again and repeating onClosed. Deletion is
// deferred because the callers go on using the page: closeTab() still empties the stack and
// moveTab() still removes its row.
void EditWidget::closeSoon()
{
    if (m_closing)
        return;
    m_closing = true;
    close();
    deleteLater();
}

void EditWidget::closeEvent(QCloseEvent *event)
{
    InitWidget::closeEvent(event);
    // Listeners get the pointer while the object still exists; the deletion asked for in
    // closeSoon() comes later.
    Q_EMIT onClosed(this);
}

bool EditWidget::mayTakeKeyboard() const
{
    const CatalogueWidget *catalogue = m_page ? m_page->catalogueWidget() : nullptr;
    if (catalogue && catalogue->isNaming())
        return false;
    // An editor open in place in any list of the window (its own last focus while the
    // window is in the background).
    const QWidget *focus = window()->focusWidget();
    // The walk starts at the parent, so a list that has the focus itself does not count. For a
    // line edit inside a tree, it passes the viewport, reaches the tree and answers false; for the
    // tree alone, it finds no list above and answers true.
    for (const QWidget *up = focus ? focus->parentWidget() : nullptr; up; up = up->parentWidget())
        if (qobject_cast<const QAbstractItemView *>(up))
            return false;
    return true;
}

void EditWidget::onTabChanged(int index)
{
    showTab(index, false);
}

void EditWidget::showTab(int index, bool clicked)
{
    const QList<TabBarItem> &items = m_model->getTabList();
    // The bar may have no current tab, so an index such as -1 is ignored and the stack stays as it
    // is.
    if (index < 0 || index >= items.size())
        return;
    if (QWidget *editor = items.at(index).widget) {
        // The editor is brought to the front before it is given the focus, because Qt gives the
        // keyboard only to a visible widget.
        m_stack->setCurrentWidget(editor);
        // Every tab shown comes here. The keyboard goes to it unless a name is being typed
        // in place: whatever the program shows, opens or closes leaves that name every key.
        // Only the author's own click on a tab ends the name.
        if (clicked || mayTakeKeyboard())
            editor->setFocus(clicked ? Qt::MouseFocusReason : Qt::OtherFocusReason);
        // Hidden editors ignore the bar: the one now shown takes up its search
        // and reports its own count.
        auto *chapterEdit = qobject_cast<ChapterEdit *>(editor);
        if (chapterEdit && m_findBar->isVisible())
            chapterEdit->setSearchText(m_findBar->currentSearchText());
        m_findBar->setReplaceEnabled(chapterEdit && chapterEdit->takesText());
    }
}

void EditWidget::toggleFindBar()
{
    // isHidden() reads the bar's own state. isVisible() is also false while the page itself is off
    // screen, so a second toggle there would show the bar again instead of hiding it.
    if (m_findBar->isHidden()) {
        if (ChapterEdit *editor = currentEdit()) {
            const QString selected = editor->textCursor().selectedText();
            // Without a selection, the bar keeps the text of the previous search.
            if (!selected.isEmpty())
                m_findBar->setSearchText(selected);
        }
        m_findBar->show();
    } else {
        m_findBar->hide();
    }
}

void EditWidget::keyPressEvent(QKeyEvent *event)
{
    InitWidget::keyPressEvent(event);
    if (event->key() != Qt::Key_F)
        return;
    const Qt::KeyboardModifiers mods = event->modifiers();
    // The modifiers are compared as a whole, not bit by bit. Ctrl+Shift+F therefore opens only the
    // book search and does not toggle the bar too, and Ctrl+Alt+F does nothing here.
    if (mods == Qt::ControlModifier) {
        toggleFindBar();
    } else if (mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
        if (ChapterEdit *editor = currentEdit())
            BookSearchOpener::open(m_page->getBook(), editor->textCursor().selectedText(), this);
    }
}

// With an empty runner, showTabMenu() falls back to QMenu::exec().
void EditWidget::setMenuRunner(MenuRunner runner)
{
    m_menuRunner = std::move(runner);
}

void EditWidget::prepareTabMenu(int index)
{
    // The menu is created in init(), so there is nothing to fill before that.
    if (!m_tabMenu)
        return;
    const QList<QAction *> entries = m_moveMenu->actions();
    // Entries 0 and 1, the new-page action and the separator, stay. The loop walks a copy of the
    // action list, so removing actions does not shift the positions still to come.
    for (int i = 2; i < entries.size(); ++i) {
        m_moveMenu->removeAction(entries.at(i));
        entries.at(i)->deleteLater();
    }
    const QList<EditWidget *> pages = m_page->getEditWidgets();
    for (int i = 0; i < pages.size(); ++i) {
        QAction *entry = m_moveMenu->addAction(QStringLiteral("页面%1").arg(i + 1));
        // Labels count from 1 but the stored number from 0: the entry 页面2 carries 1, which
        // showTabMenu() uses as an index into the page list.
        entry->setData(i);
        entry->setEnabled(pages.at(i) != this);
    }
    const int tabs = m_model->rowCount();
    // A new page is offered up to three pages, so the fourth is the last one the menu can open. It
    // also takes two tabs, since moving the only one would just empty this page. With three pages
    // and two tabs the entry is on; with four pages it is off.
    m_newPageAction->setEnabled(pages.size() <= 3 && tabs >= 2);
    // A single page with a single tab has nowhere to move it, so the submenu is off as a whole.
    m_moveMenu->setEnabled(pages.size() > 1 || tabs > 1);
    if (index >= 0 && index < tabs)
        m_readOnlyAction->setChecked(m_model->getTabList().at(index).onlyRead);
}

void EditWidget::showTabMenu(int index)
{
    if (!m_tabMenu || index < 0 || index >= m_model->rowCount())
        return;
    prepareTabMenu(index);
    QAction *chosen =
        m_menuRunner ? m_menuRunner(m_tabMenu, QCursor::pos()) : m_tabMenu->exec(QCursor::pos());
    // The menu was dismissed without a choice.
    if (!chosen)
        return;
    if (chosen == m_closeAction) {
        requestCloseTab(index);
    } else if (chosen == m_readOnlyAction) {
        TabBarItem &item = m_model->getTabList()[index];
        item.onlyRead = !item.onlyRead;
        // The row's flag decides. A checkable action also flips itself when it is triggered, so
        // its mark is set from the row, and the two agree whichever way the menu was run.
        m_readOnlyAction->setChecked(item.onlyRead);
        if (auto *editor = qobject_cast<ChapterEdit *>(item.widget))
            editor->setTabReadOnly(item.onlyRead);
        m_tabBar->update();
        if (CustomTab *tab = m_tabBar->tabAt(index))
            tab->update();
    } else if (chosen == m_closeAllAction) {
        // Rows shift as tabs close: walk a snapshot of the chapters.
        const QList<QSharedPointer<OneChapter>> chapters = getChapters();
        for (const auto &chapter : chapters) {
            const int row = indexOfChapter(chapter);
            if (row >= 0)
                requestCloseTab(row);
        }
    } else if (chosen == m_newPageAction) {
        moveTab(index, nullptr);
    } else if (chosen->parent() == m_moveMenu || m_moveMenu->actions().contains(chosen)) {
        // The page list is fetched again, because pages may have come or gone while the menu was
        // open. The number is therefore checked against the new list.
        const QList<EditWidget *> pages = m_page->getEditWidgets();
        const int number = chosen->data().toInt();
        if (number >= 0 && number < pages.size() && pages.at(number) != this)
            moveTab(index, pages.at(number));
    }
}

// Passes the living editor on instead of making a new one, so its text moves along without a save.
// The other page takes the editor first, and then this page drops its links, its stack entry and
// finally the row.
void EditWidget::moveTab(int row, EditWidget *target)
{
    // Copied, not referenced, because the other page receives the item and the row it came from is
    // removed at the end.
    const TabBarItem item = m_model->getTabList().at(row);
    auto *editor = qobject_cast<ChapterEdit *>(item.widget);
    if (target) {
        target->addEditTab(item);
    } else {
        target = m_page->moveToNewPage(item);
    }
    // The editor now belongs to the other page, so that page applies the settings to all its
    // editors, the arrival included.
    if (target)
        target->applySettings();
    if (editor)
        disconnectEditor(editor);
    // The row is still in the model here, so 1 means that this was the last tab.
    if (m_model->rowCount() == 1)
        closeSoon();
    // The other page's stack has usually taken the editor over by now. It is removed here only if
    // this stack still holds it.
    if (editor && m_stack->indexOf(editor) >= 0)
        m_stack->removeWidget(editor);
    m_model->removeTabs(row, 1);
}

// msg is used only as an address to compare with and is never dereferenced, so its type need not
// be known here.
void EditWidget::onEventBus(int event, void *msg)
{
    switch (event) {
    case BusEvent::chapterDeleted: {
        // Rows shift as tabs close: walk a snapshot and look each row up again.
        const QList<QSharedPointer<OneChapter>> chapters = getChapters();
        for (const auto &chapter : chapters) {
            const QSharedPointer<OneSubsection> volume = chapter->getSubsection().toStrongRef();
            // The message may be a chapter or a volume. If it is a volume, each open chapter in it
            // matches through its parent, so deleting a volume with three open chapters starts
            // closing three tabs.
            if (chapter.data() != msg && (!volume || volume.data() != msg))
                continue;
            closeRecycledTab(chapter);
        }
        break;
    }
    case BusEvent::dealSensitive: {
        // Only the current editor responds, and only if its chapter belongs to the book in the
        // message; the other tabs are left alone.
        ChapterEdit *editor = currentEdit();
        if (!editor || !editor->getOneChapter())
            break;
        const QSharedPointer<OneBook> book = editor->getOneChapter()->getBook().toStrongRef();
        if (book && book.data() == msg)
            editor->dealSensitive();
        break;
    }
    case BusEvent::skinChanged:
        loadIcons();
        break;
    case BusEvent::chapterTextChanged:
        for (const TabBarItem &item : m_model->getTabList()) {
            const auto chapter = chapterOf(item);
            if (chapter && chapter.data() == msg)
                if (auto *editor = qobject_cast<ChapterEdit *>(item.widget))
                    editor->reloadText();
        }
        break;
    case BusEvent::chapterRenamed: {
        const QList<TabBarItem> &items = m_model->getTabList();
        for (int row = 0; row < items.size(); ++row) {
            const auto chapter = chapterOf(items.at(row));
            if (chapter && chapter.data() == msg)
                if (CustomTab *tab = m_tabBar->tabAt(row))
                    tab->update();
        }
        m_tabBar->update();
        break;
    }
    default:
        break;
    }
}
