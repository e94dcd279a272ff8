/*
 * Shows one user's profile in a blocking dialog laid over its host window. openFor creates, runs
 * and deletes it; init first draws what is known locally and then sends independent requests for
 * the profile, the counters, the day's curve, the follow state and the first page of posts. Each
 * reply updates only its own part, in whatever order the replies arrive, and checks a guarded
 * pointer because the dialog may be gone by then. m_user is the shared state: showUserInfo draws
 * from it, and the follow and chat actions take the name from it. Following and chatting are
 * announced on the event bus.
 */
#include "social/userdetaildialog.h"

#include "core/busevent.h"
#include "core/eventbus.h"
#include "core/utils.h"
#include "db/cachemanager.h"
#include "db/userdatacache.h"
#include "net/cloudutil.h"
#include "net/userlive.h"
#include "social/userlivedelegate.h"
#include "social/userlivemodel.h"
#include "ui/framework/dialogutil.h"
#include "ui/framework/loadingdialog.h"
#include "ui/framework/titlebar.h"
#include "widgets/curvechartview.h"
#include "widgets/roundimageview.h"
#include "widgets/svglabel.h"

#include <QButtonGroup>
#include <QDate>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

// Holds plain pointers only. The widgets belong to the dialog through their Qt parents, so
// destroying this struct frees none of them.
struct UserDetailDialog::Ui
{
    QVBoxLayout *userDetailLayout = nullptr;
    TitleBar *titleBar = nullptr;
    QLabel *titleLabel = nullptr;
    QVBoxLayout *mainLayout = nullptr;
    RoundImageView *userImg = nullptr;
    QPushButton *sendMessage = nullptr;
    QPushButton *followUser = nullptr;
    SvgLabel *userName = nullptr;
    QLabel *userSex = nullptr;
    QLabel *vipLabel = nullptr;
    QLabel *onlineLabel = nullptr;
    QLabel *userLevel = nullptr;
    QProgressBar *userExp = nullptr;
    QLabel *userSign = nullptr;
    QWidget *userWordMsgWidget = nullptr;
    QLabel *todayCount = nullptr;
    QLabel *allCount = nullptr;
    QLabel *followCount = nullptr;
    QLabel *fansCount = nullptr;
    QPushButton *userMsgTab = nullptr;
    QPushButton *userLiveTab = nullptr;
    QButtonGroup *tabButtonGroup = nullptr;
    QStackedWidget *stackedWidget = nullptr;
    QWidget *detailPage = nullptr;
    QLabel *userIdLabel = nullptr;
    QLabel *qqLabel = nullptr;
    QLabel *wxLabel = nullptr;
    QLabel *smallLabel_1 = nullptr;
    QLabel *todayTotalTimeLabel = nullptr;
    QLabel *todayAvgSpeedLabel = nullptr;
    QLabel *smallLabel_2 = nullptr;
    CurveChartView *todayTrendChatVIew = nullptr;
    QWidget *userLivePage = nullptr;
    QListView *liveListView = nullptr;

    // The name becomes the object name, by which style sheets can select the label.
    static QLabel *label(QWidget *parent, const char *name, const QString &text)
    {
        auto *label = new QLabel(text, parent);
        label->setObjectName(QLatin1String(name));
        return label;
    }

    // A value of the detail page; what users typed is never read as markup.
    static QLabel *value(QWidget *parent, const char *name, const QString &text)
    {
        QLabel *l = label(parent, name, text);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        l->setTextFormat(Qt::PlainText);
        return l;
    }

    static QFormLayout *form(QVBoxLayout *into, int rowSpacing)
    {
        auto *layout = new QFormLayout();
        layout->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
        // A negative spacing keeps the default of the style; the id form passes -1 for that.
        if (rowSpacing >= 0)
            layout->setVerticalSpacing(rowSpacing);
        into->addLayout(layout);
        return layout;
    }

