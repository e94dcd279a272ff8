/*
 * Builds and runs the side panel with a book's chapters, outline and recycle bin. Showing the
 * panel or setting a book leads to refreshBook, which reads the lists on another thread;
 * onBookLoaded then creates models and delegates once, so their pointers must be tested before
 * use. Clicks and menu entries turn a row into a point, with the volume in x and the place inside
 * it in y, where a negative y is the volume's own row. While a name is being typed, list reloads
 * are held back and made up for in onNameClosed.
 */
#include "editpage/cataloguewidget.h"
#include "editpage/cataloguewidgetform.h"

#include "book/booktypes.h"
#include "book/onebook.h"
#include "book/onechapter.h"
#include "book/onesubsection.h"
#include "core/busevent.h"
#include "core/eventbus.h"
#include "core/lambdathread.h"
#include "core/settingutil.h"
#include "core/utils.h"
#include "db/pntext.h"
#include "editor/chapterhistorydialog.h"
#include "editpage/chapterlistdelegate.h"
#include "editpage/chapterlistmodel.h"
#include "editpage/createbookdialog.h"
#include "editpage/editpagelog.h"
#include "editpage/outlinelistdelegate.h"
#include "editpage/outlinelistmodel.h"
#include "editpage/recyclelistmodel.h"
#include "ui/framework/basedialog.h"
#include "ui/framework/dialogutil.h"
#include "ui/framework/loadingdialog.h"
#include "ui/framework/plaintoast.h"
#include "widgets/elidedlabel.h"
#include "widgets/svgpushbutton.h"
#include "widgets/svgtoolbutton.h"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <utility>

namespace {

const QString SettingsGroup = QStringLiteral("CatalogueWidget");
const QString ReverseKey = QStringLiteral("reverse");
const QString DateFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// Indexes of the menu entries, separators included.
enum ChapterMenuEntry
{
    // dispatchChapterMenu compares these values with the position of the chosen action, so they
    // must follow the order in which createMenus adds the entries. The separator takes 7, hence
    // the step from 6 to 8.
    ChapterOpen = 0,
    ChapterDelete = 1,
    ChapterRename = 2,
    ChapterCopy = 3,
    ChapterHistory = 4,
    ChapterExport = 5,
    ChapterDetails = 6,
    ChapterNewChapter = 8,
    ChapterNewVolume = 9,
};
enum OutlineMenuEntry
{
    OutlineOpen = 0,
    OutlineDelete = 1,
    OutlineRename = 2,
    OutlineCopy = 3,
    OutlineHistory = 4,
    OutlineDetails = 5,
    // The separator sits at 6 here, because the outline menu has no export entry and its later
    // entries stand one place higher than in the chapter menu.
    OutlineNew = 7,
};

QPushButton *tabButton(QWidget *parent, const char *name, const QString &text)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    QFont font = button->font();
    font.setPointSize(8);
    button->setFont(font);
    button->setMinimumHeight(30);
    button->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    button->setCheckable(true);
    return button;
}

QListView *listView(QWidget *page, const char *name)
{
    auto *layout = new QVBoxLayout(page);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *view = new QListView(page);
    view->setObjectName(QString::fromLatin1(name));
    view->setFrameShape(QFrame::NoFrame);
    // No click or key starts an edit by itself, which leaves the double click free for opening an
    // entry. Renaming begins in editRow, whose direct call of edit is not bound by these triggers.
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setDragEnabled(true);
    view->setDragDropMode(QAbstractItemView::DragDrop);
    view->setDefaultDropAction(Qt::MoveAction);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Lets the view measure one row and take its size for the rest, so the delegates have to give
    // all rows of a list the same height.
    view->setUniformItemSizes(true);
    view->setSelectionRectVisible(true);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(view);
    return view;
}

// Button has to be constructible from a parent and offer setSvgFile, which is why one template
// serves both the push buttons and the tool buttons.
template <typename Button>
Button *iconButton(QWidget *parent, const char *name, const QString &toolTip, const QString &svg)
{
    auto *button = new Button(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setToolTip(toolTip);
    button->setSvgFile(svg);
    return button;
}

// Reads the volumes, their chapters and the outline into the book's caches;
// answers why a read failed, or nothing.
QString loadCatalogue(const QSharedPointer<OneBook> &book)
{
    BookDaoMaster *master = book->getMaster();
    // Cleared first, so that an error left behind by earlier work on this book is not taken for a
    // failure of the reads below.
    master->setLastError(QString());
    const auto &volumes = book->getSubsections(false);
    for (const auto &volume : volumes)
        volume->getChapters(false);
    if (const auto outline = book->getOutline())
        outline->getChapters(false);
    // The reads are not checked one by one; the last error on the master is looked at once, after
    // volumes, chapters and outline have been gone through.
    const QString error = master->lastError();
    // A book always has its related-material volume.
    if (error.isEmpty() && volumes.isEmpty())
        return QStringLiteral("没有读到分卷");
    return error;
}

} // namespace

