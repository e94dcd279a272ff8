// Construction, layout, the style panel, the left panel, the editor pages and
// the bus events of the edit page. The tool bar is in editpage_toolbar.cpp, the
// statistics and uploads in editpage_stats.cpp, the typing sounds in
// editpage_sound.cpp.
#include "editpage/editpage.h"
#include "editpage/editpageform.h"

#include "book/onebook.h"
#include "book/onechapter.h"
#include "book/onesubsection.h"
#include "core/busevent.h"
#include "core/eventbus.h"
#include "core/settingutil.h"
#include "core/utils.h"
#include "editor/chapteredit.h"
#include "editpage/cataloguewidget.h"
#include "editpage/editpagelock.h"
#include "editpage/editpagelog.h"
#include "editpage/editwidget.h"
#include "editpage/morefunctionswidget.h"
#include "editpage/pkinputcount.h"
#include "editpage/tabbarmodel.h"
#include "ui/framework/customeventfilter.h"
#include "ui/framework/dialogutil.h"
#include "widgets/autominwidthlayout.h"
#include "widgets/rotatebutton.h"
#include "widgets/svgtoolbutton.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFontComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>

namespace {

// One clock is shared by all pages and made on first use. Returning a reference lets setClock
// replace it.
WritingStatistics::Clock &pageClock()
{
    static WritingStatistics::Clock clock = [] { return QDateTime::currentDateTime(); };
    return clock;
}

} // namespace

// Call this before a page is built, because the constructor hands the clock to its
// WritingStatistics. An empty clock brings back the system time, so a page is not given an empty
// one.
void EditPage::setClock(WritingStatistics::Clock clock)
{
    pageClock() = clock ? std::move(clock)
                        : WritingStatistics::Clock([] { return QDateTime::currentDateTime(); });
}

// The hooks link the statistics to this page's storing and uploading and to the writing lock. The
// order matters: the statistics object and the widgets from setupUi have to exist before initPage,
// which refreshes the statistics display and starts the timers.
EditPage::EditPage(QSharedPointer<OneBook> book, QWidget *parent)
    : QFrame(parent)
    , ui(std::make_unique<Ui>())
    , m_book(std::move(book))
{
    WritingStatistics::Hooks hooks;
    hooks.storeRecord = [this](qint64 words, qint64 useTime) {
        return storeRecord(words, useTime);
    };
    hooks.idleUpload = [this] { autoUpload(false); };
    hooks.reportInput = [](qint64 count) { PkInputCount::add(count); };
    hooks.isLocked = [] { return EditPageLock::isLocked(); };
    hooks.lockType = [] { return EditPageLock::lockType(); };
    hooks.reduceLock = [](qint64 amount) { EditPageLock::reduceLockCount(amount); };
    m_stats = std::make_unique<WritingStatistics>(pageClock(), hooks);

    ui->setupUi(this);
    ui->fontFrame->hide();
    initPage();
    reloadStyleSheet();
}

// Unsubscribing comes first, so events posted while the editors close do not reach a page that is
// being destroyed. The editors are closed here because the page's own members are already gone
// when the base class deletes the child widgets.
EditPage::~EditPage()
{
    EventBus::unsubscribe(this);
    // A host that deletes the page without closing it loses no text either.
    if (!m_editorsClosed)
        closeEditors();
}

// The editing tools start disabled or hidden, as no chapter is open. newEditWidget turns them on
// with a page, and onEditWidgetClosed turns them off again with the last one.
void EditPage::initPage()
{
    ui->toolWidget->setEnabled(false);
    ui->cloudDownload->hide();
    ui->save->hide();
    ui->lockFrame->hide();

    // The ids double as indexes into editLeftStack, which is how onLeftButton uses them. So the
    // catalogue has to be added to the stack first and the functions second.
    ui->editLeftButtonGroup->setId(ui->catalogue, 0);
    ui->editLeftButtonGroup->setId(ui->functions, 1);

    m_catalogueWidget = new CatalogueWidget(this, m_book);
    m_catalogueWidget->setObjectName(QStringLiteral("catalogueWidget"));
    m_moreFunctionsWidget = new MoreFunctionsWidget(m_book, this);
    m_moreFunctionsWidget->setObjectName(QStringLiteral("moreFunctionsWidget"));
    ui->editLeftStack->addWidget(m_catalogueWidget);
    ui->editLeftStack->addWidget(m_moreFunctionsWidget);
    ui->editLeftStack->setCurrentWidget(m_catalogueWidget);

    m_copyMenu = new QMenu(QStringLiteral("复制"), this);
    m_copyMenu->addAction(QStringLiteral("复制标题"))->setData(0);
    m_copyMenu->addAction(QStringLiteral("复制标题和内容"))->setData(1);
    ui->copyAll->setMenu(m_copyMenu);

    m_syncMenu = new QMenu(QStringLiteral("同步"), this);
    m_forcePullAction = m_syncMenu->addAction(QStringLiteral("强制拉取"));
    ui->cloudDownload->setMenu(m_syncMenu);

    // No editor page exists yet, so at this point the call only loads the typing sounds.
    applyBehaviorSettings();
    initConnections();
    // setChecked does not emit buttonClicked, so onLeftButton does not run and cannot close the
    // panel that was just made current.
    ui->catalogue->setChecked(true);
    updateStatistics();
    loadQuickInput();
}

