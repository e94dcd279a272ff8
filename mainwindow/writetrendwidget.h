#pragma once

#include "widgets/curvechartview.h"
#include "widgets/initwidget.h"

QT_BEGIN_NAMESPACE
class QButtonGroup;
class QPushButton;
QT_END_NAMESPACE

// The "码字记录" card: a curve of the words written per day of the current week or
// month, read from the writing records on every show and every switch.
class WriteTrendWidget : public InitWidget
{
    Q_OBJECT
public:
    explicit WriteTrendWidget(QWidget *parent = nullptr);

    void refreshChart();
    // The points of the last refresh; none when it failed to read.
    const QList<ChartPoint> &getPoints() const;
    bool readFailed() const { return m_readFailed; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QPushButton *m_week = nullptr;
    QPushButton *m_month = nullptr;
    QButtonGroup *m_buttonGroup = nullptr;
    CurveChartView *m_wordChartView = nullptr;
    QList<ChartPoint> m_points;
    bool m_readFailed = false;
};
