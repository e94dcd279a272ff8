/*
 * Builds a frameless window of tabs, shows the stack page of the selected tab, and decides when a
 * tab or the whole application may close. Requests come in as bus events through onEventBus and as
 * tab bar signals that afterLogin connects. m_tabBarModel holds the page and book of each tab, and
 * onTabChanged makes the stack follow the selection. Before a close, the InitWidget objects in the
 * widget tree are asked, and one refusal stops it. The bus and the close check know this window
 * from init until the destructor takes it off both.
 */
#include "mainwindow/mainwindow.h"

#include "book/onebook.h"
#include "core/appconfig.h"
#include "core/busevent.h"
#include "core/constants.h"
#include "core/eventbus.h"
#include "core/settingutil.h"
#include "core/skinmanager.h"
#include "core/utils.h"
#include "db/chatmanager.h"
#include "editpage/tabbarmodel.h"
#include "lock/lockplatform.h"
#include "lock/lockutil.h"
#include "mainwindow/bookplaceholderpage.h"
#include "mainwindow/mainpage.h"
#include "mainwindow/mainwindowlog.h"
#include "net/cloudutil.h"
#include "ui/framework/dialogutil.h"
#include "ui/framework/titlebar.h"
#include "widgets/customtab.h"
#include "widgets/customtabbar.h"
#include "widgets/imagebackgroundwidget.h"
#include "widgets/initwidget.h"
#include "widgets/svgtoolbutton.h"

#include <QCloseEvent>
#include <QGraphicsOpacityEffect>
#include <QLayout>
#include <QPixmap>
#include <QStackedWidget>
#include <QTimerEvent>
#include <QVBoxLayout>

namespace {

// Five ticks a second; Qt may shift a coarse timer by about 5%, so they come 190 to 210 ms apart.
constexpr int LockTimerMs = 200;

// Built on the first call, so a factory can be set before any window exists.
MainWindow::BookPageFactory &bookPageFactory()
{
    static MainWindow::BookPageFactory factory;
    return factory;
}

// Depth first over the children (widgets and layouts) of root: the first
// InitWidget that refuses ends the walk with false.
bool pagesAgree(QObject *root)
{
    // Taken from the end: with children A, B, C the order is C, what lies under C, then B, then A.
    // root itself is not asked, which is why pageAgrees asks the page first.
    QList<QObject *> stack;
    const QObjectList children = root->children();
    for (QObject *child : children)
        stack.append(child);
    while (!stack.isEmpty()) {
        QObject *object = stack.takeLast();
        if (auto *page = qobject_cast<InitWidget *>(object); page && !page->requireClose())
            return false;
        if (object->isWidgetType() || qobject_cast<QLayout *>(object)) {
            const QObjectList inner = object->children();
            for (QObject *child : inner)
                stack.append(child);
        }
    }
    return true;
}

// A page and everything inside it.
bool pageAgrees(QWidget *page)
{
    if (auto *asked = qobject_cast<InitWidget *>(page); asked && !asked->requireClose())
        return false;
    return pagesAgree(page);
}

// Null for a tab without a stored book, such as the home tab: QVariant::value gives a
// default-built value then. The type must stay the one openBook stores.
QSharedPointer<OneBook> bookOf(const TabBarItem &item)
{
    return item.data.value<QSharedPointer<OneBook>>();
}

} // namespace

// Complete only in this source file, so the destructor has to be defined here for unique_ptr to
// delete it.
struct MainWindow::Ui
{
    ImageBackgroundWidget *centralWidget = nullptr;
    QVBoxLayout *centralLayout = nullptr;
    QWidget *mainWidget = nullptr;
    QVBoxLayout *mainLayout = nullptr;
    TitleBar *titleBar = nullptr;
    QStackedWidget *mainStack = nullptr;

