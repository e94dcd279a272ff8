#pragma once

#include "widgets/pnwidgets_global.h"

#include <QList>
#include <QString>
#include <QWidget>

// One slot of a curve chart.
struct PNWIDGETS_EXPORT ChartPoint
{
    QString label; // under the x axis
    qint64 value = 0;
    QString title; // heading of the hover tip; empty: the label
};

// A small area chart of whole-number counts, one value per slot, with a
// hover tip showing the slot's title and count.
class PNWIDGETS_EXPORT CurveChartView : public QWidget
{
    Q_OBJECT
public:
    explicit CurveChartView(QWidget *parent = nullptr,
                            const QList<ChartPoint> &points = QList<ChartPoint>());

    void setPoints(const QList<ChartPoint> &points);
    // With more than 7 points only every interval-th slot is labelled;
    // values of 0 or less are ignored.
    void setXAxisInterval(int interval);

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QList<ChartPoint> points;
    int mouseX = 0;
    int xAxisInterval = 5;
};