    // Adds a column with a caption above a number and returns the number's label, which is what
    // changes later. The columns are children of userWordMsgWidget, so that widget must exist
    // before the first call.
    QLabel *counter(QHBoxLayout *row, int number, const QString &title, const char *name,
                    QSize minimum)
    {
        auto *column = new QWidget(userWordMsgWidget);
        column->setObjectName(QStringLiteral("w%1").arg(number));
        column->setMinimumSize(minimum);
        auto *layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        // The name is left empty here because the numbered one follows at once.
        QLabel *caption = label(column, "", title);
        caption->setObjectName(QStringLiteral("title%1").arg(number));
        caption->setEnabled(false);
        caption->setAlignment(Qt::AlignCenter);
        QLabel *count = label(column, name, QStringLiteral("0"));
        count->setAlignment(Qt::AlignCenter);
        layout->addWidget(caption);
        layout->addWidget(count);
        row->addWidget(column);
        return count;
    }

    void setupUi(QDialog *dialog)
    {
        dialog->setObjectName(QStringLiteral("UserDetailDialog"));
        dialog->setFixedSize(300, 540);
        dialog->setWindowTitle(QStringLiteral("用户资料"));
        userDetailLayout = new QVBoxLayout(dialog);
        userDetailLayout->setObjectName(QStringLiteral("userDetailLayout"));
        userDetailLayout->setContentsMargins(0, 0, 0, 0);
        userDetailLayout->setSpacing(0);

        titleBar = new TitleBar(dialog);
        titleBar->setObjectName(QStringLiteral("titleBar"));
        titleBar->setFixedHeight(30);
        titleLabel = label(titleBar, "titleLabel", QStringLiteral("用户资料"));
        titleLabel->setIndent(10);
        titleLabel->setGeometry(-10, 10, 61, 16);
        userDetailLayout->addWidget(titleBar);

        mainLayout = new QVBoxLayout();
        mainLayout->setObjectName(QStringLiteral("mainLayout"));
        mainLayout->setSpacing(6);
        mainLayout->setContentsMargins(10, 10, 10, 10);
        userDetailLayout->addLayout(mainLayout);

        auto *userImgLayout = new QHBoxLayout();
        userImgLayout->setObjectName(QStringLiteral("userImgLayout"));
        userImgLayout->setSpacing(2);
        userImg = new RoundImageView(dialog);
        userImg->setObjectName(QStringLiteral("userImg"));
        userImg->setFixedSize(44, 44);
        userImgLayout->addWidget(userImg);
        userImgLayout->addStretch(1);
        sendMessage = new QPushButton(QStringLiteral("发送消息"), dialog);
        sendMessage->setObjectName(QStringLiteral("sendMessage"));
        sendMessage->setMinimumWidth(75);
        // Both action buttons start disabled; they are released once it is known that the profile
        // belongs to somebody else.
        sendMessage->setEnabled(false);
        followUser = new QPushButton(QStringLiteral("关注"), dialog);
        followUser->setObjectName(QStringLiteral("followUser"));
        followUser->setMinimumWidth(75);
        followUser->setEnabled(false);
        userImgLayout->addWidget(sendMessage);
        userImgLayout->addWidget(followUser);
        mainLayout->addLayout(userImgLayout);

        auto *userNameLayout = new QHBoxLayout();
        userNameLayout->setObjectName(QStringLiteral("userNameLayout"));
        userNameLayout->setSpacing(4);
        userName = new SvgLabel(dialog);
        userName->setObjectName(QStringLiteral("userName"));
        userName->setTextFormat(Qt::PlainText);
        userName->setText(QStringLiteral("用户姓名"));
        userSex = label(dialog, "userSex", QString());
        userSex->setFixedSize(16, 16);
        userSex->setScaledContents(true);
        userSex->setPixmap(Utils::svgPixmap(QStringLiteral(":/res/svg/ic_man.svg"), QSize(16, 16)));
        vipLabel = label(dialog, "vipLabel", QStringLiteral("SVIP"));
        vipLabel->setMaximumHeight(14);
        vipLabel->setMargin(2);
        onlineLabel = label(dialog, "onlineLabel", QStringLiteral("在线"));
        onlineLabel->setMaximumHeight(14);
        userNameLayout->addWidget(userName);
        userNameLayout->addWidget(userSex);
        userNameLayout->addWidget(vipLabel);
        userNameLayout->addWidget(onlineLabel);
        userNameLayout->addStretch(1);
        mainLayout->addLayout(userNameLayout);

        auto *userExpLayout = new QHBoxLayout();
        userExpLayout->setObjectName(QStringLiteral("userExpLayout"));
        userExpLayout->setSpacing(4);
        userLevel = label(dialog, "userLevel", QStringLiteral("LV 1"));
        userExp = new QProgressBar(dialog);
        userExp->setObjectName(QStringLiteral("userExp"));
        userExp->setMinimumWidth(140);
        userExp->setFixedHeight(10);
        userExp->setTextVisible(true);
        userExpLayout->addWidget(userLevel);
        userExpLayout->addWidget(userExp);
        userExpLayout->addStretch(1);
        mainLayout->addLayout(userExpLayout);

        // The signature is the user's own text: selectable, never markup.
        userSign = label(dialog, "userSign", QStringLiteral("签名"));
        userSign->setTextFormat(Qt::PlainText);
        userSign->setMaximumHeight(60);
        userSign->setWordWrap(true);
        userSign->setTextInteractionFlags(Qt::TextSelectableByMouse);
        mainLayout->addWidget(userSign);

        userWordMsgWidget = new QWidget(dialog);
        userWordMsgWidget->setObjectName(QStringLiteral("userWordMsgWidget"));
        auto *wordLayout = new QHBoxLayout(userWordMsgWidget);
        wordLayout->setContentsMargins(0, 0, 0, 0);
        todayCount = counter(wordLayout, 1, QStringLiteral("今日字数"), "todayCount", {75, 40});
        allCount = counter(wordLayout, 2, QStringLiteral("总字数"), "allCount", {75, 40});
        followCount = counter(wordLayout, 3, QStringLiteral("关注"), "followCount", {50, 40});
        fansCount = counter(wordLayout, 4, QStringLiteral("粉丝"), "fansCount", {50, 40});
        mainLayout->addWidget(userWordMsgWidget);

        auto *bottomLayout = new QVBoxLayout();
        bottomLayout->setObjectName(QStringLiteral("bottomLayout"));
        bottomLayout->setSpacing(0);
        auto *tabButtonLayout = new QHBoxLayout();
        tabButtonLayout->setObjectName(QStringLiteral("tabButtonLayout"));
        tabButtonLayout->setSpacing(0);
        tabButtonGroup = new QButtonGroup(dialog);
        tabButtonGroup->setObjectName(QStringLiteral("tabButtonGroup"));
        tabButtonGroup->setExclusive(true);
        // Only creates the button and lays it out. Joining the button group is left to init, which
        // also gives each tab its page number.
        const auto tab = [&](const char *name, const QString &text) {
            auto *button = new QPushButton(text, dialog);
            button->setObjectName(QLatin1String(name));
            button->setCheckable(true);
            button->setMinimumHeight(26);
            button->setMaximumWidth(70);
            tabButtonLayout->addWidget(button);
            return button;
        };
        userMsgTab = tab("userMsgTab", QStringLiteral("资料"));
        userMsgTab->setChecked(true);
        userLiveTab = tab("userLiveTab", QStringLiteral("动态"));
        tabButtonLayout->addStretch(1);
        bottomLayout->addLayout(tabButtonLayout);

        stackedWidget = new QStackedWidget(dialog);
        stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
        detailPage = new QWidget(stackedWidget);
        detailPage->setObjectName(QStringLiteral("detailPage"));
        auto *detailLayout = new QVBoxLayout(detailPage);
        detailLayout->setSpacing(10);
        detailLayout->setContentsMargins(10, 10, 10, 0);
        QFormLayout *idForm = form(detailLayout, -1);
        userIdLabel = value(detailPage, "userIdLabel", QString());
        idForm->addRow(QStringLiteral("用户ID"), userIdLabel);
        QFormLayout *contactForm = form(detailLayout, 4);
        qqLabel = value(detailPage, "qqLabel", QStringLiteral("无"));
        wxLabel = value(detailPage, "wxLabel", QStringLiteral("无"));
        contactForm->addRow(QStringLiteral("QQ号"), qqLabel);
        contactForm->addRow(QStringLiteral("微信号"), wxLabel);
        QFormLayout *todayForm = form(detailLayout, 4);
        // Added without a field, so the note spans both columns of the form.
        smallLabel_1 = label(detailPage, "smallLabel_1", QStringLiteral("数据仅供参考"));
        smallLabel_1->setEnabled(false);
        todayForm->addRow(smallLabel_1);
        todayTotalTimeLabel = value(detailPage, "todayTotalTimeLabel", QStringLiteral("无"));
        todayAvgSpeedLabel = value(detailPage, "todayAvgSpeedLabel", QStringLiteral("无"));
        todayForm->addRow(QStringLiteral("今日总用时"), todayTotalTimeLabel);
        todayForm->addRow(QStringLiteral("今日平均速度"), todayAvgSpeedLabel);
        auto *trendLayout = new QVBoxLayout();
        trendLayout->setSpacing(4);
        smallLabel_2 = label(detailPage, "smallLabel_2", QStringLiteral("今日码字趋势"));
        smallLabel_2->setEnabled(false);
        todayTrendChatVIew = new CurveChartView(detailPage);
        todayTrendChatVIew->setObjectName(QStringLiteral("todayTrendChatVIew"));
        trendLayout->addWidget(smallLabel_2);
        trendLayout->addWidget(todayTrendChatVIew, 1);
        detailLayout->addLayout(trendLayout, 1);
        // The order of the pages matters: details become index 0 and posts index 1, the ids that
        // init gives to the tab buttons.
        stackedWidget->addWidget(detailPage);

        userLivePage = new QWidget(stackedWidget);
        userLivePage->setObjectName(QStringLiteral("userLivePage"));
        auto *liveLayout = new QVBoxLayout(userLivePage);
        liveLayout->setContentsMargins(0, 0, 0, 0);
        liveLayout->setSpacing(0);
        liveListView = new QListView(userLivePage);
        liveListView->setObjectName(QStringLiteral("liveListView"));
        liveListView->setFrameShape(QFrame::NoFrame);
        liveListView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        liveListView->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        liveLayout->addWidget(liveListView);
        stackedWidget->addWidget(userLivePage);
        stackedWidget->setCurrentIndex(0);
        bottomLayout->addWidget(stackedWidget, 1);
        mainLayout->addLayout(bottomLayout, 1);
    }
};

