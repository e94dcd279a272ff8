/*
 * Builds the settings window and switches its pages. Ui lays out a tab column beside a page stack;
 * a toggled tab goes through switchPage(), which finds the page index from the button's place in
 * tabLayout, fills the empty slot of m_pages through createPage() and brings the page to the
 * front. init() makes the first page and must run before tabs can switch, since the toggle signal
 * is connected there. A skinChanged event from the bus loads the style sheet again.
 */
#include "account/settingwindow.h"

#include "account/aboutpage.h"
#include "account/skinsettingpage.h"
#include "account/usersettingpage.h"
#include "account/writesettingpage.h"
#include "core/busevent.h"
#include "core/eventbus.h"
#include "core/utils.h"
#include "ui/framework/titlebar.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QVBoxLayout>

// The pointers own nothing: each widget and layout belongs to its Qt parent and goes with the
// window.
struct SettingWindow::Ui
{
    QVBoxLayout *settingLayout = nullptr;
    TitleBar *titleBar = nullptr;
    QLabel *titleLabel = nullptr;
    QWidget *mainWidget = nullptr;
    QHBoxLayout *horizontalLayout = nullptr;
    QWidget *tabWidget = nullptr;
    QVBoxLayout *tabLayout = nullptr;
    QButtonGroup *tabButtonGroup = nullptr;
    QStackedWidget *stackedWidget = nullptr;

    // The order of the calls decides the page index, because switchPage() looks up the button's
    // position in tabLayout. A new tab therefore needs the same place here as its value in
    // SettingPageIndex.
    void addTab(QWidget *form, const char *name, const QString &text)
    {
        auto *button = new QPushButton(text, tabWidget);
        button->setObjectName(QLatin1String(name));
        button->setCheckable(true);
        button->setFixedSize(120, 30);
        tabLayout->addWidget(button);
        tabButtonGroup->addButton(button);
        Q_UNUSED(form)
    }

    void setupUi(QWidget *form)
    {
        form->setObjectName(QStringLiteral("SettingWindow"));
        form->resize(600, 400);
        form->setMinimumSize(500, 300);
        form->setWindowTitle(QStringLiteral("设置"));
        settingLayout = new QVBoxLayout(form);
        settingLayout->setObjectName(QStringLiteral("settingLayout"));
        settingLayout->setSpacing(0);
        settingLayout->setContentsMargins(0, 0, 0, 0);

        titleBar = new TitleBar(form);
        titleBar->setObjectName(QStringLiteral("titleBar"));
        titleBar->setFixedHeight(30);
        titleLabel = new QLabel(QStringLiteral("设置"), titleBar);
        titleLabel->setObjectName(QStringLiteral("titleLabel"));
        titleLabel->setIndent(10);
        settingLayout->addWidget(titleBar);

        mainWidget = new QWidget(form);
        mainWidget->setObjectName(QStringLiteral("mainWidget"));
        horizontalLayout = new QHBoxLayout(mainWidget);
        horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
        horizontalLayout->setSpacing(0);
        horizontalLayout->setContentsMargins(10, 10, 10, 10);

        tabWidget = new QWidget(mainWidget);
        tabWidget->setObjectName(QStringLiteral("tabWidget"));
        tabLayout = new QVBoxLayout(tabWidget);
        tabLayout->setObjectName(QStringLiteral("tabLayout"));
        tabLayout->setSpacing(0);
        tabLayout->setContentsMargins(0, 0, 0, 0);
        tabButtonGroup = new QButtonGroup(form);
        tabButtonGroup->setObjectName(QStringLiteral("tabButtonGroup"));
        tabButtonGroup->setExclusive(true);
        addTab(form, "userTab", QStringLiteral("账号信息"));
        addTab(form, "skinTab", QStringLiteral("主题切换"));
        addTab(form, "writeTab", QStringLiteral("码字设置"));
        addTab(form, "aboutTab", QStringLiteral("关于"));
        // Checked before init() connects buttonToggled, so this does not reach switchPage().
        tabButtonGroup->buttons().first()->setChecked(true);
        // Takes the spare height below the tabs. It comes after the buttons, so their layout
        // positions stay 0 to 3.
        tabLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
        horizontalLayout->addWidget(tabWidget);

        // Starts empty and receives pages in the order they are made, so a stack position need not
        // equal the page index. Pages are brought up with setCurrentWidget() for that reason.
        stackedWidget = new QStackedWidget(mainWidget);
        stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
        horizontalLayout->addWidget(stackedWidget, 1);
        settingLayout->addWidget(mainWidget, 1);
    }
};

