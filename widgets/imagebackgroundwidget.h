#pragma once

#include "widgets/pnwidgets_global.h"

#include <QPixmap>
#include <QWidget>

// Paints a background picture behind its children in one of seven
// placements: 0 tiled, 1 stretched, 2 centred, 3 top-left, 4 bottom-left,
// 5 top-right, 6 bottom-right. The setters only store; the caller repaints.
class PNWIDGETS_EXPORT ImageBackgroundWidget : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QPixmap backgroundImage READ backgroundImage WRITE setBackgroundImage)
    Q_PROPERTY(int displayMode READ displayMode WRITE setDisplayMode)
    Q_PROPERTY(double backgroundOpacity READ backgroundOpacity WRITE setBackgroundOpacity)
public:
    explicit ImageBackgroundWidget(QWidget *parent = nullptr);

    QPixmap backgroundImage() const;
    void setBackgroundImage(const QPixmap &image);
    int displayMode() const;
    void setDisplayMode(int mode);
    double backgroundOpacity() const;
    void setBackgroundOpacity(double opacity);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_backgroundImage;
    int m_displayMode = 0;
    double m_backgroundOpacity = 1.0;
};