namespace {
// Compares dates in local time, since the day turns over at the user's midnight: 20:00 UTC on the
// 1st is already 04:00 on the 2nd at UTC+8. An invalid time has no valid date and is never today.
bool isToday(const QDateTime &time)
{
    return time.toLocalTime().date() == QDate::currentDate();
}
} // namespace

UserDetailDialog::UserDetailDialog(qint64 userId, QPoint anchorPos, QWidget *parent)
    : PnDialog(parent, Qt::SubWindow | Qt::FramelessWindowHint | Qt::WindowCloseButtonHint, false,
               true)
    , ui(std::make_unique<Ui>())
    , m_userId(userId)
    , m_anchorPos(anchorPos)
{
    ui->setupUi(this);
    // Inside its host the dialog is a child widget: its sheet paints the background.
    setAttribute(Qt::WA_StyledBackground, true);
    setTitleBar(ui->titleBar, ui->titleLabel);
    setCloseOnMaskPress(true);
    loadStyle();
    // The destructor undoes this subscription, so that the bus does not call a deleted dialog.
    EventBus::subscribe(this, {BusEvent::skinChanged});
}

UserDetailDialog::~UserDetailDialog()
{
    EventBus::unsubscribe(this);
}

void UserDetailDialog::openFor(qint64 userId, QPoint anchorPos, QWidget *window)
{
    // On the heap: should the window go while the dialog blocks, the dialog
    // is taken off it and deleted here, once.
    const QPointer<UserDetailDialog> dialog(new UserDetailDialog(userId, anchorPos, window));
    dialog->open();
    // If the window has destroyed the dialog meanwhile, the guarded pointer is null and the delete
    // does nothing.
    delete dialog.data();
}

