#pragma once

#include <QtGlobal>

class QAbstractItemView;
class QColor;
class QModelIndex;
class QPainter;
class QRect;

// The avatar of a user in a painted list row: the picture from the user
// cache, or the default head while it is fetched (the row repaints when it
// came). GUI thread only.
namespace ListAvatar {

// Paints the avatar into circle: a faint disc in the painter's pen and brush,
// then the picture clipped to the circle, or the default head in color at
// half strength. Leaves the opacity at 1 and clipping off.
void paintRound(QPainter *painter, const QRect &circle, qint64 userId, const QColor &color,
                QAbstractItemView *view, const QModelIndex &index);

} // namespace ListAvatar
