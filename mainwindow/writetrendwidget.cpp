/*
 * Shows the words written per day as a curve. Two checkable buttons choose between week and month;
 * a toggle or a show leads to refreshChart(), which reads the day counts again, turns them into
 * labelled points and hands them to the chart view. The last set of points and the outcome of the
 * read stay in members for the getters.
 */
#include "mainwindow/writetrendwidget.h"

#include "db/writerecordmanager.h"
#include "net/cloudutil.h"
#include "ui/framework/dialogutil.h"
#include "widgets/curvechartview.h"

#include <QButtonGroup>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

WriteTrendWidget::WriteTrendWidget(QWidget *parent)
    : InitWidget(parent)
{
    setObjectName(QStringLiteral("WriteTrendWidget"));
    resize(308, 180);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(180);
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setSpacing(0);
    layout->setContentsMargins(10, 6, 10, 6);
    auto *title = new QLabel(QStringLiteral("码字记录"), this);
    title->setObjectName(QStringLiteral("title"));
    layout->addWidget(title);
    auto *buttons = new QHBoxLayout();
    buttons->setObjectName(QStringLiteral("hboxLayout"));
    buttons->setSpacing(0);
    buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_week = new QPushButton(QStringLiteral("本周"), this);
    m_week->setObjectName(QStringLiteral("week"));
    m_week->setFixedSize(34, 24);
    m_week->setCheckable(true);
    m_week->setChecked(true);
    buttons->addWidget(m_week);
    m_month = new QPushButton(QStringLiteral("本月"), this);
    m_month->setObjectName(QStringLiteral("month"));
    m_month->setFixedSize(34, 24);
    m_month->setCheckable(true);
    buttons->addWidget(m_month);
    layout->addLayout(buttons);
    m_buttonGroup = new QButtonGroup(this);
    m_buttonGroup->addButton(m_week);
    m_buttonGroup->addButton(m_month);
    // Exclusive means that one of the two stays checked, so refreshChart() needs to test only the
    // month button.
    m_buttonGroup->setExclusive(true);
    m_wordChartView = new CurveChartView(this);
    m_wordChartView->setObjectName(QStringLiteral("wordChartView"));
    layout->addWidget(m_wordChartView, 1);
    // Connected last: checking the week button above then starts no read while the chart view is
    // still missing.
    connect(m_buttonGroup, &QButtonGroup::buttonToggled, this, [this] { refreshChart(); });
}

const QList<ChartPoint> &WriteTrendWidget::getPoints() const
{
    return m_points;
}

void WriteTrendWidget::showEvent(QShowEvent *event)
{
    InitWidget::showEvent(event);
    refreshChart();
}

void WriteTrendWidget::refreshChart()
{
    const bool month = m_month->isChecked();
    // Emptied first, since the loop below appends and would otherwise add to the points of the
    // previous read.
    m_points.clear();
    bool ok = false;
    const auto days =
        WriteRecordManager::instance()->getDayCounts(CloudUtil::getUserId(), month, &ok);
    m_readFailed = !ok;
    if (!ok)
        DialogUtil::showToast(this, QStringLiteral("读取码字记录失败"), ToastType::Error,
                              ToastPos::TopCenter, 4000);
    // Also reached after a failed read, so the chart is given the new list and does not keep the
    // old curve beside the error toast.
    for (const auto &day : days) {
        ChartPoint point;
        // The key is in milliseconds since the epoch and is formatted in local time: a moment on 5
        // March becomes "03-05".
        point.label = QDateTime::fromMSecsSinceEpoch(day.first).toString(QStringLiteral("MM-dd"));
        point.value = day.second;
        m_points << point;
    }
    m_wordChartView->setPoints(m_points);
}