void EditPage::initConnections()
{
    // This list has to match the cases in onEventBus: an event missing here does not arrive, and
    // one missing there ends in the default branch.
    EventBus::subscribe(this, {BusEvent::skinChanged, BusEvent::openChapter,
                               BusEvent::chapterEditFocused, BusEvent::editStyleChanged,
                               BusEvent::editBehaviorChanged, BusEvent::wordCountTypeChanged,
                               BusEvent::writingLockChanged, BusEvent::quickInputChanged,
                               BusEvent::bookSyncStateChanged, BusEvent::chapterTextChanged,
                               BusEvent::chapterCloudStateChanged, BusEvent::chapterRenamed});
    connect(ui->editLeftButtonGroup, &QButtonGroup::buttonClicked, this, &EditPage::onLeftButton);
    connect(m_catalogueWidget, &CatalogueWidget::onHideButton, this,
            [this] { hideLeftPanel(ui->catalogue); });
    connect(m_moreFunctionsWidget, &MoreFunctionsWidget::onHideButton, this,
            [this] { hideLeftPanel(ui->functions); });
    // Answers the current tab of the page that holds m_boundEdit, which may be another editor than
    // m_boundEdit itself. With no bound editor the first page answers, and without pages the
    // result is null, which the receiver has to expect.
    m_moreFunctionsWidget->setTypingEditor([this]() -> ChapterEdit * {
        // The current tab of the page the author last typed in.
        for (EditWidget *page : std::as_const(m_editWidgets)) {
            if (m_boundEdit && page->isAncestorOf(m_boundEdit))
                return page->currentEdit();
        }
        return m_editWidgets.isEmpty() ? nullptr : m_editWidgets.first()->currentEdit();
    });
    connect(m_catalogueWidget, &CatalogueWidget::onOpenChapter, this,
            [this](QSharedPointer<OneChapter> chapter) { openChapter(chapter); });
    connect(m_catalogueWidget, &CatalogueWidget::onOutPutDocx, this, &EditPage::outPutDocx);
    connect(ui->fontStyle, &QAbstractButton::clicked, ui->fontFrame, &QWidget::setVisible);
    initStylePanel();

    // The typing sounds follow the main window's key-downs; a page hosted
    // elsewhere gets its source from the host (setKeyDownSource).
    if (QWidget *top = window(); top && top != this && top->inherits("MainWindow"))
        setKeyDownSource(top->findChild<CustomEventFilter *>());

    // The ids tell the two timers apart when they fire. A coarse timer may be about 5 % off, which
    // is 50 ms for the first one, so a tick is not an exact second.
    m_tickTimerId = startTimer(1000, Qt::CoarseTimer);
    m_uploadTimerId = startTimer(10000, Qt::CoarseTimer);
}