void UserDetailDialog::loadStyle()
{
    Utils::loadQssList(this,
                       {QStringLiteral("main.qss"), QStringLiteral("dialog/userdetaldialog.qss")});
    Utils::setHideBorder(this, false);
}

void UserDetailDialog::onEventBus(int event, void *)
{
    if (event == BusEvent::skinChanged)
        loadStyle();
}

void UserDetailDialog::toast(const QString &text, int type)
{
    // Messages may carry what the service echoed back: shown as text.
    const QPointer<ToastDialog> shown =
        DialogUtil::showToast(this, text, type, ToastPos::TopCenter, 4000);
    if (shown)
        shown->setTextFormat(Qt::PlainText);
}

// Sets up what needs the finished dialog, then loads. Local data is drawn before any request goes
// out, so the dialog is not blank while the service is asked.
void UserDetailDialog::init()
{
    // A null point means that no anchor was given. Otherwise the dialog is shifted so that its own
    // avatar lies over the clicked one: the avatar sits 10 to the right and 40 down (title bar 30,
    // margin 10), so an anchor of (100, 200) puts the dialog at (89, 159) and its avatar at (99,
    // 199), before any correction to keep it inside the parent.
    if (!m_anchorPos.isNull())
        moveInsideParent(QPoint(m_anchorPos.x() - 11, m_anchorPos.y() - 41));

    // The ids double as page indexes, because idClicked is connected straight to setCurrentIndex.
    ui->tabButtonGroup->addButton(ui->userMsgTab, 0);
    ui->tabButtonGroup->addButton(ui->userLiveTab, 1);
    connect(ui->tabButtonGroup, &QButtonGroup::idClicked, ui->stackedWidget,
            &QStackedWidget::setCurrentIndex);
    connect(ui->sendMessage, &QPushButton::clicked, this, &UserDetailDialog::startChat);
    connect(ui->followUser, &QPushButton::clicked, this, &UserDetailDialog::toggleFollow);

    const bool self = m_userId == CloudUtil::getUserId();
    if (self) {
        // The own profile comes from the signed-in user's data, which also has the counts and the
        // experience; the cache branch fills only a few fields.
        m_user = CloudUtil::getUserMsg();
    } else if (UserDataCache *row = CacheManager::instance()->getUserCache(m_userId)) {
        // The fields are copied into m_user at once and the row is not kept. What the row does not
        // supply stays at its default until the reply brings the full user.
        m_user.setId(row->id().toLongLong());
        m_user.setName(row->name());
        m_user.setUserImgUrl(row->userImgUrl());
        // A column without a value must not overwrite the default, so sex and date are taken only
        // when valid.
        if (row->sex().isValid())
            m_user.setSex(row->sex().toBool());
        if (row->vipOverDate().isValid())
            m_user.setVipOverDate(row->vipOverDate());
    }
    showUserInfo();
    // showUserInfo has just enabled both buttons for another user's profile. They are switched off
    // again after it, not before, so that they stay off while the profile is loading.
    ui->followUser->setEnabled(false);
    ui->sendMessage->setEnabled(false);

    const QPointer<LoadingDialog> loading(
        DialogUtil::showLoading(this, QStringLiteral("加载中...")));
    // All callbacks below share this guard; closing the dialog early simply makes them return.
    const QPointer<UserDetailDialog> guard(this);

    Utils::getUserInfo(
        m_userId, [guard, loading](const User &user, bool ok, const QString &message) {
            if (!guard)
                return;
            if (ok) {
                guard->m_user = user;
                guard->showUserInfo();
            } else {
                guard->toast(QStringLiteral("获取用户信息失败，") + message, ToastType::Error);
            }
            // Done after a failure as well: following and chatting need only the id, which is
            // known without the profile.
            const bool other = guard->m_userId != CloudUtil::getUserId();
            guard->ui->followUser->setEnabled(other);
            guard->ui->sendMessage->setEnabled(other);
            if (loading)
                loading->close();
        });

    CloudUtil::getUserFansAndFollowsCount(
        m_userId, [guard](const QJsonValue &data, bool ok, const QString &message) {
            if (!guard)
                return;
            // On failure the zeros from setupUi stay in the two labels.
            if (!ok) {
                guard->toast(QStringLiteral("获取用户粉丝和关注数量失败，") + message,
                             ToastType::Error);
                return;
            }
            const QJsonObject counts = data.toObject();
            guard->ui->fansCount->setText(
                QString::number(counts.value(QStringLiteral("fansCount")).toInteger()));
            guard->ui->followCount->setText(
                QString::number(counts.value(QStringLiteral("followsCount")).toInteger()));
        });

    CloudUtil::getUserTodayRecord(
        m_userId, [guard](const QJsonValue &data, bool ok, const QString &) {
            // A failure is not reported: the curve is an extra and just stays without new points.
            if (!guard || !ok)
                return;
            guard->ui->todayTrendChatVIew->setXAxisInterval(2);
            guard->ui->todayTrendChatVIew->setPoints(todayCurve(data.toObject()));
        });

    // Nobody follows themselves, so the question is asked for other users only. If it fails, the
    // button keeps the text "关注".
    if (!self) {
        CloudUtil::isFriend(m_userId, [guard](const QJsonValue &data, bool ok, const QString &) {
            if (!guard || !ok)
                return;
            guard->m_isFollowed = JsonEntity::toBool(data);
            guard->showFollowText();
        });
    }

    // Model and delegate get the view as parent because the view does not own what it is given.
    // Both must exist before loadNextLivePage, which takes its offset from the model.
    m_liveModel = new UserLiveModel(ui->liveListView);
    m_liveDelegate = new UserLiveDelegate(ui->liveListView);
    ui->liveListView->setModel(m_liveModel);
    ui->liveListView->setItemDelegate(m_liveDelegate);
    QScrollBar *bar = ui->liveListView->verticalScrollBar();
    // Reaching the bottom asks for the next page. Repeated signals do no harm, as loadNextLivePage
    // returns while a request is running or after the last page.
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
        if (value == bar->maximum())
            loadNextLivePage();
    });
    loadNextLivePage();
}

