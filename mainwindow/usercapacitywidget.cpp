/*
 * Turns the stored user record into a storage bar and a "used/total" label. The constructor builds
 * the child widgets and joins the event bus; init() and the user-changed event both lead to
 * updateCapacity(), which reads the record again and sets the bar, its "red" property and the
 * text. The subscription names this object, so the destructor ends it.
 */
#include "mainwindow/usercapacitywidget.h"

#include "core/busevent.h"
#include "core/eventbus.h"
#include "core/utils.h"
#include "net/cloudutil.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <limits>

namespace {
// The bar's range when the account has no limit.
constexpr qint64 kUnlimitedRange = 10485760;

// Starts from the widget's own font, so the family and weight stay and only the size changes.
QFont smallFont(const QWidget *widget)
{
    QFont font = widget->font();
    font.setPixelSize(10);
    return font;
}
} // namespace

struct UserCapacityWidget::Ui
{
    QVBoxLayout *UserCapacityLayout = nullptr;
    QWidget *mainWidget = nullptr;
    QVBoxLayout *verticalLayout = nullptr;
    QLabel *titleLabel = nullptr;
    QProgressBar *capacityProgressBar = nullptr;
    QHBoxLayout *capacityLayout = nullptr;
    QLabel *capacityLabel = nullptr;

    void setupUi(QWidget *card)
    {
        card->setObjectName(QStringLiteral("UserCapacityWidget"));
        card->resize(269, 108);

        // Passing the card installs the layout on it. Qt's parent tree owns what is built here, so
        // the members are plain pointers and Ui deletes nothing.
        UserCapacityLayout = new QVBoxLayout(card);
        UserCapacityLayout->setObjectName(QStringLiteral("UserCapacityLayout"));
        UserCapacityLayout->setSpacing(0);
        UserCapacityLayout->setContentsMargins(10, 10, 10, 20);

        mainWidget = new QWidget(card);
        mainWidget->setObjectName(QStringLiteral("mainWidget"));
        // The skin's background colour reaches a plain widget only with this.
        mainWidget->setAttribute(Qt::WA_StyledBackground, true);
        verticalLayout = new QVBoxLayout(mainWidget);
        verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
        verticalLayout->setSpacing(5);
        verticalLayout->setContentsMargins(10, 10, 10, 10);

        titleLabel = new QLabel(QStringLiteral("云盘容量"), mainWidget);
        titleLabel->setObjectName(QStringLiteral("titleLabel"));
        titleLabel->setEnabled(false);
        titleLabel->setFont(smallFont(titleLabel));
        verticalLayout->addWidget(titleLabel);

        capacityProgressBar = new QProgressBar(mainWidget);
        capacityProgressBar->setObjectName(QStringLiteral("capacityProgressBar"));
        capacityProgressBar->setMaximumHeight(10);
        capacityProgressBar->setMaximum(int(kUnlimitedRange));
        capacityProgressBar->setValue(0);
        capacityProgressBar->setTextVisible(false);
        verticalLayout->addWidget(capacityProgressBar);

        capacityLayout = new QHBoxLayout();
        capacityLayout->setObjectName(QStringLiteral("capacityLayout"));
        capacityLabel = new QLabel(QStringLiteral("100KB/10M"), mainWidget);
        capacityLabel->setObjectName(QStringLiteral("capacityLabel"));
        capacityLabel->setEnabled(false);
        capacityLabel->setFont(smallFont(capacityLabel));
        capacityLayout->addWidget(capacityLabel, 1);
        verticalLayout->addLayout(capacityLayout);

        UserCapacityLayout->addWidget(mainWidget);
    }
};

UserCapacityWidget::UserCapacityWidget(QWidget *parent)
    : InitWidget(parent)
    , ui(std::make_unique<Ui>())
{
    ui->setupUi(this);
    // Comes after setupUi because the handler writes into the bar and the label, which must exist
    // by then.
    EventBus::subscribe(this, {BusEvent::userInfoChanged});
}

UserCapacityWidget::~UserCapacityWidget()
{
    EventBus::unsubscribe(this);
}

QProgressBar *UserCapacityWidget::progressBar() const
{
    return ui->capacityProgressBar;
}

QLabel *UserCapacityWidget::capacityLabel() const
{
    return ui->capacityLabel;
}

void UserCapacityWidget::init()
{
    updateCapacity();
}

void UserCapacityWidget::onEventBus(int event, void *data)
{
    Q_UNUSED(data)
    if (event == BusEvent::userInfoChanged)
        updateCapacity();
}

void UserCapacityWidget::updateCapacity()
{
    const User user = CloudUtil::getUserMsg();
    const qint64 max = user.getMaxCapacity();
    const qint64 used = user.getUsedCapacity();

    // A maximum of zero or less means no limit; the bar still needs a range, so it takes the fixed
    // one.
    const qint64 range = max > 0 ? max : kUnlimitedRange;
    // Clamped for the bar only: usage above the limit fills it and a negative one empties it,
    // while the label gets the raw figure.
    const qint64 value = qBound<qint64>(0, used, range);
    // The bar holds ints: beyond 2 GiB both ends are counted in KiB (or larger
    // steps), which keeps the proportion and the label shows the exact sizes.
    qint64 step = 1;
    // For a limit of 5368709120 (5 GiB) one pass sets step to 1024 and the bar runs to 5242880; 1
    // GiB used then stands at 1048576, still one fifth.
    while (range / step > std::numeric_limits<int>::max())
        step *= 1024;
    // The maximum goes first, since QProgressBar ignores a value outside its current range.
    ui->capacityProgressBar->setMaximum(int(range / step));
    ui->capacityProgressBar->setValue(int(value / step));

    // Of a limit of 100, 85 is red and 84 is not. Without a limit the bar is never red.
    const bool red = max > 0 && double(value) / double(max) >= 0.85;
    ui->capacityProgressBar->setProperty("red", red);
    // A style sheet does not look at a changed property by itself, so the bar is polished again
    // after "red" is set.
    Utils::repolish(ui->capacityProgressBar);

    ui->capacityLabel->setText(QStringLiteral("%1/%2").arg(
        Utils::formatSize(used), max > 0 ? Utils::formatSize(max) : QStringLiteral("无限制")));
}