void CatalogueWidget::Ui::setupUi(QWidget *form)
{
    form->setObjectName(QStringLiteral("CatalogueWidget"));
    form->setWindowTitle(QStringLiteral("CatalogueWidget"));
    form->resize(253, 500);
    auto *root = new QVBoxLayout(form);
    root->setObjectName(QStringLiteral("chapterCatalogueLayout"));
    root->setSpacing(0);
    root->setContentsMargins(0, 0, 0, 0);

    auto *menuLayout = new QHBoxLayout;
    menuLayout->setObjectName(QStringLiteral("menuLayout"));
    menuLayout->setSpacing(0);
    menuLayout->setContentsMargins(5, 5, 5, 0);
    bookSetting = iconButton<SvgPushButton>(form, "bookSetting", QStringLiteral("书籍设置"),
                                            QStringLiteral(":/res/svg/ic_edit.svg"));
    bookSetting->setFixedSize(24, 24);
    uploadBook = iconButton<SvgPushButton>(form, "uploadBook", QStringLiteral("上传到云端"),
                                           QStringLiteral(":/res/svg/ic_cloud_upload.svg"));
    uploadBook->setFixedSize(24, 24);
    // Upload and download stay disabled until init enables them, just before it connects their
    // signals.
    uploadBook->setEnabled(false);
    downloadBook = iconButton<SvgToolButton>(form, "downloadBook", QStringLiteral("拉取云端数据"),
                                             QStringLiteral(":/res/svg/ic_cloud_download.svg"));
    downloadBook->setMinimumSize(40, 0);
    downloadBook->setPopupMode(QToolButton::MenuButtonPopup);
    downloadBook->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    downloadBook->setEnabled(false);
    bookYunId = new QLabel(QStringLiteral("ID10000"), form);
    bookYunId->setObjectName(QStringLiteral("bookYunId"));
    bookYunId->setMinimumWidth(60);
    bookYunId->setAlignment(Qt::AlignCenter);
    hideButton = iconButton<SvgPushButton>(form, "hideButton", QStringLiteral("隐藏"),
                                           QStringLiteral(":/res/svg/ic_back.svg"));
    hideButton->setFixedSize(24, 24);
    menuLayout->addWidget(bookSetting);
    menuLayout->addWidget(uploadBook);
    menuLayout->addWidget(downloadBook);
    menuLayout->addWidget(bookYunId);
    menuLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    menuLayout->addWidget(hideButton);
    root->addLayout(menuLayout);

    auto *bookMsgLayout = new QHBoxLayout;
    bookMsgLayout->setObjectName(QStringLiteral("bookMsgLayout"));
    bookMsgLayout->setSpacing(5);
    bookMsgLayout->setContentsMargins(5, 5, 5, 5);
    auto *widget = new QWidget(form);
    widget->setObjectName(QStringLiteral("widget"));
    bookImg = new QLabel(form);
    bookImg->setObjectName(QStringLiteral("bookImg"));
    bookImg->setMaximumSize(60, 80);
    bookImg->setPixmap(QPixmap(QStringLiteral(":/res/image/default_book_image.png")));
    bookImg->setScaledContents(true);
    auto *inner = new QVBoxLayout;
    inner->setSpacing(0);
    // The layout keeps the style's own bottom margin and drops the other three.
    inner->setContentsMargins(0, 0, 0, inner->contentsMargins().bottom());
    bookName = new ElidedLabel(form);
    bookName->setObjectName(QStringLiteral("bookName"));
    bookName->setText(QStringLiteral("书籍名称"));
    bookMsg = new QLabel(QStringLiteral("12345字"), form);
    bookMsg->setObjectName(QStringLiteral("bookMsg"));
    bookMsg->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto *buttonRow = new QHBoxLayout;
    buttonRow->setSpacing(2);
    newChapter = new QPushButton(QStringLiteral("新建章节"), form);
    newChapter->setObjectName(QStringLiteral("newChapter"));
    newChapter->setFixedSize(60, 24);
    newSubsection = new QPushButton(QStringLiteral("新建分卷"), form);
    newSubsection->setObjectName(QStringLiteral("newSubsection"));
    newSubsection->setFixedSize(60, 24);
    buttonRow->addWidget(newChapter);
    buttonRow->addWidget(newSubsection);
    buttonRow->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    inner->addWidget(bookName);
    inner->addWidget(bookMsg);
    inner->addLayout(buttonRow);
    bookMsgLayout->addWidget(widget);
    bookMsgLayout->addWidget(bookImg);
    bookMsgLayout->addLayout(inner);
    root->addLayout(bookMsgLayout);

    auto *tabRow = new QHBoxLayout;
    tabRow->setSpacing(0);
    chapters = tabButton(form, "chapters", QStringLiteral("章节"));
    chapters->setChecked(true);
    chapters->setFlat(true);
    outlines = tabButton(form, "outlines", QStringLiteral("大纲"));
    recycles = tabButton(form, "recycles", QStringLiteral("回收站"));
    sort = iconButton<SvgToolButton>(form, "sort", QStringLiteral("倒序"),
                                     QStringLiteral(":/res/svg/ic_reverse.svg"));
    sort->setMinimumSize(26, 26);
    sort->setCheckable(true);
    tabRow->addWidget(chapters);
    tabRow->addWidget(outlines);
    tabRow->addWidget(recycles);
    tabRow->addWidget(sort);
    root->addLayout(tabRow);

    catalogueStackedWidget = new QStackedWidget(form);
    catalogueStackedWidget->setObjectName(QStringLiteral("catalogueStackedWidget"));
    // Created without a parent, since the stacked widget takes ownership of the pages when they
    // are added to it below.
    chapterStatckedPage = new QWidget;
    chapterStatckedPage->setObjectName(QStringLiteral("chapterStatckedPage"));
    outlineListStatckedPage = new QWidget;
    outlineListStatckedPage->setObjectName(QStringLiteral("outlineListStatckedPage"));
    recycleStatckedPage = new QWidget;
    recycleStatckedPage->setObjectName(QStringLiteral("recycleStatckedPage"));
    chapterListView = listView(chapterStatckedPage, "chapterListView");
    outlineListView = listView(outlineListStatckedPage, "outlineListView");
    recycleListView = listView(recycleStatckedPage, "recycleListView");
    // The order of the pages has to agree with the ids that init gives the tab buttons:
    // connectSignals passes the id of the clicked button straight to setCurrentIndex.
    catalogueStackedWidget->addWidget(chapterStatckedPage);
    catalogueStackedWidget->addWidget(outlineListStatckedPage);
    catalogueStackedWidget->addWidget(recycleStatckedPage);
    catalogueStackedWidget->setCurrentIndex(0);
    root->addWidget(catalogueStackedWidget);

    chapterAndOutlineGroup = new QButtonGroup(form);
    chapterAndOutlineGroup->setObjectName(QStringLiteral("chapterAndOutlineGroup"));
    chapterAndOutlineGroup->setExclusive(true);
    chapterAndOutlineGroup->addButton(chapters);
    chapterAndOutlineGroup->addButton(outlines);
    chapterAndOutlineGroup->addButton(recycles);
}

// Only builds the widgets and keeps the book. Signals, menus and the stored sort order wait for
// init, and the lists wait for the first successful load.
CatalogueWidget::CatalogueWidget(QWidget *parent, QSharedPointer<OneBook> book)
    : InitWidget(parent)
    , ui(std::make_unique<Ui>())
    , m_book(std::move(book))
{
    ui->setupUi(this);
}

