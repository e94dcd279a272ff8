/*
 * Lays out the dialog, lets the author choose a kind and a target, and passes both to LockUtil on
 * OK. applyRange gives the target box the bounds, unit and preset of the chosen kind. When the box
 * corrects typed text it leaves a mark, which the editingFinished handler or startLock collects
 * with takeAdjusted and may turn into m_holdStart. One OK uses up that hold by showing the
 * corrected value; the next starts the lock and closes the dialog.
 */
#include "lock/startlockdialog.h"

#include "core/utils.h"
#include "lock/locktargetspinbox.h"
#include "lock/lockutil.h"
#include "ui/framework/titlebar.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QSpinBox>
#include <QVBoxLayout>

// The dialog's widget tree owns what these pointers refer to. Ui only keeps them within reach of
// the methods.
struct StartLockDialog::Ui
{
    QVBoxLayout *startLockLayout = nullptr;
    TitleBar *titleBar = nullptr;
    QLabel *titleLabel = nullptr;
    QVBoxLayout *mainLayout = nullptr;
    QLabel *tipLabel = nullptr;
    QHBoxLayout *horizontalLayout = nullptr;
    QLabel *lockTypeLabel = nullptr;
    QComboBox *lockTypeComboBox = nullptr;
    QHBoxLayout *horizontalLayout_2 = nullptr;
    QLabel *targetLabel = nullptr;
    LockTargetSpinBox *targetSpinBox = nullptr;
    QLabel *targetRangeLabel = nullptr;
    QDialogButtonBox *buttonBox = nullptr;

