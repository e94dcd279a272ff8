#pragma once

#include "core/skinmanager.h"

#include <QColor>
#include <QPainter>
#include <QStringList>

#include <algorithm>
#include <cmath>

// Text set back behind a main text: a count, a time, a last line, the note of an empty
// list. On a light ground it is the main text colour at reduced strength, as much as each
// painter has always taken there. On a dark ground reduced strength falls under what can
// be read, so it takes the skin's quiet text colour at full strength, or the next lighter
// text colour of the skin where that would not read on the ground it lies on (a
// selection, a tint). GUI thread only.
namespace QuietText {

// The contrast ordinary text needs on its ground, reckoned as the web's accessibility
// rules do.
constexpr double ReadableContrast = 4.5;

inline double contrast(const QColor &a, const QColor &b)
{
    const auto luminance = [](const QColor &c) {
        const auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A translucent colour as it shows over the skin's ground.
inline QColor overGround(const QColor &color)
{
    if (color.alpha() == 255)
        return color;
    const QColor ground = SkinManager::getColor(QStringLiteral("background"));
    const double a = color.alphaF();
    return QColor::fromRgbF(a * color.redF() + (1 - a) * ground.redF(),
                            a * color.greenF() + (1 - a) * ground.greenF(),
                            a * color.blueF() + (1 - a) * ground.blueF());
}

// The ground of a list row: the skin's selection over the skin's ground when the row is
// chosen, otherwise invalid (the skin's ground).
inline QColor rowGround(bool selected)
{
    return selected ? overGround(SkinManager::getColor(QStringLiteral("selection_background")))
                    : QColor();
}

// The colour of quiet text on a dark ground: the skin's ground unless another is given
// (a translucent one lies on the skin's). Small text's strokes are partly ground at their
// best (antialiased): the colour must read where a stroke is four fifths ink. Invalid when
// the skin names no text colours.
inline QColor darkColor(const QColor &ground = QColor())
{
    const QColor under =
        overGround(ground.isValid() ? ground : SkinManager::getColor(QStringLiteral("background")));
    static const QStringList names = {
        QStringLiteral("text5"),   QStringLiteral("text4_5"), QStringLiteral("text4"),
        QStringLiteral("text3_5"), QStringLiteral("text3"),   QStringLiteral("text2_5"),
        QStringLiteral("text2"),   QStringLiteral("text_5"),  QStringLiteral("text")};
    QColor quiet;
    for (const QString &name : names) {
        const QColor color = SkinManager::getColor(name);
        if (!color.isValid())
            continue;
        quiet = color;
        if (!under.isValid())
            break;
        const QColor stroke = QColor::fromRgbF(0.8 * color.redF() + 0.2 * under.redF(),
                                               0.8 * color.greenF() + 0.2 * under.greenF(),
                                               0.8 * color.blueF() + 0.2 * under.blueF());
        if (contrast(stroke, under) >= ReadableContrast)
            break;
    }
    return quiet;
}

// Sets the painter's pen and opacity for quiet text; `text` is the main text colour and
// `lightOpacity` the strength it has on a light ground. The caller sets the opacity back
// for what follows.
inline void apply(QPainter *painter, const QColor &text, qreal lightOpacity = 0.5,
                  const QColor &ground = QColor())
{
    if (SkinManager::isDark()) {
        const QColor quiet = darkColor(ground);
        painter->setPen(quiet.isValid() ? quiet : text);
        painter->setOpacity(1);
        return;
    }
    painter->setPen(text);
    painter->setOpacity(lightOpacity);
}

} // namespace QuietText