CatalogueWidget::~CatalogueWidget()
{
    EventBus::unsubscribe(this);
    // The book goes with its page: a deletion waiting for texts ends with it.
    endDeletionFetch();
    // An inline editor still open closes while the views are deleted, after this
    // widget is gone in all but name: what its delegate announces then finds nobody.
    for (QObject *delegate : {static_cast<QObject *>(m_chapterListDelegate),
                              static_cast<QObject *>(m_outlineListDelegate),
                              static_cast<QObject *>(m_recycleListDelegate)}) {
        if (delegate)
            delegate->disconnect(this);
    }
}

// Reliable only after init: before that the buttons carry the negative ids that QButtonGroup hands
// out by itself, which match no page of the stack.
int CatalogueWidget::currentPage() const
{
    return ui->chapterAndOutlineGroup->checkedId();
}

bool CatalogueWidget::isReverseOrder() const
{
    return ui->sort->isChecked();
}

void CatalogueWidget::setConfirm(Confirm confirm)
{
    m_confirm = std::move(confirm);
}

// Once a runner is set, runMenu gives it the menu and the cursor position and takes the action it
// returns as the user's choice. An empty runner brings back the menu's own exec.
void CatalogueWidget::setMenuRunner(MenuRunner runner)
{
    m_menuRunner = std::move(runner);
}

void CatalogueWidget::init()
{
    ui->chapterAndOutlineGroup->setId(ui->chapters, ChapterPage);
    ui->chapterAndOutlineGroup->setId(ui->outlines, OutlinePage);
    ui->chapterAndOutlineGroup->setId(ui->recycles, RecyclePage);
    ui->uploadBook->setEnabled(true);
    ui->downloadBook->setEnabled(true);
    // Sets the sort button as well, and that is where onBookLoaded reads the order for the models
    // it creates later.
    setReverseOrder(SettingUtil::value(SettingsGroup, ReverseKey, false).toBool());
    connectSignals();
    createMenus();
}

// Showing the panel rereads the book, so edits made elsewhere reach the header. If a read is still
// running, refreshBook updates the header and starts no second one.
void CatalogueWidget::showEvent(QShowEvent *event)
{
    InitWidget::showEvent(event);
    refreshBook();
}

void CatalogueWidget::connectSignals()
{
    // Ended by the unsubscribe in the destructor. The type behind the message pointer depends on
    // the event, so a new event here also needs its own look at onEventBus.
    EventBus::subscribe(this, {BusEvent::bookSyncStateChanged, BusEvent::openChapter,
                               BusEvent::chapterTextChanged, BusEvent::chapterRenamed,
                               BusEvent::chapterCloudStateChanged});
    connect(ui->hideButton, &QPushButton::clicked, this, &CatalogueWidget::onHideButton);
    connect(ui->newChapter, &QPushButton::clicked, this, &CatalogueWidget::newChapter);
    connect(ui->newSubsection, &QPushButton::clicked, this, &CatalogueWidget::newSubsection);
    connect(ui->chapterListView, &QListView::clicked, this, &CatalogueWidget::onItemClicked);
    connect(ui->chapterListView, &QListView::doubleClicked, this,
            &CatalogueWidget::onChapterItemDoubleClicked);
    connect(ui->chapterListView, &QListView::customContextMenuRequested, this,
            &CatalogueWidget::onChapterItemMenu);
    // The page follows idClicked, which real clicks and click() emit but setChecked does not. Code
    // that changes the tab has to click the button, as onBookLoaded does.
    connect(ui->chapterAndOutlineGroup, &QButtonGroup::idClicked, ui->catalogueStackedWidget,
            &QStackedWidget::setCurrentIndex);
    connect(ui->outlineListView, &QListView::customContextMenuRequested, this,
            &CatalogueWidget::onOutlineItemMenu);
    connect(ui->outlineListView, &QListView::doubleClicked, this,
            &CatalogueWidget::onOutlineItemDoubleClicked);
    // The bin is loaded whenever its tab is clicked, and not together with the chapters and the
    // outline in onBookLoaded.
    connect(ui->recycles, &QPushButton::clicked, this, &CatalogueWidget::loadRecycle);
    connect(ui->recycleListView, &QListView::clicked, this, &CatalogueWidget::onItemClicked);
    connect(ui->recycleListView, &QListView::customContextMenuRequested, this,
            &CatalogueWidget::onRecycleItemMenu);
    connect(ui->uploadBook, &QPushButton::clicked, this, &CatalogueWidget::uploadCloud);
    connect(ui->downloadBook, &QToolButton::clicked, this, [this] { pullCloud(false); });
    connect(ui->bookSetting, &QPushButton::clicked, this, &CatalogueWidget::showBookSettings);
    connect(ui->sort, &QToolButton::toggled, this, &CatalogueWidget::setReverseOrder);
}

