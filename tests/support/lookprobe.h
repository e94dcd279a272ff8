#pragma once

// Reading how a shown widget looks: what its window draws where the widget is,
// the colour that covers most of it, and whether two colours differ enough for
// an author to tell them apart at a glance or to read one on the other.

#include <QColor>
#include <QHash>
#include <QImage>
#include <QString>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace LookProbe {

// The widget as its window shows it, parents' backgrounds included.
inline QImage shown(QWidget *widget)
{
    QWidget *window = widget->window();
    return window->grab(QRect(widget->mapTo(window, QPoint(0, 0)), widget->size())).toImage();
}

// The colour of most pixels: a control's background where its text is short.
inline QColor mainColor(const QImage &image)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    }
    return QColor::fromRgb(best);
}

// Largest difference of one colour channel.
inline int distance(const QColor &a, const QColor &b)
{
    return std::max(
        {qAbs(a.red() - b.red()), qAbs(a.green() - b.green()), qAbs(a.blue() - b.blue())});
}

// Contrast ratio of two opaque colours as the web's accessibility rules reckon it
// (1 to 21); 4.5 is what ordinary text needs on its background.
inline double contrast(const QColor &a, const QColor &b)
{
    auto luminance = [](const QColor &c) {
        auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

constexpr double ReadableContrast = 4.5;

// What a picture of some text reads as: its ground (the colour of most pixels)
// and its ink (the pixel that stands out most from that ground).
struct Reading
{
    QColor ink;
    QColor ground;
    double contrast = 1;
    QString toString() const
    {
        return QStringLiteral("%1 on %2: %3")
            .arg(ink.name(), ground.name())
            .arg(contrast, 0, 'f', 2);
    }
};

inline Reading reading(const QImage &image, QColor ground = QColor())
{
    Reading r;
    r.ground = ground.isValid() ? ground : mainColor(image);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const double k = contrast(c, r.ground);
            if (k > r.contrast) {
                r.contrast = k;
                r.ink = c;
            }
        }
    }
    return r;
}

// The widget's text or picture as its window shows it.
inline Reading reading(QWidget *widget)
{
    return reading(shown(widget));
}

// Twenty steps of a channel: a checked control against an unchecked one.
constexpr int SeenDifference = 20;

} // namespace LookProbe
