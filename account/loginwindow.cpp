#include "account/loginwindow.h"

#include "core/busevent.h"
#include "core/eventbus.h"
#include "core/utils.h"
#include "mainwindow/mainwindow.h"
#include "ui/framework/titlebar.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

LoginWindow::LoginWindow(QWidget *parent)
    : PnWindow(parent, Qt::Window | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("LoginWindow"));
    resize(360, 420);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *titleBar = new TitleBar(this);
    titleBar->setObjectName(QStringLiteral("titleBar"));
    titleBar->setFixedHeight(30);
    auto *title = new QLabel(QStringLiteral("Pennora"), titleBar);
    title->setObjectName(QStringLiteral("title"));
    title->setIndent(10);
    layout->addWidget(titleBar);
    layout->addStretch(1);
    m_loginButton = new QPushButton(QStringLiteral("登录"), this);
    m_loginButton->setObjectName(QStringLiteral("loginButton"));
    m_loginButton->setMinimumSize(200, 36);
    layout->addWidget(m_loginButton, 0, Qt::AlignHCenter);
    layout->addStretch(1);

    setTitleBar(titleBar, title);
    Utils::loadQss(this, QStringLiteral("main.qss"));
    Utils::setHideBorder(this, true);
    connect(m_loginButton, &QPushButton::clicked, this, &LoginWindow::openMainWindow);
    EventBus::instance()->subscribe(this, {BusEvent::skinChanged});
}

LoginWindow::~LoginWindow()
{
    EventBus::instance()->unsubscribe(this, {});
}

void LoginWindow::onEventBus(int event, void *msg)
{
    Q_UNUSED(msg)
    if (event == BusEvent::skinChanged)
        Utils::loadQss(this, QStringLiteral("main.qss"));
}

void LoginWindow::openMainWindow()
{
    // The main window shows before this one closes, so the program never
    // has no window (which would end it).
    auto *mainWindow = new MainWindow;
    mainWindow->show();
    close();
}