// Can run again: the previous menus are closed and left to deleteLater, so that a menu still
// handling an event is not destroyed underneath it.
void CatalogueWidget::createMenus()
{
    for (QMenu *old : {m_pullMenu, m_chapterMenu, m_outlineMenu}) {
        if (old) {
            old->close();
            old->deleteLater();
        }
    }
    ui->chapterListView->setContextMenuPolicy(Qt::CustomContextMenu);
    ui->outlineListView->setContextMenuPolicy(Qt::CustomContextMenu);
    const auto icon = [this](const char *file) {
        return Utils::svgIcon(this, QString::fromLatin1(file));
    };

    m_chapterMenu = new QMenu(this);
    m_chapterMenu->addAction(QStringLiteral("打开"));
    m_chapterMenu->addAction(icon(":res/svg/ic_delete.svg"), QStringLiteral("删除"));
    m_chapterMenu->addAction(QStringLiteral("重命名"));
    m_chapterCopyMenu = m_chapterMenu->addMenu(QStringLiteral("复制"));
    // The two copy entries belong to the submenu and are not among the actions of m_chapterMenu.
    // dispatchChapterMenu therefore finds -1 for them there and looks them up here, 0 being the
    // text and 1 the title.
    m_chapterCopyMenu->addAction(QStringLiteral("内容"));
    m_chapterCopyMenu->addAction(QStringLiteral("标题"));
    m_chapterMenu->addAction(icon(":res/svg/ic_history.svg"), QStringLiteral("章节历史"));
    m_chapterMenu->addAction(icon(":res/svg/ic_output.svg"), QStringLiteral("导出DOCX"));
    m_chapterMenu->addAction(QStringLiteral("章节详情"));
    m_chapterMenu->addSeparator();
    m_chapterMenu->addAction(QStringLiteral("新建章节"));
    m_chapterMenu->addAction(QStringLiteral("新建分卷"));

    m_outlineMenu = new QMenu(this);
    m_outlineMenu->addAction(QStringLiteral("打开"));
    m_outlineMenu->addAction(icon(":res/svg/ic_delete.svg"), QStringLiteral("删除"));
    m_outlineMenu->addAction(QStringLiteral("重命名"));
    m_outlineCopyMenu = m_outlineMenu->addMenu(QStringLiteral("复制"));
    m_outlineCopyMenu->addAction(QStringLiteral("内容"));
    m_outlineCopyMenu->addAction(QStringLiteral("标题"));
    m_outlineMenu->addAction(icon(":res/svg/ic_history.svg"), QStringLiteral("章节历史"));
    m_outlineMenu->addAction(QStringLiteral("章节详情"));
    m_outlineMenu->addSeparator();
    m_outlineMenu->addAction(QStringLiteral("新建大纲"));

    m_pullMenu = new QMenu(this);
    QAction *quick = m_pullMenu->addAction(QStringLiteral("快速拉取(默认)"));
    QAction *full = m_pullMenu->addAction(QStringLiteral("全量拉取(较慢)"));
    connect(quick, &QAction::triggered, this, [this] { pullCloud(false); });
    // Only the full pull asks first. The quick one starts at once, both from its menu entry and
    // from a click on the button itself.
    connect(full, &QAction::triggered, this, [this] {
        if (confirm(QStringLiteral("全量拉取"),
                    QStringLiteral("全量拉取将会拉取所有云端章节的内容到本地，拉取速度较慢，"
                                   "您是否确定要进行全量拉取？"),
                    nullptr, QPoint()))
            pullCloud(true);
    });
    ui->downloadBook->setMenu(m_pullMenu);
}

// ---------------------------------------------------------------- loading

void CatalogueWidget::setOneBook(QSharedPointer<OneBook> book)
{
    // Done before the swap, while m_book is still the book that the waiting deletion belongs to.
    // Setting the same book again leaves that deletion running.
    if (book != m_book)
        endDeletionFetch();
    m_book = std::move(book);
    refreshBook();
}

void CatalogueWidget::refreshBook()
{
    if (!m_book) {
        ui->bookName->setText(QStringLiteral("未打开书籍"));
        ui->bookMsg->setText(QStringLiteral("%1字").arg(0));
        return;
    }
    ui->bookName->setText(m_book->getBookName());
    ui->bookMsg->setText(QStringLiteral("%1字").arg(m_book->getWordCount(true)));
    ui->bookImg->setPixmap(m_book->getBookImage().pixmap(ui->bookImg->sizeHint()));
    const qint64 yunId = m_book->getYunId();
    ui->bookYunId->setVisible(yunId > 0);
    if (yunId > 0)
        ui->bookYunId->setText(QStringLiteral("ID %1").arg(yunId));
    // The header above is brought up to date even during a load, but a second load is not started
    // beside the first.
    if (m_loading)
        return;

    m_loading = true;
    const QPointer<LoadingDialog> loading =
        DialogUtil::showLoading(this, QStringLiteral("加载中..."));
    // The job holds the book for its whole run; its completion is dropped if
    // the panel is gone by then. A read that fails leaves the lists unbuilt (the
    // next show tries again) rather than showing a book without chapters.
    // The error travels in a shared string, so a completion that is dropped
    // leaks nothing.
    const QSharedPointer<OneBook> book = m_book;
    const auto error = QSharedPointer<QString>::create();
    LambdaThread::startWithResult(
        [book, error]() -> void * {
            *error = loadCatalogue(book);
            return nullptr;
        },
        this,
        [this, loading, error](void *) {
            // Reset on success and on failure alike; if it stayed set, refreshBook would return
            // early from then on and the lists could never be read again.
            m_loading = false;
            if (error->isEmpty())
                onBookLoaded();
            else
                PlainToast::show(this, QStringLiteral("加载目录失败：%1").arg(*error),
                                 ToastType::Error, ToastPos::TopCenter, 4000);
            if (loading) {
                loading->close();
                // Closing may already have destroyed the dialog, which empties the QPointer, so it
                // is tested a second time before deleteLater.
                if (loading)
                    loading->deleteLater();
            }
        });
}

