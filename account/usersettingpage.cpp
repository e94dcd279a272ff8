/*
 * Shows the logged-in user's record as a form and sends each edit to the service on its own as
 * soon as it is finished. The record held by CloudUtil is the shared state: setView copies it into
 * the controls, the commit methods send a change carrying a single value, and a successful reply
 * writes that value into a freshly read record. Reply callbacks hold the page through a QPointer
 * and do nothing once it is gone. Unbinding and account deletion first ask through confirm, while
 * logging out asks the other windows and then ends the event loop with LogoutExitCode.
 */
#include "account/usersettingpage.h"

#include "account/accountlog.h"
#include "core/busevent.h"
#include "core/eventbus.h"
#include "core/utils.h"
#include "db/cachemanager.h"
#include "db/sensitivewordmanager.h"
#include "db/userdatacache.h"
#include "net/cloudutil.h"
#include "ui/framework/basedialog.h"
#include "ui/framework/dialogutil.h"
#include "ui/framework/loadingdialog.h"
#include "widgets/roundimageview.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

// Ties a line edit to its key in the user record and to its toast texts, so that commitText can
// serve all four fields. The edit belongs to the form; copies of this struct only point at it.
struct UserSettingPage::TextField
{
    QLineEdit *edit;
    QString key;
    QString success;
    QString failurePrefix;
    bool announces; // the card and the coin card show it: post event 20
};

// Plain pointers to the form's widgets, which their Qt parents own and delete. Freeing this struct
// deletes none of them.
struct UserSettingPage::Ui
{
    QVBoxLayout *pageLayout = nullptr;
    QScrollArea *mainScrollArea = nullptr;
    QWidget *mainContents = nullptr;
    QFormLayout *formLayout = nullptr;
    RoundImageView *userImageView = nullptr;
    QLabel *userIdLabel = nullptr;
    QLineEdit *userNameEdit = nullptr;
    QComboBox *userSexBox = nullptr;
    QLineEdit *qqEdit = nullptr;
    QLineEdit *wxEdit = nullptr;
    QLineEdit *signEdit = nullptr;
    QLabel *bindQQLabel = nullptr;
    QPushButton *unbindQQ = nullptr;
    QLabel *bindEmailLabel = nullptr;
    QPushButton *unbindEmail = nullptr;
    QPushButton *logoutButton = nullptr;
    QPushButton *logoffButton = nullptr;
    QList<TextField> fields;

    QLineEdit *lineEdit(const char *name, int maxLength, bool placeholder)
    {
        auto *edit = new QLineEdit(mainContents);
        edit->setObjectName(QLatin1String(name));
        edit->setMaxLength(maxLength);
        if (placeholder)
            edit->setPlaceholderText(QStringLiteral("无"));
        return edit;
    }

    QPushButton *unbindButton(const char *name)
    {
        auto *button = new QPushButton(QStringLiteral("解绑"), mainContents);
        button->setObjectName(QLatin1String(name));
        button->setFixedSize(40, 20);
        button->setCursor(Qt::PointingHandCursor);
        return button;
    }

    // The closing stretch takes up the spare width, so the widgets stay at the left. The layout is
    // created without a parent and gets one when the caller passes it to addRow.
    QHBoxLayout *row(QWidget *first, QWidget *second = nullptr)
    {
        auto *layout = new QHBoxLayout();
        layout->addWidget(first);
        if (second)
            layout->addWidget(second);
        layout->addStretch(1);
        return layout;
    }