// Links each control to its setting and to the bus. A change is stored first and posted
// afterwards, so a receiver that reads SettingUtil finds the new value. The handlers touch no
// editor directly: this page receives its own event and applies it in onEventBus, the same way as
// other open pages do.
void EditPage::initStylePanel()
{
    // Each control shows its setting before its handler is connected, so the
    // set-up itself announces nothing.
    ui->fontComboBox->setCurrentFont(QFont(SettingUtil::getFontFamily()));
    connect(ui->fontComboBox, &QComboBox::currentTextChanged, this, [](const QString &family) {
        SettingUtil::setFontFamily(family);
        // The event carries the address of a local, so a receiver may read it only during the
        // post. Under this one event the payload is a QString, int, bool or QColor depending on
        // the control; onEventBus does not look at it and applies the style as a whole.
        QString value = family;
        EventBus::post(BusEvent::editStyleChanged, &value);
    });
    ui->fontSize->setValue(SettingUtil::getFontSize());
    connect(ui->fontSize, &QSpinBox::valueChanged, this, [](int size) {
        SettingUtil::setFontSize(size);
        EventBus::post(BusEvent::editStyleChanged, &size);
    });
    ui->fontBold->setChecked(SettingUtil::getFontBold());
    connect(ui->fontBold, &QAbstractButton::toggled, this, [](bool on) {
        SettingUtil::setFontBold(on);
        EventBus::post(BusEvent::editStyleChanged, &on);
    });
    ui->fontItalic->setChecked(SettingUtil::getFontItalic());
    connect(ui->fontItalic, &QAbstractButton::toggled, this, [](bool on) {
        SettingUtil::setFontItalic(on);
        EventBus::post(BusEvent::editStyleChanged, &on);
    });
    setFontColorButton(QColor(SettingUtil::getFontColor()));
    connect(ui->fontColor, &QPushButton::clicked, this, &EditPage::chooseFontColor);
    ui->fontMargin->setValue(SettingUtil::getFontMargin());
    connect(ui->fontMargin, &QSpinBox::valueChanged, this, [](int margin) {
        SettingUtil::setFontMargin(margin);
        EventBus::post(BusEvent::editStyleChanged, &margin);
    });
    ui->fontBottomMargin->setValue(SettingUtil::getFontBottomMargin());
    connect(ui->fontBottomMargin, &QSpinBox::valueChanged, this, [](int margin) {
        SettingUtil::setFontBottomMargin(margin);
        EventBus::post(BusEvent::editStyleChanged, &margin);
    });
    // The setting is the index of the entry, not a height, so reordering the entries would change
    // what a saved value means.
    ui->fontLineHeight->setCurrentIndex(SettingUtil::getFontLineHeight());
    connect(ui->fontLineHeight, &QComboBox::currentIndexChanged, this, [](int index) {
        SettingUtil::setFontLineHeight(index);
        EventBus::post(BusEvent::editStyleChanged, &index);
    });
    // This switch and the two below concern typesetting, so they post editBehaviorChanged, which
    // leads to applyTypesetSettings and not to applySettings.
    ui->firstIndent->setChecked(SettingUtil::getFirstIndent());
    connect(ui->firstIndent, &QAbstractButton::toggled, this, [](bool on) {
        SettingUtil::setFirstIndent(on);
        EventBus::post(BusEvent::editBehaviorChanged);
    });
    ui->textLine->setChecked(SettingUtil::getTextLine());
    connect(ui->textLine, &QAbstractButton::toggled, this, [](bool on) {
        SettingUtil::setTextLine(on);
        EventBus::post(BusEvent::editBehaviorChanged);
    });
    ui->typesetMoreLine->setChecked(SettingUtil::getTypesetMoreLine());
    connect(ui->typesetMoreLine, &QAbstractButton::toggled, this, [](bool on) {
        SettingUtil::setTypesetMoreLine(on);
        EventBus::post(BusEvent::editBehaviorChanged);
    });
}

void EditPage::setFontColorButton(const QColor &color)
{
    // A stored text that QColor cannot read gives an invalid colour; the button then keeps its
    // look.
    if (!color.isValid())
        return;
    ui->fontColor->setStyleSheet(QStringLiteral("background-color:%1;color:%2")
                                     .arg(color.name(), Utils::contrastColor(color).name()));
}

// A dialog given through setDialogs takes the place of Qt's own. Cancelling answers an invalid
// colour, and then the button, the setting and the editors all stay as they are.
void EditPage::chooseFontColor()
{
    const QColor initial(SettingUtil::getFontColor());
    const QColor color = m_dialogs.color ? m_dialogs.color(initial, this)
                                         : QColorDialog::getColor(initial, this, QString());
    if (!color.isValid())
        return;
    setFontColorButton(color);
    SettingUtil::setFontColor(color);
    QColor value = color;
    EventBus::post(BusEvent::editStyleChanged, &value);
}

void EditPage::setDialogs(Dialogs dialogs)
{
    m_dialogs = std::move(dialogs);
}

void EditPage::reloadStyleSheet()
{
    Utils::loadQss(this, QStringLiteral("mainwindow/page/edit/editpage.qss"));
}

void EditPage::applyEditorStyle()
{
    for (EditWidget *page : std::as_const(m_editWidgets))
        page->applySettings();
}

// One event covers typesetting and typing sounds, so the sounds are reloaded on each behaviour
// change, even when no page is open.
void EditPage::applyBehaviorSettings()
{
    for (EditWidget *page : std::as_const(m_editWidgets))
        page->applyTypesetSettings();
    reloadKeySound();
}

