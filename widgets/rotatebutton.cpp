/*
 * Paints the unturned bevel first, then the label through a painter turned about the middle of the
 * contents rectangle.
 */
#include "widgets/rotatebutton.h"

#include <QStyleOptionButton>
#include <QStylePainter>

RotateButton::RotateButton(QWidget *parent, double rotate)
    : QPushButton(parent)
    , m_rotate(rotate)
{}

double RotateButton::rotate() const
{
    return m_rotate;
}

void RotateButton::setRotate(double rotate)
{
    m_rotate = rotate;
}

void RotateButton::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QStyleOptionButton option;
    initStyleOption(&option);
    painter.drawControl(QStyle::CE_PushButtonBevel, option);

    const QRect r = contentsRect();
    painter.translate(r.width() / 2, r.height() / 2);
    painter.rotate(m_rotate);
    // Width and height are swapped for a quarter turn: contents of 30 by 100 give a label of 100
    // by 30, shifted by (-50, -15) to centre it.
    option.rect.setHeight(r.width());
    option.rect.setWidth(r.height());
    painter.translate(-(r.height() / 2), -(r.width() / 2));
    painter.drawControl(QStyle::CE_PushButtonLabel, option);
}
