#pragma once

#include "widgets/svgbuttonbase.h"

#include <QPushButton>

class QStyleOptionButton;

extern template class SvgButtonBase<QPushButton, QStyleOptionButton>;

// A push button whose single-colour SVG icon is recoloured for its state:
// normal (the palette's button-text colour), hover, pressed, checked and
// disabled, with an optional red badge at its top-left corner.
class PNWIDGETS_EXPORT SvgPushButton : public SvgButtonBase<QPushButton, QStyleOptionButton>
{
    Q_OBJECT
    PN_SVG_BUTTON_PROPERTIES
public:
    explicit SvgPushButton(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
