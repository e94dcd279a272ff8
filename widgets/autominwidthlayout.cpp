/*
 * Adds up the width limits of the layout's children and puts the totals on the container itself.
 */
#include "widgets/autominwidthlayout.h"

#include <QLayout>

AutoMinWidthLayout::AutoMinWidthLayout(QWidget *parent)
    : QWidget(parent)
{}

void AutoMinWidthLayout::updateMinMaxWidth()
{
    QLayout *l = layout();
    if (!l)
        return;
    const int spacing = qMax(0, l->spacing());
    qint64 minSum = 0;
    qint64 maxSum = 0;
    for (int i = 0; i < l->count(); ++i) {
        QWidget *w = l->itemAt(i)->widget();
        if (!w || w->isHidden())
            continue;
        // Spacing is added once per visible child, the last one included: minimum widths 40 and 60
        // with spacing 5 give 110.
        minSum += w->minimumWidth() + spacing;
        maxSum += w->maximumWidth() + spacing;
    }
    // Children without a maximum would overflow the sum.
    setMaximumWidth(int(qMin<qint64>(maxSum, QWIDGETSIZE_MAX)));
    setMinimumWidth(int(qMin<qint64>(minSum, QWIDGETSIZE_MAX)));
}

void AutoMinWidthLayout::paintEvent(QPaintEvent *event)
{
    updateMinMaxWidth();
    QWidget::paintEvent(event);
}