    void setupUi(QMainWindow *window)
    {
        if (window->objectName().isEmpty())
            window->setObjectName(QStringLiteral("MainWindow"));
        window->resize(1200, 800);
        window->setMinimumSize(1200, 800);
        centralWidget = new ImageBackgroundWidget(window);
        centralWidget->setObjectName(QStringLiteral("centralWidget"));
        centralLayout = new QVBoxLayout(centralWidget);
        centralLayout->setObjectName(QStringLiteral("centralLayout"));
        centralLayout->setSpacing(0);
        centralLayout->setContentsMargins(0, 0, 0, 0);
        // A layer between background and content: loadStyle puts the opacity effect on mainWidget,
        // so the picture on centralWidget keeps its full strength.
        mainWidget = new QWidget(centralWidget);
        mainWidget->setObjectName(QStringLiteral("mainWidget"));
        mainLayout = new QVBoxLayout(mainWidget);
        mainLayout->setObjectName(QStringLiteral("mainLayout"));
        mainLayout->setSpacing(0);
        mainLayout->setContentsMargins(0, 0, 0, 0);
        titleBar = new TitleBar(mainWidget);
        titleBar->setObjectName(QStringLiteral("titleBar"));
        titleBar->setMinimumSize(0, 40);
        titleBar->setMaximumSize(16777215, 40);
        mainLayout->addWidget(titleBar);
        mainStack = new QStackedWidget(mainWidget);
        mainStack->setObjectName(QStringLiteral("mainStack"));
        mainLayout->addWidget(mainStack);
        centralLayout->addWidget(mainWidget);
        window->setCentralWidget(centralWidget);
        window->setWindowTitle(APP_NAME);
    }
};

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent, CustomEventFilter::framelessFlags(Qt::Window))
    , ui(std::make_unique<Ui>())
{
    setWindowTitle(APP_NAME);
    ui->setupUi(this);
    ui->titleBar->setWindow(this);
    init();
    loadStyle();
}

// The close check holds this pointer in its lambda, and a call after destruction would reach a
// dead window.
MainWindow::~MainWindow()
{
    if (m_lockTimerId != -1)
        killTimer(m_lockTimerId);
    EventBus::unsubscribe(this);
    Utils::unregisterCloseCheck(this);
}

void MainWindow::setBookPageFactory(BookPageFactory factory)
{
    bookPageFactory() = std::move(factory);
}

TitleBar *MainWindow::getTitleBar() const
{
    return ui->titleBar;
}

void MainWindow::init()
{
    // A flag left set by an earlier window would let requireClose agree without asking the pages
    // about unsaved text.
    Utils::resetExiting();
    EventBus::subscribe(this, {BusEvent::skinChanged, BusEvent::openBook, BusEvent::closeBook,
                               BusEvent::unreadCountChanged, BusEvent::startChat,
                               BusEvent::writingLockChanged});
    // A log-out asks every window that registered; this one answers for its pages.
    Utils::registerCloseCheck(this, [this] { return requireClose(); });
    Utils::restoreWindowState(this);

    m_tabBar = new CustomTabBar();
    ui->titleBar->setTitleWidget(m_tabBar);

    m_noticeButton = new SvgToolButton(this);
    m_noticeButton->setObjectName(QStringLiteral("noticeButton"));
    m_noticeButton->setSvgFile(QStringLiteral(":/res/svg/ic_notice.svg"));
    m_noticeButton->setIconSize(QSize(18, 18));
    m_noticeButton->setFixedSize(30, 30);
    m_noticeButton->setReplaceStr(QStringLiteral("#ffc800"));
    m_noticeButton->setToolTip(QStringLiteral("消息"));
    ui->titleBar->insertMenuButton(m_noticeButton);

    m_tabBar->setObjectName(QStringLiteral("tabBar"));
    m_tabBar->setShowBaseLine(false);
    m_tabBar->setTabInterval(5);
    m_eventFilter.setButtons(ui->titleBar->getCaptionButtons());
    m_eventFilter.watch(this, false);

    m_mainPage = new MainPage(this);
    m_mainPage->setObjectName(QStringLiteral("mainPage"));
    ui->mainStack->addWidget(m_mainPage);
    // Home takes row 0 and can be neither closed nor moved; the notice button and startChat rely
    // on that when they select index 0.
    TabBarItem home;
    home.text = QStringLiteral("首页");
    home.textAlignment = Qt::AlignCenter;
    home.maxWidth = 80;
    home.minWidth = 80;
    home.closeable = false;
    home.movable = false;
    home.widget = m_mainPage;
    m_tabBarModel = new TabBarModel({home}, this);
    m_tabBar->setModel(m_tabBarModel);
    if (CustomTab *tab = m_tabBar->tabAt(0))
        tab->setObjectName(QStringLiteral("homeTab"));
    // Set by hand, because the tab bar's signals are connected only in afterLogin.
    ui->mainStack->setCurrentWidget(m_mainPage);

    afterLogin();
}

