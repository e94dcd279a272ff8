/*
 * Paints a label's text shortened to the room inside its margins; a width budget for the lines
 * together decides where the ellipsis falls.
 */
#include "widgets/elidedlabel.h"

#include <QPainter>
#include <QStyleOptionFrame>
#include <cmath>

ElidedLabel::ElidedLabel(QWidget *parent, Qt::WindowFlags flags)
    : QLabel(parent, flags)
{}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QStyleOptionFrame option;
    initStyleOption(&option);
    int flags = int(alignment());
    if (wordWrap())
        flags |= Qt::TextWordWrap;
    const QMargins cm = contentsMargins();
    const int m = margin();
    const QRect r =
        option.rect.adjusted(cm.left() + m, cm.top() + m, -(cm.right() + m), -(cm.bottom() + m));
    const QFontMetrics fm(font());
    int lines = 1;
    // A height of 50 with a line spacing of 16 gives 3 lines, so text up to three row widths is
    // kept.
    if (wordWrap() && fm.lineSpacing() > 0)
        lines = qMax(1, int(std::floor(double(r.height()) / fm.lineSpacing())));
    const QString shown = fm.elidedText(text(), Qt::ElideRight, lines * r.width());
    QPainter painter(this);
    style()->drawItemText(&painter, r, flags, option.palette, isEnabled(), shown, foregroundRole());
}
