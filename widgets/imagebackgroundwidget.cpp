/*
 * Stores a picture, a placement and an opacity, and combines them in paintEvent before the
 * children are drawn on top.
 */
#include "widgets/imagebackgroundwidget.h"

#include <QPainter>

ImageBackgroundWidget::ImageBackgroundWidget(QWidget *parent)
    : QWidget(parent)
{}

QPixmap ImageBackgroundWidget::backgroundImage() const
{
    return m_backgroundImage;
}

void ImageBackgroundWidget::setBackgroundImage(const QPixmap &image)
{
    m_backgroundImage = image;
}

int ImageBackgroundWidget::displayMode() const
{
    return m_displayMode;
}

void ImageBackgroundWidget::setDisplayMode(int mode)
{
    m_displayMode = mode;
}

double ImageBackgroundWidget::backgroundOpacity() const
{
    return m_backgroundOpacity;
}

void ImageBackgroundWidget::setBackgroundOpacity(double opacity)
{
    m_backgroundOpacity = opacity;
}

void ImageBackgroundWidget::paintEvent(QPaintEvent *event)
{
    {
        QPainter painter(this);
        // Fades the picture alone; child widgets paint themselves separately.
        painter.setOpacity(m_backgroundOpacity);
        const QPixmap &pm = m_backgroundImage;
        if (!pm.isNull()) {
            const int W = width(), H = height();
            // Sizes are in the widget's units: a picture 200 pixels wide with a device pixel ratio
            // of 2 counts as 100.
            const QSize s = pm.deviceIndependentSize().toSize();
            const int w = s.width(), h = s.height();
            switch (m_displayMode) {
            case 0:
                painter.drawTiledPixmap(rect(), pm);
                break;
            case 1:
                // Stretches without regard to the aspect ratio.
                painter.drawPixmap(rect(), pm);
                break;
            case 2:
                // A picture larger than the widget gets a negative origin and loses the same
                // amount on both sides: (300 - 400) / 2 gives x = -50.
                painter.drawPixmap((W - w) / 2, (H - h) / 2, pm);
                break;
            case 3:
                painter.drawPixmap(0, 0, pm);
                break;
            case 4:
                painter.drawPixmap(0, H - h, pm);
                break;
            case 5:
                painter.drawPixmap(W - w, 0, pm);
                break;
            case 6:
                painter.drawPixmap(W - w, H - h, pm);
                break;
            // Other modes paint no picture.
            default:
                break;
            }
        }
    }
    QWidget::paintEvent(event);
}