// Runs after each successful load, but creates a delegate or model only where there is none yet.
// The scrolling, the opening of the last chapter and the choice of the tab belong to the run that
// creates the chapter model.
void CatalogueWidget::onBookLoaded()
{
    if (!m_book)
        return;
    const bool reverse = ui->sort->isChecked();
    bool first = false;
    const auto watchNames = [this](CatalogueItemDelegate *delegate) {
        connect(delegate, &CatalogueItemDelegate::finishEditor, this,
                [this](const QSharedPointer<OneChapter> &chapter) {
                    // The entry is only noted here. Opening it now would happen while its editor
                    // is still closing, so onNameClosed does it once the queued editorClosed
                    // arrives.
                    if (chapter && chapter == m_newEntry)
                        m_openNamed = chapter;
                });
        // After the view has let the editor go and taken the keyboard back.
        connect(delegate, &CatalogueItemDelegate::editorClosed, this,
                &CatalogueWidget::onNameClosed, Qt::QueuedConnection);
    };
    if (!m_chapterListDelegate) {
        m_chapterListDelegate = new ChapterListDelegate(ui->chapterListView, 0);
        ui->chapterListView->setItemDelegate(m_chapterListDelegate);
        watchNames(m_chapterListDelegate);
    }
    if (!m_chapterListModel) {
        first = true;
        m_chapterListModel = new ChapterListModel(m_book, ui->chapterListView);
        m_chapterListModel->setReverse(reverse);
        ui->chapterListView->setModel(m_chapterListModel);
        const auto [found, volume, chapter] = m_book->getSelectedPosition();
        if (found) {
            // The volume is unfolded before the row is looked up, so that its chapter has a row to
            // scroll to.
            m_chapterListModel->setGroupExpend(int(volume), true);
            const auto group = m_chapterListModel->subsectionAt(int(volume));
            const int n = group ? int(group->getChapters(false).size()) : 0;
            if (chapter >= 0 && chapter < n) {
                // The stored position counts in book order, while rowOfPosition takes the place as
                // shown. In a reversed volume of 10 chapters, chapter 2 stands at place 7; the
                // check above keeps the result between 0 and n - 1.
                const int place = reverse ? n - 1 - int(chapter) : int(chapter);
                const int row = m_chapterListModel->rowOfPosition(int(volume), place);
                if (row >= 0)
                    ui->chapterListView->scrollTo(m_chapterListModel->index(row));
            }
        }
    }
    if (!m_outlineListDelegate) {
        m_outlineListDelegate = new OutlineListDelegate(ui->chapterListView);
        ui->outlineListView->setItemDelegate(m_outlineListDelegate);
        watchNames(m_outlineListDelegate);
    }
    if (!m_outlineListModel) {
        m_outlineListModel = new OutlineListModel(m_book->getOutline(), ui->chapterListView);
        m_outlineListModel->setReverse(reverse);
        ui->outlineListView->setModel(m_outlineListModel);
    }
    // Later loads end here, so reopening the panel neither moves the scroll position nor opens the
    // last chapter again.
    if (!first)
        return;
    int selectType = m_book->getSelectType();
    const auto selected = m_book->getSelectedChapter();
    if (selected && selectType == SelectType::Outline) {
        const int row = m_outlineListModel->rowOf(selected);
        if (row >= 0)
            ui->outlineListView->scrollTo(m_outlineListModel->index(row));
    }
    if (selected)
        emit onOpenChapter(selected);
    // Only the two list types are ever stored; anything else shows the chapters.
    if (selectType != SelectType::Chapter && selectType != SelectType::Outline)
        selectType = SelectType::Chapter;
    // A real click is needed because idClicked is what turns the stacked widget to the page;
    // checking the button alone would leave the old page showing.
    ui->chapterAndOutlineGroup->button(selectType)->click();
    emit listsLoaded();
}

// The delegates are null until the first load, which counts as not naming. The recycle bin is not
// asked.
bool CatalogueWidget::isNaming() const
{
    return (m_chapterListDelegate && m_chapterListDelegate->openEditor()) ||
           (m_outlineListDelegate && m_outlineListDelegate->openEditor());
}

void CatalogueWidget::reloadLists(bool sort)
{
    // The name being typed is the author's: its editor stays on its entry's row while the
    // rows under it change, and the reload (with its sort) waits until the name ends.
    if (isNaming()) {
        m_reloadHeld = true;
        // A request to sort outlasts later ones without it: reloadLists(true) followed by
        // reloadLists(false) during one naming still ends in a sorted reload.
        m_sortHeld = m_sortHeld || sort;
        if (m_chapterListModel)
            m_chapterListModel->followRows();
        if (m_outlineListModel)
            m_outlineListModel->followRows();
        return;
    }
    if (m_chapterListModel)
        m_chapterListModel->reload(sort);
    if (m_outlineListModel)
        m_outlineListModel->reload(sort);
}

void CatalogueWidget::resetLists()
{
    reloadLists(false);
}

void CatalogueWidget::onNameClosed()
{
    // Taken out before anything else runs, so that a further call of this slot cannot open the
    // same entry a second time.
    const QSharedPointer<OneChapter> named = std::exchange(m_openNamed, {});
    // Another name editor may have opened meanwhile (新建章节 while naming another): the
    // reload waits for that one too.
    if (!isNaming()) {
        m_newEntry.clear();
        // Both held flags are cleared before the reload starts. If another editor is open, they
        // stay set and the call that follows its closing finds them.
        if (std::exchange(m_reloadHeld, false))
            reloadLists(std::exchange(m_sortHeld, false));
    }
    // The call is queued, so the entry may have gone to the recycle bin between the end of its
    // naming and this point; it is then not opened.
    if (named && named->isDelete().toLongLong() == 0)
        emit onOpenChapter(named);
    // Asked again, since the receivers of onOpenChapter have run in the meantime and may have
    // opened an editor. If one is open, the conflicts stay held for the next call.
    if (!isNaming() && !m_heldConflicts.isEmpty())
        offerConflicts(std::exchange(m_heldConflicts, {}));
}

// Committing comes first because it makes the view call setModelData, which needs the editor and
// its text; closing then lets the view destroy it. The delegate's editorClosed is connected as
// queued, so onNameClosed and a held reload run only after the caller has finished.
void CatalogueWidget::endNaming()
{
    for (CatalogueItemDelegate *delegate :
         {static_cast<CatalogueItemDelegate *>(m_chapterListDelegate),
          static_cast<CatalogueItemDelegate *>(m_outlineListDelegate)}) {
        if (QWidget *editor = delegate ? delegate->openEditor() : nullptr) {
            emit delegate->commitData(editor);
            emit delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
        }
    }
}

void CatalogueWidget::onEventBus(int event, void *msg)
{
    if (!msg || !m_book)
        return;
    if (event == BusEvent::openChapter) {
        // This event carries a pointer to a shared pointer, while the sync event carries a bare
        // OneBook. The remaining events are handled without reading the message, as
        // chapterRenamed, for one, is posted with a bare OneChapter; the cast must stay inside its
        // own branch.
        const auto chapter = *static_cast<QSharedPointer<OneChapter> *>(msg);
        if (chapter && chapter->getBook().toStrongRef() == m_book)
            reloadLists();
    } else if (event == BusEvent::bookSyncStateChanged) {
        // The bus is shared, so events about another book have to be sorted out by comparing the
        // object itself.
        if (static_cast<OneBook *>(msg) == m_book.data())
            onSyncStateChanged();
    } else {
        // A chapter's cloud state changed outside a run (a conflict decided, a text
        // replaced, a rename): the rows draw their state as it is now.
        ui->chapterListView->viewport()->update();
        ui->outlineListView->viewport()->update();
    }
}

