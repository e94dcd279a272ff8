/*
 * Draws a user's round avatar in a list row from the cached picture, or from a default head while
 * requesting a download for that row's index.
 */
#include "net/listavatar.h"

#include "core/utils.h"
#include "db/cachemanager.h"

#include <QPainter>
#include <QPainterPath>

namespace ListAvatar {

void paintRound(QPainter *painter, const QRect &circle, qint64 userId, const QColor &color,
                QAbstractItemView *view, const QModelIndex &index)
{
    painter->setOpacity(0.1);
    painter->drawEllipse(circle);
    QPixmap avatar = CacheManager::instance()->getUserAvatar(userId);
    if (avatar.isNull()) {
        painter->setOpacity(0.5);
        avatar = Utils::defaultAvatar(color, circle.width());
        Utils::downloadUserImgForIndex(userId, view, index);
    } else {
        painter->setOpacity(1);
    }
    QPainterPath clip;
    clip.addEllipse(circle);
    // Set before the pixmap is drawn, or its square corners would show outside the circle.
    painter->setClipPath(clip);
    painter->drawPixmap(circle, avatar);
    painter->setClipping(false);
    painter->setOpacity(1);
}

} // namespace ListAvatar
