/*
 * Runs the bookshelf page: it loads the books on a worker thread, sorts them into named groups,
 * shows one group at a time as cards and answers menus and bus events. The shared state is
 * m_groups: reloadBooks() replaces it with a fresh listing, and rebuildShelf() turns it into group
 * buttons, a sorted model and the latest-book event. m_loading keeps these two from overlapping. A
 * group exists only as a name held by its books, so renaming or disbanding one writes to the books
 * and then reloads. After construction, init() has to run to connect the signals, build the menus
 * and start the first load.
 */
#include "mainwindow/booklistwidget.h"

#include "book/bookmanager.h"
#include "book/booktypes.h"
#include "book/onebook.h"
#include "core/busevent.h"
#include "core/eventbus.h"
#include "core/lambdathread.h"
#include "core/settingutil.h"
#include "core/utils.h"
#include "mainwindow/bookgroupbutton.h"
#include "mainwindow/booklistdelegate.h"
#include "mainwindow/booklistmodel.h"
#include "mainwindow/shelflog.h"
#include "net/cloudmanager.h"
#include "net/cloudutil.h"
#include "ui/framework/basedialog.h"
#include "ui/framework/dialogutil.h"
#include "ui/framework/loadingdialog.h"
#include "widgets/flowlayout.h"
#include "widgets/flowwidget.h"
#include "widgets/svgpushbutton.h"

#include <QActionGroup>
#include <QButtonGroup>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace {

const QString kSettingsGroup = QStringLiteral("BookListView");
const QString kQss = QStringLiteral("mainwindow/page/main/booklist.qss");

QIcon menuIcon(QWidget *widget, const char *file)
{
    return Utils::svgIcon(widget, QString::fromLatin1(file));
}

// A card opens its book on the first click, and the book's page shows at once under
// the pointer; the second click of a double click was meant for the card, not for that
// page (in the chapter editor it would select the paragraph under the pointer). Watches
// the window until its next press: a press that makes a double click is taken here with
// the double click and the release that follow it; any other press ends the watch.
class DoubleClickTail : public QObject
{
public:
    static void keep(QWidget *from)
    {
        // Null as long as the window has no native handle; then there is nothing to watch.
        QWindow *window = from->window()->windowHandle();
        if (!window)
            return;
        // Keeps to one active watch per window, so a press is not judged by a leftover filter of
        // an earlier click.
        for (DoubleClickTail *old :
             window->findChildren<DoubleClickTail *>(Qt::FindDirectChildrenOnly))
            old->end();
        // The window is the parent, so a watch that never sees another press goes away with it.
        window->installEventFilter(new DoubleClickTail(window));
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        Q_UNUSED(watched);
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            // Qt sets this flag on the press itself, not on the double-click event it makes from
            // it, so the second click is recognised before anything under the pointer has seen it.
            if (!m_taking && static_cast<QMouseEvent *>(event)->flags().testFlag(
                                 Qt::MouseEventCreatedDoubleClick)) {
                m_taking = true;
                return true;
            }
            // Reached by an ordinary press, and also by a further press while a double click is
            // being taken. Both end the watch and go on to the window.
            end();
            return false;
        case QEvent::MouseButtonDblClick:
            return m_taking;
        case QEvent::MouseButtonRelease:
            // A release whose press was not taken passes through, and the watch goes on.
            if (!m_taking)
                return false;
            end();
            return true;
        default:
            return false;
        }
    }

private:
    explicit DoubleClickTail(QWindow *window)
        : QObject(window)
    {}

    // Called from inside eventFilter(), so the object may only be deleted later. Until then it is
    // still a child of the window and keep() may find it again, which is why m_ended makes a
    // second call harmless.
    void end()
    {
        if (m_ended)
            return;
        m_ended = true;
        m_taking = false;
        parent()->removeEventFilter(this);
        deleteLater();
    }

    bool m_taking = false;
    bool m_ended = false;
};

// The shelf's book of that file, whatever object it is; null when none.
QSharedPointer<OneBook> bookOfFile(const QList<BookGroupPtr> &groups, const QString &path)
{
    // Compares absolute paths as text, so a relative and an absolute spelling of one file match,
    // while symbolic links are not resolved and letter case counts.
    const QString wanted = QFileInfo(path).absoluteFilePath();
    for (const auto &group : groups) {
        for (const auto &book : std::as_const(group->books)) {
            if (QFileInfo(book->getFile().fileName()).absoluteFilePath() == wanted)
                return book;
        }
    }
    return {};
}

} // namespace

// Holds plain pointers: the widgets and layouts belong to their Qt parents under the shelf, so
// destroying this struct deletes none of them.
struct BookListWidget::Ui
{
    QVBoxLayout *verticalLayout = nullptr;
    QWidget *groupWidget = nullptr;
    QHBoxLayout *groupLayout = nullptr;
    FlowWidget *groupFlowWidget = nullptr;
    QWidget *menuWidget = nullptr;
    QHBoxLayout *menuLayout = nullptr;
    SvgPushButton *cloudSync = nullptr;
    SvgPushButton *newBook = nullptr;
    QListView *bookListView = nullptr;

