#pragma once

#include "widgets/pnwidgets_global.h"

#include <QWidget>

// A container whose minimum and maximum widths follow its visible children,
// so a strip shrinks when parts of it are hidden.
class PNWIDGETS_EXPORT AutoMinWidthLayout : public QWidget
{
    Q_OBJECT
public:
    explicit AutoMinWidthLayout(QWidget *parent = nullptr);

    // Call after showing or hiding a child; every paint also runs it.
    void updateMinMaxWidth();

protected:
    void paintEvent(QPaintEvent *event) override;
};
