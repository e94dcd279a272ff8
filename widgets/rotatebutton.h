#pragma once

#include "widgets/pnwidgets_global.h"

#include <QPushButton>

// A push button whose label (icon and text) is drawn turned by an angle, for
// vertical buttons along a side panel.
class PNWIDGETS_EXPORT RotateButton : public QPushButton
{
    Q_OBJECT
    Q_PROPERTY(double rotate READ rotate WRITE setRotate)
public:
    explicit RotateButton(QWidget *parent = nullptr, double rotate = -90);

    double rotate() const;
    void setRotate(double rotate);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_rotate;
};
