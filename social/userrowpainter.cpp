/*
 * Free functions that paint the shared parts of a user row; they hold no state, and what passes
 * between them goes through the painter and the arguments. A row starts with paintFrame(), whose
 * render hints stay on for what follows; avatar() supplies the picture for paintAvatar(), and
 * namePen() the pen for the name.
 */
#include "social/userrowpainter.h"

#include "core/utils.h"
#include "db/cachemanager.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionViewItem>

namespace UserRowPainter {

void paintFrame(QPainter *painter, const QStyleOptionViewItem &option)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setOpacity(0.05);
    QPen separator = painter->pen();
    separator.setWidthF(0.2);
    painter->setPen(separator);
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->restore();
    // Set after restore(), which would otherwise drop them again.
    painter->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);

    const QWidget *widget = option.widget;
    // An option without a widget falls back on the application's style.
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewRow, &option, painter, widget);
}

QPixmap avatar(qint64 userId, const QColor &text, QAbstractItemView *view, const QModelIndex &index,
               bool *cached)
{
    const QPixmap picture = CacheManager::instance()->getUserAvatar(userId);
    *cached = !picture.isNull();
    if (*cached)
        return picture;
    // Reached again by each repaint until the cache has the picture.
    Utils::downloadUserImgForIndex(userId, view, index);
    return Utils::defaultAvatar(text, 40);
}

void paintAvatar(QPainter *painter, const QRect &box, const QPixmap &picture,
                 const QColor &background, bool faint)
{
    painter->setOpacity(faint ? 0.5 : 1);
    QPainterPath clip;
    clip.addRoundedRect(box, 5, 5);
    painter->setPen(Qt::NoPen);
    painter->setBrush(background);
    painter->drawPath(clip);
    // The same path fills the background and clips the picture, so their corners match.
    painter->setClipPath(clip);
    painter->drawPixmap(box, picture);
    painter->setClipping(false);
}

QPen namePen(int vipType, const QPoint &topLeft, int nameWidth, const QColor &text)
{
    if (vipType == int(VipType::svip))
        return Utils::rainbowPen(QRect(topLeft, QSize(nameWidth, 16)));
    if (vipType == int(VipType::vip))
        return QPen(QColor(Qt::red));
    return QPen(text);
}

} // namespace UserRowPainter
