/*
 * Paints only the style's widget primitive, which a QWidget subclass needs for style sheet
 * backgrounds to show.
 */
#include "widgets/baseline.h"

#include <QPainter>
#include <QStyleOption>

BaseLine::BaseLine(QWidget *parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

void BaseLine::paintEvent(QPaintEvent *)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