SettingWindow::SettingWindow(QWidget *parent)
    : PnWindow(parent, Qt::Window)
    , ui(std::make_unique<Ui>())
{
    ui->setupUi(this);
    setWindowModality(Qt::ApplicationModal);
    setTitleBar(ui->titleBar, ui->titleLabel);
    loadStyle();
    // Paired with the unsubscribe() in the destructor.
    EventBus::subscribe(this, {BusEvent::skinChanged});
}

SettingWindow::~SettingWindow()
{
    EventBus::unsubscribe(this);
}

QWidget *SettingWindow::page(int index) const
{
    // Keeps the array access in range: -1 and 4 give null, 0 to 3 reach a slot.
    if (index < 0 || index >= SettingPageIndex::Count)
        return nullptr;
    return m_pages[size_t(index)];
}

void SettingWindow::onEventBus(int event, void *msg)
{
    Q_UNUSED(msg)
    // The sheet also carries the pages' rules, so pages that do not listen follow too.
    if (event == BusEvent::skinChanged)
        loadStyle();
}

void SettingWindow::init()
{
    // The slot is filled before the signal is connected, so switchPage() finds the account page
    // when the group reports its tab losing the check.
    m_pages[SettingPageIndex::User] = createPage(SettingPageIndex::User);
    ui->stackedWidget->addWidget(m_pages[SettingPageIndex::User]);
    ui->stackedWidget->setCurrentWidget(m_pages[SettingPageIndex::User]);
    connect(ui->tabButtonGroup, &QButtonGroup::buttonToggled, this,
            [this](QAbstractButton *button, bool) { switchPage(button); });
}

void SettingWindow::switchPage(QAbstractButton *button)
{
    // The exclusive group reports the button losing its check first, so the
    // newly checked tab's page ends up current.
    const int index = ui->tabLayout->indexOf(button);
    // indexOf() gives -1 for a button that is not in the layout.
    if (index < 0 || index >= SettingPageIndex::Count)
        return;
    // A reference, so the page made below is kept in m_pages. The QPointer turns null by itself if
    // its page is destroyed, and the tab then makes a new one, except for the account page.
    QPointer<QWidget> &slot = m_pages[size_t(index)];
    if (!slot) {
        if (index == SettingPageIndex::User)
            return; // made by init() only
        slot = createPage(index);
        ui->stackedWidget->addWidget(slot);
    }
    ui->stackedWidget->setCurrentWidget(slot);
}

// The page starts as a child of the window; the caller must add it to the stack, which then
// becomes its parent. Both callers pass an index from 0 to 3, so they do not reach the null
// result.
QWidget *SettingWindow::createPage(int index)
{
    switch (index) {
    case SettingPageIndex::User:
        return new UserSettingPage(this);
    case SettingPageIndex::Skin:
        return new SkinSettingPage(this);
    case SettingPageIndex::Write:
        return new WriteSettingPage(this);
    case SettingPageIndex::About:
        return new AboutPage(this);
    default:
        return nullptr;
    }
}

// Runs in the constructor and again for each skinChanged event.
void SettingWindow::loadStyle()
{
    Utils::loadQss(this, QStringLiteral("settingwindow/setting.qss"));
    Utils::setHideBorder(this, true);
}