// The button names what a click will do and not the present state: a followed user gets "取消关注".
void UserDetailDialog::showFollowText()
{
    ui->followUser->setText(m_isFollowed ? QStringLiteral("取消关注") : QStringLiteral("关注"));
}

// Redraws everything that comes from m_user. It runs first with the local, possibly partial data
// and again with the service's answer, so every field has to cope with defaults.
void UserDetailDialog::showUserInfo()
{
    const User &u = m_user;
    ui->userName->setText(u.getName());
    ui->allCount->setText(QString::number(u.getAllCount()));
    // The day count belongs to the date stored with it; a count left from an earlier day is shown
    // as 0.
    ui->todayCount->setText(QString::number(isToday(u.getDayCountDate()) ? u.getDayCount() : 0));

    // Kept in 64 bits until it has been clamped between the bounds of the level, so that the
    // conversion to int for the bar cannot wrap around.
    const qint64 experience = u.getExperience();
    const int level = Utils::getLevel(experience);
    ui->userLevel->setText(QStringLiteral("LV %1").arg(level));
    const int low = Utils::getLevelExp(level - 1);
    const int high = Utils::getLevelExp(level);
    ui->userExp->setRange(low, high);
    // A value outside the range would leave the bar's old value standing.
    ui->userExp->setValue(int(qBound(qint64(low), experience, qint64(high))));
    // The bar itself replaces %v with its current value, while arg() fills only %1: with an upper
    // bound of 500 and an experience of 320 the text is "320/500".
    ui->userExp->setFormat(QStringLiteral("%v/%1").arg(high));

    const QString sign = u.getSign();
    ui->userSign->setText(sign.isEmpty() ? QStringLiteral("这个人很懒，什么都没有留下") : sign);
    ui->userSex->setPixmap(Utils::svgPixmap(u.getSex() ? QStringLiteral(":/res/svg/ic_woman.svg")
                                                       : QStringLiteral(":/res/svg/ic_man.svg"),
                                            QSize(16, 16)));

    const int vip = Utils::vipType(u.getVipOverDate());
    Utils::setVipLabel(ui->vipLabel, vip > int(VipType::none), vip == int(VipType::svip));
    ui->userName->setProperty("vip", vip > int(VipType::none));
    ui->userName->setShowRainbowColor(vip == int(VipType::svip));
    // The "vip" property takes effect in style sheet rules only after the label is polished again.
    Utils::repolish(ui->userName);

    Utils::downloadUserImg(u.getId(), ui->userImg);
    ui->onlineLabel->setVisible(u.getOnline());

    // On the own profile both buttons stay off: one can neither follow nor message oneself.
    const bool other = m_userId != CloudUtil::getUserId();
    ui->followUser->setEnabled(other);
    ui->sendMessage->setEnabled(other);

    ui->userIdLabel->setText(QString::number(u.getId()));
    const QString qq = u.getQQ();
    const QString wx = u.getWeiXin();
    ui->qqLabel->setText(qq.isEmpty() ? QStringLiteral("无") : qq);
    ui->wxLabel->setText(wx.isEmpty() ? QStringLiteral("无") : wx);
    ui->todayTotalTimeLabel->setText(todayTimeText(u));
    ui->todayAvgSpeedLabel->setText(todaySpeedText(u));
}

