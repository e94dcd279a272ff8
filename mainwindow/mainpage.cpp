/*
 * Builds the home page with a fixed left column and four pages on the right, of which the one with
 * the checked button is visible. The constructor makes all the pages at once, each from its
 * registered factory or as an empty placeholder, so factories have to be set before a MainPage is
 * created. One index runs through everything: the Page values, the factories, the buttons, their
 * order in the button group and m_pages. A click changes the checked button, the group reports it,
 * and onNavigationToggled() shows or hides the page of that index. Bus messages restyle the page
 * or are handed to the user card and the message button.
 */
#include "mainwindow/mainpage.h"

#include "core/busevent.h"
#include "core/eventbus.h"
#include "core/utils.h"
#include "mainwindow/usercapacitywidget.h"
#include "mainwindow/usermsgwidget.h"
#include "widgets/customline.h"
#include "widgets/emptywidget.h"
#include "widgets/svgpushbutton.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

const QString kStyle = QStringLiteral("mainwindow/page/main/mainpage.qss");

struct Factories
{
    MainPage::PageFactory pages[MainPage::PageCount];
};

// Created on first use, so a factory can be registered however early in the start-up. The table is
// shared by the whole process, not kept per page object.
Factories &factories()
{
    static Factories instance;
    return instance;
}

// Stands in for a page whose subsystem has not handed one in.
QWidget *placeholder(QWidget *parent, const QString &name)
{
    auto *widget = new EmptyWidget(parent);
    widget->setObjectName(name);
    return widget;
}

} // namespace

struct MainPage::Ui
{
    QHBoxLayout *horizontalLayout = nullptr;
    QWidget *leftLayout = nullptr;
    QVBoxLayout *verticalLayout_2 = nullptr;
    UserMsgWidget *userMsgWidget = nullptr;
    QWidget *navigationWidget = nullptr;
    QVBoxLayout *verticalLayout_4 = nullptr;
    SvgPushButton *buttons[PageCount] = {};
    QButtonGroup *navigationButtonGroup = nullptr;
    UserCapacityWidget *userCapacityWidget = nullptr;
    CustomLine *line = nullptr;
    QVBoxLayout *mainLayout = nullptr;

    void setupUi(QFrame *page)
    {
        if (page->objectName().isEmpty())
            page->setObjectName(QStringLiteral("MainPage"));
        page->resize(953, 684);
        page->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        page->setMinimumWidth(250);

        horizontalLayout = new QHBoxLayout(page);
        horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
        horizontalLayout->setSpacing(6);
        horizontalLayout->setContentsMargins(0, 0, 0, 0);

        leftLayout = new QWidget(page);
        leftLayout->setObjectName(QStringLiteral("leftLayout"));
        leftLayout->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        leftLayout->setFixedWidth(250);
        verticalLayout_2 = new QVBoxLayout(leftLayout);
        verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
        verticalLayout_2->setSpacing(10);
        verticalLayout_2->setContentsMargins(0, 0, 0, 0);

        userMsgWidget = new UserMsgWidget(leftLayout);
        userMsgWidget->setMinimumHeight(210);
        userMsgWidget->setMaximumHeight(250);
        verticalLayout_2->addWidget(userMsgWidget);

        navigationWidget = new QWidget(leftLayout);
        navigationWidget->setObjectName(QStringLiteral("navigationWidget"));
        verticalLayout_4 = new QVBoxLayout(navigationWidget);
        verticalLayout_4->setObjectName(QStringLiteral("_4"));
        verticalLayout_4->setSpacing(0);
        verticalLayout_4->setContentsMargins(0, 0, 9, 0);
        navigationButtonGroup = new QButtonGroup(page);
        navigationButtonGroup->setObjectName(QStringLiteral("navigationButtonGroup"));
        // Exclusive: checking one button unchecks the one before, so each switch reports two
        // changes, one per button.
        navigationButtonGroup->setExclusive(true);
        static const char *const names[PageCount] = {"myWrite", "myMessage", "userRank", "pkRoom"};
        const QString texts[PageCount] = {QStringLiteral("我的创作"), QStringLiteral("我的消息"),
                                          QStringLiteral("排行总榜"), QStringLiteral("开房拼字")};
        // The buttons join the group in the order of Page. onNavigationToggled() relies on it,
        // since it takes a button's position in the group as its page index; a button added
        // elsewhere or out of order would show the wrong page.
        for (int i = 0; i < PageCount; ++i) {
            auto *button = new SvgPushButton(navigationWidget);
            button->setObjectName(QLatin1String(names[i]));
            button->setText(texts[i]);
            button->setCheckable(true);
            button->setFocusPolicy(Qt::NoFocus);
            verticalLayout_4->addWidget(button);
            navigationButtonGroup->addButton(button);
            buttons[i] = button;
        }
        // Nothing is connected to the group yet, so this change reaches no handler; the
        // constructor reports it by hand later.
        buttons[MyWrite]->setChecked(true);
        verticalLayout_2->addWidget(navigationWidget);
        verticalLayout_2->addItem(
            new QSpacerItem(20, 455, QSizePolicy::Minimum, QSizePolicy::Expanding));
        // Items count from 0: user card, navigation, spacer, capacity card. Index 2 is the spacer,
        // which takes the spare height and keeps the capacity card at the bottom. An item inserted
        // before it would shift the number.
        verticalLayout_2->setStretch(2, 1);

        userCapacityWidget = new UserCapacityWidget(leftLayout);
        userCapacityWidget->setMinimumHeight(80);
        userCapacityWidget->setMaximumHeight(250);
        verticalLayout_2->addWidget(userCapacityWidget);
        horizontalLayout->addWidget(leftLayout);

        line = new CustomLine(page);
        line->setObjectName(QStringLiteral("line"));
        line->setFrameShape(QFrame::VLine);
        line->setFrameShadow(QFrame::Plain);
        line->setMaximumWidth(1);
        horizontalLayout->addWidget(line);

        mainLayout = new QVBoxLayout();
        mainLayout->setObjectName(QStringLiteral("mainLayout"));
        mainLayout->setSpacing(6);
        mainLayout->setContentsMargins(0, 0, 0, 0);
        horizontalLayout->addLayout(mainLayout, 1);
    }
};

