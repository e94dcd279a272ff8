/*
 * Redraws the whole chart in paintEvent from the stored points: background, scale, slot labels,
 * filled curve, then the hover marker and tip. The hover state is just the mouse's x position,
 * which mouseMoveEvent stores and paintEvent turns into a slot index. The plot rectangle is
 * adjusted step by step, so each part depends on the adjustments before it.
 */
#include "widgets/curvechartview.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOption>
#include <cmath>

CurveChartView::CurveChartView(QWidget *parent, const QList<ChartPoint> &pts)
    : QWidget(parent)
    , points(pts)
{
    // Without tracking, moves would arrive only while a button is held.
    setMouseTracking(true);
}

void CurveChartView::setPoints(const QList<ChartPoint> &pts)
{
    points = pts;
    update();
}

void CurveChartView::setXAxisInterval(int interval)
{
    // Zero must stay out, as paintEvent takes the slot number modulo this interval.
    if (interval > 0)
        xAxisInterval = interval;
}

void CurveChartView::mouseMoveEvent(QMouseEvent *event)
{
    mouseX = int(event->position().x());
    update();
}

void CurveChartView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    const QColor c = palette().color(QPalette::Text);
    painter.setPen(c);

    QRectF r = QRectF(rect()).adjusted(30, 10, -10, -20);
    painter.setOpacity(0.3);
    painter.drawLine(r.bottomLeft(), r.bottomRight());
    QFont font;
    font.setPixelSize(10);
    painter.setFont(font);
    r.adjust(10, 0, -10, 0);
    painter.setOpacity(1);

    // The scale tops at 50 at least, and above 1000 at whole thousands.
    qint64 top = 50;
    for (const ChartPoint &p : std::as_const(points))
        top = qMax(top, p.value);
    // A highest value of 1234 gives a top of 2000 and steps of 400; exactly 3000 stays 3000.
    if (top > 1000 && top % 1000 != 0)
        top = (top / 1000 + 1) * 1000;
    const qint64 step = top / 5;

    const double h = r.height();
    for (int i = 1; i <= 5; ++i)
        painter.drawText(QRectF(-40, r.bottom() - i * h / 5, 70, h / 5),
                         Qt::AlignRight | Qt::AlignVCenter, QString::number(step * i));

    r.setTop(r.top() + 10);
    const int n = points.size();
    const double cw = n > 0 ? r.width() / n : 0;
    const double half = cw * 0.5;
    QList<QPointF> spots;
    for (int j = 0; j < n; ++j) {
        const ChartPoint &p = points.at(j);
        if (n <= 7)
            painter.drawText(QRectF(r.left() + j * cw, r.bottom(), cw, 20), Qt::AlignCenter,
                             p.label);
        else if (j % xAxisInterval == 0)
            painter.drawText(QRectF(r.left() + j * cw - 46, r.bottom(), 100, 20), Qt::AlignCenter,
                             p.label);
        spots << QPointF(r.left() + j * cw + half, r.bottom() - double(p.value) / top * r.height());
    }

    if (!spots.isEmpty()) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        QPainterPath path(spots.first());
        for (int j = 1; j < spots.size(); ++j) {
            const QPointF &a = spots[j - 1];
            const QPointF &b = spots[j];
            // Both control points share the middle x, each at the height of its own spot, so the
            // curve is level at the spots and stays between their two values.
            const double m = (a.x() + b.x()) / 2;
            path.cubicTo(QPointF(m, a.y()), QPointF(m, b.y()), b);
        }
        path.lineTo(spots.last().x(), r.bottom());
        path.lineTo(spots.first().x(), r.bottom());
        QLinearGradient fill(0, 0, 0, r.bottom());
        fill.setColorAt(0, c);
        QColor faded = c;
        faded.setAlpha(100);
        fill.setColorAt(1, faded);
        painter.fillPath(path, fill);
        painter.restore();
    }
    r.setTop(r.top() - 10);

    // Without slots there is nothing to hover.
    if (mouseX <= 0 || n == 0)
        return;
    // Distance from the first slot's centre, counted in slots and rounded to the nearest. With
    // slots 40 wide, a mouse 95 right of the plot's left edge gives (95 - 20) / 40 = 1.875, so
    // slot 2.
    const double pos = (mouseX - r.left() - half) / cw;
    const int idx = int(pos >= 0 ? std::floor(pos + 0.5) : std::ceil(pos - 0.5));
    // Outside the slots the position is forgotten, so later paints skip the hover part until the
    // mouse moves again.
    if (idx < 0 || idx >= n) {
        mouseX = 0;
        return;
    }
    const QPointF spot = spots.at(idx);
    painter.setPen(QPen(QColor(128, 128, 128, 200), 2));
    const int lineX = int(r.left() + idx * cw + half);
    painter.drawLine(QPointF(lineX, r.top()), QPointF(lineX, r.bottom()));

    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(c);
    // Weighted brightness with weights adding up to 32: grey 128 gives 4096 and counts as light.
    // The dot's fill then contrasts with its outline.
    const bool light = 11 * c.red() + 16 * c.green() + 5 * c.blue() >= 4096;
    painter.setBrush(light ? QColor(0, 1, 3) : QColor(252, 253, 255));
    painter.drawEllipse(spot, 3, 3);

    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    // The tip is 70 wide and starts 10 right of the spot; from about two thirds across it flips to
    // end 10 left of it.
    const double tipX = spot.x() < (int(r.right()) / 3) * 2 ? spot.x() + 10 : spot.x() - 80;
    QRectF tip(tipX, r.top(), 70, 40);
    painter.drawRoundedRect(tip, 5, 5);
    tip.adjust(5, 5, -5, -5);
    painter.setPen(Qt::white);
    const ChartPoint &p = points.at(idx);
    painter.drawText(tip, Qt::AlignLeft | Qt::AlignTop, p.title.isEmpty() ? p.label : p.title);
    painter.drawText(tip, Qt::AlignLeft | Qt::AlignBottom, QStringLiteral("共 %1 字").arg(p.value));
}
