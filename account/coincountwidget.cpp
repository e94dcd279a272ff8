/*
 * Shows two counts from the stored user record side by side, with a button that opens a help text.
 * The constructor builds the widgets and subscribes to the user-change event; init fills in the
 * counts and connects the button. Later changes arrive through onEventBus, which calls setMsg to
 * read the record afresh, so the widget keeps no copy of the numbers. The destructor ends the
 * subscription.
 */
#include "account/coincountwidget.h"

#include "core/busevent.h"
#include "core/constants.h"
#include "core/eventbus.h"
#include "net/cloudutil.h"
#include "ui/framework/basedialog.h"
#include "ui/framework/dialogutil.h"
#include "widgets/svglabel.h"
#include "widgets/svgtoolbutton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

// The widgets and layouts are owned by the form through Qt's parent tree; this struct just points
// at those needed later.
struct CoinCountWidget::Ui
{
    QVBoxLayout *verticalLayout_3 = nullptr;
    QHBoxLayout *titleLayout = nullptr;
    QLabel *titleLabel = nullptr;
    SvgToolButton *tipButton = nullptr;
    QHBoxLayout *mainLayout = nullptr;
    QLabel *coinLabel = nullptr;
    QLabel *tokenCoinLabel = nullptr;

    // One column: a centred icon-and-title row over the count.
    static QLabel *column(QWidget *form, QHBoxLayout *parentLayout, const QString &layoutName,
                          const QString &titleWidgetName, const QString &keyLayoutName,
                          const QString &imgName, const QString &svg, const QString &titleName,
                          const QString &title, const QString &countName)
    {
        auto *layout = new QVBoxLayout();
        layout->setObjectName(layoutName);
        layout->setSpacing(0);
        auto *titleWidget = new QWidget(form);
        titleWidget->setObjectName(titleWidgetName);
        auto *keyLayout = new QHBoxLayout(titleWidget);
        keyLayout->setObjectName(keyLayoutName);
        keyLayout->setSpacing(2);
        keyLayout->setContentsMargins(0, 0, 0, 0);
        auto *img = new SvgLabel(titleWidget);
        img->setObjectName(imgName);
        img->setFixedSize(16, 16);
        img->setSvgFile(svg);
        auto *titleLabel = new QLabel(title, titleWidget);
        titleLabel->setObjectName(titleName);
        keyLayout->addWidget(img);
        keyLayout->addWidget(titleLabel);
        layout->addWidget(titleWidget, 0, Qt::AlignHCenter);
        // The zero is a placeholder until setMsg writes the real number. The label is returned
        // because it is the one part of the column that changes afterwards.
        auto *count = new QLabel(QStringLiteral("0"), form);
        count->setObjectName(countName);
        count->setAlignment(Qt::AlignCenter);
        layout->addWidget(count, 1);
        // Both columns are added with the same stretch of 1, so neither is favoured when spare
        // width is shared out.
        parentLayout->addLayout(layout, 1);
        return count;
    }

    void setupUi(QWidget *form)
    {
        form->setObjectName(QStringLiteral("CoinCountWidget"));
        form->resize(272, 100);
        verticalLayout_3 = new QVBoxLayout(form);
        verticalLayout_3->setObjectName(QStringLiteral("verticalLayout_3"));
        verticalLayout_3->setSpacing(0);

        titleLayout = new QHBoxLayout();
        titleLayout->setObjectName(QStringLiteral("titleLayout"));
        titleLabel = new QLabel(QStringLiteral("我的道具"), form);
        titleLabel->setObjectName(QStringLiteral("titleLabel"));
        tipButton = new SvgToolButton(form);
        tipButton->setObjectName(QStringLiteral("tipButton"));
        tipButton->setSvgFile(QStringLiteral(":/res/svg/ic_msg.svg"));
        tipButton->setToolTip(QStringLiteral("温馨提示"));
        titleLayout->addWidget(titleLabel);
        titleLayout->addWidget(tipButton);
        titleLayout->addStretch(1);
        verticalLayout_3->addLayout(titleLayout);

        mainLayout = new QHBoxLayout();
        mainLayout->setObjectName(QStringLiteral("mainLayout"));
        mainLayout->setContentsMargins(0, 10, 0, 0);
        coinLabel = column(form, mainLayout, QStringLiteral("coinLayout"),
                           QStringLiteral("coinTitleWidget"), QStringLiteral("keyTitleLayout_2"),
                           QStringLiteral("coinImg"), QStringLiteral(":/res/svg/ic_coin.svg"),
                           QStringLiteral("coinTitleLabel"), QStringLiteral("硬币数量"),
                           QStringLiteral("coinLabel"));
        tokenCoinLabel =
            column(form, mainLayout, QStringLiteral("tokenCoinLayout"),
                   QStringLiteral("tokenCoinTitleWidget"), QStringLiteral("keyTitleLayout"),
                   QStringLiteral("tokenCoinImg"), QStringLiteral(":/res/svg/ic_ticket.svg"),
                   QStringLiteral("tokenCoinTitleLabel"), QStringLiteral("代币数量"),
                   QStringLiteral("tokenCoinLabel"));
        verticalLayout_3->addLayout(mainLayout, 1);
    }
};

CoinCountWidget::CoinCountWidget(QWidget *parent)
    : InitWidget(parent)
    , ui(std::make_unique<Ui>())
{
    ui->setupUi(this);
    // Subscribing comes after setupUi because the handler writes to labels that must already
    // exist.
    EventBus::subscribe(this, {BusEvent::userInfoChanged});
}

CoinCountWidget::~CoinCountWidget()
{
    // Ends the subscription while the object still exists, so that the bus is not left with a
    // pointer to a destroyed widget.
    EventBus::unsubscribe(this);
}

void CoinCountWidget::init()
{
    // The first fill is done by hand, since the event reports changes and the record may already
    // have been set before this widget subscribed.
    setMsg();
    connect(ui->tipButton, &SvgToolButton::clicked, this, &CoinCountWidget::showHelp);
}

void CoinCountWidget::setMsg()
{
    // One local record serves both labels, so the two numbers come from the same read.
    const User user = CloudUtil::getUserMsg();
    ui->coinLabel->setText(QString::number(user.getCoinCount()));
    ui->tokenCoinLabel->setText(QString::number(user.getTokenCoinCount()));
}

void CoinCountWidget::onEventBus(int event, void *msg)
{
    // The event's payload is not needed: setMsg fetches the current record itself. Events other
    // than userInfoChanged are ignored.
    Q_UNUSED(msg)
    if (event == BusEvent::userInfoChanged)
        setMsg();
}

void CoinCountWidget::showHelp()
{
    BaseDialog *dialog =
        DialogUtil::createBaseDialog(window(), QStringLiteral("温馨提示"), COIN_HELP, true, false,
                                     false, 0, false, QString(), 1, 32767);
    // Set before exec, so that the help text is shown literally from the start, even if it
    // contains characters that look like markup.
    dialog->setTextFormat(Qt::PlainText);
    // exec runs a nested event loop, in which the dialog may be destroyed, for instance together
    // with its parent window. The guard is then null and the delete below does nothing; otherwise
    // it frees the dialog. No member is touched after exec.
    const QPointer<BaseDialog> guard(dialog);
    dialog->exec();
    delete guard.data();
}