    void setupUi(QWidget *form)
    {
        form->setObjectName(QStringLiteral("UserSettingPage"));
        pageLayout = new QVBoxLayout(form);
        pageLayout->setContentsMargins(0, 0, 0, 0);
        mainScrollArea = new QScrollArea(form);
        mainScrollArea->setObjectName(QStringLiteral("mainScrollArea"));
        mainScrollArea->setFrameShape(QFrame::NoFrame);
        mainScrollArea->setWidgetResizable(true);
        mainContents = new QWidget();
        mainContents->setObjectName(QStringLiteral("mainContents"));
        formLayout = new QFormLayout(mainContents);
        formLayout->setObjectName(QStringLiteral("formLayout"));
        formLayout->setContentsMargins(20, 20, 20, 10);

        userImageView = new RoundImageView(mainContents);
        userImageView->setObjectName(QStringLiteral("userImageView"));
        userImageView->setFixedSize(40, 40);
        userImageView->setCursor(Qt::PointingHandCursor);
        auto *headLabel = new QLabel(QStringLiteral("头像"), mainContents);
        headLabel->setMinimumHeight(46);
        formLayout->addRow(headLabel, row(userImageView));

        userIdLabel = new QLabel(mainContents);
        userIdLabel->setObjectName(QStringLiteral("userIdLabel"));
        userIdLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
        formLayout->addRow(QStringLiteral("ID"), userIdLabel);

        userNameEdit = lineEdit("userNameEdit", 10, false);
        userNameEdit->setFixedWidth(140);
        formLayout->addRow(QStringLiteral("昵称"), row(userNameEdit));

        userSexBox = new QComboBox(mainContents);
        userSexBox->setObjectName(QStringLiteral("userSexBox"));
        // The order matters: setView and commitSex treat index 1 as getSex() being true and index
        // 0 as false.
        userSexBox->addItems({QStringLiteral("男"), QStringLiteral("女")});
        formLayout->addRow(QStringLiteral("性别"), row(userSexBox));

        qqEdit = lineEdit("qqEdit", 15, true);
        qqEdit->setFixedWidth(140);
        formLayout->addRow(QStringLiteral("QQ"), row(qqEdit));
        wxEdit = lineEdit("wxEdit", 30, true);
        wxEdit->setFixedWidth(140);
        formLayout->addRow(QStringLiteral("微信"), row(wxEdit));
        signEdit = lineEdit("signEdit", 50, true);
        signEdit->setMinimumWidth(250);
        formLayout->addRow(QStringLiteral("签名"), row(signEdit));

        bindQQLabel = new QLabel(mainContents);
        bindQQLabel->setObjectName(QStringLiteral("bindQQLabel"));
        unbindQQ = unbindButton("unbindQQ");
        formLayout->addRow(QStringLiteral("绑定QQ"), row(bindQQLabel, unbindQQ));
        bindEmailLabel = new QLabel(mainContents);
        bindEmailLabel->setObjectName(QStringLiteral("bindEmailLabel"));
        // The bound address is shown letter by letter; without this the label would guess the
        // format and could render markup in it.
        bindEmailLabel->setTextFormat(Qt::PlainText);
        bindEmailLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
        unbindEmail = unbindButton("unbindEmail");
        formLayout->addRow(QStringLiteral("绑定邮箱"), row(bindEmailLabel, unbindEmail));

        logoutButton = new QPushButton(QStringLiteral("退出登录"), mainContents);
        logoutButton->setObjectName(QStringLiteral("logoutButton"));
        logoutButton->setMinimumSize(100, 30);
        logoutButton->setFixedHeight(30);
        logoffButton = new QPushButton(QStringLiteral("注销此账号"), mainContents);
        logoffButton->setObjectName(QStringLiteral("logoffButton"));
        logoffButton->setFixedSize(80, 20);
        logoffButton->setCursor(Qt::PointingHandCursor);
        auto *actions = new QHBoxLayout();
        actions->addWidget(logoutButton);
        actions->addWidget(logoffButton, 0, Qt::AlignBottom);
        actions->addStretch(1);
        formLayout->addRow(actions);

        // mainContents was created without a parent; from here on the scroll area owns it.
        mainScrollArea->setWidget(mainContents);
        pageLayout->addWidget(mainScrollArea);

        // Filled last, since the entries copy the edit pointers, which are null until the widgets
        // above exist. The second value must be the record's own key: it is used both to read the
        // stored text and to build the change.
        fields = {
            {userNameEdit, QStringLiteral("name"), QStringLiteral("修改昵称成功"),
             QStringLiteral("修改昵称失败，"), true},
            {qqEdit, QStringLiteral("QQ"), QStringLiteral("修改QQ成功"),
             QStringLiteral("修改QQ失败，"), false},
            {wxEdit, QStringLiteral("weiXin"), QStringLiteral("修改微信成功"),
             QStringLiteral("修改微信失败，"), false},
            {signEdit, QStringLiteral("sign"), QStringLiteral("修改签名成功"),
             QStringLiteral("修改签名失败，"), true},
        };
    }
};

namespace {
// Reads the record anew on each call, so a reply callback sees what other replies have stored
// since its request went out.
QString storedText(const QString &key)
{
    return JsonEntity::toText(CloudUtil::getUserMsg().value(key));
}
} // namespace

