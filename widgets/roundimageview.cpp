/*
 * Shows a picture stretched into an ellipse that fills the frame, above a faint disc in the pen's
 * colour. The mouse handlers keep two flags: hover selects the disc's opacity at the next paint,
 * and pressed pairs a release with its press before onClick goes out. Painting clips the picture
 * afresh each time, while PixmapToRound is a separate static route that puts the round shape into
 * a pixmap's mask.
 */
#include "widgets/roundimageview.h"

#include <QBitmap>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionFrame>

RoundImageView::RoundImageView(const QPixmap &picture)
    : RoundImageView(nullptr, picture)
{}

RoundImageView::RoundImageView(QWidget *parent, const QPixmap &picture)
    : QFrame(parent)
    , image(picture)
{
    setMouseTracking(true);
}

QPixmap RoundImageView::getImage() const
{
    return image;
}

void RoundImageView::setImage(const QPixmap &picture)
{
    image = picture;
    update();
}

QPixmap RoundImageView::PixmapToRound(const QPixmap &source, int radius)
{
    if (source.isNull() || radius <= 0)
        return QPixmap();
    const QSize size(2 * radius, 2 * radius);
    QBitmap mask(size);
    mask.fill(Qt::white);
    {
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // In a mask, dark pixels stay visible and white ones turn transparent.
        painter.setBrush(QColor(0, 1, 3));
        // Qt limits the corner radius to half the side: radius 40 gives an 80-pixel square whose
        // corners shrink from 99 to 40, a full circle.
        painter.drawRoundedRect(QRect(QPoint(0, 0), size), 99, 99, Qt::AbsoluteSize);
    }
    QPixmap result = source.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    result.setMask(mask);
    return result;
}

void RoundImageView::mousePressEvent(QMouseEvent *event)
{
    QFrame::mousePressEvent(event);
    isPressed = true;
}

void RoundImageView::mouseReleaseEvent(QMouseEvent *event)
{
    QFrame::mouseReleaseEvent(event);
    if (isPressed) {
        isPressed = false;
        emit onClick();
    }
}

void RoundImageView::enterEvent(QEnterEvent *event)
{
    QFrame::enterEvent(event);
    isHover = true;
    update();
}

void RoundImageView::leaveEvent(QEvent *event)
{
    QFrame::leaveEvent(event);
    isHover = false;
    update();
}

void RoundImageView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QMargins m = contentsMargins();
    QRect r = option.rect.adjusted(m.left() + 1, m.top() + 1, -(m.right() + 1), -(m.bottom() + 1));

    const QColor color = painter.pen().color();
    painter.setPen(QPen(color, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(color);
    painter.setOpacity(isHover ? 0.2 : 0.1);
    painter.drawEllipse(r);

    if (image.isNull())
        return;
    // Undoes the one-pixel inset so that the picture covers the disc's smoothed edge: without
    // margins, a 100-pixel square has a 98-pixel disc rectangle under a 100-pixel picture.
    r.adjust(-1, -1, 1, 1);
    painter.setOpacity(1);
    QPainterPath clip;
    clip.addEllipse(QRectF(r));
    painter.setClipPath(clip);
    painter.drawPixmap(r, image);
}

void RoundImageView::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    update();
}
