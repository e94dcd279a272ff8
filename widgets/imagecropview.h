#pragma once

#include "widgets/pnwidgets_global.h"

#include <QPixmap>
#include <QWidget>

// Places a picture under a fixed-aspect crop frame: the user zooms it with the
// wheel (anchored at the mouse), drags it and turns it by quarter turns; the
// cropped part comes out at a fixed pixel size.
class PNWIDGETS_EXPORT ImageCropView : public QWidget
{
    Q_OBJECT
public:
    explicit ImageCropView(QWidget *parent = nullptr);

    void setImage(const QPixmap &image);
    // The output size in pixels; it also fixes the frame's aspect ratio.
    // Takes effect at the next setImage or resize.
    void setCropScale(int width, int height);
    void setZoom(float zoom);
    void resetZoom();
    float getZoom() const;
    float getMinZoom() const;
    float getMaxZoom() const;
    float getDefaultZoom() const;
    void rotate90(bool clockwise);
    QPixmap getCroppedImage() const;

signals:
    void onZoomChanged(float zoom);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void changeImage();
    void setCropRect();
    void setImageRect();
    bool hasImage() const;

    QPixmap image;
    QPixmap scaledImage;
    QPoint imagePos{0, 0};
    QSize cropScale{120, 160};
    QRect cropRect;
    QPoint lastMousePos{0, 0};
    float zoom = 0;
    float minZoom = 0;
    float maxZoom = 2.0f;
    float defaultZoom = 1.0f;
    bool isPressed = false;
};
