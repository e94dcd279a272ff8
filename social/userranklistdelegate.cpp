/*
 * Paints one ranking row by hand on top of what the base delegate draws. paint() takes the User
 * from the model's item role, then uses up one rectangle from both ends: place disc and avatar
 * from the left, the value from the right, and the name with its badge in what remains. The avatar
 * is drawn here but clicked through the inner button, so its place in paint() and in
 * innerButtonInfo() must stay the same. A picture missing from the cache is requested during
 * painting, with a default one drawn meanwhile.
 */
#include "social/userranklistdelegate.h"

#include "core/utils.h"
#include "db/cachemanager.h"
#include "net/user.h"
#include "ui/framework/entitymodel.h"

#include <QAbstractItemView>
#include <QCursor>
#include <QPainter>
#include <QPainterPath>

UserRankListDelegate::UserRankListDelegate(int rankType, QWidget *view)
    : InnerButtonItemDelegate(view)
    , m_rankType(rankType)
    , m_view(view)
{
    // A single button is registered, so innerButtonInfo() can ignore the index it is given.
    addInnerButton(nullptr);
}

QSize UserRankListDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // The height is the avatar's 28 px plus the margins of 6 px above and below that paint() takes
    // off.
    return QSize(100, 40);
}

// Left empty because the button is reported as not visible; paint() draws the avatar in its place.
void UserRankListDelegate::initInnerButtonOption(int, QStyleOptionButton *,
                                                 const QStyleOptionViewItem &,
                                                 const QModelIndex &) const
{}

InnerButtonInfo UserRankListDelegate::innerButtonInfo(int, const QStyleOptionViewItem &,
                                                      const QModelIndex &) const
{
    InnerButtonInfo info;
    // Relative to the row, and equal to avatarRect in paint(): margin 9 plus 26 for the disc gives
    // x = 35, the top margin gives y = 6. Changing one without the other moves the clickable area
    // off the picture.
    info.rect = QRect(35, 6, 28, 28);
    info.alignment = Qt::AlignLeft;
    info.visible = false;
    info.enabled = true;
    info.cursor = Qt::PointingHandCursor;
    return info;
}

void UserRankListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                 const QModelIndex &index) const
{
    QStyleOptionViewItem plain(option);
    // The base class gets a copy without the selected state, so a selected row is not highlighted.
    plain.state &= ~QStyle::State_Selected;
    InnerButtonItemDelegate::paint(painter, plain, index);

    // Checked after the base class has painted, so a row without a User still gets its background.
    if (!index.isValid() || !index.model())
        return;
    const QVariant item = index.data(EntityModel<User>::ItemRole);
    if (!item.canConvert<User>())
        return;
    const User user = item.value<User>();

    painter->save();
    // From here on coordinates count from the row's own corner; restore() at the end undoes this.
    painter->translate(option.rect.topLeft());
    painter->setRenderHint(QPainter::Antialiasing, true);
    // A row of 200 x 40 leaves r at (9, 6) with 182 x 28, just the avatar's height.
    QRect r = QRect(QPoint(0, 0), option.rect.size()).adjusted(9, 6, -9, -6);
    const QColor text = option.palette.color(QPalette::Text);

    // Place: the row's position in the list as the service sent it.
    const QRect disc(r.left(), r.top() + 4, 20, 20);
    painter->setPen(Qt::NoPen);
    painter->setBrush(text);
    painter->setOpacity(0.06);
    painter->drawEllipse(disc);
    painter->setOpacity(1);
    painter->setPen(text);
    painter->setBrush(Qt::NoBrush);
    QFont font = painter->font();
    font.setPixelSize(10);
    painter->setFont(font);
    painter->drawText(disc, Qt::AlignCenter, QString::number(index.row() + 1));

    // Avatar, with a ring that thickens under the cursor.
    r.setLeft(r.left() + 26);
    const QRect avatarRect(r.topLeft(), QSize(28, 28));
    QPixmap avatar = CacheManager::instance()->getUserAvatar(user.getId());
    QPen ring(text);
    painter->setOpacity(0.1);
    if (option.state & QStyle::State_MouseOver) {
        // The rows' rectangles are in the viewport.
        auto *view = qobject_cast<QAbstractItemView *>(m_view);
        const QWidget *area = view ? view->viewport() : m_view;
        const QPoint cursor =
            area ? area->mapFromGlobal(QCursor::pos()) - option.rect.topLeft() : QPoint(-1, -1);
        // Both are relative to the row by now. Without a view the point is (-1, -1), which lies
        // outside the avatar, so the ring stays thin.
        if (avatarRect.contains(cursor)) {
            ring.setWidth(3);
            painter->setOpacity(0.2);
        }
    }
    painter->setPen(ring);
    painter->setBrush(text);
    painter->drawEllipse(avatarRect);
    if (avatar.isNull()) {
        painter->setOpacity(0.5);
        avatar = Utils::defaultAvatar(text, 28);
        Utils::downloadUserImgForIndex(user.getId(), qobject_cast<QAbstractItemView *>(m_view),
                                       index);
    } else {
        painter->setOpacity(1);
    }
    QPainterPath clip;
    clip.addEllipse(avatarRect);
    painter->setClipPath(clip);
    painter->drawPixmap(avatarRect, avatar);
    painter->setClipping(false);
    painter->setOpacity(1);
    // The avatar's 28 px and a gap of 6.
    r.setLeft(r.left() + 34);

    // Value, right-aligned.
    qint64 value = 0;
    if (m_rankType == int(RankType::DayCount))
        value = user.getDayCount();
    else if (m_rankType == int(RankType::AllCount))
        value = user.getAllCount();
    else
        value = Utils::getLevel(user.getExperience());
    const QString valueText = (m_rankType == int(RankType::Experience) ? QStringLiteral("LV %1")
                                                                       : QStringLiteral("%1 字"))
                                  .arg(value);
    painter->setOpacity(0.6);
    painter->drawText(r, Qt::AlignRight | Qt::AlignVCenter, valueText);
    painter->setOpacity(1);
    // Measured while the 10 px font is still set, the one the value was drawn in; the name must
    // end 6 px before it.
    r.setRight(r.right() - (painter->fontMetrics().horizontalAdvance(valueText) + 6));

    // Name, giving way to the badge when both do not fit.
    font.setPixelSize(12);
    painter->setFont(font);
    const int vip = Utils::vipType(user.getVipOverDate());
    const QString name = user.getName();
    int nameWidth = painter->fontMetrics().horizontalAdvance(name);
    const QString badge =
        vip == int(VipType::svip) ? QStringLiteral("SVIP") : QStringLiteral("VIP");
    QFont badgeFont = font;
    badgeFont.setPixelSize(8);
    badgeFont.setWeight(QFont::Bold);
    const int badgeWidth = QFontMetrics(badgeFont).horizontalAdvance(badge);
    // With 100 px left, a name of 80 and a badge text of 20, 14 px remain where 24 are needed. The
    // name is cut to 70, and the badge then fills 76 to 100.
    if (vip > 0 && r.width() - nameWidth - 6 < badgeWidth + 4)
        nameWidth = r.width() - (badgeWidth + 10);
    const QRect nameRect(r.topLeft(), QSize(qMax(0, nameWidth), r.height()));
    if (vip == int(VipType::svip))
        painter->setPen(Utils::rainbowPen(nameRect));
    else if (vip == int(VipType::vip))
        painter->setPen(Qt::red);
    else
        painter->setPen(ring);
    painter->setClipRect(nameRect);
    painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter, name);
    painter->setClipping(false);
    r.setLeft(r.left() + nameWidth + 6);

    if (vip > 0) {
        // 7 px above and below centre the 14 px badge in the 28 px of r.
        const QRect badgeRect(r.left(), r.top() + 7, badgeWidth + 4, 14);
        painter->setPen(Qt::NoPen);
        painter->setBrush(vip == int(VipType::svip) ? QColor(Qt::yellow) : QColor(Qt::red));
        painter->drawRoundedRect(badgeRect, 6, 6);
        painter->setPen(vip == int(VipType::svip) ? QColor(255, 165, 0) : QColor(Qt::white));
        painter->setFont(badgeFont);
        painter->drawText(badgeRect, Qt::AlignCenter, badge);
    }
    painter->restore();
}
