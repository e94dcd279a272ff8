/*
 * Runs the daily sign-in against the cloud service. init() locks the button, then asks for the run
 * length and the task list; the first answer goes through setSignState(), which brings title,
 * strip, button and dialog result into line. A click leads to signIn(), which on success accepts
 * the dialog and reports on the opener. Losing activation closes the panel with the result it
 * holds and schedules its deletion, so the service callbacks check a QPointer before they touch
 * it.
 */
#include "account/signdialog.h"

#include "account/signdayview.h"
#include "account/tasklistdelegate.h"
#include "account/tasklistmodel.h"
#include "core/constants.h"
#include "core/utils.h"
#include "net/cloudutil.h"
#include "net/signin.h"
#include "ui/framework/basedialog.h"
#include "ui/framework/dialogutil.h"
#include "widgets/svglabel.h"
#include "widgets/svgtoolbutton.h"

#include <QDate>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

// Plain pointers into the widget tree; the dialog owns the widgets and deletes them.
struct SignDialog::Ui
{
    QVBoxLayout *signLayout = nullptr;
    QHBoxLayout *titleLayout = nullptr;
    SvgLabel *titleIcon = nullptr;
    QLabel *titleLabel = nullptr;
    SvgToolButton *tipsButton = nullptr;
    QWidget *signView = nullptr; // the placeholder until the strip replaces it
    SignDayView *dayView = nullptr;
    QPushButton *signButton = nullptr;
    QHBoxLayout *taskTitleLayout = nullptr;
    QLabel *taskTitleLabel = nullptr;
    QListView *taskListView = nullptr;

    void setupUi(QDialog *form)
    {
        form->setObjectName(QStringLiteral("SignDialog"));
        form->resize(380, 450);
        form->setWindowTitle(QStringLiteral("签到"));
        signLayout = new QVBoxLayout(form);
        signLayout->setObjectName(QStringLiteral("signLayout"));
        signLayout->setSpacing(5);
        signLayout->setContentsMargins(9, 9, 9, 9);

        titleLayout = new QHBoxLayout();
        titleLayout->setObjectName(QStringLiteral("titleLayout"));
        titleLayout->setSpacing(4);
        titleIcon = new SvgLabel(form);
        titleIcon->setObjectName(QStringLiteral("titleIcon"));
        titleIcon->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        titleIcon->setSvgFile(QStringLiteral(":/res/svg/ic_sign.svg"));
        titleLabel = new QLabel(QStringLiteral("您已签到 0 天"), form);
        titleLabel->setObjectName(QStringLiteral("titleLabel"));
        tipsButton = new SvgToolButton(form);
        tipsButton->setObjectName(QStringLiteral("tipsButton"));
        tipsButton->setSvgFile(QStringLiteral(":/res/svg/ic_msg.svg"));
        titleLayout->addWidget(titleIcon);
        titleLayout->addWidget(titleLabel);
        titleLayout->addWidget(tipsButton);
        signLayout->addLayout(titleLayout);

        signView = new QWidget(form);
        signView->setObjectName(QStringLiteral("signView"));
        signView->setMinimumSize(350, 60);
        signView->setMaximumSize(16777215, 60);
        signLayout->addWidget(signView, 1);

        signButton = new QPushButton(QStringLiteral("签到"), form);
        signButton->setObjectName(QStringLiteral("signButton"));
        signButton->setMinimumHeight(30);
        signLayout->addWidget(signButton);

        taskTitleLayout = new QHBoxLayout();
        taskTitleLayout->setObjectName(QStringLiteral("taskTitleLayout"));
        taskTitleLabel = new QLabel(QStringLiteral("每日任务"), form);
        taskTitleLabel->setObjectName(QStringLiteral("taskTitleLabel"));
        taskTitleLayout->addWidget(taskTitleLabel);
        signLayout->addLayout(taskTitleLayout);

        taskListView = new QListView(form);
        taskListView->setObjectName(QStringLiteral("taskListView"));
        taskListView->setFrameShape(QFrame::NoFrame);
        taskListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
        taskListView->setSelectionMode(QAbstractItemView::NoSelection);
        taskListView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        taskListView->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        signLayout->addWidget(taskListView);
    }
};

// The dialog's parent is the opener's top-level window, not the opener itself. The opener is kept
// in a QPointer, as it may be destroyed before a sign-in is answered.
SignDialog::SignDialog(QWidget *opener)
    : PnDialog(opener ? opener->window() : nullptr,
               Qt::SubWindow | Qt::FramelessWindowHint | Qt::WindowCloseButtonHint, false, true)
    , ui(std::make_unique<Ui>())
    , opener(opener)
{
    ui->setupUi(this);
    Utils::setHideBorder(this, false);
    setCloseOnMaskPress(true);
    ui->dayView = new SignDayView(this);
    // Seven tiles of 50 pixels each make the width of 350.
    ui->dayView->setFixedSize(350, 60);
    // replaceWidget() hands back the layout item of the placeholder, which the caller must delete.
    // The placeholder widget is still a child of the dialog after that and is deleted on its own.
    delete ui->signLayout->replaceWidget(ui->signView, ui->dayView, Qt::FindChildrenRecursively);
    delete ui->signView;
    ui->signView = nullptr;
}

