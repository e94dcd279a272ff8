#pragma once

// Reading how a shown widget looks: what its window draws where the widget is,
// the colour that covers most of it, and whether two colours differ enough for
// an author to tell them apart at a glance.

#include <QColor>
#include <QHash>
#include <QImage>
#include <QWidget>

#include <algorithm>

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

// Twenty steps of a channel: a checked control against an unchecked one.
constexpr int SeenDifference = 20;

} // namespace LookProbe
