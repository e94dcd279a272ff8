#pragma once

#include "widgets/svgbuttonbase.h"

#include <QToolButton>

class QStyleOptionToolButton;

extern template class SvgButtonBase<QToolButton, QStyleOptionToolButton>;

// A tool button whose single-colour SVG icon is recoloured for its state:
// normal (the palette's button-text colour), hover, pressed, checked and
// disabled, with an optional red badge at the icon's top-right corner.
class PNWIDGETS_EXPORT SvgToolButton : public SvgButtonBase<QToolButton, QStyleOptionToolButton>
{
    Q_OBJECT
    PN_SVG_BUTTON_PROPERTIES
public:
    explicit SvgToolButton(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