// ---------------------------------------------------------------- order and clicks

void CatalogueWidget::setReverseOrder(bool reverse)
{
    // When the call comes from the button's own toggled signal, the state already agrees.
    // Otherwise the button is set with its signals blocked, or it would call this slot again.
    if (ui->sort->isChecked() != reverse) {
        const QSignalBlocker blocker(ui->sort);
        ui->sort->setChecked(reverse);
    }
    // The tip names what the next click will do, not the order shown now.
    ui->sort->setToolTip(reverse ? QStringLiteral("取消倒序") : QStringLiteral("倒序"));
    SettingUtil::setValue(SettingsGroup, ReverseKey, reverse);
    // The click on the button (which takes no keyboard) ends a name being typed, as a
    // click elsewhere does, before the lists change their order under it.
    endNaming();
    if (m_chapterListModel)
        m_chapterListModel->setReverse(reverse);
    if (m_outlineListModel)
        m_outlineListModel->setReverse(reverse);
}

void CatalogueWidget::toggleGroup(const QModelIndex &index)
{
    if (index.model() == m_chapterListModel) {
        // A point of (2, -1) is the header row of volume 2 and (2, 0) the first chapter shown
        // beneath it. Only header rows fold, so a click on a chapter just repaints its row.
        const QPoint position = m_chapterListModel->rowPosition(index.row());
        if (position.x() >= 0 && position.y() < 0)
            m_chapterListModel->setGroupExpend(position.x(),
                                               !m_chapterListModel->isGroupExpend(position.x()));
        ui->chapterListView->update(index);
    } else if (index.model() == m_recycleListModel) {
        const QPoint position = m_recycleListModel->rowPosition(index.row());
        if (position.x() >= 0 && position.y() < 0)
            m_recycleListModel->setGroupExpend(position.x(),
                                               !m_recycleListModel->isGroupExpend(position.x()));
        ui->recycleListView->update(index);
    }
}

void CatalogueWidget::onItemClicked(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    const int page = ui->catalogueStackedWidget->currentIndex();
    // The chapter list and the recycle bin share this slot, so the visible page and the model of
    // the index must both agree before a group is folded. The outline is a flat list and has
    // nothing to fold.
    if ((page == ChapterPage && m_chapterListModel && index.model() == m_chapterListModel) ||
        (page == RecyclePage && m_recycleListModel && index.model() == m_recycleListModel))
        toggleGroup(index);
}

void CatalogueWidget::onChapterItemDoubleClicked(const QModelIndex &index)
{
    if (!index.isValid() || !m_chapterListModel)
        return;
    const QPoint position = m_chapterListModel->rowPosition(index.row());
    qCDebug(lcEditPage) << "CatalogueWidget::onChapterItemDoubleClicked:" << position;
    // A double click on a volume's header opens nothing, since headers answer to the single click
    // that folds them.
    if (position.x() < 0 || position.y() < 0)
        return;
    if (const auto chapter = m_chapterListModel->chapterAt(position.x(), position.y()))
        emit onOpenChapter(chapter);
}

void CatalogueWidget::onOutlineItemDoubleClicked(const QModelIndex &index)
{
    if (!index.isValid() || !m_outlineListModel)
        return;
    if (const auto chapter = m_outlineListModel->chapterAt(index.row()))
        emit onOpenChapter(chapter);
}

// ---------------------------------------------------------------- menus

QAction *CatalogueWidget::runMenu(QMenu *menu)
{
    // Without a runner, exec keeps an event loop of its own going until the menu closes, and
    // returns null if nothing was chosen. The dispatch methods therefore start by testing the
    // action.
    if (m_menuRunner)
        return m_menuRunner(menu, QCursor::pos());
    return menu->exec(QCursor::pos());
}

QMenu *CatalogueWidget::prepareChapterMenu()
{
    const QList<QAction *> entries = m_chapterMenu->actions();
    // A view has no selection model until a model is set on it, so before the first load this
    // counts as an empty selection.
    const QModelIndexList selected = ui->chapterListView->selectionModel()
                                         ? ui->chapterListView->selectionModel()->selectedIndexes()
                                         : QModelIndexList();
    for (int i = ChapterOpen; i <= ChapterDetails; ++i)
        entries.at(i)->setVisible(!selected.isEmpty());
    // The separator and the entries that create something need no selection and stay visible on
    // empty ground.
    for (int i = ChapterDetails + 1; i < entries.size(); ++i)
        entries.at(i)->setVisible(true);
    // The same menu object is used each time, so what one kind of row changes the other has to set
    // back: a header turns the first entry into fold or unfold and hides the copying of text, and
    // a chapter row restores both.
    if (selected.size() == 1 && m_chapterListModel) {
        const QPoint position = m_chapterListModel->rowPosition(selected.first().row());
        const QList<QAction *> copy = m_chapterCopyMenu->actions();
        entries.at(ChapterHistory)->setVisible(true);
        entries.at(ChapterExport)->setVisible(true);
        entries.at(ChapterDetails)->setVisible(true);
        if (position.y() < 0) {
            const auto volume = m_chapterListModel->subsectionAt(position.x());
            entries.at(ChapterOpen)
                ->setText(m_chapterListModel->isGroupExpend(position.x()) ? QStringLiteral("收缩")
                                                                          : QStringLiteral("展开"));
            // The related-material volume can be neither deleted nor renamed, so both entries are
            // hidden for it. The loop above shows them again on the next call.
            const bool related = volume && volume->subType().toInt() == SubType::Relate;
            entries.at(ChapterDelete)->setVisible(!related);
            entries.at(ChapterRename)->setVisible(!related);
            copy.at(0)->setVisible(false);
            entries.at(ChapterHistory)->setVisible(false);
            entries.at(ChapterDetails)->setText(QStringLiteral("分卷详情"));
        } else {
            entries.at(ChapterOpen)->setText(QStringLiteral("打开"));
            copy.at(0)->setVisible(true);
            entries.at(ChapterDetails)->setText(QStringLiteral("章节详情"));
        }
    }
    return m_chapterMenu;
}

