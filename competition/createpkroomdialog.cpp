/*
 * Shows a form for a new competition room, sends it to the service and hands the created room on
 * over the event bus. createRoom() checks the form and starts the request; the answer comes back
 * through a callback into onCreateResult(), which either keeps the dialog open with an error or
 * closes it and posts the room. m_creating spans the time between the two, and m_state fixes which
 * state the announcement belongs to.
 */
#include "competition/createpkroomdialog.h"

#include "competition/pkroommanager.h"
#include "competition/pkroommsgmodifywidget.h"
#include "core/busevent.h"
#include "core/eventbus.h"
#include "core/utils.h"
#include "net/cloudutil.h"
#include "net/pkroom.h"
#include "ui/framework/dialogutil.h"
#include "ui/framework/loadingdialog.h"
#include "ui/framework/titlebar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

struct CreatePkRoomDialog::Ui
{
    TitleBar *titleBar = nullptr;
    QLabel *titleLabel = nullptr;
    QLabel *tipLabel = nullptr;
    PkRoomMsgModifyWidget *pkRoomMsgWidget = nullptr;
    QPushButton *createRoomButton = nullptr;
    QPushButton *cancelButton = nullptr;

    void setupUi(QDialog *dialog)
    {
        dialog->setObjectName(QStringLiteral("CreatePkRoomDialog"));
        dialog->resize(380, 370);
        auto *layout = new QVBoxLayout(dialog);
        layout->setObjectName(QStringLiteral("CreatePkRoomDialogLayout"));
        layout->setSpacing(0);
        layout->setContentsMargins(0, 0, 0, 0);
        titleBar = new TitleBar(dialog);
        titleBar->setObjectName(QStringLiteral("titleBar"));
        titleBar->setMaximumHeight(30);
        titleLabel = new QLabel(QStringLiteral("创建拼字房间"), titleBar);
        titleLabel->setObjectName(QStringLiteral("titleLabel"));
        titleLabel->setIndent(10);
        layout->addWidget(titleBar);
        tipLabel = new QLabel(dialog);
        tipLabel->setObjectName(QStringLiteral("tipLabel"));
        tipLabel->setEnabled(false);
        tipLabel->setWordWrap(true);
        tipLabel->setMargin(10);
        tipLabel->setTextFormat(Qt::RichText);
        tipLabel->setText(QStringLiteral(
            "每次拼字开始时所有成员将会<b>扣除2枚硬币</b>，拼字结束后将会根据排名发放奖励。"
            "用户硬币不足2枚时无法创建和加入拼字房间。<br/>  "));
        layout->addWidget(tipLabel);
        pkRoomMsgWidget = new PkRoomMsgModifyWidget(dialog);
        layout->addWidget(pkRoomMsgWidget, 1);
        auto *buttons = new QHBoxLayout;
        buttons->setObjectName(QStringLiteral("horizontalLayout"));
        buttons->setContentsMargins(0, 0, 10, 10);
        buttons->addStretch(1);
        createRoomButton = new QPushButton(QStringLiteral("创建房间"), dialog);
        createRoomButton->setObjectName(QStringLiteral("createRoomButton"));
        cancelButton = new QPushButton(QStringLiteral("取消"), dialog);
        cancelButton->setObjectName(QStringLiteral("cancelButton"));
        buttons->addWidget(createRoomButton);
        buttons->addWidget(cancelButton);
        layout->addLayout(buttons);
    }
};

// activeState() is read once here, so the room is announced for the state that was active on
// opening, whatever is active when the answer arrives. setupUi() has to run before setTitleBar(),
// which takes the widgets it makes.
CreatePkRoomDialog::CreatePkRoomDialog(QWidget *parent)
    : PnDialog(parent, Qt::SubWindow | Qt::FramelessWindowHint | Qt::WindowCloseButtonHint, false,
               true)
    , ui(std::make_unique<Ui>())
    , m_state(PkRoomManager::activeState())
{
    ui->setupUi(this);
    setTitleBar(ui->titleBar, ui->titleLabel);
    Utils::loadQssList(
        this, {QStringLiteral("main.qss"), QStringLiteral("dialog/createpkroomdialog.qss")});
    Utils::setHideBorder(this, false);
}

// Defined here, where Ui is a complete type, as unique_ptr needs to delete it.
CreatePkRoomDialog::~CreatePkRoomDialog() = default;

PkRoomMsgModifyWidget *CreatePkRoomDialog::form() const
{
    return ui->pkRoomMsgWidget;
}

void CreatePkRoomDialog::init()
{
    connect(ui->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->createRoomButton, &QPushButton::clicked, this, &CreatePkRoomDialog::createRoom);
}

// The message may carry text from the service, so it is shown as plain text and not read as
// markup.
void CreatePkRoomDialog::toast(const QString &text)
{
    const QPointer<ToastDialog> shown =
        DialogUtil::showToast(this, text, ToastType::Error, ToastPos::TopCenter, 4000);
    if (shown)
        shown->setTextFormat(Qt::PlainText);
}

void CreatePkRoomDialog::createRoom()
{
    if (m_creating)
        return;
    const PkRoom room = ui->pkRoomMsgWidget->getRoom();
    if (room.getPkMsg().isEmpty()) {
        toast(QStringLiteral("请输入附加信息"));
        return;
    }
    // Only a locked room needs a password: "12345" is refused there, while an unlocked room passes
    // whatever the password is.
    if (room.isLock() && room.getPassword().size() != 6) {
        toast(QStringLiteral("请输入6位密码"));
        return;
    }
    QPointer<LoadingDialog> loading =
        DialogUtil::showLoading(this, QStringLiteral("正在创建拼字房间"));
    QPointer<CreatePkRoomDialog> self(this);
    // Set before the call, so an answer delivered at once still clears it last.
    m_creating = true;
    CloudUtil::createPkRoom(
        room, [self, loading](const PkRoom &created, bool ok, const QString &message) {
            // The answer can come after the dialog is gone; then there is nothing left to update.
            if (!self)
                return;
            // Cleared on failure too, so the user can correct the form and press again.
            self->m_creating = false;
            if (loading)
                loading->close();
            self->onCreateResult(created, ok, message);
        });
}

void CreatePkRoomDialog::onCreateResult(const PkRoom &room, bool ok, const QString &message)
{
    if (!ok) {
        toast(QStringLiteral("创建拼字房间失败，") + message);
        return;
    }
    // The dialog closes first, because the panel that receives the room opens windows of its own.
    accept();
    PkRoomManager::Scope scope(m_state);
    // The payload is a pointer to this local copy, so a receiver that keeps the room has to copy
    // it.
    PkRoom joined = room;
    PkRoomManager::post(BusEvent::pkRoomJoined, &joined);
    PkRoomManager::post(BusEvent::reloadUserInfo);
}
