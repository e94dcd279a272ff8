/*
 * Shows a picture behind a fixed crop frame and lets the user drag and zoom it until the wanted
 * part lies inside. changeImage works out the frame, the starting zoom and its limits after a new
 * picture or a resize; setImageRect then forces zoom and position into range and rescales the
 * drawn copy. Painting passes through setImageRect as well, so the picture covers the frame
 * whenever it is drawn. getCroppedImage maps the frame back to the full-size picture, not to the
 * scaled copy.
 */
#include "widgets/imagecropview.h"

#include <QDebug>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOption>
#include <QTransform>
#include <QWheelEvent>
#include <cmath>

ImageCropView::ImageCropView(QWidget *parent)
    : QWidget(parent)
{
    // Without tracking, moves would arrive just while a button is down and the open hand would not
    // show.
    setMouseTracking(true);
}

bool ImageCropView::hasImage() const
{
    return !image.isNull() && image.width() > 0 && image.height() > 0;
}

void ImageCropView::setImage(const QPixmap &picture)
{
    image = picture;
    scaledImage = picture;
    imagePos = QPoint(0, 0);
    // Zero makes changeImage start the new picture at its smallest fit.
    zoom = 0;
    changeImage();
}

void ImageCropView::setCropScale(int width, int height)
{
    // A size without area has no aspect ratio to keep.
    if (width <= 0 || height <= 0)
        return;
    cropScale = QSize(width, height);
}

void ImageCropView::setZoom(float z)
{
    // Stored and announced as given. The next paint clamps it in setImageRect and announces the
    // corrected value if it was out of range.
    zoom = z;
    emit onZoomChanged(z);
    update();
}

void ImageCropView::resetZoom()
{
    setZoom(defaultZoom);
}

float ImageCropView::getZoom() const
{
    return zoom;
}

float ImageCropView::getMinZoom() const
{
    return minZoom;
}

float ImageCropView::getMaxZoom() const
{
    return maxZoom;
}

float ImageCropView::getDefaultZoom() const
{
    return defaultZoom;
}

void ImageCropView::setCropRect()
{
    const int W = width();
    const int H = height();
    const int cw = cropScale.width();
    const int ch = cropScale.height();
    if (W >= cw && H >= ch) {
        cropRect = QRect((W - cw) / 2, (H - ch) / 2, cw, ch);
        return;
    }
    // Height the frame needs at full width. A 400 by 300 crop in a 300 by 300 view gives 225,
    // which fits, so the frame is 300 by 225 at y = 37.
    const int a = int(double(ch) / cw * W);
    if (H < a) {
        const int b = int(double(cw) / ch * H);
        cropRect = QRect((W - b) / 2, 0, b, H);
    } else {
        cropRect = QRect(0, (H - a) / 2, W, a);
    }
}

void ImageCropView::changeImage()
{
    setCropRect();
    const double cw = cropScale.width();
    const double ch = cropScale.height();
    // The zoom at which the frame spans as many picture pixels as the crop size has: 0.75 for a
    // frame 300 wide and a crop of 400.
    if (cropRect.width() == width())
        defaultZoom = float(cropRect.width() / cw);
    else if (cropRect.height() == height())
        defaultZoom = float(cropRect.height() / ch);
    else
        defaultZoom = 1.0f;

    if (!hasImage()) {
        // Nothing to fit: keep every zoom finite and report the neutral one.
        scaledImage = QPixmap();
        minZoom = 1.0f;
        maxZoom = defaultZoom + 1;
        zoom = 1.0f;
        emit onZoomChanged(zoom);
        update();
        return;
    }

    const double pw = image.width();
    const double ph = image.height();
    // Picks the side to fit so that the other still covers the frame. For an 800 by 400 picture
    // and a 400 by 300 crop, fitting the width would leave it 200 high, so the height is fitted
    // and minZoom is 300 / 400 = 0.75.
    if (cw / pw * ph >= ch) {
        scaledImage = image.scaledToWidth(qMax(1, cropRect.width()), Qt::FastTransformation);
        minZoom = float(cropRect.width() / pw);
    } else {
        scaledImage = image.scaledToHeight(qMax(1, cropRect.height()), Qt::FastTransformation);
        minZoom = float(cropRect.height() / ph);
    }
    if (minZoom > defaultZoom)
        defaultZoom = minZoom;
    maxZoom = defaultZoom + 1;
    // A zoom above the minimum is kept, so a resize does not undo it.
    if (minZoom >= zoom) {
        zoom = minZoom;
        emit onZoomChanged(zoom);
    }
    update();
}

