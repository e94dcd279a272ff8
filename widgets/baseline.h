#pragma once

#include "widgets/pnwidgets_global.h"

#include <QWidget>

// The thin line along the bottom of a tab bar; style sheets give its colour.
class PNWIDGETS_EXPORT BaseLine : public QWidget
{
    Q_OBJECT
public:
    explicit BaseLine(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
