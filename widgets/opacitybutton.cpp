/*
 * Draws an ordinary push button through a painter set to the stored opacity, so that frame, icon
 * and text fade together.
 */
#include "widgets/opacitybutton.h"

#include <QStyleOptionButton>
#include <QStylePainter>

OpacityButton::OpacityButton(const QString &text, QWidget *parent)
    : QPushButton(text, parent)
{}

OpacityButton::OpacityButton(QWidget *parent)
    : QPushButton(parent)
{}

double OpacityButton::opacity() const
{
    return m_opacity;
}

void OpacityButton::setOpacity(double opacity)
{
    m_opacity = opacity;
    // The value takes effect only in paintEvent, so a change has to ask for a repaint.
    update();
}

void OpacityButton::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(m_opacity);
    QStyleOptionButton option;
    initStyleOption(&option);
    painter.drawControl(QStyle::CE_PushButton, option);
}