QMenu *CatalogueWidget::prepareOutlineMenu()
{
    const QList<QAction *> entries = m_outlineMenu->actions();
    const bool selected = ui->outlineListView->selectionModel() &&
                          !ui->outlineListView->selectionModel()->selectedIndexes().isEmpty();
    // Outline rows are all of one kind, so it only matters whether something is selected; the
    // texts of the entries never change.
    for (int i = OutlineOpen; i <= OutlineDetails; ++i)
        entries.at(i)->setVisible(selected);
    for (int i = OutlineDetails + 1; i < entries.size(); ++i)
        entries.at(i)->setVisible(true);
    return m_outlineMenu;
}

void CatalogueWidget::onChapterItemMenu(const QPoint &pos)
{
    QMenu *menu = prepareChapterMenu();
    const QModelIndexList selected = ui->chapterListView->selectionModel()
                                         ? ui->chapterListView->selectionModel()->selectedIndexes()
                                         : QModelIndexList();
    // (-1, -1) stands for no selection. Its y alone would look like a header, so
    // dispatchChapterMenu also tests x before it touches a row.
    QPoint position(-1, -1);
    if (!selected.isEmpty() && m_chapterListModel)
        position = m_chapterListModel->rowPosition(selected.first().row());
    dispatchChapterMenu(runMenu(menu), pos, position);
}

// pos is where the menu was asked for, in the view's coordinates, and serves to place what opens
// next. position names the entry to act on and was worked out before the menu ran.
void CatalogueWidget::dispatchChapterMenu(QAction *action, const QPoint &pos,
                                          const QPoint &position)
{
    if (!action)
        return;
    const bool header = position.y() < 0;
    switch (m_chapterMenu->actions().indexOf(action)) {
    case ChapterOpen:
        if (m_chapterListModel && position.x() >= 0) {
            if (header) {
                // The row is looked up from the volume again, as toggleGroup works on an index and
                // position holds none.
                const QModelIndex index =
                    m_chapterListModel->index(m_chapterListModel->rowOfPosition(position.x(), -1));
                if (index.isValid())
                    toggleGroup(index);
            } else if (const auto chapter =
                           m_chapterListModel->chapterAt(position.x(), position.y())) {
                emit onOpenChapter(chapter);
            }
        }
        return;
    case ChapterDelete:
        deleteItem(pos, position);
        return;
    case ChapterRename:
        if (m_chapterListModel && position.x() >= 0) {
            const int row = header ? m_chapterListModel->rowOfPosition(position.x(), -1)
                                   : m_chapterListModel->rowOfPosition(position.x(), position.y());
            // If the entry no longer has a row, the lookup gives -1, index turns that into an
            // invalid index and editRow returns without doing anything.
            editRow(ui->chapterListView, m_chapterListModel->index(row), false);
        }
        return;
    case ChapterHistory:
        showChapterHistory();
        return;
    case ChapterExport:
        if (m_chapterListModel && position.x() >= 0) {
            // One of the two arguments is left null, and that is how the receiver can tell the
            // export of a whole volume from that of a single chapter.
            if (header)
                emit onOutPutDocx(QSharedPointer<OneChapter>(),
                                  m_chapterListModel->subsectionAt(position.x()));
            else
                emit onOutPutDocx(m_chapterListModel->chapterAt(position.x(), position.y()),
                                  QSharedPointer<OneSubsection>());
        }
        return;
    case ChapterDetails:
        showChapterDetails(pos, position);
        return;
    case ChapterNewChapter:
        newChapter();
        return;
    case ChapterNewVolume:
        newSubsection();
        return;
    default:
        break;
    }
    // Reached only by actions outside the main list. Something that is not in the copy submenu
    // either gives -1 here and matches neither branch below.
    const int copy = int(m_chapterCopyMenu->actions().indexOf(action));
    if (!m_chapterListModel || position.x() < 0)
        return;
    if (copy == 0 && !header) {
        if (const auto chapter = m_chapterListModel->chapterAt(position.x(), position.y())) {
            const QString text = chapter->getText();
            // An unreadable text is reported, never copied as an empty one.
            if (text.isNull())
                DialogUtil::showToast(ui->chapterStatckedPage, QStringLiteral("读取章节内容失败"),
                                      ToastType::Error);
            else
                copyToClipboard(text);
        }
    } else if (copy == 1) {
        if (header) {
            if (const auto volume = m_chapterListModel->subsectionAt(position.x()))
                copyToClipboard(volume->name());
        } else if (const auto chapter = m_chapterListModel->chapterAt(position.x(), position.y())) {
            copyToClipboard(chapter->name());
        }
    }
}

void CatalogueWidget::onOutlineItemMenu(const QPoint &pos)
{
    QMenu *menu = prepareOutlineMenu();
    const QModelIndexList selected = ui->outlineListView->selectionModel()
                                         ? ui->outlineListView->selectionModel()->selectedIndexes()
                                         : QModelIndexList();
    // The row is read after runMenu has been called or before it, as C++ leaves the order of
    // arguments open, but the list of selected indexes was taken before the menu opened. -1 stands
    // for no selection.
    dispatchOutlineMenu(runMenu(menu), pos, selected.isEmpty() ? -1 : selected.first().row());
}

void CatalogueWidget::dispatchOutlineMenu(QAction *action, const QPoint &pos, int row)
{
    if (!action)
        return;
    const auto entry =
        m_outlineListModel ? m_outlineListModel->chapterAt(row) : QSharedPointer<OneChapter>();
    switch (m_outlineMenu->actions().indexOf(action)) {
    case OutlineOpen:
        if (entry)
            emit onOpenChapter(entry);
        return;
    case OutlineDelete:
        deleteOutline(pos, row);
        return;
    case OutlineRename:
        if (entry)
            editRow(ui->outlineListView, m_outlineListModel->index(row), false);
        return;
    case OutlineHistory:
        showChapterHistory();
        return;
    case OutlineDetails:
        // showChapterDetails only asks whether y is -1. A selected row is 0 or more, so the
        // chapter branch is taken, and the entry shown there is the outline's current one.
        showChapterDetails(pos, QPoint(0, row));
        return;
    case OutlineNew:
        newChapter();
        return;
    default:
        break;
    }
    if (!entry)
        return;
    const int copy = int(m_outlineCopyMenu->actions().indexOf(action));
    if (copy == 0) {
        const QString text = entry->getText();
        // A null string means the text could not be read, while an empty one is a valid text and
        // is copied.
        if (text.isNull())
            DialogUtil::showToast(ui->outlineListStatckedPage, QStringLiteral("读取章节内容失败"),
                                  ToastType::Error);
        else
            copyToClipboard(text);
    } else if (copy == 1) {
        copyToClipboard(entry->name());
    }
}

