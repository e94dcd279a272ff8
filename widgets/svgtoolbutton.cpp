#include "widgets/svgtoolbutton.h"

#include "widgets/svgiconset.h"

#include <QPainter>
#include <QStyleOptionToolButton>
#include <QStylePainter>

SvgToolButton::SvgToolButton(QWidget *parent)
    : QToolButton(parent)
    , icons(std::make_unique<SvgIconSet>())
{
    // Hover has a picture of its own, so entering and leaving must repaint.
    setAttribute(Qt::WA_Hover);
}

SvgToolButton::~SvgToolButton() = default;

QString SvgToolButton::getSvgFile() const
{
    return icons->svgFile;
}

void SvgToolButton::setSvgFile(const QString &file)
{
    if (!icons->load(file)) {
        // Only when there is something to clear: setting an icon repaints, and
        // a missing file is retried at every paint.
        if (!icon().isNull())
            setIcon(QIcon());
        return;
    }
    QStyleOptionToolButton option;
    initStyleOption(&option);
    flushIcon(&option);
}

QString SvgToolButton::getReplaceStr() const
{
    return icons->replaceStr;
}

void SvgToolButton::setReplaceStr(const QString &text)
{
    icons->replaceStr = text;
    icons->invalidate();
    update();
}

QColor SvgToolButton::getHoverColor() const
{
    return icons->hoverColor;
}

void SvgToolButton::setHoverColor(const QColor &color)
{
    icons->hoverColor = color;
    update();
}

QColor SvgToolButton::getPressedColor() const
{
    return icons->pressedColor;
}

void SvgToolButton::setPressedColor(const QColor &color)
{
    icons->pressedColor = color;
    update();
}

QColor SvgToolButton::getCheckedColor() const
{
    return icons->checkedColor;
}

void SvgToolButton::setCheckedColor(const QColor &color)
{
    icons->checkedColor = color;
    update();
}

bool SvgToolButton::isShowRedPoint() const
{
    return showRedPoint;
}

void SvgToolButton::setShowRedPoint(bool show, int count)
{
    showRedPoint = show;
    redPointCount = count;
    update();
}

void SvgToolButton::flushIcon(const QStyleOptionToolButton *option)
{
    if (!option || icons->svgFile.isEmpty())
        return;
    if (icons->svgText.isNull()) {
        // Retried at every paint while the file stays unreadable.
        setSvgFile(icons->svgFile);
        return;
    }
    icons->refresh(option->palette.color(QPalette::Active, QPalette::ButtonText),
                   option->palette.color(QPalette::Disabled, QPalette::ButtonText), iconSize());
    const QIcon chosen =
        icons->choose(option->state & QStyle::State_Sunken, option->state & QStyle::State_MouseOver,
                      option->state & QStyle::State_On);
    // Setting an unchanged icon would schedule yet another paint.
    if (chosen.cacheKey() != icon().cacheKey())
        setIcon(chosen);
}

void SvgToolButton::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    flushIcon(&option);
    option.icon = icon();
    painter.drawComplexControl(QStyle::CC_ToolButton, option);

    if (!showRedPoint)
        return;
    const QPoint c = option.rect.center();
    const int iw = option.iconSize.width();
    const int ih = option.iconSize.height();
    if (redPointCount < 1) {
        const int y = toolButtonStyle() == Qt::ToolButtonTextUnderIcon ? option.rect.top() + 5
                                                                       : c.y() + 3 - ih / 2;
        PnBadge::drawDot(painter, QPoint(c.x() - 1 + iw / 2, y));
    } else {
        const int w = PnBadge::badgeWidth(painter.font(), redPointCount);
        QFont badge = painter.font();
        badge.setPixelSize(qMax(1, int(PnBadge::pixelSize(painter.font()) / 5.0 * 4)));
        const int px = PnBadge::pixelSize(badge);
        PnBadge::drawCount(painter, QPoint(c.x() + (iw / 3) * 2 - w, c.y() - ih / 3 - px / 2),
                           redPointCount);
    }
}
