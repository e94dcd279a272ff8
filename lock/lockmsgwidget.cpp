/*
 * Builds the card's widgets once in the constructor and fills in the remaining count from
 * LockUtil's process-wide state whenever the card is shown. The number is read in showEvent alone,
 * so a card that stays visible keeps the text it had when it appeared.
 */
#include "lock/lockmsgwidget.h"

#include "lock/lockutil.h"
#include "widgets/svglabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

// Plain pointers into the widget tree. The form owns the widgets and, through its top layout, the
// nested layouts, so destroying Ui frees none of them.
struct LockMsgWidget::Ui
{
    QVBoxLayout *lockMsgLayout = nullptr;
    QHBoxLayout *titleLayout = nullptr;
    SvgLabel *titleIcon = nullptr;
    QLabel *titleLabel = nullptr;
    QHBoxLayout *mainLayout = nullptr;
    QLabel *countTitle = nullptr;
    QLabel *countLabel = nullptr;

    void setupUi(QWidget *form)
    {
        form->setObjectName(QStringLiteral("LockMsgWidget"));
        form->resize(288, 90);
        form->setMinimumHeight(90);

        lockMsgLayout = new QVBoxLayout(form);
        lockMsgLayout->setObjectName(QStringLiteral("lockMsgLayout"));
        const QMargins margins = lockMsgLayout->contentsMargins();
        lockMsgLayout->setContentsMargins(margins.left(), 9, margins.right(), margins.bottom());

        titleLayout = new QHBoxLayout();
        titleLayout->setObjectName(QStringLiteral("titleLayout"));
        titleIcon = new SvgLabel(form);
        titleIcon->setObjectName(QStringLiteral("titleIcon"));
        titleIcon->setFixedSize(16, 16);
        titleIcon->setScaledContents(true);
        titleIcon->setSvgFile(QStringLiteral(":/res/svg/ic_lock.svg"));
        titleLayout->addWidget(titleIcon);
        titleLabel = new QLabel(QStringLiteral("您当前处于码字锁定中"), form);
        titleLabel->setObjectName(QStringLiteral("titleLabel"));
        titleLayout->addWidget(titleLabel, 1);
        lockMsgLayout->addLayout(titleLayout);

        mainLayout = new QHBoxLayout();
        mainLayout->setObjectName(QStringLiteral("mainLayout"));
        const QMargins row = mainLayout->contentsMargins();
        mainLayout->setContentsMargins(row.left(), row.top(), row.right(), 10);
        countTitle = new QLabel(QStringLiteral("剩余"), form);
        countTitle->setObjectName(QStringLiteral("countTitle"));
        countTitle->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The stretch factors 2 and 3 split the row. The caption is right-aligned in its share, so
        // it ends next to where the number begins.
        mainLayout->addWidget(countTitle, 2);
        // This text only fills the label until showEvent replaces it.
        countLabel = new QLabel(QStringLiteral("2000 字"), form);
        countLabel->setObjectName(QStringLiteral("countLabel"));
        mainLayout->addWidget(countLabel, 3);
        lockMsgLayout->addLayout(mainLayout, 1);
    }
};

LockMsgWidget::LockMsgWidget(QWidget *parent)
    : InitWidget(parent)
    , ui(std::make_unique<Ui>())
{
    ui->setupUi(this);
}

// Defined here because unique_ptr needs the complete Ui type to delete it.
LockMsgWidget::~LockMsgWidget() = default;

// A time lock with 90000 ms left gives 1.5 minutes, rounded up to "2 分钟"; a word lock with 1500
// left gives "1500 字".
QString LockMsgWidget::countText(int lockType, qint64 lockCount)
{
    return QStringLiteral("%1 %2")
        .arg(LockUtil::displayCount(lockType, lockCount))
        .arg(LockUtil::unitText(lockType));
}

void LockMsgWidget::showEvent(QShowEvent *event)
{
    InitWidget::showEvent(event);
    ui->countLabel->setText(countText(LockUtil::getLockType(), LockUtil::getLockCount()));
}
