/*
 * Holds one SVG text with the pictures rendered from it, and draws the red badges. After load has
 * read the text and dropped the pictures, refresh must run before choose has an icon to return; it
 * renders a slot only when its wanted colour differs from the one in lastColors. The normal,
 * checked and disabled pictures share one icon, from which Qt picks by mode and state, while hover
 * and pressed have icons of their own.
 */
#include "widgets/svgiconset.h"

#include "widgets/svgrender.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>

bool SvgIconSet::load(const QString &path)
{
    // The path may refer to svgFile itself, as in a retry, so svgFile must not be cleared first.
    svgFile = path;
    svgText = QString();
    normalPixmap = checkedPixmap = disabledPixmap = QPixmap();
    normalIcon = hoverIcon = pressedIcon = QIcon();
    invalidate();
    svgText = PnSvg::readSvgText(path);
    return !svgText.isNull();
}

void SvgIconSet::invalidate()
{
    // An invalid colour differs from every valid one, so the next refresh renders the valid
    // colours again.
    for (QColor &c : lastColors)
        c = QColor();
}

void SvgIconSet::refresh(const QColor &normal, const QColor &disabled, QSize iconSize)
{
    // A new icon size makes every kept picture the wrong size.
    if (iconSize != lastSize) {
        lastSize = iconSize;
        invalidate();
    }
    auto render = [&](const QColor &c) {
        return PnSvg::renderSvg(svgText, c, iconSize, replaceStr);
    };
    // Set for the three pictures inside normalIcon, which is then rebuilt once however many of
    // them changed.
    bool normalChanged = false;
    if (normal != lastColors[Normal]) {
        lastColors[Normal] = normal;
        normalPixmap = render(normal);
        normalChanged = true;
    }
    if (hoverColor != lastColors[Hover]) {
        lastColors[Hover] = hoverColor;
        hoverIcon = hoverColor.isValid() ? QIcon(render(hoverColor)) : QIcon();
    }
    if (pressedColor != lastColors[Pressed]) {
        lastColors[Pressed] = pressedColor;
        pressedIcon = pressedColor.isValid() ? QIcon(render(pressedColor)) : QIcon();
    }
    if (checkedColor != lastColors[Checked]) {
        lastColors[Checked] = checkedColor;
        checkedPixmap = checkedColor.isValid() ? render(checkedColor) : QPixmap();
        normalChanged = true;
    }
    if (disabled != lastColors[Disabled]) {
        lastColors[Disabled] = disabled;
        disabledPixmap = disabled.isValid() ? render(disabled) : QPixmap();
        normalChanged = true;
    }
    if (normalChanged)
        rebuildNormalIcon();
}

void SvgIconSet::rebuildNormalIcon()
{
    // Built afresh so that a state colour turned invalid really drops its
    // picture (adding a null picture to an icon would keep the old one).
    QIcon icon;
    if (!normalPixmap.isNull())
        icon.addPixmap(normalPixmap, QIcon::Normal, QIcon::Off);
    if (!checkedPixmap.isNull())
        icon.addPixmap(checkedPixmap, QIcon::Normal, QIcon::On);
    if (!disabledPixmap.isNull())
        icon.addPixmap(disabledPixmap, QIcon::Disabled, QIcon::Off);
    normalIcon = icon;
}

// Pressed wins over hover. A pressed button without a pressed picture falls through to the hover
// icon if it is unchecked and under the mouse, otherwise to the normal one.
QIcon SvgIconSet::choose(bool sunken, bool mouseOver, bool checked) const
{
    if (sunken && !pressedIcon.isNull())
        return pressedIcon;
    if (mouseOver && !checked && !hoverIcon.isNull())
        return hoverIcon;
    return normalIcon;
}

namespace PnBadge {

int pixelSize(const QFont &font)
{
    // A point-size font has no pixel size of its own: use the one it resolves to.
    return font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
}

static QFont badgeFont(const QFont &font)
{
    QFont f = font;
    // Four fifths of the size, rounded down: 14 gives 11. The minimum of 1 below is there because
    // setPixelSize needs a positive size.
    const int px = int(pixelSize(font) / 5.0 * 4);
    f.setPixelSize(qMax(1, px));
    return f;
}

// Repeats the width sum of drawCount, so the two must change together, and the font passed must be
// the one the painter will have.
int badgeWidth(const QFont &font, int count)
{
    const QFont f = badgeFont(font);
    const int px = pixelSize(f);
    const int w = QFontMetrics(f).horizontalAdvance(QString::number(count)) + 2;
    return qMax(w, px + 2);
}

void drawCount(QPainter &painter, const QPoint &topLeft, int count)
{
    painter.save();
    const QFont f = badgeFont(painter.font());
    painter.setFont(f);
    const int px = pixelSize(f);
    const QString text = QString::number(count);
    // The minimum makes a narrow count round: at 11 pixels the badge is 13 by 13 with a radius of
    // 6.
    const int w = qMax(painter.fontMetrics().horizontalAdvance(text) + 2, px + 2);
    const QRect rect(topLeft, QSize(w, px + 2));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::red);
    const int radius = px / 2 + 1;
    painter.drawRoundedRect(rect, radius, radius);
    painter.setPen(Qt::white);
    painter.drawText(rect, Qt::AlignCenter, text);
    painter.restore();
}

void drawDot(QPainter &painter, const QPoint &centre)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(200, 0, 0));
    painter.setBrush(Qt::red);
    painter.drawEllipse(QPointF(centre), 2, 2);
    painter.restore();
}

} // namespace PnBadge
