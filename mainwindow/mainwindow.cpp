#include "mainwindow/mainwindow.h"

#include "core/busevent.h"
#include "core/eventbus.h"
#include "core/utils.h"
#include "lock/lockutil.h"
#include "ui/framework/dialogutil.h"
#include "ui/framework/titlebar.h"
#include "widgets/initwidget.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent, CustomEventFilter::framelessFlags(Qt::Window))
{
    setObjectName(QStringLiteral("MainWindow"));
    resize(1100, 720);
    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralWidget"));
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_titleBar = new TitleBar(central);
    m_titleBar->setObjectName(QStringLiteral("titleBar"));
    m_titleBar->setFixedHeight(40);
    auto *title = new QLabel(QStringLiteral("Pennora"), m_titleBar);
    title->setObjectName(QStringLiteral("title"));
    title->setIndent(12);
    layout->addWidget(m_titleBar);
    m_pages = new QStackedWidget(central);
    m_pages->setObjectName(QStringLiteral("pages"));
    auto *homePage = new InitWidget(m_pages);
    homePage->setObjectName(QStringLiteral("mainPage"));
    m_pages->addWidget(homePage);
    layout->addWidget(m_pages, 1);
    setCentralWidget(central);

    m_titleBar->setWindow(this);
    m_titleBar->setTitleWidget(title);
    m_eventFilter.setButtons(m_titleBar->getCaptionButtons());
    m_eventFilter.watch(this, false);

    Utils::resetExiting();
    Utils::restoreWindowState(this);
    Utils::loadQss(this, QStringLiteral("main.qss"));
    Utils::setHideBorder(this, true);
    EventBus::instance()->subscribe(this, {BusEvent::skinChanged});
    Utils::registerCloseCheck(this, [this] { return requireClose(); });
}

MainWindow::~MainWindow()
{
    EventBus::instance()->unsubscribe(this, {});
    Utils::unregisterCloseCheck(this);
}

void MainWindow::onEventBus(int event, void *msg)
{
    Q_UNUSED(msg)
    if (event == BusEvent::skinChanged)
        Utils::loadQss(this, QStringLiteral("main.qss"));
}

namespace {
// Depth first over child widgets and layouts: the first page that refuses.
bool pagesAgree(QObject *object)
{
    for (QObject *child : object->children()) {
        if (auto *page = qobject_cast<InitWidget *>(child)) {
            if (!page->requireClose())
                return false;
        }
        if ((child->isWidgetType() || qobject_cast<QLayout *>(child)) && !pagesAgree(child))
            return false;
    }
    return true;
}
} // namespace

bool MainWindow::requireClose()
{
    if (LockUtil::isLocked()) {
        DialogUtil::showToast(this, LockUtil::lockedToastText(), ToastType::Error,
                              ToastPos::TopCenter, 4000);
        return false;
    }
    if (Utils::isExiting())
        return true;
    return pagesAgree(this);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (LockUtil::isLocked()) {
        event->ignore();
        DialogUtil::showToast(this, QStringLiteral("您正处于码字锁定状态中，请努力完成任务"),
                              ToastType::Error, ToastPos::TopCenter, 4000);
        return;
    }
    if (!requireClose()) {
        event->ignore();
        raise();
        return;
    }
    Utils::setExiting();
    Utils::saveWindowState(this);
    event->accept();
    QCoreApplication::exit(0);
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    ToastDialog::updateToastsPos(true, nullptr);
}

bool MainWindow::nativeEvent(const QByteArray &eventType, void *message, qintptr *result)
{
    return m_eventFilter.nativeEvent(eventType, message, result, this);
}
