/*
 * Lays out three RankWidgets side by side, gives each its ranking type and keeps the page's style
 * sheet in step with the skin. The constructor builds the widgets through Ui and sets their types;
 * init() subscribes to skin changes and loads the sheet for the first time, onEventBus() loads it
 * again on a change, and the destructor ends the subscription.
 */
#include "social/userrankwidget.h"

#include "core/busevent.h"
#include "core/eventbus.h"
#include "core/utils.h"
#include "social/rankwidget.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

struct UserRankWidget::Ui
{
    QVBoxLayout *verticalLayout = nullptr;
    QHBoxLayout *rankLayout = nullptr;
    RankWidget *dayCountRankWidget = nullptr;
    RankWidget *allCountRankWidget = nullptr;
    RankWidget *expRankWidget = nullptr;

    // Needs rankLayout to exist already. The form is the parent and so deletes the widget; the
    // layout only places it, in the order of the calls.
    RankWidget *rank(QWidget *form, const char *name)
    {
        auto *widget = new RankWidget(form);
        widget->setObjectName(QLatin1String(name));
        rankLayout->addWidget(widget);
        return widget;
    }

    void setupUi(QWidget *form)
    {
        form->setObjectName(QStringLiteral("UserRankWidget"));
        form->resize(859, 600);
        verticalLayout = new QVBoxLayout(form);
        verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
        verticalLayout->setContentsMargins(20, 20, 20, 20);
        rankLayout = new QHBoxLayout();
        rankLayout->setObjectName(QStringLiteral("rankLayout"));
        rankLayout->setContentsMargins(10, 10, 10, 10);
        dayCountRankWidget = rank(form, "dayCountRankWidget");
        allCountRankWidget = rank(form, "allCountRankWidget");
        expRankWidget = rank(form, "expRankWidget");
        verticalLayout->addLayout(rankLayout, 1);
    }
};

UserRankWidget::UserRankWidget(QWidget *parent)
    : InitWidget(parent)
    , ui(std::make_unique<Ui>())
{
    ui->setupUi(this);
    // The pointers are null until setupUi() has run, so the types can only be set after it.
    ui->dayCountRankWidget->setRankType(int(RankType::DayCount));
    ui->allCountRankWidget->setRankType(int(RankType::AllCount));
    ui->expRankWidget->setRankType(int(RankType::Experience));
}

UserRankWidget::~UserRankWidget()
{
    EventBus::unsubscribe(this);
}

// Answers null for a value outside the three types, so callers must check. The page keeps
// ownership of the widget returned.
RankWidget *UserRankWidget::rankWidget(int rankType) const
{
    switch (rankType) {
    case int(RankType::DayCount):
        return ui->dayCountRankWidget;
    case int(RankType::AllCount):
        return ui->allCountRankWidget;
    case int(RankType::Experience):
        return ui->expRankWidget;
    default:
        return nullptr;
    }
}

void UserRankWidget::init()
{
    EventBus::subscribe(this, {BusEvent::skinChanged});
    Utils::loadQss(this, QStringLiteral("mainwindow/page/main/userrank.qss"));
}

void UserRankWidget::onEventBus(int event, void *)
{
    // The sheet is read anew, since the one set by init() belongs to the previous skin.
    if (event == BusEvent::skinChanged)
        Utils::loadQss(this, QStringLiteral("mainwindow/page/main/userrank.qss"));
}