UserSettingPage::UserSettingPage(QWidget *parent)
    : InitWidget(parent)
    , ui(std::make_unique<Ui>())
{
    ui->setupUi(this);
}

// The ui member is freed before the base class deletes the child widgets, so a slot reached from a
// dying child would use a freed Ui. Cutting the connections here prevents that.
UserSettingPage::~UserSettingPage()
{
    // The focused field loses its focus while the children are deleted, after this
    // page is gone in all but name: that last editingFinished commits nothing.
    for (const TextField &field : std::as_const(ui->fields))
        field.edit->disconnect(this);
    ui->userSexBox->disconnect(this);
}

// Fills the controls before connecting them, so loading the record triggers no commit. It is meant
// to run once per page: a second run would connect the lambdas again and send each edit twice.
void UserSettingPage::init()
{
    setView();
    connect(ui->userImageView, &RoundImageView::onClick, this, &UserSettingPage::changeAvatar);
    for (const TextField &field : std::as_const(ui->fields)) {
        // The field is captured by value, so the connection does not depend on the list that the
        // loop walks through.
        connect(field.edit, &QLineEdit::editingFinished, this,
                [this, field] { commitText(field); });
    }
    connect(ui->userSexBox, &QComboBox::currentIndexChanged, this, &UserSettingPage::commitSex);
    connect(ui->unbindQQ, &QPushButton::clicked, this, [this] { unbind(false); });
    connect(ui->unbindEmail, &QPushButton::clicked, this, [this] { unbind(true); });
    connect(ui->logoutButton, &QPushButton::clicked, this, &UserSettingPage::logout);
    connect(ui->logoffButton, &QPushButton::clicked, this, &UserSettingPage::requestLogoff);
}

// Replaces the contents of all controls with the current record. Besides init, a successful unbind
// calls it to refresh the binding labels and hide the button that no longer applies.
void UserSettingPage::setView()
{
    const User user = CloudUtil::getUserMsg();
    Utils::downloadUserImg(user.getId(), ui->userImageView);
    ui->userIdLabel->setText(QString::number(user.getId()));
    ui->userNameEdit->setText(user.getName());
    {
        // Showing the stored value is no change to send.
        const QSignalBlocker blocker(ui->userSexBox);
        ui->userSexBox->setCurrentIndex(user.getSex() ? 1 : 0);
    }
    ui->qqEdit->setText(user.getQQ());
    ui->wxEdit->setText(user.getWeiXin());
    ui->signEdit->setText(user.getSign());
    ui->bindQQLabel->setText(user.getBindQQ() ? QStringLiteral("已绑定")
                                              : QStringLiteral("未绑定"));
    ui->unbindQQ->setVisible(user.getBindQQ());
    const QString email = user.getBindEmail();
    ui->bindEmailLabel->setText(email.isEmpty() ? QStringLiteral("未绑定") : email);
    ui->unbindEmail->setVisible(!email.isEmpty());
}

// Returns true when the text must not be sent, having already told the user which word was found.
// Restoring the field is left to the caller. A null word, as opposed to an empty one, means
// nothing was found.
bool UserSettingPage::checkSensitive(const QString &text)
{
    const QString word = SensitiveWordManager::instance()->findWord(text);
    if (word.isNull())
        return false;
    toast(QStringLiteral("存在敏感词【%1】").arg(word), ToastType::Error);
    return true;
}

// Runs when a field is left or Return is pressed. A text that is empty, unchanged or refused goes
// back to the stored one without a request; anything else is sent, and the record changes only
// after the service has agreed.
void UserSettingPage::commitText(const TextField &field)
{
    const QString stored = storedText(field.key);
    // The service keeps a text without the blanks around it: compare, send
    // and store it that way, so the record holds what the service holds.
    const QString text = field.edit->text().trimmed();
    // Leaving a field without editing it also ends up here, so an unchanged text must not cause a
    // request. With "Ann" stored, typing " Ann " only puts "Ann" back, and clearing the field
    // brings "Ann" back too.
    if (text.isEmpty() || text == stored) {
        field.edit->setText(stored);
        return;
    }
    if (checkSensitive(text)) {
        field.edit->setText(stored);
        return;
    }
    // Holds just the edited key, so the request does not carry the user's other values along.
    User change;
    change.setValue(field.key, text);
    const QPointer<UserSettingPage> self(this);
    CloudUtil::changeInfo(change, [self, field, text](bool ok, const QString &message) {
        // Has to come before any use of field.edit: the edit is a child of the page and dies with
        // it.
        if (!self)
            return;
        if (!ok) {
            // Reads the record again instead of using the text from before the request, which
            // another reply may have replaced by now.
            field.edit->setText(storedText(field.key));
            self->toast(field.failurePrefix + message, ToastType::Error);
            return;
        }
        // Only this key: other replies in flight write their own.
        User user = CloudUtil::getUserMsg();
        user.setValue(field.key, text);
        CloudUtil::setUserMsg(user);
        // The user may have typed on while the request was running. If "Bob" was sent and the
        // field now says "Bobby", it is left alone; if it says " Bob ", only the blanks go.
        if (field.edit->text().trimmed() == text)
            field.edit->setText(text);
        self->toast(field.success, ToastType::Success);
        if (field.announces)
            EventBus::post(BusEvent::userInfoChanged);
    });
}

