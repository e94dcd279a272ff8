#pragma once

// Reading how a shown widget looks: what its window draws where the widget is,
// the colour that covers most of it, and whether two colours differ enough for
// an author to tell them apart at a glance or to read one on the other.

#include <QAnimationDriver>
#include <QBasicTimer>
#include <QColor>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QPalette>
#include <QString>
#include <QTest>
#include <QTimerEvent>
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

// What a picture of some text reads as: its ink, its ground (the colour of most
// pixels unless given) and the contrast of the two. `problem` says why no ink was
// found; the contrast is then 0.
struct Reading
{
    QColor ink;
    QColor ground;
    double contrast = 1;
    QString problem;
    QString toString() const
    {
        if (!problem.isEmpty())
            return problem;
        return QStringLiteral("%1 on %2: %3")
            .arg(ink.name(), ground.name())
            .arg(contrast, 0, 'f', 2);
    }
};

// A picture that holds nothing but text: the ink is the pixel that stands out most
// from the ground.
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

// How far from their ground the text's own pixels must lie, as a share of the way
// to the full ink, and how many there must be: the cores of a glyph's strokes, not
// its antialiased edges nor a stray pixel that happens to match.
constexpr double InkedShare = 0.75;
constexpr int FewestInkedPixels = 4;

// A picture of text drawn in `ink` among other things (an icon, a border, a tint):
// only pixels on the way from the ground to that ink count, so a picture beside the
// text cannot stand in for it. The reading's ink is the one of them that stands out
// most. A translucent ink is taken as it lies on the ground. When fewer than a few
// pixels carry the ink the reading fails and says so.
inline Reading textReading(const QImage &image, const QColor &ink, QColor ground = QColor())
{
    Reading r;
    r.ground = ground.isValid() ? ground : mainColor(image);
    const double a = ink.alphaF();
    const double target[3] = {a * ink.red() + (1 - a) * r.ground.red(),
                              a * ink.green() + (1 - a) * r.ground.green(),
                              a * ink.blue() + (1 - a) * r.ground.blue()};
    const double from[3] = {double(r.ground.red()), double(r.ground.green()),
                            double(r.ground.blue())};
    double way[3];
    double length2 = 0;
    for (int i = 0; i < 3; ++i) {
        way[i] = target[i] - from[i];
        length2 += way[i] * way[i];
    }
    const QColor shownInk = QColor::fromRgbF(target[0] / 255, target[1] / 255, target[2] / 255);
    // Text in its ground's own colour: nothing to find, and nothing to read.
    if (length2 < 3 * 4 * 4) {
        r.ink = shownInk;
        r.contrast = contrast(shownInk, r.ground);
        return r;
    }
    const double length = std::sqrt(length2);
    // Off the way by at most a tenth of its length, and never more than 12 steps:
    // antialiasing mixes ink and ground, nothing else.
    const double offWay = std::min(12.0, 0.1 * length) + 2;
    int inked = 0;
    double best = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const double p[3] = {c.red() - from[0], c.green() - from[1], c.blue() - from[2]};
            const double t = (p[0] * way[0] + p[1] * way[1] + p[2] * way[2]) / length2;
            if (t < InkedShare || t > 1 + offWay / length)
                continue;
            double off2 = 0;
            for (int i = 0; i < 3; ++i)
                off2 += (p[i] - t * way[i]) * (p[i] - t * way[i]);
            if (off2 > offWay * offWay)
                continue;
            ++inked;
            const double k = contrast(c, r.ground);
            if (k > best) {
                best = k;
                r.ink = c;
            }
        }
    }
    if (inked < FewestInkedPixels) {
        r.contrast = 0;
        r.problem = QStringLiteral("no text in %1 on %2: %3 pixels of that ink")
                        .arg(shownInk.name(), r.ground.name())
                        .arg(inked);
        return r;
    }
    r.contrast = best;
    return r;
}

// The colour a widget draws its text in: its palette's foreground after the style
// sheets have been applied, in the state it is shown in.
inline QColor textColor(QWidget *widget)
{
    widget->ensurePolished();
    const QPalette::ColorGroup group = !widget->isEnabled()       ? QPalette::Disabled
                                       : widget->isActiveWindow() ? QPalette::Active
                                                                  : QPalette::Inactive;
    return widget->palette().color(group, widget->foregroundRole());
}

// The widget's text as its window shows it, in the colour given or else in the
// colour the widget draws its text in.
inline Reading reading(QWidget *widget, const QColor &ink)
{
    return textReading(shown(widget), ink);
}

inline Reading reading(QWidget *widget)
{
    return reading(widget, textColor(widget));
}

// Qt steps its animations (a fade, a slide) every 16 ms; a notice's glide steps faster.
constexpr int AnimationFrameMs = 16;

// Qt's animation driver as Qt's own default one works (a step every frame while an
// animation runs), installed so that a test can tell whether an animation runs: Qt starts
// the driver when the first animation of the thread starts and stops it after the last.
class AnimationWatch : public QAnimationDriver
{
public:
    AnimationWatch()
        : QAnimationDriver(qApp)
    {
        connect(this, &QAnimationDriver::started, this,
                [this] { m_frames.start(AnimationFrameMs, Qt::PreciseTimer, this); });
        connect(this, &QAnimationDriver::stopped, this, [this] { m_frames.stop(); });
        install();
    }

    // Whether an animation of the GUI thread runs, the watch installed on first asking.
    static bool animationRuns()
    {
        static AnimationWatch *watch = new AnimationWatch;
        return watch->isRunning();
    }

protected:
    void timerEvent(QTimerEvent *event) override
    {
        if (event->timerId() == m_frames.timerId())
            advance();
        else
            QAnimationDriver::timerEvent(event);
    }

private:
    QBasicTimer m_frames;
};

// Waits until the widget's picture holds still: no animation runs, and two pictures taken
// two animation frames apart, with every event and timer that came due between them
// handled, are the same. A fade under way, even one whose first step is still to come,
// or a glide never counts as the end. (Two pictures with only a pass of events between
// them agree in the middle of a fade.) False if it still changes at the time-out.
inline bool waitForStillPicture(QWidget *widget, int timeout = 5000)
{
    AnimationWatch::animationRuns(); // watching from here on
    const QDeadlineTimer deadline(timeout);
    QImage last = shown(widget);
    for (;;) {
        QElapsedTimer apart;
        apart.start();
        if (!QTest::qWaitFor([&] { return apart.hasExpired(2 * AnimationFrameMs); }))
            return false;
        // This pass begins after the frames: whatever came due in them runs in it.
        QCoreApplication::processEvents();
        QImage now = shown(widget);
        if (now == last && !AnimationWatch::animationRuns())
            return true;
        if (deadline.hasExpired())
            return false;
        last = std::move(now);
    }
}

// Twenty steps of a channel: a checked control against an unchecked one.
constexpr int SeenDifference = 20;

} // namespace LookProbe
