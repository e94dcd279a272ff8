/*
 * Draws one ranking row from the stored id, place, value and number pattern, plus whatever the
 * user cache holds for that id. setData only stores until the widget has been initialised; init
 * then does the first draw, so values may be set at any time before or after the first show. Name,
 * avatar and badge date are read from the cache on each redraw and not kept here, so updateView is
 * worth calling again once the cache has gained the user.
 */
#include "social/rankitem.h"

#include "core/utils.h"
#include "db/cachemanager.h"
#include "db/userdatacache.h"
#include "social/userdetaildialog.h"
#include "widgets/roundimageview.h"
#include "widgets/svglabel.h"

#include <QHBoxLayout>
#include <QLabel>

struct RankItem::Ui
{
    QHBoxLayout *horizontalLayout = nullptr;
    QLabel *rankNumLabel = nullptr;
    RoundImageView *userImgView = nullptr;
    SvgLabel *userName = nullptr;
    QLabel *vipLabel = nullptr;
    QLabel *countLabel = nullptr;

    void setupUi(QWidget *form)
    {
        form->setObjectName(QStringLiteral("RankItem"));
        form->resize(300, 40);
        horizontalLayout = new QHBoxLayout(form);
        horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
        const QMargins margins = horizontalLayout->contentsMargins();
        horizontalLayout->setContentsMargins(margins.left(), 6, margins.right(), 6);
        rankNumLabel = new QLabel(QStringLiteral("38"), form);
        rankNumLabel->setObjectName(QStringLiteral("rankNumLabel"));
        rankNumLabel->setFixedSize(20, 20);
        rankNumLabel->setAlignment(Qt::AlignCenter);
        horizontalLayout->addWidget(rankNumLabel);
        userImgView = new RoundImageView(form);
        userImgView->setObjectName(QStringLiteral("userImgView"));
        userImgView->setFixedSize(28, 28);
        userImgView->setCursor(Qt::PointingHandCursor);
        horizontalLayout->addWidget(userImgView);
        userName = new SvgLabel(form);
        userName->setObjectName(QStringLiteral("userName"));
        userName->setText(QStringLiteral("用户名称"));
        // Another user's name: shown as it is, never as markup.
        userName->setTextFormat(Qt::PlainText);
        userName->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        horizontalLayout->addWidget(userName);
        vipLabel = new QLabel(QStringLiteral("SVIP"), form);
        vipLabel->setObjectName(QStringLiteral("vipLabel"));
        vipLabel->setMaximumHeight(14);
        vipLabel->setMargin(2);
        horizontalLayout->addWidget(vipLabel);
        countLabel = new QLabel(QStringLiteral("123 字"), form);
        countLabel->setObjectName(QStringLiteral("countLabel"));
        countLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The stretch gives the value all spare width; with its right alignment it stays at the
        // row's right edge.
        horizontalLayout->addWidget(countLabel, 1);
    }
};

RankItem::RankItem(QWidget *parent)
    : InitWidget(parent)
    , ui(std::make_unique<Ui>())
{
    ui->setupUi(this);
    ui->vipLabel->hide();
    ui->vipLabel->setProperty("vipLabel", false);
    ui->vipLabel->setProperty("svip", false);
    ui->userName->setProperty("vip", false);
    ui->userName->setShowRainbowColor(false);
    connect(ui->userImgView, &RoundImageView::onClick, this, &RankItem::openProfile);
}

RankItem::~RankItem() = default;

void RankItem::init()
{
    updateView();
}

void RankItem::setData(qint64 userId, int rankNum, qint64 count, const QString &countFormat)
{
    m_userId = userId;
    m_rankNum = rankNum;
    m_count = count;
    m_countFormat = countFormat;
    // Before init the values just wait; init draws them.
    if (getIsInit())
        updateView();
}

void RankItem::updateView()
{
    // Any place below 1 counts as unranked: RankWidget passes 0 until the service has answered.
    ui->rankNumLabel->setText(m_rankNum < 1 ? QStringLiteral("--") : QString::number(m_rankNum));
    // Read at once: a later cache call may evict the row.
    QString url, name;
    QDateTime vipOverDate;
    // Without a cached row the name stays empty and the date invalid, and both are still applied
    // below, so the name of an earlier user is not left standing.
    if (UserDataCache *row = CacheManager::instance()->getUserCache(m_userId)) {
        url = row->userImgUrl();
        name = row->name();
        vipOverDate = row->vipOverDate();
    }
    Utils::setImage(ui->userImgView, url);
    ui->userName->setText(name);
    // The pattern comes from the caller: "LV %1" with the value 12 reads "LV 12".
    ui->countLabel->setText(m_countFormat.arg(m_count));
    const int vip = Utils::vipType(vipOverDate);
    Utils::setVipLabel(ui->vipLabel, vip > int(VipType::none), vip == int(VipType::svip));
    ui->userName->setProperty("vip", vip > int(VipType::none));
    ui->userName->setShowRainbowColor(vip == int(VipType::svip));
    // Qt does not match style sheet selectors anew when a dynamic property changes, so the label
    // is polished again after "vip" was set.
    Utils::repolish(ui->userName);
}

void RankItem::openProfile()
{
    // Ids start at 1; the initial 0 means that no user was set yet.
    if (m_userId < 1)
        return;
    // The anchor must be in the coordinates of the window that hosts the dialog, hence the mapping
    // of the avatar's top left corner.
    QWidget *host = window();
    UserDetailDialog::openFor(m_userId, ui->userImgView->mapTo(host, QPoint(0, 0)), host);
}
