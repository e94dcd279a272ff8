/*
 * Draws a faded icon with a line of text below it at the centre of the page when showEmpty has
 * switched this on.
 */
#include "widgets/emptywidget.h"

#include "widgets/svgrender.h"

#include <QPainter>

EmptyWidget::EmptyWidget(QWidget *parent, Qt::WindowFlags flags)
    : InitWidget(parent, flags)
{}

void EmptyWidget::showEmpty(bool show, const QString &text)
{
    isShowEmpty = show;
    emptyText = text;
}

void EmptyWidget::paintEvent(QPaintEvent *event)
{
    InitWidget::paintEvent(event);
    if (!isShowEmpty)
        return;

    QPainter painter(this);
    const QRect r = contentsRect();
    const int cx = r.right() / 2;
    const int cy = r.bottom() / 2;

    setEmptyTextPen(&painter);
    QFont font;
    font.setPixelSize(14);
    painter.setFont(font);

    const QString text = emptyText.isEmpty() ? QStringLiteral("暂无数据") : emptyText;
    const int advance = painter.fontMetrics().horizontalAdvance(text);
    // In a page 200 by 200 the centre is (99, 99): the text baseline lies at 115 and the 32-pixel
    // icon starts at (83, 67).
    painter.drawText(cx - advance / 2, cy + 16, text);
    // Set again, as an override of setEmptyTextPen may leave another opacity.
    painter.setOpacity(0.5);

    painter.translate(cx - 16, cy - 32);
    // The icon follows the palette, so a skin change re-renders it once.
    const QColor color = palette().color(QPalette::Text);
    if (color != pixmapColor) {
        // The colour is recorded even if loading gives a null pixmap, so a failed load is not
        // repeated at each paint.
        pixmapColor = color;
        emptyPixmap = PnSvg::loadSvg(QStringLiteral(":res/svg/ic_empty.svg"), color, QSize(32, 32),
                                     QStringLiteral("#333333"));
    }
    if (!emptyPixmap.isNull())
        painter.drawPixmap(0, 0, emptyPixmap);
}

void EmptyWidget::setEmptyTextPen(QPainter *painter) const
{
    painter->setOpacity(0.5);
}
