/*
 * Shows the signed-in user's record and keeps it fresh. refresh() only copies the stored record
 * into the widgets; reloadUser(), started by each show, logs in again, mirrors a successful result
 * into the local user cache, then refreshes and posts the change event. Follow and fan counts and
 * the sign-in state come from two further requests made in init(). Settings, sign-in and profile
 * open through three process-wide callbacks that are registered from outside. Replies can outlive
 * the card, so their lambdas hold a QPointer to it.
 */
#include "mainwindow/usermsgwidget.h"

#include "core/busevent.h"
#include "core/eventbus.h"
#include "core/utils.h"
#include "db/cachemanager.h"
#include "db/userdatacache.h"
#include "mainwindow/mainwindowlog.h"
#include "net/cloudutil.h"
#include "net/signin.h"
#include "ui/framework/dialogutil.h"
#include "ui/framework/pndialog.h"
#include "widgets/elidedlabel.h"
#include "widgets/roundimageview.h"
#include "widgets/svglabel.h"
#include "widgets/svgtoolbutton.h"

#include <QDate>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {
// A function-local static is built on first use, so registering a callback does not depend on the
// order in which other statics are initialised. Returning a reference lets the setter and the
// click handler work on the same object. The two holders below follow the same pattern.
UserMsgWidget::SettingWindowFactory &settingWindowFactory()
{
    static UserMsgWidget::SettingWindowFactory factory;
    return factory;
}

UserMsgWidget::SignDialogFactory &signDialogFactory()
{
    static UserMsgWidget::SignDialogFactory factory;
    return factory;
}

UserMsgWidget::ProfileOpener &profileOpener()
{
    static UserMsgWidget::ProfileOpener opener;
    return opener;
}
} // namespace

struct UserMsgWidget::Ui
{
    QVBoxLayout *verticalLayout = nullptr;
    QHBoxLayout *toolBarLayout = nullptr;
    SvgToolButton *signButton = nullptr;
    SvgToolButton *settingButton = nullptr;
    QHBoxLayout *userHeadLayout = nullptr;
    RoundImageView *userImgView = nullptr;
    QVBoxLayout *userBaseLayout = nullptr;
    QHBoxLayout *userNameLayout = nullptr;
    SvgLabel *userName = nullptr;
    QLabel *vipLabel = nullptr;
    QHBoxLayout *userLevelLayout = nullptr;
    QLabel *userLevel = nullptr;
    QProgressBar *userExp = nullptr;
    ElidedLabel *userSign = nullptr;
    QHBoxLayout *userWordLayout = nullptr;
    QLabel *todayCount = nullptr;
    QLabel *allCount = nullptr;
    QLabel *followCount = nullptr;
    QLabel *fansCount = nullptr;

    static SvgToolButton *toolButton(QWidget *form, const char *name, const QString &tip,
                                     const QString &svg)
    {
        auto *button = new SvgToolButton(form);
        button->setObjectName(QLatin1String(name));
        button->setFixedSize(24, 24);
        button->setToolTip(tip);
        button->setSvgFile(svg);
        return button;
    }

    // A cell of the word row: a disabled title over a count, both centred.
    QLabel *cell(QWidget *form, int number, const QString &title, const char *countName,
                 int minWidth)
    {
        auto *widget = new QWidget(form);
        widget->setObjectName(QStringLiteral("w%1").arg(number));
        widget->setMinimumWidth(minWidth);
        auto *layout = new QVBoxLayout(widget);
        auto *titleLabel = new QLabel(title, widget);
        titleLabel->setObjectName(QStringLiteral("title%1").arg(number));
        titleLabel->setEnabled(false);
        titleLabel->setAlignment(Qt::AlignCenter);
        auto *count = new QLabel(QStringLiteral("0"), widget);
        count->setObjectName(QLatin1String(countName));
        count->setAlignment(Qt::AlignCenter);
        layout->addWidget(titleLabel);
        layout->addWidget(count);
        // The order of the calls is the order on screen. The number serves only the object names:
        // cell 1 gets "w1" and "title1".
        userWordLayout->addWidget(widget);
        return count;
    }