// Reached by each index change that is not blocked, including those made by code. An index equal
// to the stored value sends nothing, and neither does -1, which the box reports when no item is
// selected.
void UserSettingPage::commitSex(int index)
{
    const int stored = CloudUtil::getUserMsg().getSex() ? 1 : 0;
    if (index == stored || index < 0)
        return;
    const bool female = index != 0;
    User change;
    change.setSex(female);
    const QPointer<UserSettingPage> self(this);
    CloudUtil::changeInfo(change, [self, female](bool ok, const QString &message) {
        if (!self)
            return;
        if (!ok) {
            // Back to the stored value: the box's change then sends nothing.
            self->ui->userSexBox->setCurrentIndex(CloudUtil::getUserMsg().getSex() ? 1 : 0);
            self->toast(QStringLiteral("修改性别失败，") + message, ToastType::Error);
            return;
        }
        // As in commitText, the record is read afresh and only this value changed, so a name
        // stored by another reply in the meantime is not overwritten.
        User user = CloudUtil::getUserMsg();
        user.setSex(female);
        CloudUtil::setUserMsg(user);
        self->toast(QStringLiteral("修改性别成功"), ToastType::Success);
    });
}

// Crops a picture, uploads it as JPEG and, on success, brings the local cache in line before the
// view is refreshed. A null picture or an empty JPEG ends it without a message, before the loading
// dialog appears.
void UserSettingPage::changeAvatar()
{
    const QPixmap image = DialogUtil::cropImage(this, 100, 100);
    if (image.isNull())
        return;
    const QByteArray jpeg = Utils::pixmapToJpeg(image);
    if (jpeg.isEmpty())
        return;
    // Held weakly, since the dialog may be destroyed before the reply arrives.
    const QPointer<LoadingDialog> loading =
        DialogUtil::showLoading(this, QStringLiteral("修改头像中..."));
    const QPointer<UserSettingPage> self(this);
    CloudUtil::changeUserHeadImg(
        jpeg, [self, jpeg, loading](const QString &url, bool ok, const QString &message) {
            if (!self)
                return;
            if (ok) {
                const qint64 userId = CloudUtil::getUserId();
                // Fields left unset keep what the cache holds for the user; a
                // first row needs the name, which the cache cannot store empty.
                UserDataCache row;
                if (!CacheManager::instance()->getUserCache(userId))
                    row.setName(CloudUtil::getUserMsg().getName());
                // The digest links the two halves of the cache: it is stored in the user's row and
                // is also the name of the picture file. Both must come from the same address, and
                // both are written before downloadUserImg is asked to show the picture.
                const QString digest = Utils::md5(url);
                row.setId(userId);
                row.setUserImgUrl(url);
                row.setUserImgUrlMd5(digest);
                CacheManager::instance()->saveUserCache(row);
                // The uploaded bytes are the picture at that address: no download needed.
                Utils::saveNewFile(Utils::imageCacheDir() + digest, jpeg);
                CacheManager::instance()->setUserAvatar(userId, nullptr);
                Utils::downloadUserImg(userId, self->ui->userImageView);
                self->toast(QStringLiteral("修改头像成功"), ToastType::Success);
                EventBus::post(BusEvent::userInfoChanged);
            } else {
                self->toast(QStringLiteral("修改头像失败，") + message, ToastType::Error);
            }
            // Reached after success and failure alike, so neither leaves the loading dialog open.
            if (loading)
                loading->close();
        });
}