    void setupUi(QDialog *dialog)
    {
        dialog->setObjectName(QStringLiteral("StartLockDialog"));
        dialog->resize(340, 250);

        startLockLayout = new QVBoxLayout(dialog);
        startLockLayout->setObjectName(QStringLiteral("startLockLayout"));
        startLockLayout->setSpacing(0);
        startLockLayout->setContentsMargins(0, 0, 0, 0);

        titleBar = new TitleBar(dialog);
        titleBar->setObjectName(QStringLiteral("titleBar"));
        titleBar->setFixedHeight(30);
        // The label is a child of the title bar, placed by fixed geometry and not by a layout.
        titleLabel = new QLabel(QStringLiteral("码字锁定"), titleBar);
        titleLabel->setObjectName(QStringLiteral("titleLabel"));
        titleLabel->setGeometry(0, 0, 81, 16);
        titleLabel->setIndent(10);
        startLockLayout->addWidget(titleBar);

        mainLayout = new QVBoxLayout();
        mainLayout->setObjectName(QStringLiteral("mainLayout"));
        mainLayout->setSpacing(10);
        mainLayout->setContentsMargins(9, 9, 9, 9);

        tipLabel = new QLabel(dialog);
        tipLabel->setObjectName(QStringLiteral("tipLabel"));
        tipLabel->setEnabled(false);
        tipLabel->setWordWrap(true);
        tipLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
        mainLayout->addWidget(tipLabel);

        horizontalLayout = new QHBoxLayout();
        horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
        lockTypeLabel = new QLabel(QStringLiteral("锁定类型："), dialog);
        lockTypeLabel->setObjectName(QStringLiteral("lockTypeLabel"));
        horizontalLayout->addWidget(lockTypeLabel);
        lockTypeComboBox = new QComboBox(dialog);
        lockTypeComboBox->setObjectName(QStringLiteral("lockTypeComboBox"));
        lockTypeComboBox->setMinimumWidth(100);
        // The order of the items carries meaning: applyRange and startLock take index 0 as words
        // and any other index as time.
        lockTypeComboBox->addItem(QStringLiteral("锁定字数"));
        lockTypeComboBox->addItem(QStringLiteral("锁定时间"));
        horizontalLayout->addWidget(lockTypeComboBox);
        horizontalLayout->addItem(
            new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        mainLayout->addLayout(horizontalLayout);

        horizontalLayout_2 = new QHBoxLayout();
        horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
        targetLabel = new QLabel(QStringLiteral("码字目标："), dialog);
        targetLabel->setObjectName(QStringLiteral("targetLabel"));
        horizontalLayout_2->addWidget(targetLabel);
        targetSpinBox = new LockTargetSpinBox(dialog);
        targetSpinBox->setObjectName(QStringLiteral("targetSpinBox"));
        targetSpinBox->setMinimumWidth(100);
        horizontalLayout_2->addWidget(targetSpinBox);
        targetRangeLabel = new QLabel(dialog);
        targetRangeLabel->setObjectName(QStringLiteral("targetRangeLabel"));
        targetRangeLabel->setEnabled(false);
        horizontalLayout_2->addWidget(targetRangeLabel);
        horizontalLayout_2->addItem(
            new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        mainLayout->addLayout(horizontalLayout_2);

        // Takes up the spare height, which keeps the rows together at the top and the buttons at
        // the bottom.
        mainLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

        buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
        buttonBox->setObjectName(QStringLiteral("buttonBox"));
        mainLayout->addWidget(buttonBox);
        startLockLayout->addLayout(mainLayout);
    }
};

StartLockDialog::StartLockDialog(QWidget *parent)
    : PnDialog(parent, Qt::SubWindow | Qt::FramelessWindowHint | Qt::WindowCloseButtonHint, false,
               true)
    , ui(std::make_unique<Ui>())
{
    ui->setupUi(this);
    // The title bar and label exist only after setupUi, so this call has to follow it.
    setTitleBar(ui->titleBar, ui->titleLabel);
    Utils::setHideBorder(this, false);
}

StartLockDialog::~StartLockDialog() = default;

QString StartLockDialog::tipText()
{
    return QStringLiteral(
        "开启码字锁定后，需要完成指定任务后才能退出应用。如果采取非常规手动退出应用将会受到一定惩罚"
        "，"
        "根据剩余字数或时间按比例扣除经验值。如果无法完成锁定任务，可以再次点击码字锁定，"
        "消耗一定比例的硬币解除码字锁定。\n【奖励】在码字锁定状态下，码字获得的经验将翻倍！");
}

void StartLockDialog::init()
{
    if (QPushButton *cancel = ui->buttonBox->button(QDialogButtonBox::Cancel))
        cancel->setObjectName(QStringLiteral("cancel"));
    ui->tipLabel->setText(tipText());
    ui->lockTypeComboBox->setCurrentIndex(0);
    // Called directly because the signal is not connected yet, and index 0 may be no change that
    // would emit it.
    applyRange(0);
    connect(ui->lockTypeComboBox, &QComboBox::currentIndexChanged, this,
            &StartLockDialog::applyRange);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A target held to its range by Enter, or as a click on OK takes the focus,
    // waits for the next OK; after Tab the author has seen it already.
    connect(ui->targetSpinBox, &QAbstractSpinBox::editingFinished, this, [this] {
        const QWidget *focus = QApplication::focusWidget();
        const bool clickedOk = focus == ui->buttonBox->button(QDialogButtonBox::Ok) &&
                               QApplication::mouseButtons() != Qt::NoButton;
        // takeAdjusted comes first so that the mark is cleared even when no hold follows.
        // Otherwise a mark left after Tab would still be there for startLock, which would hold
        // back a value the author has already seen.
        if (ui->targetSpinBox->takeAdjusted() && (focus == ui->targetSpinBox || clickedOk))
            m_holdStart = true;
    });
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &StartLockDialog::startLock);
}

void StartLockDialog::startLock()
{
    // Text still being edited is turned into a value first. This may run the box's fixup and set
    // the mark, which is why the mark is checked afterwards.
    ui->targetSpinBox->interpretText();
    if (ui->targetSpinBox->takeAdjusted())
        m_holdStart = true;
    // If the author types 300 words and presses OK, the box shows 500, selected, and the dialog
    // stays open. The hold is cleared at once, so the next OK starts the lock with 500 unless the
    // text is changed to another value that needs correcting.
    if (m_holdStart) {
        m_holdStart = false;
        ui->targetSpinBox->setFocus(Qt::OtherFocusReason);
        ui->targetSpinBox->selectAll();
        return;
    }
    // For a time lock the value is in minutes; LockUtil converts it to milliseconds.
    LockUtil::startLock(ui->lockTypeComboBox->currentIndex() != 0, ui->targetSpinBox->value());
    accept();
}

void StartLockDialog::applyRange(int index)
{
    // The value goes back to the kind's preset at every change.
    if (index == 0) {
        // The range must be set before the value, since setValue clamps to the current range:
        // under the time range of 5 to 180, the preset 2000 would end up as 180.
        ui->targetSpinBox->setRange(500, 20000);
        ui->targetSpinBox->setSuffix(QStringLiteral(" 字"));
        ui->targetSpinBox->setValue(2000);
    } else {
        // The same order matters here: under the word range, the preset 60 would become 500.
        ui->targetSpinBox->setRange(5, 180);
        ui->targetSpinBox->setSuffix(QStringLiteral(" 分钟"));
        ui->targetSpinBox->setValue(60);
    }
    // Built from the box itself, so the hint matches the limits in force. The suffix brings its
    // own space, as in "500～20000 字".
    ui->targetRangeLabel->setText(QStringLiteral("%1～%2%3")
                                      .arg(ui->targetSpinBox->minimum())
                                      .arg(ui->targetSpinBox->maximum())
                                      .arg(ui->targetSpinBox->suffix()));
    // Drops a mark left by earlier typing or by the changes above. The box now holds a preset, and
    // the first OK should not be held back for it.
    ui->targetSpinBox->takeAdjusted();
}
