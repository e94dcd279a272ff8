#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

// The state pictures of an SVG button (normal, hover, pressed, checked,
// disabled), rendered lazily and only when a colour really changed, because
// buttons refresh them at every paint. Shared by the push and tool buttons;
// not exported.
class SvgIconSet
{
public:
    enum Slot
    {
        Normal,
        Hover,
        Pressed,
        Checked,
        Disabled,
        SlotCount
    };

    QString svgFile;
    QString replaceStr = QStringLiteral("#333333");
    QString svgText; // null: not read
    QColor hoverColor;
    QColor pressedColor;
    QColor checkedColor;

    // Forgets the picture and every rendering; returns whether the file could
    // be read (svgText is then non-null).
    bool load(const QString &path);
    // Forces a full re-render at the next refresh.
    void invalidate();
    // Renders the pictures whose colour differs from the last rendering.
    void refresh(const QColor &normal, const QColor &disabled, QSize iconSize);
    // The icon fitting a state: pressed, hovered (when not checked) or normal.
    QIcon choose(bool sunken, bool mouseOver, bool checked) const;

private:
    QColor lastColors[SlotCount];
    QPixmap normalPixmap;
    QPixmap checkedPixmap;
    QPixmap disabledPixmap;
    QSize lastSize;
    QIcon normalIcon;
    QIcon hoverIcon;
    QIcon pressedIcon;

    void rebuildNormalIcon();
};

// Draws the red badge of a button: a dot for count < 1, else a rounded badge
// with the count. topLeft is where the badge rectangle starts.
class QPainter;
namespace PnBadge {
int pixelSize(const QFont &font);
int badgeWidth(const QFont &font, int count);
void drawCount(QPainter &painter, const QPoint &topLeft, int count);
void drawDot(QPainter &painter, const QPoint &centre);
} // namespace PnBadge