    // Builds the rows from top to bottom: tool bar, head, signature, word counts. The texts set
    // here are placeholders until refresh() and the replies in init() replace them.
    void setupUi(QWidget *form)
    {
        form->setObjectName(QStringLiteral("UserMsgWidget"));
        form->resize(252, 244);
        verticalLayout = new QVBoxLayout(form);
        verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
        verticalLayout->setContentsMargins(0, 0, 0, 0);

        toolBarLayout = new QHBoxLayout();
        toolBarLayout->setObjectName(QStringLiteral("toolBarLayout"));
        toolBarLayout->setContentsMargins(5, 5, 5, 5);
        signButton = toolButton(form, "signButton", QStringLiteral("签到"),
                                QStringLiteral(":/res/svg/ic_sign.svg"));
        settingButton = toolButton(form, "settingButton", QStringLiteral("设置"),
                                   QStringLiteral(":/res/svg/ic_setting.svg"));
        toolBarLayout->addWidget(signButton);
        toolBarLayout->addItem(
            new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        toolBarLayout->addWidget(settingButton);
        // The row layout was made without a parent; addLayout gives it one, so the outer layout
        // owns it from here on.
        verticalLayout->addLayout(toolBarLayout);

        userHeadLayout = new QHBoxLayout();
        userHeadLayout->setObjectName(QStringLiteral("userHeadLayout"));
        userHeadLayout->setSpacing(10);
        userHeadLayout->setContentsMargins(10, 10, 10, 10);
        userImgView = new RoundImageView(form);
        userImgView->setObjectName(QStringLiteral("userImgView"));
        userImgView->setFixedSize(44, 44);
        userHeadLayout->addWidget(userImgView);
        userBaseLayout = new QVBoxLayout();
        userBaseLayout->setObjectName(QStringLiteral("userBaseLayout"));
        userNameLayout = new QHBoxLayout();
        userNameLayout->setObjectName(QStringLiteral("userNameLayout"));
        userName = new SvgLabel(form);
        userName->setObjectName(QStringLiteral("userName"));
        userName->setText(QStringLiteral("用户昵称"));
        // Names come from users: never read as markup.
        userName->setTextFormat(Qt::PlainText);
        vipLabel = new QLabel(QStringLiteral("SVIP"), form);
        vipLabel->setObjectName(QStringLiteral("vipLabel"));
        vipLabel->setMaximumHeight(14);
        userNameLayout->addWidget(userName);
        userNameLayout->addWidget(vipLabel);
        userNameLayout->addItem(
            new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        userBaseLayout->addLayout(userNameLayout);
        userLevelLayout = new QHBoxLayout();
        userLevelLayout->setObjectName(QStringLiteral("userLevelLayout"));
        userLevel = new QLabel(QStringLiteral("LV 10"), form);
        userLevel->setObjectName(QStringLiteral("userLevel"));
        userExp = new QProgressBar(form);
        userExp->setObjectName(QStringLiteral("userExp"));
        userExp->setFixedHeight(10);
        userLevelLayout->addWidget(userLevel);
        userLevelLayout->addWidget(userExp);
        userBaseLayout->addLayout(userLevelLayout);
        userHeadLayout->addLayout(userBaseLayout);
        verticalLayout->addLayout(userHeadLayout);

        userSign = new ElidedLabel(form);
        userSign->setObjectName(QStringLiteral("userSign"));
        userSign->setText(QStringLiteral("签名"));
        // The signature is text typed by a user too, so the rule for the name holds here as well.
        userSign->setTextFormat(Qt::PlainText);
        userSign->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        userSign->setWordWrap(true);
        // The stretch of 1 gives spare height to the signature, while the other rows have no
        // stretch of their own.
        verticalLayout->addWidget(userSign, 1);

        // Has to exist before the cell() calls, which append to it.
        userWordLayout = new QHBoxLayout();
        userWordLayout->setObjectName(QStringLiteral("userWordLayout"));
        todayCount = cell(form, 1, QStringLiteral("今日字数"), "todayCount", 75);
        allCount = cell(form, 2, QStringLiteral("总字数"), "allCount", 75);
        followCount = cell(form, 3, QStringLiteral("关注"), "followCount", 50);
        fansCount = cell(form, 4, QStringLiteral("粉丝"), "fansCount", 50);
        verticalLayout->addLayout(userWordLayout);
    }
};

UserMsgWidget::UserMsgWidget(QWidget *parent)
    : InitWidget(parent)
    , ui(std::make_unique<Ui>())
{
    ui->setupUi(this);
    // The badge starts hidden, so its placeholder text does not show before refresh() has read the
    // membership.
    ui->vipLabel->hide();
    ui->userImgView->setCursor(Qt::PointingHandCursor);
    connect(ui->settingButton, &SvgToolButton::clicked, this, &UserMsgWidget::openSettingWindow);
    connect(ui->signButton, &SvgToolButton::clicked, this, &UserMsgWidget::openSignDialog);
    connect(ui->userImgView, &RoundImageView::onClick, this, &UserMsgWidget::openOwnProfile);
}

// An empty function is accepted and makes the button do nothing again, as before registration. The
// same holds for the other two setters.
void UserMsgWidget::setSettingWindowFactory(SettingWindowFactory factory)
{
    settingWindowFactory() = std::move(factory);
}

void UserMsgWidget::setSignDialogFactory(SignDialogFactory factory)
{
    signDialogFactory() = std::move(factory);
}

void UserMsgWidget::openSettingWindow()
{
    if (!settingWindowFactory())
        return;
    // The factory may return null, and then nothing opens. The pointer is neither kept nor deleted
    // here, so the window's lifetime is up to what the factory builds.
    if (QWidget *window = settingWindowFactory()(this))
        window->show();
}

void UserMsgWidget::openSignDialog()
{
    if (!signDialogFactory())
        return;
    PnDialog *dialog = signDialogFactory()(this);
    if (!dialog)
        return;
    // Just below the sign button, in the window's coordinates.
    const QPoint button = ui->signButton->mapTo(window(), QPoint(0, 0));
    // Shifted 5 px to the left and 5 px up into the button's lower edge: for a button at (5, 5)
    // and 24 px high the position is (0, 24).
    dialog->setShowPos(QPoint(button.x() - 5, button.y() + ui->signButton->height() - 5));
    const QPointer<UserMsgWidget> self(this);
    connect(dialog, &QDialog::finished, this, [self, dialog](int result) {
        // Only a signed day takes the red point away.
        if (self && result == QDialog::Accepted && self->ui->signButton->isShowRedPoint())
            self->ui->signButton->setShowRedPoint(false);
        // Deletion is deferred because the dialog is still emitting its own finished signal at
        // this point.
        dialog->deleteLater();
    });
    // Comes after the connect, so the finished signal is caught even if the dialog were to close
    // before this call returns.
    dialog->showWithMask();
}

// Defined here, where Ui is a complete type: the unique_ptr has to delete it, and the header only
// declares it.
UserMsgWidget::~UserMsgWidget() = default;

void UserMsgWidget::setProfileOpener(ProfileOpener opener)
{
    profileOpener() = std::move(opener);
}

void UserMsgWidget::openOwnProfile()
{
    const ProfileOpener &opener = profileOpener();
    if (!opener)
        return;
    QWidget *host = window();
    // The anchor is the avatar's top-left corner in the top-level window's coordinates. Nothing of
    // the card is used after the call, which matters because the opener returns only when the
    // profile has closed.
    opener(CloudUtil::getUserId(), ui->userImgView->mapTo(host, QPoint(0, 0)), host);
}

// Follow and fan counts and the red point are not touched here; they keep what the requests in
// init() last set.
void UserMsgWidget::refresh()
{
    const User user = CloudUtil::getUserMsg();
    ui->userName->setText(user.getName());
    ui->allCount->setText(QString::number(user.getAllCount()));
    // The stored day count belongs to the day in its date field, compared in local time. A count
    // of 800 dated yesterday shows as 0, and so does a count without a valid date.
    const bool today = user.getDayCountDate().toLocalTime().date() == QDate::currentDate();
    ui->todayCount->setText(QString::number(today ? user.getDayCount() : 0));

    const qint64 experience = user.getExperience();
    const int level = Utils::getLevel(experience);
    ui->userLevel->setText(QStringLiteral("LV %1").arg(level));
    // The bar spans the current level only: at level 3 it runs from getLevelExp(2) to
    // getLevelExp(3). The range is set before the value, which would be dropped if it lay outside
    // the old range.
    ui->userExp->setRange(Utils::getLevelExp(level - 1), Utils::getLevelExp(level));
    // Experience is 64-bit and the bar holds an int, so a larger figure is capped: 3000000000
    // becomes 2147483647 instead of wrapping in the cast.
    ui->userExp->setValue(int(qMin<qint64>(experience, std::numeric_limits<int>::max())));
    // %v is the bar's own mark for its current value, and arg() fills only %1: at 120 with a
    // maximum of 300 the text reads "120/300".
    ui->userExp->setFormat(QStringLiteral("%v/%1").arg(ui->userExp->maximum()));

    const QString sign = user.getSign();
    ui->userSign->setText(sign.isEmpty() ? QStringLiteral("这个人很懒，什么都没有留下") : sign);

    const int vip = Utils::vipType(user.getVipOverDate());
    // The first flag is true for each type above none, the second for svip alone. The name's "vip"
    // property and its rainbow colour below follow the same split.
    Utils::setVipLabel(ui->vipLabel, vip > int(VipType::none), vip == int(VipType::svip));
    ui->userName->setProperty("vip", vip > int(VipType::none));
    ui->userName->setShowRainbowColor(vip == int(VipType::svip));
    // Needed for the style sheet to take notice of the changed "vip" property.
    Utils::repolish(ui->userName);

    Utils::downloadUserImg(user.getId(), ui->userImgView);
}

void UserMsgWidget::reloadUser()
{
    QPointer<UserMsgWidget> guard(this);
    CloudUtil::loginToken([guard](bool ok, const QString &message) {
        // Checked before anything else: while the program exits, or once the card is gone, a reply
        // writes no cache row and posts no event.
        if (Utils::isExiting() || !guard)
            return;
        if (ok) {
            // The reply hands over only an outcome and a message, so the new data is read from the
            // stored record.
            const User user = CloudUtil::getUserMsg();
            UserDataCache row;
            row.setId(user.getId());
            row.setName(user.getName());
            row.setNickname(QString());
            row.setUserImgUrl(user.getUserImgUrl());
            // This is the hash of the URL text, not of the picture, so it changes when the URL
            // does.
            row.setUserImgUrlMd5(Utils::md5(user.getUserImgUrl()));
            row.setSex(user.getSex());
            row.setVipOverDate(user.getVipOverDate());
            CacheManager::instance()->saveUserCache(row);
        } else {
            qCDebug(lcMainWindow) << "UserMsgWidget::reloadUser:" << message;
        }
        // Runs after a failed login too: the card then shows the record as it is stored. The event
        // makes other widgets read the record again, such as the capacity card, which has no
        // request of its own.
        guard->refresh();
        EventBus::post(BusEvent::userInfoChanged);
    });
}

void UserMsgWidget::showEvent(QShowEvent *event)
{
    InitWidget::showEvent(event);
    reloadUser();
}

void UserMsgWidget::init()
{
    // Fills the card from the stored record at once, so it does not show placeholders while the
    // two requests are under way.
    refresh();
    const QPointer<UserMsgWidget> self(this);
    CloudUtil::getUserFansAndFollowsCount(CloudUtil::getUserId(), [self](const QJsonValue &data,
                                                                         bool ok,
                                                                         const QString &message) {
        if (!self)
            return;
        // On failure both counts keep their previous text and a toast tells the user. The sign-in
        // query below fails silently instead and leaves the red point as it is.
        if (!ok) {
            DialogUtil::showToast(self, QStringLiteral("获取用户粉丝和关注数量失败，") + message,
                                  ToastType::Error, ToastPos::TopCenter, 4000);
            return;
        }
        // toObject() yields an empty object for any other kind of value, and a missing key reads
        // as 0, so an unexpected reply shows zeros.
        const QJsonObject counts = data.toObject();
        self->ui->fansCount->setText(QString::number(counts.value(u"fansCount").toInteger()));
        self->ui->followCount->setText(QString::number(counts.value(u"followsCount").toInteger()));
    });
    // Compares local dates, not elapsed time: a sign-in at 23:59 yesterday shows the point, one at
    // 00:01 today does not. A record without a valid date counts as not signed in. After this,
    // openSignDialog() takes the point away once its dialog is accepted.
    CloudUtil::getSignInDayCount([self](const SignIn &signIn, bool ok, const QString &) {
        // Until today's sign-in the button carries a red point.
        if (self && ok)
            self->ui->signButton->setShowRedPoint(signIn.getUpdatedAt().toLocalTime().date() !=
                                                  QDate::currentDate());
    });
}
