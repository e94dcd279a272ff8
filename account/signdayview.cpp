/*
 * Paints the day tiles from a single stored number, the signed days of the run. Setting it
 * schedules a repaint, in which dayIndex() maps each column to a day and getDayReward() labels it.
 */
#include "account/signdayview.h"

#include "core/utils.h"

#include <QPaintEvent>
#include <QPainter>

SignDayView::SignDayView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("signView"));
}

void SignDayView::setSignInDayCount(int count)
{
    m_signInDayCount = count;
    update();
}

int SignDayView::getDayReward(int n)
{
    static constexpr int REWARDS[] = {5, 10, 15, 20, 30, 40, 50};
    if (n <= 0)
        return 0;
    // Day 9 is capped to 7 and reads entry 6, which is 50.
    return REWARDS[qMin(n, 7) - 1];
}

int SignDayView::dayIndex(int column, int count)
{
    // A count of 10 maps columns 0 to 6 to indexes 4 to 10; index 10 is day 11, still unsigned.
    return count >= Days ? count + column - (Days - 1) : column;
}

void SignDayView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QColor text = palette().color(QPalette::Text);
    const QColor contrast = Utils::contrastColor(text);
    const int height = event->rect().height();
    const int count = m_signInDayCount;
    for (int i = 0; i < Days; ++i) {
        const int day = dayIndex(i, count);
        const bool signedDay = day < count;
        const qreal opacity = signedDay ? 1.0 : 0.05;

        painter.setPen(Qt::NoPen);
        painter.setBrush(text);
        painter.setOpacity(opacity);
        painter.fillRect(QRect(50 * i, 0, 48, height), text);

        painter.setBrush(signedDay ? contrast : text);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.drawEllipse(QRect(50 * i + 9, 8, 30, 30));

        // Back to full opacity, or the labels of unsigned days would be as faint as their tiles.
        painter.setOpacity(1.0);
        painter.setPen(text);
        painter.drawText(QRect(50 * i, 10, 48, 26), Qt::AlignCenter,
                         QStringLiteral("+%1").arg(getDayReward(day + 1)));

        // This label lies on the tile itself, so a solid tile needs the contrast colour.
        painter.setPen(signedDay ? contrast : text);
        QFont font = painter.font();
        font.setPixelSize(10);
        painter.setFont(font);
        painter.drawText(QRect(50 * i, height - 26, 48, 26), Qt::AlignCenter,
                         QStringLiteral("第%1天").arg(day + 1));
    }
}
