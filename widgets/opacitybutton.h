/*
 * Declares a push button whose opacity is a Qt property, so that an animation can drive it; it
 * starts at 1.0, which is fully opaque.
 */
#pragma once

#include "widgets/pnwidgets_global.h"

#include <QPushButton>

// A push button drawn at a given opacity.
class PNWIDGETS_EXPORT OpacityButton : public QPushButton
{
    Q_OBJECT
    Q_PROPERTY(double opacity READ opacity WRITE setOpacity)
public:
    explicit OpacityButton(const QString &text, QWidget *parent = nullptr);
    explicit OpacityButton(QWidget *parent = nullptr);

    double opacity() const;
    void setOpacity(double opacity);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_opacity = 1.0;
};
