/*
 * Shows an SVG recoloured to the palette's button-text colour, or paints the label's text in
 * rainbow colours. Each paint first calls flushIcon, which reads a file not yet loaded, renders it
 * when the colour differs from lastColor and sets the result as the label's pixmap; QLabel then
 * draws its content. The rainbow text goes on top of that drawing. A press followed by a release
 * emits onClick.
 */
#include "widgets/svglabel.h"

#include "widgets/svgrender.h"

#include <QLinearGradient>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

SvgLabel::SvgLabel(QWidget *parent)
    : QLabel(parent)
{}

QString SvgLabel::getSvgFile() const
{
    return svgFile;
}

void SvgLabel::setSvgFile(const QString &file)
{
    // Stored even if reading fails, which lets flushIcon retry; on a retry, file refers to svgFile
    // itself.
    svgFile = file;
    svgText = QString();
    emptyLabelPixmap = QPixmap();
    lastColor = QColor();
    svgText = PnSvg::readSvgText(file);
    if (svgText.isNull()) {
        // Only when there is something to clear: a missing file is retried at
        // every paint, and setting a picture repaints.
        if (!pixmap().isNull())
            setPixmap(emptyLabelPixmap);
        return;
    }
    QStyleOptionFrame option;
    initStyleOption(&option);
    flushIcon(&option);
}

QString SvgLabel::getReplaceStr() const
{
    return replaceStr;
}

void SvgLabel::setReplaceStr(const QString &text)
{
    replaceStr = text;
    // flushIcon compares colours only, so the remembered one is cleared to force a render with the
    // new text.
    lastColor = QColor();
    update();
}

bool SvgLabel::getShowRainbowColor() const
{
    return showRainbowColor;
}

void SvgLabel::setShowRainbowColor(bool show)
{
    showRainbowColor = show;
    update();
}

void SvgLabel::flushIcon(const QStyleOptionFrame *option)
{
    // Without a file no picture is set, since setPixmap would replace a plain label's text.
    if (!option || svgFile.isEmpty())
        return;
    if (svgText.isNull()) {
        setSvgFile(svgFile);
        return;
    }
    const QColor color = option->palette.color(QPalette::Active, QPalette::ButtonText);
    // This also ends the repaint cycle: setPixmap schedules a paint, which finds the colour
    // unchanged here.
    if (color == lastColor)
        return;
    lastColor = color;
    setPixmap(PnSvg::renderSvg(svgText, color, QSize(), replaceStr));
}

void SvgLabel::mousePressEvent(QMouseEvent *event)
{
    QLabel::mousePressEvent(event);
    isPressed = true;
}

void SvgLabel::mouseReleaseEvent(QMouseEvent *event)
{
    QLabel::mouseReleaseEvent(event);
    if (isPressed) {
        isPressed = false;
        emit onClick();
    }
}

void SvgLabel::paintEvent(QPaintEvent *event)
{
    QStyleOptionFrame option;
    initStyleOption(&option);
    flushIcon(&option);
    QLabel::paintEvent(event);
    if (!showRainbowColor)
        return;

    const QMargins cm = contentsMargins();
    const int m = margin();
    const QRect rect =
        option.rect.adjusted(cm.left() + m, cm.top() + m, -(cm.right() + m), -(cm.bottom() + m));
    // The colours span the text and not the whole label: 60 pixels of text in a 200-pixel
    // rectangle still run from red to magenta.
    const int textWidth =
        qMin(QFontMetrics(option.fontMetrics).horizontalAdvance(text()), rect.width());

    QLinearGradient gradient(rect.topLeft(),
                             QPointF(rect.left() + textWidth, rect.top() + rect.height()));
    gradient.setColorAt(0, Qt::red);
    gradient.setColorAt(1.0 / 6, QColor(255, 97, 0));
    gradient.setColorAt(1.0 / 3, QColor(255, 255, 0));
    gradient.setColorAt(0.5, Qt::green);
    gradient.setColorAt(2.0 / 3, Qt::cyan);
    gradient.setColorAt(5.0 / 6, Qt::blue);
    gradient.setColorAt(1, QColor(255, 0, 255));

    QPainter painter(this);
    painter.setPen(QPen(QBrush(gradient), textWidth, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    int flags = int(alignment());
    if (wordWrap())
        flags |= Qt::TextWordWrap;
    // NoRole makes the style keep the painter's pen, and with it the gradient.
    style()->drawItemText(&painter, rect, flags, option.palette, isEnabled(), text(),
                          QPalette::NoRole);
}
