#pragma once

#include "widgets/pnwidgets_global.h"

#include <QFrame>
#include <QPixmap>

// A picture cut to a circle over a faint round placeholder (avatars); the
// placeholder brightens under the mouse, and clicks are reported.
class PNWIDGETS_EXPORT RoundImageView : public QFrame
{
    Q_OBJECT
    Q_PROPERTY(QPixmap image READ getImage WRITE setImage)
public:
    explicit RoundImageView(const QPixmap &image = QPixmap());
    explicit RoundImageView(QWidget *parent, const QPixmap &image = QPixmap());

    QPixmap getImage() const;
    void setImage(const QPixmap &image);

    // The source scaled to a 2·radius square, with everything outside a
    // circle (a rounded square above radius 99) made transparent.
    static QPixmap PixmapToRound(const QPixmap &source, int radius);

signals:
    void onClick();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QPixmap image;
    bool isHover = false;
    bool isPressed = false;
};