// A click on the button of the open panel closes it; another click opens the panel that belongs to
// the button. With the catalogue open, a click on id 0 hides the stack, and a click on id 1 then
// shows it at index 1. The width is updated last, when the stack's visibility is settled.
void EditPage::onLeftButton(QAbstractButton *button)
{
    const int id = ui->editLeftButtonGroup->id(button);
    if (ui->editLeftStack->isVisible() && ui->editLeftStack->currentIndex() == id) {
        // An exclusive group does not let its checked button be unchecked, so exclusivity is
        // lifted first. The other branch restores it, which releases the button of the panel that
        // was open before.
        ui->editLeftButtonGroup->setExclusive(false);
        ui->editLeftStack->hide();
        button->setChecked(false);
    } else {
        ui->editLeftButtonGroup->setExclusive(true);
        ui->editLeftStack->show();
        button->setChecked(true);
    }
    ui->editLeftStack->setCurrentIndex(id);
    ui->editLeft->updateMinMaxWidth();
}

// Runs from the hide button inside a panel, where the group's own button is still down and has to
// be released by code. The stack keeps its index, and because it is hidden the next click on
// either button opens a panel.
void EditPage::hideLeftPanel(QAbstractButton *button)
{
    ui->editLeftButtonGroup->setExclusive(false);
    button->setChecked(false);
    ui->editLeftStack->hide();
    ui->editLeft->updateMinMaxWidth();
}

// ---------------------------------------------------------------- editor pages

EditWidget *EditPage::newEditWidget()
{
    auto *page = new EditWidget(this);
    // The list only refers to the page; Qt's parent chain owns it. New pages go to the end, so
    // first() is the oldest one still open, which other methods use as their fallback.
    m_editWidgets.append(page);
    ui->editSplitter->addWidget(page);
    page->show();
    ui->toolWidget->setEnabled(true);
    ui->fontFrame->setEnabled(true);
    ui->cloudDownload->show();
    ui->save->show();
    connect(page, &EditWidget::onClosed, this, &EditPage::onEditWidgetClosed);
    connect(page, &EditWidget::onTextCountAdd, this, &EditPage::onWordDelta);
    return page;
}

// The page leaves the list before a successor is chosen, so it cannot be picked again. A page that
// is not in the list is ignored, so a repeated signal changes nothing.
void EditPage::onEditWidgetClosed(QWidget *page)
{
    const qsizetype index = m_editWidgets.indexOf(static_cast<EditWidget *>(page));
    if (index < 0)
        return;
    m_editWidgets.removeAt(index);
    if (!m_editWidgets.isEmpty()) {
        // The tool bar was bound to an editor of the closed page: it follows the current
        // tab of a page that stays.
        if (!m_boundEdit || page->isAncestorOf(m_boundEdit)) {
            if (ChapterEdit *edit = m_editWidgets.first()->currentEdit())
                setCurrentEdit(edit);
        }
        return;
    }
    // With no current chapter, the chapter events in onEventBus no longer match anything.
    m_currentChapter.clear();
    ui->toolWidget->setEnabled(false);
    ui->fontFrame->setEnabled(false);
    ui->cloudDownload->hide();
    ui->save->hide();
}

// Makes a page in any case, whatever volume types are already open, so there can be more than two
// pages. openChapter by itself does not go past two.
EditWidget *EditPage::moveToNewPage(const TabBarItem &item)
{
    EditWidget *page = newEditWidget();
    page->addEditTab(item);
    return page;
}

// Picks the page in steps: one that already has the chapter, a new one if none is open, and
// otherwise by volume type. With a single page of type 1, a chapter of type 2 opens a second page;
// a chapter of type 3 then finds no match and goes to the first page.
void EditPage::openChapter(const QSharedPointer<OneChapter> &chapter)
{
    if (!chapter)
        return;
    EditWidget *target = nullptr;
    for (EditWidget *page : std::as_const(m_editWidgets)) {
        if (page->indexOfChapter(chapter) >= 0) {
            target = page;
            break;
        }
    }
    if (!target && m_editWidgets.isEmpty())
        target = newEditWidget();
    if (!target) {
        const QSharedPointer<OneSubsection> volume = chapter->getSubsection().toStrongRef();
        const int type = volume ? volume->subType().toInt() : 0;
        if (m_editWidgets.size() == 1) {
            // A chapter whose volume no longer exists has no known type, so it goes to the
            // existing page and does not open a second one.
            target = volume && type != m_editWidgets.first()->getVolumeType()
                         ? newEditWidget()
                         : m_editWidgets.first();
        } else {
            for (EditWidget *page : std::as_const(m_editWidgets)) {
                if (page->getVolumeType() == type) {
                    target = page;
                    break;
                }
            }
            if (!target)
                target = m_editWidgets.first();
        }
    }
    target->openChapter(chapter);
}

