#include "editor/highlighttipwidget.h"

#include <QPainter>

namespace {
constexpr int kBarHeight = 2;
}

HighlightTipWidget::HighlightTipWidget(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

HighlightTipWidget::~HighlightTipWidget() = default;

int HighlightTipWidget::firstTipPosition() const
{
    return m_firstTipPosition;
}

QList<HighlightTip> HighlightTipWidget::tips() const
{
    return m_tips;
}

void HighlightTipWidget::showHeightTip(const QList<HighlightTip> &tps)
{
    m_tips = tps;
    // Known at once, not only after the next paint: a hidden strip or one
    // not painted yet is asked too (scroll to the first difference).
    m_firstTipPosition = smallestPosition(m_tips);
    update();
}

int HighlightTipWidget::smallestPosition(const QList<HighlightTip> &tips)
{
    int first = -1;
    for (const HighlightTip &tip : tips)
        first = first == -1 ? tip.position : qMin(first, tip.position);
    return first;
}

void HighlightTipWidget::paintEvent(QPaintEvent *)
{
    m_firstTipPosition = smallestPosition(m_tips);
    if (m_tips.isEmpty())
        return;
    QPainter painter(this);
    const int stripHeight = height();
    for (const HighlightTip &tip : std::as_const(m_tips)) {
        int y = tip.position;
        // A document taller than the strip is mapped onto the whole strip.
        if (stripHeight < tip.total)
            y = int(float(tip.position) / float(tip.total) * float(stripHeight));
        painter.fillRect(0, y, width(), kBarHeight, tip.color);
    }
}