// Gives the day's writing time in its two largest fitting units, or "无" when the stored time is
// from another day.
QString UserDetailDialog::todayTimeText(const User &user)
{
    if (!isToday(user.getDayCountDate()))
        return QStringLiteral("无");
    // The time is in milliseconds, and a negative one counts as 0. For example, 125000 gives 125
    // seconds and 2 minutes, shown as "2 分 5 秒"; 5025000 gives 83 minutes and 1 hour, shown as "1
    // 小时 23 分" with the seconds dropped.
    const qint64 s = qMax<qint64>(0, user.getUseTime()) / 1000;
    const qint64 m = s / 60;
    const qint64 h = m / 60;
    if (h > 0)
        return QString::number(h % 24) + QStringLiteral(" 小时 ") + QString::number(m - 60 * h) +
               QStringLiteral(" 分");
    return QString::number(m) + QStringLiteral(" 分 ") + QString::number(s - 60 * m) +
           QStringLiteral(" 秒");
}

// Words per hour of writing time, cut to a whole number. 1500 words in 1800000 ms, which is half
// an hour, give 3000.
QString UserDetailDialog::todaySpeedText(const User &user)
{
    const qint64 useTime = user.getUseTime();
    const qint64 words = user.getDayCount();
    // Without time the division below has no meaning, and without words there is no speed to show.
    // The date check keeps out figures of an earlier day.
    if (useTime <= 0 || words == 0 || !isToday(user.getDayCountDate()))
        return QStringLiteral("无");
    const float speed = float(words) / (float(useTime) / 3600000.0f);
    // Converting a float that does not fit into qint64 is undefined, so anything infinite or near
    // the 64-bit limit becomes 0. fabs covers a negative word count as well.
    const qint64 perHour = std::isfinite(speed) && std::fabs(speed) < 9.0e18f ? qint64(speed) : 0;
    return QStringLiteral("%1 字/时").arg(perHour);
}