// Asks a yes-or-no question and blocks in the dialog's own event loop until it is answered.
// Closing or rejecting the dialog counts as no.
bool UserSettingPage::confirm(const QString &title, const QString &text)
{
    BaseDialog *dialog = DialogUtil::createBaseDialog(window(), title, text, true, true, false, 0,
                                                      false, QString(), 1, 32767);
    dialog->setTextFormat(Qt::PlainText);
    // While exec runs its loop, the dialog's parent may be destroyed and take the dialog with it.
    // The guard is then null, and deleting null does nothing; otherwise the dialog is deleted
    // here.
    const QPointer<BaseDialog> guard(dialog);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    delete guard.data();
    return accepted;
}

// Serves both bindings; the flag picks the wording, the request and the value cleared in the
// record. Nothing changes locally until the service reports success, so after a failure the page
// still shows the binding.
void UserSettingPage::unbind(bool email)
{
    const QString what = email ? QStringLiteral("邮箱") : QStringLiteral("QQ");
    if (!confirm(QStringLiteral("解绑") + what,
                 QStringLiteral("您是否确定要解绑%1？\n至少需要保留一种登录方式。").arg(what)))
        return;
    const QPointer<UserSettingPage> self(this);
    // One callback for both requests. It captures copies only, because this method has returned by
    // the time a later reply arrives.
    const auto done = [self, email, what](bool ok, const QString &message) {
        if (!self)
            return;
        if (!ok) {
            self->toast(QStringLiteral("解绑%1失败，").arg(what) + message, ToastType::Error);
            return;
        }
        User user = CloudUtil::getUserMsg();
        if (email)
            user.setBindEmail(QString());
        else
            user.setBindQQ(false);
        CloudUtil::setUserMsg(user);
        self->setView();
        self->toast(QStringLiteral("已解绑") + what, ToastType::Success);
    };
    if (email)
        CloudUtil::unbindEmail(done);
    else
        CloudUtil::unbindQQ(done);
}

// Only files the request. The local record stays as it is and the user stays logged in, whatever
// the reply says; the reply leads to a toast and nothing more.
void UserSettingPage::requestLogoff()
{
    if (!confirm(QStringLiteral("注销账号"),
                 QStringLiteral("您是否确定要注销当前账号？\n注销后，当前账号的所有数据都将会被清"
                                "除，谨慎操作！\n点击【确定】将会发送注销申请，系统将会在5个工"
                                "作日内注销当前账号。")))
        return;
    const QPointer<UserSettingPage> self(this);
    CloudUtil::logoffUser([self](bool ok, const QString &message) {
        if (!self)
            return;
        if (ok)
            self->toast(QStringLiteral("已发送注销申请"), ToastType::Success);
        else
            self->toast(QStringLiteral("发送注销申请失败，") + message, ToastType::Error);
    });
}

// The order is fixed: all windows agree first, then the program is marked as exiting, the login is
// dropped and the loop is told to end. A refusal returns before any of the last three, so the
// session goes on unchanged.
void UserSettingPage::logout()
{
    // Every window (the shelf's uploads, unsaved chapters, a joined
    // competition room) may hold the log-out up, and may ask the author in
    // its own window. The settings window is application-modal: while it
    // shows, no question there could be answered, so it steps aside until
    // they have decided and comes back when one of them holds the log-out up.
    const QPointer<QWidget> settings = window() != this ? window() : nullptr;
    // Remembered so that a refusal brings back only a window that was hidden here.
    const bool shown = settings && settings->isVisible();
    if (shown)
        settings->hide();
    if (!Utils::requireCloseAll()) {
        if (shown && settings) {
            settings->show();
            settings->raise();
            settings->activateWindow();
        }
        toast(QStringLiteral("有任务正在进行中，请等待完成"), ToastType::Error);
        return;
    }
    Utils::setExiting();
    qCDebug(lcAccount) << "UserSettingPage::logout";
    // The request still goes out while the next session's loop runs; the
    // stored login is cleared at once.
    CloudUtil::loginOut();
    // Does not stop the program on the spot: exit returns, and the event loop then ends with this
    // code, by which the caller of exec can tell a log-out from an ordinary quit.
    QCoreApplication::exit(LogoutExitCode);
}

void UserSettingPage::toast(const QString &text, int type)
{
    DialogUtil::showToast(this, text, type, ToastPos::TopCenter, 4000);
}