void CatalogueWidget::copyToClipboard(const QString &text)
{
    QApplication::clipboard()->setText(text);
}

void CatalogueWidget::editRow(QListView *view, const QModelIndex &index, bool select)
{
    if (!index.isValid())
        return;
    // Focus, scrolling and the current row are settled before edit is called, because a change of
    // focus or current row afterwards could close the new editor.
    view->setFocus();
    view->scrollTo(index);
    if (select) {
        // Clearing comes first, so that the row to be named ends up as the only selected one.
        view->clearSelection();
        view->selectionModel()->select(index, QItemSelectionModel::Select);
    }
    view->setCurrentIndex(index);
    view->edit(index);
}

// ---------------------------------------------------------------- current entry and dialogs

QSharedPointer<OneChapter> CatalogueWidget::currentChapter() const
{
    // On any page other than the chapters, the recycle bin included, the outline's current row
    // gives the answer.
    if (currentPage() != ChapterPage) {
        if (!m_outlineListModel)
            return QSharedPointer<OneChapter>();
        return m_outlineListModel->chapterAt(ui->outlineListView->currentIndex().row());
    }
    const QModelIndex index = ui->chapterListView->currentIndex();
    if (!m_chapterListModel || !index.isValid())
        return QSharedPointer<OneChapter>();
    const QPoint position = m_chapterListModel->rowPosition(index.row());
    return m_chapterListModel->chapterAt(position.x(), position.y());
}

QSharedPointer<OneSubsection> CatalogueWidget::currentSubsection() const
{
    const QModelIndex index = ui->chapterListView->currentIndex();
    if (currentPage() != ChapterPage || !m_chapterListModel || !index.isValid())
        return QSharedPointer<OneSubsection>();
    // Only x is used, so the answer is the same volume whether its header or one of its chapters
    // is the current row.
    return m_chapterListModel->subsectionAt(m_chapterListModel->rowPosition(index.row()).x());
}

void CatalogueWidget::showChapterDetails(const QPoint &point, const QPoint &select)
{
    const auto time = [](const QDateTime &t) { return t.toString(DateFormat); };
    const auto id = [](const QVariant &v) {
        // An entry without a cloud id shows an empty field, not a 0 that could be read as an id.
        return v.isNull() || !v.isValid() ? QString() : QString::number(v.toLongLong());
    };
    QString content;
    // select only decides between volume and chapter. The entry itself comes from the current row,
    // so the caller's row and the view's current row have to be the same.
    if (select.y() == -1) {
        const auto volume = currentSubsection();
        if (!volume)
            return;
        qint64 words = 0;
        for (const auto &chapter : volume->getChapters(false))
            words += chapter->count().toLongLong();
        // The dialog shows rich text, so a name such as <b> has to be escaped to appear as typed.
        // The values go in through one arg call, which replaces the markers in a single pass: a
        // name containing %2 is left as it is.
        content =
            QStringLiteral("<b>分卷名：</b>%1<br/><br/><b>总字数：</b>%2 字<br/><br/>"
                           "<b>云端ID：</b>%3<br/><br/><b>创建时间：</b>%4<br/><br/>"
                           "<b>更新时间：</b>%5")
                .arg(volume->name().toHtmlEscaped(), QString::number(words), id(volume->yunId()),
                     time(volume->createdAt()), time(volume->updatedAt()));
    } else {
        const auto chapter = currentChapter();
        if (!chapter)
            return;
        // The chapter only refers weakly to its volume; if that is gone, the field stays empty.
        const auto volume = chapter->getSubsection().toStrongRef();
        content = QStringLiteral("<b>章节名：</b>%1<br/><br/><b>所属分卷：</b>%2<br/><br/>"
                                 "<b>总字数：</b>%3 字<br/><br/><b>云端ID：</b>%4<br/><br/>"
                                 "<b>创建时间：</b>%5<br/><br/><b>更新时间：</b>%6<br/><br/>"
                                 "<b>最后编辑时间：</b>%7")
                      .arg(chapter->name().toHtmlEscaped(),
                           volume ? volume->name().toHtmlEscaped() : QString(),
                           QString::number(chapter->count().toLongLong()), id(chapter->yunId()),
                           time(chapter->createdAt()), time(chapter->updatedAt()),
                           Utils::timeAgoText(chapter->textUpdatedAt()));
    }
    BaseDialog *dialog =
        DialogUtil::createBaseDialog(window(), QStringLiteral("章节详情"), content, true, false,
                                     false, 0, false, QString(), 1, 100);
    dialog->setTextFormat(Qt::RichText);
    // point is relative to the list, so it is converted to the window's coordinates, the window
    // being the dialog's parent.
    dialog->setShowPos(ui->catalogueStackedWidget->mapTo(window(), point));
    const QPointer<BaseDialog> guard(dialog);
    dialog->open();
    if (guard)
        guard->deleteLater();
}

void CatalogueWidget::showChapterHistory()
{
    const auto chapter = currentChapter();
    if (!chapter)
        return;
    // Modal over the catalogue, destroyed when it closes.
    // The dialog sits on a mask of this window; the guard sees it if the
    // window goes while it runs.
    const QPointer<ChapterHistoryDialog> dialog = new ChapterHistoryDialog(chapter, this);
    dialog->exec();
    // If the dialog was already destroyed while it ran, the guard is null and the delete does
    // nothing.
    delete dialog.data();
}

void CatalogueWidget::showBookSettings()
{
    if (!m_book)
        return;
    // The book's own form, the one the shelf edits books with; it writes the changes.
    const QPointer<CreateBookDialog> dialog = new CreateBookDialog(window(), m_book, QString());
    dialog->exec();
    delete dialog.data();
    // Runs however the form was closed, so name, image and word count are read again even after a
    // cancelled edit.
    refreshBook();
}