// ---------------------------------------------------------------- bus

void EditPage::onEventBus(int event, void *msg)
{
    // Events also arrive for other books, and msg is an untyped pointer whose real type depends on
    // the event. The poster and the case here have to agree on that type, as the casts check
    // nothing.
    switch (event) {
    case BusEvent::chapterEditFocused: {
        auto *edit = static_cast<ChapterEdit *>(msg);
        if (!edit || !edit->getOneChapter())
            break;
        // Focus in an editor of another book must not bind this page's tool bar to it.
        if (edit->getOneChapter()->getBook().toStrongRef() == m_book)
            setCurrentEdit(edit);
        break;
    }
    case BusEvent::editStyleChanged:
        applyEditorStyle();
        break;
    case BusEvent::editBehaviorChanged:
        applyBehaviorSettings();
        break;
    case BusEvent::wordCountTypeChanged:
        for (EditWidget *page : std::as_const(m_editWidgets))
            page->recountWords();
        break;
    case BusEvent::openChapter: {
        if (!msg)
            break;
        // The payload's first member is the chapter.
        const QSharedPointer<OneChapter> chapter = *static_cast<QSharedPointer<OneChapter> *>(msg);
        // The chapter is held by a copy of the shared pointer, so it stays alive while the tab
        // opens even if the sender lets go of its own.
        if (chapter && chapter->getBook().toStrongRef() == m_book)
            openChapter(chapter);
        break;
    }
    case BusEvent::skinChanged:
        reloadStyleSheet();
        applyEditorStyle();
        break;
    case BusEvent::writingLockChanged:
        updateLockFrame();
        // A null payload announces the end of the lock; any other payload only updates the frame.
        // A hidden page shows no toast.
        if (!msg && isVisible())
            DialogUtil::showToast(this, QStringLiteral("码字锁定已解除"), ToastType::Success,
                                  ToastPos::TopCenter, 4000);
        break;
    case BusEvent::quickInputChanged:
        // The payload is compared as an address and not read.
        if (msg && msg == m_book.data())
            loadQuickInput();
        break;
    // The current chapter's cloud state follows every upload, pull and conflict decision,
    // whoever started it (the catalogue, the shelf, this page, the conflict dialog).
    case BusEvent::bookSyncStateChanged:
        // Handing the flag its own value keeps the syncing state; the call is made for the refresh
        // of the display.
        if (msg && msg == m_book.data())
            setSyncing(m_syncing);
        break;
    case BusEvent::chapterTextChanged:
    case BusEvent::chapterCloudStateChanged:
    case BusEvent::chapterRenamed:
        // Only the chapter in the tool bar matters here; events of other chapters are dropped, as
        // are all of them while none is current.
        if (msg && m_currentChapter && msg == m_currentChapter.data())
            setSyncing(m_syncing);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- closing

bool EditPage::requireClose()
{
    // The pages are asked in order up to the first refusal, so later ones are not asked at all.
    // With no page open the answer is true.
    for (EditWidget *page : std::as_const(m_editWidgets))
        if (!page->requireClose())
            return false;
    return true;
}

void EditPage::closeEditors()
{
    // Tells the destructor that the work is done, so an ordinary close followed by deletion does
    // not close the editors twice.
    m_editorsClosed = true;
    // An editor saves what is left only when it is closed; a page deleted
    // without this would lose the text typed in the last 400 ms.
    for (EditWidget *page : std::as_const(m_editWidgets))
        for (ChapterEdit *editor : page->editors())
            editor->close();
}

// The editors close first, so the text they still save is in the book before the other steps run
// and the day's count goes out. Nothing here can refuse the close; a host that wants to ask calls
// requireClose beforehand.
void EditPage::closeEvent(QCloseEvent *event)
{
    closeEditors();
    if (m_book)
        m_book->deleteOverTimeRecycle();
    uploadDayCount();
    QFrame::closeEvent(event);
}

// A show event comes each time the page returns to view, so m_readOnlyShown limits the message to
// the first time.
void EditPage::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    // A book written by a newer version is only read: the author learns why at once,
    // not from the first refused save.
    if (!m_readOnlyShown && m_book && m_book->isReadOnly()) {
        m_readOnlyShown = true;
        DialogUtil::showToast(this, m_book->readOnlyReason(), ToastType::Error, ToastPos::TopCenter,
                              0);
    }
}