    void setupUi(BookListWidget *shelf)
    {
        shelf->setObjectName(QStringLiteral("BookListWidget"));
        shelf->resize(498, 273);
        shelf->setContextMenuPolicy(Qt::CustomContextMenu);
        shelf->setWindowTitle(QStringLiteral("BookListWidget"));
        verticalLayout = new QVBoxLayout(shelf);
        verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
        verticalLayout->setSpacing(0);
        verticalLayout->setContentsMargins(10, 0, 10, 6);

        groupWidget = new QWidget(shelf);
        groupWidget->setObjectName(QStringLiteral("groupWidget"));
        groupLayout = new QHBoxLayout(groupWidget);
        groupLayout->setObjectName(QStringLiteral("groupLayout"));
        groupLayout->setSpacing(2);
        groupLayout->setContentsMargins(0, 5, 0, 0);
        groupFlowWidget = new FlowWidget(groupWidget);
        groupFlowWidget->setObjectName(QStringLiteral("groupFlowWidget"));
        groupLayout->addWidget(groupFlowWidget, 0, Qt::AlignVCenter);

        menuWidget = new QWidget(groupWidget);
        menuWidget->setObjectName(QStringLiteral("menuWidget"));
        menuLayout = new QHBoxLayout(menuWidget);
        menuLayout->setObjectName(QStringLiteral("menuLayout"));
        menuLayout->setSpacing(0);
        menuLayout->setContentsMargins(0, 0, 0, 0);
        cloudSync = new SvgPushButton(menuWidget);
        cloudSync->setObjectName(QStringLiteral("cloudSync"));
        cloudSync->setText(QStringLiteral("云端同步"));
        cloudSync->setSvgFile(QStringLiteral(":/res/svg/ic_cloud_sync.svg"));
        menuLayout->addWidget(cloudSync);
        newBook = new SvgPushButton(menuWidget);
        newBook->setObjectName(QStringLiteral("newBook"));
        newBook->setText(QStringLiteral("新建书籍"));
        newBook->setSvgFile(QStringLiteral(":/res/svg/ic_new.svg"));
        menuLayout->addWidget(newBook);
        groupLayout->addWidget(menuWidget, 0, Qt::AlignVCenter);
        verticalLayout->addWidget(groupWidget);

        bookListView = new QListView(shelf);
        bookListView->setObjectName(QStringLiteral("bookListView"));
        bookListView->setFocusPolicy(Qt::NoFocus);
        bookListView->setFrameShape(QFrame::NoFrame);
        bookListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
        bookListView->setSelectionMode(QAbstractItemView::SingleSelection);
        bookListView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        bookListView->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        // Flow, wrapping and resize mode are set explicitly, and the later switch to IconMode
        // leaves properties that were already set as they are.
        bookListView->setFlow(QListView::LeftToRight);
        bookListView->setWrapping(true);
        bookListView->setResizeMode(QListView::Adjust);
        bookListView->setSpacing(5);
        bookListView->setViewMode(QListView::IconMode);
        bookListView->setContextMenuPolicy(Qt::CustomContextMenu);
        verticalLayout->addWidget(bookListView, 1);
        // While the list is hidden during a load, this spacer takes up the height and keeps the
        // group row at the top.
        verticalLayout->addItem(
            new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
    }
};

// Only builds the widgets. Nothing is connected to the buttons or the list yet, and m_bookMenu and
// the other menus are made in init().
BookListWidget::BookListWidget(QWidget *parent)
    : EmptyWidget(parent)
    , ui(std::make_unique<Ui>())
{
    ui->setupUi(this);
    m_buttonGroup = new QButtonGroup(this);
    m_buttonGroup->setExclusive(true);
    Utils::loadQss(this, kQss);
}

// Defined here, where Ui is a complete type, as the unique_ptr needs it to delete the struct. The
// subscription made in init() is taken back so that the bus no longer calls this object.
BookListWidget::~BookListWidget()
{
    EventBus::unsubscribe(this);
}

QListView *BookListWidget::getListView() const
{
    return ui->bookListView;
}

// An installed chooser answers in chooseFile() in place of the dialogs; passing an empty one
// brings the dialogs back.
void BookListWidget::setFileChooser(FileChooser chooser)
{
    m_fileChooser = std::move(chooser);
}

// One check shared by all shelf widgets. As a function-local static it is built on first use, so
// setHoldCheck() works before a shelf exists.
BookListWidget::HoldCheck &BookListWidget::holdCheck()
{
    static HoldCheck check;
    return check;
}

void BookListWidget::setHoldCheck(HoldCheck check)
{
    holdCheck() = std::move(check);
}

// Meant to run once: a second call would connect the signals again, and one click would then open
// a book twice.
void BookListWidget::init()
{
    FlowLayout *flow = ui->groupFlowWidget->getFlowLayout();
    flow->setContentsMargins(0, 0, 0, 0);
    flow->setHorizontalSpacing(1);
    flow->setVerticalSpacing(1);
    // Read before the first load, because rebuildShelf() picks the shown group by this name. The
    // empty default stands for the default group.
    m_selectedGroup =
        SettingUtil::value(kSettingsGroup, QStringLiteral("selectBookGroup"), QString()).toString();

    // The order matters. The watch is in place before opening can change the page, and the
    // selection is cleared last because openSelectedBook() finds its book through it.
    connect(ui->bookListView, &QListView::clicked, this, [this] {
        DoubleClickTail::keep(this);
        openSelectedBook();
        ui->bookListView->clearSelection();
    });
    connect(m_buttonGroup, &QButtonGroup::buttonClicked, this,
            &BookListWidget::onGroupButtonClicked);
    connect(ui->newBook, &QPushButton::clicked, this, &BookListWidget::createBook);
    connect(ui->bookListView, &QListView::customContextMenuRequested, this,
            &BookListWidget::showContextMenu);
    connect(ui->cloudSync, &QPushButton::clicked, this, [this] { loadCloudBooks(true); });
    EventBus::subscribe(
        this, {BusEvent::skinChanged, BusEvent::bookSyncStateChanged, BusEvent::bookListChanged});
    initMenus();
    // The cloud books are asked for only once the local ones are in m_groups. This has to be the
    // first load: reloadBooks() drops the callback of a request that comes while another load
    // runs.
    reloadBooks([this] {
        if (!SettingUtil::getCloseAutoCloud())
            loadCloudBooks(false);
    });
}

void BookListWidget::showEvent(QShowEvent *event)
{
    EmptyWidget::showEvent(event);
    // On the first show the load init started is still running: this request is dropped.
    reloadBooks();
}

// Also runs on each skin change, so the old menus are closed and deleted before new ones replace
// them. showContextMenu() and showGroupButtonMenu() address entries by position: adding, removing
// or moving an entry here means changing the numbers there.
void BookListWidget::initMenus()
{
    for (QMenu *menu : {m_bookMenu, m_groupMenu, m_groupButtonMenu, m_sortMenu}) {
        if (menu) {
            menu->close();
            menu->deleteLater();
        }
    }
    m_bookMenu = new QMenu(ui->bookListView);
    m_bookMenu->setObjectName(QStringLiteral("bookMenu"));
    m_bookMenu->addAction(QStringLiteral("打开"), this, &BookListWidget::openSelectedBook);
    m_bookMenu->addAction(QStringLiteral("修改"), this, &BookListWidget::modifyBook);
    m_groupMenu = new QMenu(QStringLiteral("移动至分组"), m_bookMenu);
    m_groupMenu->setObjectName(QStringLiteral("groupMenu"));
    // These three fixed entries take positions 0 to 2; showContextMenu() replaces everything from
    // 3 on with the current groups.
    m_groupMenu->addAction(QStringLiteral("默认"));
    m_groupMenu->addAction(QStringLiteral("新建分组"));
    m_groupMenu->addSeparator();
    connect(m_groupMenu, &QMenu::triggered, this, &BookListWidget::moveBookToGroup);
    m_bookMenu->addMenu(m_groupMenu);
    m_bookMenu->addSeparator();
    QMenu *cloudMenu = new QMenu(QStringLiteral("云端管理"), m_bookMenu);
    cloudMenu->addAction(menuIcon(this, ":/res/svg/ic_cloud_upload.svg"),
                         QStringLiteral("上传至云端"), this, &BookListWidget::uploadSelectedBook);
    cloudMenu->addAction(menuIcon(this, ":/res/svg/ic_cloud_download.svg"),
                         QStringLiteral("拉取云端数据"), this, &BookListWidget::pullSelectedBook);
    m_bookMenu->addMenu(cloudMenu);
    m_bookMenu->addAction(menuIcon(this, ":/res/svg/ic_delete.svg"), QStringLiteral("删除书籍"),
                          this, &BookListWidget::recycleBook);
    QMenu *exportMenu = new QMenu(QStringLiteral("导出"), m_bookMenu);
    exportMenu->addAction(QStringLiteral("TXT书籍"), this, [this] { exportTxt(true); });
    exportMenu->addAction(QStringLiteral("所有章节TXT文档"), this, [this] { exportTxt(false); });
    exportMenu->addAction(QStringLiteral("所有章节DOCX文档"), this, &BookListWidget::exportDocx);
    exportMenu->addAction(QStringLiteral("EPUB电子书"), this, &BookListWidget::exportEpub);
    exportMenu->addAction(QStringLiteral("PNB书籍文件(备份)"), this,
                          &BookListWidget::backupBookFile);
    m_bookMenu->addMenu(exportMenu);
    m_bookMenu->addSeparator();
    m_bookMenu->addAction(menuIcon(this, ":/res/svg/ic_refresh.svg"), QStringLiteral("刷新"), this,
                          [this] { reloadBooks(); });
    m_bookMenu->addSeparator();
    m_bookMenu->addAction(menuIcon(this, ":/res/svg/ic_new.svg"), QStringLiteral("新建书籍"), this,
                          &BookListWidget::createBook);
    QMenu *importMenu = new QMenu(QStringLiteral("导入"), m_bookMenu);
    importMenu->addAction(QStringLiteral("TXT书籍"), this, &BookListWidget::importTxtFile);
    importMenu->addAction(QStringLiteral("PNB书籍文件"), this, &BookListWidget::importBookFile);
    m_bookMenu->addMenu(importMenu);
    m_bookMenu->addSeparator();
    m_sortMenu = new QMenu(QStringLiteral("排序方式"), m_bookMenu);
    m_sortMenu->setObjectName(QStringLiteral("sortMenu"));
    auto *sortGroup = new QActionGroup(m_sortMenu);
    sortGroup->setExclusive(true);
    // An entry's position is the number that is saved and passed to sortBooks(), so the order here
    // has to agree with BookSortType.
    for (const QString &text : {QStringLiteral("修改时间(↓)"), QStringLiteral("创建时间(↓)"),
                                QStringLiteral("修改时间(↑)"), QStringLiteral("创建时间(↑)")}) {
        QAction *action = m_sortMenu->addAction(text);
        action->setCheckable(true);
        sortGroup->addAction(action);
    }
    connect(m_sortMenu, &QMenu::triggered, this, &BookListWidget::onSortTriggered);
    m_bookMenu->addMenu(m_sortMenu);
    m_bookMenu->addSeparator();
    m_bookMenu->addAction(menuIcon(this, ":/res/svg/ic_recycle.svg"), QStringLiteral("书籍回收站"),
                          this, &BookListWidget::showRecycleBin);

    // The first entry renames; showGroupButtonMenu() treats any other choice as disbanding.
    m_groupButtonMenu = new QMenu(this);
    m_groupButtonMenu->setObjectName(QStringLiteral("groupButtonMenu"));
    m_groupButtonMenu->addAction(QStringLiteral("重命名"));
    m_groupButtonMenu->addAction(QStringLiteral("解散分组"));

    m_sortType = SettingUtil::value(kSettingsGroup, QStringLiteral("sortType"), 0).toInt();
    const QList<QAction *> sorts = m_sortMenu->actions();
    // A saved number outside the menu, such as 9, ticks the first entry. This agrees with
    // sortBooks(), whose default branch sorts by change time, newest first.
    sorts.at(m_sortType >= 0 && m_sortType < sorts.size() ? m_sortType : 0)->setChecked(true);
}

// ---------------------------------------------------------------- loading

QList<BookGroupPtr> BookListWidget::loadBookGroups(qint64 userId, const Books &open)
{
    QList<BookGroupPtr> groups;
    // The nameless default group comes first even if it stays empty. The rest of the class counts
    // on index 0 being it: its button gets no menu, and the list of groups to move to starts at 1.
    groups << BookGroupPtr::create();
    for (const auto &book : BookManager::loadBooks(userId, open)) {
        if (open.contains(book)) {
            // A book already on the shelf is counted afresh here, off the GUI thread, and
            // everything its card shows is read into its cache.
            book->readShelfCard();
        }
        // An unreadable file shows in the default group.
        const QString name = book->getBookGroup();
        // Groups are matched by name alone and appear in the order in which their first book is
        // met.
        auto it = std::find_if(groups.begin(), groups.end(),
                               [&](const BookGroupPtr &g) { return g->name == name; });
        if (it != groups.end()) {
            (*it)->books << book;
        } else {
            auto group = BookGroupPtr::create();
            group->name = name;
            group->books << book;
            groups << group;
        }
    }
    return groups;
}

// Lists the books on a worker thread and swaps the result into m_groups when that is done. A
// request during a running load is dropped together with its callback, while one during a fetch
// run is queued with it, so a caller cannot count on done being called.
void BookListWidget::reloadBooks(std::function<void()> done)
{
    if (m_fetchRunning) {
        // A fetch run walks the shelf's books one by one; the reload waits for its end.
        m_reloadQueued = true;
        if (done)
            m_queuedDone << done;
        return;
    }
    // The flag is also set inside rebuildShelf(), so a reload asked for by a receiver of its event
    // is dropped too.
    if (m_loading)
        return;
    m_loading = true;
    ui->bookListView->hide();
    m_loadingDialog = DialogUtil::showLoading(this, QStringLiteral("加载中..."));
    // Taken here, before the thread starts, so the worker never walks m_groups itself. Unreadable
    // books are not part of the snapshot.
    const Books open = booksSnapshot();
    const qint64 userId = CloudUtil::getUserId();
    // Shared by both lambdas: the worker fills the list and the second lambda reads it only after
    // the worker has finished.
    auto result = std::make_shared<QList<BookGroupPtr>>();
    LambdaThread::start([userId, open, result] { *result = loadBookGroups(userId, open); }, this,
                        [this, result, done] {
                            // A book placed while the folder was listed (an import's end,
                            // a new book) was listed as an object of its own: the shelf
                            // keeps the one it holds, one card per file.
                            for (const auto &group : std::as_const(*result)) {
                                for (auto &book : group->books) {
                                    const auto held =
                                        bookOfFile(m_groups, book->getFile().fileName());
                                    // An unreadable object gives way to the one just loaded, so a
                                    // file restored from a backup gets a working card with the
                                    // next reload.
                                    if (held && held->unreadableReason().isEmpty())
                                        book = held;
                                }
                            }
                            // The old groups go now; a model still showing one keeps it.
                            m_groups = *result;
                            // The list that has just replaced m_groups may lack books still being
                            // imported, so they are put back; placeInGroup() skips those that are
                            // already there.
                            for (const auto &book : std::as_const(m_importing))
                                placeInGroup(book);
                            // Has to be cleared before the next call, since rebuildShelf() returns
                            // at once while it is set.
                            m_loading = false;
                            rebuildShelf();
                            if (m_loadingDialog)
                                m_loadingDialog->close();
                            ui->bookListView->show();
                            emit booksLoaded();
                            if (done)
                                done();
                            // The flag is cleared before the new load starts, so one request leads
                            // to one more load and not to an endless chain.
                            if (std::exchange(m_reloadAfterLoad, false))
                                reloadBooks();
                        });
}

void BookListWidget::sortBooks(Books &books, int sortType)
{
    // An invalid time is earlier than every valid one.
    const auto earlier = [](const QDateTime &a, const QDateTime &b) {
        // Two invalid times count as equal, which keeps the order consistent, as std::sort
        // requires. The descending cases swap the arguments, so books without a valid time come
        // last there and first in the ascending ones.
        if (!a.isValid())
            return b.isValid();
        return b.isValid() && a < b;
    };
    switch (sortType) {
    case BookSortType::CreatedDesc:
        std::sort(books.begin(), books.end(), [&](const auto &a, const auto &b) {
            return earlier(b->getCreatedTime(), a->getCreatedTime());
        });
        break;
    case BookSortType::UpdatedAsc:
        std::sort(books.begin(), books.end(), [&](const auto &a, const auto &b) {
            return earlier(a->getUpdatedAt(), b->getUpdatedAt());
        });
        break;
    case BookSortType::CreatedAsc:
        std::sort(books.begin(), books.end(), [&](const auto &a, const auto &b) {
            return earlier(a->getCreatedTime(), b->getCreatedTime());
        });
        break;
    default:
        std::sort(books.begin(), books.end(), [&](const auto &a, const auto &b) {
            return earlier(b->getUpdatedAt(), a->getUpdatedAt());
        });
        break;
    }
}

// Builds the buttons, the latest-book event and the model from m_groups as it stands, without
// listing the books again. It is enough when only the order or the content of m_groups has
// changed.
void BookListWidget::rebuildShelf()
{
    if (m_loading)
        return;
    m_loading = true;
    for (const auto &button : std::as_const(m_groupButtons)) {
        if (button) {
            // Taken out of the button group at once, because the deletion comes later and the new
            // buttons use the same ids from 0 upwards.
            m_buttonGroup->removeButton(button);
            button->close();
            button->deleteLater();
        }
    }
    m_groupButtons.clear();

    if (m_groups.isEmpty())
        m_groups << BookGroupPtr::create();
    for (int i = 0; i < m_groups.size(); ++i) {
        const BookGroupPtr &group = m_groups.at(i);
        auto *button = new BookGroupButton(ui->groupWidget);
        button->setMaximumWidth(200);
        ui->groupFlowWidget->addWidget(button);
        button->setCheckable(true);
        // Button i, its id and m_groups.at(i) belong together; the click and menu handlers find
        // their group through this number.
        m_buttonGroup->addButton(button, i);
        button->setChecked(group->name == m_selectedGroup);
        button->setText(group->name.isEmpty() ? QStringLiteral("默认") : group->name);
        // The default group at index 0 can be neither renamed nor disbanded, so its button gets no
        // menu.
        if (i > 0)
            connect(button, &BookGroupButton::onShowContextMenu, this,
                    &BookListWidget::showGroupButtonMenu);
        m_groupButtons << button;
    }
    if (!m_delegate) {
        m_delegate = new BookListDelegate(ui->bookListView);
        ui->bookListView->setItemDelegate(m_delegate);
    }
    auto shown = std::find_if(m_groups.cbegin(), m_groups.cend(),
                              [&](const BookGroupPtr &g) { return g->name == m_selectedGroup; });
    // The remembered group can be gone, for example when its last book has moved elsewhere. The
    // shelf then falls back to the default group, in memory only: the saved choice is not
    // overwritten.
    if (shown == m_groups.cend()) {
        shown = m_groups.cbegin();
        m_selectedGroup = (*shown)->name;
        m_groupButtons.first()->setChecked(true);
    }
    const BookGroupPtr group = *shown;

    // Searches all groups, not just the shown one. Books without a valid time are passed over, so
    // the pointer stays null when no book has one.
    QSharedPointer<OneBook> latest;
    QDateTime latestTime;
    for (const auto &g : std::as_const(m_groups)) {
        for (const auto &book : std::as_const(g->books)) {
            const QDateTime time = book->getUpdatedAt();
            if (time.isValid() && (!latestTime.isValid() || latestTime < time)) {
                latestTime = time;
                latest = book;
            }
        }
    }
    // Receivers get the address of a local variable, so they have to copy the pointer during the
    // call if they want to keep the book.
    EventBus::post(BusEvent::latestBookChanged, &latest);

    // Sorts in place the list that the model may already be showing; the reset in setBookList()
    // below makes the view read all rows again.
    sortBooks(group->books, m_sortType);
    if (m_model) {
        m_model->setBookList(group);
    } else {
        m_model = new BookListModel(group, ui->bookListView);
        ui->bookListView->setModel(m_model);
        ui->bookListView->setContextMenuPolicy(Qt::CustomContextMenu);
    }
    showEmpty(group->books.isEmpty(), QStringLiteral("暂无书籍"));
    update();
    m_loading = false;
}

// ---------------------------------------------------------------- shelf helpers

QSharedPointer<OneBook> BookListWidget::selectedBook() const
{
    // The view has no selection model until rebuildShelf() has given it a model.
    if (!m_model || !ui->bookListView->selectionModel())
        return {};
    const QModelIndexList selected = ui->bookListView->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return {};
    return selected.first().data(Qt::UserRole).value<QSharedPointer<OneBook>>();
}

// Tells the user why an unreadable book cannot be used. A null book also gives false, but without
// a message.
bool BookListWidget::checkReadable(const QSharedPointer<OneBook> &book)
{
    if (!book)
        return false;
    const QString reason = book->unreadableReason();
    if (reason.isEmpty())
        return true;
    // The reason already says what failed; the file's place tells which one to restore.
    toast(QStringLiteral("%1，请从备份恢复：%2")
              .arg(reason, QDir::toNativeSeparators(book->getFile().fileName())),
          ToastType::Error);
    return false;
}

// Includes the check for a readable file, so a caller needs just this one. The answer describes
// the moment of the call and does not reserve the book.
bool BookListWidget::checkBookIdle(const QSharedPointer<OneBook> &book)
{
    if (!checkReadable(book))
        return false;
    const BookSyncState::Snapshot state = book->getSyncState().snapshot();
    if (!state.running)
        return true;
    toast(QStringLiteral("书籍《%1》正在%2，请稍后").arg(book->getBookName(), state.title),
          ToastType::Error);
    return false;
}

// Stops at the first book for which fn returns true and reports whether there was one; an empty
// shelf gives false. Unreadable books are not visited, since booksSnapshot() leaves them out.
bool BookListWidget::forEachBook(
    const std::function<bool(const QSharedPointer<OneBook> &)> &fn) const
{
    // A walk over a snapshot: the function may change the groups.
    for (const auto &book : booksSnapshot()) {
        if (fn(book))
            return true;
    }
    return false;
}

// The copied shared pointers keep the books alive for the caller even when a reload replaces
// m_groups meanwhile.
BookListWidget::Books BookListWidget::booksSnapshot() const
{
    Books books;
    for (const auto &group : m_groups) {
        for (const auto &book : group->books) {
            // An unreadable file is only shown: no walk over the books touches it.
            if (book->unreadableReason().isEmpty())
                books << book;
        }
    }
    return books;
}

// Looks for this very object, unreadable ones included. Another object for the same file does not
// count; bookOfFile() covers that case.
bool BookListWidget::isOnShelf(const QSharedPointer<OneBook> &book) const
{
    for (const auto &group : m_groups) {
        if (group->books.contains(book))
            return true;
    }
    return false;
}

void BookListWidget::updateBookItem(const QSharedPointer<OneBook> &book)
{
    // A book of another group has no card in the view, so there is nothing to repaint.
    if (!book || !m_model || book->getBookGroup() != m_selectedGroup)
        return;
    const int row = int(m_model->bookList()->books.indexOf(book));
    if (row >= 0)
        ui->bookListView->update(m_model->index(row));
}

// While a load is running, rebuildShelf() does nothing here; the end of that load rebuilds the
// shelf instead.
void BookListWidget::addBookToGroup(const QSharedPointer<OneBook> &book)
{
    if (!book)
        return;
    // A book made just now by this program: what its card shows is read here once.
    book->readShelfCard();
    placeInGroup(book);
    rebuildShelf();
}

void BookListWidget::placeInGroup(const QSharedPointer<OneBook> &book)
{
    // A file a load listed meanwhile already has its card.
    if (isOnShelf(book) || bookOfFile(m_groups, book->getFile().fileName()))
        return;
    // A group not there yet is appended at the end, so the groups before it keep their index. Only
    // m_groups changes here; the buttons and the model follow when the caller rebuilds.
    const QString name = book->getBookGroup();
    auto it = std::find_if(m_groups.begin(), m_groups.end(),
                           [&](const BookGroupPtr &g) { return g->name == name; });
    if (it != m_groups.end()) {
        (*it)->books << book;
    } else {
        auto group = BookGroupPtr::create();
        group->name = name;
        group->books << book;
        m_groups << group;
    }
}

void BookListWidget::openSelectedBook()
{
    // A pointer of its own, because the event carries its address; it is valid until this function
    // returns.
    QSharedPointer<OneBook> book = selectedBook();
    if (book && checkBookIdle(book))
        EventBus::post(BusEvent::openBook, &book);
}

// ---------------------------------------------------------------- groups, menus and sorting

void BookListWidget::onGroupButtonClicked(QAbstractButton *button)
{
    // rebuildShelf() fills the button group with BookGroupButton objects, which is what the cast
    // relies on. The list holds QPointers, so the button is wrapped in one for the search.
    const int index = int(
        m_groupButtons.indexOf(QPointer<BookGroupButton>(static_cast<BookGroupButton *>(button))));
    // A click on the group already shown ends here and causes no reload.
    if (index < 0 || index >= m_groups.size() || !button->isChecked() ||
        m_groups.at(index)->name == m_selectedGroup)
        return;
    // Set before the reload, because rebuildShelf() looks up the group to show by this name.
    m_selectedGroup = m_groups.at(index)->name;
    SettingUtil::setValue(kSettingsGroup, QStringLiteral("selectBookGroup"), m_selectedGroup);
    reloadBooks();
}

void BookListWidget::showGroupButtonMenu(QAbstractButton *button)
{
    const int index = m_buttonGroup->id(button);
    // Turns away the default group at 0 as well as a button the group does not know, for which
    // id() gives -1.
    if (index <= 0 || index >= m_groups.size())
        return;
    QAction *chosen = m_groupButtonMenu->exec(QCursor::pos());
    if (!chosen)
        return;
    // The group as it was when the menu opened; a reload meanwhile replaced the list.
    const BookGroupPtr group = index < m_groups.size() ? m_groups.at(index) : BookGroupPtr();
    if (!group)
        return;
    const QString oldName = group->name;
    // Stays empty when the group is disbanded. The empty name is that of the default group, so the
    // loop below serves both choices.
    QString newName;
    if (chosen == m_groupButtonMenu->actions().at(0)) {
        BaseDialog *dialog = DialogUtil::createConfirmDialog(
            window(), QStringLiteral("重命名分组"),
            QStringLiteral("重命名分组【%1】\n至多6字：").arg(oldName), true, oldName, 1, 6);
        dialog->setTextFormat(Qt::PlainText);
        // exec() runs its own event loop, in which the dialog can be deleted along with its parent
        // window. The guard then reads null and the rename is given up.
        const QPointer<BaseDialog> guard(dialog);
        const bool accepted = dialog->exec() == QDialog::Accepted;
        if (!guard)
            return;
        // The text has to be read before the dialog is deleted.
        newName = guard->getEditText();
        delete guard.data();
        if (!accepted)
            return;
        toast(QStringLiteral("已重命名分组【%1】为【%2】").arg(oldName, newName));
    } else {
        if (!confirm(
                QStringLiteral("解散分组"),
                QStringLiteral("您是否确认要解散分组【%1】吗？\n解散后的书籍将被移动到默认分组中。")
                    .arg(oldName)))
            return;
        toast(QStringLiteral("已解散分组【%1】").arg(oldName));
    }
    // Walks a copy, so the loop stays valid should the group's list change while the books are
    // written.
    for (const auto &book : Books(group->books))
        book->setBookGroup(newName, true);
    // Shows the renamed group after the reload, or the default one after disbanding. The reload
    // gathers books by name, so renaming a group to a name already in use merges the two.
    m_selectedGroup = newName;
    reloadBooks();
}

void BookListWidget::showContextMenu(const QPoint &pos)
{
    QListView *view = ui->bookListView;
    // A click beside the cards drops the selection, which leaves only the entries that need no
    // book.
    if (!view->indexAt(pos).isValid())
        view->clearSelection();
    const int count =
        view->selectionModel() ? int(view->selectionModel()->selectedIndexes().size()) : 0;
    if (count == 0)
        view->clearSelection();
    const QList<QAction *> entries = m_bookMenu->actions();
    // Positions 0 to 7, from opening to the separator after the export menu, act on a book and are
    // hidden when none is selected. From 8 on, starting with the refresh entry, they stay visible.
    for (int i = 0; i <= 7 && i < entries.size(); ++i)
        entries.at(i)->setVisible(count > 0);
    // Opening, the group menu and the separator after it need exactly one selected book.
    for (int i : {0, 2, 3})
        entries.at(i)->setVisible(count == 1);
    const QList<QAction *> groupEntries = m_groupMenu->actions();
    // Runs over the list copied above, so removing an action does not shift the positions still to
    // come.
    for (int i = 3; i < groupEntries.size(); ++i) {
        m_groupMenu->removeAction(groupEntries.at(i));
        groupEntries.at(i)->deleteLater();
    }
    // Starts at 1 because the default group already has its fixed entry at the top.
    for (int i = 1; i < m_groups.size(); ++i)
        m_groupMenu->addAction(m_groups.at(i)->name);
    m_bookMenu->exec(QCursor::pos());
    // The chosen action's slot has run by the time exec() returns, so it still found the selected
    // book. Clearing the selection earlier would leave it without one.
    view->clearSelection();
}

void BookListWidget::onSortTriggered(QAction *action)
{
    // The entry's position is the sort type itself; -1 means the action is not in this menu.
    const int index = int(m_sortMenu->actions().indexOf(action));
    if (index < 0)
        return;
    m_sortType = index;
    SettingUtil::setValue(kSettingsGroup, QStringLiteral("sortType"), m_sortType);
    // Only the order changes, so the books need not be listed again.
    rebuildShelf();
    toast(QStringLiteral("已更改排序方式为[%1]").arg(action->text()));
}

// ---------------------------------------------------------------- events

void BookListWidget::onEventBus(int event, void *msg)
{
    switch (event) {
    case BusEvent::bookSyncStateChanged: {
        // This pointer may outlive its book, so it is only compared by address. The walk finds the
        // shared pointer that owns the book, and the code below uses that one.
        auto *raw = static_cast<OneBook *>(msg);
        QSharedPointer<OneBook> book;
        forEachBook([&](const QSharedPointer<OneBook> &b) {
            if (b.data() != raw)
                return false;
            book = b;
            return true;
        });
        // A book that has left the shelf (and may be gone) is not touched.
        if (!book)
            return;
        BookSyncState::Snapshot state = book->getSyncState().snapshot();
        if (!state.running) {
            // Events of a run may come after its end, several at once: its outcome is told
            // by the first of them only.
            const bool tell = book->getSyncState().claimOutcome(&state);
            // A run counts as failed exactly when it left a message. The error status is set even
            // when an earlier event has already told the outcome.
            const bool failed = !state.message.isEmpty();
            if (failed)
                book->setCloudStatus(CloudStatus::Error);
            // The notes are for the author, no failure: under the run's own title.
            if (tell && (failed || !state.notes.isEmpty())) {
                // Escaped first, then given its line breaks; the other way round the inserted tags
                // would be escaped too. This toast shows markup, unlike those from toast(), so the
                // book's name and the run's title are escaped as well.
                QString lines = (state.message + state.notes).toHtmlEscaped();
                lines.replace(QLatin1Char('\n'), QStringLiteral("<br/>"));
                DialogUtil::showToast(
                    window(),
                    (failed ? QStringLiteral("<h4>书籍《%1》%2失败</h4>")
                            : QStringLiteral("<h4>书籍《%1》%2完成</h4>"))
                            .arg(book->getBookName().toHtmlEscaped(), state.title.toHtmlEscaped()) +
                        lines,
                    failed ? ToastType::Error : ToastType::Normal, ToastPos::BottomRight, 0);
            }
            // Counted again off the GUI thread; the card shows the result when it is in.
            const QPointer<BookListWidget> self(this);
            // The lambdas hold the shared pointer, so the book lives until the count is done even
            // if it leaves the shelf. The shelf is held by a guarded pointer only and may be gone
            // by then.
            LambdaThread::start(
                [book, failed] {
                    // After a failure the status is not asked for again, so the error set above
                    // stays on the card.
                    if (!failed)
                        book->getCloudStatus(true);
                    book->getWordCount(true);
                },
                this,
                [self, book] {
                    if (self)
                        self->updateBookItem(book);
                });
        }
        // Repaints at once, for the progress of a running book as well as for the end of a run,
        // whose new count follows later.
        updateBookItem(book);
        break;
    }
    case BusEvent::bookListChanged:
        reloadBooks();
        break;
    case BusEvent::skinChanged:
        Utils::loadQss(this, kQss);
        initMenus();
        break;
    default:
        break;
    }
}

// Asks a yes-or-no question and blocks until it is answered; anything but accepting gives false.
// The text is shown as plain text because callers put group names into it.
bool BookListWidget::confirm(const QString &title, const QString &content)
{
    BaseDialog *dialog = DialogUtil::createBaseDialog(window(), title, content, true, true, false,
                                                      0, false, QString(), 1, 32767);
    dialog->setTextFormat(Qt::PlainText);
    // The dialog may already have been deleted during exec(); the guard is null then, and deleting
    // null does nothing.
    const QPointer<BaseDialog> guard(dialog);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    delete guard.data();
    return accepted;
}

void BookListWidget::toast(const QString &text, int type, QWidget *parent)
{
    // Names come from authors and the service: shown as typed, never as markup.
    const QPointer<ToastDialog> shown =
        DialogUtil::showToast(parent ? parent : this, text, type, ToastPos::TopCenter, 4000);
    if (shown)
        shown->setTextFormat(Qt::PlainText);
}

// Asks for a path through the installed chooser if there is one, otherwise through the dialog that
// fits the kind.
QString BookListWidget::chooseFile(FileAsk kind, const QString &caption, const QString &proposed,
                                   const QString &filter)
{
    if (m_fileChooser)
        return m_fileChooser(kind, caption, proposed, filter);
    switch (kind) {
    case FileAsk::OpenFile:
        return DialogUtil::getOpenFileName(this, caption, proposed, filter);
    case FileAsk::SaveFile:
        return DialogUtil::getSaveFileName(this, caption, proposed, filter);
    case FileAsk::Folder:
        // The folder dialog gets only the caption; proposed and filter reach a chooser but are not
        // used here.
        return DialogUtil::getExistingDirectory(this, caption);
    }
    // Reached only by a kind that is none of the three above.
    return QString();
}
