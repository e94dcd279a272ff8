/*
 * Shows one ranking and fills it by two independent requests, one for the ranked users and one for
 * the signed-in user's place. init sets the title, puts in a provisional own value from the
 * locally known user, connects model, view and delegate, and ends with the first loadData; the
 * refresh button runs loadData again. Replies may come in either order and after the widget is
 * gone, so they reach it through a guarded pointer. Clicks in the list and on the own row both end
 * in the profile dialog.
 */
#include "social/rankwidget.h"

#include "core/utils.h"
#include "net/cloudutil.h"
#include "social/rankitem.h"
#include "social/userdetaildialog.h"
#include "social/userranklistdelegate.h"
#include "ui/framework/dialogutil.h"
#include "ui/framework/entitymodel.h"
#include "ui/framework/loadingdialog.h"
#include "widgets/svgtoolbutton.h"

#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QVBoxLayout>

struct RankWidget::Ui
{
    QVBoxLayout *verticalLayout = nullptr;
    QHBoxLayout *titleLayout = nullptr;
    QLabel *titleLabel = nullptr;
    SvgToolButton *refreshButton = nullptr;
    QListView *rankListView = nullptr;
    QLabel *myPositionLabel = nullptr;
    RankItem *currentUserItem = nullptr;

    void setupUi(QWidget *form)
    {
        form->setObjectName(QStringLiteral("RankWidget"));
        form->resize(295, 426);
        verticalLayout = new QVBoxLayout(form);
        verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
        verticalLayout->setSpacing(0);
        verticalLayout->setContentsMargins(0, 0, 0, 0);
        titleLayout = new QHBoxLayout();
        titleLayout->setObjectName(QStringLiteral("titleLayout"));
        titleLayout->setContentsMargins(10, 10, 10, 10);
        titleLabel = new QLabel(QStringLiteral("今日排行"), form);
        titleLabel->setObjectName(QStringLiteral("titleLabel"));
        titleLayout->addWidget(titleLabel);
        refreshButton = new SvgToolButton(form);
        refreshButton->setObjectName(QStringLiteral("refreshButton"));
        refreshButton->setFixedSize(22, 22);
        refreshButton->setSvgFile(QStringLiteral(":/res/svg/ic_refresh.svg"));
        titleLayout->addWidget(refreshButton);
        verticalLayout->addLayout(titleLayout);
        rankListView = new QListView(form);
        rankListView->setObjectName(QStringLiteral("rankListView"));
        rankListView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        rankListView->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        verticalLayout->addWidget(rankListView);
        myPositionLabel = new QLabel(QStringLiteral("我的位置"), form);
        myPositionLabel->setObjectName(QStringLiteral("myPositionLabel"));
        verticalLayout->addWidget(myPositionLabel);
        currentUserItem = new RankItem(form);
        currentUserItem->setObjectName(QStringLiteral("currentUserItem"));
        currentUserItem->setMinimumSize(0, 40);
        currentUserItem->setMaximumSize(16777215, 40);
        verticalLayout->addWidget(currentUserItem);
    }
};

namespace {
// Gives the pattern that RankItem fills with the value: 5 becomes "LV 5" in the level ranking and
// "5 字" in the others. The level must already be worked out from the experience.
QString formatOf(int rankType)
{
    return rankType == int(RankType::Experience) ? QStringLiteral("LV %1")
                                                 : QStringLiteral("%1 字");
}
} // namespace

RankWidget::RankWidget(QWidget *parent)
    : InitWidget(parent)
    , ui(std::make_unique<Ui>())
    , m_rankModel(new EntityModel<User>())
{
    ui->setupUi(this);
}

RankWidget::~RankWidget()
{
    // The view lets go of the model before the model goes.
    ui->rankListView->setModel(nullptr);
    // The model was created without a parent, so nothing else frees it.
    delete m_rankModel;
}

// Only stores the type. init takes title, provisional value and delegate from it once, while
// loadData reads it on each call, so a change after the first show would load one ranking under
// the title of another.
void RankWidget::setRankType(int rankType)
{
    m_rankType = rankType;
}

RankItem *RankWidget::getCurrentUserItem() const
{
    return ui->currentUserItem;
}