// Needs the widgets init has made and its bus subscription, as the unread count posted here comes
// back through onEventBus.
void MainWindow::afterLogin()
{
    connect(m_tabBar, &CustomTabBar::currentChanged, this, &MainWindow::onTabChanged);
    connect(m_tabBar, &CustomTabBar::tabCloseRequested, this, &MainWindow::onTabCloseRequested);
    // When the selected tab goes and the next one takes its row, the bar
    // reports no change; the stack follows the selection all the same.
    connect(m_tabBarModel, &QAbstractItemModel::rowsRemoved, this,
            [this] { onTabChanged(m_tabBar->currentIndex()); });
    connect(m_noticeButton, &QAbstractButton::clicked, this, [this] {
        m_tabBar->setCurrentIndex(0);
        m_mainPage->setNavigationIndex(1);
    });

    // Nothing is posted unless read comes back true, so the badge then stays as it is. The number
    // travels in the pointer itself: 5 unread messages go out as pointer value 5.
    bool read = false;
    const qint64 unread = ChatManager::instance()->noReadCount(CloudUtil::getUserId(), &read);
    if (read)
        EventBus::post(BusEvent::unreadCountChanged, reinterpret_cast<void *>(qintptr(unread)));
    Utils::checkUpdate(QPointer<QWidget>(this), false);
    showBanNotice();
    LockUtil::restoreLock(QPointer<QWidget>(this));
}

void MainWindow::showBanNotice()
{
    const User user = CloudUtil::getUserMsg();
    if (!user.getBanned())
        return;
    // The reason comes from the service and the contact from the installation:
    // both go into markup escaped.
    const QString contact = AppConfig::instance().supportContact();
    // Each arg fills its own literal before the parts are joined, so a %1 inside the reason cannot
    // swallow the contact. With no contact the bracketed part drops out and the sentence still
    // ends in its full stop.
    DialogUtil::showToast(
        this,
        QStringLiteral("<h4>封禁提示</h4>非常抱歉，您因【%1】被系统封禁，部分功能将"
                       "不再为您开放。<br/>如有疑问请联系开发者")
                .arg(user.getBannedMsg().toHtmlEscaped()) +
            (contact.isEmpty() ? QString()
                               : QStringLiteral("（%1）").arg(contact.toHtmlEscaped())) +
            QStringLiteral("。"),
        ToastType::Error, ToastPos::BottomRight, 30000);
}

// Runs at start-up and again on skinChanged, so each branch has to undo what the other left
// behind.
void MainWindow::loadStyle()
{
    Utils::loadQss(this, QStringLiteral("main.qss"));
    Utils::setHideBorder(this, true);
    const QString file = SkinManager::getBackgroundFile();
    if (SkinManager::getBackgroundEnable() && !file.isEmpty()) {
        ui->centralWidget->setBackgroundImage(QPixmap(file));
        ui->centralWidget->setDisplayMode(SkinManager::getBackgroundMode());
        auto *effect = qobject_cast<QGraphicsOpacityEffect *>(ui->mainWidget->graphicsEffect());
        if (!effect) {
            effect = new QGraphicsOpacityEffect(ui->mainWidget);
            ui->mainWidget->setGraphicsEffect(effect);
        }
        effect->setOpacity(SkinManager::getBackgroundOpacityF());
    } else {
        ui->centralWidget->setBackgroundImage(QPixmap());
        // Setting null makes Qt delete the installed effect; mainWidget is then drawn directly
        // again.
        if (ui->mainWidget->graphicsEffect())
            ui->mainWidget->setGraphicsEffect(nullptr);
    }
}

// What msg holds depends on the event: the address of a shared pointer for the book events, a
// plain number for the unread count, and non-null or null as on or off for the writing lock. Only
// the first kind may be dereferenced.
void MainWindow::onEventBus(int event, void *msg)
{
    switch (event) {
    case BusEvent::openBook:
        if (msg)
            openBook(*static_cast<QSharedPointer<OneBook> *>(msg));
        break;
    case BusEvent::closeBook:
        if (msg)
            closeBook(*static_cast<QSharedPointer<OneBook> *>(msg));
        break;
    case BusEvent::skinChanged:
        loadStyle();
        break;
    case BusEvent::unreadCountChanged: {
        const int count = int(reinterpret_cast<qintptr>(msg));
        m_noticeButton->setShowRedPoint(count != 0, count);
        break;
    }
    case BusEvent::startChat:
        m_tabBar->setCurrentIndex(0);
        m_mainPage->setNavigationIndex(1);
        break;
    case BusEvent::writingLockChanged:
        setLockKeepInFront(msg != nullptr);
        break;
    default:
        break;
    }
}