// Turns the words per instant into a rising total over the day. The keys are milliseconds since
// the epoch written as text, the values the words added then. With 300 at 09 and 200 at 10 the
// points are 300, 500 and a closing 500 at "24".
QList<ChartPoint> UserDetailDialog::todayCurve(const QJsonObject &record)
{
    QList<ChartPoint> points;
    qint64 total = 0;
    // keys() is in ascending text order: the time order for instants of one length.
    const QStringList keys = record.keys();
    for (const QString &key : keys) {
        bool ok = false;
        const qint64 instant = key.toLongLong(&ok);
        if (!ok)
            continue; // not an instant: nothing to place on the day's axis
        const QString label =
            QDateTime::fromMSecsSinceEpoch(instant).toLocalTime().toString(QStringLiteral("HH"));
        // The total is carried from key to key, so the order of the keys decides the shape of the
        // curve. A skipped key adds nothing to it.
        total += record.value(key).toInteger();
        points.append({label, total, QStringLiteral("至 ") + label + QStringLiteral(" 时")});
    }
    // Carries the last total to the end of the day. An empty record thus still yields one point,
    // with the value 0.
    points.append({QStringLiteral("24"), total, QStringLiteral("至 24 时")});
    return points;
}

// Follows or unfollows according to the state at the click. The state, the button and the bus are
// updated only after the service has agreed, so a failure leaves everything as it was.
void UserDetailDialog::toggleFollow()
{
    const QPointer<LoadingDialog> loading(
        DialogUtil::showLoading(this, QStringLiteral("请稍后...")));
    const QPointer<UserDetailDialog> guard(this);
    // Remembered by value: the answer to isFriend may change m_isFollowed before this reply
    // arrives, and the result must match what was asked.
    const bool unfollow = m_isFollowed;
    CloudUtil::addOrDeleteUserFriend(
        m_userId, unfollow, [guard, loading, unfollow](bool ok, const QString &message) {
            if (!guard)
                return;
            if (ok) {
                guard->m_isFollowed = !unfollow;
                guard->showFollowText();
                const User &u = guard->m_user;
                // Lives only until the end of this block, and the bus gets its address: a receiver
                // has to copy what it needs and must not keep the pointer.
                QJsonObject friendJson{
                    {QStringLiteral("id"), guard->m_userId},
                    {QStringLiteral("name"), u.getName()},
                    {QStringLiteral("userImgUrl"), u.getUserImgUrl()},
                    {QStringLiteral("vipOverDate"), u.getVipOverDate().toMSecsSinceEpoch()},
                    {QStringLiteral("isOnline"), u.getOnline()}};
                EventBus::post(guard->m_isFollowed ? BusEvent::userFollowed
                                                   : BusEvent::userUnfollowed,
                               &friendJson);
                // Checked again because a receiver of the event may have closed or destroyed the
                // dialog.
                if (guard)
                    guard->toast(guard->m_isFollowed ? QStringLiteral("关注成功")
                                                     : QStringLiteral("取消关注成功"),
                                 ToastType::Success);
            } else {
                // Both values go in by one arg() call, so a "%1" inside the message is not taken
                // for a placeholder. A failed unfollow reads "取消关注失败", a failed follow "关注失败".
                guard->toast(QStringLiteral("%1关注失败，%2")
                                 .arg(unfollow ? QStringLiteral("取消") : QString(), message),
                             ToastType::Error);
            }
            if (loading)
                loading->close();
        });
}