// An unknown type gives an empty string, and init then keeps the title that setupUi has put in.
QString RankWidget::titleOf(int rankType)
{
    switch (rankType) {
    case int(RankType::DayCount):
        return QStringLiteral("今日字数排行");
    case int(RankType::AllCount):
        return QStringLiteral("总字数排行");
    case int(RankType::Experience):
        return QStringLiteral("等级排行");
    default:
        return QString();
    }
}

void RankWidget::init()
{
    const QString title = titleOf(m_rankType);
    if (!title.isEmpty())
        ui->titleLabel->setText(title);

    // The own row shows something before the service answers: the value known locally, with place
    // 0, which RankItem draws as "--".
    const User self = CloudUtil::getUserMsg();
    qint64 value = 0;
    if (m_rankType == int(RankType::DayCount))
        value = self.getDayCount();
    else if (m_rankType == int(RankType::AllCount))
        value = self.getAllCount();
    else
        value = Utils::getLevel(self.getExperience());
    ui->currentUserItem->setData(CloudUtil::getUserId(), 0, value, formatOf(m_rankType));

    connect(ui->refreshButton, &QToolButton::clicked, this, &RankWidget::loadData);
    ui->rankListView->setModel(m_rankModel);
    ui->rankListView->setMouseTracking(true);
    // A view does not take ownership of its delegate; the view as parent frees it.
    auto *delegate = new UserRankListDelegate(m_rankType, ui->rankListView);
    connect(delegate, &InnerButtonItemDelegate::onInnerButtonClicked, this,
            [this](const QModelIndex &index, qsizetype, QRect rect) { openProfile(index, rect); });
    ui->rankListView->setItemDelegate(delegate);
    loadData();
}

void RankWidget::openProfile(const QModelIndex &index, QRect buttonRect)
{
    // The list may have been replaced by a shorter one since the index was made, so the row is
    // checked against the present items.
    if (!index.isValid() || index.row() >= m_rankModel->items.size())
        return;
    // The id is copied out before the dialog opens, because a list reply may replace the items
    // while it is up.
    const qint64 id = m_rankModel->items.at(index.row()).getId();
    QWidget *host = window();
    // The rectangle is in the viewport, where the rows live.
    const QPoint anchor = ui->rankListView->viewport()->mapTo(host, buttonRect.topLeft());
    UserDetailDialog::openFor(id, anchor, host);
}

void RankWidget::loadData()
{
    // The button stays off until the list reply, so clicks cannot start overlapping requests. The
    // reply turns it on again after a failure too.
    ui->refreshButton->setEnabled(false);
    const QPointer<LoadingDialog> spinner(
        DialogUtil::showLoading(this, QStringLiteral("加载中...")));
    const QPointer<RankWidget> self(this);
    const RankType type = RankType(m_rankType);
    Utils::getRankList(
        type, [self, spinner](const QList<User> &users, bool ok, const QString &message) {
            // The reply may come after the widget was destroyed; nothing of it may be touched
            // then.
            if (!self)
                return;
            if (ok) {
                self->m_rankModel->setList(users);
                // Makes the view drop what it kept for the old rows, such as the selection.
                self->ui->rankListView->reset();
                // The list filled the user cache: the own place may show its name now.
                self->ui->currentUserItem->updateView();
            } else {
                // The message may hold text from elsewhere, so the toast shows it as plain text.
                // On failure the old list stays in place.
                const QPointer<ToastDialog> toast =
                    DialogUtil::showToast(self, QStringLiteral("获取列表失败，") + message,
                                          ToastType::Error, ToastPos::TopCenter, 4000);
                if (toast)
                    toast->setTextFormat(Qt::PlainText);
            }
            self->ui->refreshButton->setEnabled(true);
            if (spinner)
                spinner->close();
        });
    // A failure is silent here: the own row keeps what it showed before.
    Utils::getUserRank(type, [self](const QJsonValue &data, bool ok, const QString &) {
        if (!self || !ok)
            return;
        const QJsonObject place = data.toObject();
        // A missing or non-numeric field reads as 0, so a user without a place is drawn as "--".
        const int rankNum = place.value(QStringLiteral("rankNum")).toInt();
        // In the level ranking the service sends experience, which is turned into a level just as
        // init does it; the word counts are shown as they come.
        qint64 value = place.value(QStringLiteral("rankCount")).toInteger();
        if (self->m_rankType == int(RankType::Experience))
            value = Utils::getLevel(value);
        self->ui->currentUserItem->setData(CloudUtil::getUserId(), rankNum, value,
                                           formatOf(self->m_rankType));
    });
}