void MainWindow::openBook(const QSharedPointer<OneBook> &book)
{
    if (!book)
        return;
    const QList<TabBarItem> &tabs = m_tabBarModel->getTabList();
    for (int row = 0; row < tabs.size(); ++row) {
        // Books are matched by object, not by file or id, so two OneBook objects count as two
        // books. The home tab's null never matches, since a null book has already returned.
        if (bookOf(tabs.at(row)).data() == book.data()) {
            m_tabBar->setCurrentIndex(row);
            return;
        }
    }
    const BookPageFactory &factory = bookPageFactory();
    QWidget *page = factory ? factory(book, this) : new BookPlaceholderPage(book, this);
    // The page must be in the stack before its tab is selected, because setCurrentWidget works
    // only on widgets the stack holds.
    ui->mainStack->addWidget(page);
    TabBarItem item;
    item.textAlignment = Qt::AlignVCenter;
    item.maxWidth = 200;
    item.minWidth = 60;
    item.data = QVariant::fromValue(book);
    item.widget = page;
    const int row = m_tabBarModel->addTab(item);
    qCDebug(lcMainWindow) << "book tab opened at" << row;
    m_tabBar->setCurrentIndex(row);
}

void MainWindow::closeBook(const QSharedPointer<OneBook> &book)
{
    if (!book)
        return;
    const QList<TabBarItem> &tabs = m_tabBarModel->getTabList();
    for (int row = 0; row < tabs.size(); ++row) {
        if (bookOf(tabs.at(row)).data() == book.data()) {
            // Asks the bar instead of taking the row out, because onTabCloseRequested is where the
            // page may refuse.
            m_tabBar->requestCloseTab(m_tabBar->tabAt(row));
            return;
        }
    }
}

// An index without a page, such as -1 when nothing is selected, leaves the stack as it is.
void MainWindow::onTabChanged(int index)
{
    if (!m_tabBarModel)
        return;
    const QList<TabBarItem> &tabs = m_tabBarModel->getTabList();
    if (index < 0 || index >= tabs.size() || !tabs.at(index).widget)
        return;
    ui->mainStack->setCurrentWidget(tabs.at(index).widget);
}

// Answers whether the tab may go; a missing row or page has nothing to lose, so it gets true.
bool MainWindow::onTabCloseRequested(int index)
{
    if (!m_tabBarModel)
        return true;
    const QList<TabBarItem> &tabs = m_tabBarModel->getTabList();
    if (index < 0 || index >= tabs.size())
        return true;
    QWidget *page = tabs.at(index).widget;
    if (!page)
        return true;
    // A page with unsaved text refuses (showing why and starting the save);
    // its tab stays, so nothing typed is lost with the page.
    if (!Utils::isExiting() && !pageAgrees(page))
        return false;
    page->close();
    // Deletion waits for the event loop, so a page whose own code led here can still return from
    // it.
    page->deleteLater();
    return true;
}

// Repeated calls are fine: m_lockTimerId, -1 while no timer runs, keeps the timer and the platform
// setting from being switched twice. A second "on" only raises the window.
void MainWindow::setLockKeepInFront(bool on)
{
    if (on) {
        if (m_lockTimerId == -1) {
            m_lockTimerId = startTimer(LockTimerMs, Qt::CoarseTimer);
            LockPlatform::setKeepInFront(this, true);
        }
        raise();
        return;
    }
    if (m_lockTimerId == -1)
        return;
    killTimer(m_lockTimerId);
    m_lockTimerId = -1;
    LockPlatform::setKeepInFront(this, false);
}

void MainWindow::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_lockTimerId)
        LockPlatform::bringToFront(this);
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    ToastDialog::updateToastsPos(true, nullptr);
}

bool MainWindow::requireClose()
{
    // Checked before the exiting flag: a log-out under the lock would leave
    // this window (and its open books) behind the next login.
    if (LockUtil::isLocked()) {
        DialogUtil::showToast(ui->centralWidget, LockUtil::lockedToastText(), ToastType::Error,
                              ToastPos::TopCenter, 4000);
        return false;
    }
    if (Utils::isExiting())
        return true;
    return pagesAgree(this);
}

// A refusal drops the event and the application runs on. After agreement the exiting flag is set
// first, so closes that follow skip the question to the pages; then the window state is saved and
// exit ends the event loop with code 0.
void MainWindow::closeEvent(QCloseEvent *event)
{
    if (!requireClose()) {
        event->ignore();
        if (!LockUtil::isLocked()) {
            raise();
            activateWindow();
        }
        return;
    }
    Utils::setExiting();
    Utils::saveWindowState(this);
    QMainWindow::closeEvent(event);
    QCoreApplication::exit(0);
}

// Returns the filter's answer unchanged; true tells Qt that the message is dealt with and needs no
// further handling.
bool MainWindow::nativeEvent(const QByteArray &eventType, void *message, qintptr *result)
{
    return m_eventFilter.nativeEvent(eventType, message, result, this);
}