// Hands the id and the name to whoever opens chats, then closes. The name is empty when neither
// the cache nor the service has supplied one.
void UserDetailDialog::startChat()
{
    QJsonObject peer{{QStringLiteral("id"), m_userId}, {QStringLiteral("name"), m_user.getName()}};
    EventBus::post(BusEvent::startChat, &peer);
    close();
}

// Asks for the next 20 posts, starting after those already in the model: offsets 0, 20, 40 and so
// on.
void UserDetailDialog::loadNextLivePage()
{
    // Two requests at once would use the same offset and add the same posts twice.
    if (m_isLiveLoading)
        return;
    m_isLiveLoading = true;
    // Covers only the page of posts, so the details remain readable meanwhile.
    const QPointer<LoadingDialog> loading(
        DialogUtil::showLoading(ui->userLivePage, QStringLiteral("加载中...")));
    const QPointer<UserDetailDialog> guard(this);
    CloudUtil::getUserLive(
        m_userId, int(m_liveModel->lives.size()), 20,
        [guard, loading](const QList<UserLive> &lives, bool ok, const QString &message) {
            if (!guard)
                return;
            // Only a page with posts clears the loading flag. An empty page means the end was
            // reached, and leaving the flag set stops further requests.
            if (ok && !lives.isEmpty()) {
                UserLiveModel *model = guard->m_liveModel;
                // Taken before the append, so that the rows reported to the view are the new ones:
                // 15 posts added to 20 are reported as 15 rows from row 20.
                const int first = int(model->lives.size());
                model->lives.append(lives);
                model->insertRows(first, int(lives.size()));
                guard->m_isLiveLoading = false;
            } else if (!ok) {
                // No further page is asked for while the dialog stays open.
                guard->toast(QStringLiteral("获取用户动态失败，") + message, ToastType::Error);
            }
            if (loading)
                loading->close();
        });
}