MainPage::MainPage(QWidget *parent)
    : QFrame(parent)
    , ui(std::make_unique<Ui>())
{
    ui->setupUi(this);
    EventBus::subscribe(this, {BusEvent::skinChanged, BusEvent::unreadCountChanged,
                               BusEvent::userInfoChanged, BusEvent::reloadUserInfo});
    Utils::loadQss(this, kStyle);

    static const char *const names[PageCount] = {"myWriteWidget", "myMessageWidget",
                                                 "userRankWidget", "pkRoomWidget"};
    for (int i = 0; i < PageCount; ++i) {
        const PageFactory &factory = factories().pages[i];
        // An empty std::function tests false and must not be called, so such a page gets the
        // placeholder. This makes every entry of m_pages non-null as long as the factories return
        // a widget.
        QWidget *page = factory ? factory(this) : placeholder(this, QLatin1String(names[i]));
        ui->mainLayout->addWidget(page);
        // All pages share one vertical layout. Were the others not hidden, they would appear one
        // below the other.
        if (i != MyWrite)
            page->hide();
        m_pages[i] = page;
    }

    connect(ui->navigationButtonGroup, &QButtonGroup::buttonToggled, this,
            &MainPage::onNavigationToggled);
    // Sends the first button's state through the new connection, so the first page is shown by the
    // same path as later switches.
    emit ui->navigationButtonGroup->buttonToggled(ui->buttons[MyWrite], true);
}

MainPage::~MainPage()
{
    EventBus::unsubscribe(this);
}

// An index outside 0 to 3 is ignored. The factory is used by pages constructed afterwards; a page
// that already exists is not rebuilt.
void MainPage::setPageFactory(int page, PageFactory factory)
{
    if (page >= 0 && page < PageCount)
        factories().pages[page] = std::move(factory);
}

UserCapacityWidget *MainPage::userCapacityWidget() const
{
    return ui->userCapacityWidget;
}

// Gives null for an index outside 0 to 3, so callers have to check.
QWidget *MainPage::page(int index) const
{
    return index >= 0 && index < PageCount ? m_pages[index] : nullptr;
}

UserMsgWidget *MainPage::userMsgWidget() const
{
    return ui->userMsgWidget;
}

SvgPushButton *MainPage::navigationButton(int index) const
{
    return index >= 0 && index < PageCount ? ui->buttons[index] : nullptr;
}

// Reads the checked button rather than the pages' visibility, so it also works while the window is
// hidden and isVisible() would be false for each page.
int MainPage::navigationIndex() const
{
    for (int i = 0; i < PageCount; ++i) {
        if (ui->buttons[i]->isChecked())
            return i;
    }
    return -1;
}

void MainPage::onEventBus(int event, void *msg)
{
    switch (event) {
    case BusEvent::skinChanged:
        Utils::loadQss(this, kStyle);
        break;
    case BusEvent::unreadCountChanged: {
        // The count travels in the pointer value itself, so it must not be dereferenced. A value
        // of 5 shows the red point with 5; null gives 0 and turns it off.
        const int count = int(reinterpret_cast<qintptr>(msg));
        ui->buttons[MyMessage]->setShowRedPoint(count != 0, count);
        break;
    }
    case BusEvent::userInfoChanged:
        ui->userMsgWidget->refresh();
        break;
    case BusEvent::reloadUserInfo:
        ui->userMsgWidget->reloadUser();
        break;
    default:
        break;
    }
}

void MainPage::setNavigationIndex(int index)
{
    if (index < 0 || index >= PageCount)
        return;
    // A click goes through the group like one by the user, so the old page is hidden along with
    // it. On the button already checked it changes nothing, since an exclusive group keeps it
    // checked.
    ui->buttons[index]->click();
}

// Called once for each button that changes. Going from page 0 to page 2, the call with button 0
// and false hides the first page and the call with button 2 and true shows the third.
void MainPage::onNavigationToggled(QAbstractButton *button, bool checked)
{
    const QList<QAbstractButton *> buttons = ui->navigationButtonGroup->buttons();
    const int index = int(buttons.indexOf(button));
    if (index < 0 || index >= PageCount)
        return;
    m_pages[index]->setVisible(checked);
}
