/*
 * Toggles on mouse release, lets the style draw the label and paints the switch by hand. The side
 * of the knob shows the state.
 */
#include "widgets/customcheckbox.h"

#include <QPainter>
#include <QStyleOptionButton>

CustomCheckBox::CustomCheckBox(const QString &text, QWidget *parent)
    : QCheckBox(text, parent)
{}

CustomCheckBox::CustomCheckBox(QWidget *parent)
    : QCheckBox(parent)
{}

void CustomCheckBox::mouseReleaseEvent(QMouseEvent *)
{
    // The whole switch toggles on any release. The press left the button
    // down; lift it, or it would stay drawn and reported as pressed.
    setDown(false);
    setChecked(!isChecked());
    // The base release handler is not called, so clicked has to be emitted here; toggled comes
    // from setChecked.
    emit clicked(isChecked());
}

void CustomCheckBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::SmoothPixmapTransform | QPainter::Antialiasing);
    QStyleOptionButton option;
    initStyleOption(&option);
    if (!isEnabled())
        painter.setOpacity(0.5);
    option.rect.adjust(5, 5, -5, -5);
    style()->drawControl(QStyle::CE_CheckBoxLabel, &option, &painter, this);

    QRect track = option.rect;
    track.setLeft(track.right() - 34);
    // Serves as corner radius and as the knob's distance from the track's end: a track 20 high
    // gives 10, and a knob of radius 8.
    const int h = track.height() / 2;
    // Kept so that disabling dims both parts: the track to 0.05, the knob to 0.5.
    const qreal baseOpacity = painter.opacity();
    painter.setOpacity(baseOpacity * 0.1);
    if (isChecked()) {
        painter.setBrush(painter.pen().color());
        painter.drawRoundedRect(track, h, h);
        painter.setOpacity(baseOpacity);
        painter.drawEllipse(QPointF(track.right() - h, track.top() + h), h - 2, h - 2);
    } else {
        // No brush is set yet, so the unchecked track is an outline, while the checked one is
        // filled.
        painter.drawRoundedRect(track, h, h);
        painter.setBrush(painter.pen().color());
        painter.drawEllipse(QPointF(track.left() + h, track.top() + h), h - 2, h - 2);
    }
}