void ImageCropView::setImageRect()
{
    if (!hasImage())
        return;
    if (zoom < minZoom) {
        zoom = minZoom;
        emit onZoomChanged(zoom);
    }
    if (zoom > maxZoom) {
        zoom = maxZoom;
        emit onZoomChanged(zoom);
    }
    QSize target(qRound(image.width() * zoom), qRound(image.height() * zoom));
    // The zoom can fall short after a turn: 800 by 400 at 0.75 becomes 300 by 600, too narrow for
    // a frame of 400, so zoom and minimum rise to 1.
    if (target.width() < cropRect.width() && cropRect.width() > 0) {
        scaledImage = image.scaledToWidth(cropRect.width(), Qt::FastTransformation);
        target = scaledImage.size();
        minZoom = zoom = float(double(scaledImage.width()) / image.width());
        emit onZoomChanged(zoom);
    } else if (target.height() < cropRect.height() && cropRect.height() > 0) {
        scaledImage = image.scaledToHeight(cropRect.height(), Qt::FastTransformation);
        target = scaledImage.size();
        minZoom = zoom = float(double(scaledImage.height()) / image.height());
        emit onZoomChanged(zoom);
    }
    // Scaled from the full picture, so repeated zooming does not wear it down, and skipped while
    // the size is the same, as during a drag.
    if (scaledImage.size() != target && !target.isEmpty())
        scaledImage = image.scaled(target, Qt::IgnoreAspectRatio, Qt::FastTransformation);

    // The picture always covers the whole frame.
    if (imagePos.x() >= cropRect.left())
        imagePos.setX(cropRect.left());
    // right() is the last pixel inside, hence the + 1: with right 449 and a width of 600, x
    // becomes -150 and the picture ends at 449.
    if (cropRect.right() >= imagePos.x() + scaledImage.width())
        imagePos.setX(cropRect.right() - scaledImage.width() + 1);
    if (imagePos.y() >= cropRect.top())
        imagePos.setY(cropRect.top());
    if (cropRect.bottom() >= imagePos.y() + scaledImage.height())
        imagePos.setY(cropRect.bottom() - scaledImage.height() + 1);
}

void ImageCropView::rotate90(bool clockwise)
{
    if (!hasImage())
        return;
    image = image.transformed(QTransform().rotate(clockwise ? 90 : -90), Qt::SmoothTransformation);
    // Rebuild the drawn copy: a square picture keeps its size when turned, so
    // a size check alone would keep showing the old orientation.
    scaledImage = QPixmap();
    setImageRect();
    update();
}

