#include "widgets/svgpushbutton.h"

#include "widgets/svgiconset.h"

#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

SvgPushButton::SvgPushButton(QWidget *parent)
    : QPushButton(parent)
    , icons(std::make_unique<SvgIconSet>())
{
    // Hover has a picture of its own, so entering and leaving must repaint.
    setAttribute(Qt::WA_Hover);
}

SvgPushButton::~SvgPushButton() = default;

QString SvgPushButton::getSvgFile() const
{
    return icons->svgFile;
}

void SvgPushButton::setSvgFile(const QString &file)
{
    if (!icons->load(file)) {
        // Only when there is something to clear: setting an icon repaints, and
        // a missing file is retried at every paint.
        if (!icon().isNull())
            setIcon(QIcon());
        return;
    }
    QStyleOptionButton option;
    initStyleOption(&option);
    flushIcon(&option);
}

QString SvgPushButton::getReplaceStr() const
{
    return icons->replaceStr;
}

void SvgPushButton::setReplaceStr(const QString &text)
{
    icons->replaceStr = text;
    icons->invalidate();
    update();
}

QColor SvgPushButton::getHoverColor() const
{
    return icons->hoverColor;
}

void SvgPushButton::setHoverColor(const QColor &color)
{
    icons->hoverColor = color;
    update();
}

QColor SvgPushButton::getPressedColor() const
{
    return icons->pressedColor;
}

void SvgPushButton::setPressedColor(const QColor &color)
{
    icons->pressedColor = color;
    update();
}

QColor SvgPushButton::getCheckedColor() const
{
    return icons->checkedColor;
}

void SvgPushButton::setCheckedColor(const QColor &color)
{
    icons->checkedColor = color;
    update();
}

bool SvgPushButton::isShowRedPoint() const
{
    return showRedPoint;
}

void SvgPushButton::setShowRedPoint(bool show, int count)
{
    showRedPoint = show;
    redPointCount = count;
    update();
}

void SvgPushButton::flushIcon(const QStyleOptionButton *option)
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

void SvgPushButton::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    flushIcon(&option);
    option.icon = icon();
    painter.drawControl(QStyle::CE_PushButton, option);

    if (!showRedPoint)
        return;
    if (redPointCount < 1)
        PnBadge::drawDot(painter, option.rect.topLeft() + QPoint(4, 4));
    else
        PnBadge::drawCount(painter, option.rect.topLeft() + QPoint(3, 3), redPointCount);
}