SignDialog::~SignDialog() = default;

SignDayView *SignDialog::signDayView() const
{
    return ui->dayView;
}

void SignDialog::setSignState(int dayCount, bool signedToday)
{
    // Kept up to date here because closing on deactivation passes on whatever result() holds.
    setResult(signedToday ? QDialog::Accepted : QDialog::Rejected);
    ui->titleLabel->setText(QStringLiteral("已签到 %1 天").arg(dayCount));
    ui->dayView->setSignInDayCount(dayCount);
    ui->signButton->setEnabled(!signedToday);
    ui->signButton->setText(signedToday ? QStringLiteral("今日已签到")
                                        : QStringLiteral("点击签到"));
}

void SignDialog::init()
{
    // Nothing may be signed before the service has answered, but the result
    // stays 0: leaving the dialog now must not tell the card the day is signed.
    setSignState(0, true);
    // Must come after setSignState(0, true), which disables the button but also sets the result to
    // Accepted.
    setResult(QDialog::Rejected);

    // An answer may arrive after the dialog was closed and deleted; self is null then and the
    // callbacks return.
    const QPointer<SignDialog> self(this);
    CloudUtil::getSignInDayCount([self](const SignIn &signIn, bool ok, const QString &message) {
        if (!self)
            return;
        // On failure the button stays disabled and the result stays 0.
        if (!ok) {
            DialogUtil::showToast(self, message, ToastType::Error, ToastPos::TopCenter, 4000);
            return;
        }
        // Converted to local time before the date is taken, since the two dates can differ: 17:00
        // UTC on the 9th is already the 10th at UTC+8. With today the 10th, a last sign-in on the
        // 10th locks the button, one on the 9th leaves the run open for today, and one on the 8th
        // restarts it at 0.
        const QDate last = signIn.getUpdatedAt().toLocalTime().date();
        const QDate today = QDate::currentDate();
        if (last < today.addDays(-1))
            self->setSignState(0, false); // the run is broken
        else
            self->setSignState(int(signIn.getSignInDayCount()), last == today);
    });
    connect(ui->signButton, &QPushButton::clicked, this, [this] { signIn(); });

    // The view does not take ownership of a model or delegate set on it; passing it as their
    // parent gets them deleted with it. The list is empty until the service answers.
    taskModel = new TaskListModel({}, ui->taskListView);
    taskDelegate = new TaskListDelegate(ui->taskListView);
    ui->taskListView->setModel(taskModel);
    ui->taskListView->setItemDelegate(taskDelegate);
    // Independent of the request above: a failure here shows a toast and leaves the sign-in state
    // alone.
    CloudUtil::getTaskList([self](const QList<TaskMsg> &tasks, bool ok, const QString &message) {
        if (!self)
            return;
        if (ok)
            self->taskModel->setList(tasks);
        else
            DialogUtil::showToast(self, QStringLiteral("获取任务失败，") + message,
                                  ToastType::Error, ToastPos::TopCenter, 4000);
    });
    connect(ui->tipsButton, &SvgToolButton::clicked, this, &SignDialog::showHelp);
}

void SignDialog::signIn()
{
    // Disabled before the request goes out, so a second click cannot send another one while it is
    // pending. A failed answer enables it again for a retry.
    ui->signButton->setEnabled(false);
    const QPointer<SignDialog> self(this);
    CloudUtil::signInDay([self](const QString &data, bool ok, const QString &message) {
        if (!self)
            return;
        if (!ok) {
            DialogUtil::showToast(self, QStringLiteral("<h4>签到失败</h4>%1").arg(message),
                                  ToastType::Error, ToastPos::TopCenter, 4000);
            self->ui->signButton->setEnabled(true);
            return;
        }
        // The service's own description of what the sign-in earned.
        const QString text =
            QStringLiteral("<h4>签到</h4>%1").arg(data).replace(u'\n', QStringLiteral("<br/>"));
        // Shown on the opener because this dialog closes right after. The opener may be gone by
        // now, in which case there is no toast.
        if (self->opener)
            DialogUtil::showToast(self->opener, text, ToastType::Success, ToastPos::TopCenter,
                                  4000);
        // Sets the result to 1, which tells the card that the day is signed.
        self->accept();
    });
}

void SignDialog::showHelp()
{
    BaseDialog *dialog =
        DialogUtil::createBaseDialog(this, QStringLiteral("温馨提示"), signInHelpText, true, false,
                                     false, 0, false, QString(), 1, 32767);
    // Help text is shown literally, without being read as markup.
    dialog->setTextFormat(Qt::PlainText);
    // exec() runs its own event loop, in which the help dialog may be destroyed. The guard is null
    // then and the delete does nothing. This dialog may go in the same way, so no member is used
    // after exec().
    const QPointer<BaseDialog> guard(dialog);
    dialog->exec();
    delete guard.data();
}

bool SignDialog::event(QEvent *event)
{
    if (event->type() == QEvent::WindowDeactivate) {
        // Passes the current result on; reject() would report a signed day as unsigned.
        done(result());
        // Deferred, because the event is still being handled and the base class call below needs
        // the object.
        deleteLater();
    }
    return PnDialog::event(event);
}