QPixmap ImageCropView::getCroppedImage() const
{
    if (!hasImage() || zoom <= 0 || cropRect.isEmpty())
        return QPixmap();
    // From view to picture pixels: frame left 100, picture at -50 and zoom 0.5 give 300.
    const QRect source(qRound((cropRect.left() - imagePos.x()) / zoom),
                       qRound((cropRect.top() - imagePos.y()) / zoom),
                       qRound(cropRect.width() / zoom), qRound(cropRect.height() / zoom));
    const QPixmap cropped = image.copy(source);
    if (cropped.size() == cropScale)
        return cropped;
    return cropped.scaled(cropScale, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

void ImageCropView::mousePressEvent(QMouseEvent *event)
{
    if (event->buttons() & Qt::LeftButton)
        lastMousePos = event->position().toPoint();
    isPressed = true;
    setCursor(Qt::ClosedHandCursor);
}

void ImageCropView::mouseReleaseEvent(QMouseEvent *)
{
    isPressed = false;
    setCursor(Qt::OpenHandCursor);
}

void ImageCropView::mouseMoveEvent(QMouseEvent *event)
{
    setCursor(isPressed ? Qt::ClosedHandCursor : Qt::OpenHandCursor);
    if (!hasImage() || !(event->buttons() & Qt::LeftButton))
        return;
    const QPoint pos = event->position().toPoint();
    // The overshoot past an edge is dropped at once by setImageRect, so dragging back responds
    // without delay.
    imagePos += pos - lastMousePos;
    setImageRect();
    lastMousePos = pos;
    update();
}

void ImageCropView::wheelEvent(QWheelEvent *event)
{
    if (!hasImage())
        return;
    const float old = zoom;
    zoom += event->angleDelta().y() / 4000.0f;
    // Clamps first, so the shift below uses the zoom that really applies; at the limit the ratio
    // is 1 and nothing moves.
    setImageRect();
    qDebug() << "ImageCropView::wheelEvent: zoom" << zoom;
    qDebug() << "ImageCropView::wheelEvent: maxZoom" << maxZoom;
    // Keep the picture point under the cursor where it is.
    if (old > 0) {
        // From zoom 1 to 1.25 with the cursor at 200 and the picture at 0, the point would go to
        // 250; the shift of -50 brings it back.
        const QPoint c = event->position().toPoint();
        const QPoint d = imagePos;
        imagePos.rx() += int((c.x() - d.x()) * (1 - zoom / old));
        imagePos.ry() += int((c.y() - d.y()) * (1 - zoom / old));
    }
    emit onZoomChanged(zoom);
    update();
}

void ImageCropView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    // Order matters: clamping the picture needs the frame for the present size. This can emit
    // onZoomChanged during the paint.
    setCropRect();
    setImageRect();

    if (hasImage())
        painter.drawPixmap(imagePos, scaledImage);

    QPainterPath shade;
    shade.addRect(rect());
    QPainterPath frame;
    frame.addRect(cropRect);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 200));
    painter.drawPath(shade.subtracted(frame));

    const QRect &f = cropRect;
    painter.setPen(QPen(Qt::white, 3));
    painter.drawLine(f.topLeft(), f.topLeft() + QPoint(10, 0));
    painter.drawLine(f.topLeft(), f.topLeft() + QPoint(0, 10));
    painter.drawLine(f.topRight(), f.topRight() + QPoint(-10, 0));
    painter.drawLine(f.topRight(), f.topRight() + QPoint(0, 10));
    painter.drawLine(f.bottomLeft(), f.bottomLeft() + QPoint(10, 0));
    painter.drawLine(f.bottomLeft(), f.bottomLeft() + QPoint(0, -10));
    painter.drawLine(f.bottomRight(), f.bottomRight() + QPoint(-10, 0));
    painter.drawLine(f.bottomRight(), f.bottomRight() + QPoint(0, -10));

    painter.setPen(QPen(Qt::white, 1));
    painter.setOpacity(0.1);
    // Thirds are measured from both edges, so rounding leaves the grid symmetric.
    const int tw = f.width() / 3;
    const int th = f.height() / 3;
    painter.drawLine(f.left() + tw, f.top(), f.left() + tw, f.bottom());
    painter.drawLine(f.right() - tw, f.top(), f.right() - tw, f.bottom());
    painter.drawLine(f.left(), f.top() + th, f.right(), f.top() + th);
    painter.drawLine(f.left(), f.bottom() - th, f.right(), f.bottom() - th);
}

void ImageCropView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    changeImage();
}
