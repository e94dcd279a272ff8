#pragma once

#include <QtGlobal>

class QAbstractItemView;
class QColor;
class QModelIndex;
class QPainter;
class QPen;
class QPixmap;
class QPoint;
class QRect;
class QStyleOptionViewItem;

// What the 60-pixel user rows of the social lists paint alike (the follows and
// fans list, the message centre's dialogs): the row's frame, a square avatar
// with rounded corners and the name in the colour of the user's badge.
namespace UserRowPainter {

// The faint line under the row and the style's row background (hover,
// selection). Turns antialiasing and smooth pixmaps on.
void paintFrame(QPainter *painter, const QStyleOptionViewItem &option);

// The user's picture from the cache; while it is not there, the default
// 40-pixel head in text's colour with cached false, and the picture is fetched
// for the row (which repaints when it came).
QPixmap avatar(qint64 userId, const QColor &text, QAbstractItemView *view, const QModelIndex &index,
               bool *cached);

// A picture in box on a background, both clipped to rounded corners; faint
// draws them at half strength. Leaves the opacity at the strength used.
void paintAvatar(QPainter *painter, const QRect &box, const QPixmap &picture,
                 const QColor &background, bool faint);

// The pen of a name by the badge (Utils::vipType) of its user: a rainbow over
// the name's width for svip, red for vip, else text.
QPen namePen(int vipType, const QPoint &topLeft, int nameWidth, const QColor &text);

} // namespace UserRowPainter
